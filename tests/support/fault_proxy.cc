#include "support/fault_proxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <stdexcept>

namespace grade_migrate::testing {
namespace {

using Lock = std::lock_guard<std::mutex>;

// The commands the proxy looks at (the first byte of a client packet).
constexpr uint8_t kQuit = 0x01, kQuery = 0x03, kPrepare = 0x16, kExecute = 0x17,
                  kSendLongData = 0x18, kCloseStatement = 0x19, kBulkExecute = 0xfa;
// Capabilities taken out of the server's greeting, under which the packets
// could not be read: CLIENT_COMPRESS in its first byte, CLIENT_SSL in its second.
constexpr uint8_t kCompressBit = 0x20, kSslBit = 0x08;

// The text from its first word on, in lower case.
std::string Head(const std::string& text) {
  size_t start = std::min(text.find_first_not_of(" \t\r\n("), text.size());
  std::string head = text.substr(start);
  for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return head;
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool Holds(const std::string& s, const char* word) { return s.find(word) != s.npos; }

uint32_t Little(const std::string& bytes, size_t at, int count) {
  uint32_t value = 0;
  for (int i = count - 1; i >= 0; --i) value = value << 8 | static_cast<uint8_t>(bytes.at(at + i));
  return value;
}

// A packet of a result's rows: no column definition, EOF or ERR packet.
bool IsRow(const std::string& packet) {
  const uint8_t first = static_cast<uint8_t>(packet[4]);
  const bool eof = first == 0xfe && packet.size() < 4 + 9;
  return !eof && first != 0xff && packet.compare(4, 4, std::string("\x03") + "def") != 0;
}

void ClearUnreadableCapabilities(std::string& greeting) {
  size_t version_end = greeting.find('\0', 5);
  size_t flags = version_end + 1 + 4 + 8 + 1;  // after thread id, scramble, filler
  if (version_end == std::string::npos || flags + 2 > greeting.size()) return;
  greeting[flags] = static_cast<char>(greeting[flags] & ~kCompressBit);
  greeting[flags + 1] = static_cast<char>(greeting[flags + 1] & ~kSslBit);
}

unsigned RolesAt(int position, int connections) {
  static const unsigned kRoles[3][3] = {{kReadRole | kRowsRole | kWriteRole, 0, 0},
                                        {kReadRole | kRowsRole, kWriteRole, 0},
                                        {kReadRole, kRowsRole, kWriteRole}};
  if (position < 1 || position > 3) return 0;
  return kRoles[std::clamp(connections, 1, 3) - 1][position - 1];
}

// Whether the peer has closed fd: seen as soon as its end arrives, before
// a pump has read up to it.
bool HungUp(int fd) {
  pollfd entry{fd, POLLRDHUP, 0};
  return poll(&entry, 1, 0) == 1 && (entry.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
}

bool SendAll(int fd, const std::string& data) {
  for (size_t sent = 0; sent < data.size();) {
    ssize_t n = send(fd, data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    sent += static_cast<size_t>(n);
  }
  return true;
}

// A socket connected to host (an IPv4 address) and port, or -1.
int ConnectTo(const std::string& host, int port) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (inet_pton(AF_INET, host.c_str(), &address.sin_addr) != 1) return -1;
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) return fd;
  close(fd);
  return -1;
}

// A setting of server's, else of the environment, else fallback.
std::string Setting(const TestServer& server, const char* name, const char* fallback) {
  auto found = server.tool_env.find(name);
  const char* value = found != server.tool_env.end() ? found->second.c_str() : std::getenv(name);
  return value != nullptr && *value != '\0' ? value : fallback;
}

}  // namespace

FaultProxy::FaultProxy(const TestServer& server, int connections)
    : server_host_(Setting(server, "GRADE_MIGRATE_SERVER", "127.0.0.1")),
      server_port_(std::stoi(Setting(server, "GRADE_MIGRATE_PORT", "3309"))),
      connections_(connections) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
      listen(listen_fd_, 64) != 0 ||
      getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      pipe2(wake_, O_CLOEXEC) != 0) {
    if (listen_fd_ >= 0) close(listen_fd_);
    throw std::runtime_error("the fault proxy cannot listen");
  }
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { AcceptLoop(); });
}

