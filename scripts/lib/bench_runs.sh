# shellcheck shell=bash
# One run of the benchmark, timed: the tool (or the baseline) with its peak
# resident memory, its passes and its stage times, the tool's --verify and
# the anchor. Sourced by scripts/bench after bench_db.sh; the runs write
# their output into BENCH_WORK and verify with BENCH_TOOL.

# Copies standard input to standard output, each line led by the moment it
# arrived (EPOCHREALTIME): the tool writes each line out as it ends it.
stamp_lines() {
  local line
  while IFS= read -r line; do printf '%s %s\n' "${EPOCHREALTIME}" "${line}"; done
}

# The passes of the last run, from its stamped output and its start: prints
# "slowest median" in seconds, a pass lasting from the line before its own.
pass_times() {
  awk -v start="$1" '/---->success:/ { printf "%.6f\n", $1 - (n++ ? last : start); last = $1 }' \
    "${BENCH_WORK}/tool.out" | sort -g | awk '
    { seconds[NR] = $1 }
    END {
      if (NR == 0) { print "0 0"; exit }
      median = NR % 2 ? seconds[(NR + 1) / 2] : (seconds[NR / 2] + seconds[NR / 2 + 1]) / 2
      printf "%.3f %.3f\n", seconds[NR], median
    }'
}

