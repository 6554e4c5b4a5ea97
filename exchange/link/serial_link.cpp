#include "exchange/link/serial_link.h"


#include <chrono>
#include <cstring>
#include <mutex>
#include <vector>

#include "exchange/current_terminal.h"
#include "exchange/link/link_hooks.h"
#include "exchange/remember_info.h"
#include "exchange/link/serial_frame.h"
#include "platform/clock.h"
#include "platform/sync.h"
#include "platform/text.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "tallybrook/tallybrook_link.h"

std::atomic<int> g_serialOpenFailed{0};

namespace tb::link {
namespace {

constexpr int kWaitChunk = 20480;
constexpr int kWaitHeldLimit = 16383;  // the result and its NUL fit a 16384-byte buffer
constexpr int kWaitMinimumHeld = 17;

tb::CriticalSection g_serialLock;  // guards g_serial
std::shared_ptr<Serial> g_serial;

// At unload the receive thread is stopped before the code it runs goes away; the host is asked
// to call ExitOrvikProcess first, but a forgotten call must not leave a thread in unmapped code.
struct StopSerialAtUnload {
  ~StopSerialAtUnload() {
    std::shared_ptr<Serial> port;
    {
      std::lock_guard<tb::CriticalSection> hold(g_serialLock);
      port = std::move(g_serial);
    }
    if (port) port->Close();
  }
} g_stopSerialAtUnload;

void CopyPortName(const ST_CommChannel* channel, char (&name)[32]) {
  std::memset(name, 0, sizeof name);
  tb::CopyText(name, sizeof name, std::string_view(channel->portName, strnlen(channel->portName, 31)));
}

void LogOpened(const char* name) {
  const tb::LocalTime now = tb::LocalNow();
  LogPrintf("[%4d%02d%02d%02d%02d%02d]%s success open\n", now.year, now.month, now.day, now.hour, now.minute,
            now.second, name);
}

// Runs under g_serialLock. Stores the new object in g_serial before it opens, so a failed object
// stays there until the next attempt releases it.
int OpenLocked(const ST_CommChannel* channel, bool threaded, std::shared_ptr<Serial>* released) {
  TB_ASSERT_HELD(g_serialLock);
  char name[32];
  CopyPortName(channel, name);
  if (threaded && g_serial && g_serial->IsOpen()) return 0;
  *released = std::move(g_serial);  // closed (threaded) or any (synchronous): freed by the caller
  auto port = Serial::Create(threaded);
  if (!port) {
    LogPrintf("%s fail open1\n", name);
    return -2;
  }
  g_serial = port;
  if (port->Open(name) == PortOpening::kOpened && port->Setup() && port->ApplyLineSettings()) {
    LogOpened(name);
    return 0;
  }
  LogPrintf("%s fail open2\n", name);
  return -3;
}

int Open(const ST_CommChannel* channel, bool threaded) {
  if (channel == nullptr || channel->commType != COMM_TYPE_SERIAL) return -1;
  std::shared_ptr<Serial> released;
  int result;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    result = OpenLocked(channel, threaded, &released);
  }
  if (released) released->Close();  // outside the lock: closing may wait for a receive thread
  return result;
}

// The current terminal loses its text fields and services (its channel type stays), and the
// remembered choice is forgotten; both under the current terminal's guard.
void ResetAfterSerialClose() {
  const bool onSerial = WithSelectedTerminal([](ST_TerminalInfo& t) { return t.commType == COMM_TYPE_SERIAL; });
  if (onSerial) EmptyDiscoveryLists();
  WithSelectedTerminal([](ST_TerminalInfo& t) {
    ClearTerminalInfo(&t);
    ResetRememberInfo();
  });
}

}  // namespace

std::shared_ptr<Serial> CurrentSerial() {
  std::lock_guard<tb::CriticalSection> hold(g_serialLock);
  return g_serial;
}

int OpenSerialPort(const ST_CommChannel* channel) { return Open(channel, true); }

int OpenSerialPortSync(const ST_CommChannel* channel) { return Open(channel, false); }

