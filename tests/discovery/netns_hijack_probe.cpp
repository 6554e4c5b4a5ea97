// A register run by netns_hijack_test.py inside a network namespace: LAN discovery on every local
// address, and a small command language on standard input so the test can play terminals and an
// impostor against it. One answer line per command, "= " and the answer:
//   start                          -> "started" | "failed"
//   wait-stored SN SECONDS         -> "stored ADDRESS STATUS" | "missing"
//   confirm-code DIGITS SECONDS    -> "confirmed" | "no-request"   (the user types the code's half)
//   wait-channel SN ADDRESS SECONDS -> "channel ADDRESS STATUS" (the stored one at the end of the wait)
//   pay SN SECONDS                 -> "result RESPONSE" | "error CODE" | "none"  (routed by serial number)
//   window on|off                  -> "on" | "off"  (whether the selection window listens: it
//                                     does from the start; without it no pairing code is asked)
//   asked                          -> "asked N"  (pairing-code requests the window has had)
//   rows SN                        -> "rows A K P HEX"  (SN's pairing, key and pinned-address rows:
//                                     how many of each, and every column of them, hex encoded)
//   discover-start                 -> "started" | "failed"  (the host's discovery, with no window)
//   discover-stop                  -> "report SN,SN,..."  (what the stop hands the host, in order)
//   stored-sns                     -> "stored SN,SN,..."  (the serial numbers the store holds)
//   resources                      -> "resources FDS RSS_KB THREADS CPU_MS"  (this process's open
//                                     descriptors, resident memory, threads and processor time)
// Serial numbers are shown with bytes that are no clean text escaped ("\xFF", "\u202E") and
// blanks as "\x20".
//   stop                           -> "stopped", and the program ends
#include <sys/resource.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>

#include "discovery/lan_discovery.h"
#include "discovery/terminal_handover.h"
#include "pairing/pairing_dialog.h"
#include "pairing/pairing_responder.h"
#include "pairing/pairing_session.h"
#include "platform/text.h"
#include "platform/thread.h"
#include "platform/ui/window.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.h"
#include "ui/device_change_template.h"

