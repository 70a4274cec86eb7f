#include "support/sql_session.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace grade_migrate::testing {

SqlSession::SqlSession(const TestDatabase& db) {
  // A client that has ended must fail the next Run, not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  char pattern[] = "/tmp/gm-session-err.XXXXXX";
  int err_fd = mkstemp(pattern);
  if (err_fd < 0) throw std::runtime_error("mkstemp failed");
  err_path_ = pattern;
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0 || pipe2(out, O_CLOEXEC) != 0) {
    throw std::runtime_error("pipe failed");
  }
  std::string command = "exec " + db.client() +
                        " --batch --skip-column-names --unbuffered "
                        "--default-character-set=utf8mb4 " +
                        db.name();
  pid_ = fork();
  if (pid_ == 0) {
    dup2(in[0], 0);
    dup2(out[1], 1);
    dup2(err_fd, 2);
    execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(in[0]);
  close(out[1]);
  close(err_fd);
  if (pid_ < 0) throw std::runtime_error("fork failed");
  in_fd_ = in[1];
  out_fd_ = out[0];
}

SqlSession::~SqlSession() {
  close(in_fd_);
  close(out_fd_);
  if (pid_ > 0) {
    // The client ends at the end of its input; one stuck in a statement is stopped.
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
  unlink(err_path_.c_str());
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
    ssize_t n = read(out_fd_, buffer, sizeof buffer);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      std::ifstream err(err_path_);
      std::stringstream text;
      text << err.rdbuf();
      throw std::runtime_error("SQL session ended: " + text.str());
    }
  }
}

Rows SqlSession::Run(const std::string& sql) {
  std::string mark = "gm-session-mark-" + std::to_string(++marks_);
  std::string input = sql + "\nselect '" + mark + "';\n";
  for (size_t written = 0; written < input.size();) {
    ssize_t n = write(in_fd_, input.data() + written, input.size() - written);
    if (n < 0 && errno != EINTR) throw std::runtime_error("SQL session is closed");
    if (n > 0) written += static_cast<size_t>(n);
  }
  Rows rows;
  for (std::string line; (line = ReadLine()) != mark;) {
    std::vector<std::string>& row = rows.emplace_back();
    std::stringstream fields(line);
    for (std::string field; std::getline(fields, field, '\t');) row.push_back(field);
  }
  return rows;
}

}  // namespace grade_migrate::testing
