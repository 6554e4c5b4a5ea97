// The request worker: fills the class's casp request record from the snapshot its start took,
// writes and journals the document, sends it over the chosen channel and ends the exchange
// through its outcome, which reports through the callbacks of the start (api/reply_delivery.h).
// One body for every request class that chooses a terminal; the class's traits (request_frame.h)
// supply what differs.
//
// Every road ends the exchange before the worker ends: a LAN reply or error, a serial reply (on
// the receive thread, while the worker waits for it), no serial reply within the reply time-out,
// the serial line closing, a missing channel, a route without a transport. Should a road ever
// leave it open, the worker ends it with an error as it leaves.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "api/display_content.h"
#include "api/reply_delivery.h"
#include "api/request_traits.h"
#include "api/resend_memory.h"
#include "exchange/received_card_mask.h"
#include "exchange/casp_request_records.h"
#include "exchange/current_terminal.h"
#include "exchange/exchange_id.h"
#include "exchange/journal.h"
#include "exchange/service_types.h"
#include "exchange/link/http_link.h"
#include "exchange/link/reply_timeout.h"
#include "exchange/link/serial_link.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "runtime/terminal_records.h"
#include "tallybrook/tallybrook_channel.h"
#include "tallybrook/tallybrook_link.h"
#include "tallybrook/tallybrook_request_frame.h"

// The destination block as the worker's snapshot holds it.
struct ST_DestinationBlock {
#define TB_DESTINATION_FIELD(name, width) char m_##name[width];
  TALLYBROOK_DESTINATION_FIELDS(TB_DESTINATION_FIELD)
#undef TB_DESTINATION_FIELD
};
#define TB_COPY_DESTINATION_FIELD(name, width) std::memcpy(dst.m_##name, src.m_##name, width);
#define TB_COPY_DESTINATION(target, source)                  \
  do {                                                       \
    auto& dst = (target);                                    \
    const auto& src = (source);                              \
    TALLYBROOK_DESTINATION_FIELDS(TB_COPY_DESTINATION_FIELD) \
  } while (0)

// The remembered routes of the settings, as they stood at the start.
struct ST_RememberedRoutes {
  char lanIp[32];
  char lanPort[32];
  char uart[16];
  char usb[16];
  char bluetooth[32];
};

template <class Traits>
struct ExchangeJob {
  std::shared_ptr<RequestOutcome<Traits>> outcome;  // how the exchange ends, with the start's callbacks
  typename Traits::Request* origin = nullptr;  // written back to only while it lives
  int originId = 0;
  typename Traits::Fields fields{};
  ST_DestinationBlock destination{};
  ST_RememberedRoutes remembered{};
  ST_TerminalInfo terminal{};       // the chosen terminal and its channel
  char currentServiceType[256]{};  // the service-type name the terminal choice recorded
  std::shared_ptr<const std::string> content;  // display and print: the object's own content
};

// Writes the request's message. A display or print message carries the object's own content:
// it is loaded into the writer's shared buffer and written while that buffer's lock is held, so
// no other request's content can mix in.
template <class Traits>
bool PackRequest(const ExchangeJob<Traits>& job, typename Traits::Record& record, char* xml) {
  if constexpr (tb::traits::SendsOwnContent<Traits>()) {
    std::lock_guard<tb::CriticalSection> hold(g_csDisplayContent);
    if (!SetDisplayContent(job.content ? std::string_view(*job.content) : std::string_view())) return false;
    return Traits::Pack(record, xml, kCaspMessageBufferSize);
  } else {
    return Traits::Pack(record, xml, kCaspMessageBufferSize);
  }
}

// Takes the chosen terminal (its channel filled in from the store when still missing), the
// remembered routes and the current service type, on the thread that starts the request, right
// after the choice.
void TakeStartSnapshot(ST_TerminalInfo& terminal, ST_RememberedRoutes& remembered,
                       char (&currentServiceType)[256]);

// Remote access of the recipient party: an explicit LAN route, else (for classes with device
// routes) the USB/UART and Bluetooth routes, else the remembered ones in the same order.
void FillRemoteAccess(const ST_DestinationBlock& destination, const ST_RememberedRoutes& remembered,
                      bool deviceRoutes, ST_RcptPty& party);

// The channel of a terminal as the transports take it ("ip:port", 8080 when no port is given).
void FillCommChannel(const ST_TerminalInfo& terminal, ST_CommChannel& channel);

// Removes a terminal whose LAN exchange failed from the discovery tables (terminal, channel and
// service rows). Its pairing rows stay, so a passing network fault does not force a new pairing.
void ForgetDiscoveredTerminal(const char* sn);

