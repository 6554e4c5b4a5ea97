/*
 * Drives whole payments through the library's C interface against a scripted serial peer and reads
 * back what the journal kept of them. A test presents the peer's pseudo-terminal as a port, starts
 * payments on it, and uses the returned exchange identifications as keys for every later look-up.
 * The journal is read by two paths: through the library's own calls, or straight from the database
 * file on a separate read-only connection. The scripted replies carry authorisation codes derived
 * from their exchange, which lets a test tell whose reply ended up where.
 */
#include "journal_outcome_support.h"

#include <sqlite3.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "exchange/journal.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "store/terminal_db.h"
#include "test_support.h"

namespace journaltest {
namespace {

// Each test process keeps its journal in a folder of its own: a test that holds its journal
// locked for a minute must not hold up the journal of another test running beside it.
[[maybe_unused]] const tbtest::HostEnvironment& g_host = tbtest::IsolatedHost();

}  // namespace

// The time-out, the open port and the enumerator belong to the process, so left as they are they
// would reach the next test run in it.
void JournalPaymentTest::TearDown() {
  apitest::PaymentTest::TearDown();
  tb::link::SetReplyTimeout(std::chrono::milliseconds(0));
  tb::link::CloseSerialPort();
  tb::link::SetUsbSerialEnumerator(nullptr);
}

std::string StartPayment(const std::function<bool(CPayment*)>& route, const ST_Payment_Callback_Func& callbacks) {
  CPayment* payment = CreatePayment();
  if (payment == nullptr) return "";
  std::string id;
  if (route(payment) && Payment_totalAmount(payment, "1.00") &&
      Payment_startAsyncExchange(payment, &callbacks)) {
    // Zeroed so that the first byte shows whether an identification has been written yet.
    char exchangeId[64] = {};
    // The identification is written back before the request is journalled and sent.
    tbtest::WaitUntil([&] {
      Payment_exchangeIdentification(payment, exchangeId);
      return exchangeId[0] != '\0';
    });
    // If the wait runs out the buffer is still empty, and the caller gets the same "" as for a
    // payment that did not start.
    id = exchangeId;
  }
  DestroyPayment(payment);  // the worker holds what it needs
  return id;
}

std::vector<std::string> StartPaymentsOnLine(const hostile::SerialPeer& line, int count,
                                             const ST_Payment_Callback_Func& callbacks) {
  PresentPty(line.ptyName());
  std::vector<std::string> ids;
  for (int i = 0; i < count; ++i) {
    ids.push_back(StartPayment([&](CPayment* p) { return Payment_terminalOnUart(p, line.ptyName().c_str()); },
                               callbacks));
    EXPECT_EQ(32u, ids.back().size());
    // The peer counts requests from its own start, so it must not have answered any before this
    // call: payment 0 waits for a count of 1, payment 1 for 2.
    EXPECT_TRUE(tbtest::WaitUntil([&] { return line.requests() == i + 1; }, std::chrono::seconds(30)));
  }
  return ids;
}

// A missing row leaves found false; a row without a reply, or whose message cannot be read, leaves
// replyMessage empty.
JournalledExchange ReadJournal(const std::string& exchangeId) {
  JournalledExchange out;
  ST_CaspExchange row{};
  if (GetCaspExchange(exchangeId.c_str(), &row) != 0) return out;
  out.found = true;
  out.status = row.status;
  out.receiveTime = row.receiveTime;
  out.respExchangeMsgId = row.respExchangeMsgId;
  if (row.respExchangeMsgId[0] != '\0') {
    // One buffer serves every call, so calls must not overlap; clearing its first byte drops the
    // previous call's reply.
    static char message[8192];
    message[0] = '\0';
    if (CTerminalDB::GetInstance()->SelectCaspExchangeMsgFromRequestId(row.requestId, row.respExchangeMsgId,
                                                                       message) == 0) {
      out.replyMessage = message;
    }
  }
  return out;
}

void PresentPty(const std::string& ptyName) {
  // The name is captured by value because the enumerator outlives this call.
  tb::link::SetUsbSerialEnumerator([ptyName](std::vector<tb::link::UsbSerialDevice>* out) {
    out->push_back({"USB\\VID_0403&PID_6001\\1", ptyName});
    return true;
  });
}

// The texts go in unescaped, so they must hold no XML markup; the amount is 1.00 whatever the
// payment asked for.
std::string PaymentReply(const std::string& exchangeId, const char* result, const char* authorizationCode) {
  return std::string("<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><XchgId>") + exchangeId +
         "</XchgId><MsgFctn>SFSP</MsgFctn><RcptPty><Id>T-1</Id></RcptPty></Hdr><SvcRspn><PmtRspn><SaleTxId><TxRef>"
         "R-1</TxRef></SaleTxId><RtlrPmtRslt><ReqdTx><TxDtls><TtlAmt>1.00</TtlAmt></TxDtls></ReqdTx><TxRspn>"
         "<AuthstnRslt><AuthstnCd>" +
         authorizationCode + "</AuthstnCd></AuthstnRslt></TxRspn></RtlrPmtRslt></PmtRspn><Rspn><Rspn>" + result +
         "</Rspn></Rspn><SvcCntt>FSPP</SvcCntt></SvcRspn></SaleToPOISvcRspn></Document>";
}

namespace {

// The first column of the first row of a query with one bound text, read from the journal file at
// databasePath through a connection of its own ("" when there is none).
std::string JournalScalar(const std::string& databasePath, const char* sql, const std::string& bound) {
  // Failure to open, a bad query, no row and a NULL column all come back as "".
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(databasePath.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_busy_timeout(db, 1000);
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) == SQLITE_OK) {
      sqlite3_bind_text(stmt, 1, bound.c_str(), -1, SQLITE_TRANSIENT);
      if (sqlite3_step(stmt) == SQLITE_ROW && sqlite3_column_text(stmt, 0) != nullptr)
        value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    sqlite3_finalize(stmt);
  }
  // SQLite may hand out a handle even when opening fails, so it is closed on both paths, after the
  // statement is finalized.
  sqlite3_close(db);
  return value;
}

constexpr char kStrayIdStart[] = "5772a9e7";

}  // namespace

