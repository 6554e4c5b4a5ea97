// The request worker: fills the class's casp request record from the snapshot its start took,
// writes and journals the document, sends it over the chosen channel and reports the outcome
// through the class's callbacks. One body for every request class that chooses a terminal; the
// class's traits (request_frame.h) supply what differs.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "api/reply_delivery.h"
#include "exchange/card_mask.h"
#include "exchange/casp_request_records.h"
#include "exchange/current_terminal.h"
#include "exchange/exchange_id.h"
#include "exchange/journal.h"
#include "exchange/service_types.h"
#include "exchange/link/serial_link.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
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
  typename Traits::Callback callbacks{};
  typename Traits::Request* origin = nullptr;  // written back to only while it lives
  int originId = 0;
  typename Traits::Fields fields{};
  ST_DestinationBlock destination{};
  ST_RememberedRoutes remembered{};
  ST_TerminalInfo terminal{};       // the chosen terminal and its channel
  char currentServiceType[256]{};  // the service-type name the terminal choice recorded
};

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

// Reports a missing channel: -1004 on LAN, -501 on a serial line, else -4.
void ReportMissingChannel(const ST_TerminalInfo& terminal, void (*onError)(int, const char*));

inline constexpr int kReplyBufferSize = 16384;
inline constexpr int kLanTimeoutMs = 60000;
inline constexpr char kCaspRequestMarker[] = "/*caspReq*/";
inline constexpr char kSerialSendFailed[] = "Serial port disconnected.Failed to send data.";

// Defined beside the request frame, which may touch the request's fields.
template <class Request>
void WriteBackExchangeId(Request* request, int id, const char* exchangeId);

inline void ReportError(void (*onError)(int, const char*), int code, const char* text) {
  if (onError != nullptr) onError(code, text);
}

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

// The LAN road: post, journal the reply, read it and report.
template <class Traits>
void ExchangeOverLan(const ExchangeJob<Traits>& job, const ST_CaspHeader& header, ST_CommChannel& channel,
                     const char* xml, int xmlLength) {
  std::unique_ptr<char[]> reply(new (std::nothrow) char[kReplyBufferSize]());
  if (!reply) {
    ReportError(job.callbacks.onError, -4, "Communication Error.");
    return;
  }
  int replyLength = 0;
  const int rc = SendAndRecvMessage(&channel, kCaspRequestMarker, xml, xmlLength, reply.get(), &replyLength, false,
                                    kLanTimeoutMs);
  reply[kReplyBufferSize - 1] = '\0';
  if (rc != 0) {
    ForgetDiscoveredTerminal(job.terminal.sn);
    if (g_logEnabled.load()) LogPrintf("on%sError(%d):%s\n", Traits::kName, -200, MaskCardData(reply.get()).c_str());
    ReportError(job.callbacks.onError, -200, reply.get());
    return;
  }
  SaveReceivedExchangeFor(header.XchgId, reply.get());
  if (reply[0] == '\0') return;  // the terminal had nothing to say: a silent end
  DeliverOwnReply<Traits>(reply.get(), header.XchgId, job.fields, job.callbacks);
}

template <class Traits>
void RunExchange(ExchangeJob<Traits>& job) {
  using Record = typename Traits::Record;
  std::unique_ptr<Record> record(new (std::nothrow) Record());
  std::unique_ptr<char[]> xml(new (std::nothrow) char[kCaspMessageBufferSize]());
  if (!record || !xml) {
    LogPrintf("Communication Error(%d):%s\n", -4, "out of memory");
    ReportError(job.callbacks.onError, -4, "Communication Error.");
    return;
  }
  FillRequestRecord(job, *record);
  ST_CaspHeader& header = record->Hdr;
  if (!Traits::Pack(*record, xml.get(), kCaspMessageBufferSize)) {
    // The writer has logged why; nothing cut is ever sent.
    ReportError(job.callbacks.onError, -4, "Communication Error.");
    return;
  }
  WriteBackExchangeId(job.origin, job.originId, header.XchgId);
  SentExchangeContext context;
  context.terminal = &job.terminal;
  context.serviceTypeName = job.currentServiceType;
  SaveSentExchange(&header, Traits::kServiceContent, xml.get(), context);

  const ST_TerminalInfo& terminal = job.terminal;
  if (terminal.commType < 0 || (terminal.address[0] == '\0' && terminal.serialPort[0] == '\0')) {
    ReportMissingChannel(terminal, job.callbacks.onError);
    return;
  }
  ST_CommChannel channel{};
  FillCommChannel(terminal, channel);
  const int xmlLength = static_cast<int>(strnlen(xml.get(), kCaspMessageBufferSize));
  if (terminal.commType == COMM_TYPE_LAN) {
    ExchangeOverLan(job, header, channel, xml.get(), xmlLength);
  } else if (terminal.commType == COMM_TYPE_SERIAL) {
    // The reply comes on the serial receive thread, whose dispatch reports it.
    if (tb::link::SendSerialMessage(&channel, kCaspRequestMarker, xml.get(), xmlLength) != 1) {
      LogPrintf("onError(%d):%s\n", -501, kSerialSendFailed);
      ReportError(job.callbacks.onError, -501, kSerialSendFailed);
    }
  } else {
    // A Bluetooth route has no transport: say so rather than leave the host waiting.
    LogPrintf("Communication Error(commtype=%d):%s,%s\n", terminal.commType, terminal.address, terminal.serialPort);
    LogPrintf("Communication Error(%d):%s\n", -4, "Communication Error.");
    ReportError(job.callbacks.onError, -4, "Communication Error.");
  }
}