// Ends an exchange whose terminal has no channel: -1004 on LAN, -501 on a serial line, else -4.
void ReportMissingChannel(const ST_TerminalInfo& terminal, ExchangeOutcome& outcome);
// Ends an exchange whose request's journal row could not be written and synced: the request does
// not leave, so the host is told nothing was sent.
void ReportJournalNotWritten(const char* exchangeId, int storeResult, ExchangeOutcome& outcome);
// Ends an exchange whose route has no transport (Bluetooth): -4.
void ReportNoTransport(const ST_TerminalInfo& terminal, ExchangeOutcome& outcome);
// Ends an exchange whose serial port another program held for the whole wait: nothing was sent.
void ReportSerialPortHeld(const char* exchangeId, const ST_CommChannel& channel, ExchangeOutcome& outcome);

inline constexpr int kReplyBufferSize = 16384;
inline constexpr size_t kFailureTextSize = 320;
inline constexpr int kLanTimeoutMs = 60000;
inline constexpr char kCaspRequestMarker[] = "/*caspReq*/";
inline constexpr char kSerialSendFailed[] = "Serial port disconnected.Failed to send data.";

// The calling worker thread's message buffer (kCaspMessageBufferSize bytes) and reply buffer
// (kReplyBufferSize bytes), kept between its exchanges and never zeroed: the writer ends every
// document with a NUL and the transport every reply. Null when the memory cannot be had.
char* WorkerMessageBuffer();
char* WorkerReplyBuffer();

// The reply a LAN transfer left in a worker's reply buffer, every byte of it: a NUL byte is the
// terminal's, and what follows it is journalled and judged with the rest.
inline std::string_view ReceivedReply(const char* reply, int replyLength) {
  const size_t length = replyLength > 0 && replyLength < kReplyBufferSize ? static_cast<size_t>(replyLength)
                                                                          : strnlen(reply, kReplyBufferSize);
  return std::string_view(reply, length);
}

// Defined beside the request frame, which may touch the request's fields.
template <class Request>
void WriteBackExchangeId(Request* request, int id, const char* exchangeId);

// Ends the exchange with an error as the worker leaves, when no road has ended it.
class EndOnLeaving {
 public:
  explicit EndOnLeaving(ExchangeOutcome& outcome) : outcome_(outcome) {}
  ~EndOnLeaving() {
    if (outcome_.ended()) return;
    LogPrintf("onError(%d):%s (exchange %s)\n", -4, kExchangeAbandonedText, outcome_.exchangeId());
    AbandonAwaitingReply(outcome_.exchangeId());
    outcome_.Fail(-4, kExchangeAbandonedText);
  }
  EndOnLeaving(const EndOnLeaving&) = delete;
  EndOnLeaving& operator=(const EndOnLeaving&) = delete;

 private:
  ExchangeOutcome& outcome_;
};

// Fills the header and body of a request record from the job.
template <class Traits>
void FillRequestRecord(const ExchangeJob<Traits>& job, typename Traits::Record& record) {
  ST_CaspHeader& header = record.Hdr;
  if (Traits::kHeaderServiceTypeFromChoice) tb::CopyText(header.serviceType, job.currentServiceType);
  GetIsoDateTime(header.CreDtTm);
  if (job.destination.m_exchangeIdentification[0] != '\0') {
    tb::CopyText(header.XchgId, tb::FieldView(job.destination.m_exchangeIdentification));
  } else {
    CreateExchangeId(header.XchgId);
  }
  SetLastExchangeId(header.XchgId);
  // Every message names this register, also when an explicit route skipped the remember rules
  // that otherwise settle the fallback serial number.
  EnsureLocalSerialNumber(kFallbackLocalSN);
  CopyLocalSerialNumber(header.InitgPty.Id, sizeof header.InitgPty.Id);
  tb::CopyText(header.InitgPty.Tp, "MERC");
  tb::CopyText(header.MsgFctn, Traits::kMsgFctn);
  tb::CopyText(header.PrtcolVrsn, "5.0");
  tb::CopyText(record.CnttTp, "DATA");
  FillRemoteAccess(job.destination, job.remembered, Traits::kDeviceRoutes, header.RcptPty);
  Traits::Fill(job.fields, record);
  if constexpr (tb::traits::WritesTraceBlock<Traits>()) {
    ST_Tracblt& trace = record.Hdr.Tracblt;
    tb::CopyText(trace.PrtcolNm, tb::FieldView(job.terminal.parameter));
    tb::CopyText(trace.PrtcolVrsn, "5.0");
    tb::CopyText(trace.RlayId.Id, tb::FieldView(header.InitgPty.Id));
    GetIsoDateTime(trace.TracDtTmIn);
    tb::CopyText(trace.TracDtTmOut, tb::FieldView(trace.TracDtTmIn));
  }
  tb::CopyText(record.SvcCntt, Traits::kServiceContent);
  if (job.terminal.sn[0] != '\0') tb::CopyText(header.RcptPty.Id, tb::FieldView(job.terminal.sn));
  if (!job.terminal.services.empty()) {
    const ST_ServiceEntry& service = job.terminal.services.front();
    tb::CopyText(header.serviceType, tb::FieldView(service.serviceType));
    tb::CopyText(header.RcptPty.ServiceId, tb::FieldView(service.serviceId));
    tb::CopyText(header.RcptPty.PkgName, tb::FieldView(service.packageName));
    tb::CopyText(header.RcptPty.ShrtNm, tb::FieldView(service.serviceName));
  }
}

