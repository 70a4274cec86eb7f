// A loopback proxy between the tool and a test server that passes the
// client/server protocol on unchanged until it is told to cut a connection
// at a moment of it, and that can refuse new connections for a while: an
// outage that hits one connection of a run at a chosen point.
//
// The roles of the tool's connections come from the order in which it opens
// them: each connect opens them one after the other, read, rows, write (with
// two, read and rows share the first; with one, it does all). A connect round
// begins with the first connection accepted while none of the earlier ones is
// still open; the tool closes all of them before it connects again. The
// report counts the connections that sent the write statements (the claim's
// get_lock, the inserts into ct_grade_core) without holding the write role,
// so that a test notices when that order no longer holds.
#ifndef GRADE_MIGRATE_TESTS_SUPPORT_FAULT_PROXY_H_
#define GRADE_MIGRATE_TESTS_SUPPORT_FAULT_PROXY_H_

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_database.h"

namespace grade_migrate::testing {

// Where a connection is cut. Both of its sockets are shut, so that the tool
// and the server each see the connection drop.
enum class CutMoment {
  // At the first command after the OK of a COMMIT reached the client: the
  // commit went through, the command (the read-back) never arrives.
  kAfterCommit,
  // At an insert (a query starting with "insert", or the execution of a
  // statement prepared with such a text): half of its first packet reaches
  // the server, which therefore never runs it.
  kInInsert,
  // In the result of a select that reads player_grade's rows (its text names
  // plgr_gameinfo1): the column head and the first row reach the client,
  // the rest and the result's end do not.
  kInBatchRead,
  // At the client's handshake response, not passed on: before the login.
  kWhileConnecting,
};

// A connection's roles, a set of these bits.
enum Role : unsigned { kReadRole = 1, kRowsRole = 2, kWriteRole = 4 };

struct CutPlan {
  CutMoment moment = CutMoment::kAfterCommit;
  Role role = kWriteRole;
  int occurrence = 1;  // the moment's n-th coming on connections of role, from 1
  // New connections are refused from the cut on, until Refuse(false).
  bool then_refuse = false;
  // Only the tool's side is cut; the server's stays open, as when the tool's
  // network goes: its session lives on, holding what it held.
  bool session_stays = false;
};

struct ProxyReport {
  int accepted = 0;  // connections passed on to the server
  int refused = 0;   // closed at once: during an outage, or the server did not answer
  int cuts = 0;      // plans carried out
  // Connections that sent the write statements without the write role.
  int writes_off_role = 0;
};

class FaultProxy {
 public:
  // Listens on a free 127.0.0.1 port and passes each connection on to
  // server's host (an IPv4 address) and port: its tool settings, else the
  // environment's GRADE_MIGRATE_SERVER and _PORT. connections is the count
  // the tool opens at each connect (GRADE_MIGRATE_CONNECTIONS). Throws
  // std::runtime_error when it cannot listen.
  explicit FaultProxy(const TestServer& server = SharedServer(), int connections = 3);
  // Shuts every connection still open and waits for the proxy's threads.
  ~FaultProxy();
  FaultProxy(const FaultProxy&) = delete;
  FaultProxy& operator=(const FaultProxy&) = delete;

  int port() const { return port_; }
  // The settings that send a run of the tool through the proxy.
  std::map<std::string, std::string> ToolEnv() const {
    return {{"GRADE_MIGRATE_SERVER", "127.0.0.1"}, {"GRADE_MIGRATE_PORT", std::to_string(port_)}};
  }

  // Adds a cut; each plan counts its own occurrences and cuts once.
  void Arm(const CutPlan& plan) {
    std::lock_guard<std::mutex> lock(mutex_);
    armed_.push_back({plan, 0, false});
  }
  // Refuses new connections (closes them at once) until called with false.
  void Refuse(bool refuse) {
    std::lock_guard<std::mutex> lock(mutex_);
    refusing_ = refuse;
  }
  ProxyReport Report() const;

 private:
  enum class Kind { kOther, kInsert, kBatchRead };  // of a statement's text
  // One client connection and the server connection made for it. The
  // sockets are set at the accept, before the pumps start, and closed by the
  // destructor after both pumps have ended.
  struct Link {
    int client = -1;
    int server = -1;
    unsigned roles = 0;
    std::thread to_server;  // pumps client -> server
    std::thread to_client;  // pumps server -> client
    // Guarded by the proxy's mutex_:
    int pumps = 2;  // still running
    bool logged_in = false;
    bool awaiting = false;  // a command was passed on whose answer has not begun
    bool preparing = false;
    Kind prepared = Kind::kOther;         // of the statement being prepared, or last prepared
    std::map<uint32_t, Kind> statements;  // by the server's statement id
    bool commit_sent = false;
    bool cut_next_command = false;
    enum class ResultCut { kNone, kArmed, kRowPassed } result_cut = ResultCut::kNone;
    bool sent_writes = false;
    bool server_stays = false;  // cut with CutPlan::session_stays
  };
  struct Armed {
    CutPlan plan;
    int seen = 0;
    bool due = false;
  };
  // What to do with one packet: pass on its first keep bytes, then maybe cut.
  struct Decision {
    size_t keep;
    bool cut;
  };

  void AcceptLoop();
  void Accept(int client);
  void Pump(Link& link, bool from_client);
  Decision OnClientPacket(Link& link, const std::string& packet);
  Decision OnServerPacket(Link& link, std::string& packet);
  bool RoundOpen() const;
  bool Due(CutMoment moment, Link& link);

  std::string server_host_;
  int server_port_ = 0;
  int connections_ = 3;
  int listen_fd_ = -1;      // closed by the destructor
  int wake_[2] = {-1, -1};  // a pipe: the destructor ends the acceptor through it
  int port_ = 0;
  std::thread acceptor_;  // runs AcceptLoop until the destructor

  // The acceptor and each link's two pumps share what follows.
  mutable std::mutex mutex_;
  // Guarded by mutex_ (a link's protocol state too):
  std::vector<std::unique_ptr<Link>> links_;
  std::vector<Armed> armed_;
  int position_ = 0;  // of the last connection accepted, in its connect round
  bool refusing_ = false;
  ProxyReport report_;
};

}  // namespace grade_migrate::testing

#endif  // GRADE_MIGRATE_TESTS_SUPPORT_FAULT_PROXY_H_
