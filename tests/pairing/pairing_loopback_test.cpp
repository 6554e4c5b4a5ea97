// Pairing end to end against the simulated terminal on loopback, in both roles. Each test owns
// the block 127.0.k.0/24 (k 61-65, and 100-120 for the failure cases, one each), which no
// other test program uses: the library binds 127.0.k.1, the terminal 127.0.k.2, and
// 127.0.k.3 plays a stranger on the same network.
//
// A headless window stands in for the selection window and the pairing-code dialog: it keeps
// every WM_SHOW_PAIRING_CODE and WM_PAIRING_RESULT, and the test types the code through the same
// calls the dialog uses.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "../link/sim_terminal.h"
#include "discovery/lan_discovery.h"
#include "discovery/local_address.h"
#include "discovery/terminal_handover.h"
#include "../discovery/discovery_fixture.h"
#include "exchange/current_terminal.h"
#include "exchange/link/serial_link.h"
#include "pairing/auth_messages.h"
#include "pairing/handshake_auth.h"
#include "pairing/pairing_dialog.h"
#include "pairing/pairing_responder.h"
#include "pairing/pairing_session.h"
#include "pairing_fixture.h"
#include "platform/text.h"
#include "platform/ui/window.h"
#include "runtime/host_config.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace {

using namespace std::chrono_literals;
using linktest::JsonString;
using linktest::SimTerminal;
using pairingtest::Member;
using pairingtest::StoredPairingOf;

constexpr char kTerminalSn[] = "SIM-P1";

// The selection window and the pairing-code dialog in one.
class PairingWindow : public tb::ui::Window {
 public:
  struct Posted {
    uint32_t id;
    intptr_t lParam;
    std::string data;
  };
  PairingWindow() {
    tb::ui::WindowOptions options;
    options.visible = false;
    create(options);
  }
  ~PairingWindow() override { destroy(); }

  // The first message of this kind within the time (handling this thread's messages meanwhile).
  bool waitFor(uint32_t id, Posted* out, std::chrono::milliseconds timeout = 20s) {
    bool found = false;
    tb::ui::PumpMessagesUntil(
        [&] {
          std::lock_guard<std::mutex> hold(lock_);
          for (size_t i = 0; i < posted_.size(); ++i)
            if (posted_[i].id == id) {
              *out = posted_[i];
              posted_.erase(posted_.begin() + static_cast<long>(i));
              found = true;
              return true;
            }
          return false;
        },
        timeout);
    return found;
  }
  PairingResult result(std::chrono::milliseconds timeout = 20s) {
    Posted posted;
    if (!waitFor(WM_PAIRING_RESULT, &posted, timeout)) return {"(none)", ""};
    return ReadPairingResult(posted.data);
  }

 protected:
  intptr_t onMessage(const tb::ui::Message& message) override {
    if (message.id != WM_SHOW_PAIRING_CODE && message.id != WM_PAIRING_RESULT) return defaultHandling(message);
    std::lock_guard<std::mutex> hold(lock_);
    posted_.push_back({message.id, message.lParam, std::string(message.data)});
    return 0;
  }

 private:
  std::mutex lock_;  // guards posted_
  std::vector<Posted> posted_;
};

// The newest record of a kind, waiting for it.
std::string Record(const SimTerminal& sim, const char* kind, std::chrono::milliseconds timeout = 20s) {
  std::string found;
  discoverytest::WaitUntil(
      [&] {
        for (const std::string& line : sim.records())
          if (JsonString(line, "kind") == kind) found = line;
        return !found.empty();
      },
      timeout);
  return found;
}

