#include "exchange/reply_answer.h"

#include <cstdio>
#include <cstring>

#include "platform/text.h"

namespace {

constexpr std::string_view kRejectionRoot = "SaleToPOIMsgRjctn";

}  // namespace

ReplyVerdict JudgeReply(CaspReplyStatus status, const CaspReplyRoot& root, const ST_CaspHeader& header,
                        std::string_view serviceContent, const ReplyAnswerRules& rules, const char* exchangeId,
                        const char** why) {
  *why = "";
  if (status != CaspReplyStatus::kReply && status != CaspReplyStatus::kRejection) {
    *why = CaspReplyStatusText(status);
    return ReplyVerdict::kUnreadable;
  }
  const std::string_view rootName = tb::FieldView(root.name);
  // A rejection of the message answers any request; it says why the terminal refused it.
  if (rootName != kRejectionRoot) {
    if (rootName != rules.root) {
      *why = "another kind of message";
      return ReplyVerdict::kNotTheAnswer;
    }
    if (rules.messageFunction != nullptr && tb::FieldView(header.MsgFctn) != rules.messageFunction) {
      *why = "another message function";
      return ReplyVerdict::kNotTheAnswer;
    }
    if (rules.serviceContent != nullptr && !serviceContent.empty() && serviceContent != rules.serviceContent) {
      *why = "another service";
      return ReplyVerdict::kNotTheAnswer;
    }
  }
  const std::string_view replyId = tb::FieldView(header.XchgId);
  if (replyId.empty()) {
    *why = "no exchange identification";
    return ReplyVerdict::kNotTheAnswer;
  }
  if (exchangeId == nullptr || replyId != exchangeId) {
    *why = "another exchange";
    return ReplyVerdict::kNotTheAnswer;
  }
  return ReplyVerdict::kAnswer;
}

void DescribeUnansweredReply(ReplyVerdict verdict, const char* why, char* out, size_t size) {
  const char* what = verdict == ReplyVerdict::kUnreadable ? "The terminal's reply could not be read"
                                                          : "The terminal's reply does not answer this request";
  std::snprintf(out, size, "%s (%s); the outcome is unknown.", what, why != nullptr ? why : "");
}
