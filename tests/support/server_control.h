// Stops and starts the test server again with its own arguments, for tests
// that take the server away during a run. Meant for a server of the test's
// own (tests/support/own_server.sh), never one that other tests share.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_SERVER_CONTROL_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_SERVER_CONTROL_H_

namespace grade_migrate::testing {

enum class ServerStop {
  kShutdown,  // SIGTERM: the server ends its sessions and shuts down
  kCrash,     // SIGKILL: the server is gone at once, as in a crash
};

// True when scripts/lib/server.sh has described the server: GM_SERVER_BIN,
// GM_SERVER_DIR with mariadbd.args, GM_SERVER_PID_FILE.
bool ServerRestartable();

// Stops the running server and waits until it has ended. Throws
// std::runtime_error when it does not end within a minute.
void StopServer(ServerStop how);

// Stops the server's process (SIGSTOP) or lets it go on (SIGCONT): a server
// that keeps its connections and never answers, as a frozen host or a cut
// network look to a client.
void FreezeServer(bool frozen);

// Starts the server with mariadbd.args (its output going to mariadbd.out) and
// waits until it answers. Throws std::runtime_error when it does not answer
// within a minute.
void StartServer();

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_SERVER_CONTROL_H_
