/*
 * Builds the JSON scripts for the simulated terminal, reads back the documents it received, and
 * resets shared exchange state around a test. SetUp clears the settings and the selected terminal
 * before the callbacks start recording; TearDown waits for the request workers before it closes
 * the serial link.
 */
#include "exchange_support.h"

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "exchange/target_choice.h"
#include "store/setting_options.h"

namespace exchangetest {

std::string ScriptOfSteps(const std::vector<std::string>& steps) {
  std::string script = "{\"replies\": [";
  // The braces are added here: steps a and b give {a}, {b}, and no steps give an empty replies
  // array.
  for (size_t i = 0; i < steps.size(); ++i) script += (i ? ", {" : "{") + steps[i] + "}";
  return script + "]}";
}

std::string ScriptAnswering(const std::string& document) {
  const std::string quoted = JsonQuoted(document);
  return ScriptOfSteps({"\"body\": " + quoted + ", \"reply\": " + quoted});
}

std::string SentDocument(const linktest::SimTerminal& sim, size_t n) {
  EXPECT_TRUE(sim.waitForRecords(n + 1, 5000));
  const auto records = sim.records();
  // EXPECT_TRUE does not leave the function, so a record that never came must end here, before
  // records[n] is read.
  if (n >= records.size()) return {};
  const std::string body = linktest::JsonString(records[n], "body");
  return body.empty() ? linktest::JsonString(records[n], "payload") : body;
}

void ExchangeTest::SetUp() {
  g_settingOption = ST_SettingOption{};
  WithSelectedTerminal([](ST_TerminalInfo& t) {
    ClearTerminalInfo(&t);
    t.commType = 0;
  });
  RecordEveryClass();
}

void ExchangeTest::TearDown() {
  // Comes first, since a worker still running could use the link closed below.
  EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
  SetSelectionWindowRunner(nullptr);
  tb::link::CloseSerialPort();
  tb::link::SetUsbSerialEnumerator(nullptr);
}

void ExchangeTest::PresentPort(const std::string& ptyName) {
  // ptyName is captured by value because the enumerator outlives this call.
  tb::link::SetUsbSerialEnumerator([ptyName](std::vector<tb::link::UsbSerialDevice>* out) {
    out->push_back({"USB\\VID_0403&PID_6001\\1", ptyName});
    return true;
  });
}

}  // namespace exchangetest
