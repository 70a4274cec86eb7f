# shellcheck shell=bash
# The figures of the default run and of its --scale run (bench_copy.sh),
# each beside its target, and where the median runs' time went. Sourced by
# scripts/bench after bench_copy.sh.

# Prints the index, among the times given, of the median run: the lower of
# the middle two for an even count.
median_index() {
  printf '%s\n' "$@" | awk '{ print NR - 1, $1 }' | sort -k2,2g -k1,1n |
    awk -v n="$#" 'NR == int((n + 1) / 2) { print $1 }'
}

# figure LABEL TOOL BASELINE NOTE: a line of figures, with the baseline's
# column only when there is a baseline.
figure() {
  if [[ -n ${BENCH_BASELINE} ]]; then
    printf '%-30s %8s %9s   %s\n' "$1" "$2" "$3" "$4"
  else
    printf '%-30s %8s   %s\n' "$1" "$2" "$4"
  fi
}

# Prints A / B with the decimals given.
ratio() {
  awk -v a="$1" -v b="$2" -v d="$3" 'BEGIN { printf "%.*f", d, (b > 0 ? a / b : 0) }'
}

# Prints the largest of the numbers given.
largest() {
  printf '%s\n' "$@" | sort -g | tail -n 1
}

# speed ROWS SECONDS KB NAME: the rows a second and the peak resident memory
# (KB, or a note) of a median time.
speed() {
  awk -v rows="$1" -v seconds="$2" -v kb="$3" -v name="$4" '
    BEGIN {
      printf "%-24s %10.3f %12.0f  %s\n", name, seconds, rows / seconds,
        (kb ~ /^[0-9]+$/ ? sprintf("%.1f MB", kb / 1024) : kb)
    }'
}

# Prints the figure of the baseline when there is one: its arguments as a
# command, else nothing.
if_baseline() {
  [[ -z ${BENCH_BASELINE} ]] || "$@"
}

# The figures of copy_runs, and of scale_runs when SCALE is 1.
copy_results() {
  local rows="${BENCH_ROWS}" scaled=$((BENCH_ROWS * 10)) tool anchor floor base=""
  tool="$(gm_median "${TOOL_SECONDS[@]}")"
  anchor="$(gm_median "${ANCHOR_SECONDS[@]}")"
  floor="$(gm_median "${FLOOR_SECONDS[@]}")"
  [[ -z ${BENCH_BASELINE} ]] || base="$(gm_median "${BASELINE_SECONDS[@]}")"
  gm_step "results: ${rows} pending rows of one agent, median of ${BENCH_REPEAT} runs each"
  printf '%-24s %10s %12s  %s\n' "" "median s" "rows/s" "peak RSS"
  speed "${rows}" "${tool}" "${TOOL_KB}" grade-migrate
  if_baseline speed "${rows}" "${base}" "${BASELINE_KB}" baseline
  speed "${rows}" "${anchor}" "n/a (server side)" "anchor (one INSERT)"
  speed "${rows}" "${floor}" "n/a (server side)" "pass floor ($(wc -l <"${BENCH_WORK}/floor.sql") INSERTs)"
  printf '\n'
  if [[ -n ${BENCH_BASELINE} ]]; then
    printf '%-30s %8s %9s\n' "" tool baseline
  fi
  figure "tool/anchor" "$(ratio "${tool}" "${anchor}" 2)" "$(if_baseline ratio "${base}" "${anchor}" 2)" \
    "target <= 0.8 at 100,000 rows"
  figure "tool / pass floor" "$(ratio "${tool}" "${floor}" 2)" "$(if_baseline ratio "${base}" "${floor}" 2)" \
    "target <= 1.4"
  if [[ -n ${BENCH_BASELINE} ]]; then
    figure "tool/baseline" "$(ratio "${tool}" "${base}" 2)" "" "of the median times at ${rows} rows"
  fi
  figure "slowest pass / median pass" "$(largest "${TOOL_RATIOS[@]}")" \
    "$(if_baseline largest "${BASELINE_RATIOS[@]}")" "the largest of the runs at ${rows} rows"
  figure "peak RSS (MB)" "$(ratio "${TOOL_KB}" 1024 1)" "$(if_baseline ratio "${BASELINE_KB}" 1024 1)" \
    "target <= 20 MB, at ${rows} rows"
  if ((SCALE)); then
    local scaled_tool scaled_base=""
    scaled_tool="$(gm_median "${SCALED_SECONDS[@]}")"
    [[ -z ${BENCH_BASELINE} ]] || scaled_base="$(gm_median "${SCALED_BASELINE_SECONDS[@]}")"
    figure "time(10N)/time(N)" "$(ratio "${scaled_tool}" "${tool}" 2)" \
      "$(if_baseline ratio "${scaled_base}" "${base}" 2)" "target <= 10.5"
    figure "slowest pass / median pass" "$(largest "${SCALED_RATIOS[@]}")" \
      "$(if_baseline largest "${SCALED_BASELINE_RATIOS[@]}")" \
      "target <= 3 at 1,000,000 rows (the largest of the runs at ${scaled} rows)"
    figure "peak RSS (MB)" "$(ratio "${SCALED_KB}" 1024 1)" \
      "$(if_baseline ratio "${SCALED_BASELINE_KB}" 1024 1)" "target <= 20 MB, at ${scaled} rows"
    if [[ -n ${BENCH_BASELINE} ]]; then
      figure "tool/baseline" "$(ratio "${scaled_tool}" "${scaled_base}" 2)" "" \
        "of the median times at ${scaled} rows"
    fi
    printf '(at %s rows: median %.3f s, %.0f rows/s' "${scaled}" "${scaled_tool}" \
      "$(ratio "${scaled}" "${scaled_tool}" 0)"
    if [[ -n ${BENCH_BASELINE} ]]; then
      printf '; the baseline %.3f s, %.0f rows/s' "${scaled_base}" "$(ratio "${scaled}" "${scaled_base}" 0)"
    fi
    printf ')\n'
  fi
  verify_results "${tool}"
  stage_results
}

