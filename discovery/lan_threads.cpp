// The three threads of one LAN discovery start.
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "discovery/connect_backs.h"
#include "discovery/discovery_documents.h"
#include "discovery/discovery_intake.h"
#include "discovery/job_lane.h"
#include "discovery/lan_connections.h"
#include "discovery/lan_exchange.h"
#include "discovery/lan_run.h"
#include "discovery/local_address.h"
#include "discovery/pairing_hooks.h"
#include "discovery/terminal_handover.h"
#include "platform/debug_output.h"
#include "platform/thread.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "runtime/log_limits.h"
#include "store/terminal_db.h"

namespace {

constexpr int kAnnouncePeriodMs = 3000;
constexpr int kPauseAfterTerminalMs = 200;
constexpr int kPauseAfterFailureMs = 100;
// The TCP server's helpers (job_lane.h): documents read from its connections wait for the intake,
// a few of each sender, and a sender's next one at least kPauseAfterTerminalMs after its last;
// pairing requests (which wait for the cashier) run one at a time; the other pairing messages
// queue, two of each sender.
constexpr JobLane::Limits kIntakeLimits{128, 4, std::chrono::milliseconds(kPauseAfterTerminalMs)};
constexpr JobLane::Limits kPairingRequestLimits{1, 1, std::chrono::milliseconds(0)};
constexpr JobLane::Limits kPairingMessageLimits{8, 2, std::chrono::milliseconds(0)};
constexpr int kReplySendMs = 100;  // a reply of a few hundred bytes to a fresh connection
constexpr auto kStoredHostsRefresh = std::chrono::seconds(2);


void StartLine(const char* text) { tb::DebugOutput(text); }

void EndLine(const char* text) {
  tb::DebugOutput(text);
  LogPrintf("%s", text);
}

// Leaving a receiving loop empties the lists of this start, never those of a later one.
void EmptyListsOfThisStart(const LanRun& run) {
  if (IsLatestStart(run)) EmptyDiscoveryLists();
}

// A terminal read from a reply or an incoming exchange goes to the window (once) and the store.
// heardAtMs: when the document came in (0: now). True when the terminal was taken.
bool TakeTerminal(LanRun* run, int tag, const char* document, size_t length, const std::string& sender,
                  int64_t heardAtMs) {
  if (DiscoveryListSize() > kMaxListedTerminals) return false;  // answered, but no longer read or recorded
  const AnnouncementCheck check = CheckExchangeSignature(document, length);
  if (check != AnnouncementCheck::kSigned) {
    if (tag == kIntakeFromTcpServer)
      LogAtMostOnceASecond("\n[TcpServver] exchange document from %s dropped: %s\n", sender.c_str(),
                           ExchangeCheckText(check));
    else
      LogAtMostOnceASecond("\n[UdpServer] exchange document from %s dropped: %s\n", sender.c_str(),
                           ExchangeCheckText(check));
    return false;
  }
  ST_TerminalInfo record{};
  if (!UnPackDiscoverItem(tag, kDiscoveryChannelLan, document, length, sender.c_str(), &record, heardAtMs))
    return false;
  char serviceType[256] = {};
  CopyCurrentServiceType(serviceType, sizeof serviceType);
  if (!run->stop.isSet()) OfferFoundTerminal(record, serviceType);
  SaveDiscoveredTerminal(record);
  return true;
}

// The sender of a datagram when it is a signed announcement of another party, else "" (logged).
std::string SignedAnnouncer(const LanRun& run, const char* datagram, size_t length, const sockaddr_in& from,
                            const std::string& ownIp) {
  const std::string sender = tb::net::FormatIPv4(from.sin_addr);
  if (sender == ownIp) return std::string();  // this register's own announcement
  const AnnouncementCheck check = CheckAnnouncement(datagram, length, run.constants.announcementConstant);
  if (check == AnnouncementCheck::kSigned) return sender;
  LogAtMostOnceASecond("\n[UdpServer] announcement from %s dropped: %s\n", sender.c_str(),
                       AnnouncementCheckText(check));
  return std::string();
}

std::string BroadcastAddressOf(const std::string& ip) {
  char prefix[64] = {};
  if (!GetSubnetPrefix(ip.c_str(), prefix, sizeof prefix)) return std::string();
  return std::string(prefix) + "255";
}

}  // namespace

