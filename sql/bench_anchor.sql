-- The anchor of scripts/bench: what a database administrator would write by
-- hand to copy all pending rows of the agent @bench_agent (set it in the same
-- session first) into ct_grade_core in one statement. It ranks the rows with
-- grade-migrate's user-variable expressions, over all pending rows instead of
-- 1000 at a time, and takes the player's details with the server's JSON
-- functions.
--
-- The ranking relies on the server reading the agent's rows in idx order and
-- evaluating the select list from left to right, so @gp still holds the
-- previous row's group key when the rank is computed. It reads player_grade
-- directly: a derived table holding the TEXT column would be materialised in
-- an Aria temporary table, which hands rows back out of their order once their
-- lengths differ. The ranked rows (r) are materialised, so `rank` is computed
-- once per row however often it is used, and joined back to their source row.

INSERT INTO ct_grade_core (
  agent_id, game_id, player_id, nick_name, player_core, room_code, room_type, room_card,
  owner_id, owner_card, create_time, makewar_time, over_time, is_done, out_id, out_sub_id)
SELECT p.plgr_agentid, p.plgr_gameid,
       JSON_VALUE(p.plgr_gameinfo1, CONCAT('$.playerlist[', r.`rank` - 1, '][3]')),
       JSON_VALUE(p.plgr_gameinfo1, CONCAT('$.playerlist[', r.`rank` - 1, '][0]')),
       JSON_VALUE(p.plgr_gameinfo1, CONCAT('$.playerlist[', r.`rank` - 1, '][1]')),
       p.plgr_roomcode, p.plgr_roomtype, 0, p.plgr_ownerid, 0,
       p.plgr_createtime, p.plgr_makewartime, p.plgr_overtime,
       -- 1 when the rank designates a player item, an array.
       IF(JSON_TYPE(JSON_QUERY(p.plgr_gameinfo1, CONCAT('$.playerlist[', r.`rank` - 1, ']')))
            = 'ARRAY', 1, 0),
       p.idx, r.`rank`
FROM (SELECT idx,
             IF(@gp = CONCAT(plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid,
                             plgr_createtime),
                @rank := @rank + 1, @rank := 1) `rank`,
             @gp := CONCAT(plgr_agentid, plgr_gameid, plgr_roomcode, plgr_ownerid,
                           plgr_createtime)
      FROM player_grade, (SELECT @gp := NULL, @rank := 0) c
      WHERE plgr_agentid = @bench_agent
        AND idx NOT IN (SELECT out_id FROM ct_grade_core WHERE out_id IS NOT NULL)
      -- With a LIMIT the server keeps this ORDER BY, and it never merges r.
      ORDER BY idx LIMIT 4294967295) r
JOIN player_grade p ON p.idx = r.idx;
