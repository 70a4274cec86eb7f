# shellcheck shell=bash
# The --incremental run of scripts/bench: the runs of the tool as it is used
# day to day, on an agent whose rows are all copied already. For each count
# of copied rows in BENCH_INCREMENTAL_ROWS it times a run that finds nothing
# to copy and a run that copies ten new rows, added before it at the end of
# player_grade, with the tool's default settings and with a full look at
# most once an hour (GRADE_MIGRATE_FULL_LOOK_EVERY=1h) after a run with
# --full. Sourced by scripts/bench after bench_runs.sh.

# The runs of each kind whose median counts.
readonly INCREMENTAL_REPEAT=5
# Up to this many rows the tool itself makes the copy the runs start from;
# above it the anchor, whose copy is the same rows, makes it faster.
readonly INCREMENTAL_TOOL_FILL=1000000
# The count of copied rows whose figures the targets are for.
readonly INCREMENTAL_TARGET_ROWS=1000000

# The settings of a run: its environment, through env.
setting_env() {
  case "$1" in
    default) printf '%s\n' -u GRADE_MIGRATE_FULL_LOOK_EVERY ;;
    1h) printf '%s\n' GRADE_MIGRATE_FULL_LOOK_EVERY=1h ;;
  esac
}

# fill_copy ROWS: copies all ROWS rows of the agent into emptied
# ct_grade_core, by the tool or by the anchor.
fill_copy() {
  local rows="$1" who
  if ((rows <= INCREMENTAL_TOOL_FILL)); then
    who="grade-migrate"
    run_tool "${BENCH_TOOL}" grade-migrate
  else
    who="the anchor"
    run_anchor
  fi
  read_copy
  printf 'ct_grade_core filled by %s: %s rows in %.1f s\n' "${who}" "${COPY_ROWS}" "${RUN_SECONDS}"
  ((COPY_ROWS == rows && COPY_WRONG == 0)) ||
    report_mismatch "${who} copied ${COPY_ROWS} of ${rows} rows, ${COPY_WRONG} of them naming another row's player"
}

# full_prerun PROGRAM NAME: the run with --full that the hourly full look
# follows. A tool that does not know --full refuses it (exit status 2); the
# runs then go on without it.
full_prerun() {
  local env_args=()
  mapfile -t env_args < <(setting_env 1h)
  launch env "${env_args[@]}" "$1" --full
  if ((RUN_STATUS == 2)); then
    printf 'note: %s refuses --full (%s); its runs with 1h follow no --full run\n' "$2" \
      "$(tr -d '\r' <"${BENCH_WORK}/tool.err" | head -n 1)"
  elif ((RUN_STATUS != 0)); then
    fail_run "$2 --full"
  else
    printf '%-15s%8.3f s  --full\n' "$2" "${RUN_SECONDS}"
  fi
}

# timed_run PROGRAM NAME SETTING KIND: one run of PROGRAM with SETTING; KIND
# "nothing" finds nothing to copy, "ten" copies the ten rows added before it.
# Prints its line; sets RUN_SECONDS.
timed_run() {
  local env_args=() copied wrong what="nothing to copy"
  mapfile -t env_args < <(setting_env "$3")
  if [[ $4 != nothing ]]; then
    what="ten new rows"
    append_rows
  fi
  launch env "${env_args[@]}" "$1"
  ((RUN_STATUS == 0)) || fail_run "$2"
  printf '%-15s%8.1f ms  %s, %s\n' "$2" "$(ratio "${RUN_SECONDS}" 0.001 1)" "$3" "${what}"
  if [[ $4 == nothing ]]; then
    ! grep -q -e '---->success: [1-9]' "${BENCH_WORK}/tool.out" ||
      report_mismatch "$2 copied rows where none were pending: $(grep -m 1 -e '---->success' "${BENCH_WORK}/tool.out")"
  else
    read -r copied wrong < <(copied_above "${APPENDED_AFTER}")
    ((copied == 10 && wrong == 0)) ||
      report_mismatch "$2 copied ${copied} of the 10 new rows, ${wrong} of them naming another row's player"
  fi
}

