/*
 * Pins how GRADE_MIGRATE_ variables become migration settings and metrics settings, and the exact
 * text of each refusal tested. The tests build a lookup from a map instead of the process
 * environment, hand it to one of the two readers, and compare the fields returned or the message
 * of the ESettingsError thrown. The migration reader insists on an agent, so the maps meant to
 * succeed with it name one. The metrics reader looks at the same variables but still answers where
 * the migration reader would refuse.
 */
#include "db/session/settings_reader.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>
#include <vector>

#include "platform/exceptions.h"

namespace grade_migrate {
namespace {

// Keeps its own copy of the map, so the lookup stays valid after the temporary map at the call is
// gone. A name not in the map gives nullopt, while a variable set to nothing gives an empty
// string. The readers depend on that difference: without GRADE_MIGRATE_PORT the port is 3309, but
// an empty one is refused.
EnvironmentLookup Environment(std::map<std::string, std::string> values) {
  return [values](const std::string& name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Only the agent is given, because it has no built-in value and its absence is an error. An unset
// password is none: it stays empty.
TEST(ReadMigrationSettingsTest, UnsetVariablesKeepTheBuiltInValues) {
  MigrationSettings settings = ReadMigrationSettings(Environment({{"GRADE_MIGRATE_AGENT", "a1"}}));
  EXPECT_EQ(settings.provider, "MSDASQL.1");
  EXPECT_EQ(settings.dsn, "locale_game_db");
  EXPECT_EQ(settings.description, "locale_game_db");
  EXPECT_EQ(settings.server, "127.0.0.1");
  EXPECT_EQ(settings.uid, "root");
  EXPECT_EQ(settings.pwd, "");
  EXPECT_EQ(settings.database, "game_db");
  EXPECT_EQ(settings.port, "3309");
  EXPECT_EQ(settings.agent_identifier, "a1");
  EXPECT_EQ(settings.max_failed_passes, 10);
  EXPECT_EQ(settings.connections, 3);
  EXPECT_EQ(settings.pause_ms, 0);
  EXPECT_TRUE(settings.max_load.empty());
}

// The values here differ from the built-in ones, so a variable that was ignored would show up as a
// failed comparison. Several sit on the edge of their range: port 65535, one failed pass, a pause
// of 60000. GRADE_MIGRATE_FULL_LOOK_EVERY has its own test below.
TEST(ReadMigrationSettingsTest, EveryVariableIsRead) {
  MigrationSettings settings = ReadMigrationSettings(Environment({
      {"GRADE_MIGRATE_PROVIDER", "MSDASQL"},
      {"GRADE_MIGRATE_DSN", "d"},
      {"GRADE_MIGRATE_DESCRIPTION", "e"},
      {"GRADE_MIGRATE_SERVER", "db.example"},
      {"GRADE_MIGRATE_UID", "u"},
      {"GRADE_MIGRATE_PWD", "p;w"},
      {"GRADE_MIGRATE_DATABASE", "g"},
      {"GRADE_MIGRATE_PORT", "65535"},
      {"GRADE_MIGRATE_AGENT", "x' or '1'='1"},
      {"GRADE_MIGRATE_MAX_FAILED_PASSES", "1"},
      {"GRADE_MIGRATE_CONNECTIONS", "2"},
      {"GRADE_MIGRATE_PAUSE_MS", "60000"},
      {"GRADE_MIGRATE_MAX_LOAD", "Threads_running=40"},
  }));
  EXPECT_EQ(settings.provider, "MSDASQL");
  EXPECT_EQ(settings.dsn, "d");
  EXPECT_EQ(settings.description, "e");
  EXPECT_EQ(settings.server, "db.example");
  EXPECT_EQ(settings.uid, "u");
  EXPECT_EQ(settings.pwd, "p;w");
  EXPECT_EQ(settings.database, "g");
  EXPECT_EQ(settings.port, "65535");
  // Quotes in the agent come through unchanged: the reader neither refuses nor escapes them, so
  // whoever puts the name into SQL gets it raw.
  EXPECT_EQ(settings.agent_identifier, "x' or '1'='1");
  EXPECT_EQ(settings.max_failed_passes, 1);
  EXPECT_EQ(settings.connections, 2);
  EXPECT_EQ(settings.pause_ms, 60000);
  // ASSERT, not EXPECT: with an empty list the test must stop here, before element 0 is read.
  ASSERT_EQ(settings.max_load.size(), 1u);
  EXPECT_EQ(settings.max_load[0].name, "Threads_running");
  EXPECT_EQ(settings.max_load[0].limit, 40);
}

TEST(ReadMigrationSettingsTest, TheFullLookIntervalIsATimeInSecondsOrWithItsUnit) {
  // A bare number counts seconds, and a unit multiplies it: 7d is 7 * 86400 = 604800. The last
  // three rows are the upper limit written three ways, as 366 * 24 = 8784 hours and 8784 * 3600 =
  // 31622400 seconds. One step more in each notation (367d, 8785h, 31622401) is among the refusals
  // below.
  const struct {
    const char* text;
    int64_t seconds;
  } cases[] = {{"0", 0},
               {"0h", 0},
               {"90", 90},
               {"90s", 90},
               {"30m", 1800},
               {"1h", 3600},
               {"7d", 604800},
               {"366d", 31622400},
               {"8784h", 31622400},
               {"31622400", 31622400}};
  for (const auto& c : cases) {
    MigrationSettings settings = ReadMigrationSettings(
        Environment({{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", c.text}}));
    EXPECT_EQ(settings.full_look_every.count(), c.seconds) << c.text;
  }
  // An unset variable gives the same 0 as an explicit one, whereas an empty text is refused.
  EXPECT_EQ(
      ReadMigrationSettings(Environment({{"GRADE_MIGRATE_AGENT", "a"}})).full_look_every.count(),
      0);
}

TEST(ReadMigrationSettingsTest, TheConnectionsAreOneTwoOrThree) {
  for (int32_t connections : {1, 2, 3}) {
    MigrationSettings settings = ReadMigrationSettings(
        Environment({{"GRADE_MIGRATE_AGENT", "a"},
                     {"GRADE_MIGRATE_CONNECTIONS", std::to_string(connections)}}));
    EXPECT_EQ(settings.connections, connections);
  }
}

TEST(ReadMigrationSettingsTest, TheServerIsAListOfHostsWithTheirPorts) {
  // An entry without a port of its own takes GRADE_MIGRATE_PORT, set to 3310 here so that it
  // cannot be mistaken for the built-in 3309. Spaces around an entry are dropped. An IPv6 address
  // needs brackets only to carry a port: [::1]:3312 is host ::1 with port 3312, while the bare ::3
  // is a host as a whole and its last 3 is no port.
  struct Case {
    const char* server;
    std::vector<std::pair<std::string, std::string>> servers;
  } cases[] = {
      {"db.example", {{"db.example", "3310"}}},
      {"n1:3311, n2 ,n3:3313", {{"n1", "3311"}, {"n2", "3310"}, {"n3", "3313"}}},
      {"[::1]:3312,[fe80::2],::3", {{"::1", "3312"}, {"fe80::2", "3310"}, {"::3", "3310"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server);
    MigrationSettings settings =
        ReadMigrationSettings(Environment({{"GRADE_MIGRATE_AGENT", "a"},
                                           {"GRADE_MIGRATE_SERVER", c.server},
                                           {"GRADE_MIGRATE_PORT", "3310"}}));
    // Copied into pairs, which compare and print as they are; the order of the list counts in the
    // comparison.
    std::vector<std::pair<std::string, std::string>> servers;
    for (const ServerAddress& address : settings.servers)
      servers.emplace_back(address.host, address.port);
    EXPECT_EQ(servers, c.servers);
  }
}

TEST(ReadMigrationSettingsTest, TheMaxLoadIsAListOfStatusVariablesWithTheirBounds) {
  // An empty text means no bounds, unlike an empty server list, which is refused. Spaces around
  // the name and the number are dropped, and both ends of the range, 0 and 2147483647, are
  // accepted. Names that differ only in case are kept as two bounds in the order given, neither
  // merged nor brought to one spelling.
  struct Case {
    const char* max_load;
    std::vector<std::pair<std::string, int32_t>> bounds;
  } cases[] = {
      {"", {}},
      {"Threads_running=40", {{"Threads_running", 40}}},
      {" Threads_running = 0 ,wsrep_local_recv_queue=2147483647",
       {{"Threads_running", 0}, {"wsrep_local_recv_queue", 2147483647}}},
      {"threads_running=5,Threads_running=7", {{"threads_running", 5}, {"Threads_running", 7}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.max_load);
    MigrationSettings settings = ReadMigrationSettings(
        Environment({{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", c.max_load}}));
    std::vector<std::pair<std::string, int32_t>> bounds;
    for (const LoadBound& bound : settings.max_load) bounds.emplace_back(bound.name, bound.limit);
    EXPECT_EQ(bounds, c.bounds);
  }
}

TEST(ReadMigrationSettingsTest, RefusesMissingOrInvalidSettings) {
  // Some values guard against a particular slip in parsing. 4294967297 is 2^32 + 1 and would wrap
  // to a valid 1 in 32 bits; 2147483648 is one past the largest int32_t; 33o6 and 1.5 begin with
  // digits, so reading must not stop at the first other character. A trailing comma makes an empty
  // entry, and =4 an empty name. Single values are not trimmed, so ' 2' and ' 1h' are refused
  // although the lists allow spaces.
  struct Case {
    // Apart from the first two, the maps name an agent, so the refusal can only come from the
    // other variable.
    std::map<std::string, std::string> env;
    // Where a list is at fault in one part, the message quotes that part first and the whole value
    // after "in": a:99999 is reported with '99999', then 'a:99999'.
    const char* message;
  } cases[] = {
      {{}, "GRADE_MIGRATE_AGENT is not set: name the agent whose rows to copy"},
      {{{"GRADE_MIGRATE_AGENT", ""}},
       "GRADE_MIGRATE_AGENT is empty: name the agent whose rows to copy"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PORT", "0"}},
       "GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not '0'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PORT", "65536"}},
       "GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not '65536'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PORT", "99999999999"}},
       "GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not '99999999999'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PORT", "33o6"}},
       "GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not '33o6'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PORT", ""}},
       "GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not ''"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_FAILED_PASSES", "0"}},
       "GRADE_MIGRATE_MAX_FAILED_PASSES must be a number from 1 to 2147483647, not '0'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_FAILED_PASSES", "-3"}},
       "GRADE_MIGRATE_MAX_FAILED_PASSES must be a number from 1 to 2147483647, not '-3'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_FAILED_PASSES", "99999999999"}},
       "GRADE_MIGRATE_MAX_FAILED_PASSES must be a number from 1 to 2147483647, not "
       "'99999999999'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_FAILED_PASSES", "2147483648"}},
       "GRADE_MIGRATE_MAX_FAILED_PASSES must be a number from 1 to 2147483647, not "
       "'2147483648'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PAUSE_MS", "60001"}},
       "GRADE_MIGRATE_PAUSE_MS must be a number from 0 to 60000, not '60001'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PAUSE_MS", "99999999999"}},
       "GRADE_MIGRATE_PAUSE_MS must be a number from 0 to 60000, not '99999999999'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PAUSE_MS", "-1"}},
       "GRADE_MIGRATE_PAUSE_MS must be a number from 0 to 60000, not '-1'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PAUSE_MS", "1.5"}},
       "GRADE_MIGRATE_PAUSE_MS must be a number from 0 to 60000, not '1.5'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_PAUSE_MS", ""}},
       "GRADE_MIGRATE_PAUSE_MS must be a number from 0 to 60000, not ''"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "Threads_running"}},
       "GRADE_MIGRATE_MAX_LOAD has an entry without '=' and a bound, 'Threads_running', in "
       "'Threads_running'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "Threads_running=4,"}},
       "GRADE_MIGRATE_MAX_LOAD has an empty entry in 'Threads_running=4,'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "=4"}},
       "GRADE_MIGRATE_MAX_LOAD has a name of other than letters, digits and '_', '', in '=4'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "x' or '1'='1"}},
       "GRADE_MIGRATE_MAX_LOAD has a name of other than letters, digits and '_', 'x' or '1'', "
       "in 'x' or '1'='1'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "Threads_running:40"}},
       "GRADE_MIGRATE_MAX_LOAD has an entry without '=' and a bound, 'Threads_running:40', in "
       "'Threads_running:40'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "Threads_running="}},
       "GRADE_MIGRATE_MAX_LOAD has a bound that is no number from 0 to 2147483647, '', in "
       "'Threads_running='"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "Threads_running=-1"}},
       "GRADE_MIGRATE_MAX_LOAD has a bound that is no number from 0 to 2147483647, '-1', in "
       "'Threads_running=-1'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "Threads_running=2.5"}},
       "GRADE_MIGRATE_MAX_LOAD has a bound that is no number from 0 to 2147483647, '2.5', in "
       "'Threads_running=2.5'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_MAX_LOAD", "Threads_running=99999999999"}},
       "GRADE_MIGRATE_MAX_LOAD has a bound that is no number from 0 to 2147483647, "
       "'99999999999', in 'Threads_running=99999999999'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", "1w"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not '1w'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", "h"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not 'h'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", "1.5h"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not '1.5h'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", "-1"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not '-1'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", "367d"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not '367d'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", "31622401"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not '31622401'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", "8785h"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not '8785h'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", " 1h"}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not ' 1h'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_FULL_LOOK_EVERY", ""}},
       "GRADE_MIGRATE_FULL_LOOK_EVERY must be a time from 0 to 366d, in seconds or with the "
       "unit s, m, h or d (e.g. 90s, 30m, 1h), not ''"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_CONNECTIONS", "0"}},
       "GRADE_MIGRATE_CONNECTIONS must be a number from 1 to 3, not '0'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_CONNECTIONS", "4"}},
       "GRADE_MIGRATE_CONNECTIONS must be a number from 1 to 3, not '4'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_CONNECTIONS", "-1"}},
       "GRADE_MIGRATE_CONNECTIONS must be a number from 1 to 3, not '-1'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_CONNECTIONS", "two"}},
       "GRADE_MIGRATE_CONNECTIONS must be a number from 1 to 3, not 'two'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_CONNECTIONS", " 2"}},
       "GRADE_MIGRATE_CONNECTIONS must be a number from 1 to 3, not ' 2'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_CONNECTIONS", ""}},
       "GRADE_MIGRATE_CONNECTIONS must be a number from 1 to 3, not ''"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_CONNECTIONS", "4294967297"}},
       "GRADE_MIGRATE_CONNECTIONS must be a number from 1 to 3, not '4294967297'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_SERVER", "a,,b"}},
       "GRADE_MIGRATE_SERVER has an empty entry in 'a,,b'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_SERVER", ""}},
       "GRADE_MIGRATE_SERVER has an empty entry in ''"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_SERVER", "a:1,:2"}},
       "GRADE_MIGRATE_SERVER has an entry without a host in 'a:1,:2'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_SERVER", "a:99999"}},
       "GRADE_MIGRATE_SERVER has a port that is no number from 1 to 65535, '99999', in "
       "'a:99999'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_SERVER", "a:"}},
       "GRADE_MIGRATE_SERVER has a port that is no number from 1 to 65535, '', in 'a:'"},
      {{{"GRADE_MIGRATE_AGENT", "a"}, {"GRADE_MIGRATE_SERVER", "[::1"}},
       "GRADE_MIGRATE_SERVER has an unclosed '[' in '[::1'"},
  };
  for (const Case& c : cases) {
    // A try block rather than EXPECT_THROW, as the message is checked too. Another type of
    // exception is not caught here; it would end the loop and fail the test.
    try {
      ReadMigrationSettings(Environment(c.env));
      // Reached only when the reader threw nothing. It records the failure without leaving the
      // loop, so the remaining cases still run.
      ADD_FAILURE() << "accepted: " << c.message;
    } catch (const ESettingsError& e) {
      // Compares the characters; EXPECT_EQ on two const char* would compare the pointers.
      EXPECT_STREQ(e.what(), c.message);
    }
  }
}