class PairingLoopbackTest : public ::testing::Test, public discoverytest::LoopbackBlock {
 protected:
  void SetUp() override {
    discoverytest::ResetDiscoveryState();
    pairingtest::ResetPairingState();
    pairingtest::WriteTestConstants();
    tb::CopyText(g_localSN, "REGISTER-1");
    RegisterPairingResponder();
    SetPairingReplyTimeoutMs(0);
    SetPairingCodeWaitMs(0);
  }
  void TearDown() override {
    g_udpServer.StopLANThread();
    g_hRandomDlg = nullptr;
    g_hMainWnd = nullptr;
    discoverytest::ResetDiscoveryState();
    pairingtest::ResetPairingState();
    pairingtest::RemoveTestConstants();
    WithSelectedTerminal([](ST_TerminalInfo& t) { ClearTerminalInfo(&t); });
  }

  // The user chose the terminal in the selection window.
  void Choose(const std::string& sn) {
    WithSelectedTerminal([&](ST_TerminalInfo& t) {
      ClearTerminalInfo(&t);
      t.commType = 2;
      tb::CopyText(t.sn, sn);
      tb::CopyText(t.address, Terminal() + ":8080");
      tb::CopyText(t.authTypes, "DCA");
    });
  }
  std::string SimConfig(const std::string& members = "") const {
    return "{" + pairingtest::SimConstants() + ",\"sn\":\"" + kTerminalSn + "\"" + (members.empty() ? "" : ",") +
           members + "}";
  }

  // This register starts the pairing; the terminal's user types what the register shows
  // (typed(code) gives what is typed; empty: nothing).
  PairingResult PairAsInitiator(SimTerminal& sim, const std::function<std::string(const std::string&)>& typed,
                                std::string* code = nullptr) {
    CHandshakeAuth auth;
    auth.StartAuth(window_.handle());
    PairingWindow::Posted show;
    if (!window_.waitFor(WM_SHOW_PAIRING_CODE, &show)) return {"(no code shown)", ""};
    OpenPairingDialog(window_.handle());  // the dialog opens on the code
    EXPECT_EQ(show.lParam, kShowPairingCode);
    EXPECT_TRUE(IsDigits(show.data, 8)) << show.data;
    if (code != nullptr) *code = show.data;
    const std::string entry = typed(show.data);
    if (!entry.empty()) sim.play("{\"type_code\":\"" + entry + "\"}");
    return window_.result();
  }

  // The terminal starts the pairing; the register's user types what entry(code) gives, or
  // nothing when it gives an empty text (the caller then completes the step itself).
  std::string StartFromTerminal(SimTerminal& sim, const std::string& extra = "") {
    sim.play("{\"pair\":{\"to\":\"" + Library() + "\"" + (extra.empty() ? "" : ",") + extra + "}}");
    return JsonString(Record(sim, "pair_code"), "code");
  }

  // The terminal's side succeeded, and this side stored the status "1" with the keys the terminal
  // derived. Returns the terminal's record of the outcome.
  std::string ExpectPairedWithTheSameKeys(const SimTerminal& sim) {
    const std::string simResult = Record(sim, "pair_result");
    EXPECT_EQ(Member(simResult, "ok"), "true") << simResult;
    const auto stored = StoredPairingOf(kTerminalSn);
    EXPECT_EQ(stored.status, "1");
    EXPECT_EQ(stored.dataKey, Member(simResult, "data_key"));
    EXPECT_EQ(stored.hmacKey, Member(simResult, "hmac_key"));
    return simResult;
  }

  // No key of this pairing in the database files or the log.
  void ExpectNoKeyTextIn(const std::string& bytes, const std::string& simResult, const std::string& code) {
    for (const char* member : {"data_key", "hmac_key", "session_key", "ptk"}) {
      const std::string value = Member(simResult, member);
      ASSERT_FALSE(value.empty()) << member;
      EXPECT_EQ(bytes.find(value), std::string::npos) << member;
    }
    EXPECT_EQ(bytes.find(code), std::string::npos) << "the pairing code";
    tb::store::TerminalKeys keys;
    ASSERT_EQ(CTerminalDB::GetInstance()->SelectTerminalKeysFromSN(kTerminalSn, &keys), 0);
    ASSERT_FALSE(keys.eccPrivate.empty());
    EXPECT_EQ(bytes.find(keys.eccPrivate), std::string::npos) << "the private key";
  }

