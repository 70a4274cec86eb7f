/*
 * Keeps one command-line client running on a pair of pipes and feeds it SQL. Run follows the
 * statements with a select of a numbered mark and reads rows until that mark comes back, which
 * shows that everything before it is done. ReadLine keeps what it has read beyond a line in
 * pending_ for the next call.
 */
#include "support/sql_session.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <sstream>
#include <stdexcept>

namespace grade_migrate::testing {

namespace {

ProcessSpec ClientSpec(const TestDatabase& db, const std::string& err_path) {
  // A client that has ended must fail the next Run, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  // exec puts the client in the shell's place, so the destructor's signal reaches the client
  // itself. Without --unbuffered the mark could stay in the client's buffer while Run waits for
  // it.
  const std::string command = "exec " + db.client() +
                              " --batch --skip-column-names --unbuffered "
                              "--default-character-set=utf8mb4 " +
                              db.name();
  return {{"/bin/sh", "-c", command}, {}, Stream::Pipe(), Stream::Pipe(), Stream::File(err_path)};
}

}  // namespace

SqlSession::SqlSession(const TestDatabase& db) : client_(ClientSpec(db, folder_ / "err")) {}

SqlSession::~SqlSession() {
  // The client ends at the end of its input; one stuck in a statement is stopped.
  client_.Signal(SIGTERM);
  client_.Wait();
}

std::string SqlSession::ReadLine() {
  while (true) {
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      return line;
    }
    char buffer[4096];
    ssize_t n = read(client_.output_fd(), buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      throw std::runtime_error("SQL session ended: " + ScratchFolder::Read(folder_ / "err"));
    }
  }
}

Rows SqlSession::Run(const std::string& sql) {
  std::string mark = "gm-session-mark-" + std::to_string(++marks_);
  std::string input = sql + "\nselect '" + mark + "';\n";
  for (size_t written = 0; written < input.size();) {
    ssize_t n = write(client_.input_fd(), input.data() + written, input.size() - written);
    if (n < 0 && errno != EINTR) throw std::runtime_error("SQL session is closed");
    if (n > 0) written += static_cast<size_t>(n);
  }
  Rows rows;
  for (std::string line; (line = ReadLine()) != mark;) {
    // Empty fields between tabs are kept: "a\t\tb" gives "a", "" and "b".
    std::vector<std::string>& row = rows.emplace_back();
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
  }
  return rows;
}

}  // namespace grade_migrate::testing
