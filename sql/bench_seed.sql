-- Benchmark data for player_grade, made by scripts/bench: exactly @bench_rows
-- rows of the agent @bench_agent, and about a fifth as many again of the
-- agents @bench_other1 and @bench_other2, whose matches lie between the
-- agent's (one match in twelve each), so the agent's rows are interleaved
-- with theirs by idx. Set the four variables in the same session first.
--
-- A match has 2 to 8 players, one row each, on consecutive idx in seat order;
-- every row of a match carries the same game information (0.3 to 2 KB): a
-- JSON object with nested members around "playerlist", which holds the
-- players in seat order as [nickname, score, head image URL, player id].
-- The agent's last match is cut short when @bench_rows ends inside it.
-- plgr_playerid is the id of the row's own player, so a correct copy of a
-- row has it as player_id: scripts/bench checks the copies against it.
-- Everything is derived from the match number, so the data is the same on
-- every run. Load it into an emptied player_grade: the rows take their idx
-- from its auto-increment, in match and seat order.

-- Enough matches for @bench_rows rows of the agent (5 players a match on
-- average, 10 matches in 12), with a margin.
SET @bench_matches = CEIL(@bench_rows * 12 / 50 * 1.1) + 20;

CREATE TEMPORARY TABLE bench_nickname (k INT PRIMARY KEY, nick VARCHAR(32) NOT NULL);
INSERT INTO bench_nickname VALUES
  (0, '张伟'), (1, '李娜'), (2, 'Mike'), (3, '王芳'), (4, 'SharkFin'),
  (5, '🐉龙王'), (6, 'anna_k'), (7, '雀神🀄'), (8, 'Søren'), (9, 'José'),
  (10, 'NightOwl'), (11, 'さくら'), (12, 'Nguyễn Văn'), (13, 'Иван'), (14, 'dragon88'),
  (15, 'O''Brien'), (16, 'say "gg"'), (17, 'back\\slash'), (18, 'Zoë'), (19, '😎'),
  (20, 'lucky_7'), (21, '老王'), (22, 'Tiger'), (23, 'ace of spades'), (24, 'Kenji'),
  (25, '胖虎'), (26, '☘️Clover'), (27, 'bob'), (28, 'Mei'), (29, '小明'),
  (30, 'Åsa'), (31, 'player31'), (32, '대박'), (33, 'Łukasz'), (34, 'greg'),
  (35, '阿强'), (36, 'Élodie'), (37, 'x_X'), (38, 'Σωκράτης'), (39, 'tom');

-- One row per match: its agent, size and the fields all its rows share.
CREATE TEMPORARY TABLE bench_match (
  m INT PRIMARY KEY, agent VARCHAR(32) NOT NULL, players INT NOT NULL,
  rounds INT NOT NULL, owner_seat INT NOT NULL, game VARCHAR(32) NOT NULL,
  roomcode VARCHAR(32) NOT NULL, roomtype VARCHAR(16) NOT NULL,
  createtime DATETIME NOT NULL, makewartime DATETIME NOT NULL, overtime DATETIME NOT NULL,
  agent_rows_before INT NOT NULL DEFAULT 0);
INSERT INTO bench_match (m, agent, players, rounds, owner_seat, game, roomcode, roomtype,
                         createtime, makewartime, overtime)
SELECT seq,
       CASE seq % 12 WHEN 5 THEN @bench_other1 WHEN 11 THEN @bench_other2 ELSE @bench_agent END,
       2 + CRC32(CONCAT('n', seq)) % 7,
       1 + CRC32(CONCAT('r', seq)) % 16,
       CRC32(CONCAT('w', seq)) % 2,
       ELT(1 + CRC32(CONCAT('g', seq)) % 5,
           'doudizhu', 'mahjong_gd', 'paodekuai', 'niuniu', 'texas_holdem'),
       LPAD(seq % 1000000, 6, '0'),
       ELT(1 + CRC32(CONCAT('t', seq)) % 3, 'card', 'gold', 'club'),
       TIMESTAMP '2024-05-06 08:00:00' + INTERVAL seq * 40 SECOND,
       TIMESTAMP '2024-05-06 08:00:00' + INTERVAL seq * 40 + 3 + seq % 20 SECOND,
       TIMESTAMP '2024-05-06 08:00:00' + INTERVAL seq * 40 + 300 + seq % 900 SECOND
