// The three threads of one LAN discovery start.
#include <sys/socket.h>

#include <cstdio>
#include <deque>
#include <string>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/discovery_intake.h"
#include "discovery/lan_exchange.h"
#include "discovery/lan_run.h"
#include "discovery/local_address.h"
#include "discovery/pairing_hooks.h"
#include "discovery/terminal_handover.h"
#include "platform/debug_output.h"
#include "runtime/discovery_lists.h"
#include "runtime/host_config.h"
#include "runtime/log.h"

namespace {

constexpr int kAnnouncePeriodMs = 3000;
constexpr int kPauseAfterTerminalMs = 200;
constexpr int kPauseAfterFailureMs = 100;
// Announcements of other senders that arrived while a connect-back ran, one per sender.
constexpr size_t kMaxQueuedAnnouncers = 64;
constexpr size_t kMaxDrainedDatagrams = 1024;

void StartLine(const char* standardOutput, const char* debugOutput) {
  std::fputs(standardOutput, stdout);
  std::fflush(stdout);
  tb::DebugOutput(debugOutput);
}

void EndLine(const char* text) {
  std::fputs(text, stdout);
  std::fflush(stdout);
  LogPrintf("%s", text);
}

// Leaving a receiving loop empties the lists of this start, never those of a later one.
void EmptyListsOfThisStart(const LanRun& run) {
  if (IsLatestStart(run)) EmptyDiscoveryLists();
}

// A terminal read from a reply or an incoming exchange goes to the window (once) and the store.
void TakeTerminal(LanRun* run, int tag, const char* document, size_t length, const std::string& sender) {
  if (DiscoveryListSize() > kMaxListedTerminals) return;  // answered, but no longer read or recorded
  const AnnouncementCheck check = CheckExchangeSignature(document, length);
  if (check != AnnouncementCheck::kSigned) {
    LogPrintf("\n[%s] exchange document from %s dropped: %s\n",
              tag == kIntakeFromTcpServer ? "TcpServver" : "UdpServer", sender.c_str(), ExchangeCheckText(check));
    return;
  }
  ST_TerminalInfo record{};
  if (!UnPackDiscoverItem(tag, kDiscoveryChannelLan, document, length, sender.c_str(), &record)) return;
  char serviceType[256] = {};
  CopyCurrentServiceType(serviceType, sizeof serviceType);
  if (!run->stop.isSet()) OfferFoundTerminal(record, serviceType);
  SaveDiscoveredTerminal(record);
  run->stop.sleepFor(kPauseAfterTerminalMs);
}

// The sender of a datagram when it is a signed announcement of another party, else "" (logged).
std::string SignedAnnouncer(const LanRun& run, const char* datagram, size_t length, const sockaddr_in& from,
                            const std::string& ownIp) {
  const std::string sender = tb::net::FormatIPv4(from.sin_addr);
  if (sender == ownIp) return std::string();  // this register's own announcement
  const AnnouncementCheck check = CheckAnnouncement(datagram, length, run.constants.announcementConstant);
  if (check == AnnouncementCheck::kSigned) return sender;
  LogPrintf("\n[UdpServer] announcement from %s dropped: %s\n", sender.c_str(), AnnouncementCheckText(check));
  return std::string();
}

// One connect-back per sender at a time: the announcements that queued up while the one to
// `served` ran are read now; those of `served` itself are dropped, and every other sender is
// queued once.
void DrainAnnouncements(const LanRun& run, const std::string& served, const std::string& ownIp,
                        std::vector<char>* datagram, std::deque<std::string>* queued) {
  int dropped = 0;
  for (size_t read = 0; read < kMaxDrainedDatagrams; ++read) {  // a flood cannot hold the thread here
    sockaddr_in from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(run.m_SckRecive.fd(), datagram->data(), datagram->size(), MSG_DONTWAIT,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n <= 0) break;
    const std::string sender = SignedAnnouncer(run, datagram->data(), static_cast<size_t>(n), from, ownIp);
    if (sender.empty()) continue;
    bool waiting = sender == served;
    for (const std::string& q : *queued) waiting = waiting || q == sender;
    if (waiting || queued->size() >= kMaxQueuedAnnouncers) ++dropped;
    else queued->push_back(sender);
  }
  if (dropped > 0)
    LogPrintf("\n[UdpServer] %d announcements dropped: their sender's connect-back was running or queued\n", dropped);
}

std::string BroadcastAddressOf(const std::string& ip) {
  char prefix[64] = {};
  if (!GetSubnetPrefix(ip.c_str(), prefix, sizeof prefix)) return std::string();
  return std::string(prefix) + "255";
}

}  // namespace