  PairingWindow window_;
};

TEST_F(PairingLoopbackTest, AsInitiatorBothSidesHoldTheSameKeysAndNothingSecretIsWrittenInClear) {
  Use(61);
  pairingtest::LogInFolder log;
  SimTerminal sim("pairing", SimConfig(), Terminal());
  ASSERT_TRUE(sim.ready());
  Choose(kTerminalSn);
  std::string code;
  const PairingResult result = PairAsInitiator(sim, [](const std::string& c) { return c.substr(4); }, &code);
  EXPECT_EQ(result.code, "SUCC");
  EXPECT_EQ(result.message, "successful!");

  const std::string simResult = ExpectPairedWithTheSameKeys(sim);
  EXPECT_EQ(StoredPairingOf(kTerminalSn).random1, code);
  EXPECT_EQ(SnapshotSelectedTerminal().authStatus, std::string("1"));
  // The request carried the first half only.
  const std::string request = JsonString(Record(sim, "pair_request"), "text");
  EXPECT_NE(request.find("\"random\":\"" + code.substr(0, 4) + "\""), std::string::npos) << request;
  EXPECT_EQ(request.find(code), std::string::npos);

  ExpectNoKeyTextIn(pairingtest::TerminalDatabaseBytes() + log.text(), simResult, code);
}

TEST_F(PairingLoopbackTest, AsResponderTheUsersCodeCompletesThePairingAndOnlyThePeerIsMarked) {
  Use(62);
  pairingtest::LogInFolder log;
  ASSERT_TRUE(g_udpServer.StartLANThread());
  SimTerminal sim("pairing", SimConfig(), Terminal());
  ASSERT_TRUE(sim.ready());
  g_hMainWnd = window_.handle();
  Choose("ANOTHER-TERMINAL");  // the window shows another terminal as chosen

  const std::string code = StartFromTerminal(sim);
  ASSERT_EQ(code.size(), 8u);
  PairingWindow::Posted ask;
  ASSERT_TRUE(window_.waitFor(WM_SHOW_PAIRING_CODE, &ask));
  OpenPairingDialog(window_.handle());
  EXPECT_EQ(ask.lParam, kAskPairingCode);
  EXPECT_EQ(ask.data, code.substr(0, 4));
  EXPECT_TRUE(ConfirmPairingCode(code.substr(4)));

  const std::string simResult = ExpectPairedWithTheSameKeys(sim);
  EXPECT_EQ(SnapshotSelectedTerminal().authStatus, std::string(""));  // not the terminal that paired
  EXPECT_EQ(StoredPairingOf("ANOTHER-TERMINAL").status, "");
  PairingWindow::Posted none;
  EXPECT_FALSE(window_.waitFor(WM_PAIRING_RESULT, &none, 200ms));  // a terminal's pairing posts no success

  ExpectNoKeyTextIn(pairingtest::TerminalDatabaseBytes() + log.text(), simResult, code);
}

