/*
 * Runs SQL by piping it into a command-line client started through the shell, and turns the
 * client's tab-separated output back into rows. The creating constructor, Query and the destructor
 * all go through RunClient, which throws when the client exits with a non-zero status. ToolEnv
 * points a run of the tool at the same database.
 */
#include "support/test_database.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>

namespace grade_migrate::testing {
namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Undoes the client's batch-mode escapes of \0, \t, \n and \\.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A backslash that ends the field escapes nothing and is kept, so the ++i below stays in
    // range.
    if (field[i] != '\\' || i + 1 == field.size()) {
      out.push_back(field[i]);
      continue;
    }
    char next = field[++i];
    // Both characters are consumed together, so backslash, backslash, t gives a backslash and a t,
    // not a backslash and a tab.
    out.push_back(next == '0' ? '\0' : next == 't' ? '\t' : next == 'n' ? '\n' : next);
  }
  return out;
}

Rows ParseRows(const std::string& out) {
  Rows rows;
  std::stringstream lines(out);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string>& row = rows.emplace_back();
    size_t start = 0;
    while (true) {
      size_t tab = line.find('\t', start);
      // Splitting comes before unescaping, so an escaped tab inside a value is not taken for a
      // separator. For the last field tab is npos, and the oversized length makes substr take the
      // rest of the line.
      row.push_back(Unescape(line.substr(start, tab - start)));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
  }
  return rows;
}

Rows RunClient(const std::string& client, const std::string& database, const std::string& sql) {
  std::string command =
      client + " --batch --skip-column-names --default-character-set=utf8mb4 " + database;
  // The shell splits client into words, so it may carry its own arguments. The SQL goes in on
  // standard input and needs no shell quoting.
  ProcessResult result = RunProcess({"/bin/sh", "-c", command}, {}, sql);
  if (result.exit_status != 0) {
    throw std::runtime_error("SQL failed: " + result.err + "\n" + sql.substr(0, 2000));
  }
  return ParseRows(result.out);
}

}  // namespace

bool ServerAvailable() { return std::getenv("GM_MYSQL") != nullptr; }

TestServer SharedServer() {
  const char* client = std::getenv("GM_MYSQL");
  if (client == nullptr) throw std::runtime_error("GM_MYSQL is not set");
  return {client, {}};
}

std::string SqlText(const std::string& text) {
  std::string out = "'";
  for (char c : text) {
    if (c == '\'' || c == '\\') out.push_back('\\');
    if (c == '\0') {
      out += "\\0";
      continue;
    }
    out.push_back(c);
  }
  return out + "'";
}

TestDatabase::TestDatabase(TestServer server) : server_(std::move(server)), owned_(true) {
  static int counter = 0;
  // The process id separates test processes running at once, and the counter separates databases
  // within one process.
  name_ = "gm_test_" + std::to_string(getpid()) + "_" + std::to_string(++counter);
  RunClient(
      client(), "",
      "drop database if exists " + name_ + "; create database " + name_ + " character set utf8mb4");
  Query(ReadFile(GM_SCHEMA_PATH));
}

TestDatabase::TestDatabase(TestServer server, std::string name)
    : server_(std::move(server)), name_(std::move(name)), owned_(false) {}

TestDatabase::~TestDatabase() {
  if (!owned_) return;
  // An exception leaving a destructor would end the test program.
  try {
    RunClient(client(), "", "drop database if exists " + name_);
  } catch (const std::exception&) {
    // A database left behind goes with the throwaway server.
  }
}

Rows TestDatabase::Query(const std::string& sql) const { return RunClient(client(), name_, sql); }

std::string TestDatabase::Value(const std::string& sql) const {
  Rows rows = Query(sql);
  if (rows.empty() || rows[0].empty()) throw std::runtime_error("no value from: " + sql);
  return rows[0][0];
}

std::map<std::string, std::string> TestDatabase::ToolEnv(
    const std::string& agent, std::map<std::string, std::string> env) const {
  // try_emplace keeps an existing entry, so the order is the precedence: env, then agent and
  // database, then the server's settings. An empty value in env counts as present and still blocks
  // the default.
  env.try_emplace("GRADE_MIGRATE_AGENT", agent);
  env.try_emplace("GRADE_MIGRATE_DATABASE", name_);
  for (const auto& [name, value] : server_.tool_env) env.try_emplace(name, value);
  return env;
}

int ClosedPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed address asks for port 0, so the kernel picks a free port, which getsockname then
  // reads back.
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

std::vector<std::string> ConsoleLines(const std::string& out) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < out.size()) {
    size_t end = out.find("\r\n", start);
    if (end == std::string::npos) {
      // "a\r\nb" gives "a" and "b<no CR LF>"; output that ends in CR LF adds no empty last line.
      lines.push_back(out.substr(start) + "<no CR LF>");
      break;
    }
    lines.push_back(out.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

}  // namespace grade_migrate::testing
