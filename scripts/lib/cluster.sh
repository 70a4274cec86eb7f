# shellcheck shell=bash
# A throwaway Galera cluster of three MariaDB nodes on loopback, for the tests
# and benchmarks that need one database on several servers at once.
#
# gm_cluster_start makes a new temporary folder, GM_CLUSTER_DIR, holding
# everything of the cluster:
#   node1/ node2/ node3/  one folder per node, as server.sh lays out its one
#                         server: data/, mariadbd.args (the node's arguments,
#                         one per line), mariadbd.sock, mariadbd.pid,
#                         error.log, mariadbd.out, and client.cnf (mode 600:
#                         root's login over the node's socket)
#   odbc.ini              the DSN locale_game_db for node 1's SQL port
# Each node listens on 127.0.0.1 only, on free ports of its own: SQL, group
# communication, incremental state transfer (IST) and snapshot state transfer
# (SST, by rsync). Node 1 bootstraps the cluster; nodes 2 and 3 join it and
# receive their data from a donor by rsync. The nodes read no option file of
# the system (--no-defaults). As root they run as the user mysql: rsync's
# daemon, which receives a snapshot, drops root's rights and could not write
# the data folder otherwise. gm_cluster_stop shuts every node down and removes
# the folder; call it from an EXIT trap.
#
# Exported for the tool and for tests (n is 1, 2 or 3):
#   GRADE_MIGRATE_SERVER, _PORT, _UID, _PWD, _DATABASE, _DSN  the login, on node 1
#   ODBCINI            the odbc.ini above
#   GM_MYSQL           node 1's client, as server.sh exports it for its server
#   GM_CLUSTER_DIR     the temporary folder
#   GM_CLUSTER_NODES   the number of nodes, 3
#   GM_CLUSTER_HOSTS   every node's SQL address: 127.0.0.1:<port>,... in node order
#   GM_NODEn_PORT      node n's SQL port
#   GM_NODEn_SOCKET    node n's socket
#   GM_NODEn_MYSQL     node n's client as root, a command prefix like GM_MYSQL.
#                      Its reads wait until the node has applied what the
#                      cluster committed before them (wsrep_sync_wait), so a
#                      check never sees a lagging node's old rows.
#   GM_SERVER_BIN      the mariadbd binary
#
# The functions gm_node_stop, gm_node_kill, gm_node_restart, gm_node_pause and
# gm_node_resume act on one node of the running cluster; they need only the
# exported variables, so a test can call them from a shell of its own.
#
# Needs common.sh and server.sh sourced first.

GM_CLUSTER_NODES=3
GM_CLUSTER_NAME=grade-migrate-test
GM_GALERA_PROVIDER=/usr/lib/galera/libgalera_smm.so
# What a node needs besides mariadb-server: the replication library, and
# rsync for the snapshot that a joining node receives.
GM_CLUSTER_PACKAGES=(galera-4 rsync)
# Seconds that a node gets to start, join and catch up.
GM_CLUSTER_START_TIMEOUT=120

gm_cluster_install_deps() {
  gm_install_packages "${GM_CLUSTER_PACKAGES[@]}"
  [[ -r ${GM_GALERA_PROVIDER} ]] || gm_die "${GM_GALERA_PROVIDER} is missing (Debian package galera-4)"
}

# The folder of node n.
gm_node_dir() {
  printf '%s/node%s\n' "${GM_CLUSTER_DIR}" "$1"
}

# gm_node_mysql N [arguments...]: the client as root over node N's socket.
gm_node_mysql() {
  local n="$1"
  shift
  mariadb --defaults-file="$(gm_node_dir "${n}")/client.cnf" "$@"
}

# Prints one value of node n's SHOW GLOBAL STATUS, or nothing when it does
# not answer. It asks without waiting for causality, which a node that has
# not joined yet could not give.
gm_node_status() {
  gm_node_mysql "$1" -N -B --connect-timeout=2 --init-command='SET SESSION wsrep_sync_wait = 0' \
    -e "SHOW GLOBAL STATUS LIKE '$2'" 2>/dev/null | cut -f 2 || true
}

# Prints the pid of node n's mariadbd from its pid file, or nothing.
gm_node_pid() {
  local pid="" file
  file="$(gm_node_dir "$1")/mariadbd.pid"
  [[ -r ${file} ]] && read -r pid <"${file}"
  printf '%s\n' "${pid}"
}

