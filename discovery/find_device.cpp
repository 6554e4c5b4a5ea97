#include "discovery/find_device.h"

#include <cjson/cJSON.h>

#include <charconv>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/discovery_documents.h"
#include "exchange/current_terminal.h"
#include "exchange/exchange_id.h"
#include "exchange/link/serial_frame.h"
#include "exchange/link/serial_link.h"
#include "exchange/xml_appender.h"
#include "platform/debug_output.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook_link.h"

namespace {

constexpr int kAnswerWaitMs = 60000;  // selects the transport's long time-outs

// {"data":{"hasShow":false,"model":"ZezIRU","sn":SN,"type":0},"refId":"selfLocationReport"},
// with the serial number escaped as JSON needs.
std::string SelfLocationReport(const char* localSn) {
  struct Free {
    void operator()(cJSON* item) const { cJSON_Delete(item); }
  };
  std::unique_ptr<cJSON, Free> report(cJSON_CreateObject());
  cJSON* data = cJSON_AddObjectToObject(report.get(), "data");
  if (data == nullptr) return std::string();
  cJSON_AddFalseToObject(data, "hasShow");
  cJSON_AddStringToObject(data, "model", kRegisterModel);
  cJSON_AddStringToObject(data, "sn", localSn);
  cJSON_AddNumberToObject(data, "type", 0);
  cJSON_AddStringToObject(report.get(), "refId", "selfLocationReport");
  char* printed = cJSON_PrintUnformatted(report.get());
  if (printed == nullptr) return std::string();
  std::string text(printed);
  cJSON_free(printed);
  return text;
}

// The elements of the request in their order: a markup piece followed by a value (escaped, or
// the report, whose quotes stay as they are). Every element is written, empty or not.
void Element(XmlAppender& out, std::string_view open, std::string_view value, std::string_view close) {
  out.Append(open);
  out.AppendEscaped(value);
  out.Append(close);
}

// "host:port" split at the first colon; the port must be 1-65535. -1 no address, -2 no port.
int SplitAddress(const char (&address)[32], std::string* host, int* port) {
  const std::string_view text = tb::FieldView(address);
  if (text.empty()) return -1;
  const size_t colon = text.find(':');
  *host = std::string(text.substr(0, colon));
  if (colon == std::string_view::npos) return -2;
  const std::string_view digits = text.substr(colon + 1);
  int value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size() || value < 1 || value > 65535) return -2;
  *port = value;
  return 0;
}

}  // namespace

bool PackFindDevice(const ST_TerminalInfo& terminal, char* out, size_t size) {
  if (out == nullptr || size == 0) return false;
  EnsureLocalSerialNumber(kFallbackLocalSN);
  char localSn[64] = {};
  CopyLocalSerialNumber(localSn, sizeof localSn);
  char now[kIsoDateTimeSize] = {};
  GetIsoDateTime(now);
  char exchangeId[kExchangeIdSize] = {};
  CreateExchangeId(exchangeId);
  const std::string_view packageName =
      terminal.services.empty() ? std::string_view() : tb::FieldView(terminal.services.front().packageName);

  XmlAppender doc(out, size);
  doc.Append("<?xml version=\"1.0\"?>\r\n<Document><SaleToPOIDvcReq><Hdr>");
  Element(doc, "<CreDtTm>", now, "</CreDtTm>");
  Element(doc, "<XchgId>", exchangeId, "</XchgId>");
  Element(doc, "<InitgPty><Id>", localSn, "</Id><Tp>OPOI</Tp></InitgPty><MsgFctn>SDDR</MsgFctn>");
  doc.Append("<PrtcolVrsn>5.0</PrtcolVrsn>");
  Element(doc, "<RcptPty><Id>", tb::FieldView(terminal.sn), "</Id>");
  Element(doc, "<PkgName>", packageName, "</PkgName></RcptPty>");
  doc.Append("<Tracblt><PrtcolVrsn>5.0</PrtcolVrsn>");
  Element(doc, "<RlayId><Id>", localSn, "</Id></RlayId>");
  Element(doc, "<TracDtTmIn>", now, "</TracDtTmIn>");
  Element(doc, "<TracDtTmOut>", now, "</TracDtTmOut></Tracblt></Hdr>");
  doc.Append("<SctyTrlr><CnttTp>DATA</CnttTp></SctyTrlr><DvcReq><Cntxt /><DispReq><DispOutpt><Frmt>SREF</Frmt>");
  Element(doc, "<MsgCntt>", SelfLocationReport(localSn), "</MsgCntt>");
  doc.Append("<MsgDstn>MDSP</MsgDstn><RspnReqrdFlg>true</RspnReqrdFlg></DispOutpt></DispReq><Envt />"
             "<SvcCntt>DDYQ</SvcCntt></DvcReq></SaleToPOIDvcReq></Document>\r\n");
  if (!doc.ok()) return false;
  tb::DebugOutput(doc.text());
  return true;
}

int SendFindDevice(const ST_TerminalInfo& terminal) {
  std::vector<char> request(kFindDeviceBufferSize);
  ST_CommChannel channel{};
  channel.baudRate = 115200;
  channel.dataBits = 8;
  if (terminal.commType == COMM_TYPE_SERIAL) {
    const std::string_view port = tb::FieldView(terminal.serialPort);
    if (port.empty()) return -1;
    channel.commType = COMM_TYPE_SERIAL;
    tb::CopyText(channel.portName, port);
    if (!PackFindDevice(terminal, request.data(), request.size())) return -3;
    LogPrintf("\nSendBuf:%s", request.data());
    // The port is this program's for the write alone (unless an exchange keeps it): no answer is
    // awaited on it.
    tb::link::SerialUse use;
    const int length = static_cast<int>(std::strlen(request.data()));
    if (tb::link::UseSerialPort(&channel, tb::link::PortUse::kSingleWrite, &use) == tb::link::SerialClaim::kHeld)
      tb::link::SendOnUse(use, tb::link::kMarkerCaspRequest, request.data(), length);
    return -3;  // a serial write waits for no answer
  }
  if (terminal.commType != COMM_TYPE_LAN) return -3;
  std::string host;
  int port = 0;
  if (const int unusable = SplitAddress(terminal.address, &host, &port); unusable != 0) return unusable;
  channel.commType = COMM_TYPE_LAN;
  tb::CopyText(channel.host, host);
  channel.port = port;
  if (!PackFindDevice(terminal, request.data(), request.size())) return -3;
  LogPrintf("\nSendBuf:%s", request.data());
  std::vector<char> answer(kFindDeviceBufferSize, 0);
  int answerLength = 0;
  const int result = SendAndRecvMessage(&channel, tb::link::kMarkerDiscover, request.data(),
                                        static_cast<int>(std::strlen(request.data())), answer.data(), &answerLength,
                                        true, kAnswerWaitMs);
  if (result != 0 || answerLength <= 0) {
    LogPrintf("find device: no answer from %s (transport result %d)\n", host.c_str(), result);
    return -3;
  }
  const int shown = answerLength < static_cast<int>(answer.size()) ? answerLength : static_cast<int>(answer.size());
  LogPrintf("RecvFindDevice:%.*s\n", shown, answer.data());
  return 0;
}
