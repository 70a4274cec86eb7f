/*
 * Stops, freezes and restarts the test server's process, found through the GM_ variables of the
 * environment. Stopping sends a signal and polls /proc until the process is gone; starting
 * launches the binary and polls with a client query until one succeeds, then detaches the process
 * so that it outlives the call.
 */
#include "support/server_control.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/process.h"

namespace grade_migrate::testing {
namespace {

constexpr auto kLimit = std::chrono::seconds(60);

std::string Env(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) throw std::runtime_error(std::string(name) + " is not set");
  return value;
}

pid_t ServerPid() {
  std::ifstream file(Env("GM_SERVER_PID_FILE"));
  pid_t pid = 0;
  // Zero or a negative number is refused because kill would take it for a process group or for
  // many processes.
  if (!(file >> pid) || pid <= 0) throw std::runtime_error("no server pid file");
  return pid;
}

// True while the process lives; a zombie counts as ended (and is reaped when
// it is ours, the server having been started by StartServer).
bool Alive(pid_t pid) {
  waitpid(pid, nullptr, WNOHANG);
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter follows the name in parentheses, which may itself hold ") ", so the last one
  // counts: in "42 (a) b) S 1" the letter is S. With the process gone the text is empty and
  // nothing is found.
  size_t end = text.rfind(") ");
  return end != std::string::npos && text[end + 2] != 'Z';
}

bool Answers() {
  return RunProcess({"/bin/sh", "-c", Env("GM_MYSQL") + " -e 'select 1' >/dev/null 2>&1"})
             .exit_status == 0;
}

}  // namespace

bool ServerRestartable() {
  const char* bin = std::getenv("GM_SERVER_BIN");
  const char* dir = std::getenv("GM_SERVER_DIR");
  return bin != nullptr && dir != nullptr && std::getenv("GM_SERVER_PID_FILE") != nullptr &&
         std::filesystem::exists(std::string(dir) + "/mariadbd.args");
}

void StopServer(ServerStop how) {
  pid_t pid = ServerPid();
  kill(pid, how == ServerStop::kCrash ? SIGKILL : SIGTERM);
  auto end = std::chrono::steady_clock::now() + kLimit;
  while (Alive(pid)) {
    if (std::chrono::steady_clock::now() >= end)
      throw std::runtime_error("the server does not end");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

void FreezeServer(bool frozen) { kill(ServerPid(), frozen ? SIGSTOP : SIGCONT); }

void StartServer() {
  const std::string dir = Env("GM_SERVER_DIR");
  std::vector<std::string> argv = {Env("GM_SERVER_BIN")};
  std::ifstream args(dir + "/mariadbd.args");
  // Each line is one argument as it stands, with no shell splitting, so spaces in it survive.
  for (std::string arg; std::getline(args, arg);) argv.push_back(arg);
  const std::string out = dir + "/mariadbd.out";
  // A session of its own, and none of the test's outputs: the test's runner
  // must not wait for the server.
  Process server(
      {argv, {}, Stream::Null(), Stream::Append(out), Stream::SameAsOut(), /*own_session=*/true});
  auto end = std::chrono::steady_clock::now() + kLimit;
  while (!Answers()) {
    // A server that exits early ends the wait at once instead of using up the minute. On a throw,
    // server's destructor kills a child still running.
    if (std::chrono::steady_clock::now() >= end || !server.Running()) {
      throw std::runtime_error("the server did not start again; see " + out);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Without this the destructor would kill the server on return.
  server.Detach();
}

}  // namespace grade_migrate::testing
