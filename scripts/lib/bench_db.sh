# shellcheck shell=bash
# The benchmark's data on the throwaway server: the seed of player_grade,
# the settling of the server after it, new rows of the agent, and the
# reading of a copy in ct_grade_core to compare it with another. Sourced by
# scripts/bench after common.sh and server.sh.

# The agent whose rows are copied, and the two whose rows lie between them.
readonly AGENT=BENCH7Q2M4KX9AGENT00000000000001
readonly OTHER_AGENTS=(BENCH7Q2M4KX9AGENT00000000000002 BENCH7Q2M4KX9AGENT00000000000003)

# What a copy is compared by: its row count, a checksum of the columns the two
# copies must agree on, and the rows whose player is not the source row's own
# (the seed stores that player's id in plgr_playerid).
readonly RESULT_SQL="
  SELECT COUNT(*),
         COALESCE(SUM(CRC32(CONCAT_WS('|', g.out_id, g.out_sub_id, g.nick_name,
                                      g.player_core, g.player_id))), 0),
         COALESCE(SUM(NOT (g.player_id <=> p.plgr_playerid)), 0)
  FROM ct_grade_core g LEFT JOIN player_grade p ON p.idx = g.out_id"

# The first match number of the rows that append_rows adds, above any that
# the seed makes; each call takes the next two.
APPEND_MATCH=100000000

# Runs one statement (or more) on the game database; tab-separated output.
db() {
  gm_mysql -N -B "${GM_DATABASE}" -e "$1"
}

# Fills player_grade with N rows of the agent and the other agents' rows;
# sets SEED_SECONDS.
seed() {
  local rows="$1" started="${EPOCHREALTIME}"
  gm_step "seeding ${rows} rows of agent ${AGENT}"
  db "TRUNCATE ct_grade_core; TRUNCATE player_grade"
  {
    printf "SET @bench_rows = %s, @bench_agent = '%s', @bench_other1 = '%s', @bench_other2 = '%s';\n" \
      "${rows}" "${AGENT}" "${OTHER_AGENTS[@]}"
    cat sql/bench_seed.sql
  } | gm_mysql "${GM_DATABASE}"
  SEED_SECONDS="$(gm_elapsed "${started}")"
  local agent_rows all_rows
  read -r agent_rows all_rows < <(db "
    SELECT SUM(plgr_agentid = '${AGENT}'), COUNT(*) FROM player_grade")
  ((agent_rows == rows)) || gm_die "the seed made ${agent_rows} rows of the agent, not ${rows}"
  printf '%s rows in player_grade, %s of other agents; ' "${all_rows}" "$((all_rows - agent_rows))"
  print_documents
  printf 'seeded in %.1f s\n' "${SEED_SECONDS}"
}

# Prints the shortest, mean and longest game information of player_grade.
print_documents() {
  local shortest mean longest
  read -r shortest mean longest < <(db "
    SELECT MIN(LENGTH(plgr_gameinfo1)), ROUND(AVG(LENGTH(plgr_gameinfo1))),
           MAX(LENGTH(plgr_gameinfo1))
    FROM player_grade")
  printf 'game information %s to %s bytes (mean %s)\n' "${shortest}" "${longest}" "${mean}"
}

# Adds ten rows of the agent at the end of player_grade, two new matches
# (sql/bench_append.sql); sets APPENDED_AFTER to the highest idx before them.
append_rows() {
  # shellcheck disable=SC2034 # for the caller, to find the new rows by
  APPENDED_AFTER="$(db "SELECT COALESCE(MAX(idx), 0) FROM player_grade")"
  gm_mysql --init-command="SET @bench_agent = '${AGENT}', @bench_match = ${APPEND_MATCH}" \
    "${GM_DATABASE}" <sql/bench_append.sql
  APPEND_MATCH=$((APPEND_MATCH + 2))
}

# Prints "copied wrong" of the agent's rows above the idx given: how many of
# them ct_grade_core holds, and how many of those name another row's player.
copied_above() {
  db "
    SELECT COUNT(g.id), COALESCE(SUM(NOT (g.player_id <=> p.plgr_playerid)), 0)
    FROM player_grade p LEFT JOIN ct_grade_core g ON g.out_id = p.idx
    WHERE p.plgr_agentid = '${AGENT}' AND p.idx > $1"
}

# Waits until the server has written the seed's pages out (at most two
# minutes), so that no run shares the disk and the server's time with that
# flushing.
settle() {
  local started="${EPOCHREALTIME}" saved dirty tries
  saved="$(db "SELECT CONCAT_WS(', ', CONCAT('innodb_max_dirty_pages_pct = ', @@innodb_max_dirty_pages_pct),
                                   CONCAT('innodb_io_capacity = ', @@innodb_io_capacity),
                                   CONCAT('innodb_io_capacity_max = ', @@innodb_io_capacity_max))")"
  db "SET GLOBAL innodb_io_capacity_max = 100000, innodb_io_capacity = 50000,
                 innodb_max_dirty_pages_pct = 0"
  for ((tries = 0; tries < 1200; tries++)); do
    dirty="$(db "SELECT variable_value FROM information_schema.global_status
                 WHERE variable_name = 'INNODB_BUFFER_POOL_PAGES_DIRTY'")"
    ((dirty < 1000)) && break
    sleep 0.1
  done
  db "SET GLOBAL ${saved}"
  printf 'server settled: %s dirty pages left; %.1f s\n' "${dirty}" "$(gm_elapsed "${started}")"
}

# Reads the copy in ct_grade_core into COPY_ROWS, COPY_SUM and COPY_WRONG.
read_copy() {
  read -r COPY_ROWS COPY_SUM COPY_WRONG < <(db "${RESULT_SQL}")
}

# Prints the first rows of ct_grade_core whose player is not the source row's.
wrong_rows() {
  db "
    SELECT CONCAT('  out_id ', g.out_id, ': out_sub_id ', g.out_sub_id, ', player_id ',
                  COALESCE(g.player_id, 'NULL'), ', its own player ', p.plgr_playerid)
    FROM ct_grade_core g JOIN player_grade p ON p.idx = g.out_id
    WHERE NOT (g.player_id <=> p.plgr_playerid)
    ORDER BY g.out_id LIMIT 3"
}

# Reports a copy (of the tool or the baseline) that differs from the expected
# one; the benchmark goes on, so that the figures are still printed, and fails
# at its end.
report_mismatch() {
  MISMATCHES=$((MISMATCHES + 1))
  printf '\n!!! MISMATCH: %s\n\n' "$1" >&2
}

# compare_copy WHAT ROWS SUM: reports a mismatch unless the copy that
# read_copy read last (made by WHAT, a phrase for messages) has ROWS rows with
# the checksum SUM and each row its own player.
compare_copy() {
  local examples=""
  ((COPY_WRONG == 0)) || examples="$(wrong_rows)"
  if [[ ${COPY_ROWS} != "$2" || ${COPY_SUM} != "$3" || ${COPY_WRONG} != 0 ]]; then
    report_mismatch "$1 wrote ${COPY_ROWS} rows (checksum ${COPY_SUM}), the anchor $2 (checksum $3); ${COPY_WRONG} of the rows name another row's player${examples:+, the first:
${examples}}"
  else
    printf "the same %s rows as the anchor's (checksum %s)\n" "${COPY_ROWS}" "${COPY_SUM}"
  fi
}