namespace {

// The hosts of the stored LAN terminals, read again at most every 2 s (announcing thread only).
class StoredHosts {
 public:
  bool contains(const std::string& host) {
    const auto now = std::chrono::steady_clock::now();
    if (!m_read || now - m_readAt >= kStoredHostsRefresh) {
      m_hosts.clear();
      tb::store::ResultTable rows;
      if (CTerminalDB::GetInstance()->QueryTable("SELECT address FROM terminal_channel WHERE channel = '0'", {},
                                                 rows) == 0)
        for (int i = 0; i < rows.rows(); ++i) {
          const std::string address = rows.cell(i, 0);
          m_hosts.insert(address.substr(0, address.find(':')));
        }
      m_read = true;
      m_readAt = now;
    }
    return m_hosts.count(host) != 0;
  }

 private:
  bool m_read = false;
  std::chrono::steady_clock::time_point m_readAt{};
  std::set<std::string> m_hosts;
};

// One connect-back: this register's exchange document to sender, its reply to the intake, all
// within timeoutMs.
ConnectBackEnd CallBack(LanRun* run, const std::string& sender, int timeoutMs) {
  LogLinesOfOnePieceEveryTwoSeconds lines("connect-backs");
  std::vector<char> request(kDiscoveryBufferSize), reply(kDiscoveryBufferSize);
  const int requestLength = PackDiscoverMessage(request.data(), request.size(), kDiscoverLan, false);
  int replyLength = 0;
  const auto started = std::chrono::steady_clock::now();
  if (requestLength <= 0 ||
      TcpClient(sender.c_str(), run->tcpPort, request.data(), static_cast<size_t>(requestLength), reply.data(),
                reply.size(), &replyLength, run->bindAddress, &run->stop, timeoutMs) != 0)
    return {ConnectBackOutcome::kNotSent, {}};
  const auto waited = std::chrono::steady_clock::now() - started;
  GetMessageType(reply.data(), replyLength > 0 ? static_cast<size_t>(replyLength) : 0);
  if (replyLength <= 0) {
    run->stop.sleepFor(kPauseAfterTerminalMs);
    return {ConnectBackOutcome::kNoAnswer, waited};
  }
  if (TakeTerminal(run, kIntakeFromExchangeReply, reply.data(), static_cast<size_t>(replyLength), sender, 0))
    run->stop.sleepFor(kPauseAfterTerminalMs);
  return {ConnectBackOutcome::kAnswered, waited};
}

}  // namespace

void UdpServerThread(LanRun* run) {
  tb::NameThisThread("tb-udp-server");
  run->m_bUdpServerRun = true;
  StartLine("[UdpServer] Receive Thread Started.\n");
  // The address the start found: its own announcements come from there.
  const std::string ownIp = run->localIp;
  StoredHosts stored;
  ConnectBacks::Hooks hooks;
  hooks.exchange = [run](const std::string& sender, int timeoutMs) { return CallBack(run, sender, timeoutMs); };
  hooks.reply = [run](const std::string& sender) {
    // The sender cannot be reached: it may open the exchange itself on our announcement.
    if (!run->stop.isSet())
      SendUDPSingleAgain(sender.c_str(), run->broadcastPort, run->constants.announcementConstant, run->bindAddress);
  };
  hooks.isKnown = [&stored](const std::string& sender) { return stored.contains(sender); };
  ConnectBacks connectBacks(std::move(hooks), run->senders);
  connectBacks.start();
  std::vector<char> datagram(kDiscoveryBufferSize);
  while (run->m_bUdpServerRun.load()) {
    sockaddr_in from{};
    const ssize_t n = tb::net::ReceiveDatagram(run->m_SckRecive.fd(), datagram.data(), datagram.size(), &from, &run->stop);
    if (n == tb::net::kStopped || run->stop.isSet()) break;
    if (n <= 0) {  // a failed receive is not answered
      run->stop.sleepFor(kPauseAfterFailureMs);
      continue;
    }
    const std::string sender = SignedAnnouncer(*run, datagram.data(), static_cast<size_t>(n), from, ownIp);
    if (!sender.empty()) connectBacks.announced(sender);
  }
  connectBacks.stop();  // the stop signal has ended their exchanges
  EmptyListsOfThisStart(*run);
  EndLine("[UdpServer] Receive Thread Ended.\n");
}

