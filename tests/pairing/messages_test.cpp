// The pairing messages as built (members, order, values) and as read (which role takes which
// member, refusals instead of cuts, a request inside a discovery document), and what the log
// shows of them.
#include <cjson/cJSON.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "../discovery/discovery_fixture.h"
#include "discovery/discovery_documents.h"
#include "discovery/discovery_intake.h"
#include "discovery/terminal_admission.h"
#include "pairing/auth_item.h"
#include "pairing/auth_messages.h"
#include "pairing/pairing_crypto.h"
#include "pairing/pairing_responder.h"
#include "pairing/pairing_session.h"
#include "pairing_fixture.h"
#include "platform/clock.h"
#include "platform/socket.h"
#include "platform/text.h"
#include "runtime/log_limits.h"
#include "store/terminal_db.h"

namespace {

std::vector<std::string> Keys(const std::string& text) {
  std::vector<std::string> keys;
  cJSON* root = cJSON_Parse(text.c_str());
  for (const cJSON* m = root != nullptr ? root->child : nullptr; m != nullptr; m = m->next) keys.push_back(m->string);
  cJSON_Delete(root);
  return keys;
}

using Members = std::vector<std::string>;

TEST(PairingMessagesTest, EachMessageHasItsMembersInOrderAsOneCompactLine) {
  const InstallationConstants constants = pairingtest::TestConstants();
  ST_AuthItem initiator{};
  std::string request, approve;
  ASSERT_EQ(PackRequestAuth("REG-1", &initiator, &request), 0);
  EXPECT_TRUE(IsDigits(initiator.random1, kPairingCodeDigits));
  EXPECT_STREQ(initiator.authType, "DCA");
  ASSERT_NE(initiator.eccPubInitiator[0], '\0');

  ST_AuthItem responder{};
  tb::CopyText(responder.sn, "REG-1");
  tb::CopyText(responder.random1, initiator.random1);
  std::string answer, approveAnswer;
  ASSERT_EQ(PackRequestAuthAnswer(constants, "TERM-1", &responder, &answer), 0);
  EXPECT_TRUE(IsDigits(responder.random2, kPairingCodeDigits));
  tb::CopyText(initiator.sn, "TERM-1");
  tb::CopyText(initiator.random2, responder.random2);
  ASSERT_EQ(PackApproveAuth(constants, "REG-1", initiator, &approve), 0);
  tb::CopyText(responder.datakcv, "0123456789");
  ASSERT_EQ(PackApproveAuthAnswer("TERM-1", responder, &approveAnswer), 0);

  const struct {
    const char* name;
    std::string text;
    Members keys;
  } cases[] = {
      {"request", request, {"authType", "initiation", "model", "random", "sn", "msgType"}},
      {"completed answer",
       answer,
       {"authType", "model", "random", "sn", "msgType", "random", "eccPub", "sign", "code", "message"}},
      {"refusal", PackRequestAuthRefusal("TERM-1", "REJE", "user cancel!"),
       {"authType", "model", "sn", "msgType", "code", "message"}},
      {"approve", approve, {"authType", "eccPub", "model", "sign", "sn", "msgType"}},
      {"approve answer", approveAnswer, {"authType", "dataKcv", "model", "sign", "sn", "code", "message", "msgType"}},
      {"cancel answer", PackCancelAuthAnswer("TERM-1"), {"authType", "model", "sn", "msgType", "code", "message"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Keys(c.text), c.keys) << c.name;
    ASSERT_GE(c.text.size(), 2u);
    EXPECT_EQ(c.text.substr(c.text.size() - 2), "\r\n") << c.name;
    EXPECT_EQ(c.text.find("\n"), c.text.size() - 1) << c.name;  // one line
    EXPECT_EQ(c.text.find("\":"), c.text.find("\":\"")) << c.name;  // no blank between tokens: every value a text
  }
  EXPECT_NE(request.find("\"random\":\"" + std::string(initiator.random1, 4) + "\""), std::string::npos);
  EXPECT_EQ(request.find(initiator.random1), std::string::npos);  // the second half never goes out
  EXPECT_NE(request.find("\"sn\":\"REG-1\""), std::string::npos);
  EXPECT_NE(answer.find("\"random\":\"" + std::string(responder.random2) + "\",\"sn\""), std::string::npos);
  EXPECT_NE(answer.find("\"code\":\"SUCC\",\"message\":\"successful!\""), std::string::npos);
  EXPECT_NE(approveAnswer.find("\"dataKcv\":\"0123456789\""), std::string::npos);
  EXPECT_NE(PackCancelAuthAnswer("T").find("\"code\":\"SUCC\",\"message\":\"\""), std::string::npos);
}

// The initiator reads the completed answer: the wrapped key opens under the same four texts and
// the signature covers both randoms and the key.
TEST(PairingMessagesTest, TheCompletedAnswerProvesTheRespondersKey) {
  const InstallationConstants constants = pairingtest::TestConstants();
  ST_AuthItem responder{};
  tb::CopyText(responder.sn, "REG-1");
  tb::CopyText(responder.random1, "12345678");
  std::string answer;
  ASSERT_EQ(PackRequestAuthAnswer(constants, "TERM-1", &responder, &answer), 0);
  ST_AuthItem read{};
  tb::CopyText(read.random1, "12345678");
  ASSERT_TRUE(ReadAuthMessage(answer.data(), answer.size(), kPairingInitiator, &read));
  std::vector<unsigned char> wrapped, signature;
  ASSERT_TRUE(DecodeBase64(read.eccPubResponder, &wrapped));
  SecretBytes der;
  ASSERT_EQ(DecryptEccPublicKey(constants, {"REG-1", "TERM-1", "12345678", read.random2}, wrapped.data(),
                                wrapped.size(), &der),
            0);
  EXPECT_EQ(EncodeBase64(der.bytes.data(), der.bytes.size()), responder.eccPubResponder);
  ASSERT_TRUE(DecodeBase64(read.sign, &signature));
  EXPECT_EQ(VerifyEcdsaSignature(responder.eccPubResponder,
                                 std::string("12345678") + read.random2 + UpperHex(der.bytes.data(), der.bytes.size()),
                                 signature.data(), signature.size()),
            0);
}

TEST(PairingMessagesTest, EachRoleTakesItsMembersAndSuccessGatesTheKeys) {
  const std::string responderSuccess =
      R"({"sn":"T1","code":"SUCC","message":"successful!","random":"87654321","eccPub":"E","dataKcv":"K","sign":"S"})";
  const std::string responderRefusal = R"({"sn":"T1","code":"REJE","message":"user cancel!","random":"87654321",)"
                                       R"("eccPub":"E","dataKcv":"K","sign":"S"})";
  const std::string initiatorRequest = R"({"SN":"R1","sn":"R2","Random":"1234","ECCPUB":"E","sign":"S","datakcv":"K"})";
  const struct {
    const char* name;
    const std::string& text;
    int role;
    const char *sn, *code, *random1, *random2, *initiatorKey, *responderKey, *kcv, *sign;
  } cases[] = {
      {"answer with SUCC", responderSuccess, kPairingInitiator, "T1", "SUCC", "", "87654321", "", "E", "K", "S"},
      {"answer with REJE", responderRefusal, kPairingInitiator, "T1", "REJE", "", "", "", "", "", ""},
      // keys in any case, the first occurrence counting; no code: no KCV
      {"request", initiatorRequest, kPairingResponder, "R1", "", "1234", "", "E", "", "", "S"},
  };
  for (const auto& c : cases) {
    ST_AuthItem item{};
    ASSERT_TRUE(ReadAuthMessage(c.text.data(), c.text.size(), c.role, &item)) << c.name;
    EXPECT_STREQ(item.sn, c.sn) << c.name;
    EXPECT_STREQ(item.code, c.code) << c.name;
    EXPECT_STREQ(item.random1, c.random1) << c.name;
    EXPECT_STREQ(item.random2, c.random2) << c.name;
    EXPECT_STREQ(item.eccPubInitiator, c.initiatorKey) << c.name;
    EXPECT_STREQ(item.eccPubResponder, c.responderKey) << c.name;
    EXPECT_STREQ(item.datakcv, c.kcv) << c.name;
    EXPECT_STREQ(item.sign, c.sign) << c.name;
  }
  // An absent member leaves its field as it was.
  ST_AuthItem item{};
  tb::CopyText(item.model, "KEPT");
  const std::string sparse = R"({"msgType":"cancel_auth"})";
  ASSERT_TRUE(ReadAuthMessage(sparse.data(), sparse.size(), kPairingResponder, &item));
  EXPECT_STREQ(item.model, "KEPT");
  EXPECT_STREQ(item.msgType, "cancel_auth");
}

TEST(PairingMessagesTest, AMessageThatCannotBeStoredWholeIsRefusedAndChangesNothing) {
  const std::string sn63(63, 'S'), sn64(64, 'S');
  const struct {
    const char* name;
    std::string text;
    bool read;
  } cases[] = {
      {"serial number of 63 characters", R"({"sn":")" + sn63 + R"("})", true},
      {"serial number of 64 characters", R"({"sn":")" + sn64 + R"("})", false},
      {"random of 16 characters", R"({"random":"1234567890123456"})", false},
      {"a number for a text", R"({"sn":"T","random":1234})", false},
      {"an object for a text", R"({"msgType":{"a":1}})", false},
      {"an array", R"(["request_auth"])", false},
      {"not JSON", "request_auth", false},
      {"cut short", R"({"sn":"T")", false},
      {"empty", "", false},
      {"a serial number that is not UTF-8", "{\"sn\":\"T\xFF\xFE\"}", false},
      {"a model with a right-to-left override", "{\"sn\":\"T\",\"model\":\"X\xE2\x80\xAE\"}", false},
      {"a look-alike serial number with a blank", R"({"sn":"T "})", false},
      {"a blank inside a serial number", R"({"sn":"T 1"})", true},
  };
  for (const auto& c : cases) {
    ST_AuthItem item{};
    tb::CopyText(item.sn, "BEFORE");
    EXPECT_EQ(ReadAuthMessage(c.text.data(), c.text.size(), kPairingResponder, &item), c.read) << c.name;
    if (!c.read) {
      EXPECT_STREQ(item.sn, "BEFORE") << c.name;
    }
  }
}

TEST(PairingMessagesTest, TheLogNeverShowsTheCodeOrTheRandom) {
  pairingtest::LogInFolder log;
  LogAuthMessage("\nsent:", R"({"random":"40963172","RANDOM":71829304,"sn":"TERM-1"})");
  LogAuthMessage("\nsent:", "not json 40963172");
  const std::string text = log.text();
  EXPECT_NE(text.find(R"("random":"****","RANDOM":"****","sn":"TERM-1")"), std::string::npos) << text;
  EXPECT_EQ(text.find("40963172"), std::string::npos);
  EXPECT_EQ(text.find("71829304"), std::string::npos);
}

TEST(PairingMessagesTest, DrawnDigitsAreEightDecimalDigits) {
  char code[kPairingCodeDigits + 1];
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(DrawDigits(code));
    EXPECT_TRUE(IsDigits(code, kPairingCodeDigits)) << code;
  }
  EXPECT_FALSE(IsDigits("1234", kPairingCodeDigits));
  EXPECT_FALSE(IsDigits("1234567a", kPairingCodeDigits));
  EXPECT_FALSE(IsDigits("１２３４", kCodeHalfDigits));  // full-width digits are not ASCII
}

}  // namespace