FROM seq_1_to_100000000
WHERE seq <= @bench_matches;

-- The agent's rows before each match, to cut the agent off at @bench_rows.
UPDATE bench_match b
JOIN (SELECT m, SUM(players) OVER (ORDER BY m) - players AS before_m
      FROM bench_match WHERE agent = @bench_agent) c USING (m)
SET b.agent_rows_before = c.before_m;
SET @bench_last_match = (SELECT MAX(m) FROM bench_match
                         WHERE agent = @bench_agent AND agent_rows_before < @bench_rows);
DELETE FROM bench_match WHERE m > @bench_last_match;

-- One row per player and match; seat s of match m has nickname (m + 7 s) % 40,
-- so no one sits twice at a table.
CREATE TEMPORARY TABLE bench_seat (
  m INT NOT NULL, seat INT NOT NULL, playerid INT NOT NULL, item TEXT NOT NULL,
  PRIMARY KEY (m, seat));
INSERT INTO bench_seat
SELECT b.m, s.seq, 210000 + 97 * n.k,
       CONCAT('[', JSON_QUOTE(n.nick), ',', CAST(CRC32(CONCAT('p', b.m, '/', s.seq)) % 2001 AS SIGNED) - 1000,
              ',"https://img.example.com/head/', 210000 + 97 * n.k, '.png",', 210000 + 97 * n.k, ']')
FROM bench_match b
JOIN seq_0_to_7 s ON s.seq < b.players
JOIN bench_nickname n ON n.k = (b.m + 7 * s.seq) % 40;

-- The game information of each match.
CREATE TEMPORARY TABLE bench_info (m INT PRIMARY KEY, owner_id INT NOT NULL, info TEXT NOT NULL);
INSERT INTO bench_info
SELECT b.m, o.playerid,
       CONCAT('{"version":3,"game":"', b.game, '","room":{"code":"', b.roomcode,
              '","type":"', b.roomtype, '","owner":', o.playerid,
              ',"rules":{"base":', 1 + b.m % 5, ',"max_fan":', 8 + b.m % 3,
              ',"options":["self_draw","no_wind",{"ante":', b.m % 50, '}]}},"playerlist":[',
              p.list, '],"rounds":[', r.list, '],"settle":{"at":"', b.overtime,
              '","ok":true,"note":null,"ratio":1.5}}')
FROM bench_match b
JOIN bench_seat o ON o.m = b.m AND o.seat = b.owner_seat
JOIN (SELECT m, GROUP_CONCAT(item ORDER BY seat SEPARATOR ',') AS list
      FROM bench_seat GROUP BY m) p ON p.m = b.m
JOIN (SELECT b2.m,
             GROUP_CONCAT(CONCAT('{"no":', r2.seq, ',"dealer":', r2.seq % b2.players,
                                 ',"ms":', CRC32(CONCAT('d', b2.m, '/', r2.seq)) % 90000,
                                 ',"scores":[', SUBSTRING_INDEX(
                                   '12,-4,-8,0,6,-6,2,-2,10,-10,4,-4,8,-8,0,0',
                                   ',', b2.players), ']}')
                          ORDER BY r2.seq SEPARATOR ',') AS list
      FROM bench_match b2 JOIN seq_1_to_16 r2 ON r2.seq <= b2.rounds
      GROUP BY b2.m) r ON r.m = b.m;

-- Read in seat order, so that auto-increment numbers the rows in match and
-- seat order without sorting the documents.
INSERT INTO player_grade (
  plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, plgr_ownerid,
  plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime, plgr_gameinfo1)
SELECT STRAIGHT_JOIN b.agent, s.playerid, b.game, b.roomcode, i.owner_id, b.roomtype,
       b.createtime, b.makewartime, b.overtime, i.info
FROM bench_seat s
JOIN bench_match b ON b.m = s.m
JOIN bench_info i ON i.m = s.m
WHERE b.agent <> @bench_agent OR b.agent_rows_before + s.seat < @bench_rows
ORDER BY s.m, s.seat;

DROP TEMPORARY TABLE bench_info, bench_seat, bench_match, bench_nickname;
