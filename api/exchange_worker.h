// The request worker: fills the class's casp request record from the snapshot its start took,
// writes and journals the document, sends it over the chosen channel and reports the outcome
// through the class's callbacks. One body for every request class that chooses a terminal; the
// class's traits (request_frame.h) supply what differs.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <new>

#include "api/pipeline_standins.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "runtime/terminal_records.h"
#include "tallybrook/tallybrook_channel.h"
#include "tallybrook/tallybrook_request_frame.h"

// The destination block as the worker's snapshot holds it.
struct ST_DestinationBlock {
#define TB_DESTINATION_FIELD(name, width) char m_##name[width];
  TALLYBROOK_DESTINATION_FIELDS(TB_DESTINATION_FIELD)
#undef TB_DESTINATION_FIELD
};
#define TB_COPY_DESTINATION_FIELD(name, width) std::memcpy(dst.m_##name, src.m_##name, width);
#define TB_COPY_DESTINATION(target, source)                      \
  do {                                                           \
    auto& dst = (target);                                        \
    const auto& src = (source);                                  \
    TALLYBROOK_DESTINATION_FIELDS(TB_COPY_DESTINATION_FIELD)     \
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

// Exchange-identification of the request packed last; an abort that names none falls back on it.
void SetLastExchangeId(const char* exchangeId);
void CopyLastExchangeId(char* out, size_t outSize);

// Takes the current terminal, with its channel filled in from the store when still missing, the
// remembered routes and the current service type, on the thread that starts the request.
void TakeTerminalSnapshot(ST_TerminalInfo& terminal);
void TakeStartSnapshot(ST_RememberedRoutes& remembered, char (&currentServiceType)[256]);

// Remote access of the recipient party: an explicit LAN route, else (for classes with device
// routes) the USB/UART and Bluetooth routes, else the remembered ones in the same order.
void FillRemoteAccess(const ST_DestinationBlock& destination, const ST_RememberedRoutes& remembered,
                      bool deviceRoutes, ST_RcptPty& party);

// Splits "ip:port" (8080 when no port is given) into a channel.
void FillCommChannel(const ST_TerminalInfo& terminal, ST_CommChannel& channel);

// Whether the reply's own exchange identification (when it carries one) is the request's.
bool ReplyBelongsTo(const char* replyExchangeId, const char* requestExchangeId);

// A copy of text with card data masked, for the journal and the log.
std::unique_ptr<char[]> MaskedCopy(const char* text);

constexpr int kReplyBufferSize = 16384;
constexpr int kLanTimeoutMs = 60000;
constexpr char kCaspRequestMarker[] = "/*caspReq*/";

// Defined beside the request frame, which may touch the request's fields.
template <class Request>
void WriteBackExchangeId(Request* request, int id, const char* exchangeId);

template <class Callback>
void ReportError(const Callback& callbacks, int code, const char* text) {
  if (callbacks.onError != nullptr) callbacks.onError(code, text);
}

template <class Traits>
void RunExchange(ExchangeJob<Traits>& job) {
  using Record = typename Traits::Record;
  std::unique_ptr<Record> record(new (std::nothrow) Record());
  std::unique_ptr<char[]> xml(new (std::nothrow) char[kCaspMessageBufferSize]());
  std::unique_ptr<char[]> reply(new (std::nothrow) char[kReplyBufferSize]());
  if (!record || !xml || !reply) {
    LogPrintf("Communication Error(%d):%s\n", -4, "Out of memory.");
    ReportError(job.callbacks, -4, "Communication Error.");
    return;
  }
  ST_CaspHeader& header = record->Hdr;
  if (Traits::kHeaderServiceTypeFromChoice) tb::CopyText(header.serviceType, job.currentServiceType);
  GetIsoDateTime(header.CreDtTm);
  if (job.destination.m_exchangeIdentification[0] != '\0') {
    tb::CopyText(header.XchgId, job.destination.m_exchangeIdentification);
  } else {
    CreateExchangeId(header.XchgId);
  }
  SetLastExchangeId(header.XchgId);
  CopyLocalSerialNumber(header.InitgPty.Id, sizeof header.InitgPty.Id);
  tb::CopyText(header.InitgPty.Tp, "MERC");
  tb::CopyText(header.MsgFctn, Traits::kMsgFctn);
  tb::CopyText(header.PrtcolVrsn, "5.0");
  tb::CopyText(record->CnttTp, "DATA");
  FillRemoteAccess(job.destination, job.remembered, Traits::kDeviceRoutes, header.RcptPty);
  Traits::Fill(job.fields, *record);
  tb::CopyText(record->SvcCntt, Traits::kServiceContent);
  if (job.terminal.sn[0] != '\0') tb::CopyText(header.RcptPty.Id, job.terminal.sn);
  if (!job.terminal.services.empty()) {
    const ST_ServiceEntry& service = job.terminal.services.front();
    tb::CopyText(header.serviceType, service.serviceType);
    tb::CopyText(header.RcptPty.ServiceId, service.serviceId);
    tb::CopyText(header.RcptPty.PkgName, service.packageName);
    tb::CopyText(header.RcptPty.ShrtNm, service.serviceName);
  }
  if (!Traits::Pack(*record, xml.get(), kCaspMessageBufferSize)) {
    LogPrintf("Communication Error(%d):%s\n", -4, "The request does not fit its document.");
    ReportError(job.callbacks, -4, "Communication Error.");
    return;
  }
  Traits::ClearResponse();
  WriteBackExchangeId(job.origin, job.originId, header.XchgId);
  if (std::unique_ptr<char[]> masked = MaskedCopy(xml.get())) {
    SaveSentExchange(header, Traits::kServiceContent, masked.get());
  }

  const ST_TerminalInfo& terminal = job.terminal;
  if (terminal.commType < 0 || (terminal.address[0] == '\0' && terminal.serialPort[0] == '\0')) {
    if (terminal.commType == COMM_TYPE_LAN) {
      LogPrintf("Communication Error(%d):%s\n", -1004, "IP is empty");
      ReportError(job.callbacks, -1004, "IP is empty");
    } else if (terminal.commType == COMM_TYPE_SERIAL) {
      LogPrintf("Communication Error(%d):%s\n", -501, "No serial port was detected.");
      ReportError(job.callbacks, -501, "No serial port was detected.");
    } else {
      LogPrintf("Communication Error(commtype=%d):%s,%s\n", terminal.commType, terminal.address, terminal.serialPort);
      LogPrintf("Communication Error(%d):%s\n", -4, "Communication Error.");
      ReportError(job.callbacks, -4, "Communication Error.");
    }
    return;
  }
  ST_CommChannel channel{};
  FillCommChannel(terminal, channel);
  const int xmlLength = static_cast<int>(strnlen(xml.get(), kCaspMessageBufferSize));

  if (terminal.commType == COMM_TYPE_SERIAL) {
    // The reply comes on the serial receive thread, which reports it through the class's receiver.
    if (SendSerialMessage(&channel, kCaspRequestMarker, xml.get(), xmlLength) != 1) {
      LogPrintf("onError(%d):%s\n", -501, "Serial port disconnected.Failed to send data.");
      ReportError(job.callbacks, -501, "Serial port disconnected.Failed to send data.");
    }
    return;
  }
  if (terminal.commType != COMM_TYPE_LAN) {
    // A Bluetooth route has no transport: say so rather than leave the host waiting.
    LogPrintf("Communication Error(commtype=%d):%s,%s\n", terminal.commType, terminal.address, terminal.serialPort);
    LogPrintf("Communication Error(%d):%s\n", -4, "Communication Error.");
    ReportError(job.callbacks, -4, "Communication Error.");
    return;
  }

  int replyLength = 0;
  const int rc = SendAndRecvMessage(&channel, kCaspRequestMarker, xml.get(), xmlLength, reply.get(), &replyLength,
                                    false, kLanTimeoutMs);
  reply[kReplyBufferSize - 1] = '\0';
  if (rc != 0) {
    // The terminal leaves the discovery tables; its pairing stays, so a passing network fault
    // does not force the user to pair again.
    ForgetDiscoveredTerminal(terminal.sn);
    std::unique_ptr<char[]> masked = MaskedCopy(reply.get());
    LogPrintf("on%sError(%d):%s\n", Traits::kName, -200, masked ? masked.get() : "");
    ReportError(job.callbacks, -200, reply.get());
    return;
  }
  SaveReceivedExchange(reply.get());
  if (reply[0] == '\0') return;
  Traits::LogReply(reply.get());
  ParseCaspResponse(reply.get(), Traits::kResponseKind);
  const char* replyExchangeId = Traits::ReplyExchangeId();
  if (!ReplyBelongsTo(replyExchangeId, header.XchgId)) {
    LogPrintf("on%sError(%d):reply of exchange %s to request %s\n", Traits::kName, -200, replyExchangeId,
              header.XchgId);
    ReportError(job.callbacks, -200, "The terminal replied to another exchange.");
    return;
  }
  typename Traits::Result result;
  std::memset(&result, 0, sizeof result);
  Traits::BuildResult(header.XchgId, result);
  if (job.callbacks.onResult != nullptr) job.callbacks.onResult(result);
}