// As initiator: every way the terminal's side can fail leaves the terminal unpaired and tells the
// dialog why.
TEST_F(PairingLoopbackTest, AsInitiatorEveryFailureIsReportedAndStoresNothing) {
  const auto right = [](const std::string& c) { return c.substr(4); };
  const auto wrong = [](const std::string& c) { return std::string(1, c[4] == '9' ? '0' : c[4] + 1) + c.substr(5); };
  const auto none = [](const std::string&) { return std::string(); };
  const struct {
    const char* name;
    const char* sim;
    std::function<std::string(const std::string&)> typed;
    const char* code;
    std::vector<std::string> messages;  // any of them
  } cases[] = {
      {"terminal refuses", R"("answer_request":"REJE")", none, "REJE", {"user cancel!"}},
      {"terminal answers with a cancel", R"("answer_request":"cancel")", none, "FAIL",
       {"the terminal cancelled the pairing"}},
      {"wrong digits typed on the terminal", "", wrong, "FAIL",
       {"Decrypted public key failed", "verify signature fail"}},
      {"request answer badly signed", R"("sign_request":"bad")", right, "FAIL", {"verify signature fail"}},
      {"KCV off by one character", R"("kcv":"off_by_one")", right, "FAIL", {"The kcv comparison is incorrect."}},
      {"KCV of nine characters", R"("kcv":"short")", right, "FAIL", {"The kcv comparison is incorrect."}},
      {"KCV of eleven characters", R"("kcv":"long")", right, "FAIL", {"The kcv comparison is incorrect."}},
      {"empty KCV", R"("kcv":"empty")", right, "FAIL", {"The kcv comparison is incorrect."}},
      {"KCV badly signed", R"("sign_approve":"bad")", right, "FAIL", {"verify kcv signature fail"}},
      {"approve refused", R"("answer_approve":"REJE")", right, "REJE", {"user cancel!"}},
      {"no answer in time", R"("answer_request":"silent","silent_s":5)", none, "FAIL", {"no answer from the terminal"}},
      {"an answer that is no pairing message", R"("answer_request":"garbage")", none, "FAIL",
       {"the terminal's answer cannot be read"}},
  };
  int block = 100;  // to 111
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pairingtest::ResetPairingState();
    Use(block++);
    SetPairingReplyTimeoutMs(std::string(c.name) == "no answer in time" ? 300 : 0);
    SimTerminal sim("pairing", SimConfig(c.sim), Terminal());
    ASSERT_TRUE(sim.ready());
    Choose(kTerminalSn);
    const PairingResult result = PairAsInitiator(sim, c.typed);
    EXPECT_EQ(result.code, c.code);
    EXPECT_NE(std::find(c.messages.begin(), c.messages.end(), result.message), c.messages.end()) << result.message;
    const auto stored = StoredPairingOf(kTerminalSn);
    EXPECT_NE(stored.status, "1");
    EXPECT_EQ(stored.dataKey, "");
    EXPECT_EQ(stored.hmacKey, "");
    EXPECT_NE(SnapshotSelectedTerminal().authStatus, std::string("1"));
  }
}

