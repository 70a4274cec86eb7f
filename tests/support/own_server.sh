#!/usr/bin/env bash
# Runs a command against a throwaway MariaDB server of its own, which it may
# stop, crash and restart without disturbing the tests that share the server
# of scripts/test. Usage: tests/support/own_server.sh COMMAND [ARGUMENTS...]
# Exits with the command's status; the server goes in any case.
set -euo pipefail
# shellcheck source=scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
# shellcheck source=scripts/lib/server.sh
source "${GM_ROOT}/scripts/lib/server.sh"
trap gm_server_stop EXIT
gm_server_start
"$@"
