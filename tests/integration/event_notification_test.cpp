// Event notifications a terminal sends on its own on the serial line reach the host's registered
// event callback, on the receive thread, with their identification as the terminal sent it; one
// that lacks its event or its time does not.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "exchange_support.h"
#include "store/terminal_db.h"
#include "tallybrook/tallybrook.hpp"

namespace {

using exchangetest::ReplyFixture;
using exchangetest::JsonQuoted;
using exchangetest::ScriptAnswering;
using linktest::SimTerminal;

using EventReports = exchangetest::Recorder<stEventToNotifyParam>;
using DisplayReports = exchangetest::Recorder<ST_Display_Result>;

std::string Notification(const std::string& exchangeId, const std::string& event, const std::string& time) {
  return "<?xml version=\"1.0\"?><Document><SaleToPOIEvtNtfctn><Hdr><endFlag>false</endFlag><XchgId>" +
         exchangeId + "</XchgId><RcptPty><Tp>OPOI</Tp></RcptPty></Hdr><EvtNtfctn><EvtNtfctn><RtlrEvt>" +
         (time.empty() ? "" : "<EvtTmStmp>" + time + "</EvtTmStmp>") +
         (event.empty() ? "" : "<EvtToNtfy>" + event + "</EvtToNtfy>") +
         "</RtlrEvt></EvtNtfctn></EvtNtfctn></SaleToPOIEvtNtfctn></Document>";
}

// Whether the journal holds the notification of exchangeId (every notification is journalled).
bool Journalled(const std::string& exchangeId) {
  char message[8192] = {};
  return CTerminalDB::GetInstance()->SelectCaspExchangeMsgFromRequestId(exchangeId.c_str(), "0", message) == 0;
}

class EventNotificationTest : public exchangetest::ExchangeTest {};

TEST_F(EventNotificationTest, ASerialNotificationReachesTheEventCallbackOnlyWhenWhole) {
  // A display opens the line; the terminal then speaks on its own.
  SimTerminal sim("serial", ScriptAnswering(ReplyFixture("display.xml")));
  ASSERT_TRUE(sim.ready());
  PresentPort(sim.ptyName());
  CEventToNotify* events = CreateEventToNotify();
  ASSERT_TRUE(EventToNotify_startAsyncExchange(events, EventReports::OnResult));
  EventReports::Reset();
  DisplayReports::Reset();
  CDisplay* display = CreateDisplay();
  Display_terminalOnUart(display, sim.ptyName().c_str());
  const ST_Display_Callback_Func callbacks = {DisplayReports::OnError, DisplayReports::OnResult};
  ASSERT_TRUE(Display_startAsyncExchange(display, &callbacks));
  ASSERT_TRUE(DisplayReports::WaitForReport(std::chrono::seconds(10)));

  struct Case {
    const char* name;
    const char* exchangeId;
    const char* event;
    const char* time;
    bool delivered;
  };
  const Case cases[] = {
      {"whole", "e0000000000000000000000000000001", "CARD_INSERTED", "2026-12-14T15:00:00", true},
      {"no time", "e0000000000000000000000000000002", "CARD_REMOVED", "", false},
      {"no event", "e0000000000000000000000000000003", "", "2026-12-14T15:00:01", false},
      // The event's identification reaches the host as the terminal sent it, though its digits
      // pass the card check: the register may match it to its records.
      {"an identification of digits", "4761739001010119", "CARD_INSERTED", "2026-12-14T15:00:02", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EventReports::Reset();
    sim.play("{\"frames\": [{\"payload\": " + JsonQuoted(Notification(c.exchangeId, c.event, c.time)) + "}]}");
    if (c.delivered) {
      ASSERT_TRUE(EventReports::WaitForReport(std::chrono::seconds(10)));
      const stEventToNotifyParam param = exchangetest::ReportsOf<stEventToNotifyParam>().results.at(0);
      EXPECT_STREQ(c.event, param.EventToNotify2Code);
      EXPECT_STREQ(c.time, param.eventTime);
      EXPECT_STREQ(c.exchangeId, param.exchangeIdentification);
    } else {
      // It was received and journalled, and nobody was called.
      EXPECT_TRUE(tbtest::WaitUntil("the event in the journal", [&] { return Journalled(c.exchangeId); }));
      EXPECT_EQ(0u, EventReports::Reports());
    }
  }
  DestroyDisplay(display);
  DestroyEventToNotify(events);  // the callback stays registered ...
  CEventToNotify other;          // ... until another registration object is made
}

}  // namespace