// As responder: the user's wrong number of digits, a cancel, silence and a terminal's malformed
// random refuse the request; wrong digits or a bad signature never pair.
TEST_F(PairingLoopbackTest, AsResponderTheUserMustConfirmTheRightFourDigits) {
  enum Entry { kConfirm, kRefusedEntry, kCancel, kNothing, kNoDialog };
  const struct {
    const char* name;
    std::string pairExtra;
    Entry entry;
    std::string typed;       // for kConfirm / kRefusedEntry; "wrong": the right ones changed
    std::string answerCode;  // the request's answer as the terminal got it
    std::string answerMessage;
    std::vector<std::string> simReasons;  // the terminal's outcome (any of them)
  } cases[] = {
      {"three digits", "", kRefusedEntry, "567", "REJE", "user cancel!", {"refused: REJE"}},
      {"five digits", "", kRefusedEntry, "56789", "REJE", "user cancel!", {"refused: REJE"}},
      {"letters", "", kRefusedEntry, "5a7b", "REJE", "user cancel!", {"refused: REJE"}},
      {"cancelled", "", kCancel, "", "REJE", "user cancel!", {"refused: REJE"}},
      {"no entry in time", "", kNothing, "", "REJE", "user cancel!", {"refused: REJE"}},
      {"wrong digits", "", kConfirm, "wrong", "SUCC", "successful!", {"decrypt", "sign"}},
      {"a random of letters", R"("random":"12a4")", kNoDialog, "", "REJE", "invalid random", {"refused: REJE"}},
      {"a random of five digits", R"("random":"12345")", kNoDialog, "", "REJE", "invalid random", {"refused: REJE"}},
      {"approve badly signed", R"("sign":"bad")", kConfirm, "", "SUCC", "successful!", {"refused: no answer"}},
  };
  int block = 112;  // to 120
  g_hMainWnd = window_.handle();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    pairingtest::ResetPairingState();
    Use(block++);
    SetPairingCodeWaitMs(c.entry == kNothing ? 300 : 0);
    ASSERT_TRUE(g_udpServer.StartLANThread());
    SimTerminal sim("pairing", SimConfig(), Terminal());
    ASSERT_TRUE(sim.ready());
    const std::string code = StartFromTerminal(sim, c.pairExtra);
    PairingWindow::Posted ask;
    if (c.entry == kNoDialog) {
      EXPECT_FALSE(window_.waitFor(WM_SHOW_PAIRING_CODE, &ask, 1s));
    } else {
      ASSERT_TRUE(window_.waitFor(WM_SHOW_PAIRING_CODE, &ask));
      OpenPairingDialog(window_.handle());
      std::string typed = c.typed.empty() ? code.substr(4) : c.typed;
      if (c.typed == "wrong") typed = std::string(1, code[4] == '9' ? '0' : code[4] + 1) + code.substr(5);
      if (c.entry == kConfirm || c.entry == kRefusedEntry) {
        EXPECT_EQ(ConfirmPairingCode(typed), c.entry == kConfirm) << typed;
      }
      if (c.entry == kCancel) CancelPairingCode();
    }
    const std::string simResult = Record(sim, "pair_result");
    EXPECT_EQ(Member(simResult, "ok"), "false") << simResult;
    const std::string reason = Member(simResult, "reason");
    EXPECT_NE(std::find(c.simReasons.begin(), c.simReasons.end(), reason), c.simReasons.end()) << reason;
    std::string firstAnswer;
    for (const std::string& line : sim.records())
      if (JsonString(line, "kind") == "pair_answer" && firstAnswer.empty()) firstAnswer = JsonString(line, "text");
    EXPECT_EQ(Member(firstAnswer, "code"), c.answerCode) << firstAnswer;
    EXPECT_EQ(Member(firstAnswer, "message"), c.answerMessage);
    if (std::string(c.name) == "approve badly signed") {
      const PairingResult posted = window_.result();
      EXPECT_EQ(posted.code, "FAIL");
      EXPECT_EQ(posted.message, "verify signature fail");
    }
    const auto stored = StoredPairingOf(kTerminalSn);
    EXPECT_NE(stored.status, "1");
    EXPECT_EQ(stored.dataKey, "");
    g_udpServer.StopLANThread();
  }
}

// An approve from a stranger's address, or naming another terminal, gets no answer and leaves
// the pending pairing as it was; the terminal's own approve then completes it.
TEST_F(PairingLoopbackTest, AsResponderOnlyThePendingTerminalMayApprove) {
  Use(63);
  ASSERT_TRUE(g_udpServer.StartLANThread());
  SimTerminal sim("pairing", SimConfig(), Terminal());
  ASSERT_TRUE(sim.ready());
  g_hMainWnd = window_.handle();
  const std::string code = StartFromTerminal(
      sim, R"("extra_approves":[{"from":")" + Stranger() + R"("},{"sn":"ANOTHER-SN"}])");
  PairingWindow::Posted ask;
  ASSERT_TRUE(window_.waitFor(WM_SHOW_PAIRING_CODE, &ask));
  ASSERT_TRUE(ConfirmPairingCode(code.substr(4)));
  const std::string simResult = Record(sim, "pair_result");
  EXPECT_EQ(Member(simResult, "ok"), "true") << simResult;
  int extra = 0;
  for (const std::string& line : sim.records())
    if (JsonString(line, "kind") == "extra_approve_answer") {
      ++extra;
      EXPECT_EQ(JsonString(line, "text"), "") << line;
    }
  EXPECT_EQ(extra, 2);
  EXPECT_EQ(StoredPairingOf(kTerminalSn).status, "1");
  EXPECT_EQ(StoredPairingOf("ANOTHER-SN").status, "");
}