// What the journal file holds of an exchange: its reply message ("" when none).
std::string StoredReplyOf(const std::string& databasePath, const std::string& exchangeId) {
  // The inner join gives no row while the exchange names no reply message, hence "".
  return JournalScalar(databasePath,
                       "SELECT m.message FROM casp_exchange e JOIN casp_exchange_msg m ON m.requestId = "
                       "e.requestId AND m.type = e.respExchangeMsgId WHERE e.exchangeId = ?1",
                       exchangeId);
}

std::string StrayId(int n) {
  // Eight characters of prefix, 24 zero-padded digits and the terminator make 33; the 32
  // characters match the length expected of real identifications.
  char id[33];
  std::snprintf(id, sizeof id, "%s%024d", kStrayIdStart, n);
  return id;
}

std::string AuthorisationOf(const std::string& exchangeId) { return "A-" + exchangeId.substr(0, 8); }

std::chrono::steady_clock::time_point StraysThenFinals::finalsWrittenAt() const {
  return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(finalsWritten->load()));
}

StraysThenFinals AnswerBehindStrays(std::shared_future<void> go) {
  StraysThenFinals script;
  script.finalsWritten = std::make_shared<std::atomic<std::chrono::steady_clock::rep>>(0);
  // Shared, since the two steps' lambdas are copied into separate writes and must still see one
  // string.
  auto first = std::make_shared<std::string>();  // the peer's thread runs the steps one after the other
  hostile::Step holdFirst;
  holdFirst.writes.push_back([first](const std::string& id) {
    *first = id;
    // An empty write sends nothing, yet it still runs and records the identification, which a step
    // without writes could not do.
    return std::string();
  });
  const auto final = [](const std::string& id, const std::string& authorisation) {
    return hostile::SerialFrame(hostile::kReplyMarker, PaymentReply(id, "SUCC", authorisation.c_str()))(id);
  };
  hostile::Step answer;
  answer.writes.push_back([go, final](const std::string&) {
    // Blocks the peer's own thread, so the promise behind go must be kept before the peer can
    // finish.
    go.wait();
    std::string strays;
    for (int n = 0; n < kStrayReplies; ++n) strays += final(StrayId(n), "STRAY");
    return strays;
  });
  answer.writes.push_back([first, final, written = script.finalsWritten](const std::string& second) {
    // Stamped before the bytes are returned for writing, so a delay measured from it includes the
    // write itself.
    written->store(std::chrono::steady_clock::now().time_since_epoch().count());
    // The second exchange's final precedes the first's, so replies arrive in the reverse order of
    // the requests.
    return final(second, AuthorisationOf(second)) + final(*first, AuthorisationOf(*first));
  });
  hostile::Step atOnce;
  atOnce.writes.push_back([final](const std::string& id) { return final(id, "NEXT-1"); });
  // The peer repeats its last step, so the third request and all later ones get the immediate
  // answer.
  script.steps = {holdFirst, answer, atOnce};
  return script;
}

int StrayRepliesIn(const std::string& databasePath) {
  // An unreadable journal yields "", which atoi turns into 0, the same as no strays.
  return std::atoi(JournalScalar(databasePath,
                                 "SELECT count(*) FROM casp_exchange_msg WHERE type = '0' AND requestId LIKE ?1 || '%' "
                                 "AND message LIKE '%<AuthstnCd>STRAY</AuthstnCd>%'",
                                 kStrayIdStart)
                       .c_str());
}

}  // namespace journaltest
