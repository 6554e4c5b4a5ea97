#include "api/exchange_worker.h"

#include <cstdio>

#include "exchange/current_terminal.h"
#include "store/database.h"
#include "store/setting_options.h"
#include "store/terminal_db.h"

namespace {

struct WorkerBuffers {
  std::unique_ptr<char[]> message;
  std::unique_ptr<char[]> reply;
};
thread_local WorkerBuffers t_workerBuffers;

char* TakeBuffer(std::unique_ptr<char[]>& buffer, size_t size) {
  if (!buffer) buffer.reset(new (std::nothrow) char[size]);
  return buffer.get();
}

}  // namespace

char* WorkerMessageBuffer() { return TakeBuffer(t_workerBuffers.message, kCaspMessageBufferSize); }
char* WorkerReplyBuffer() { return TakeBuffer(t_workerBuffers.reply, kReplyBufferSize); }

void TakeStartSnapshot(ST_TerminalInfo& terminal, ST_RememberedRoutes& remembered,
                       char (&currentServiceType)[256]) {
  LoadTerminalChannel();
  terminal = SnapshotSelectedTerminal();
  const ST_SettingOption options = SettingOptionsSnapshot();
  tb::CopyText(remembered.lanIp, tb::FieldView(options.rememberAddressIp));
  tb::CopyText(remembered.lanPort, tb::FieldView(options.rememberNetAddressPort));
  tb::CopyText(remembered.uart, tb::FieldView(options.rememberUartAddressPort));
  tb::CopyText(remembered.usb, tb::FieldView(options.rememberUsbAddressPort));
  tb::CopyText(remembered.bluetooth, tb::FieldView(options.rememberAddressBluetooth));
  CopyCurrentServiceType(currentServiceType, sizeof currentServiceType);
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
  // The first route that applies is the only one written; the port is never sent. A UART route
  // is marked as a USB device like a USB route.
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
  char address[sizeof terminal.address + 1] = {};
  tb::CopyText(address, tb::FieldView(terminal.address));
  char ip[sizeof address] = {};
  int port = 0;
  SplitLanAddress(address, ip, &port);
  tb::CopyText(channel.host, ip);
  channel.port = port;
}

void ForgetDiscoveredTerminal(const char* sn) {
  if (sn == nullptr || sn[0] == '\0') return;
  CTerminalDB* db = CTerminalDB::GetInstance();
  if (db == nullptr) return;
  db->DeleteDiscoverTerminal(sn);
  db->DeleteTerminalChannel(sn);
  db->DeleteTerminalService(sn);
}

void ReportMissingChannel(const ST_TerminalInfo& terminal, ExchangeOutcome& outcome) {
  if (terminal.commType == COMM_TYPE_LAN) {
    LogPrintf("Communication Error(%d):%s\n", -1004, "IP is empty");
    outcome.Fail(-1004, "IP is empty");
  } else if (terminal.commType == COMM_TYPE_SERIAL) {
    LogPrintf("Communication Error(%d):%s\n", -501, "No serial port was detected.");
    outcome.Fail(-501, "No serial port was detected.");
  } else {
    ReportNoTransport(terminal, outcome);
  }
}

void ReportJournalNotWritten(const char* exchangeId, int storeResult, ExchangeOutcome& outcome) {
  ForgetAwaitingReply(exchangeId);
  // The result code names what failed (a full disk, a file that cannot be opened, a journal that
  // another writer holds), in SQLite's words for it.
  const char* cause = storeResult > 0 ? tb::store::ResultCodeText(storeResult) : tb::store::LastErrorText();
  char text[kFailureTextSize];
  if (cause != nullptr && cause[0] != '\0') {
    std::snprintf(text, sizeof text, "not sent: the journal cannot be written (%s)", cause);
  } else {
    std::snprintf(text, sizeof text, "not sent: the journal cannot be written (store error %d)", storeResult);
  }
  LogPrintf("Communication Error(%d):%s (exchange %s)\n", -4, text, exchangeId);
  outcome.Fail(-4, text);
}

void ReportNoTransport(const ST_TerminalInfo& terminal, ExchangeOutcome& outcome) {
  // A Bluetooth route has no transport: say so rather than leave the host waiting.
  LogPrintf("Communication Error(commtype=%d):%.*s,%.*s\n", terminal.commType,
            static_cast<int>(tb::FieldLength(terminal.address)), terminal.address,
            static_cast<int>(tb::FieldLength(terminal.serialPort)), terminal.serialPort);
  LogPrintf("Communication Error(%d):%s\n", -4, "Communication Error.");
  outcome.Fail(-4, "Communication Error.");
}

void ReportSerialPortHeld(const char* exchangeId, const ST_CommChannel& channel, ExchangeOutcome& outcome) {
  ForgetAwaitingReply(exchangeId);
  char text[kFailureTextSize];
  std::snprintf(text, sizeof text, "not sent: another program holds the serial port (%.*s)",
                static_cast<int>(tb::FieldLength(channel.portName)), channel.portName);
  LogPrintf("onError(%d):%s (exchange %s)\n", -501, text, exchangeId);
  outcome.Fail(-501, text);
}