FaultProxy::~FaultProxy() {
  const char byte = 0;
  while (write(wake_[1], &byte, 1) < 0 && errno == EINTR) continue;
  acceptor_.join();
  // No link is added now; the pumps only touch their own.
  for (auto& link : links_) {
    shutdown(link->client, SHUT_RDWR);
    shutdown(link->server, SHUT_RDWR);
    link->to_server.join();
    link->to_client.join();
    close(link->client);
    close(link->server);
  }
  close(listen_fd_);
  close(wake_[0]);
  close(wake_[1]);
}

ProxyReport FaultProxy::Report() const {
  Lock lock(mutex_);
  ProxyReport report = report_;
  for (const auto& link : links_) {
    report.writes_off_role += link->sent_writes && (link->roles & kWriteRole) == 0;
  }
  return report;
}

void FaultProxy::AcceptLoop() {
  pollfd entries[] = {{listen_fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
  while (poll(entries, 2, -1) >= 0 || errno == EINTR) {
    if (entries[1].revents != 0) return;
    int client = (entries[0].revents & POLLIN) != 0
                     ? accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC)
                     : -1;
    if (client >= 0) Accept(client);
  }
}

// Under mutex_: whether a connection of the current round is still open.
bool FaultProxy::RoundOpen() const {
  return std::any_of(links_.begin(), links_.end(),
                     [](const auto& link) { return link->pumps > 0 && !HungUp(link->client); });
}

void FaultProxy::Accept(int client) {
  Lock lock(mutex_);
  int server = refusing_ ? -1 : ConnectTo(server_host_, server_port_);
  if (server < 0) {
    ++report_.refused;
    close(client);
    return;
  }
  position_ = RoundOpen() ? position_ + 1 : 1;
  ++report_.accepted;
  Link& link = *links_.emplace_back(std::make_unique<Link>());
  link.client = client;
  link.server = server;
  link.roles = RolesAt(position_, connections_);
  link.to_server = std::thread([this, &link] { Pump(link, true); });
  link.to_client = std::thread([this, &link] { Pump(link, false); });
}

// Passes whole packets on, each as its handler decides, until either side
// ends or a cut.
void FaultProxy::Pump(Link& link, bool from_client) {
  const int from = from_client ? link.client : link.server;
  const int to = from_client ? link.server : link.client;
  std::string pending;
  char buffer[65536];
  bool cut = false;
  while (!cut) {
    ssize_t n = recv(from, buffer, sizeof buffer, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<size_t>(n));
    std::string out;
    size_t used = 0;
    while (!cut && pending.size() - used >= 4 &&
           pending.size() - used >= 4 + Little(pending, used, 3)) {
      std::string packet = pending.substr(used, 4 + Little(pending, used, 3));
      used += packet.size();
      Lock lock(mutex_);
      Decision decision = from_client ? OnClientPacket(link, packet) : OnServerPacket(link, packet);
      out.append(packet, 0, decision.keep);
      cut = decision.cut;
      report_.cuts += cut;  // counted before the tool can see it
    }
    pending.erase(0, used);
    if (!SendAll(to, out)) break;
  }
  Lock lock(mutex_);
  if (cut) shutdown(link.client, SHUT_RDWR);  // the tool and the server each see it drop
  if (cut && !link.server_stays) shutdown(link.server, SHUT_RDWR);
  if (to != link.server || !link.server_stays) shutdown(to, SHUT_WR);  // the other side learns
  --link.pumps;
}

// Under mutex_, as the next one.
FaultProxy::Decision FaultProxy::OnClientPacket(Link& link, const std::string& packet) {
  const Decision pass{packet.size(), false}, cut_before{0, true};
  const uint8_t sequence = static_cast<uint8_t>(packet[3]);
  if (!link.logged_in) {
    // Sequence 1 is the handshake response; later ones go on with the login.
    return sequence == 1 && Due(CutMoment::kWhileConnecting, link) ? cut_before : pass;
  }
  if (sequence != 0 || packet.size() < 5) return pass;  // the rest of a long command
  if (link.cut_next_command) return cut_before;
  const uint8_t command = static_cast<uint8_t>(packet[4]);
  const std::string text = command == kQuery || command == kPrepare ? Head(packet.substr(5)) : "";
  const Kind kind_of_text = StartsWith(text, "insert") ? Kind::kInsert
                            : StartsWith(text, "select") && Holds(text, "plgr_gameinfo1")
                                ? Kind::kBatchRead
                                : Kind::kOther;
  link.sent_writes =
      link.sent_writes || Holds(text, "get_lock") || Holds(text, "insert into ct_grade_core");
  link.awaiting = command != kQuit && command != kSendLongData && command != kCloseStatement;
  link.commit_sent = command == kQuery && StartsWith(text, "commit");
  link.preparing = command == kPrepare;
  if (link.preparing) link.prepared = kind_of_text;
  Kind kind = command == kQuery ? kind_of_text : Kind::kOther;
  if ((command == kExecute || command == kBulkExecute) && packet.size() >= 9) {
    uint32_t id = Little(packet, 5, 4);
    kind = id == 0xffffffff ? link.prepared : link.statements[id];  // -1: the last prepared
  }
  if (kind == Kind::kInsert && Due(CutMoment::kInInsert, link)) {
    return {4 + (packet.size() - 4) / 2, true};
  }
  if (kind == Kind::kBatchRead && Due(CutMoment::kInBatchRead, link)) {
    link.result_cut = Link::ResultCut::kArmed;
  }
  return pass;
}

FaultProxy::Decision FaultProxy::OnServerPacket(Link& link, std::string& packet) {
  const Decision pass{packet.size(), false};
  if (packet.size() < 5) return pass;
  const uint8_t sequence = static_cast<uint8_t>(packet[3]);
  if (!link.logged_in) {
    if (sequence == 0) ClearUnreadableCapabilities(packet);  // the greeting
    link.logged_in = sequence >= 2 && packet[4] == 0x00;     // the login's OK
  } else if (link.awaiting && sequence == 1) {  // the answer to the last command begins
    const bool ok = packet[4] == 0x00, error = static_cast<uint8_t>(packet[4]) == 0xff;
    if (link.preparing && ok && packet.size() >= 9) {
      link.statements[Little(packet, 5, 4)] = link.prepared;
    }
    if (link.commit_sent && ok && Due(CutMoment::kAfterCommit, link)) link.cut_next_command = true;
    link.awaiting = link.preparing = link.commit_sent = false;
    // An answer without rows: no result to cut.
    if (ok || error) link.result_cut = Link::ResultCut::kNone;
  } else if (link.result_cut == Link::ResultCut::kRowPassed) {
    return {0, true};
  } else if (link.result_cut == Link::ResultCut::kArmed && IsRow(packet)) {
    link.result_cut = Link::ResultCut::kRowPassed;
  }
  return pass;
}

// Under mutex_: counts an occurrence of moment on link for each plan that
// waits for it; true when one falls due.
bool FaultProxy::Due(CutMoment moment, Link& link) {
  for (Armed& armed : armed_) {
    if (armed.due || armed.plan.moment != moment || (link.roles & armed.plan.role) == 0) continue;
    if (++armed.seen < armed.plan.occurrence) continue;
    armed.due = true;
    refusing_ = refusing_ || armed.plan.then_refuse;
    link.server_stays = armed.plan.session_stays;
    return true;
  }
  return false;
}

}  // namespace grade_migrate::testing