int SendSerialMessage(const ST_CommChannel* channel, const char* marker, const char* payload, int payloadLength) {
  if (channel == nullptr || channel->commType != COMM_TYPE_SERIAL) return 0;
  std::shared_ptr<Serial> port;
  if (channel->portName[0] != '\0') {
    char name[32];
    CopyPortName(channel, name);
    bool replace = false;
    if (auto current = CurrentSerial(); current && current->IsOpen()) {
      replace = (current->portName()[0] != '\0' && std::strcmp(current->portName(), name) != 0) ||
                !current->running() || !current->threaded();
    }
    if (replace) CloseSerialPort();
    const int opened = OpenSerialPort(channel);
    g_serialOpenFailed.store(opened != 0 ? 1 : 0);
    port = CurrentSerial();
    if (opened == 0) {
      if (!port) return 0;
      if (port->IsOpen()) {
        char markerText[kMarkerBuffer] = {};
        tb::CopyText(markerText, marker);
        std::vector<uint8_t> frame(OutgoingFrameSize(markerText, payloadLength));
        int frameLength = 0;
        if (PackFrame(markerText, payload, payloadLength, frame.data(), frame.size(), &frameLength)) {
          const long written = port->Write(frame.data(), static_cast<size_t>(frameLength));
          LogPrintf("SerialPort Write to:%s", port->portName());
          if (written == frameLength) return 1;  // a short write is a failed send
        }
      }
    }
  }
  if (port) LogPrintf("SerialPort error:%s", port->portName());
  return 0;
}

void CloseSerialPort() {
  std::shared_ptr<Serial> port;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    port = std::move(g_serial);
  }
  if (!port) return;
  LogPrintf("\nCloseSerialPort:%s", port->portName());
  port->Close();
  port.reset();
  ResetAfterSerialClose();
}

void DeleteSerialPort() {
  std::shared_ptr<Serial> port;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    port = std::move(g_serial);
  }
  if (port) port->Close();
}

std::shared_ptr<Serial> AcquirePortForExchange(const ST_CommChannel* channel) {
  char name[32];
  CopyPortName(channel, name);
  std::shared_ptr<Serial> other;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    if (g_serial && g_serial->IsOpen()) {
      if (std::strcmp(g_serial->portName(), name) == 0) return g_serial;
      other = std::move(g_serial);
    }
  }
  if (other) other->Close();
  if (OpenSerialPortSync(channel) != 0) return nullptr;
  auto port = CurrentSerial();
  return port && port->IsOpen() ? port : nullptr;
}

int WaitFrame(Serial& port, char* out, int timeoutMs) {
  if (out == nullptr || !port.IsOpen()) return 0;
  out[0] = '\0';
  // Only the count bytes read so far are ever looked at: the buffer is not zeroed first.
  std::unique_ptr<uint8_t[]> held(new uint8_t[kWaitChunk]);
  size_t count = 0;
  const auto start = std::chrono::steady_clock::now();
  const auto deadline = start + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    const int n = port.ReadAvailable(held.get() + count, kWaitHeldLimit - count,
                                     left.count() > 0 ? static_cast<int>(left.count()) : 0);
    if (n < 0) {
      LogPrintf("IsOpen = false\n");
      return 0;
    }
    count += static_cast<size_t>(n);  // what the last read brought counts, even when time is up
    bool complete = false;
    while (count >= static_cast<size_t>(kWaitMinimumHeld)) {
      if (held[0] == kStx && held[4] == '/' && held[5] == '*') {
        const int length = DecodeFrameLength(&held[1]);
        if (length <= kMaxReceivedBody) {
          complete = count >= static_cast<size_t>(length) + kFrameOverhead;
          if (complete) LogPrintf("SMsgType:%s(null), RMsgType:%.11s,Recv4 size = %zu", "", &held[4], count);
          break;
        }
        // A corrupt length: look for the next head instead of waiting for the time-out.
      }
      LogPrintf("Recv held = %zu,last read = %d\n", count, n);
      LogMaskedHexDump("Not 0x02 HeadMsg", held.get(), count);
      size_t at = 1;
      while (at + 5 < count && !(held[at] == kStx && held[at + 4] == '/' && held[at + 5] == '*')) ++at;
      if (at + 5 >= count) break;  // no head yet; more bytes may complete one
      std::memmove(held.get(), held.get() + at, count - at);
      std::memset(held.get() + count - at, 0, at);
      count -= at;
      LogMaskedHexDump("Displacement Not 0x02 HeadMsg2", held.get(), count);
    }
    if (complete) break;
    if (std::chrono::steady_clock::now() >= deadline || count >= static_cast<size_t>(kWaitHeldLimit)) {
      LogPrintf("Recv size = %zu\n", count);
      LogPrintf("Time out\n");
      break;
    }
  }
  std::memcpy(out, held.get(), count);
  out[count] = '\0';
  return static_cast<int>(count);
}

}  // namespace tb::link

extern "C" TALLYBROOK_API void ExitOrvikProcess(void) {
  try {
    tb::link::CloseSerialPort();
  } catch (...) {
    LogPrintf("ExitOrvikProcess failed\n");
  }
}
