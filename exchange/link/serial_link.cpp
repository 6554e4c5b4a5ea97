#include "exchange/link/serial_link.h"


#include <chrono>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "exchange/current_terminal.h"
#include "exchange/link/link_hooks.h"
#include "exchange/remember_info.h"
#include "exchange/link/serial_frame.h"
#include "platform/clock.h"
#include "platform/debug_output.h"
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
// Between two attempts on a port another program holds: the lock gives no word when it is let go.
constexpr std::chrono::milliseconds kHeldPortRetry{20};

tb::CriticalSection g_serialLock;  // guards g_serial, g_serialUses and g_serialKept
std::shared_ptr<Serial> g_serial;
int g_serialUses = 0;        // the uses (SerialUse) of g_serial as it is now; another object starts with none
bool g_serialKept = false;   // g_serial stays open when its uses end: an exchange or a plain send used it

std::atomic<long long> g_heldPortWaitMs{kDefaultHeldPortWait.count()};

// Takes g_serial out, for the caller to close; its uses stay with it.
std::shared_ptr<Serial> TakeSerialLocked() {
  TB_ASSERT_HELD(g_serialLock);
  g_serialUses = 0;
  g_serialKept = false;
  std::shared_ptr<Serial> port = std::move(g_serial);
  g_serial.reset();
  return port;
}

