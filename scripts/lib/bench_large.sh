# shellcheck shell=bash
# The --large run of scripts/bench: the copy of matches whose game
# information is large, for the tool's peak resident memory beside what one
# batch fetches. The seed's documents are padded to a fixed size with a long
# string member "replay" at their end, so they stay game information that
# the decoder reads and the anchor's JSON functions too: nicknames and scores
# come out as from the seed's own documents, and the copy is checked against
# the anchor's. Sourced by scripts/bench after bench_runs.sh.

# The agent's rows of the --large run, and the sizes its documents are
# padded to, in KB.
readonly LARGE_ROWS=2400
readonly LARGE_SIZES_KB=(256 64)

# pad_documents BYTES: makes every game information of player_grade BYTES
# long; the rows of a match keep the same text.
pad_documents() {
  local started="${EPOCHREALTIME}"
  # The member takes 12 bytes besides its value: ,"replay":"..." and the
  # closing quote, while the document's own closing brace moves behind it.
  db "UPDATE player_grade
      SET plgr_gameinfo1 = CONCAT(LEFT(plgr_gameinfo1, CHAR_LENGTH(plgr_gameinfo1) - 1),
                                  ',\"replay\":\"',
                                  RPAD('', $1 - LENGTH(plgr_gameinfo1) - 12, 'UmVwbGF5OjEyMzQ1Njc4OQ+/'),
                                  '\"}')"
  printf 'padded: '
  print_documents
  printf 'padded in %.1f s\n' "$(gm_elapsed "${started}")"
}

# Prints the text in bytes that the agent's 1000 consecutive rows with the
# most of it hold, every column's text counted: no batch of a pass, at most
# 1000 rows, fetches more.
batch_text() {
  db "
    SELECT MAX(w) FROM (
      SELECT SUM(LENGTH(CONCAT_WS('', idx, plgr_agentid, plgr_playerid, plgr_gameid,
                                  plgr_roomcode, plgr_ownerid, plgr_roomtype, plgr_createtime,
                                  plgr_makewartime, plgr_overtime, plgr_gameinfo1)))
               OVER (ORDER BY idx ROWS BETWEEN 999 PRECEDING AND CURRENT ROW) AS w
      FROM player_grade WHERE plgr_agentid = '${AGENT}') t"
}

# The --large run at each size; its figures go into LARGE_LINES, one
# "KB batch-bytes tool-KB tool-seconds baseline-KB baseline-seconds" a size.
large_runs() {
  LARGE_LINES=()
  db "TRUNCATE ct_grade_core; TRUNCATE player_grade;
      ALTER TABLE player_grade MODIFY plgr_gameinfo1 MEDIUMTEXT NULL"
  local kb
  for kb in "${LARGE_SIZES_KB[@]}"; do
    large_at "${kb}"
  done
  db "TRUNCATE ct_grade_core; TRUNCATE player_grade;
      ALTER TABLE player_grade MODIFY plgr_gameinfo1 TEXT NULL"
  large_results
}

# large_at KB: seeds LARGE_ROWS rows with documents of KB kilobytes and runs
# the anchor, the tool and the baseline on them in turn, BENCH_REPEAT times.
large_at() {
  local kb="$1" batch run tool_kb=0 base_kb=0 tool_seconds=() base_seconds=()
  seed "${LARGE_ROWS}"
  pad_documents $((kb * 1024))
  settle
  batch="$(batch_text)"
  for ((run = 1; run <= BENCH_REPEAT; run++)); do
    gm_step "run ${run} of ${BENCH_REPEAT} with game information of ${kb} KB"
    anchor_copy "${LARGE_ROWS}"
    run_tool "${BENCH_TOOL}" grade-migrate
    tool_seconds+=("${RUN_SECONDS}")
    tool_kb=$((RUN_KB > tool_kb ? RUN_KB : tool_kb))
    read_copy
    print_run grade-migrate "${COPY_ROWS}"
    compare_copy "run ${run} at ${kb} KB: grade-migrate" "${ANCHOR_ROWS}" "${ANCHOR_SUM}"
    if [[ -n ${BENCH_BASELINE} ]]; then
      run_tool "${BENCH_BASELINE}" "the baseline ${BENCH_BASELINE}"
      base_seconds+=("${RUN_SECONDS}")
      base_kb=$((RUN_KB > base_kb ? RUN_KB : base_kb))
      read_copy
      print_run baseline "${COPY_ROWS}"
      compare_copy "run ${run} at ${kb} KB: the baseline" "${ANCHOR_ROWS}" "${ANCHOR_SUM}"
    fi
  done
  LARGE_LINES+=("${kb} ${batch} ${tool_kb} $(gm_median "${tool_seconds[@]}") ${base_kb} $(
    if [[ -n ${BENCH_BASELINE} ]]; then gm_median "${base_seconds[@]}"; else printf 0; fi)")
}

# The figures of large_runs: the peak RSS of each size beside its bound,
# 1.2 times one batch's fetched text and 20 MB.
large_results() {
  gm_step "results: ${LARGE_ROWS} rows of one agent with large game information, ${BENCH_REPEAT} runs each"
  printf '%-12s %14s %12s %16s' "game info" "batch text MB" "bound MB" "peak RSS MB"
  [[ -z ${BENCH_BASELINE} ]] || printf ' %16s' "baseline's MB"
  printf ' %10s' "median s"
  [[ -z ${BENCH_BASELINE} ]] || printf ' %12s' "baseline's s"
  printf '\n'
  local line
  for line in "${LARGE_LINES[@]}"; do
    awk -v line="${line}" -v baseline="${BENCH_BASELINE:+1}" '
      BEGIN {
        split(line, f, " ")
        batch = f[2] / 1048576
        printf "%-12s %14.1f %12.1f %16.1f", f[1] " KB", batch, 1.2 * batch + 20, f[3] / 1024
        if (baseline) printf " %16.1f", f[5] / 1024
        printf " %10.3f", f[4]
        if (baseline) printf " %12.3f", f[6]
        printf "\n"
      }'
  done
  printf 'target: peak RSS <= bound = 1.2 x batch text + 20 MB; batch text is the most that any\n'
  printf '1000 consecutive rows of the agent hold, every column counted, which no pass exceeds\n'
}
