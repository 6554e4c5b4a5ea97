#include "api/abort_worker.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <string_view>

#include "api/exchange_worker.h"
#include "api/request_registry.h"
#include "exchange/casp_reader.h"
#include "exchange/casp_writer.h"
#include "exchange/current_terminal.h"
#include "exchange/dispatch_awaiting.h"
#include "exchange/dispatch_results.h"
#include "exchange/exchange_id.h"
#include "exchange/received_card_mask.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/usb_ports.h"
#include "exchange/reply_answer.h"
#include "exchange/service_types.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook_link.h"

namespace {

using tb::CopyText;
using tb::FieldView;

constexpr std::string_view kLanSourcePrefix = "wifi-";
constexpr std::string_view kSerialSourcePrefix = "USB-";
constexpr size_t kLibraryExchangeIdLength = 32;

void LogRow(const ST_CaspExchange& row) {
  LogPrintf("stCaspExchange.channelSource:%s\n", row.channelSource);
  LogPrintf("stCaspExchange.relayTarget:%s\n", row.relayTarget);
  LogPrintf("stCaspExchange.packageName:%s\n", row.packageName);
  LogPrintf("stCaspExchange.serviceId:%s\n", row.serviceId);
}

// The exchange to abort and the journal row that says where it went. An identification the
// library did not make (any length but 32) stands for the last exchange sent. A row that names no
// channel is replaced by the last exchange's row; a row that names the channel but no terminal is
// kept, so the abort never goes to another exchange's terminal.
void FindAbortedExchange(AbortState& state) {
  char last[33];
  CopyLastExchangeId(last, sizeof last);
  if (tb::FieldLength(state.orgExchangeIdentification) != kLibraryExchangeIdLength) {
    CopyText(state.orgExchangeIdentification, last);
  }
  state.row = ST_CaspExchange{};
  GetCaspExchange(state.orgExchangeIdentification, &state.row);
  LogPrintf("m_orgExchangeIdentification:%s\n", state.orgExchangeIdentification);
  LogPrintf("g_lastExchangeId:%s\n", last);
  if (state.row.channelSource[0] == '\0') {
    LogPrintf("m_orgExchangeIdentification stCaspExchange channelSource and relayTarget is empty.\n");
    LogRow(state.row);
    GetCaspExchange(last, &state.row);  // a missing row leaves the record as it was
    LogPrintf("g_lastExchangeId:%s,%s,%s\n", last, state.row.channelSource, state.row.relayTarget);
  }
  LogRow(state.row);
}

// Makes the aborted exchange's terminal and channel current, and takes the abort's own channel
// from the row: "wifi-" and the LAN address, or "USB-" and the serial port. The abort's port is
// the row's; the port restored from the local setting only stands in when the row names none.
ST_TerminalInfo TakeAbortedChannel(AbortState& state) {
  RestoreLocalSetting();
  const std::string_view source = FieldView(state.row.channelSource);
  return WithSelectedTerminal([&](ST_TerminalInfo& current) {
    CopyText(current.sn, FieldView(state.row.relayTarget));
    bool rowNamedPort = false;
    if (source.size() > kLanSourcePrefix.size()) {
      if (source.substr(0, kLanSourcePrefix.size()) == kLanSourcePrefix) {
        const std::string_view address = source.substr(kLanSourcePrefix.size());
        current.commType = COMM_TYPE_LAN;
        CopyText(current.address, address);
        state.commType = COMM_TYPE_LAN;
        CopyText(state.lanAddress, address);
      } else if (source.substr(0, kSerialSourcePrefix.size()) == kSerialSourcePrefix) {
        current.commType = COMM_TYPE_SERIAL;
        state.commType = COMM_TYPE_SERIAL;
        CopyText(state.serialPort, source.substr(kSerialSourcePrefix.size()));
        rowNamedPort = true;
      }
    }
    if (!rowNamedPort && current.commType == COMM_TYPE_SERIAL && current.serialPort[0] != '\0') {
      CopyText(state.serialPort, FieldView(current.serialPort));
    }
    return ST_TerminalInfo(current);
  });
}

void FillAbortRecord(const AbortJob& job, ST_AbrtReq& record) {
  const AbortState& state = job.state;
  ST_CaspDeviceHeader& header = record.Hdr;
  GetIsoDateTime(header.CreDtTm);
  CopyText(header.XchgId, FieldView(state.exchangeIdentification));
  EnsureLocalSerialNumber(kFallbackLocalSN);
  CopyLocalSerialNumber(header.InitgPty.Id, sizeof header.InitgPty.Id);
  CopyText(header.InitgPty.Tp, "MERC");
  CopyText(header.MsgFctn, "SSAB");
  CopyText(header.PrtcolVrsn, "5.0");
  ST_RcptPty& party = header.RcptPty;
  CopyText(party.Id, FieldView(state.row.relayTarget));
  CopyText(party.OrgServiceId, FieldView(state.row.serviceId));
  CopyText(party.ServiceId, FieldView(state.row.serviceId));
  CopyText(party.OrgPkgName, FieldView(state.row.packageName));
  CopyText(party.PkgName, FieldView(state.row.packageName));
  ST_Tracblt& trace = header.Tracblt;
  CopyText(trace.PrtcolVrsn, "5.0");
  CopyText(trace.RlayId.Id, FieldView(header.InitgPty.Id));
  CopyText(trace.TracDtTmIn, FieldView(header.CreDtTm));
  CopyText(trace.TracDtTmOut, FieldView(header.CreDtTm));
  CopyText(record.CnttTp, "DATA");
  CopyText(record.AbrtRsn, FieldView(job.abortReason));
  CopyText(record.XchgId, FieldView(state.orgExchangeIdentification));
  CopyText(record.TxSucss, "true");
}

// The LAN road: the abort goes to the aborted exchange's host and port. A transport failure
// removes no terminal. Documents streamed ahead of the final reply reach the outcome through the
// reply dispatch while the post runs.
void AbortOverLan(AbortOutcome& outcome, ST_CommChannel& channel, const char* xml, const char* exchangeId) {
  std::unique_ptr<char[]> reply(new (std::nothrow) char[kReplyBufferSize]());
  if (!reply) {
    ForgetAwaitingReply(exchangeId);
    outcome.Fail(-4, "Communication Error.");
    return;
  }
  int replyLength = 0;
  const int rc = SendAndRecvMessage(&channel, kCaspRequestMarker, xml,
                                    static_cast<int>(strnlen(xml, kCaspMessageBufferSize)), reply.get(), &replyLength,
                                    false, kLanTimeoutMs);
  reply[kReplyBufferSize - 1] = '\0';
  if (rc != 0) {
    ForgetAwaitingReply(exchangeId);
    if (g_logEnabled.load()) LogPrintf("RecvAbort:%s\n", MaskReceivedCardDataForLog(reply.get()).c_str());
    if (!tb::link::FailedExchangeMayHaveReached(rc)) {
      outcome.NotReached();
      return;
    }
    // The terminal may have taken the abort: whether it did is unknown.
    char text[kFailureTextSize];
    tb::link::DescribeFailedExchange(rc, reply.get(), text, sizeof text);
    LogPrintf("onAbortError(%d):%s (exchange %s)\n", -200, text, exchangeId);
    outcome.Fail(-200, text);
    return;
  }
  const std::string_view text = ReceivedReply(reply.get(), replyLength);
  SaveReceivedExchangeFor(exchangeId, text);
  ForgetAwaitingReply(exchangeId);  // the transfer is over: nothing more comes for it
  if (text.empty()) {
    LogPrintf("RecvAbort:%s\n", "");
    LogPrintf("onAbortError(%d):%s\n", -200, kEmptyReplyText);
    outcome.Fail(-200, kEmptyReplyText);
    return;
  }
  outcome.Document(text, true);
}

// The serial road: the reply comes on the serial receive thread, whose dispatch hands it to the
// outcome; the worker waits for it and ends the abort itself when none came in time.
void AbortOverSerial(AbortOutcome& outcome, ST_CommChannel& channel, const char* xml, const char* exchangeId) {
  const auto deadline = std::chrono::steady_clock::now() + tb::link::ReplyTimeout();
  // The port is this program's before the abort leaves, as for any exchange.
  tb::link::SerialUse use;
  const tb::link::SerialClaim claim = tb::link::UseSerialPort(&channel, tb::link::PortUse::kExchange, &use);
  if (claim == tb::link::SerialClaim::kHeldElsewhere) {
    ReportSerialPortHeld(exchangeId, channel, outcome);
    return;
  }
  if (claim != tb::link::SerialClaim::kHeld ||
      tb::link::SendOnUse(use, kCaspRequestMarker, xml, static_cast<int>(strnlen(xml, kCaspMessageBufferSize))) !=
          1) {
    ForgetAwaitingReply(exchangeId);
    LogPrintf("onError(%d):%s\n", -501, kSerialSendFailed);
    outcome.Fail(-501, kSerialSendFailed);
    return;
  }
  if (outcome.WaitReported(deadline)) return;
  AbandonAwaitingReply(exchangeId);  // a reply that comes later is journalled as late, not reported
  LogPrintf("onError(%d):%s (exchange %s)\n", -501, kNoReplyText, exchangeId);
  outcome.Fail(-501, kNoReplyText);
}

}  // namespace

