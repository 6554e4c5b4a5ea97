// What device requests carry beyond their fixed fields, against the simulated terminal: a large
// print image, a message in another script, and a received message larger than its field.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "exchange_support.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook.hpp"
#include "test_support.h"

namespace {

using exchangetest::XPathText;
using exchangetest::ReplyFixture;
using exchangetest::ScriptAnswering;
using exchangetest::SentDocument;
using linktest::SimTerminal;

using DisplayReports = exchangetest::Recorder<ST_Display_Result>;
using PrintReports = exchangetest::Recorder<ST_Print_Result>;
using TransmissionReports = exchangetest::Recorder<ST_Transmission_Result>;

class DeviceContentExchangeTest : public exchangetest::ExchangeTest {
 protected:
  void SetUp() override {
    ExchangeTest::SetUp();
    DisplayReports::Reset();
    PrintReports::Reset();
    TransmissionReports::Reset();
  }
  static std::string DailyLog(const std::string& folder) {
    std::string log;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      if (entry.path().filename().string().rfind("Log", 0) == 0) log += tbtest::ReadFile(entry.path().string());
    }
    return log;
  }
};

TEST_F(DeviceContentExchangeTest, AHundredThousandCharacterImageGoesOutWholeAndOnlyItsLengthIsLogged) {
  tbtest::TempDir logFolder;
  tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
  SimTerminal sim("http", ScriptAnswering(ReplyFixture("print.xml")));
  ASSERT_TRUE(sim.ready());
  const std::string image = "IMG:" + std::string(100000 - 4, 'Z');
  CPrint* print = CreatePrint();
  ASSERT_TRUE(Print_image(print, image.c_str()));
  Print_terminalOnLan(print, sim.host().c_str(), std::to_string(sim.port()).c_str());
  const ST_Print_Callback_Func callbacks = {PrintReports::OnError, PrintReports::OnResult};
  SetLogEnabled(true);
  ASSERT_TRUE(Print_startAsyncExchange(print, &callbacks));
  ASSERT_TRUE(PrintReports::WaitForReport(std::chrono::seconds(10)));
  SetLogEnabled(false);

  EXPECT_EQ(image, XPathText(SentDocument(sim), "//OutptCntt/MsgCntt"));
  ASSERT_EQ(1u, exchangetest::ReportsOf<ST_Print_Result>().results.size());
  // The writer logs the message's length alone; the image is never logged whole (the HTTP link
  // logs the first kilobyte of any large message it sends).
  const std::string log = DailyLog(logFolder.path());
  const size_t line = log.find("]PackPrint(");
  ASSERT_NE(std::string::npos, line);
  const std::string logged = log.substr(line + 1, log.find('\r', line) - line - 1);
  EXPECT_EQ("PackPrint(" + std::to_string(SentDocument(sim).size()) + ")", logged);
  EXPECT_EQ(std::string::npos, log.find(image.substr(0, 2000)));
  DestroyPrint(print);
}

// A display sends the message it was given, whatever other display and print requests were
// made, filled or destroyed since.
TEST_F(DeviceContentExchangeTest, ADisplaySendsItsOwnMessageAfterAPrintWasMadeAndFilled) {
  SimTerminal sim("http", ScriptAnswering(ReplyFixture("display.xml")));
  ASSERT_TRUE(sim.ready());
  CDisplay* display = CreateDisplay();
  ASSERT_TRUE(Display_messageContent(display, "PLEASE INSERT CARD"));
  CPrint* print = CreatePrint();
  ASSERT_TRUE(Print_image(print, "RECEIPT"));
  DestroyPrint(print);
  CDisplay* other = CreateDisplay();
  DestroyDisplay(other);
  Display_terminalOnLan(display, sim.host().c_str(), std::to_string(sim.port()).c_str());
  const ST_Display_Callback_Func callbacks = {DisplayReports::OnError, DisplayReports::OnResult};
  ASSERT_TRUE(Display_startAsyncExchange(display, &callbacks));
  ASSERT_TRUE(DisplayReports::WaitForReport(std::chrono::seconds(10)));
  EXPECT_EQ("PLEASE INSERT CARD", XPathText(SentDocument(sim), "//DispOutpt/MsgCntt"));
  DestroyDisplay(display);
}

TEST_F(DeviceContentExchangeTest, ATransmissionSendsUtf8AndALargeReceivedMessageIsNeverCut) {
  // 1020 Base64 characters decode to 765 bytes, three times what the result holds.
  std::string received;
  for (int i = 0; i < 255; ++i) received += "QUJD";
  std::string reply = ReplyFixture("transmission.xml");
  reply.replace(reply.find("QUNLIDIwMA=="), 12, received);
  SimTerminal sim("http", ScriptAnswering(reply));
  ASSERT_TRUE(sim.ready());
  CTransmission* transmission = CreateTransmission();
  ASSERT_TRUE(Transmission_messageToSend(transmission, "Gr\xC3\xBC\xC3\x9F" "e \xE2\x82\xAC"));  // "Grüße €"
  Transmission_terminalOnLan(transmission, sim.host().c_str(), std::to_string(sim.port()).c_str());
  const ST_Transmission_Callback_Func callbacks = {TransmissionReports::OnError, TransmissionReports::OnResult};
  ASSERT_TRUE(Transmission_startAsyncExchange(transmission, &callbacks));
  ASSERT_TRUE(TransmissionReports::WaitForReport(std::chrono::seconds(10)));

  EXPECT_EQ("R3LDvMOfZSDigqw=", XPathText(SentDocument(sim), "//TrnsmssnReq/MsgToSnd"));
  // 765 bytes do not fit the result's 255: the host is told the outcome is unknown, never handed
  // the first 255 bytes as if they were the message.
  const auto reports = exchangetest::ReportsOf<ST_Transmission_Result>();
  ASSERT_EQ(0u, reports.results.size());
  ASSERT_EQ(1u, reports.errors.size());
  EXPECT_EQ(-200, reports.errors[0].first);
  EXPECT_NE(std::string::npos, reports.errors[0].second.find("RcvdMsg decodes to more than the result holds"))
      << reports.errors[0].second;
  EXPECT_NE(std::string::npos, reports.errors[0].second.find("outcome is unknown")) << reports.errors[0].second;
  DestroyTransmission(transmission);
}

}  // namespace