namespace {

// A discovery document that carries a pairing request is also read as one, so a known terminal's
// pairing rows exist; the pairing in progress is not touched. A serial number nobody knows gets
// no rows.
TEST(PairingMessagesTest, ADiscoveredRequestRecordsAKnownTerminalsPairingRows) {
  discoverytest::ResetDiscoveryState();
  pairingtest::ResetPairingState();
  RegisterPairingResponder();  // as the library does when it loads
  CTerminalDB::GetInstance()->InsertDiscoverTerminal("SIM-D1", "T650", "", "0", "", "", "1", false);
  const uint64_t session = BeginPairingSession(PairingStage::kInitiating, ST_AuthItem{}, "");
  for (const char* sn : {"SIM-D1", "SIM-UNKNOWN"}) {
    const std::string document = discoverytest::TerminalDocument(
        sn, "127.0.0.9:8080", "[]", R"({"msgType":"request_auth","random":"1234","authType":"DCA"})");
    ST_TerminalInfo record{};
    ASSERT_TRUE(UnPackDiscoverItem(kIntakeFromTcpServer, kDiscoveryChannelLan, document.data(), document.size(),
                                   "127.0.0.9", &record));
  }
  const auto stored = pairingtest::StoredPairingOf("SIM-D1");
  EXPECT_TRUE(stored.keysRead);
  EXPECT_EQ(stored.random1, "1234");
  EXPECT_EQ(stored.status, "");
  EXPECT_FALSE(pairingtest::StoredPairingOf("SIM-UNKNOWN").keysRead);
  PairingSession copy;
  EXPECT_TRUE(CopyPairingSession(session, &copy));
  EndPairingSession(session);
  pairingtest::ResetPairingState();
  discoverytest::ResetDiscoveryState();
}

int PairingRows(const char* table) {
  tb::store::ResultTable rows;
  const std::string sql = std::string("SELECT COUNT(*) FROM ") + table + ";";
  CTerminalDB::GetInstance()->QueryTable(sql.c_str(), {}, rows);
  return rows.rows() == 1 ? std::atoi(rows.cell(0, 0)) : -1;
}

// A stranger sending cancel_auth under ever new serial numbers is answered, and stores nothing;
// the pairing peer and a known terminal still get their rows.
TEST(PairingMessagesTest, OnlyKnownTerminalsAndThePairingPeerGetPairingRows) {
  discoverytest::ResetDiscoveryState();
  pairingtest::ResetPairingState();
  tb::net::StopSignal stop;
  for (int i = 0; i < 500; ++i) {
    const std::string cancel = R"({"msgType":"cancel_auth","sn":"STRANGER-)" + std::to_string(i) + R"("})";
    std::string reply;
    ASSERT_TRUE(RespondToPairingMessage(cancel, kMessageCancelAuth, "127.0.0.9", stop, &reply)) << i;
    ASSERT_NE(reply.find("SUCC"), std::string::npos) << reply;
  }
  EXPECT_EQ(PairingRows("T_DEVICE_AUTH_NIFO"), 0);
  EXPECT_EQ(PairingRows("T_DEVICE_CERT_KEY_INFO"), 0);

  ST_AuthItem peer{};
  tb::CopyText(peer.sn, "PEER-1");
  const uint64_t session = BeginPairingSession(PairingStage::kInitiating, peer, "");
  CTerminalDB::GetInstance()->InsertDiscoverTerminal("KNOWN-1", "T650", "", "0", "", "", "1", false);
  for (const char* sn : {"PEER-1", "KNOWN-1", "STRANGER-X"}) {
    ST_AuthItem item{};
    tb::CopyText(item.sn, sn);
    RecordAuthPeer(item, nullptr);
  }
  EndPairingSession(session);
  EXPECT_EQ(PairingRows("T_DEVICE_AUTH_NIFO"), 2);
  EXPECT_FALSE(pairingtest::StoredPairingOf("STRANGER-X").keysRead);
  pairingtest::ResetPairingState();
  discoverytest::ResetDiscoveryState();
}

// Every column of sn's pairing, key and pinned-address rows, as stored.
std::string PairingRowsOf(const char* sn) {
  std::string all;
  for (const char* table : {"T_DEVICE_AUTH_NIFO", "T_DEVICE_CERT_KEY_INFO", "paired_terminal_address"}) {
    tb::store::ResultTable rows;
    const std::string sql = std::string("SELECT * FROM ") + table + " WHERE sn = ?;";
    EXPECT_EQ(CTerminalDB::GetInstance()->QueryTable(sql.c_str(), {sn}, rows), 0) << table;
    for (int r = 0; r < rows.rows(); ++r)
      for (int c = 0; c < rows.columns(); ++c) all += std::string(rows.cell(r, c)) + "|";
    all += "\n";
  }
  return all;
}

// A flood of pairing messages that are refused (from strangers naming terminals nobody knows, an
// approve nobody awaits, text that is no JSON), each handled as the TCP server's lane does, costs
// the log one line a second per cause, and never shows a refused message whole.
TEST(PairingMessagesTest, AFloodOfRefusedMessagesCostsTheLogOneLineASecondPerCauseAndNeverTheirText) {
  discoverytest::ResetDiscoveryState();
  pairingtest::ResetPairingState();
  RegisterPairingResponder();
  pairingtest::LogInFolder log;
  tb::SetClockForTest([] { return int64_t{1765712096000}; });  // one second for the whole flood
  tb::net::StopSignal stop;
  for (int i = 0; i < 100; ++i) {
    const std::string sn = "STRANGER-" + std::to_string(i);
    const std::pair<std::string, int> messages[] = {
        {R"({"authType":"XX","msgType":"cancel_auth","random":"4321","sn":")" + sn + R"("})", kMessageCancelAuth},
        {R"({"msgType":"approve_auth","eccPub":"SECRETKEY","sn":")" + sn + R"("})", kMessageApproveAuth},
        {"not json " + sn, kMessageCancelAuth}};
    for (const auto& [message, type] : messages) {
      LogLinesOfOnePieceEveryTwoSeconds lines("pairing messages handled");
      std::string reply;
      RespondToPairingMessage(message, type, "10.0.0.7", stop, &reply);
    }
  }
  tb::SetClockForTest(nullptr);
  const std::string text = log.text();
  const auto count = [&](const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(count("not written: the terminal is neither known nor pairing"), 1u) << text;
  EXPECT_EQ(count("refused: no answered request of that terminal awaits it"), 1u) << text;
  EXPECT_EQ(count("not a JSON object"), 1u) << text;
  for (const char* whole :
       {"\"random\":\"4321\"", "\"msgType\":\"approve_auth\"", "SECRETKEY", "STRANGER-1", "not json"})
    EXPECT_EQ(count(whole), 0u) << whole << "\n" << text;
  EXPECT_LT(std::count(text.begin(), text.end(), '\n'), 20) << text;
}

// A paired terminal's rows change only through the peer at the address it was paired at: a
// cancel_auth or a request_auth naming it from anywhere else leaves them byte for byte, also once
// its channel row is gone (the terminal fell quiet), and the log says why.
TEST(PairingMessagesTest, APairedTerminalsRowsChangeOnlyFromWhereItWasPaired) {
  discoverytest::ResetDiscoveryState();
  pairingtest::ResetPairingState();
  RegisterPairingResponder();
  pairingtest::LogInFolder log;
  CTerminalDB* db = CTerminalDB::GetInstance();
  db->InsertDiscoverTerminal("GEN-P", "T650", "", "0", "", "", "1", false);
  db->InsertTerminalChannel("GEN-P", "127.0.0.9:8080", "http", "0", "", "0", "1", false);
  db->InsertTerminalAuthInfo("GEN-P", "1", "DCA", "DCA", "900");
  db->InsertTerminalCertKeyInfo("GEN-P", "PRIVATE", "PUBLIC", "12345678", "87654321", "DATAKEY", "HMACKEY");
  EXPECT_FALSE(MovePairedTerminal("GEN-P", "127.0.0.9"));  // pinned where it is
  const std::string before = PairingRowsOf("GEN-P");
  ASSERT_NE(before.find("127.0.0.9:8080"), std::string::npos) << before;

  const std::string cancel = R"({"authType":"XX","msgType":"cancel_auth","random":"4321","sn":"GEN-P"})";
  const std::string request = discoverytest::TerminalDocument(
      "GEN-P", "127.0.0.77:8080", "[]", R"({"msgType":"request_auth","random":"4321","authType":"XX"})");
  tb::net::StopSignal stop;
  for (bool quiet : {false, true}) {
    SCOPED_TRACE(quiet ? "channel row gone" : "channel row stored");
    if (quiet) db->DeleteTerminalChannel("GEN-P");
    std::string reply;
    ASSERT_TRUE(RespondToPairingMessage(cancel, kMessageCancelAuth, "127.0.0.77", stop, &reply));
    EXPECT_NE(reply.find("SUCC"), std::string::npos) << reply;
    ST_TerminalInfo record{};
    EXPECT_FALSE(UnPackDiscoverItem(kIntakeFromTcpServer, kDiscoveryChannelLan, request.data(), request.size(),
                                    "127.0.0.77", &record));
    EXPECT_EQ(PairingRowsOf("GEN-P"), before);
  }
  EXPECT_NE(log.text().find("pairing rows of GEN-P not written: it is paired at 127.0.0.9:8080 and the message came "
                            "from 127.0.0.77"),
            std::string::npos)
      << log.text();

  // The terminal itself, at its pinned address, is heard as before; its pairing stays.
  std::string reply;
  ASSERT_TRUE(RespondToPairingMessage(cancel, kMessageCancelAuth, "127.0.0.9", stop, &reply));
  EXPECT_NE(PairingRowsOf("GEN-P"), before);
  EXPECT_EQ(pairingtest::StoredPairingOf("GEN-P").status, "1");
  pairingtest::ResetPairingState();
  discoverytest::ResetDiscoveryState();
}

}  // namespace
