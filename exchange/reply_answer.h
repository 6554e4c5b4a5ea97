// Whether a document a terminal sent is the answer to a request: a reply is taken as the
// request's result only when it can be read, is a message of the kind that answers the request
// (or a rejection of it), and names the request's exchange. Anything else tells the host nothing
// about the outcome.
#pragma once

#include <string_view>

#include "exchange/casp_header.h"
#include "exchange/casp_reader.h"

// What answers one request class.
struct ReplyAnswerRules {
  const char* root;             // the message element of its replies ("SaleToPOISvcRspn")
  const char* messageFunction;  // the reply's Hdr/MsgFctn ("SFSP"); null: not checked
  const char* serviceContent;   // the reply's SvcCntt when the reply carries one; null: any
};

enum class ReplyVerdict {
  kAnswer,        // the request's answer (a result, or the terminal's rejection of the message)
  kUnreadable,    // not a document that can be read
  kNotTheAnswer,  // readable, but another kind of message or another exchange's
};

// Judges a document ReadCaspReply read with the given status, root and header. serviceContent is
// the reply's SvcCntt (empty when its record has none). *why receives a fixed text saying what
// was wrong (empty for an answer).
ReplyVerdict JudgeReply(CaspReplyStatus status, const CaspReplyRoot& root, const ST_CaspHeader& header,
                        std::string_view serviceContent, const ReplyAnswerRules& rules, const char* exchangeId,
                        const char** why);

// The error text of a final reply that is no answer: says what was wrong and that the outcome is
// unknown. Written into out[size].
void DescribeUnansweredReply(ReplyVerdict verdict, const char* why, char* out, size_t size);
