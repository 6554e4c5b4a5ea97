#include "api/choice_standin.h"

#include <sys/stat.h>

#include <cstring>
#include <mutex>
#include <string>

#include "exchange/current_terminal.h"
#include "exchange/service_types.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "runtime/log.h"

bool PrepareExchangeTarget(int serviceType, const char* lanIp, const char* lanPort, const char* usbUart,
                           const char* bluetooth, const char* terminalSn, const char*, char*, char*) {
  // The exchange runtime's first-use set-up: the log switch, and this register's identity.
  static std::once_flag runtimeReady;
  std::call_once(runtimeReady, [] { ReadDebugIni(); });
  EnsureLocalSerialNumber(kFallbackLocalSN);
  const char* name = ServiceTypeName(serviceType);
  // setting.ini is rewritten only when the service type changes.
  if (std::strcmp(g_currentServiceType, name ? name : "") != 0) WriteDiscoveryServiceType(name ? name : "");
  auto set = [](const char* text) { return text != nullptr && text[0] != '\0'; };
  std::lock_guard<tb::CriticalSection> hold(g_csSelectedTerminal);
  ST_TerminalInfo& terminal = g_SelectedTerminal;
  if (set(lanIp) && set(lanPort)) {
    ClearTerminalInfo(&terminal);
    terminal.commType = 2;
    tb::CopyText(terminal.address, (std::string(lanIp) + ":" + lanPort).c_str());
  } else if (set(usbUart)) {
    struct stat info;
    if (stat((std::string("/dev/") + usbUart).c_str(), &info) != 0) {
      const char* text = "The selected terminal [] does not exist.\nPlease select the service again.";
      LogPrintf("onError(%d):%s\n", -501, text);
      if (serviceType == SERVICE_TYPE_PURCHASE) {
        ST_Payment_Callback_Func callbacks = ServiceCallbackTable.Load<ST_Payment_Callback_Func>();
        if (callbacks.onError != nullptr) callbacks.onError(-501, text);
      }
      return false;
    }
    ClearTerminalInfo(&terminal);
    terminal.commType = 1;
    tb::CopyText(terminal.serialPort, usbUart);
  } else if (set(bluetooth)) {
    ClearTerminalInfo(&terminal);
    terminal.commType = 3;
    tb::CopyText(terminal.address, bluetooth);
  }
  if (set(terminalSn)) tb::CopyText(terminal.sn, terminalSn);
  return true;
}
