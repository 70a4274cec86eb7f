# shellcheck shell=bash
# A throwaway MariaDB server for the demo and the tests.
#
# gm_server_start makes a new temporary folder, GM_SERVER_DIR, holding
# everything of the server:
#   data/           the data directory (mariadb-install-db)
#   mariadbd.args   mariadbd's arguments, one per line: "$GM_SERVER_BIN" with
#                   them starts the same server again after it was stopped
#   mariadbd.sock   the socket;  mariadbd.pid  the pid file
#   error.log       the server's error log
#   client.cnf      mode 600: root's login over the socket, for GM_MYSQL
#   odbc.ini        the DSN locale_game_db for the server's TCP port; ODBCINI
# The server listens on 127.0.0.1 only, on a free port, and reads no option
# file of the system (--no-defaults): the system's own MariaDB service is
# neither used nor touched. gm_server_stop shuts it down and removes the
# folder; call it from an EXIT trap.
#
# Exported for the tool and for tests:
#   GRADE_MIGRATE_SERVER, _PORT, _UID, _PWD, _DATABASE, _DSN  the login
#   ODBCINI            the odbc.ini above
#   GM_SERVER_DIR      the temporary folder
#   GM_SERVER_SOCKET   the socket
#   GM_SERVER_PID      the process id of the mariadbd that gm_server_start ran
#   GM_SERVER_PID_FILE the pid file; it names the running server, also after
#                      a test has restarted it
#   GM_SERVER_BIN      the mariadbd binary
#   GM_MYSQL           the client as root over the socket, a command prefix:
#                      $GM_MYSQL game_db -e 'select 1'
#
# Needs common.sh sourced first.

# Seconds that the server gets to answer after it has been started.
GM_SERVER_START_TIMEOUT=60
# InnoDB's buffer pool and redo log; small for tests, the benchmark sets
# them as a production server would have them for its data.
GM_SERVER_BUFFER_POOL="${GM_SERVER_BUFFER_POOL:-64M}"
GM_SERVER_LOG_FILE="${GM_SERVER_LOG_FILE:-16M}"

# The database that the tool works on and the DSN that reaches it.
GM_DATABASE=game_db
GM_DSN=locale_game_db

# Runs the client as root over the socket of the running server.
gm_mysql() {
  mariadb --defaults-file="${GM_SERVER_DIR}/client.cnf" "$@"
}

# Prints a loopback TCP port on which nothing listens, from a random start
# below the kernel's range of ephemeral ports.
gm_free_port() {
  local first=$((20000 + RANDOM % 12000)) offset port
  for ((offset = 0; offset < 12000; offset++)); do
    port=$((20000 + (first - 20000 + offset) % 12000))
    if [[ -z "$(ss -Hltn "sport = :${port}")" ]]; then
      printf '%s\n' "${port}"
      return 0
    fi
  done
  gm_die "no free TCP port from 20000 to 31999"
}

# True while the process lives; a zombie counts as ended.
gm_pid_running() {
  local stat
  stat="$(cat "/proc/$1/stat" 2>/dev/null)" || return 1
  stat="${stat##*) }"
  [[ ${stat:0:1} != Z ]]
}

# Prints the given log files of the server folder, for a failure message.
gm_server_print_log() {
  local file
  for file in "$@"; do
    [[ -s ${GM_SERVER_DIR}/${file} ]] || continue
    printf -- '--- %s\n' "${GM_SERVER_DIR}/${file}" >&2
    cat "${GM_SERVER_DIR}/${file}" >&2
  done
}

# Writes mariadbd.args for the port given.
gm_server_write_args() {
  local port="$1" dir="${GM_SERVER_DIR}"
  local args=(
    --no-defaults
    --datadir="${dir}/data"
    --socket="${dir}/mariadbd.sock"
    --pid-file="${dir}/mariadbd.pid"
    --log-error="${dir}/error.log"
    --tmpdir="${dir}"
    --port="${port}"
    --bind-address=127.0.0.1
    --skip-name-resolve
    --character-set-server=utf8mb4
    --collation-server=utf8mb4_general_ci
    --innodb-buffer-pool-size="${GM_SERVER_BUFFER_POOL}"
    --innodb-log-file-size="${GM_SERVER_LOG_FILE}"
  )
  ((EUID != 0)) || args+=(--user=root)
  printf '%s\n' "${args[@]}" >"${dir}/mariadbd.args"
}