# Prints count free loopback ports, all different.
gm_cluster_free_ports() {
  local count="$1" taken=" " port i
  for ((i = 0; i < count; i++)); do
    port="$(gm_free_port)"
    while [[ ${taken} == *" ${port} "* ]]; do port="$(gm_free_port)"; done
    taken+="${port} "
    printf '%s\n' "${port}"
  done
}

# gm_node_write_args N SQL GROUP IST SST ADDRESS: writes node N's
# mariadbd.args for its four ports and the cluster's address.
gm_node_write_args() {
  local n="$1" sql="$2" group="$3" ist="$4" sst="$5" address="$6" dir
  dir="$(gm_node_dir "${n}")"
  local args=(
    --no-defaults
    --datadir="${dir}/data"
    --socket="${dir}/mariadbd.sock"
    --pid-file="${dir}/mariadbd.pid"
    --log-error="${dir}/error.log"
    --tmpdir="${dir}"
    --port="${sql}"
    --bind-address=127.0.0.1
    --skip-name-resolve
    --character-set-server=utf8mb4
    --collation-server=utf8mb4_general_ci
    --innodb-buffer-pool-size="${GM_SERVER_BUFFER_POOL}"
    --innodb-log-file-size="${GM_SERVER_LOG_FILE}"
    --default-storage-engine=InnoDB
    # What Galera asks of the server: row events, and auto-increment values
    # handed out without a table lock.
    --binlog-format=ROW
    --innodb-autoinc-lock-mode=2
    --wsrep-on=ON
    --wsrep-provider="${GM_GALERA_PROVIDER}"
    --wsrep-cluster-name="${GM_CLUSTER_NAME}"
    --wsrep-cluster-address="${address}"
    --wsrep-node-name="node${n}"
    --wsrep-node-address="127.0.0.1:${group}"
    --wsrep-node-incoming-address="127.0.0.1:${sql}"
    --wsrep-provider-options="gmcast.listen_addr=tcp://127.0.0.1:${group};ist.recv_addr=127.0.0.1:${ist};gcache.size=64M"
    --wsrep-sst-method=rsync
    --wsrep-sst-receive-address="127.0.0.1:${sst}"
  )
  ((EUID != 0)) || args+=(--user=mysql)
  printf '%s\n' "${args[@]}" >"${dir}/mariadbd.args"
}

# gm_node_launch N [extra arguments...]: starts node N's mariadbd with its
# mariadbd.args and the extra arguments, in a session of its own with none of
# the caller's outputs, and waits until it answers on its socket and is synced
# with the cluster. Returns 1 when it ended, 2 when a port of its was taken,
# 3 when it did not get ready in time.
gm_node_launch() {
  local n="$1" dir args=() waited pid
  shift
  dir="$(gm_node_dir "${n}")"
  mapfile -t args <"${dir}/mariadbd.args"
  # The node makes its log itself: one made here would be root's.
  rm -f "${dir}/error.log" "${dir}/mariadbd.pid"
  setsid "${GM_SERVER_BIN}" "${args[@]}" "$@" </dev/null >>"${dir}/mariadbd.out" 2>&1 &
  pid=$!
  for ((waited = 0; waited < GM_CLUSTER_START_TIMEOUT * 10; waited++)); do
    if [[ -f ${dir}/client.cnf ]]; then
      [[ "$(gm_node_status "${n}" wsrep_local_state_comment)" == Synced ]] && return 0
    elif mariadb-admin --no-defaults --socket="${dir}/mariadbd.sock" \
      --connect-timeout=1 ping >/dev/null 2>&1; then
      return 0
    fi
    if ! gm_pid_running "${pid}"; then
      grep -q 'Address already in use' "${dir}/error.log" && return 2
      return 1
    fi
    sleep 0.1
  done
  return 3
}

# Prints node n's logs on standard error, for a failure message.
gm_node_print_log() {
  local file
  for file in error.log mariadbd.out; do
    file="$(gm_node_dir "$1")/${file}"
    [[ -s ${file} ]] || continue
    printf -- '--- %s\n' "${file}" >&2
    tail -n 60 "${file}" >&2
  done
}

# Writes node n's client.cnf. The mariadb client's sessions wait for causality
# before each statement; mariadb-admin reads only the [client] group.
gm_node_write_client_cnf() {
  local n="$1" pwd="$2" dir
  dir="$(gm_node_dir "${n}")"
  (
    umask 077
    cat >"${dir}/client.cnf" <<CNF
[client]
user=root
password=${pwd}
socket=${dir}/mariadbd.sock
protocol=socket
default-character-set=utf8mb4

[mysql]
init-command=SET SESSION wsrep_sync_wait = 15
CNF
  )
}

