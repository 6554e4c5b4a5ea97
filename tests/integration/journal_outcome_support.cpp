#include "journal_outcome_support.h"

#include <chrono>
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

void JournalPaymentTest::TearDown() {
  apitest::PaymentTest::TearDown();
  tb::link::SetReplyTimeout(std::chrono::milliseconds(0));
  tb::link::CloseSerialPort();
  tb::link::SetUsbSerialEnumerator(nullptr);
}

std::string StartPayment(const std::function<bool(CPayment*)>& route) {
  CPayment* payment = CreatePayment();
  if (payment == nullptr) return "";
  std::string id;
  if (route(payment) && Payment_totalAmount(payment, "1.00") &&
      Payment_startAsyncExchange(payment, &apitest::kRecordingCallbacks)) {
    char exchangeId[64] = {};
    // The identification is written back before the request is journalled and sent.
    tbtest::WaitUntil([&] {
      Payment_exchangeIdentification(payment, exchangeId);
      return exchangeId[0] != '\0';
    });
    id = exchangeId;
  }
  DestroyPayment(payment);  // the worker holds what it needs
  return id;
}

JournalledExchange ReadJournal(const std::string& exchangeId) {
  JournalledExchange out;
  ST_CaspExchange row{};
  if (GetCaspExchange(exchangeId.c_str(), &row) != 0) return out;
  out.found = true;
  out.status = row.status;
  out.receiveTime = row.receiveTime;
  out.respExchangeMsgId = row.respExchangeMsgId;
  if (row.respExchangeMsgId[0] != '\0') {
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
  tb::link::SetUsbSerialEnumerator([ptyName](std::vector<tb::link::UsbSerialDevice>* out) {
    out->push_back({"USB\\VID_0403&PID_6001\\1", ptyName});
    return true;
  });
}

std::string PaymentReply(const std::string& exchangeId, const char* result, const char* authorizationCode) {
  return std::string("<?xml version=\"1.0\"?><Document><SaleToPOISvcRspn><Hdr><XchgId>") + exchangeId +
         "</XchgId><MsgFctn>SFSP</MsgFctn><RcptPty><Id>T-1</Id></RcptPty></Hdr><SvcRspn><PmtRspn><SaleTxId><TxRef>"
         "R-1</TxRef></SaleTxId><RtlrPmtRslt><ReqdTx><TxDtls><TtlAmt>1.00</TtlAmt></TxDtls></ReqdTx><TxRspn>"
         "<AuthstnRslt><AuthstnCd>" +
         authorizationCode + "</AuthstnCd></AuthstnRslt></TxRspn></RtlrPmtRslt></PmtRspn><Rspn><Rspn>" + result +
         "</Rspn></Rspn><SvcCntt>FSPP</SvcCntt></SvcRspn></SaleToPOISvcRspn></Document>";
}

}  // namespace journaltest