# verify_results TOOL: --verify beside the copy it verifies (TOOL, the median
# time of the copy); the target holds at 1,000,000 rows.
verify_results() {
  local verify
  verify="$(gm_median "${VERIFY_SECONDS[@]}")"
  awk -v rows="${BENCH_ROWS}" -v verify="${verify}" -v tool="$1" -v kb="${VERIFY_KB}" '
    BEGIN {
      printf "\n%-30s %8.2f   target <= 2.0 at 1,000,000 rows\n", "verify/copy", verify / tool
      printf "(at %d rows: --verify median %.3f s, %.0f rows/s; its peak RSS %.1f MB at any N)\n",
        rows, verify, rows / verify, kb / 1024
    }'
  if ((SCALE)); then
    verify="$(gm_median "${SCALED_VERIFY_SECONDS[@]}")"
    awk -v rows="$((BENCH_ROWS * 10))" -v verify="${verify}" -v tool="$(gm_median "${SCALED_SECONDS[@]}")" '
      BEGIN {
        printf "%-30s %8.2f   at %d rows (--verify median %.3f s, %.0f rows/s)\n",
          "verify/copy", verify / tool, rows, verify, rows / verify
      }'
  fi
}

# stage_table WHO ROWS SECONDS... -- STAGES...: where the median run's time
# went. With an even number of runs the median time lies between two runs:
# the faster one stands for them.
stage_table() {
  local who="$1" rows="$2" seconds=() stages=()
  shift 2
  while [[ $1 != -- ]]; do
    seconds+=("$1")
    shift
  done
  shift
  stages=("$@")
  local median
  median="$(median_index "${seconds[@]}")"
  printf 'time by stage of %s median run at %s rows, %.3f s (the stages overlap):\n' \
    "${who}" "${rows}" "${seconds[median]}"
  print_stages table "${seconds[median]}" "${stages[median]}"
}

# The stage tables of the tool's and the baseline's median runs.
stage_results() {
  printf '\n'
  stage_table "the tool's" "${BENCH_ROWS}" "${TOOL_SECONDS[@]}" -- "${TOOL_STAGES[@]}"
  if ((SCALE)); then
    stage_table "the tool's" "$((BENCH_ROWS * 10))" "${SCALED_SECONDS[@]}" -- "${SCALED_STAGES[@]}"
  fi
  [[ -n ${BENCH_BASELINE} ]] || return 0
  stage_table "the baseline's" "${BENCH_ROWS}" "${BASELINE_SECONDS[@]}" -- "${BASELINE_STAGES[@]}"
  if ((SCALE)); then
    stage_table "the baseline's" "$((BENCH_ROWS * 10))" "${SCALED_BASELINE_SECONDS[@]}" -- \
      "${SCALED_BASELINE_STAGES[@]}"
  fi
}