TEST(ReadMetricsSettingsTest, NamesTheFileAndTheAgentWhateverTheOtherSettings) {
  // No file expected means that the reader returns nothing at all, for an unset variable and for
  // an empty one alike; the agent in those rows is not compared. A missing agent becomes an empty
  // string instead of an error, and the bad port x plays no part.
  struct Case {
    const char* name;
    std::map<std::string, std::string> env;
    std::optional<std::string> file;
    std::string agent;
  } cases[] = {
      {"unset", {{"GRADE_MIGRATE_AGENT", "a1"}}, std::nullopt, ""},
      {"empty",
       {{"GRADE_MIGRATE_METRICS_FILE", ""}, {"GRADE_MIGRATE_AGENT", "a1"}},
       std::nullopt,
       ""},
      {"set",
       {{"GRADE_MIGRATE_METRICS_FILE", "/m/a.prom"}, {"GRADE_MIGRATE_AGENT", "a1"}},
       "/m/a.prom",
       "a1"},
      // A run refused for its settings still has its metrics written.
      {"without an agent", {{"GRADE_MIGRATE_METRICS_FILE", "a.prom"}}, "a.prom", ""},
      {"with a bad port",
       {{"GRADE_MIGRATE_METRICS_FILE", "a.prom"},
        {"GRADE_MIGRATE_AGENT", "a1"},
        {"GRADE_MIGRATE_PORT", "x"}},
       "a.prom",
       "a1"},
  };
  for (const Case& c : cases) {
    std::optional<MetricsSettings> metrics = ReadMetricsSettings(Environment(c.env));
    // Stops the test if only one side has a value. Past this line both have one or neither has, so
    // once the check below has skipped the empty ones, metrics and c.file can both be
    // dereferenced.
    ASSERT_EQ(metrics.has_value(), c.file.has_value()) << c.name;
    if (!metrics) continue;
    EXPECT_EQ(metrics->file, *c.file) << c.name;
    EXPECT_EQ(metrics->agent, c.agent) << c.name;
  }
}

}  // namespace
}  // namespace grade_migrate