# Starts mariadbd with mariadbd.args in the background and waits until it
# answers. Returns 1 when it ended, 2 when it ended because the port was taken
# meanwhile, 3 when it did not answer in time.
gm_server_launch() {
  local args=() waited
  mapfile -t args <"${GM_SERVER_DIR}/mariadbd.args"
  : >"${GM_SERVER_DIR}/error.log"
  "${GM_SERVER_BIN}" "${args[@]}" </dev/null >>"${GM_SERVER_DIR}/mariadbd.out" 2>&1 &
  GM_SERVER_PID=$!
  export GM_SERVER_PID
  # ping answers as soon as the server accepts connections, before any login.
  for ((waited = 0; waited < GM_SERVER_START_TIMEOUT * 10; waited++)); do
    if mariadb-admin --no-defaults --socket="${GM_SERVER_SOCKET}" \
      --connect-timeout=1 ping >/dev/null 2>&1; then
      return 0
    fi
    if ! gm_pid_running "${GM_SERVER_PID}"; then
      wait "${GM_SERVER_PID}" 2>/dev/null || true
      grep -q 'Address already in use' "${GM_SERVER_DIR}/error.log" && return 2
      return 1
    fi
    sleep 0.1
  done
  return 3
}

# Sets root's password for the socket and for TCP from 127.0.0.1, and creates
# the database with the tables of sql/schema.sql.
gm_server_setup() {
  local pwd="$1"
  mariadb --no-defaults --socket="${GM_SERVER_SOCKET}" -uroot <<SQL
ALTER USER 'root'@'localhost' IDENTIFIED BY '${pwd}';
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '${pwd}';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
DROP USER IF EXISTS 'root'@'::1', 'root'@'$(uname -n)';
CREATE DATABASE ${GM_DATABASE} CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
SQL
  (
    umask 077
    cat >"${GM_SERVER_DIR}/client.cnf" <<CNF
[client]
user=root
password=${pwd}
socket=${GM_SERVER_SOCKET}
protocol=socket
default-character-set=utf8mb4
CNF
  )
  gm_mysql "${GM_DATABASE}" <"${GM_ROOT}/sql/schema.sql"
}

# gm_server_write_odbc_ini PORT FILE: writes an odbc.ini with the DSN for the
# server's port.
gm_server_write_odbc_ini() {
  local port="$1"
  cat >"$2" <<INI
[${GM_DSN}]
Description=throwaway MariaDB server of grade-migrate
Driver=${GM_ODBC_DRIVER}
SERVER=127.0.0.1
PORT=${port}
DATABASE=${GM_DATABASE}
INI
}