# incremental_at ROWS: seeds and copies ROWS rows, then times the runs of
# each setting; adds a line to INCREMENTAL_LINES for each setting:
# "ROWS SETTING nothing-ms ten-ms baseline-nothing-ms baseline-ten-ms".
incremental_at() {
  local rows="$1" setting kind run
  seed "${rows}"
  INCREMENTAL_SEEDS+=("${rows} ${SEED_SECONDS}")
  fill_copy "${rows}"
  settle
  for setting in default 1h; do
    gm_step "${rows} copied rows, setting ${setting}"
    if [[ ${setting} == 1h ]]; then
      full_prerun "${BENCH_TOOL}" grade-migrate
      [[ -z ${BENCH_BASELINE} ]] || full_prerun "${BENCH_BASELINE}" baseline
    fi
    local figures=()
    for kind in nothing ten; do
      local tool_ms=() base_ms=()
      for ((run = 1; run <= INCREMENTAL_REPEAT; run++)); do
        timed_run "${BENCH_TOOL}" grade-migrate "${setting}" "${kind}"
        tool_ms+=("$(ratio "${RUN_SECONDS}" 0.001 1)")
        if [[ -n ${BENCH_BASELINE} ]]; then
          timed_run "${BENCH_BASELINE}" baseline "${setting}" "${kind}"
          base_ms+=("$(ratio "${RUN_SECONDS}" 0.001 1)")
        fi
      done
      figures+=("$(gm_median "${tool_ms[@]}")")
      figures+=("$(if [[ -n ${BENCH_BASELINE} ]]; then gm_median "${base_ms[@]}"; else printf 0; fi)")
    done
    INCREMENTAL_LINES+=("${rows} ${setting} ${figures[0]} ${figures[2]} ${figures[1]} ${figures[3]}")
  done
}

# The --incremental run at each count of BENCH_INCREMENTAL_ROWS, and its table.
incremental_runs() {
  INCREMENTAL_LINES=() INCREMENTAL_SEEDS=()
  local rows
  for rows in "${BENCH_INCREMENTAL_ROWS[@]}"; do
    incremental_at "${rows}"
  done
  incremental_results
}

# The table of incremental_runs: the median times beside their targets, which
# are for the hourly full look: at INCREMENTAL_TARGET_ROWS rows a bound of
# its own, at any other count within 20 % of the figure there.
incremental_results() {
  gm_step "results: runs on an agent with all rows copied, median of ${INCREMENTAL_REPEAT} runs each"
  printf '%-12s %-8s %11s %12s' "copied rows" setting "nothing ms" "ten rows ms"
  [[ -z ${BENCH_BASELINE} ]] || printf ' %14s %15s' "base nothing" "base ten rows"
  printf '   %s\n' target
  local line
  for line in "${INCREMENTAL_LINES[@]}"; do
    printf '%s\n' "${line}"
  done | awk -v at="${INCREMENTAL_TARGET_ROWS}" -v baseline="${BENCH_BASELINE:+1}" '
    { rows[NR] = $1; setting[NR] = $2; line[NR] = $0
      if ($1 == at) { nothing[$2] = $3; ten[$2] = $4 } }
    END {
      for (i = 1; i <= NR; i++) {
        split(line[i], f, " ")
        printf "%-12s %-8s %11.1f %12.1f", f[1], f[2], f[3], f[4]
        if (baseline) printf " %14.1f %15.1f", f[5], f[6]
        if (f[2] != "1h") target = "none (the defaults)"
        else if (f[1] == at) target = "nothing <= 40 ms, ten rows <= 60 ms"
        else if (!(f[2] in nothing)) target = "within 20 % of the figures at " at " rows (not run)"
        else target = sprintf("within 20 %% of the figures at %d rows: x %.2f, x %.2f", at,
                              f[3] / nothing[f[2]], f[4] / ten[f[2]])
        printf "   %s\n", target
      }
    }'
  local seed rows seconds
  for seed in "${INCREMENTAL_SEEDS[@]}"; do
    read -r rows seconds <<<"${seed}"
    printf 'seeding %s rows of the agent took %.1f s\n' "${rows}" "${seconds}"
  done
}
