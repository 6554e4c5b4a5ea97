#include "api/exchange_worker.h"

#include <cstdlib>
#include <mutex>

#include "runtime/process_objects.h"

namespace {
std::mutex g_lastExchangeIdLock;  // guards g_lastExchangeId
char g_lastExchangeId[33] = {};
}  // namespace

void SetLastExchangeId(const char* exchangeId) {
  std::lock_guard<std::mutex> guard(g_lastExchangeIdLock);
  tb::CopyText(g_lastExchangeId, exchangeId);
}

void CopyLastExchangeId(char* out, size_t outSize) {
  std::lock_guard<std::mutex> guard(g_lastExchangeIdLock);
  tb::CopyText(out, outSize, g_lastExchangeId);
}

void TakeTerminalSnapshot(ST_TerminalInfo& terminal) {
  LoadTerminalChannel();
  terminal = g_SelectedTerminal;
}

void TakeStartSnapshot(ST_RememberedRoutes& remembered, char (&currentServiceType)[256]) {
  tb::CopyText(remembered.lanIp, g_settingOption.rememberAddressIp);
  tb::CopyText(remembered.lanPort, g_settingOption.rememberNetAddressPort);
  tb::CopyText(remembered.uart, g_settingOption.rememberUartAddressPort);
  tb::CopyText(remembered.usb, g_settingOption.rememberUsbAddressPort);
  tb::CopyText(remembered.bluetooth, g_settingOption.rememberAddressBluetooth);
  tb::CopyText(currentServiceType, g_currentServiceType);
}

namespace {

void SetLanAccess(ST_RcptPty& party, const char* ip) {
  tb::CopyText(party.RmotAccs.AdrVal, ip);
  tb::CopyText(party.RmotAccs.NtwkTp, "IPNW");
}

void SetDeviceAccess(ST_RcptPty& party, const char* address, const char* deviceType) {
  tb::CopyText(party.RmotDvcAccs.AdrVal, address);
  tb::CopyText(party.RmotDvcAccs.AccsDvcTp, deviceType);
}

}  // namespace

void FillRemoteAccess(const ST_DestinationBlock& destination, const ST_RememberedRoutes& remembered,
                      bool deviceRoutes, ST_RcptPty& party) {
  // The first route that applies is the only one written; the port is never sent.
  if (destination.m_lanIp[0] != '\0' && destination.m_lanPort[0] != '\0') {
    SetLanAccess(party, destination.m_lanIp);
  } else if (deviceRoutes && destination.m_usbUart[0] != '\0') {
    SetDeviceAccess(party, destination.m_usbUart, "USB_DEVICE");
  } else if (deviceRoutes && destination.m_bluetooth[0] != '\0') {
    SetDeviceAccess(party, destination.m_bluetooth, "BLUETOOTH_MAC");
  } else if (remembered.lanIp[0] != '\0' && remembered.lanPort[0] != '\0') {
    SetLanAccess(party, remembered.lanIp);
  } else if (deviceRoutes && remembered.uart[0] != '\0') {
    SetDeviceAccess(party, remembered.uart, "USB_DEVICE");
  } else if (deviceRoutes && remembered.usb[0] != '\0') {
    SetDeviceAccess(party, remembered.usb, "USB_DEVICE");
  } else if (deviceRoutes && remembered.bluetooth[0] != '\0') {
    SetDeviceAccess(party, remembered.bluetooth, "BLUETOOTH_MAC");
  }
}

void FillCommChannel(const ST_TerminalInfo& terminal, ST_CommChannel& channel) {
  channel.commType = terminal.commType;
  tb::CopyText(channel.portName, tb::FieldView(terminal.serialPort));
  channel.baudRate = 115200;
  channel.dataBits = 8;
  std::string_view address = tb::FieldView(terminal.address);
  channel.port = 8080;
  const size_t colon = address.find(':');
  if (colon != std::string_view::npos) {
    channel.port = std::atoi(std::string(address.substr(colon + 1)).c_str());
    address = address.substr(0, colon);
  }
  tb::CopyText(channel.host, address);
}

bool ReplyBelongsTo(const char* replyExchangeId, const char* requestExchangeId) {
  if (replyExchangeId == nullptr || replyExchangeId[0] == '\0') return true;
  return std::strcmp(replyExchangeId, requestExchangeId) == 0;
}

std::unique_ptr<char[]> MaskedCopy(const char* text) {
  const size_t length = std::strlen(text);
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (!copy) return copy;
  std::memcpy(copy.get(), text, length + 1);
  MaskCardData(copy.get());
  return copy;
}
