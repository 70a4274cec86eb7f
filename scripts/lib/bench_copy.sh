# shellcheck shell=bash
# The copy of all pending rows, timed: the default run of scripts/bench and
# its --scale run. The default run takes the tool (and its --verify), the
# anchor, the pass floor and the baseline in turn, BENCH_REPEAT times, on
# BENCH_ROWS rows; the --scale run takes the tool and the baseline on ten
# times as many. Each keeps its figures in arrays that bench_results.sh
# reads. Sourced by scripts/bench after bench_runs.sh and bench_floor.sh.

# keep_run NAME: adds the run just made by run_tool to NAME_SECONDS,
# NAME_STAGES and NAME_RATIOS, and its peak memory to NAME_KB, the largest.
keep_run() {
  # shellcheck disable=SC2178 # namerefs to the arrays
  local -n seconds="$1_SECONDS" stages="$1_STAGES" ratios="$1_RATIOS" kb="$1_KB"
  seconds+=("${RUN_SECONDS}")
  stages+=("${RUN_STAGES}")
  ratios+=("${RUN_RATIO}")
  kb=$((RUN_KB > kb ? RUN_KB : kb))
}

# The default run on the data already seeded.
copy_runs() {
  # shellcheck disable=SC2034 # filled through keep_run
  TOOL_SECONDS=() TOOL_STAGES=() TOOL_RATIOS=() TOOL_KB=0
  ANCHOR_SECONDS=() FLOOR_SECONDS=() VERIFY_SECONDS=() VERIFY_KB=0
  # shellcheck disable=SC2034 # filled through keep_run
  BASELINE_SECONDS=() BASELINE_STAGES=() BASELINE_RATIOS=() BASELINE_KB=0
  local run tool_rows tool_sum tool_wrong tool_examples
  for ((run = 1; run <= BENCH_REPEAT; run++)); do
    gm_step "run ${run} of ${BENCH_REPEAT}"
    run_tool "${BENCH_TOOL}" grade-migrate
    keep_run TOOL
    read_copy
    tool_rows=${COPY_ROWS} tool_sum=${COPY_SUM} tool_wrong=${COPY_WRONG} tool_examples=""
    ((tool_wrong == 0)) || tool_examples="$(wrong_rows)"
    print_run grade-migrate "${tool_rows}"
    run_verify "run ${run}"
    VERIFY_SECONDS+=("${RUN_SECONDS}")
    VERIFY_KB=$((RUN_KB > VERIFY_KB ? RUN_KB : VERIFY_KB))

    anchor_copy "${BENCH_ROWS}"
    ANCHOR_SECONDS+=("${RUN_SECONDS}")
    if [[ ${tool_rows} != "${ANCHOR_ROWS}" || ${tool_sum} != "${ANCHOR_SUM}" ]]; then
      report_mismatch "run ${run}: grade-migrate wrote ${tool_rows} rows (checksum ${tool_sum}), the anchor ${ANCHOR_ROWS} (checksum ${ANCHOR_SUM}); ${tool_wrong} of the tool's rows name another row's player${tool_examples:+, the first:
${tool_examples}}"
    else
      printf 'the same %s rows (checksum %s)\n' "${ANCHOR_ROWS}" "${ANCHOR_SUM}"
    fi

    # The floor stores the anchor's rows; they are kept once, after its first copy.
    ((run > 1)) || floor_prepare
    run_floor
    FLOOR_SECONDS+=("${RUN_SECONDS}")

    if [[ -n ${BENCH_BASELINE} ]]; then
      run_tool "${BENCH_BASELINE}" "the baseline ${BENCH_BASELINE}"
      keep_run BASELINE
      read_copy
      print_run baseline "${COPY_ROWS}"
      compare_copy "run ${run}: the baseline" "${ANCHOR_ROWS}" "${ANCHOR_SUM}"
      run_verify "run ${run}, the baseline's copy"
    fi
  done
  floor_drop
}

# The --scale run: seeds ten times BENCH_ROWS rows and copies them.
scale_runs() {
  # shellcheck disable=SC2034 # filled through keep_run
  SCALED_SECONDS=() SCALED_STAGES=() SCALED_RATIOS=() SCALED_VERIFY_SECONDS=() SCALED_KB=0
  # shellcheck disable=SC2034 # filled through keep_run
  SCALED_BASELINE_SECONDS=() SCALED_BASELINE_STAGES=() SCALED_BASELINE_RATIOS=() SCALED_BASELINE_KB=0
  local rows=$((BENCH_ROWS * 10)) run
  seed "${rows}"
  settle
  for ((run = 1; run <= BENCH_REPEAT; run++)); do
    gm_step "run ${run} of ${BENCH_REPEAT} at ${rows} rows"
    run_tool "${BENCH_TOOL}" grade-migrate
    keep_run SCALED
    read_copy
    print_run grade-migrate "${COPY_ROWS}"
    ((COPY_ROWS == rows && COPY_WRONG == 0)) ||
      report_mismatch "run ${run} at ${rows} rows: grade-migrate wrote ${COPY_ROWS} rows, ${COPY_WRONG} of them naming another row's player"
    run_verify "run ${run} at ${rows} rows"
    SCALED_VERIFY_SECONDS+=("${RUN_SECONDS}")
    VERIFY_KB=$((RUN_KB > VERIFY_KB ? RUN_KB : VERIFY_KB))

    if [[ -n ${BENCH_BASELINE} ]]; then
      run_tool "${BENCH_BASELINE}" "the baseline ${BENCH_BASELINE}"
      keep_run SCALED_BASELINE
      read_copy
      print_run baseline "${COPY_ROWS}"
      ((COPY_ROWS == rows && COPY_WRONG == 0)) ||
        report_mismatch "run ${run} at ${rows} rows: the baseline wrote ${COPY_ROWS} rows, ${COPY_WRONG} of them naming another row's player"
      run_verify "run ${run} at ${rows} rows, the baseline's copy"
    fi
  done
}