# Starts the throwaway server and exports the variables listed at the top.
gm_server_start() {
  gm_step "starting a throwaway MariaDB server"
  GM_SERVER_BIN="$(command -v mariadbd || true)"
  [[ -n ${GM_SERVER_BIN} ]] || GM_SERVER_BIN=/usr/sbin/mariadbd
  [[ -x ${GM_SERVER_BIN} ]] || gm_die "mariadbd not found (Debian package mariadb-server)"
  GM_SERVER_DIR="$(mktemp -d -t grade-migrate-db.XXXXXXXX)"
  GM_SERVER_SOCKET="${GM_SERVER_DIR}/mariadbd.sock"
  GM_SERVER_PID_FILE="${GM_SERVER_DIR}/mariadbd.pid"
  export GM_SERVER_BIN GM_SERVER_DIR GM_SERVER_SOCKET GM_SERVER_PID_FILE
  ((${#GM_SERVER_SOCKET} < 100)) ||
    gm_die "socket path ${GM_SERVER_SOCKET} is too long for a Unix socket; set TMPDIR to a shorter folder"

  if ! mariadb-install-db --no-defaults --datadir="${GM_SERVER_DIR}/data" \
    --user="$(id -un)" --auth-root-authentication-method=normal \
    --skip-test-db --skip-name-resolve --innodb-log-file-size=16M \
    >"${GM_SERVER_DIR}/install.log" 2>&1; then
    gm_server_print_log install.log
    gm_die "mariadb-install-db failed"
  fi

  local port attempt status
  for attempt in 1 2 3; do
    port="$(gm_free_port)"
    gm_server_write_args "${port}"
    status=0
    gm_server_launch || status=$?
    ((status == 2)) || break
    printf 'port %s was taken meanwhile, trying another (%s)\n' "${port}" "${attempt}"
  done
  if ((status != 0)); then
    gm_server_print_log error.log mariadbd.out
    ((status == 3)) && gm_die "the MariaDB server did not answer within ${GM_SERVER_START_TIMEOUT} s"
    gm_die "the MariaDB server ended during its start (its log is above)"
  fi

  local pwd
  pwd="$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')"
  gm_server_setup "${pwd}"
  gm_server_write_odbc_ini "${port}" "${GM_SERVER_DIR}/odbc.ini"

  export ODBCINI="${GM_SERVER_DIR}/odbc.ini"
  export GM_MYSQL="mariadb --defaults-file=${GM_SERVER_DIR}/client.cnf"
  export GRADE_MIGRATE_SERVER=127.0.0.1
  export GRADE_MIGRATE_PORT="${port}"
  export GRADE_MIGRATE_UID=root
  export GRADE_MIGRATE_PWD="${pwd}"
  export GRADE_MIGRATE_DATABASE="${GM_DATABASE}"
  export GRADE_MIGRATE_DSN="${GM_DSN}"
  printf 'server %s on 127.0.0.1:%s, data in %s\n' \
    "$("${GM_SERVER_BIN}" --version | awk '{print $3}')" "${port}" "${GM_SERVER_DIR}"
}

# Prints the pid of the running server: the pid file's, else the one started.
gm_server_current_pid() {
  local pid=""
  [[ -r ${GM_SERVER_PID_FILE} ]] && read -r pid <"${GM_SERVER_PID_FILE}"
  printf '%s\n' "${pid:-${GM_SERVER_PID:-}}"
}

# Waits up to the given tenths of a second for the process to end.
gm_wait_pid_end() {
  local pid="$1" tenths="$2" waited
  for ((waited = 0; waited < tenths; waited++)); do
    gm_pid_running "${pid}" || return 0
    sleep 0.1
  done
  ! gm_pid_running "${pid}"
}

# Shuts the server down (politely, then by signal) and removes its folder.
# Does nothing when no server was started or it is already stopped.
gm_server_stop() {
  [[ -n ${GM_SERVER_DIR:-} && -d ${GM_SERVER_DIR} ]] || return 0
  local pid
  pid="$(gm_server_current_pid)"
  if [[ -n ${pid} ]] && gm_pid_running "${pid}"; then
    if [[ -S ${GM_SERVER_SOCKET} && -f ${GM_SERVER_DIR}/client.cnf ]]; then
      timeout 30 mariadb-admin --defaults-file="${GM_SERVER_DIR}/client.cnf" \
        --connect-timeout=5 shutdown >/dev/null 2>&1 || true
    fi
    gm_wait_pid_end "${pid}" 100 || {
      kill -TERM "${pid}" 2>/dev/null || true
      gm_wait_pid_end "${pid}" 200
    } || {
      kill -KILL "${pid}" 2>/dev/null || true
      gm_wait_pid_end "${pid}" 50
    } || printf 'warning: mariadbd %s did not end\n' "${pid}" >&2
  fi
  # Reaps the server when it is this shell's child.
  [[ -z ${GM_SERVER_PID:-} ]] || wait "${GM_SERVER_PID}" 2>/dev/null || true
  rm -rf "${GM_SERVER_DIR}"
  unset GM_SERVER_DIR
}