# Sets root's password on the bootstrapped node 1 and creates the database
# with the tables of sql/schema.sql; the joining nodes receive both.
gm_cluster_setup() {
  local pwd="$1" socket
  socket="$(gm_node_dir 1)/mariadbd.sock"
  mariadb --no-defaults --socket="${socket}" -uroot <<SQL
ALTER USER 'root'@'localhost' IDENTIFIED BY '${pwd}';
CREATE USER IF NOT EXISTS 'root'@'127.0.0.1';
ALTER USER 'root'@'127.0.0.1' IDENTIFIED BY '${pwd}';
GRANT ALL PRIVILEGES ON *.* TO 'root'@'127.0.0.1' WITH GRANT OPTION;
DROP USER IF EXISTS 'root'@'::1', 'root'@'$(uname -n)';
CREATE DATABASE ${GM_DATABASE} CHARACTER SET utf8mb4 COLLATE utf8mb4_general_ci;
SQL
  local n
  for ((n = 1; n <= GM_CLUSTER_NODES; n++)); do gm_node_write_client_cnf "${n}" "${pwd}"; done
  gm_node_mysql 1 "${GM_DATABASE}" <"${GM_ROOT}/sql/schema.sql"
}

# Joins the arguments with commas.
gm_join_commas() {
  local IFS=,
  printf '%s\n' "$*"
}

# Makes the folders and arguments of a new cluster in GM_CLUSTER_DIR,
# bootstraps node 1, sets it up and lets the other nodes join. Returns
# gm_node_launch's status for the first node that failed and sets
# GM_CLUSTER_FAILED to that node.
gm_cluster_try_start() {
  local ports=() groups=() n owner status
  mapfile -t ports < <(gm_cluster_free_ports $((4 * GM_CLUSTER_NODES)))
  GM_CLUSTER_SQL_PORTS=()
  for ((n = 1; n <= GM_CLUSTER_NODES; n++)); do
    GM_CLUSTER_SQL_PORTS+=("${ports[4 * (n - 1)]}")
    groups+=("127.0.0.1:${ports[4 * (n - 1) + 1]}")
  done
  owner="$(id -un)"
  ((EUID != 0)) || owner=mysql
  rm -rf "${GM_CLUSTER_DIR:?}"/node*
  for ((n = 1; n <= GM_CLUSTER_NODES; n++)); do
    mkdir -p "$(gm_node_dir "${n}")/data"
    gm_node_write_args "${n}" "${ports[@]:4*(n-1):4}" "gcomm://$(gm_join_commas "${groups[@]}")"
    chown -R "${owner}:" "$(gm_node_dir "${n}")"
  done

  if ! mariadb-install-db --no-defaults --datadir="$(gm_node_dir 1)/data" --user="${owner}" \
    --auth-root-authentication-method=normal --skip-test-db --skip-name-resolve \
    --innodb-log-file-size="${GM_SERVER_LOG_FILE}" \
    >"$(gm_node_dir 1)/install.log" 2>&1; then
    cat "$(gm_node_dir 1)/install.log" >&2
    gm_die "mariadb-install-db failed"
  fi
  GM_CLUSTER_FAILED=1
  gm_node_launch 1 --wsrep-new-cluster || return $?
  GM_CLUSTER_PWD="$(od -An -tx1 -N12 /dev/urandom | tr -d ' \n')"
  gm_cluster_setup "${GM_CLUSTER_PWD}"
  # The joiners start together; the second to ask waits for a donor.
  local pids=()
  for ((n = 2; n <= GM_CLUSTER_NODES; n++)); do
    gm_node_launch "${n}" &
    pids+=($!)
  done
  local first_status=0
  for ((n = 2; n <= GM_CLUSTER_NODES; n++)); do
    status=0
    wait "${pids[n - 2]}" || status=$?
    if ((status != 0 && first_status == 0)); then
      GM_CLUSTER_FAILED="${n}"
      first_status="${status}"
    fi
  done
  return "${first_status}"
}