void UdpClientThread(LanRun* run) {
  std::string ownIp = run->localIp;
  std::string broadcast = BroadcastAddressOf(ownIp);
  LogPrintf("\n[UdpClient] Send to [%s]\n", broadcast.c_str());
  run->m_bUdpClientRun = true;
  StartLine("[UdpClient] Send Thread Started.\n");
  bool toldNoAddress = false;
  while (run->m_bUdpClientRun.load()) {
    if (broadcast.empty()) {  // no local address yet: nothing goes out until there is one
      if (!toldNoAddress) LogPrintf("\n[UdpClient] no local IPv4 address, no announcement\n");
      toldNoAddress = true;
      ownIp = GetLocalIpAddress();
      broadcast = BroadcastAddressOf(ownIp);
      if (!broadcast.empty()) SetLocalIp(ownIp);
    }
    in_addr to{};
    if (!broadcast.empty() && tb::net::ParseIPv4(broadcast, &to)) {
      char announcement[kAnnouncementBufferSize];
      const int length = PackDiscoverSignature(announcement, sizeof announcement, run->constants.announcementConstant);
      if (length > 0)
        tb::net::SendDatagram(run->m_SckSend.fd(), announcement, static_cast<size_t>(length),
                              tb::net::MakeAddress(to, run->broadcastPort));
    }
    if (run->stop.sleepFor(kAnnouncePeriodMs)) break;
  }
  EndLine("[UdpClient] Send Thread Ended.\n");
}