// At unload the receive thread is stopped before the code it runs goes away; the host is asked
// to call ExitOrvikProcess first, but a forgotten call must not leave a thread in unmapped code.
struct StopSerialAtUnload {
  ~StopSerialAtUnload() {
    std::shared_ptr<Serial> port;
    {
      std::lock_guard<tb::CriticalSection> hold(g_serialLock);
      port = TakeSerialLocked();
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

// Port objects an opening has done with, closed once the lock is let go: closing may wait for a
// receive thread.
struct OpeningLeftovers {
  std::shared_ptr<Serial> released;  // the g_serial it replaced
  std::shared_ptr<Serial> unset;     // its own object, opened but without its line settings
  ~OpeningLeftovers() {
    if (released) released->Close();
    if (unset) unset->Close();
  }
};

// Runs under g_serialLock. Stores the new object in g_serial before it opens, so a failed object
// stays there until the next attempt releases it; one whose line settings failed is closed, so it
// does not keep the port from other programs.
int OpenLocked(const ST_CommChannel* channel, bool threaded, OpeningLeftovers* leftovers) {
  TB_ASSERT_HELD(g_serialLock);
  char name[32];
  CopyPortName(channel, name);
  if (threaded && g_serial && g_serial->IsOpen()) return 0;
  leftovers->released = TakeSerialLocked();  // closed (threaded) or any (synchronous)
  auto port = Serial::Create(threaded);
  if (!port) {
    LogPrintf("%s fail open1\n", name);
    return -2;
  }
  g_serial = port;
  const PortOpening opening = port->Open(name);
  if (opening == PortOpening::kOpened && port->Setup() && port->ApplyLineSettings()) {
    LogOpened(name);
    return 0;
  }
  if (opening == PortOpening::kHeldElsewhere) return kOpenHeldElsewhere;
  if (opening == PortOpening::kOpened) leftovers->unset = port;
  LogPrintf("%s fail open2\n", name);
  return -3;
}

// The use now holds g_serial, which stays open after it when keep is set; counted under the lock,
// so the port cannot close in between.
void CountUseLocked(SerialUse* use, bool keep);

// One attempt to open; a use (when given) is counted with it. A plain opening (no use) keeps the
// port open, as an exchange's use does.
int OpenOnce(const ST_CommChannel* channel, bool threaded, SerialUse* use, bool keep) {
  OpeningLeftovers leftovers;
  std::lock_guard<tb::CriticalSection> hold(g_serialLock);
  const int result = OpenLocked(channel, threaded, &leftovers);
  if (result != 0) return result;
  if (use != nullptr) CountUseLocked(use, keep);
  else g_serialKept = true;
  return result;
}

// Said on the debugger output and the log when an opening finds the port held, and when it gives up.
void SayHeldPort(const char* name, bool givingUp, long long waitMs) {
  char text[160];
  if (givingUp) {
    std::snprintf(text, sizeof text, "serial port %s is held by another program (waited %lld ms): not opened\n",
                  name, waitMs);
  } else {
    std::snprintf(text, sizeof text, "serial port %s is held by another program: waiting up to %lld ms for it\n",
                  name, waitMs);
  }
  tb::DebugOutput(text);
  LogPrintf("%s", text);
}

// Opens as OpenLocked does; a port that another program holds is tried again until wait has passed.
int OpenWaiting(const ST_CommChannel* channel, bool threaded, std::chrono::milliseconds wait, SerialUse* use,
                bool keep) {
  if (channel == nullptr || channel->commType != COMM_TYPE_SERIAL) return -1;
  const auto deadline = std::chrono::steady_clock::now() + wait;
  bool waited = false;
  for (;;) {
    const int result = OpenOnce(channel, threaded, use, keep);
    if (result != kOpenHeldElsewhere) return result;
    char name[32];
    CopyPortName(channel, name);
    const auto now = std::chrono::steady_clock::now();
    if (now >= deadline) {
      if (waited) SayHeldPort(name, true, static_cast<long long>(wait.count()));
      return result;
    }
    if (!waited) {
      SayHeldPort(name, false, static_cast<long long>(wait.count()));
      waited = true;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
    std::this_thread::sleep_for(left < kHeldPortRetry ? left : kHeldPortRetry);
  }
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

// Closes a port object taken out of g_serial, with what closing the link resets.
void CloseTakenLink(std::shared_ptr<Serial> port) {
  LogPrintf("\nCloseSerialPort:%s", port->portName());
  port->Close();
  port.reset();
  ResetAfterSerialClose();
}

// Takes out an open g_serial that cannot carry a send on name with its receive thread: one of
// another port name, one without receive thread, one whose thread ended. A probe takes none that
// this program uses (*busyHere then).
std::shared_ptr<Serial> TakePortToReplace(const char* name, bool forProbe, bool* busyHere) {
  std::lock_guard<tb::CriticalSection> hold(g_serialLock);
  if (!g_serial || !g_serial->IsOpen()) return nullptr;
  const bool otherName = g_serial->portName()[0] != '\0' && std::strcmp(g_serial->portName(), name) != 0;
  if (!otherName && g_serial->running() && g_serial->threaded()) return nullptr;
  if (forProbe && g_serialUses > 0) {
    *busyHere = true;
    return nullptr;
  }
  return TakeSerialLocked();
}

SerialClaim ClaimOf(int opened) {
  if (opened == 0) return SerialClaim::kHeld;
  return opened == kOpenHeldElsewhere ? SerialClaim::kHeldElsewhere : SerialClaim::kFailed;
}

}  // namespace

struct SerialUseAccess {
  static void Hold(SerialUse* use, std::shared_ptr<Serial> port) { use->port_ = std::move(port); }
};

namespace {

void CountUseLocked(SerialUse* use, bool keep) {
  TB_ASSERT_HELD(g_serialLock);
  ++g_serialUses;
  if (keep) g_serialKept = true;
  SerialUseAccess::Hold(use, g_serial);
}

}  // namespace

std::chrono::milliseconds HeldPortWait() { return std::chrono::milliseconds(g_heldPortWaitMs.load()); }

void SetHeldPortWait(std::chrono::milliseconds wait) {
  g_heldPortWaitMs.store(wait.count() > 0 ? wait.count() : kDefaultHeldPortWait.count());
}

void SerialUse::End() {
  if (!port_) return;
  std::shared_ptr<Serial> unused;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    if (g_serial == port_ && g_serialUses > 0 && --g_serialUses == 0 && !g_serialKept) unused = TakeSerialLocked();
  }
  port_.reset();
  if (!unused) return;
  LogPrintf("\nserial port %s given back: nothing of this program uses it", unused->portName());
  unused->CloseUnused();
}

std::shared_ptr<Serial> CurrentSerial() {
  std::lock_guard<tb::CriticalSection> hold(g_serialLock);
  return g_serial;
}

int OpenSerialPort(const ST_CommChannel* channel) {
  return OpenWaiting(channel, true, HeldPortWait(), nullptr, true);
}

int OpenSerialPortSync(const ST_CommChannel* channel) {
  return OpenWaiting(channel, false, HeldPortWait(), nullptr, true);
}

SerialClaim UseSerialPort(const ST_CommChannel* channel, PortUse purpose, SerialUse* use) {
  use->End();
  if (channel == nullptr || channel->commType != COMM_TYPE_SERIAL || channel->portName[0] == '\0')
    return SerialClaim::kFailed;
  const bool probe = purpose == PortUse::kProbe;
  char name[32];
  CopyPortName(channel, name);
  bool busyHere = false;
  if (auto replaced = TakePortToReplace(name, probe, &busyHere)) CloseTakenLink(std::move(replaced));
  if (busyHere) return SerialClaim::kBusyHere;
  const int opened = OpenWaiting(channel, true, probe ? std::chrono::milliseconds(0) : HeldPortWait(), use,
                                 purpose == PortUse::kExchange);
  g_serialOpenFailed.store(opened != 0 ? 1 : 0);
  return ClaimOf(opened);
}

int SendOnUse(const SerialUse& use, const char* marker, const char* payload, int payloadLength) {
  Serial* port = use.port();
  if (port == nullptr) return 0;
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
  LogPrintf("SerialPort error:%s", port->portName());
  return 0;
}

int SendSerialMessage(const ST_CommChannel* channel, const char* marker, const char* payload, int payloadLength) {
  if (channel == nullptr || channel->commType != COMM_TYPE_SERIAL || channel->portName[0] == '\0') return 0;
  SerialUse use;
  if (UseSerialPort(channel, PortUse::kExchange, &use) != SerialClaim::kHeld) {
    if (auto port = CurrentSerial()) LogPrintf("SerialPort error:%s", port->portName());
    return 0;
  }
  return SendOnUse(use, marker, payload, payloadLength);
}

void CloseSerialPort() {
  std::shared_ptr<Serial> port;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    port = TakeSerialLocked();
  }
  if (port) CloseTakenLink(std::move(port));
}

void DeleteSerialPort() {
  std::shared_ptr<Serial> port;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    port = TakeSerialLocked();
  }
  if (port) port->Close();
}

SerialClaim AcquirePortForExchange(const ST_CommChannel* channel, SerialUse* use) {
  use->End();
  char name[32];
  CopyPortName(channel, name);
  std::shared_ptr<Serial> other;
  {
    std::lock_guard<tb::CriticalSection> hold(g_serialLock);
    if (g_serial && g_serial->IsOpen()) {
      if (std::strcmp(g_serial->portName(), name) == 0) {
        CountUseLocked(use, true);
        return SerialClaim::kHeld;
      }
      other = TakeSerialLocked();
    }
  }
  if (other) other->Close();
  return ClaimOf(OpenWaiting(channel, false, HeldPortWait(), use, true));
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