void RunAbort(AbortJob& job) {
  AbortOutcome& outcome = *job.outcome;
  EndOnLeaving endOnLeaving(outcome);
  if (ExchangeOutcome::HostSilenced()) return;  // the process exits: nothing more is sent
  AbortState& state = job.state;
  std::unique_ptr<ST_AbrtReq> record(new (std::nothrow) ST_AbrtReq());
  std::unique_ptr<char[]> xml(new (std::nothrow) char[kCaspMessageBufferSize]());
  if (!record || !xml) {
    LogPrintf("Communication Error(%d):%s\n", -4, "out of memory");
    outcome.Fail(-4, "Communication Error.");
    return;
  }
  if (state.exchangeIdentification[0] == '\0') CreateExchangeId(state.exchangeIdentification);
  outcome.SetExchangeId(state.exchangeIdentification);

  FindAbortedExchange(state);
  const ST_TerminalInfo current = TakeAbortedChannel(state);
  CopyText(state.targetSN, FieldView(state.row.relayTarget));
  FillAbortRecord(job, *record);
  job.writeBack(state);
  outcome.SetChannel(state.commType, state.orgExchangeIdentification);

  // Every check below judges the abort's own channel, the one the aborted exchange went out on:
  // the current terminal restored from the local setting may name no port at all when the
  // exchange took an explicit route.
  ST_TerminalInfo channelTerminal{};
  channelTerminal.commType = state.commType;
  CopyText(channelTerminal.sn, FieldView(current.sn));
  CopyText(channelTerminal.address, FieldView(state.lanAddress));
  CopyText(channelTerminal.serialPort, FieldView(state.serialPort));

  if (state.commType == COMM_TYPE_SERIAL && state.serialPort[0] != '\0' &&
      !tb::link::IsSerialPortPresent(state.serialPort)) {
    char text[160];
    std::snprintf(text, sizeof text, "The selected terminal [%s] does not exist.\nPlease select the service again.",
                  channelTerminal.sn);
    LogPrintf("onError(%d):%s\n", -501, text);
    outcome.Fail(-501, text);
    return;
  }

  if (!PackAbort(*record, xml.get(), kCaspMessageBufferSize)) {
    // The writer has logged why; nothing cut is ever sent.
    outcome.Fail(-4, "Communication Error.");
    return;
  }
  // The journal row names the abort's own channel, so that its serial reply finds the abort.
  SentExchangeContext context;
  context.terminal = &channelTerminal;
  context.serviceTypeName = "Abort";
  context.outcome = job.outcome;
  // Only an exchange still awaiting its reply as the abort leaves can be aborted by it.
  outcome.NoteAbortedAwaiting(IsAwaitingReply(state.orgExchangeIdentification));
  const int journalled = SaveSentDeviceExchange(&record->Hdr, "", xml.get(), true, context);
  if (journalled != 0) {
    ReportJournalNotWritten(state.exchangeIdentification, journalled, outcome);
    return;
  }
  LoadTerminalChannel();

  const char* exchangeId = state.exchangeIdentification;
  const bool reachable = (state.commType == COMM_TYPE_LAN && state.lanAddress[0] != '\0') ||
                         (state.commType == COMM_TYPE_SERIAL && state.serialPort[0] != '\0');
  if (!reachable) {
    ForgetAwaitingReply(exchangeId);
    ReportMissingChannel(channelTerminal, outcome);
    return;
  }
  ST_CommChannel channel{};
  channel.commType = state.commType;
  CopyText(channel.portName, FieldView(state.serialPort));
  channel.baudRate = 115200;
  channel.dataBits = 8;
  char ip[sizeof state.lanAddress] = {};
  int port = kDefaultLanPort;
  SplitLanAddress(state.lanAddress, ip, &port);
  CopyText(channel.host, ip);
  channel.port = port;

  if (state.commType == COMM_TYPE_LAN) {
    AbortOverLan(outcome, channel, xml.get(), exchangeId);
  } else if (state.commType == COMM_TYPE_SERIAL) {
    AbortOverSerial(outcome, channel, xml.get(), exchangeId);
  }
}