namespace {

// Why an exchange document was not taken in: the causes of TcpLanes::notTaken, in its order.
enum NotTaken { kOverItsShare, kGaveWay, kIntakeFull };

struct TcpLanes {
  explicit TcpLanes(SenderLedger& senders)
      : intake("tb-tcp-intake", kIntakeLimits, senders),
        requests("tb-pair-request", kPairingRequestLimits, senders),
        pairing("tb-pair-message", kPairingMessageLimits, senders) {}
  JobLane intake;
  JobLane requests;
  JobLane pairing;
  // Exchange documents closed unanswered, not read, by cause (NotTaken).
  LogTally notTaken{"[TcpServver] exchange documents closed unread, unanswered,",
                    {"over their sender's share", "given way to an earlier turn", "with the intake full"},
                    kRefusalTallyPeriod};
  // Set while a request_auth is handed over and until just before it is answered, so the next
  // one may follow its answer at once.
  std::atomic<bool> requestInProgress{false};
};

void Send(const ReceivedDocument& d, const std::string& text, int timeoutMs, const LanRun& run) {
  if (!text.empty()) tb::net::SendAll(d.connection->fd(), text.data(), text.size(), timeoutMs, &run.stop);
}

// The document goes to the intake; when its turn comes this register's exchange reply goes out,
// then the document is read. One that is not taken in is closed unanswered: the terminal is never
// told its document was taken when it was not, and tries again.
void AnswerAsExchange(LanRun* run, TcpLanes* lanes, ReceivedDocument d) {
  const std::string sender = d.sender;
  const JobLane::Pushed pushed = lanes->intake.push(sender, [run, d = std::move(d)] {
    LogLinesOfOnePieceEveryTwoSeconds lines("exchange documents taken in");
    std::vector<char> reply(kDiscoveryBufferSize);
    const int replyLength = PackDiscoverMessage(reply.data(), reply.size(), kDiscoverLan, true);
    if (replyLength > 0)
      Send(d, std::string(reply.data(), static_cast<size_t>(replyLength)), std::min(MsUntil(d.deadline), kReplySendMs),
           *run);
    d.connection->close();
    TakeTerminal(run, kIntakeFromTcpServer, d.text.data(), d.text.size(), d.sender, d.heardAtMs);
  });
  if (pushed == JobLane::Pushed::kOverShare) lanes->notTaken.count(kOverItsShare);
  if (pushed == JobLane::Pushed::kQueuedInPlaceOfAnother) lanes->notTaken.count(kGaveWay);
  if (pushed == JobLane::Pushed::kFull) lanes->notTaken.count(kIntakeFull);  // not kStopped: discovery is ending
}

void HandlePairingMessage(LanRun* run, TcpLanes* lanes, const ReceivedDocument& d, int type) {
  std::string reply;
  const bool handled = HandleAuthMessage(d.text, type, d.sender, run->stop, &reply);
  if (type == kMessageRequestAuth) lanes->requestInProgress = false;
  if (handled) {
    Send(d, reply, kLanSocketTimeoutMs, *run);
    return;
  }
  AnswerAsExchange(run, lanes, d);  // not a pairing message after all
}

void Dispatch(LanRun* run, TcpLanes* lanes, ReceivedDocument d) {
  const int type = GetMessageType(d.text.data(), d.text.size());
  if (type < kMessageRequestAuth || type > kMessageCancelAuth) {
    AnswerAsExchange(run, lanes, std::move(d));
    return;
  }
  auto job = [run, lanes, d, type] {
    // One pairing at a time waits for the cashier: its lines are all told. Others may come in floods.
    std::optional<LogLinesOfOnePieceEveryTwoSeconds> lines;
    if (type != kMessageRequestAuth) lines.emplace("pairing messages handled");
    HandlePairingMessage(run, lanes, d, type);
  };
  if (type == kMessageRequestAuth) {
    // One pairing waits for the cashier at a time; another request hears so at once.
    const bool busy = lanes->requestInProgress.exchange(true);
    if (busy || lanes->requests.push(d.sender, std::move(job)) != JobLane::Pushed::kQueued) {
      if (!busy) lanes->requestInProgress = false;
      LogAtMostOnceASecond("\n[TcpServver] request_auth from %s refused: another pairing is in progress\n",
                           d.sender.c_str());
      Send(d, AuthBusyReply(), std::min(MsUntil(d.deadline), kReplySendMs), *run);
    }
    return;
  }
  if (const JobLane::Pushed pushed = lanes->pairing.push(d.sender, std::move(job));
      pushed != JobLane::Pushed::kQueued && pushed != JobLane::Pushed::kQueuedInPlaceOfAnother)
    LogAtMostOnceASecond("\n[TcpServver] pairing message from %s dropped: too many waiting\n", d.sender.c_str());
}

}  // namespace

void TcpServerThread(LanRun* run) {
  tb::NameThisThread("tb-tcp-server");
  StartLine("[TcpServver] Accept Thread Started.\n");
  run->m_bTcpServerRun = true;
  {
    TcpLanes lanes(run->senders);
    lanes.intake.start();
    lanes.requests.start();
    lanes.pairing.start();
    ServeConnections(run->m_SckTcpSrv.fd(), run->stop, run->m_bTcpServerRun, run->senders,
                     [run, &lanes](ReceivedDocument d) { Dispatch(run, &lanes, std::move(d)); });
    // The stop signal ends the pairing waits; the pairing lanes may still hand the intake a job.
    lanes.requests.stop();
    lanes.pairing.stop();
    lanes.intake.stop();
  }
  EmptyListsOfThisStart(*run);
  EndLine("[TcpServver] Accept Thread Ended.\n");
}