void UdpServerThread(LanRun* run) {
  run->m_bUdpServerRun = true;
  StartLine("[UdpServer] Receive Thread Started.\n", "[UdpServer] Receive Thread Started.\n");
  char interfaceName[256] = {}, ownIp[64] = {};
  GetLocalIpAddress(interfaceName, sizeof interfaceName, ownIp, sizeof ownIp);
  SetLocalIp(ownIp);
  std::vector<char> datagram(kDiscoveryBufferSize), request(kDiscoveryBufferSize), reply(kDiscoveryBufferSize);
  std::deque<std::string> queued;
  std::string served;  // the sender of the last connect-back
  while (run->m_bUdpServerRun.load()) {
    if (!served.empty()) DrainAnnouncements(*run, served, ownIp, &datagram, &queued);
    served.clear();
    std::string sender;
    if (!queued.empty()) {
      sender = queued.front();
      queued.pop_front();
    } else {
      sockaddr_in from{};
      const ssize_t n =
          tb::net::ReceiveDatagram(run->m_SckRecive.fd(), datagram.data(), datagram.size(), &from, &run->stop);
      if (n == tb::net::kStopped) break;
      if (n <= 0) {  // a failed receive is not answered
        run->stop.sleepFor(kPauseAfterFailureMs);
        continue;
      }
      sender = SignedAnnouncer(*run, datagram.data(), static_cast<size_t>(n), from, ownIp);
      if (sender.empty()) continue;
    }
    if (run->stop.isSet()) break;
    served = sender;
    const int requestLength = PackDiscoverMessage(request.data(), request.size(), kDiscoverLan, false);
    int replyLength = 0;
    if (requestLength <= 0 ||
        TcpClient(sender.c_str(), run->tcpPort, request.data(), static_cast<size_t>(requestLength), reply.data(),
                  reply.size(), &replyLength, run->bindAddress, &run->stop) != 0) {
      // The sender cannot be reached: it may open the exchange itself on our announcement.
      if (!run->stop.isSet())
        SendUDPSingleAgain(sender.c_str(), run->broadcastPort, run->constants.announcementConstant, run->bindAddress);
      continue;
    }
    GetMessageType(reply.data(), replyLength > 0 ? static_cast<size_t>(replyLength) : 0);
    if (replyLength <= 0) {
      run->stop.sleepFor(kPauseAfterTerminalMs);
      continue;
    }
    TakeTerminal(run, kIntakeFromExchangeReply, reply.data(), static_cast<size_t>(replyLength), sender);
  }
  EmptyListsOfThisStart(*run);
  EndLine("[UdpServer] Receive Thread Ended.\n");
}

void UdpClientThread(LanRun* run) {
  std::string ownIp = GetLocalIpAddress();
  SetLocalIp(ownIp);
  std::string broadcast = BroadcastAddressOf(ownIp);
  LogPrintf("\n[UdpClient] Send to [%s]\n", broadcast.c_str());
  run->m_bUdpClientRun = true;
  StartLine("[UdpClient] Send Thread Started.\n", "[UdpClient] Send Thread Started.\n");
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

void TcpServerThread(LanRun* run) {
  StartLine("[TcpServver] Send Accept Started.\n", "[TcpServver] Accept Thread Started.\n");
  run->m_bTcpServerRun = true;
  std::vector<char> document(kDiscoveryBufferSize), reply(kDiscoveryBufferSize);
  while (run->m_bTcpServerRun.load()) {
    tb::net::Socket connection;
    sockaddr_in peer{};
    const tb::net::Wait accepted = tb::net::Accept(run->m_SckTcpSrv.fd(), &run->stop, &connection, &peer);
    if (accepted == tb::net::Wait::kStopped) break;
    if (accepted != tb::net::Wait::kReady) {
      LogPrintf("\n[TcpServver]Failed to accept connection\n");
      run->stop.sleepFor(kPauseAfterFailureMs);
      continue;
    }
    size_t length = 0;
    if (ReceiveDocument(connection.fd(), document.data(), document.size(), &length, &run->stop) !=
        DocumentRead::kDocument)
      continue;
    const int type = GetMessageType(document.data(), length);
    if (type >= kMessageRequestAuth && type <= kMessageCancelAuth) {
      std::string authReply;
      if (HandleAuthMessage(std::string(document.data(), length), type, tb::net::FormatIPv4(peer.sin_addr), run->stop,
                            &authReply)) {
        if (!authReply.empty())
          tb::net::SendAll(connection.fd(), authReply.data(), authReply.size(), kLanSocketTimeoutMs, &run->stop);
        continue;
      }
    }
    const int replyLength = PackDiscoverMessage(reply.data(), reply.size(), kDiscoverLan, true);
    if (replyLength > 0)
      tb::net::SendAll(connection.fd(), reply.data(), static_cast<size_t>(replyLength), kLanSocketTimeoutMs, &run->stop);
    connection.close();
    TakeTerminal(run, kIntakeFromTcpServer, document.data(), length, tb::net::FormatIPv4(peer.sin_addr));
  }
  EmptyListsOfThisStart(*run);
  EndLine("[TcpServver] Accept Thread Ended.\n");
}