// The LAN road: post, journal the reply, read it and report. Documents the terminal streams
// ahead of its final reply reach the outcome through the reply dispatch while the post runs.
template <class Traits>
void ExchangeOverLan(const ExchangeJob<Traits>& job, const ST_CaspHeader& header, ST_CommChannel& channel,
                     const char* xml, int xmlLength) {
  RequestOutcome<Traits>& outcome = *job.outcome;
  char* const reply = WorkerReplyBuffer();
  if (reply == nullptr) {
    ForgetAwaitingReply(header.XchgId);
    outcome.Fail(-4, "Communication Error.");
    return;
  }
  reply[0] = '\0';  // the kept buffer holds the last exchange's reply until the transport writes this one's
  int replyLength = 0;
  const int rc = SendAndRecvMessage(&channel, kCaspRequestMarker, xml, xmlLength, reply, &replyLength, false,
                                    kLanTimeoutMs);
  reply[kReplyBufferSize - 1] = '\0';
  if (rc != 0) {
    ForgetAwaitingReply(header.XchgId);
    // A transfer the exit cut short says nothing about the terminal.
    if (!ExchangeOutcome::HostSilenced()) ForgetDiscoveredTerminal(job.terminal.sn);
    if (g_logEnabled.load())
      LogPrintf("on%sError(%d):%s\n", Traits::kName, -200, MaskReceivedCardDataForLog(reply).c_str());
    char text[kFailureTextSize];
    tb::link::DescribeFailedExchange(rc, reply, text, sizeof text);
    LogPrintf("on%sError(%d):%s (exchange %s)\n", Traits::kName, -200, text, header.XchgId);
    outcome.Fail(-200, text);
    return;
  }
  const std::string_view text = ReceivedReply(reply, replyLength);
  SaveReceivedExchangeFor(header.XchgId, text);
  ForgetAwaitingReply(header.XchgId);  // the transfer is over: nothing more comes for it
  if (text.empty()) {
    LogPrintf("on%sError(%d):%s\n", Traits::kName, -200, kEmptyReplyText);
    outcome.Fail(-200, kEmptyReplyText);
    return;
  }
  outcome.Document(text, true);
}

// The serial road: the reply comes on the serial receive thread, whose dispatch hands it to the
// outcome; the worker waits for the exchange to end, and ends it itself when no reply has come
// within the reply time-out, as a LAN transfer would.
template <class Traits>
void ExchangeOverSerial(const ExchangeJob<Traits>& job, const ST_CaspHeader& header, ST_CommChannel& channel,
                        const char* xml, int xmlLength) {
  RequestOutcome<Traits>& outcome = *job.outcome;
  const auto deadline = std::chrono::steady_clock::now() + tb::link::ReplyTimeout();
  // The port is this program's before the request leaves, and stays open after the exchange (for
  // late replies and the terminal's notifications): no other program reads the reply.
  tb::link::SerialUse use;
  const tb::link::SerialClaim claim = tb::link::UseSerialPort(&channel, tb::link::PortUse::kExchange, &use);
  if (claim == tb::link::SerialClaim::kHeldElsewhere) {
    ReportSerialPortHeld(header.XchgId, channel, outcome);
    return;
  }
  if (claim != tb::link::SerialClaim::kHeld ||
      tb::link::SendOnUse(use, kCaspRequestMarker, xml, xmlLength) != 1) {
    ForgetAwaitingReply(header.XchgId);
    LogPrintf("onError(%d):%s\n", -501, kSerialSendFailed);
    outcome.Fail(-501, kSerialSendFailed);
    return;
  }
  if (outcome.WaitReported(deadline)) return;
  AbandonAwaitingReply(header.XchgId);  // a reply that comes later is journalled as late, not reported
  LogPrintf("onError(%d):%s (exchange %s)\n", -501, kNoReplyText, header.XchgId);
  outcome.Fail(-501, kNoReplyText);
}

