#!/usr/bin/env bash
# Runs a command against a throwaway Galera cluster of its own
# (scripts/lib/cluster.sh), whose nodes it may kill, pause and restart.
# Usage: tests/support/own_cluster.sh COMMAND [ARGUMENTS...]
# Exits with the command's status; the cluster goes in any case.
set -euo pipefail
# shellcheck source=scripts/lib/common.sh
source "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/common.sh"
# shellcheck source=scripts/lib/server.sh
source "${GM_ROOT}/scripts/lib/server.sh"
# shellcheck source=scripts/lib/cluster.sh
source "${GM_ROOT}/scripts/lib/cluster.sh"
trap gm_cluster_stop EXIT
gm_cluster_start
"$@"