TEST_F(PairingLoopbackTest, AsResponderACancelIsAnsweredWithSuccessAndChangesNothing) {
  Use(64);
  ASSERT_TRUE(g_udpServer.StartLANThread());
  SimTerminal sim("pairing", SimConfig(), Terminal());
  ASSERT_TRUE(sim.ready());
  sim.play("{\"cancel\":{\"to\":\"" + Library() + "\"}}");
  const std::string answer = JsonString(Record(sim, "cancel_answer"), "text");
  EXPECT_EQ(Member(answer, "msgType"), "cancel_auth");
  EXPECT_EQ(Member(answer, "code"), "SUCC");
  EXPECT_EQ(Member(answer, "message"), "");
  EXPECT_EQ(Member(answer, "sn"), "REGISTER-1");
  PairingStage stage = PairingStage::kAwaitingCode;
  CurrentPairingSession(&stage);
  EXPECT_EQ(stage, PairingStage::kIdle);
}

// Stopping a pairing whose terminal never answers is prompt, posts nothing and leaves no thread.
TEST_F(PairingLoopbackTest, StopAuthEndsAPairingThatWaitsForTheTerminal) {
  Use(65);
  SimTerminal sim("pairing", SimConfig(R"("answer_request":"silent","silent_s":30)"), Terminal());
  ASSERT_TRUE(sim.ready());
  Choose(kTerminalSn);
  CHandshakeAuth auth;
  auth.StartAuth(window_.handle());
  PairingWindow::Posted show;
  ASSERT_TRUE(window_.waitFor(WM_SHOW_PAIRING_CODE, &show));
  auth.StartAuth(window_.handle());  // a new start stops the one before
  ASSERT_TRUE(window_.waitFor(WM_SHOW_PAIRING_CODE, &show));
  const auto before = std::chrono::steady_clock::now();
  auth.StopAuth();
  EXPECT_LT(std::chrono::steady_clock::now() - before, tbtest::PatientLimit(1s));
  EXPECT_FALSE(auth.IsPairing());
  PairingWindow::Posted result;
  EXPECT_FALSE(window_.waitFor(WM_PAIRING_RESULT, &result, 300ms));
  EXPECT_NE(StoredPairingOf(kTerminalSn).status, "1");
}

// A terminal on a serial line gets the request as a discovery frame; no answer is awaited there,
// so the step ends as failed.
TEST_F(PairingLoopbackTest, OnASerialLineTheRequestGoesOutAndTheStepFails) {
  SimTerminal sim("serial", R"({"replies":[{"silent":true}]})");
  ASSERT_TRUE(sim.ready());
  WithSelectedTerminal([&](ST_TerminalInfo& t) {
    ClearTerminalInfo(&t);
    t.commType = 1;
    tb::CopyText(t.sn, kTerminalSn);
    tb::CopyText(t.serialPort, sim.ptyName());
  });
  {
    CHandshakeAuth auth;
    auth.StartAuth(window_.handle());
    OpenPairingDialog(window_.handle());
    const PairingResult result = window_.result();
    EXPECT_EQ(result.code, "FAIL");
    EXPECT_EQ(result.message, "no answer is awaited on a serial line");
  }
  ASSERT_TRUE(sim.waitForRecords(1, 5000));
  const std::string frame = sim.records()[0];
  EXPECT_EQ(JsonString(frame, "marker"), "/*discover*/");
  const std::string payload = JsonString(frame, "payload");
  EXPECT_EQ(Member(payload, "msgType"), "request_auth");
  EXPECT_TRUE(IsDigits(Member(payload, "random"), 4)) << payload;
  tb::link::CloseSerialPort();
}

}  // namespace