// ---- AbortOutcome ----

void AbortOutcome::SetChannel(int commType, const char* abortedExchange) {
  errorCode_.store(ReplyErrorCode(commType));
  lan_.store(commType == COMM_TYPE_LAN);
  CopyText(abortedExchange_, abortedExchange);
}

void AbortOutcome::Document(std::string_view text, bool final) {
  if (g_logEnabled.load()) LogPrintf("RecvAbort:%s\n", MaskReceivedCardDataForLog(text).c_str());
  if (!final) {
    LogPrintf("interim document of exchange %s journalled, not reported\n", exchangeId());
    return;
  }
  std::unique_ptr<ST_SvcRspn> response(new (std::nothrow) ST_SvcRspn());
  const char* why = "out of memory";
  ReplyVerdict verdict = ReplyVerdict::kUnreadable;
  CaspReplyShape shape{};  // outlives why, which may point into it
  if (response) {
    // An abort's reply carries its result code alone: no body is asked of it.
    static constexpr ReplyAnswerRules kRules = {"SaleToPOISvcRspn", nullptr, false, nullptr, nullptr};
    CaspReplyRoot root{};
    const CaspReplyStatus status = ReadCaspReply(text, *response, &root, &shape);
    verdict = JudgeReply(status, root, shape, response->Hdr, FieldView(response->SvcCntt), kRules, exchangeId(),
                         &why);
  }
  ST_Abort_Result result{};
  if (verdict == ReplyVerdict::kAnswer) {
    BuildResult(*response, &result);
    verdict = JudgeResultCode(FieldView(result.response), &why);
  }
  if (verdict != ReplyVerdict::kAnswer) {
    char message[320];
    if (verdict == ReplyVerdict::kRejected) {
      DescribeRejection(FieldView(response->Rjct.RjctRsn), FieldView(response->Rjct.AddtlInf), message,
                        sizeof message);
    } else {
      DescribeUnansweredReply(verdict, why, message, sizeof message);
    }
    LogPrintf("onAbortError(%d):%s (exchange %s)\n", errorCode_.load(), message, exchangeId());
    Fail(errorCode_.load(), message);
    return;
  }
  CopyText(result.exchangeIdentification, exchangeId());
  // Only an abort the terminal confirmed over LAN marks the aborted exchange, and only when that
  // exchange was still awaiting its reply as the abort left: an exchange that had ended already
  // keeps the outcome it ended with.
  if (lan_.load() && std::strcmp(result.response, "SUCC") == 0) {
    if (abortedAwaiting_.load()) {
      MarkExchangeAborted(abortedExchange_);
    } else {
      LogPrintf("exchange %s was not awaiting its reply when the abort left; its row is not marked aborted\n",
                abortedExchange_);
    }
  }
  Report(result);
}

void AbortOutcome::NotReached() {
  ST_Abort_Result result{};
  CopyText(result.response, "FAIL");
  CopyText(result.exchangeIdentification, exchangeId());
  Report(result);
}

void AbortOutcome::Report(const ST_Abort_Result& result) {
  End([&] {
    if (callbacks_.onResult != nullptr) callbacks_.onResult(result);
  });
}

void AbortOutcome::ReportError(int code, const char* text) {
  if (callbacks_.onError != nullptr) callbacks_.onError(code, text);
}

void AbortOutcome::Finished() { tb::EndRequestExchange(origin_, originId_); }