namespace {

struct Channel {
  std::string address, status;
};

Channel StoredChannel(const std::string& sn) {
  CTerminalDB* db = CTerminalDB::GetInstance();
  char address[64] = {}, parameter[64] = {}, channel[16] = {}, status[16] = {}, failCount[16] = {}, time[32] = {};
  Channel c;
  if (db->SelectTerminalChannelFromSN(sn.c_str(), address, parameter, channel, status, failCount, time) == 0)
    c.address = address;
  char authStatus[16] = {}, authType[16] = {}, support[16] = {}, authTime[32] = {};
  if (db->SelectTerminalAuthInfoFromSN(sn.c_str(), authStatus, authType, support, authTime) == 0) c.status = authStatus;
  return c;
}

// Whether the pairing responder waits for the code now: of the lines it logs around its wait, the
// last one in today's log (in the current directory) says that it began waiting.
bool ResponderWaitsForTheCode() {
  std::string log;
  for (const auto& entry : std::filesystem::directory_iterator(".")) {
    if (entry.path().filename().string().rfind("Log", 0) != 0) continue;
    std::ifstream in(entry.path());
    log.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  const size_t began = log.rfind("wait InputRandomEvent");
  const size_t ended = log.rfind("after InputRandomEvent");
  return began != std::string::npos && (ended == std::string::npos || ended < began);
}

// Every column of sn's pairing, key and pinned-address rows, with how many rows each table has.
std::string PairingRows(const std::string& sn) {
  std::string counts, all;
  for (const char* table : {"T_DEVICE_AUTH_NIFO", "T_DEVICE_CERT_KEY_INFO", "paired_terminal_address"}) {
    tb::store::ResultTable rows;
    const std::string sql = std::string("SELECT * FROM ") + table + " WHERE sn = ?;";
    if (CTerminalDB::GetInstance()->QueryTable(sql.c_str(), {sn.c_str()}, rows) != 0) return "unreadable";
    counts += std::to_string(rows.rows()) + " ";
    for (int r = 0; r < rows.rows(); ++r)
      for (int c = 0; c < rows.columns(); ++c) all += std::string(rows.cell(r, c)) + "|";
    all += "\n";
  }
  static const char kHex[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char ch : all) hex += std::string{kHex[ch >> 4], kHex[ch & 15]};
  return counts + hex;
}

// A serial number as the test reads it: bytes that are no clean text escaped, blanks written out,
// so that a look-alike shows as one.
std::string Shown(const char* sn) {
  std::string shown;
  for (char c : tb::EscapeUnsafeText(sn)) shown += c == ' ' ? std::string("\\x20") : std::string(1, c);
  return shown;
}

std::string StoredSns() {
  tb::store::ResultTable rows;
  std::string list;
  if (CTerminalDB::GetInstance()->QueryTable("SELECT DISTINCT sn FROM discovered_terminal ORDER BY sn;", {}, rows) != 0)
    return "unreadable";
  for (int r = 0; r < rows.rows(); ++r) list += std::string(r ? "," : "") + Shown(rows.cell(r, 0));
  return list;
}

std::string Resources() {
  size_t descriptors = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++descriptors;
  std::ifstream status("/proc/self/status");
  std::string line, rss = "?", threads = "?";
  while (std::getline(status, line)) {
    std::istringstream words(line);
    std::string key, value;
    words >> key >> value;
    if (key == "VmRSS:") rss = value;
    if (key == "Threads:") threads = value;
  }
  rusage used{};
  ::getrusage(RUSAGE_SELF, &used);
  const long long cpuMs = (used.ru_utime.tv_sec + used.ru_stime.tv_sec) * 1000LL +
                          (used.ru_utime.tv_usec + used.ru_stime.tv_usec) / 1000;
  return std::to_string(descriptors) + " " + rss + " " + threads + " " + std::to_string(cpuMs);
}

std::mutex g_reportLock;  // guards g_report
std::string g_report;     // the serial numbers of the last discovery report, comma separated

void OnDiscoveryReport(ST_DiscoverDeviceInfo* devices, int* count) {
  std::string list;
  for (int i = 0; i < *count; ++i) list += std::string(i ? "," : "") + Shown(devices[i].sn);
  std::lock_guard<std::mutex> hold(g_reportLock);
  g_report = list;
}

bool PollFor(int seconds, const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

struct PaymentOutcome {
  std::mutex lock;  // guards everything below
  std::condition_variable arrived;
  bool done = false;
  std::string text;
};
PaymentOutcome g_payment;

void Arrived(const std::string& text) {
  std::lock_guard<std::mutex> hold(g_payment.lock);
  g_payment.done = true;
  g_payment.text = text;
  g_payment.arrived.notify_all();
}
void OnPaymentError(int code, const char*) { Arrived("error " + std::to_string(code)); }
void OnPaymentResult(ST_Payment_Result result) { Arrived(std::string("result ") + result.response); }

std::string Pay(const std::string& sn, int seconds) {
  CRetailerSettingManager* settings = CreateRetailerSettingManager();
  RetailerSettingManager_enableConnectMethod(settings, CONNECTION_METHOD_LAN);
  RetailerSettingManager_chooseRememberStrategy(settings, "2");
  RetailerSettingManager_terminal(settings, sn.c_str());
  DestroyRetailerSettingManager(settings);
  {
    std::lock_guard<std::mutex> hold(g_payment.lock);
    g_payment.done = false;
  }
  CPayment* payment = CreatePayment();
  Payment_totalAmount(payment, "12.50");
  Payment_currency(payment, CURRENCY_EUR);
  Payment_pan(payment, "4111111111111111");
  const ST_Payment_Callback_Func callbacks = {OnPaymentError, OnPaymentResult};
  const bool started = Payment_startAsyncExchange(payment, &callbacks);
  std::unique_lock<std::mutex> hold(g_payment.lock);
  g_payment.arrived.wait_for(hold, std::chrono::seconds(seconds), [] { return g_payment.done; });
  const std::string outcome = g_payment.done ? g_payment.text : (started ? "none" : "not-started");
  hold.unlock();
  if (g_payment.done) DestroyPayment(payment);  // otherwise the worker may still use it
  return outcome;
}

// The selection window, headless and hidden, on a thread of its own: it takes the terminals
// discovery hands it and counts the pairing-code requests (the user then types the code with
// confirm-code).
class SelectionStandIn : public tb::ui::Window {
 public:
  std::atomic<int> asked{0};

 protected:
  intptr_t onMessage(const tb::ui::Message& message) override {
    if (message.id == WM_SHOW_PAIRING_CODE) ++asked;
    return message.id == WM_TERMINAL_RECEIVE ? 0 : defaultHandling(message);
  }
};

struct WindowThread {
  SelectionStandIn window;
  tb::Event created;
  std::atomic<bool> quit{false};
  tb::WorkerThread thread;

  void start() {
    tb::ui::SelectBackend(tb::ui::BackendKind::Headless);
    thread.start("tb-test-window", [this] {
      tb::ui::WindowOptions options;
      options.visible = false;
      window.create(options);
      created.set();
      tb::ui::PumpMessagesUntil([this] { return quit.load(); }, std::chrono::hours(24));
      window.destroy();
    });
    created.wait();
  }
  void stop() {
    g_hMainWnd = nullptr;
    quit = true;
    thread.join();
  }
};

}  // namespace

int main() {
  tb::CopyText(g_localSN, "REGISTER-NS");
  SetLogEnabled(true);  // the daily log goes to the current directory, which the test reads
  RegisterPairingResponder();  // as the library does when it loads
  InstallDeviceChangeWindowTemplate();  // likewise
  WindowThread selection;
  selection.start();
  g_hMainWnd = selection.window.handle();
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command, sn, text;
    int seconds = 0;
    words >> command;
    std::string answer;
    if (command == "start") {
      answer = g_udpServer.StartLANThread() ? "started" : "failed";
    } else if (command == "wait-stored") {
      words >> sn >> seconds;
      const bool stored = PollFor(seconds, [&] { return !StoredChannel(sn).address.empty(); });
      const Channel c = StoredChannel(sn);
      answer = stored ? "stored " + c.address + " " + (c.status.empty() ? "-" : c.status) : "missing";
    } else if (command == "confirm-code") {
      words >> text >> seconds;
      // The user reads the code once it is shown, which is once the responder waits for it.
      const bool asked = PollFor(seconds, [] {
        PairingStage stage = PairingStage::kIdle;
        CurrentPairingSession(&stage);
        return stage == PairingStage::kAwaitingCode && ResponderWaitsForTheCode();
      });
      answer = asked && ConfirmPairingCode(text) ? "confirmed" : "no-request";
    } else if (command == "wait-channel") {
      words >> sn >> text >> seconds;
      PollFor(seconds, [&] {
        const Channel c = StoredChannel(sn);
        return c.address == text && c.status == "1";
      });
      const Channel c = StoredChannel(sn);
      answer = "channel " + c.address + " " + (c.status.empty() ? "-" : c.status);
    } else if (command == "pay") {
      words >> sn >> seconds;
      answer = Pay(sn, seconds);
    } else if (command == "window") {
      words >> text;
      g_hMainWnd = text == "on" ? selection.window.handle() : nullptr;
      answer = text == "on" ? "on" : "off";
    } else if (command == "asked") {
      answer = "asked " + std::to_string(selection.window.asked.load());
    } else if (command == "rows") {
      words >> sn;
      answer = "rows " + PairingRows(sn);
    } else if (command == "discover-start") {
      CRetailerSettingManager* settings = CreateRetailerSettingManager();
      RetailerSettingManager_enableConnectMethod(settings, CONNECTION_METHOD_LAN);
      answer = RetailerSettingManager_startDiscoverServices(settings, {OnDiscoveryReport}) ? "started" : "failed";
      DestroyRetailerSettingManager(settings);
    } else if (command == "discover-stop") {
      {
        std::lock_guard<std::mutex> hold(g_reportLock);
        g_report.clear();
      }
      CRetailerSettingManager* settings = CreateRetailerSettingManager();
      RetailerSettingManager_stopDiscoverServices(settings);
      DestroyRetailerSettingManager(settings);
      std::lock_guard<std::mutex> hold(g_reportLock);
      answer = "report " + g_report;
    } else if (command == "resources") {
      answer = "resources " + Resources();
    } else if (command == "stored-sns") {
      answer = "stored " + StoredSns();
    } else if (command == "stop") {
      g_udpServer.StopLANThread();
      selection.stop();
      std::cout << "= stopped" << std::endl;
      return 0;
    } else {
      answer = "unknown";
    }
    std::cout << "= " << answer << std::endl;
  }
  g_udpServer.StopLANThread();
  selection.stop();
  return 0;
}