# Starts the cluster and exports the variables listed at the top.
gm_cluster_start() {
  gm_cluster_install_deps
  gm_step "starting a throwaway Galera cluster of ${GM_CLUSTER_NODES} nodes"
  local started="${EPOCHREALTIME}"
  GM_SERVER_BIN="$(command -v mariadbd || true)"
  [[ -n ${GM_SERVER_BIN} ]] || GM_SERVER_BIN=/usr/sbin/mariadbd
  [[ -x ${GM_SERVER_BIN} ]] || gm_die "mariadbd not found (Debian package mariadb-server)"
  GM_CLUSTER_DIR="$(mktemp -d -t grade-migrate-cluster.XXXXXXXX)"
  export GM_SERVER_BIN GM_CLUSTER_DIR GM_CLUSTER_NODES
  # The nodes' user must reach its folders.
  chmod 755 "${GM_CLUSTER_DIR}"
  (($(gm_node_dir 1 | wc -c) + 15 < 100)) ||
    gm_die "socket paths under ${GM_CLUSTER_DIR} are too long for a Unix socket; set TMPDIR to a shorter folder"

  local attempt status
  for attempt in 1 2 3; do
    status=0
    gm_cluster_try_start || status=$?
    ((status == 2)) || break
    printf 'a port of node %s was taken meanwhile, trying others (%s)\n' \
      "${GM_CLUSTER_FAILED}" "${attempt}"
    gm_cluster_stop_nodes
  done
  if ((status != 0)); then
    gm_node_print_log "${GM_CLUSTER_FAILED}"
    ((status == 3)) &&
      gm_die "node ${GM_CLUSTER_FAILED} was not ready within ${GM_CLUSTER_START_TIMEOUT} s"
    gm_die "node ${GM_CLUSTER_FAILED} ended during its start (its log is above)"
  fi
  local size
  size="$(gm_node_status 1 wsrep_cluster_size)"
  [[ ${size} == "${GM_CLUSTER_NODES}" ]] ||
    gm_die "the cluster has ${size:-no} nodes, not ${GM_CLUSTER_NODES}"

  local n hosts=() var
  for ((n = 1; n <= GM_CLUSTER_NODES; n++)); do
    hosts+=("127.0.0.1:${GM_CLUSTER_SQL_PORTS[n - 1]}")
    var="GM_NODE${n}"
    printf -v "${var}_PORT" '%s' "${GM_CLUSTER_SQL_PORTS[n - 1]}"
    printf -v "${var}_SOCKET" '%s' "$(gm_node_dir "${n}")/mariadbd.sock"
    printf -v "${var}_MYSQL" 'mariadb --defaults-file=%s/client.cnf' "$(gm_node_dir "${n}")"
    export "${var}_PORT" "${var}_SOCKET" "${var}_MYSQL"
  done
  GM_CLUSTER_HOSTS="$(gm_join_commas "${hosts[@]}")"
  export GM_CLUSTER_HOSTS
  # The tool's login, the DSN and the plain client: node 1's.
  gm_server_write_odbc_ini "${GM_CLUSTER_SQL_PORTS[0]}" "${GM_CLUSTER_DIR}/odbc.ini"
  export ODBCINI="${GM_CLUSTER_DIR}/odbc.ini"
  export GM_MYSQL="${GM_NODE1_MYSQL}"
  export GRADE_MIGRATE_SERVER=127.0.0.1
  export GRADE_MIGRATE_PORT="${GM_CLUSTER_SQL_PORTS[0]}"
  export GRADE_MIGRATE_UID=root
  export GRADE_MIGRATE_PWD="${GM_CLUSTER_PWD}"
  export GRADE_MIGRATE_DATABASE="${GM_DATABASE}"
  export GRADE_MIGRATE_DSN="${GM_DSN}"
  printf 'cluster of %s nodes (%s, galera %s) on %s, data in %s; ready after %.1f s\n' \
    "${GM_CLUSTER_NODES}" "$("${GM_SERVER_BIN}" --version | awk '{print $3}')" \
    "$(gm_node_status 1 wsrep_provider_version)" "${GM_CLUSTER_HOSTS}" "${GM_CLUSTER_DIR}" \
    "$(gm_elapsed "${started}")"
}

# Shuts node n down and waits until it has ended; kills it when it does not
# end in time. Nothing happens to a node that is not running.
gm_node_stop() {
  local n="$1" pid
  pid="$(gm_node_pid "${n}")"
  if [[ -z ${pid} ]] || ! gm_pid_running "${pid}"; then return 0; fi
  gm_node_resume "${n}"
  timeout 30 mariadb-admin --defaults-file="$(gm_node_dir "${n}")/client.cnf" \
    --connect-timeout=5 shutdown >/dev/null 2>&1 || kill -TERM "${pid}" 2>/dev/null || true
  gm_wait_pid_end "${pid}" 600 || {
    kill -KILL "${pid}" 2>/dev/null || true
    gm_wait_pid_end "${pid}" 50
  } || printf 'warning: node %s (mariadbd %s) did not end\n' "${n}" "${pid}" >&2
}

