-- Demo data for player_grade: about 3000 rows of four agents (about 1200,
-- 900, 600 and 300), one row per player and match, the rows of a match on
-- consecutive idx in seat order.
-- Every row of a match carries the same game information, whose playerlist
-- holds the match's players in seat order as [nickname, score, head image,
-- player id]; the scores of a match add up to zero. Some matches lack their
-- game information, room type or end time (NULL), as unfinished or damaged
-- records do in production. Everything is derived from the match number, so
-- the data is the same on every run.
-- Load it into the game database with a utf8mb4 client connection.

INSERT INTO player_grade (
  plgr_agentid, plgr_playerid, plgr_gameid, plgr_roomcode, plgr_ownerid,
  plgr_roomtype, plgr_createtime, plgr_makewartime, plgr_overtime,
  plgr_gameinfo1)
WITH RECURSIVE
  -- Match numbers.
  numbers (m) AS (
    SELECT 1 UNION ALL SELECT m + 1 FROM numbers WHERE m < 770
  ),
  -- Seats 0 to 7 of a table.
  seats (s) AS (
    SELECT 0 UNION ALL SELECT s + 1 FROM seats WHERE s < 7
  ),
  -- The players who play; their ids are 210000 + 97 * k.
  nicknames (k, nick) AS (
    VALUES (0, '张伟'), (1, '李娜'), (2, '王芳'), (3, '刘洋'), (4, '陈静'),
           (5, '杨帆'), (6, '赵雷'), (7, '黄敏'), (8, '周杰'), (9, '吴昊'),
           (10, '🐉龙王'), (11, '🎲LuckyDice'), (12, '🀄雀神'), (13, '小明'),
           (14, '阿强'), (15, '老王'), (16, 'Mike'), (17, 'Anna'), (18, 'Ølaf'),
           (19, 'José'), (20, 'SharkFin'), (21, 'NightOwl'), (22, 'dragon88'),
           (23, 'lucky_7'), (24, 'Tiger'), (25, 'ace of spades'), (26, 'Mei'),
           (27, 'Kenji'), (28, 'さくら'), (29, 'Nguyễn Văn'), (30, 'Иван'),
           (31, '大白'), (32, '胖虎'), (33, '☘️Clover'), (34, 'O''Brien'),
           (35, 'say "gg"'), (36, 'back\\slash'), (37, 'Zoë'), (38, '😎'),
           (39, 'bob')
  ),
  -- One row per match: who plays what, where and when.
  matches AS (
    SELECT m, game, owner_seat, agent, roomcode, roomtype, createtime,
           makewartime,
           CASE WHEN m % 53 = 0 THEN NULL
                ELSE makewartime + INTERVAL 240 + CRC32(CONCAT('o', m)) % 1500 SECOND
           END AS overtime,
           CASE game WHEN 'doudizhu' THEN 3
                     WHEN 'mahjong_gd' THEN 4
                     WHEN 'paodekuai' THEN 2 + CRC32(CONCAT('n', m)) % 2
                     ELSE 2 + CRC32(CONCAT('n', m)) % 7
           END AS players,
           1 + CRC32(CONCAT('r', m)) % 16 AS rounds
    FROM (
      SELECT m,
             ELT(1 + CRC32(CONCAT('g', m)) % 5,
                 'doudizhu', 'mahjong_gd', 'paodekuai', 'niuniu', 'texas_holdem') AS game,
             CRC32(CONCAT('w', m)) % 2 AS owner_seat,
             -- The agents have 4, 3, 2 and 1 tenths of the matches.
             ELT(1 + CRC32(CONCAT('a', m)) % 10,
                 '1JUKARUY2U4CXPXTP1ECPGZCC47A4JE1', '1JUKARUY2U4CXPXTP1ECPGZCC47A4JE1',
                 '1JUKARUY2U4CXPXTP1ECPGZCC47A4JE1', '1JUKARUY2U4CXPXTP1ECPGZCC47A4JE1',
                 'OC02YU5Y5GPSEBXRWTKXZACL6NHBTLS0', 'OC02YU5Y5GPSEBXRWTKXZACL6NHBTLS0',
                 'OC02YU5Y5GPSEBXRWTKXZACL6NHBTLS0', 'GH742ERR6E3NINC1DW01PEJM3OIA04VJ',
                 'GH742ERR6E3NINC1DW01PEJM3OIA04VJ', 'WPC9NRDBXD45RIUHNAXQ1YHAQ8WT51PX') AS agent,
             LPAD(CRC32(CONCAT('c', m)) % 1000000, 6, '0') AS roomcode,
             CASE WHEN m % 37 = 0 THEN NULL
                  ELSE ELT(1 + CRC32(CONCAT('t', m)) % 3, 'card', 'gold', 'club')
             END AS roomtype,
             TIMESTAMP '2024-05-06 08:00:00' + INTERVAL m * 97 + CRC32(CONCAT('s', m)) % 60 SECOND
               AS createtime,
             TIMESTAMP '2024-05-06 08:00:00' + INTERVAL m * 97 + CRC32(CONCAT('s', m)) % 60
               + 3 + CRC32(CONCAT('b', m)) % 25 SECOND AS makewartime
      FROM numbers
    ) AS drawn
  ),
  -- One row per player of a match; no one sits twice at a table, since 13
  -- and the 40 nicknames have no common divisor.
  seated AS (
    SELECT x.m, x.s, x.players, n.nick, 210000 + 97 * n.k AS playerid,
           CASE WHEN x.s = x.players - 1 THEN 0
                ELSE CAST(CRC32(CONCAT('p', x.m, '/', x.s)) % 201 AS SIGNED) - 100
           END AS raw_score
    FROM (SELECT m, s, players FROM matches JOIN seats ON s < players) AS x
    JOIN nicknames AS n ON n.k = (x.m * 7 + x.s * 13) % 40
  ),
  -- The last seat's score balances the others.
  scored AS (
    SELECT m, s, nick, playerid,
           CASE WHEN s = players - 1 THEN -SUM(raw_score) OVER (PARTITION BY m)
                ELSE raw_score
           END AS score
    FROM seated
  ),
  -- The game information of each match.
  documents AS (
    SELECT c.m,
           CASE WHEN c.m % 101 = 0 THEN NULL ELSE JSON_OBJECT(
             'roomid', CAST(x.roomcode AS UNSIGNED),
             'round', x.rounds,
             'gameid', x.game,
             'playerlist', JSON_ARRAYAGG(
               JSON_ARRAY(c.nick, c.score,
                          CONCAT('https://img.example.com/head/', c.playerid, '.png'),
                          c.playerid)
               ORDER BY c.s),
             'rules', JSON_OBJECT(
               'base', CAST(ELT(1 + CRC32(CONCAT('e', c.m)) % 3, 1, 2, 5) AS UNSIGNED),
               'maxround', 8 * (1 + CRC32(CONCAT('x', c.m)) % 2),
               'options', JSON_OBJECT(
                 'double', CRC32(CONCAT('d', c.m)) % 2 = 0,
                 'bomb_limit', 2 + CRC32(CONCAT('l', c.m)) % 3,
                 'allow', JSON_ARRAY('chi', 'peng', 'gang')),
               'pay', JSON_OBJECT(
                 'type', ELT(1 + CRC32(CONCAT('y', c.m)) % 3, 'owner', 'aa', 'winner'),
                 'cards', 1 + CRC32(CONCAT('q', c.m)) % 4)))
           END AS gameinfo
    FROM scored AS c JOIN matches AS x ON x.m = c.m
    GROUP BY c.m, x.roomcode, x.rounds, x.game
  )
SELECT x.agent, c.playerid, x.game, x.roomcode,
       ow.playerid,
       x.roomtype, x.createtime, x.makewartime, x.overtime, d.gameinfo
FROM scored AS c
JOIN matches AS x ON x.m = c.m
JOIN scored AS ow ON ow.m = c.m AND ow.s = x.owner_seat
JOIN documents AS d ON d.m = c.m
ORDER BY c.m, c.s;
