// Everything the reply dispatch does with a terminal's document before and after the reader:
// reading its heading (the exchange it names, interim or final, event or reply), matching the
// channel it came in on, splitting a LAN address and reading it strictly as a route, judging
// whether the document answers a request (here one sent under the identification the document
// names), and building every result record (Base64 of a transmission included) from what the
// reader made of the bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/casp_reader.h"
#include "exchange/current_terminal.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/dispatch_results.h"
#include "exchange/link/http_link.h"
#include "exchange/reply_answer.h"
#include "platform/text.h"

namespace {

template <typename Record, typename Result>
void Build(const Record& record) {
  Result result;
  BuildResult(record, &result);
}

template <typename Record, typename... Results>
void BuildAll(std::string_view text) {
  static Record record;
  ReadCaspReply(text, record);
  (Build<Record, Results>(record), ...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);

  CaspReplyHeading heading;
  ReadCaspReplyHeading(text, &heading);
  if (heading.event && !heading.interim) std::abort();  // an event notification is interim
  if (heading.status != CaspReplyStatus::kReply && (heading.exchangeId[0] != '\0' || heading.interim)) std::abort();
  const char* exchangeId = heading.exchangeId;

  const size_t half = text.size() / 2;
  ChannelSourcesMatch(std::string_view(text).substr(0, half), std::string_view(text).substr(half));

  char ip[32] = "";
  int port = 8080;
  SplitLanAddress(text.c_str(), ip, &port);
  // A route the strict reading takes is one the loose split reads the same way.
  if (tb::link::CheckLanRoute(text) == 0) {
    if (!tb::link::IsUsableHost(ip) || port < 1 || port > 65535) std::abort();
  }

  static ST_SvcRspn answer;
  CaspReplyRoot root{};
  CaspReplyShape shape{};
  const CaspReplyStatus status = ReadCaspReply(text, answer, &root, &shape);
  const ReplyAnswerRules rules = {"SaleToPOISvcRspn", "SFSP", size % 2 == 0, "FSPP", "PmtRspn"};
  const char* why = "";
  const ReplyVerdict verdict =
      JudgeReply(status, root, shape, answer.Hdr, tb::FieldView(answer.SvcCntt), rules, exchangeId, &why);
  // Nothing after the document, no longer identification, no field that did not fit, no interim
  // document and no body of another kind passes; the answer names the exchange its heading names.
  const bool trailing = status == CaspReplyStatus::kNulByte || status == CaspReplyStatus::kTrailingBytes;
  if (verdict == ReplyVerdict::kAnswer &&
      (trailing || shape.exchangeIdTooLong || shape.fieldFault[0] != '\0' || heading.interim ||
       tb::FieldView(shape.body) != "PmtRspn" || tb::FieldView(answer.Hdr.XchgId) != heading.exchangeId))
    std::abort();
  JudgeResultCode(tb::FieldView(answer.Rspn.Rspn), &why);
  char message[320];
  DescribeUnansweredReply(verdict, why, message, sizeof message);
  DescribeRejection(tb::FieldView(answer.Rjct.RjctRsn), tb::FieldView(answer.Rjct.AddtlInf), message, sizeof message);

  BuildAll<ST_SvcRspn, ST_Payment_Result, ST_PreAuth_Result, ST_PreAuthCompletion_Result,
           ST_AuthorizationAdjustment_Result, ST_Refund_Result, ST_Reversal_Result, ST_BalanceInquiry_Result,
           ST_CardAuthentication_Result, ST_Abort_Result>(text);
  BuildAll<ST_DvcRspn, ST_Display_Result, ST_NFCTag_Result, ST_Transmission_Result, ST_Print_Result>(text);
  BuildAll<ST_MsgStsRspn, ST_MessageStatus_Result>(text);
  BuildAll<ST_RcncltnRspn, ST_Reconciliation_Result>(text);
  // An event's name reaches the register whole, from the heading, or not at all.
  static ST_EvtNtfctn event;
  ReadCaspReply(text, event);
  stEventToNotifyParam param;
  if (BuildResult(event, heading.exchangeId, &param) && std::string_view(param.exchangeIdentification) != exchangeId)
    std::abort();
  return 0;
}