# Kills node n with SIGKILL, as a crash of its host, and waits until it has
# ended.
gm_node_kill() {
  local n="$1" pid
  pid="$(gm_node_pid "${n}")"
  if [[ -z ${pid} ]] || ! gm_pid_running "${pid}"; then gm_die "node ${n} is not running"; fi
  kill -KILL "${pid}"
  gm_wait_pid_end "${pid}" 100 || gm_die "node ${n} (mariadbd ${pid}) did not end"
  rm -f "$(gm_node_dir "${n}")/pause.id"
}

# Starts node n again after it was stopped or killed, and waits until it has
# rejoined and caught up: first it recovers its last committed position from
# its own data (--wsrep-recover), then it starts from there, so that the
# cluster sends it only what it missed (IST) rather than a whole snapshot.
gm_node_restart() {
  local n="$1" dir args=() position
  dir="$(gm_node_dir "${n}")"
  mapfile -t args <"${dir}/mariadbd.args"
  "${GM_SERVER_BIN}" "${args[@]}" --wsrep-recover --log-error="${dir}/recover.log" \
    </dev/null >>"${dir}/mariadbd.out" 2>&1 || {
    cat "${dir}/recover.log" >&2
    gm_die "node ${n} could not recover its position"
  }
  position="$(sed -n 's/.*WSREP: Recovered position: *//p' "${dir}/recover.log" | tail -n 1)"
  [[ ${position} =~ ^[0-9a-f-]{36}:-?[0-9]+$ ]] || {
    cat "${dir}/recover.log" >&2
    gm_die "node ${n} recovered no position"
  }
  local status=0
  gm_node_launch "${n}" --wsrep_start_position="${position}" || status=$?
  if ((status != 0)); then
    gm_node_print_log "${n}"
    gm_die "node ${n} did not rejoin the cluster from ${position} (status ${status})"
  fi
}

# Pauses node n as a backup does: a session of its own holds FLUSH TABLES
# WITH READ LOCK, so the node stops applying the cluster's writes (it leaves
# flow control, desynced) and its local writes wait, while it still answers
# reads from the data it has. gm_node_resume ends that session.
gm_node_pause() {
  local n="$1" dir id
  dir="$(gm_node_dir "${n}")"
  [[ ! -e ${dir}/pause.id ]] || gm_die "node ${n} is already paused"
  # The session prints its id and then sleeps, holding the lock, until killed.
  printf '%s\n' 'SELECT CONNECTION_ID();' 'FLUSH TABLES WITH READ LOCK;' \
    'SELECT SLEEP(86400);' |
    setsid mariadb --defaults-file="${dir}/client.cnf" --init-command='SET SESSION wsrep_sync_wait = 0' \
      -N -B --unbuffered >"${dir}/pause.id" 2>"${dir}/pause.err" &
  local waited
  for ((waited = 0; waited < 300; waited++)); do
    { read -r id <"${dir}/pause.id"; } 2>/dev/null || id=""
    if [[ -n ${id} && "$(gm_node_mysql "${n}" -N -B -e "SET SESSION wsrep_sync_wait = 0;
        SELECT COUNT(*) FROM information_schema.PROCESSLIST
        WHERE ID = ${id} AND INFO LIKE 'SELECT SLEEP%'")" == 1 ]]; then
      return 0
    fi
    sleep 0.1
  done
  cat "${dir}/pause.err" >&2
  gm_die "node ${n} could not be paused"
}

# Ends a pause of node n; nothing when it is not paused.
gm_node_resume() {
  local n="$1" dir id=""
  dir="$(gm_node_dir "${n}")"
  [[ -e ${dir}/pause.id ]] || return 0
  read -r id <"${dir}/pause.id" || true
  rm -f "${dir}/pause.id" "${dir}/pause.err"
  [[ ${id} =~ ^[0-9]+$ ]] || return 0
  gm_node_mysql "${n}" -e "SET SESSION wsrep_sync_wait = 0; KILL ${id}" 2>/dev/null || true
}

# Stops every node that runs, the last first (nothing of the cluster needs
# the order).
gm_cluster_stop_nodes() {
  local n
  for ((n = GM_CLUSTER_NODES; n >= 1; n--)); do
    [[ -d "$(gm_node_dir "${n}")" ]] && gm_node_stop "${n}"
  done
}

# Shuts every node down and removes the cluster's folder. Does nothing when no
# cluster was started.
gm_cluster_stop() {
  [[ -n ${GM_CLUSTER_DIR:-} && -d ${GM_CLUSTER_DIR} ]] || return 0
  gm_cluster_stop_nodes
  rm -rf "${GM_CLUSTER_DIR}"
  unset GM_CLUSTER_DIR
}