template <class Traits>
void RunExchange(ExchangeJob<Traits>& job) {
  using Record = typename Traits::Record;
  RequestOutcome<Traits>& outcome = *job.outcome;
  EndOnLeaving endOnLeaving(outcome);
  if (ExchangeOutcome::HostSilenced()) return;  // the process exits: nothing more is sent
  std::unique_ptr<Record> record(new (std::nothrow) Record());
  char* const xml = WorkerMessageBuffer();
  if (!record || xml == nullptr) {
    LogPrintf("Communication Error(%d):%s\n", -4, "out of memory");
    outcome.Fail(-4, "Communication Error.");
    return;
  }
  FillRequestRecord(job, *record);
  ST_CaspHeader& header = record->Hdr;
  outcome.SetExchangeId(header.XchgId);
  if (!PackRequest(job, *record, xml)) {
    // The writer has logged why; nothing cut is ever sent.
    outcome.Fail(-4, "Communication Error.");
    return;
  }
  bool freshExchangeId = job.destination.m_exchangeIdentification[0] == '\0';
  const std::string_view fields(reinterpret_cast<const char*>(&job.fields), sizeof job.fields);
  if (!freshExchangeId && !tb::MayResendUnder(job.origin, job.originId, header.XchgId, fields, xml)) {
    // Not the request that went out under this identification: it gets one of its own.
    CreateExchangeId(header.XchgId);
    SetLastExchangeId(header.XchgId);
    outcome.SetExchangeId(header.XchgId);
    freshExchangeId = true;
    if (!PackRequest(job, *record, xml)) {
      outcome.Fail(-4, "Communication Error.");
      return;
    }
  }
  tb::RememberSentExchange(job.origin, job.originId, header.XchgId, fields, xml);
  WriteBackExchangeId(job.origin, job.originId, header.XchgId);
  const ST_TerminalInfo& terminal = job.terminal;
  if constexpr (Traits::kEchoesTransactionReference) {
    outcome.SetChannel(terminal.commType, tb::FieldView(job.fields.m_transactionReference));
  } else {
    outcome.SetChannel(terminal.commType, {});
  }
  // A LAN route is read strictly before anything is journalled as sent: a port or address with
  // more in it than a port or an address ("40589/", "0x7f.1") is not quietly shortened.
  if (terminal.commType == COMM_TYPE_LAN && terminal.address[0] != '\0') {
    const int route = tb::link::CheckLanRoute(tb::FieldView(terminal.address));
    if (route != 0) {
      char text[kFailureTextSize];
      tb::link::DescribeFailedExchange(route, "", text, sizeof text);
      LogPrintf("on%sError(%d):%s (exchange %s)\n", Traits::kName, -200, text, header.XchgId);
      outcome.Fail(-200, text);
      return;
    }
  }
  SentExchangeContext context;
  context.terminal = &job.terminal;
  context.serviceTypeName = job.currentServiceType;
  context.outcome = job.outcome;
  context.freshExchangeId = freshExchangeId;
  int journalled;
  if constexpr (tb::traits::JournalsMessage<Traits>()) {
    journalled = SaveSentExchange(&header, Traits::kServiceContent, xml, context);
  } else {
    journalled = SaveSentDeviceExchange(&header, Traits::kServiceContent, xml, false, context);
  }
  if (journalled != 0) {
    ReportJournalNotWritten(header.XchgId, journalled, outcome);
    return;
  }

  if (terminal.commType < 0 || (terminal.address[0] == '\0' && terminal.serialPort[0] == '\0')) {
    ForgetAwaitingReply(header.XchgId);
    tb::traits::BeforeMissingChannelReport<Traits>(terminal);
    ReportMissingChannel(terminal, outcome);
    return;
  }
  ST_CommChannel channel{};
  FillCommChannel(terminal, channel);
  const int xmlLength = static_cast<int>(strnlen(xml, kCaspMessageBufferSize));
  if (terminal.commType == COMM_TYPE_LAN) {
    ExchangeOverLan(job, header, channel, xml, xmlLength);
  } else if (terminal.commType == COMM_TYPE_SERIAL) {
    ExchangeOverSerial(job, header, channel, xml, xmlLength);
  } else {
    ForgetAwaitingReply(header.XchgId);
    ReportNoTransport(terminal, outcome);
  }
}
