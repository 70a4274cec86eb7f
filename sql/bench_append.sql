-- New rows for scripts/bench --incremental: ten rows of the agent
-- @bench_agent at the end of player_grade, two matches of five players
-- numbered @bench_match and @bench_match + 1 (set both in the same session
-- first). A number above those of sql/bench_seed.sql gives the matches times
-- that no seeded match has, so they rank apart from every row before them.
-- Their game information has the seed's shape, the players in seat order
-- under "playerlist" as [nickname, score, head image URL, player id], and
-- plgr_playerid is the row's own player, as the seed has it, so the copy can
-- be checked the same way.
INSERT INTO player_grade (
  plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, plgr_ownerid,
  plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime, plgr_gameinfo1)
SELECT @bench_agent, 240000 + 97 * s.seq, 'mahjong_gd', LPAD(m.no % 1000000, 6, '0'),
       240000, 'card',
       TIMESTAMP '2024-05-06 08:00:00' + INTERVAL m.no * 40 SECOND,
       TIMESTAMP '2024-05-06 08:00:00' + INTERVAL m.no * 40 + 3 SECOND,
       TIMESTAMP '2024-05-06 08:00:00' + INTERVAL m.no * 40 + 300 SECOND,
       CONCAT('{"version":3,"game":"mahjong_gd","room":{"code":"', LPAD(m.no % 1000000, 6, '0'),
              '","type":"card","owner":240000,"rules":{"base":1,"max_fan":8}},"playerlist":[',
              (SELECT GROUP_CONCAT(CONCAT('[', JSON_QUOTE(ELT(1 + p.seq, '张伟', 'Søren', '🐉龙王',
                                                               'O''Brien', 'say "gg"')),
                                          ',', CAST(CRC32(CONCAT('p', m.no, '/', p.seq)) % 2001 AS SIGNED) - 1000,
                                          ',"https://img.example.com/head/', 240000 + 97 * p.seq,
                                          '.png",', 240000 + 97 * p.seq, ']')
                                   ORDER BY p.seq SEPARATOR ',')
               FROM seq_0_to_4 p),
              '],"rounds":[],"settle":{"ok":true,"note":null,"ratio":1.5}}')
FROM (SELECT @bench_match + seq AS no FROM seq_0_to_1) m
JOIN seq_0_to_4 s
ORDER BY m.no, s.seq;
