/*
 * Plays one request exchange against a simulated terminal and gathers what the terminal and the
 * callbacks saw. A caller registers the recorders, wraps a reply document as an HTTP or serial
 * script, and hands it to RunAgainstTerminal, which sets the route, starts the request, waits for
 * its report and returns the document the terminal received. XPathText then reads single elements
 * out of that document. The recorders, settings, current terminal and USB enumerator are shared by
 * the whole process, so runs must follow one another and not overlap.
 */
#include "request_exchange_harness.h"

#include <libxml/parser.h>
#include <libxml/xpath.h>

#include <memory>

#include "api/request_registry.h"
#include "exchange/current_terminal.h"
#include "exchange/link/serial_link.h"
#include "exchange/link/usb_ports.h"
#include "exchange/service_types.h"
#include "store/setting_options.h"
#include "tests/link/sim_terminal.h"
#include "test_support.h"

namespace exchangetest {

std::string XPathText(const std::string& document, const std::string& xpath) {
  // Declaration order sets the release order: result first, then context, then document, because
  // the first two refer to the document's nodes.
  std::unique_ptr<xmlDoc, void (*)(xmlDocPtr)> doc(
      xmlReadMemory(document.data(), static_cast<int>(document.size()), nullptr, nullptr, XML_PARSE_NONET),
      xmlFreeDoc);
  if (!doc) return "(not a document)";
  std::unique_ptr<xmlXPathContext, void (*)(xmlXPathContextPtr)> context(xmlXPathNewContext(doc.get()),
                                                                          xmlXPathFreeContext);
  std::unique_ptr<xmlXPathObject, void (*)(xmlXPathObjectPtr)> found(
      xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(xpath.c_str()), context.get()), xmlXPathFreeObject);
  // An expression that yields a number or string, such as count(//a), has no node set and reads as
  // "(absent)" too. An element that exists but is empty gives "" instead.
  if (!found || found->nodesetval == nullptr || found->nodesetval->nodeNr == 0) return "(absent)";
  xmlChar* text = xmlNodeGetContent(found->nodesetval->nodeTab[0]);
  std::string result = text != nullptr ? reinterpret_cast<const char*>(text) : "";
  xmlFree(text);
  return result;
}

std::string ReplyFixture(const std::string& name) {
  return tbtest::ReadFile(tbtest::SourceDir() + "/tests/integration/replies/" + name);
}

std::string JsonQuoted(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    // For example, a="1" becomes a=\"1\", so an attribute's quotes do not end the JSON string
    // early.
    if (c == '"' || c == '\\') {
      quoted += '\\';
      quoted += c;
    } else if (c == '\n') {
      quoted += "\\n";
    } else {
      quoted += c;
    }
  }
  return quoted + "\"";
}

std::string HttpScript(const std::string& document) {
  return "{\"replies\": [{\"status\": 200, \"body\": " + JsonQuoted(document) + "}]}";
}

std::string SerialScript(const std::string& document) {
  return "{\"replies\": [{\"reply\": " + JsonQuoted(document) + "}]}";
}

void RecordEveryClass() {
// Only Family is used here, which is why Payment and Abort can be passed with both list arguments
// empty.
#define TB_RECORD(FIELDS, LISTS, Family, Class)                                                        \
  Recorder<ST_##Family##_Result>::Reset();                                                             \
  ServiceCallbackTable.Store(ST_##Family##_Callback_Func{Recorder<ST_##Family##_Result>::OnError,      \
                                                         Recorder<ST_##Family##_Result>::OnResult});
  TALLYBROOK_FINANCIAL_FAMILIES(TB_RECORD)
  TALLYBROOK_DEVICE_FAMILIES(TB_RECORD)
  TALLYBROOK_ADMINISTRATION_FAMILIES(TB_RECORD)
  TB_RECORD(, , Payment, CPayment)
  TB_RECORD(, , Abort, CAbort)
#undef TB_RECORD
}

size_t ReportsOfEveryClass() {
  size_t reports = 0;
// Each recorder is locked on its own, so the sum is exact only after the request workers have
// finished.
#define TB_COUNT(FIELDS, LISTS, Family, Class) reports += Recorder<ST_##Family##_Result>::Reports();
  TALLYBROOK_FINANCIAL_FAMILIES(TB_COUNT)
  TALLYBROOK_DEVICE_FAMILIES(TB_COUNT)
  TALLYBROOK_ADMINISTRATION_FAMILIES(TB_COUNT)
  TB_COUNT(, , Payment, CPayment)
  TB_COUNT(, , Abort, CAbort)
#undef TB_COUNT
  return reports;
}

Exchanged RunAgainstTerminal(Channel channel, const std::string& script,
                             const std::function<void(const std::string& host, int port, const std::string& pty)>& route,
                             const std::function<bool()>& send, const std::function<bool()>& reported) {
  Exchanged run;
  // A clean exchange state: no remembered routes, no current terminal.
  g_settingOption = ST_SettingOption{};
  WithSelectedTerminal([](ST_TerminalInfo& t) {
    ClearTerminalInfo(&t);
    t.commType = 0;
  });
  const bool lan = channel == Channel::kLan;
  // The simulator must run before the route is set, since its host, port and pseudo-terminal name
  // are known only then.
  linktest::SimTerminal sim(lan ? "http" : "serial", script);
  EXPECT_TRUE(sim.ready());
  if (!sim.ready()) return run;
  if (!lan) {
    // The pseudo-terminal stands in for a present USB terminal port.
    const std::string pty = sim.ptyName();
    // The name is captured by value because the enumerator is called after this block's local is
    // gone.
    tb::link::SetUsbSerialEnumerator([pty](std::vector<tb::link::UsbSerialDevice>* out) {
      out->push_back({"USB\\VID_0403&PID_6001\\1", pty});
      return true;
    });
  }
  route(sim.host(), sim.port(), sim.ptyName());
  run.started = send();
  // A request that did not start skips the waits and leaves the document empty, but the serial
  // cleanup below still runs.
  if (run.started) {
    EXPECT_TRUE(reported());
    // The report can arrive while the worker is still running; waiting here lets the caller
    // destroy the request object afterwards.
    EXPECT_TRUE(tb::WaitForRequestWorkers(std::chrono::seconds(30)));
    EXPECT_TRUE(sim.waitForRecords(1, 5000));
    const auto records = sim.records();
    if (!records.empty()) run.document = linktest::JsonString(records[0], lan ? "body" : "payload");
  }
  if (!lan) {
    tb::link::CloseSerialPort();
    tb::link::SetUsbSerialEnumerator(nullptr);
  }
  return run;
}

}  // namespace exchangetest
