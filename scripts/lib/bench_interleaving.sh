# shellcheck shell=bash
# How often the matches of one agent that two writers insert at once
# interleave their idx values on a cluster, in each of the forms a
# platform's writer may use: the tool ranks a match by its consecutive rows,
# so it would rank those wrong. Sourced by scripts/bench-cluster after
# cluster.sh, once AGENT is set, with cluster_sql defined.

# Of the agent's matches in player_grade: how many there are, how many have
# rows that are not consecutive among the agent's rows by idx, and how many
# rows the tool's rule (a rank is the place in a run of consecutive rows of
# one match) ranks otherwise than their seat, which the writers store in
# plgr_playerid.
readonly INTERLEAVING_SQL="
  WITH a AS (SELECT idx, plgr_gameid game, plgr_playerid seat,
                    LAG(plgr_gameid) OVER (ORDER BY idx) previous
             FROM player_grade WHERE plgr_agentid = '${AGENT}'),
       b AS (SELECT idx, game, seat,
                    SUM(IF(game <=> previous, 0, 1)) OVER (ORDER BY idx) run FROM a),
       c AS (SELECT game, seat, run,
                    ROW_NUMBER() OVER (PARTITION BY run ORDER BY idx) place FROM b)
  SELECT COUNT(DISTINCT game),
         (SELECT COUNT(*) FROM (SELECT game FROM c GROUP BY game
                                HAVING COUNT(DISTINCT run) > 1) split),
         COALESCE(SUM(place <> seat), 0)
  FROM c"

# writer_sql WRITER MATCHES FORM PAUSE: prints the statements of a writer that
# inserts MATCHES matches of 2 to 8 players of the agent, game
# "w<WRITER>m<k>", each player's seat in plgr_playerid, and waits after each
# for a random time of PAUSE milliseconds on average (writers that waited
# alike would keep in step and always overlap). FORM: statement (a match in one INSERT of all its
# rows), row (one INSERT a row, each committed by itself), transaction (one
# INSERT a row, a match in one transaction).
writer_sql() {
  awk -v writer="$1" -v matches="$2" -v form="$3" -v pause="$4" -v agent="${AGENT}" 'BEGIN {
    srand(writer)
    head = "INSERT INTO player_grade (plgr_agentid, plgr_playerid, plgr_gameid, " \
      "plgr_roomcode, plgr_ownerid, plgr_roomtype, plgr_createtime, plgr_makewartime, " \
      "plgr_overtime, plgr_gameinfo1) VALUES "
    for (k = 0; k < matches; k++) {
      size = 2 + int(rand() * 7)
      game = sprintf("w%dm%d", writer, k)
      info = "{\"round\":3,\"playerlist\":["
      for (seat = 1; seat <= size; seat++) {
        info = info sprintf("%s[\"%s-p%d\",%d,\"https://img.example/%s/%d.png\",%d]",
                            seat > 1 ? "," : "", game, seat, 10 * seat, game, seat, 1000 + seat)
      }
      info = info "]}"
      values = ""
      if (form == "transaction") print "BEGIN;"
      for (seat = 1; seat <= size; seat++) {
        row = sprintf("(\047%s\047,%d,\047%s\047,\047r%d\047,%d,\047gold\047," \
                      "\0472024-05-06 00:00:00\047 + INTERVAL %d SECOND,NULL,NULL,\047%s\047)",
                      agent, seat, game, writer, writer, k, info)
        if (form == "statement") values = values (seat > 1 ? "," : "") row
        else print head row ";"
      }
      if (form == "statement") print head values ";"
      if (form == "transaction") print "COMMIT;"
      if (pause > 0) printf "DO SLEEP(%.4f);\n", rand() * 2 * pause / 1000
    }
  }'
}

# interleaving DIR FIRST SECOND FORM PAUSE MATCHES: two writers insert MATCHES
# matches each at once in FORM, PAUSE ms apart on average, the first through
# node FIRST, the second through node SECOND, each in a session of its own;
# prints a line of the table of results. Their statements are written in DIR.
interleaving() {
  local work="$1" first="$2" second="$3" form="$4" pause="$5" count="$6" started seconds
  cluster_sql -N -B "${GM_DATABASE}" -e "TRUNCATE player_grade"
  writer_sql 1 "${count}" "${form}" "${pause}" >"${work}/writer1.sql"
  writer_sql 2 "${count}" "${form}" "${pause}" >"${work}/writer2.sql"
  started="${EPOCHREALTIME}"
  # The platform's writers do not wait for causality.
  gm_node_mysql "${first}" --init-command='SET SESSION wsrep_sync_wait = 0' "${GM_DATABASE}" \
    <"${work}/writer1.sql" &
  local one=$!
  gm_node_mysql "${second}" --init-command='SET SESSION wsrep_sync_wait = 0' "${GM_DATABASE}" \
    <"${work}/writer2.sql" &
  local two=$!
  wait "${one}" || gm_die "the writer on node ${first} failed"
  wait "${two}" || gm_die "the writer on node ${second} failed"
  seconds="$(gm_elapsed "${started}")"
  local total parted misranked
  read -r total parted misranked < <(cluster_sql -N -B "${GM_DATABASE}" -e "${INTERLEAVING_SQL}")
  local where="nodes ${first} and ${second}"
  ((first != second)) || where="node ${first}, two sessions"
  awk -v where="${where}" -v form="${form}" -v pause="${pause}" -v total="${total}" \
    -v parted="${parted}" -v misranked="${misranked}" -v seconds="${seconds}" 'BEGIN {
      printf "%-22s %-12s %5d ms %8d %9d %6.1f%% %10d %8.1f\n", where, form, pause, total,
        parted, 100 * parted / total, misranked, seconds
    }'
}

# interleaving_runs MATCHES DIR: the table of results, MATCHES matches a
# writer; the writers' statements are written in DIR.
interleaving_runs() {
  local matches="$1" dir="$2" pause count
  gm_step "matches of one agent written by two writers at once, ${matches} each"
  printf '%-22s %-12s %8s %8s %17s %10s %8s\n' writers form pause matches "not consecutive" \
    "misranked" "seconds"
  # At full speed, then as writers that pause between matches; a tenth as many
  # matches with the longest pause.
  for pause in 0 10 100; do
    count="${matches}"
    ((pause < 100)) || count=$(((matches + 9) / 10))
    interleaving "${dir}" 1 2 statement "${pause}" "${count}"
    interleaving "${dir}" 1 2 transaction "${pause}" "${count}"
    interleaving "${dir}" 1 2 row "${pause}" "${count}"
  done
  interleaving "${dir}" 1 1 statement 0 "${matches}"
  interleaving "${dir}" 1 1 transaction 0 "${matches}"
  interleaving "${dir}" 1 1 row 0 "${matches}"
}
