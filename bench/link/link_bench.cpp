// SendAndRecvMessage over LAN and over a serial line, each against the bare dependency doing the
// same work with the same peer: a bare libcurl POST of the same bytes to the same prepared-buffer
// HTTP peer, and a bare write and read of the same frames on a pseudo-terminal whose far end
// answers from a prepared frame. The four cases run interleaved in one run; prints median, p99
// and max of each and the two ratios of the medians (targets: LAN at most 1.1, serial at most
// 1.1).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "bench/support/bare_curl_post.h"
#include "bench/support/bench_fixtures.h"
#include "bench/support/interleaved_run.h"
#include "bench/support/prepared_http_peer.h"
#include "bench/support/pty_frame_peer.h"
#include "exchange/link/serial_frame.h"
#include "tallybrook/tallybrook_link.h"

namespace {

constexpr char kHost[] = "127.0.0.11";
constexpr int kRounds = 2000;

const std::string kMessage =
    "<?xml version=\"1.0\"?>\r\n<Document><SaleToPOISvcReq><Hdr><MsgFctn>SFSQ</MsgFctn><PrtcolVrsn>5.0</PrtcolVrsn>"
    "<XchgId>0123456789abcdef0123456789abcdef</XchgId><CreDtTm>2024-01-01T10:00:00.000+0000</CreDtTm></Hdr>"
    "<SvcReq><PmtReq><PmtTx><TxDtls><TtlAmt>12.34</TtlAmt><Ccy>EUR</Ccy></TxDtls></PmtTx></PmtReq></SvcReq>"
    "</SaleToPOISvcReq></Document>\r\n";

std::string Frame(const char* marker, const std::string& payload) {
  std::vector<uint8_t> frame(payload.size() + 64);
  int length = 0;
  if (!tb::link::PackFrame(marker, payload.data(), static_cast<int>(payload.size()), frame.data(), frame.size(),
                           &length))
    return std::string();
  return std::string(reinterpret_cast<const char*>(frame.data()), static_cast<size_t>(length));
}

benchsupport::PreparedHttpPeer* g_http = nullptr;
benchsupport::PtyFramePeer* g_libraryLine = nullptr;

bool LibraryLan() {
  ST_CommChannel channel{};
  channel.commType = COMM_TYPE_LAN;
  std::strcpy(channel.host, kHost);
  channel.port = g_http->port();
  static char reply[16384];
  int length = 0;
  return SendAndRecvMessage(&channel, "", kMessage.c_str(), static_cast<int>(kMessage.size()), reply, &length, false,
                            60000) == 0 &&
         length > 0;
}

bool BareLan() { return benchsupport::BareCurlPost(g_http->url(), kMessage); }

bool LibrarySerial() {
  ST_CommChannel channel{};
  channel.commType = COMM_TYPE_SERIAL;
  std::snprintf(channel.portName, sizeof channel.portName, "%s", g_libraryLine->portName().c_str());
  channel.baudRate = 115200;
  channel.dataBits = 8;
  static char reply[16384];
  int length = 0;
  return SendAndRecvMessage(&channel, "/*caspReq*/", kMessage.c_str(), static_cast<int>(kMessage.size()), reply,
                            &length, false, 5000) == 0 &&
         length > 0;
}

// The bare side of the serial line: the frame written, the reply frame read whole, on a raw line.
class BareSerialLine {
 public:
  explicit BareSerialLine(const std::string& path) {
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    termios line{};
    if (fd_ >= 0 && ::tcgetattr(fd_, &line) == 0) {
      ::cfmakeraw(&line);
      ::tcsetattr(fd_, TCSANOW, &line);
    }
  }
  ~BareSerialLine() {
    if (fd_ >= 0) ::close(fd_);
  }
  bool RoundTrip(const std::string& frame) {
    if (::write(fd_, frame.data(), frame.size()) != static_cast<ssize_t>(frame.size())) return false;
    received_.clear();
    char chunk[16384];
    for (;;) {
      pollfd wait{fd_, POLLIN, 0};
      if (::poll(&wait, 1, 5000) <= 0) return false;
      const ssize_t n = ::read(fd_, chunk, sizeof chunk);
      if (n < 0) continue;
      if (n == 0) return false;
      received_.append(chunk, static_cast<size_t>(n));
      const size_t length = benchsupport::FrameLengthOf(received_);
      if (length > 0 && received_.size() >= length) return true;
    }
  }

 private:
  int fd_ = -1;
  std::string received_;
};

BareSerialLine* g_bareLine = nullptr;
std::string g_requestFrame;

bool BareSerial() { return g_bareLine->RoundTrip(g_requestFrame); }

void BM_SendAndRecvMessageLan(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LibraryLan());
}
BENCHMARK(BM_SendAndRecvMessageLan)->Unit(benchmark::kMicrosecond)->Iterations(200);
void BM_BareCurlPost(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BareLan());
}
BENCHMARK(BM_BareCurlPost)->Unit(benchmark::kMicrosecond)->Iterations(200);
void BM_SendAndRecvMessageSerial(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(LibrarySerial());
}
BENCHMARK(BM_SendAndRecvMessageSerial)->Unit(benchmark::kMicrosecond)->Iterations(200);
void BM_BareFrameWriteRead(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BareSerial());
}
BENCHMARK(BM_BareFrameWriteRead)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

int main(int argc, char** argv) {
  curl_global_init(CURL_GLOBAL_ALL);
  const std::string reply = benchsupport::PaymentReplyBody();
  benchsupport::PreparedHttpPeer http(kHost, reply);
  g_requestFrame = Frame("/*caspReq*/", kMessage);
  const std::string replyFrame = Frame("/*caspResp*/", reply);
  benchsupport::PtyFramePeer libraryLine(replyFrame), bareLine(replyFrame);
  BareSerialLine bare(bareLine.devicePath());
  if (reply.empty() || !http.ready() || !libraryLine.ready() || !bareLine.ready() || g_requestFrame.empty()) {
    std::fprintf(stderr, "the peers could not be set up\n");
    return 1;
  }
  g_http = &http;
  g_libraryLine = &libraryLine;
  g_bareLine = &bare;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();

  std::vector<benchsupport::TimedCase> cases = {{"SendAndRecvMessage LAN", LibraryLan},
                                                {"bare libcurl POST", BareLan},
                                                {"SendAndRecvMessage serial", LibrarySerial},
                                                {"bare frame write and read", BareSerial}};
  benchsupport::RunInterleaved(cases, kRounds);
  std::printf("\nrequest %zu bytes, reply %zu bytes, %d interleaved rounds\n", kMessage.size(), reply.size(), kRounds);
  int failures = 0;
  for (const auto& timed : cases) {
    benchsupport::PrintSpread(timed);
    failures += timed.failures;
  }
  benchsupport::PrintMedianRatio("LAN ratio of medians (library / bare)", cases[0], cases[1], 1.1);
  benchsupport::PrintMedianRatio("serial ratio of medians (library / bare)", cases[2], cases[3], 1.1);
  ExitOrvikProcess();
  return failures == 0 ? 0 : 1;
}