# The stage times in the tool's metrics file: prints "read decode write wait"
# in seconds, or nothing when the file lacks one of them or is missing.
stage_times() {
  [[ -f $1 ]] || return 0
  awk '
    index($0, "grade_migrate_last_run_stage_seconds{") == 1 {
      stage = $0
      sub(/.*,stage="/, "", stage)
      sub(/".*/, "", stage)
      seconds[stage] = $NF
    }
    END {
      if (("read" in seconds) && ("decode" in seconds) && ("write" in seconds) && ("wait" in seconds))
        print seconds["read"], seconds["decode"], seconds["write"], seconds["wait"]
    }' "$1"
}

# launch COMMAND...: runs COMMAND (the tool or the baseline, with its
# arguments, perhaps behind env and settings of its own) for the agent on
# ct_grade_core as it is; sets RUN_STATUS (its exit status), RUN_SECONDS,
# RUN_KB (its peak resident memory), RUN_PASSES (its slowest and median
# pass), RUN_RATIO (the one over the other) and RUN_STAGES (its stage times,
# see stage_times).
launch() {
  rm -f "${BENCH_WORK}/tool.prom"
  local started="${EPOCHREALTIME}"
  RUN_STATUS=0
  GRADE_MIGRATE_AGENT="${AGENT}" GRADE_MIGRATE_METRICS_FILE="${BENCH_WORK}/tool.prom" \
    /usr/bin/time -o "${BENCH_WORK}/tool.rss" -f %M "$@" \
    2>"${BENCH_WORK}/tool.err" | stamp_lines >"${BENCH_WORK}/tool.out" || RUN_STATUS=$?
  RUN_SECONDS="$(gm_elapsed "${started}")"
  RUN_PASSES="$(pass_times "${started}")"
  RUN_KB="$(tail -n 1 "${BENCH_WORK}/tool.rss")"
  # shellcheck disable=SC2034 # for the callers, as the other RUN_ figures
  RUN_RATIO="$(awk -v p="${RUN_PASSES}" 'BEGIN { split(p, t, " "); printf "%.2f", (t[2] > 0 ? t[1] / t[2] : 0) }')"
  RUN_STAGES="$(stage_times "${BENCH_WORK}/tool.prom")"
}

# Ends the script after a failed run of NAME, with the last lines it wrote.
fail_run() {
  printf -- '--- the last lines of its output:\n' >&2
  tail -n 5 "${BENCH_WORK}/tool.out" "${BENCH_WORK}/tool.err" >&2
  gm_die "$1 ended with status ${RUN_STATUS}"
}

# run_tool PROGRAM NAME: runs PROGRAM (the tool or the baseline, called NAME
# in messages) on emptied ct_grade_core, as launch does, and ends the script
# when it fails.
run_tool() {
  db "TRUNCATE ct_grade_core"
  launch "$1"
  ((RUN_STATUS == 0)) || fail_run "$2"
}

# print_run NAME ROWS: the line of the run just made by run_tool, and its stages.
print_run() {
  local slowest median
  read -r slowest median <<<"${RUN_PASSES}"
  printf '%-15s%8.3f s  %s rows  peak RSS %s KB  slowest pass %s s, median %s s\n' \
    "$1" "${RUN_SECONDS}" "$2" "${RUN_KB}" "${slowest}" "${median}"
  print_stages line "${RUN_SECONDS}" "${RUN_STAGES}"
}

# print_stages LAYOUT WALL STAGES: the stage times STAGES (see stage_times),
# each in seconds and as a share of the wall time WALL; LAYOUT "line" puts
# them on one line under a run's, "table" one a line.
print_stages() {
  if [[ -z $3 ]]; then
    printf '  no stage times in the metrics file\n'
    return
  fi
  awk -v layout="$1" -v wall="$2" -v stages="$3" '
    function show(name, seconds, share) {
      share = wall > 0 ? 100 * seconds / wall : 0
      if (layout == "table") printf "  %-20s %8.3f s %6.1f%%\n", name, seconds, share
      else if (name == "read") printf "  stages       read %.3f s (%.0f%%)", seconds, share
      else printf ", %s %.3f s (%.0f%%)", name, seconds, share
    }
    BEGIN {
      split(stages, t, " ")
      show("read", t[1])
      show("decode", t[2])
      show("write", t[3])
      show("wait", t[4])
      if (layout != "table") printf "\n"
    }'
}

# Runs the tool's --verify on the copy in ct_grade_core (the baseline's too);
# sets RUN_SECONDS and RUN_KB. A difference it finds, or its failure, is a
# mismatch.
run_verify() {
  local started="${EPOCHREALTIME}" status=0
  GRADE_MIGRATE_AGENT="${AGENT}" /usr/bin/time -o "${BENCH_WORK}/verify.rss" -f %M \
    "${BENCH_TOOL}" --verify >"${BENCH_WORK}/verify.out" 2>"${BENCH_WORK}/verify.err" || status=$?
  RUN_SECONDS="$(gm_elapsed "${started}")"
  RUN_KB="$(tail -n 1 "${BENCH_WORK}/verify.rss")"
  if ((status != 0)); then
    report_mismatch "$1: grade-migrate --verify ended with status ${status}:
$(tr -d '\r' <"${BENCH_WORK}/verify.out" | head -n 10)$(head -n 5 "${BENCH_WORK}/verify.err")"
  fi
  printf '  --verify     %8.3f s  peak RSS %s KB\n' "${RUN_SECONDS}" "${RUN_KB}"
}

# Runs the anchor on emptied ct_grade_core; sets RUN_SECONDS.
run_anchor() {
  db "TRUNCATE ct_grade_core"
  local started="${EPOCHREALTIME}"
  gm_mysql --init-command="SET @bench_agent = '${AGENT}'" "${GM_DATABASE}" <sql/bench_anchor.sql
  RUN_SECONDS="$(gm_elapsed "${started}")"
}

# anchor_copy ROWS: runs the anchor, prints its line and keeps the figures of
# its copy in ANCHOR_ROWS and ANCHOR_SUM; ends the script unless it copied
# ROWS rows, each with its own player.
anchor_copy() {
  run_anchor
  read_copy
  # shellcheck disable=SC2034 # for the callers, to compare their copies with
  ANCHOR_ROWS=${COPY_ROWS} ANCHOR_SUM=${COPY_SUM}
  printf 'anchor         %8.3f s  %s rows\n' "${RUN_SECONDS}" "${COPY_ROWS}"
  ((COPY_ROWS == $1 && COPY_WRONG == 0)) ||
    gm_die "the anchor copied ${COPY_ROWS} rows, ${COPY_WRONG} of them with another row's player: the benchmark itself is wrong"
}
