/*
 * Builds the help and version texts as plain strings and leaves the printing to the caller.
 * UsageText sets a fixed text around the settings table, which SettingLines puts together from one
 * SettingLine per environment variable. Most default values shown come from a default-constructed
 * MigrationSettings, so they follow the built-in ones, while the rest of the text is literal and
 * has to be kept in step with the program by hand.
 */
#include "driver/usage.h"

#include <string_view>

#include "migration_settings.h"

namespace grade_migrate {
namespace {

// Lines of the usage text stay within this many columns.
constexpr size_t kWidth = 79;
// Where the meaning of a setting begins.
constexpr size_t kMeaningColumn = 35;

// One setting's line: its name, what it is and a note in parentheses (its
// built-in value), which goes on a line of its own when the line would get
// too long.
std::string SettingLine(std::string_view name, std::string_view meaning, std::string_view note) {
  std::string line = "  " + std::string(name);
  // Pads the name with blanks so that all meanings start in the same column. resize also cuts, so
  // a name may have at most 32 characters if a blank is to remain after it: two go to the indent,
  // and a longer one would run into its meaning or lose its end. GRADE_MIGRATE_MAX_FAILED_PASSES,
  // with 31, leaves two blanks.
  line.resize(kMeaningColumn, ' ');
  line += meaning;
  const std::string bracketed = " (" + std::string(note) + ")";
  // The line feed is not counted, so a line of exactly 79 characters still fits. For
  // GRADE_MIGRATE_AGENT, 35 columns, 31 of meaning and 11 of " (required)" make 77, and the note
  // stays on the line. Only the note can move: a meaning of more than 44 characters would pass the
  // width by itself.
  if (line.size() + bracketed.size() <= kWidth) return line + bracketed + "\n";
  // One blank less than the column, because bracketed starts with a blank of its own; the
  // parenthesis then stands right under the first letter of the meaning.
  return line + "\n" + std::string(kMeaningColumn - 1, ' ') + bracketed + "\n";
}

// Gives only the words of the note; SettingLine adds the parentheses.
std::string Default(const std::string& value) { return "default: " + value; }

std::string SettingLines() {
  // Source of the defaults passed through Default below, so a changed built-in value shows up in
  // the help without an edit here. The notes written out as literals, such as those of the
  // password, the load bound and the metrics file, do not follow it.
  const MigrationSettings defaults;
  // The table appears in the order of these calls. Nothing ties the list to the settings the
  // program reads, so a new setting needs its own call here to be shown.
  return SettingLine("GRADE_MIGRATE_AGENT", "the agent whose rows are copied", "required") +
         SettingLine("GRADE_MIGRATE_PWD", "the database password", "default: empty") +
         SettingLine("GRADE_MIGRATE_PWD_FILE", "a file whose first line is the password",
                     "default: unset; not with GRADE_MIGRATE_PWD") +
         SettingLine("GRADE_MIGRATE_UID", "the database user", Default(defaults.uid)) +
         SettingLine("GRADE_MIGRATE_SERVER", "host[:port],... tried in order",
                     Default(defaults.server)) +
         SettingLine("GRADE_MIGRATE_PORT", "the server's TCP port", Default(defaults.port)) +
         SettingLine("GRADE_MIGRATE_DATABASE", "the database", Default(defaults.database)) +
         SettingLine("GRADE_MIGRATE_DSN", "ODBC data source", Default(defaults.dsn)) +
         SettingLine("GRADE_MIGRATE_DESCRIPTION", "its description",
                     Default(defaults.description)) +
         SettingLine("GRADE_MIGRATE_PROVIDER", "the connection provider",
                     Default(defaults.provider)) +
         SettingLine("GRADE_MIGRATE_MAX_FAILED_PASSES", "failed passes in a row that stop the run",
                     Default(std::to_string(defaults.max_failed_passes))) +
         SettingLine("GRADE_MIGRATE_CONNECTIONS", "the most connections a run opens",
                     Default(std::to_string(defaults.connections))) +
         SettingLine("GRADE_MIGRATE_PAUSE_MS", "milliseconds to wait after each pass",
                     Default(std::to_string(defaults.pause_ms))) +
         SettingLine("GRADE_MIGRATE_MAX_LOAD", "status=bound,...: wait while above",
                     "default: unset, no bound") +
         SettingLine("GRADE_MIGRATE_FULL_LOOK_EVERY", "the longest time between looks at all rows",
                     "default: 0, every run") +
         SettingLine("GRADE_MIGRATE_METRICS_FILE", "a file for the run's metrics (Prometheus)",
                     "default: unset, none written");
}

}  // namespace

std::string UsageText() {
  // The bound goes into the sample "stopped:" line further down, so that it agrees with the
  // default in the settings table; with a value of 10 the sample reads "stopped: 10 passes in a
  // row failed".
  const std::string stop_bound = std::to_string(MigrationSettings().max_failed_passes);
  // Adjacent literals are joined before any + applies, so this is a few long literals with
  // SettingLines and stop_bound added between them; a + between two literals alone would not
  // compile. The line breaks are set by hand, as SettingLine wraps nothing but its own notes. The
  // samples of the "stopped" lines repeat the wording of GaveUpLine and StoppedLine, and 130 and
  // 143 are 128 plus SIGINT (2) and SIGTERM (15), so a change there has to be made here too.
  return "Usage: grade-migrate [--check | --verify | --full]\n"
         "       grade-migrate --help | --version\n"
         "\n"
         "Copies one agent's game results from the table player_grade into ct_grade_core\n"
         "of the same MySQL/MariaDB database, through an ODBC data source. A row already\n"
         "copied is never copied again, so a run that was stopped resumes where it ended.\n"
         "\n"
         "Options:\n"
         "  --check      tell whether a run would work, writing nothing: the connections\n"
         "               a run can open, the server, each table and column the copy\n"
         "               uses, its indexes and privileges, whether another run holds\n"
         "               the agent, the rows pending and copied, the checkpoint and the\n"
         "               time of a look at all rows; each line starts \"ok\", \"warning\"\n"
         "               or \"error\"\n"
         "  --verify     compare every copied row of the agent with what a copy would\n"
         "               write for its source row, writing nothing; prints the rows\n"
         "               checked and matching, each kind of difference with its count\n"
         "               and up to 20 idx, and the rows still pending\n"
         "  --full       look at all of the agent's rows, whatever its checkpoint\n"
         "               (GRADE_MIGRATE_FULL_LOOK_EVERY); not with --check or --verify\n"
         "  --help, -h   print this text and exit\n"
         "  --version    print the version and exit\n"
         "Any other option is refused (exit status 2); \"-\" and the arguments after\n"
         "\"--\" are ignored.\n"
         "\n"
         "Settings are environment variables, read once at start:\n" +
         SettingLines() +
         "\n"
         "The data source is a section of odbc.ini: the file that ODBCINI names, else\n"
         "~/.odbc.ini, else /etc/odbc.ini (odbcinst -j shows them). It gives the driver;\n"
         "the server, port, database, user and password are always those above, set or\n"
         "by default: SERVER, PORT, DATABASE, UID and PWD in odbc.ini are overridden.\n"
         "\n"
         "Before the first run: the two tables and their indexes player_grade\n"
         "(plgr_agentid, idx) and ct_grade_core (out_id), the second unique, which\n"
         "schema.sql in /usr/share/doc/grade-migrate creates; a login with SELECT on\n"
         "player_grade and SELECT, INSERT on ct_grade_core. A run opens up to three\n"
         "connections with it; when the server refuses one, it goes on with those it\n"
         "has and says so.\n"
         "\n"
         "Standard output, every line ending CR LF:\n"
         "  2024-05-06 07:08:09---->success: 1000, failed: 0\n"
         "      after each pass of at most 1000 rows: the local time, the rows copied\n"
         "      and the passes failed since the start of the run\n"
         "  2024-05-06 07:08:09---->waiting: Threads_running 57 > 40\n"
         "      a pass waits for the server: a status above GRADE_MIGRATE_MAX_LOAD, or\n"
         "      a Galera node's flow control; again every minute of the wait\n"
         "  EOleException: <message>\n"
         "      a failure: its kind and message; the next pass begins at once\n"
         "  no checkpoint is kept, every run looks at all the agent's rows: <failure>\n"
         "      once, when the server refused the table grade_migrate_checkpoint; the\n"
         "      run goes on as without GRADE_MIGRATE_FULL_LOOK_EVERY\n"
         "  the data source is empty!\n"
         "      nothing is left to copy; the run ends\n"
         "  stopped: " +
         stop_bound +
         " passes in a row failed without copying a row (<totals>)\n"
         "      the run gives up (GRADE_MIGRATE_MAX_FAILED_PASSES); the totals are\n"
         "      \"success: N, failed: M\" and, for a row that fails, \", at idx I\"\n"
         "  stopped by SIGTERM (success: 3000, failed: 0)\n"
         "      SIGTERM or SIGINT asked the run to stop; the pass under way ended\n"
         "      first (a second signal ends the process at once)\n"
         "On a terminal, standard error shows the progress of the run; elsewhere\n"
         "nothing is written there.\n"
         "\n"
         "Exit status: 0 when a pass found nothing left to copy (--check: no error;\n"
         "--verify: no difference), 1 otherwise, 2 for a refused option, 75 when\n"
         "another run held the agent at the start, 130 after SIGINT, 143 after\n"
         "SIGTERM.\n"
         "\n"
         "Example, the set-up checked first:\n"
         "  export GRADE_MIGRATE_AGENT=1JUKARUY2U4CXPXTP1ECPGZCC47A4JE1\n"
         "  export GRADE_MIGRATE_PWD_FILE=/etc/grade-migrate/password\n"
         "  grade-migrate --check && grade-migrate\n"
         "\n"
         "See grade-migrate(1).\n";
}

// GM_VERSION has to be a macro that expands to a string literal, since it is joined with its
// neighbours at compile time; defined as "1.2" it would give "grade-migrate 1.2" and a line feed.
// The blank before it matters: without it the compiler would read the name as a suffix of the
// literal.
std::string VersionText() { return "grade-migrate " GM_VERSION "\n"; }

}  // namespace grade_migrate
