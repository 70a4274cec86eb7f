# shellcheck shell=bash
# The pass floor: what storing the copy costs the server when a pass is only
# its INSERT. The finished rows, as the anchor and the tool write them, are
# kept once in a table done; the floor stores them again into emptied
# ct_grade_core in statements of 1000 rows, each its own commit, over one
# client connection. No reading, ranking or decoding is left in it, so the
# tool's time over the floor's is what all the rest of a pass costs.
# Sourced by scripts/bench after bench_db.sh.

# The rows a statement of the floor stores, as a pass of the tool at most.
readonly FLOOR_ROWS=1000

# Keeps the copy in ct_grade_core (the anchor's) in table done, numbered in
# out_id order by its id, and writes the floor's statements into
# BENCH_WORK/floor.sql.
floor_prepare() {
  local columns rows
  columns="$(db "
    SELECT GROUP_CONCAT(column_name ORDER BY ordinal_position)
    FROM information_schema.columns
    WHERE table_schema = DATABASE() AND table_name = 'ct_grade_core' AND column_name <> 'id'")"
  db "DROP TABLE IF EXISTS done;
      CREATE TABLE done (PRIMARY KEY (id)) ENGINE=InnoDB
        SELECT ROW_NUMBER() OVER (ORDER BY out_id) AS id, ${columns} FROM ct_grade_core"
  rows="$(db "SELECT COUNT(*) FROM done")"
  # The client's autocommit makes each statement a transaction of its own.
  awk -v rows="${rows}" -v step="${FLOOR_ROWS}" 'BEGIN {
      for (first = 1; first <= rows; first += step)
        printf "INSERT INTO ct_grade_core SELECT * FROM done WHERE id BETWEEN %d AND %d;\n",
          first, first + step - 1
    }' >"${BENCH_WORK}/floor.sql"
  printf 'pass floor: %s rows kept in table done, %s statements of %s rows\n' \
    "${rows}" "$(wc -l <"${BENCH_WORK}/floor.sql")" "${FLOOR_ROWS}"
}

# Runs the floor on emptied ct_grade_core; sets RUN_SECONDS, and reports a
# mismatch unless it stored the anchor's copy (ANCHOR_ROWS, ANCHOR_SUM).
run_floor() {
  db "TRUNCATE ct_grade_core"
  local started="${EPOCHREALTIME}"
  gm_mysql "${GM_DATABASE}" <"${BENCH_WORK}/floor.sql"
  RUN_SECONDS="$(gm_elapsed "${started}")"
  printf 'pass floor     %8.3f s\n' "${RUN_SECONDS}"
  local seconds="${RUN_SECONDS}"
  read_copy
  compare_copy "the pass floor" "${ANCHOR_ROWS}" "${ANCHOR_SUM}"
  RUN_SECONDS="${seconds}"
}

# Drops the floor's table, so that the runs after it find the database as
# the seed left it.
floor_drop() {
  db "DROP TABLE IF EXISTS done"
}
