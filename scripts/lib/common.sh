# shellcheck shell=bash
# Helpers shared by the project scripts: dependencies, build, locales.
# Source it from bash; it defines functions and GM_ROOT and runs nothing else.

# The repository root, found from this file's own place.
GM_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"

# The Debian packages that building, testing, the demo and the benchmark need.
GM_PACKAGES=(
  build-essential cmake pkg-config g++
  libgtest-dev googletest libgmock-dev libbenchmark-dev rapidjson-dev
  clang libclang-rt-14-dev
  unixodbc unixodbc-dev odbc-mariadb
  mariadb-server mariadb-client
  locales iproute2 coreutils time
  dpkg-dev groff-base man-db lintian systemd
)

# The ODBC driver name that odbc-mariadb registers and our DSNs use.
GM_ODBC_DRIVER="MariaDB Unicode"

# Prints an error on standard error and ends the script.
gm_die() {
  printf 'error: %s\n' "$*" >&2
  exit 1
}

# Prints a step heading, so a long script's output shows where it is.
gm_step() {
  printf '\n== %s\n' "$*"
}

# Runs a command as root: directly when we are root, else through sudo.
gm_as_root() {
  if [[ ${EUID} -eq 0 ]]; then
    "$@"
  elif command -v sudo >/dev/null; then
    sudo "$@"
  else
    gm_die "'$*' needs root and sudo is not installed"
  fi
}

# True when the Debian package is installed.
gm_package_installed() {
  [[ "$(dpkg-query -W -f='${db:Status-Status}' "$1" 2>/dev/null)" == installed ]]
}

# Installs the packages of GM_PACKAGES that are missing, and registers the
# ODBC driver.
gm_install_deps() {
  gm_install_packages "${GM_PACKAGES[@]}"
  gm_ensure_odbc_driver
}

# gm_install_packages PACKAGE...: installs those of the Debian packages that
# are missing. A machine that has them all installs nothing and needs no
# network. We never use the system MariaDB server: on a machine without
# systemd a temporary policy-rc.d keeps the package from starting it during
# the install.
gm_install_packages() {
  local missing=() package
  for package in "$@"; do
    gm_package_installed "${package}" || missing+=("${package}")
  done
  ((${#missing[@]} > 0)) || return 0
  gm_step "installing ${missing[*]}"
  local policy=/usr/sbin/policy-rc.d added_policy=0
  if [[ ! -d /run/systemd/system && ! -e ${policy} ]]; then
    printf '#!/bin/sh\nexit 101\n' | gm_as_root tee "${policy}" >/dev/null
    gm_as_root chmod 755 "${policy}"
    added_policy=1
  fi
  local status=0
  gm_as_root env DEBIAN_FRONTEND=noninteractive apt-get update -q &&
    gm_as_root env DEBIAN_FRONTEND=noninteractive \
      apt-get install -y -q --no-install-recommends "${missing[@]}" ||
    status=$?
  if ((added_policy)); then gm_as_root rm -f "${policy}"; fi
  ((status == 0)) || gm_die "installing ${missing[*]} failed"
}

# Registers the MariaDB ODBC driver in /etc/odbcinst.ini when the odbc-mariadb
# package left it out (it registers it on install unless one is there).
gm_ensure_odbc_driver() {
  odbcinst -q -d -n "${GM_ODBC_DRIVER}" >/dev/null 2>&1 && return 0
  gm_step "registering the ODBC driver '${GM_ODBC_DRIVER}'"
  gm_as_root odbcinst -i -d -f /usr/share/odbc-mariadb/odbcinst.ini.template
}

# gm_build DIR [cmake arguments...]: configures the project into DIR and builds
# it with one job per processor.
gm_build() {
  local dir="$1"
  shift
  gm_step "building into ${dir}"
  cmake -S "${GM_ROOT}" -B "${dir}" "$@"
  cmake --build "${dir}" -j"$(nproc)"
}

# Prints the seconds since the EPOCHREALTIME given, to the millisecond.
gm_elapsed() {
  awk -v start="$1" -v end="${EPOCHREALTIME}" 'BEGIN { printf "%.3f", end - start }'
}

# Prints the median of the numbers given.
gm_median() {
  printf '%s\n' "$@" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# A locale name in the form that `locale -a` lists: the code set in lower
# case without punctuation (fi_FI.UTF-8 is listed as fi_FI.utf8).
gm_locale_key() {
  local name="$1" codeset
  [[ ${name} == *.* ]] || {
    printf '%s\n' "${name}"
    return
  }
  codeset="${name#*.}"
  codeset="${codeset,,}"
  printf '%s.%s\n' "${name%%.*}" "${codeset//[^a-z0-9]/}"
}

# gm_ensure_locale NAME: makes the locale NAME (language_TERRITORY.CODESET,
# e.g. fi_FI.UTF-8) with localedef unless the system already has it.
gm_ensure_locale() {
  local name="$1" key
  key="$(gm_locale_key "${name}")"
  # grep reads all of the list (no -q), so that locale never meets a closed pipe.
  locale -a | grep -xF "${key}" >/dev/null && return 0
  [[ ${name} == *_*.* ]] || gm_die "locale '${name}' is not language_TERRITORY.CODESET"
  gm_step "making the locale ${name}"
  # localedef exits 1 for mere warnings (characters the code set lacks), so
  # success is judged by whether the locale exists afterwards.
  gm_as_root localedef -i "${name%%.*}" -f "${name#*.}" "${name}" || true
  locale -a | grep -xF "${key}" >/dev/null || gm_die "localedef could not make the locale ${name}"
}
