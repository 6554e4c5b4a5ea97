// Everything discovery does with bytes from the network or a USB port: the announcement and
// exchange signature checks, the message type, the intake of a LAN document or of a USB terminal's answer (as the serial
// link hands it on) into the record, the store and the pending list, and the TCP exchange's reading of a document sent in pieces (the
// TCP server's assembly of its reads, and over a socket pair through the blocking reads).
//
// The first byte chooses the path and whether a service type is requested; on the TCP path each
// 0xFF byte of the rest ends one piece of what the peer sends.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "discovery/discovery_documents.h"
#include "discovery/discovery_intake.h"
#include "discovery/lan_connections.h"
#include "discovery/lan_exchange.h"
#include "discovery/terminal_handover.h"
#include "discovery/usb_discover_message.h"
#include "runtime/host_config.h"
#include "runtime/terminal_records.h"

namespace {

std::string g_hostFolder;

void RemoveHostFolder() { std::filesystem::remove_all(g_hostFolder); }

// The databases and tallybrook.conf go to a folder of the fuzzer's own, removed at exit.
bool UseOwnHostFolder() {
  char folder[] = "/tmp/tallybrook-fuzz-discovery-XXXXXX";
  if (mkdtemp(folder) == nullptr) return false;
  g_hostFolder = folder;
  setenv("TALLYBROOK_HOST_DIR", folder, 1);
  std::atexit(RemoveHostFolder);
  return true;
}

void Intake(int channel, const std::string& document) {
  ST_TerminalInfo record{};
  if (UnPackDiscoverItem(kIntakeFromExchangeReply, channel, document.data(), document.size(), "127.0.0.9", &record))
    SaveDiscoveredTerminal(record);
}

std::vector<std::string> Pieces(const std::string& bytes) {
  std::vector<std::string> pieces(1);
  for (char c : bytes) {
    if (static_cast<unsigned char>(c) == 0xFF) pieces.emplace_back();
    else pieces.back() += c;
  }
  return pieces;
}

// A peer that sends the pieces and closes its side; what was sent stays in the pair's buffer.
bool PeerSends(const std::vector<std::string>& pieces, int* reader) {
  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
  for (const std::string& piece : pieces)
    if (!piece.empty() && write(pair[1], piece.data(), piece.size()) < 0) break;
  shutdown(pair[1], SHUT_WR);
  close(pair[1]);
  *reader = pair[0];
  return true;
}

void TcpExchange(const std::string& bytes) {
  const std::vector<std::string> pieces = Pieces(bytes);
  DocumentAssembly served;  // the TCP server's side, one piece a read
  for (const std::string& piece : pieces)
    if (!piece.empty() && served.add(piece.data(), piece.size())) {
      GetMessageType(served.bytes.data(), served.bytes.size());
      Intake(kDiscoveryChannelLan, served.bytes);
      break;
    }
  int fd = -1;
  if (PeerSends(pieces, &fd)) {  // the blocking reading of a document
    std::vector<char> buffer(kDiscoveryBufferSize);
    size_t length = 0;
    if (ReceiveDocument(fd, buffer.data(), buffer.size(), &length, nullptr) == DocumentRead::kDocument) {
      GetMessageType(buffer.data(), length);
      Intake(kDiscoveryChannelLan, std::string(buffer.data(), length));
    }
    close(fd);
  }
  if (PeerSends(pieces, &fd)) {  // the client's side, with a buffer the reply may fill
    char reply[2048];
    const int length = ReadJsonReply(fd, reply, sizeof reply, 100, nullptr, "fuzz");
    if (length > 0) Intake(kDiscoveryChannelLan, std::string(reply, static_cast<size_t>(length)));
    close(fd);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = UseOwnHostFolder();
  (void)ready;
  if (size == 0 || size > 65536) return 0;
  const std::string rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  WriteDiscoveryServiceType((data[0] & 0x10) != 0 ? "Purchase" : "");
  switch (data[0] % 4) {
    case 0: Intake(kDiscoveryChannelLan, rest); break;
    case 1: HandleUsbDiscoverMessage(rest.data(), static_cast<int>(rest.size()), "ttyUSB10"); break;
    case 2:
      CheckAnnouncement(rest.data(), rest.size(), "123456");
      CheckExchangeSignature(rest.data(), rest.size());
      GetMessageType(rest.data(), rest.size());
      break;
    default: TcpExchange(rest); break;
  }
  if (PendingTerminalCount() >= kMaxPendingTerminals) ClearPendingTerminals();
  return 0;
}
