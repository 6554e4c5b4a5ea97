#include "ui/selection_texts.h"

#include "platform/text.h"

namespace {

template <size_t N>
std::string Text(const char (&field)[N]) {
  return std::string(tb::FieldView(field));
}

}  // namespace

const char* ChannelLabel(int commType) {
  switch (commType) {
    case 0: return "NONE";
    case 1: return "UART/USB";
    case 2: return "LAN";
  }
  return "";
}

const char* SerialStatusText(int commType, int usbPortCount, bool serialOpenFailed) {
  if (commType != 1) return "";
  if (usbPortCount == 0) return "Serial port connection has been disconnected.";
  if (usbPortCount > 0 && serialOpenFailed) return "Fail to open serial port.The serial port might be occupied.";
  return "";
}

std::string RememberText(int rememberMode, int selectionStatus, const ST_RememberInfo& remembered,
                         const std::string& serviceType) {
  const std::string sn = Text(remembered.sn);
  const std::string serviceId = Text(remembered.serviceId);
  if (rememberMode == 2) return sn.empty() ? "Remember this service" : "Remember this service:" + sn;
  switch (selectionStatus) {
    case 0:
      if (rememberMode == 3)
        return remembered.matchCount > 0 && !sn.empty() ? "Remember this terminal:" + sn : "Remember this terminal";
      return "Choose service every time";
    case 1:
      return "No " + serviceType + " in " + sn + ".\nShowing all supported devices.";
    case 2:
      if (!serviceId.empty()) return "The selected " + serviceId + " is unavailable.\nShowing all supported devices.";
      break;
    case 3:
      if (!serviceId.empty() && !sn.empty())
        return "The selected " + serviceId + " is unavailable.\nSearching for other services in " + sn + ".";
      break;
    case 4:
      if (!serviceId.empty() && !sn.empty())
        return "The selected " + serviceId + " is unavailable in " + sn + ".\nShowing all supported devices.";
      break;
    default:
      return "";
  }
  return "The selected serviceId is unavailable.\nShowing all supported devices.";
}
