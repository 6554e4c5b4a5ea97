// Two register programs on one terminal's serial line, both run by the same user (root here, whom
// TIOCEXCL does not keep out): this test program pays refunds on the simulated terminal's
// pseudo-terminal while another program (serial_rival.cpp) has its port watcher probe that port,
// or holds it as a probe does. Every refund ends with its own outcome or "not sent", and the other
// program's receive thread never reads a reply of the terminal, a late one included: this program
// keeps the line after its refunds until it closes the link.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "api/request_registry.h"
#include "exchange/journal.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "sim_terminal.h"
#include "tallybrook/tallybrook.h"
#include "test_support.h"

using namespace std::chrono_literals;

namespace rivals {

// The other register program on the port, in a host folder of its own; its standard input and
// output are pipes of the test.
class OtherRegister {
 public:
  OtherRegister(const std::string& port, const std::string& hostFolder) {
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    tbtest::HostProcessEnvironment environment(hostFolder);
    std::string program = TB_SERIAL_RIVAL, portArgument = port;
    char* argv[] = {program.data(), portArgument.data(), nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv, environment.envp()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    toProgram_ = in[1];
    fromProgram_ = out[0];
  }
  OtherRegister(const OtherRegister&) = delete;
  OtherRegister& operator=(const OtherRegister&) = delete;
  ~OtherRegister() {
    for (int fd : {toProgram_, fromProgram_})
      if (fd >= 0) ::close(fd);
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  bool started() const { return pid_ > 0; }

  // Gives the program a command and returns its answer ("" when none came).
  std::string Ask(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(toProgram_, line.data(), line.size()) != static_cast<ssize_t>(line.size())) return "";
    return NextLine();
  }
  // Has it quit; its last line, and whether it ended with 0.
  bool Quit(std::string* lastLine) {
    *lastLine = Ask("quit");
    int status = 0;
    const bool ended = ::waitpid(pid_, &status, 0) == pid_;
    pid_ = -1;
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

 private:
  std::string NextLine() {
    const auto deadline = std::chrono::steady_clock::now() + tbtest::PatientLimit(60s);
    while (said_.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      pollfd wait{fromProgram_, POLLIN, 0};
      if (::poll(&wait, 1, 100) <= 0) continue;
      char chunk[256];
      const ssize_t n = ::read(fromProgram_, chunk, sizeof chunk);
      if (n <= 0) break;
      said_.append(chunk, static_cast<size_t>(n));
    }
    const size_t end = said_.find('\n');
    const std::string line = said_.substr(0, end);
    said_.erase(0, end == std::string::npos ? said_.size() : end + 1);
    return line;
  }

  pid_t pid_ = -1;
  int toProgram_ = -1;
  int fromProgram_ = -1;
  std::string said_;  // read from the program and not yet taken as a line
};

// What the refunds' callbacks reported.
struct Report {
  int code = 0;  // 0 for a result
  std::string text;
  std::string response;
  std::string exchangeId;
};
std::mutex g_reportsLock;  // guards g_reports
std::condition_variable g_reported;
std::vector<Report> g_reports;

void Record(Report report) {
  std::lock_guard<std::mutex> hold(g_reportsLock);
  g_reports.push_back(std::move(report));
  g_reported.notify_all();
}
void OnRefundError(int code, const char* text) { Record({code, text != nullptr ? text : "", "", ""}); }
void OnRefundResult(ST_Refund_Result result) {
  Record({0, "", result.response, result.exchangeIdentification});
}
const ST_Refund_Callback_Func kRefundCallbacks = {OnRefundError, OnRefundResult};

std::vector<Report> TakeReports() {
  std::lock_guard<std::mutex> hold(g_reportsLock);
  std::vector<Report> taken;
  taken.swap(g_reports);
  return taken;
}

bool WaitForAReport() {
  std::unique_lock<std::mutex> hold(g_reportsLock);
  return g_reported.wait_for(hold, tbtest::PatientLimit(60s), [] { return !g_reports.empty(); });
}

// The requests the terminal received (its answers to probes left out).
std::vector<std::string> Requests(const linktest::SimTerminal& terminal) {
  std::vector<std::string> requests;
  for (const std::string& record : terminal.records())
    if (linktest::JsonString(record, "marker") == "/*caspReq*/") requests.push_back(record);
  return requests;
}

std::string ExchangeIdOf(const std::string& record) {
  const std::string payload = linktest::JsonString(record, "payload");
  const size_t open = payload.find("<XchgId>");
  const size_t close = payload.find("</XchgId>");
  if (open == std::string::npos || close == std::string::npos || close < open) return "";
  return payload.substr(open + 8, close - open - 8);
}

// The terminal's step that answers the refund of exchangeId: it was carried out.
std::string SuccessfulReply(const std::string& exchangeId) {
  const std::string document =
      "<?xml version='1.0'?><Document><SaleToPOISvcRspn><Hdr><XchgId>" + exchangeId +
      "</XchgId><MsgFctn>SFSP</MsgFctn></Hdr><SvcRspn><PmtRspn><SaleTxId><TxRef>R-1</TxRef></SaleTxId>"
      "</PmtRspn><Rspn><Rspn>SUCC</Rspn></Rspn></SvcRspn></SaleToPOISvcRspn></Document>";
  return R"({"frames": [{"payload": ")" + document + R"("}]})";
}

class TwoPrograms : public ::testing::Test {
 protected:
  void SetUp() override {
    TakeReports();
    // A hang guard only: every reply of these tests comes, or the refund is not sent.
    tb::link::SetReplyTimeout(tbtest::PatientLimit(60s));
  }
  void TearDown() override {
    tb::WaitForRequestWorkers(tbtest::PatientLimit(60s));
    tb::link::SetReplyTimeout(0ms);
    tb::link::SetHeldPortWait(0ms);
    tb::link::SetUsbSerialEnumerator(nullptr);
    tb::link::CloseSerialPort();
  }
  // The terminal's pseudo-terminal counts as a present terminal port.
  static void Present(const std::string& pty) {
    tb::link::SetUsbSerialEnumerator([pty](std::vector<tb::link::UsbSerialDevice>* out) {
      out->push_back({"USB\\VID_0403&PID_6001\\RIVALS", pty});
      return true;
    });
  }
};

}  // namespace rivals

using rivals::TwoPrograms;

TEST_F(TwoPrograms, EveryRefundEndsItsOwnWayOrNotSentAndTheOtherProgramNeverReadsAReply) {
  linktest::SimTerminal terminal("serial",
                                 R"({"discover": {"kind": "usb_discovery"}, "replies": [{"silent": true}]})");
  ASSERT_TRUE(terminal.ready());
  const std::string pty = terminal.ptyName();
  Present(pty);
  tbtest::TempDir otherFolder;
  rivals::OtherRegister other(pty, otherFolder.path());
  ASSERT_TRUE(other.started());
  RecordProperty("run_as_root", ::geteuid() == 0 ? "yes" : "no");

  const auto kHangGuard = tbtest::PatientLimit(60s);
  enum class Ends { kSucc, kNotSent, kUnknownThenLate };
  const struct {
    const char* name;
    const char* before;  // the other program's command before the refund starts, and its answer
    const char* beforeAnswer;
    std::chrono::milliseconds heldPortWait;
    bool otherLetsGoOnceWaiting;  // the other program lets go once this one says it waits
    std::chrono::milliseconds replyTimeout;
    Ends ends;
    bool waits;  // this program says it waits for the port
  } rounds[] = {
      {"a probe while the refund awaits its reply, and after it", nullptr, nullptr, tb::link::kDefaultHeldPortWait,
       false, kHangGuard, Ends::kSucc, false},
      {"a refund while a probe holds the port, let go during its wait", "hold", "hold held", kHangGuard, true,
       kHangGuard, Ends::kSucc, true},
      {"a refund while the port is held for the whole wait", "hold", "hold held", 100ms, false, kHangGuard,
       Ends::kNotSent, true},
      {"a refund right after a probe of the free port", "probe", "probe answered", tb::link::kDefaultHeldPortWait,
       false, kHangGuard, Ends::kSucc, false},
      {"a refund whose reply comes after its time-out", nullptr, nullptr, tb::link::kDefaultHeldPortWait, false, 100ms,
       Ends::kUnknownThenLate, false},
  };
  for (const auto& round : rounds) {
    SCOPED_TRACE(round.name);
    tb::link::SetHeldPortWait(round.heldPortWait);
    tb::link::SetReplyTimeout(round.replyTimeout);
    tbtest::DebugOutputCapture said;
    const std::string waiting = "serial port " + pty + " is held by another program: waiting";
    if (round.before != nullptr) {
      EXPECT_EQ(other.Ask(round.before), round.beforeAnswer);
    }
    const size_t requestsBefore = rivals::Requests(terminal).size();

    CRefund* refund = CreateRefund();
    ASSERT_NE(refund, nullptr);
    Refund_totalAmount(refund, "12.50");
    Refund_currency(refund, CURRENCY_EUR);
    Refund_orgTransactionReference(refund, "SALE-0001");
    ASSERT_TRUE(Refund_terminalOnUart(refund, pty.c_str()));
    ASSERT_TRUE(Refund_startAsyncExchange(refund, &rivals::kRefundCallbacks));
    if (round.otherLetsGoOnceWaiting) {
      EXPECT_TRUE(tbtest::WaitUntil("this program to wait for the port",
                                    [&] { return said.joined().find(waiting) != std::string::npos; }, kHangGuard));
      EXPECT_EQ(other.Ask("release"), "released");
    }
    std::string exchangeId;
    if (round.ends != Ends::kNotSent) {
      EXPECT_TRUE(tbtest::WaitUntil("the refund to reach the terminal",
                                    [&] { return rivals::Requests(terminal).size() > requestsBefore; }, kHangGuard));
      const auto requests = rivals::Requests(terminal);
      if (!requests.empty()) exchangeId = rivals::ExchangeIdOf(requests.back());
      EXPECT_EQ(exchangeId.size(), 32u);
      // The other program's probe while the refund awaits its reply finds the port held.
      EXPECT_EQ(other.Ask("probe"), "probe held elsewhere");
    }
    if (round.ends == Ends::kSucc) terminal.play(rivals::SuccessfulReply(exchangeId));
    EXPECT_TRUE(rivals::WaitForAReport());
    ASSERT_TRUE(tb::WaitForRequestWorkers(kHangGuard));
    const std::vector<rivals::Report> reports = rivals::TakeReports();
    ASSERT_EQ(reports.size(), 1u);  // one final callback, and only one
    switch (round.ends) {
      case Ends::kSucc:
        EXPECT_EQ(reports[0].code, 0) << reports[0].text;
        EXPECT_EQ(reports[0].response, "SUCC");
        EXPECT_EQ(reports[0].exchangeId, exchangeId);  // its own outcome
        break;
      case Ends::kNotSent:
        EXPECT_EQ(reports[0].code, -501);
        EXPECT_EQ(reports[0].text, "not sent: another program holds the serial port (" + pty + ")");
        EXPECT_EQ(rivals::Requests(terminal).size(), requestsBefore);  // and nothing went out
        break;
      case Ends::kUnknownThenLate: {
        EXPECT_EQ(reports[0].code, -501);
        EXPECT_EQ(reports[0].text, "No reply came from the terminal in time; the outcome is unknown.");
        terminal.play(rivals::SuccessfulReply(exchangeId));
        // The late reply is this program's: journalled as late, and no callback more.
        EXPECT_TRUE(tbtest::WaitUntil("the late reply in this program's journal", [&] {
          ST_CaspExchange row{};
          return GetCaspExchange(exchangeId.c_str(), &row) == 0 &&
                 std::string(row.status) == kExchangeStatusLateReply;
        }, kHangGuard));
        EXPECT_TRUE(rivals::TakeReports().empty());
        break;
      }
    }
    EXPECT_EQ(said.joined().find(waiting) != std::string::npos, round.waits);
    if (round.ends == Ends::kNotSent) {
      EXPECT_EQ(other.Ask("release"), "released");
    } else {
      // This program keeps the line after its refund: the other program's probe finds it held
      // until this one closes its link, as a host does before unloading.
      EXPECT_EQ(other.Ask("probe"), "probe held elsewhere");
      ExitOrvikProcess();
    }
    DestroyRefund(refund);
  }
  std::string last;
  EXPECT_TRUE(other.Quit(&last));
  EXPECT_EQ(last, "replies read 0");  // the other program's receive thread never read a reply
}
