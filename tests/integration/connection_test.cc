// Connecting: settings, credentials, servers that refuse or never answer.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>

#include "integration/fault_fixtures.h"
#include "support/scoped_login.h"

namespace grade_migrate::testing {
namespace {

using ConnectionTest = DatabaseTest;

// Each case changes one variable and leaves the rest of the run's settings as they are, so the
// line printed can be put down to that variable alone.
TEST_F(ConnectionTest, BadSettingsFailBeforeConnecting) {
  struct Case {
    std::map<std::string, std::string> env;
    const char* line;
  } cases[] = {
      {{{"GRADE_MIGRATE_AGENT", ""}},
       "ESettingsError: GRADE_MIGRATE_AGENT is not set: name the agent whose rows to copy"},
      {{{"GRADE_MIGRATE_PORT", "http"}},
       "ESettingsError: GRADE_MIGRATE_PORT must be a port number from 1 to 65535, not 'http'"},
      {{{"GRADE_MIGRATE_MAX_FAILED_PASSES", "none"}},
       "ESettingsError: GRADE_MIGRATE_MAX_FAILED_PASSES must be a number from 1 to 2147483647, "
       "not 'none'"},
      {{{"GRADE_MIGRATE_PROVIDER", "SQLOLEDB.1"}},
       "EDatabaseError: Provider 'SQLOLEDB.1' is not supported: only MSDASQL, the ODBC "
       "provider, is available"},
  };
  for (const Case& c : cases) {
    ProcessResult run = ToolRun(db(), kAgent).Env(c.env).Run();
    EXPECT_EQ(run.exit_status, 1) << c.line;
    // The whole output is compared, line ending included, so one more line before or after the
    // settings error fails the case.
    EXPECT_EQ(run.out, std::string(c.line) + "\r\n");
  }
}

// Only the password is replaced, so the server's message names the login the tests run with; the
// pattern expects that to be root.
TEST_F(ConnectionTest, ARefusedPasswordIsOneLineAndNeverShown) {
  const std::string password = "Wr0ng-Pa55word-7731";
  ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_PWD", password}}).Run();
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  // A fatal assertion, because lines[0] is read next and does not exist when the run printed
  // nothing.
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_TRUE(std::regex_match(
      lines[0],
      DatabaseErrorLine(R"(Access denied for user 'root'@'[^']+' \(using password: YES\))")))
      << lines[0];
  EXPECT_EQ(run.out.find(password), std::string::npos);
  EXPECT_EQ(run.err.find(password), std::string::npos);
}

TEST_F(ConnectionTest, APasswordWithOdbcSeparatorsConnects) {
  // In an ODBC connection string a semicolon ends a value, braces quote one and a closing brace
  // inside them has to be doubled. Pasted in unquoted, this password would be cut off after its
  // first letter.
  const std::string password = "p;w{x}=y\"z";
  const ScopedLogin login(db(), "gm", {"grant all on <db>.* to <user>"}, password);
  const std::string& user = login.user();
  AddMatches(db(), kAgent, {2});
  ProcessResult run = ToolRun(db(), kAgent)
                          .Env({{"GRADE_MIGRATE_UID", user}, {"GRADE_MIGRATE_PWD", password}})
                          .Run();
  EXPECT_EQ(run.exit_status, 0) << run.out;
  ExpectLines(run, {"<summary 2 0>", "the data source is empty!"});
}

// A server that takes the connection and never says a word.
class SilentServer {
 public:
  // Nothing ever calls accept: the kernel completes the handshake for connections waiting in the
  // listen queue, so a client connects and then waits for a greeting that does not come. The port
  // is left at 0, which has bind choose a free one, and getsockname reads back which.
  SilentServer() {
    fd_ = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    EXPECT_EQ(bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    EXPECT_EQ(listen(fd_, 8), 0);
    socklen_t length = sizeof address;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }
  // The port takes connections until this close, so the object has to outlive the runs that are
  // pointed at it.
  ~SilentServer() { close(fd_); }
  int port() const { return port_; }

 private:
  int fd_;
  int port_;
};

TEST_F(ConnectionTest, AServerThatNeverAnswersFailsTheConnect) {
  SilentServer server;
  auto start = std::chrono::steady_clock::now();
  ProcessResult run =
      ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_PORT", std::to_string(server.port())}}).Run();
  // The cast drops fractions: a run of 34.9 s counts as 34 and still passes the limit below.
  auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - start);
  EXPECT_EQ(run.exit_status, 1);
  std::vector<std::string> lines = ConsoleLines(run.out);
  ASSERT_EQ(lines.size(), 1u) << run.out;
  EXPECT_EQ(lines[0].rfind("EDatabaseError: ", 0), 0u) << lines[0];
  // Bounded by the connect time-out of 15 s, not the driver's own ~40 s.
  EXPECT_LT(seconds.count(), 35) << lines[0];
}

TEST_F(ConnectionTest, AListOfServersConnectsToTheFirstThatAnswers) {
  AddMatches(db(), kAgent, {2});
  SilentServer silent;
  // The variable has to be set where the tests run, since a std::string cannot be built from the
  // null pointer getenv returns otherwise.
  const std::string port = std::getenv("GRADE_MIGRATE_PORT");
  const std::string closed = std::to_string(ClosedPort());
  // The server that works comes second in the first three lists, so a run that gave up after its
  // first entry would fail them. The first list also has a space after its comma.
  struct Case {
    const char* name;
    std::string servers;
    int exit_status;
  } cases[] = {
      {"a closed port first", "127.0.0.1:" + closed + ", 127.0.0.1:" + port, 0},
      {"the default port for an entry without one", "127.0.0.1:" + closed + ",127.0.0.1", 0},
      {"a server that never answers first",
       "127.0.0.1:" + std::to_string(silent.port()) + ",127.0.0.1:" + port, 0},
      {"none that answers", "127.0.0.1:" + closed + ",127.0.0.1:" + closed, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Without this the rows copied in the case before would no longer be pending, and the run
    // would not print its summary of 2.
    db().Query("delete from ct_grade_core");
    ProcessResult run = ToolRun(db(), kAgent).Env({{"GRADE_MIGRATE_SERVER", c.servers}}).Run();
    EXPECT_EQ(run.exit_status, c.exit_status) << run.out;
    if (c.exit_status == 0) {
      ExpectLines(run, {"<summary 2 0>", "the data source is empty!"});
    } else {
      // The first server's failure.
      EXPECT_TRUE(std::regex_match(
          run.out, DatabaseErrorLine(R"(Can't connect to server on '127.0.0.1' \(\d+\)\r\n)")))
          << run.out;
    }
  }
}

}  // namespace
}  // namespace grade_migrate::testing
