// The window's view of the listed terminals without a window: radar positions, the online rule,
// the merge of reported terminals and the rebuild, the serial-number label, and the texts around
// the radar.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/debug_output.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "test_support.h"
#include "ui/selection_texts.h"
#include "ui/terminal_radar.h"
#include "window_fixture.h"

namespace {

using namespace windowtest;

TEST(RadarLayout, SlotsSitOnARingClockwiseFromTheLeft) {
  const struct {
    int slot, listed, side;
    int x, y;
  } cases[] = {
      {0, 1, 1040, 1040 / 2 - 230, 1040 / 2 - 50},  // one terminal: 200 px left of the centre
      {0, 4, 1040, 290, 470},  {1, 4, 1040, 489, 270},  {2, 4, 1040, 689, 469},  {3, 4, 1040, 490, 669},
      {0, 0, 984, 262, 442},   // no terminal listed: ten slots a ring
      {4, 4, 1040, 170, 470},  // past the listed ones: the next ring, 120 px further out
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.slot) + " of " + std::to_string(c.listed));
    const RadarPosition p = RadarSlotPosition(c.slot, c.listed, c.side, c.side);
    EXPECT_EQ(p.x, c.x);
    EXPECT_EQ(p.y, c.y);
  }
}

TEST(RadarLayout, OnlineRule) {
  const int64_t now = 1'700'000'100'000;
  const struct {
    const char* time;
    const char* communicationDevice;
    bool online;
  } cases[] = {
      {"1700000099999", "0", true},   {"1700000085001", "0", true},  {"1700000085000", "0", false},
      {"1700000085000", "", true},    {"1700000085000", "1", true},  {"1700000085000", "true", true},
      {"1700000084999", "", false},   {"", "", false},               {"1700000100000", "0", false},
      {"1700000100000", "", true},    {"x17", "", false},            {"1700000099000junk", "0", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.time) + "/" + c.communicationDevice);
    ST_TerminalInfo t{};
    tb::CopyText(t.time, c.time);
    tb::CopyText(t.isCommunicationDevice, c.communicationDevice);
    EXPECT_EQ(IsTerminalOnline(t, now), c.online);
  }
}

TEST(RadarLayout, SerialLabels) {
  const struct {
    const char* sn;
    const char* label;
  } cases[] = {
      {"", "()"},
      {"123456", "(123456)"},
      {"1234567", "(*-4567)"},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", "(\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9)"},
      {"A\xE2\x82\xAC" "BCDEFG", "(*-DEFG)"},
      {"ABC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "(*-\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC)"},
  };
  for (const auto& c : cases) EXPECT_EQ(ShortSerialLabel(c.sn), c.label) << c.sn;
}

class TerminalRadarTest : public ::testing::Test {
 protected:
  void SetUp() override {
    PrepareHost({});
    radar_.setPage(1040, 1040);
  }
  static ST_RadarItem Item(size_t i) {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    return g_radarItems.at(i);
  }
  static int Count() {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    return g_radarItemCount;
  }
  TerminalRadar radar_;
};

TEST_F(TerminalRadarTest, AReportedTerminalIsListedOnceForEachFirstService) {
  ScopedLog log;
  tbtest::DebugOutputCapture output;
  const ST_TerminalInfo t1 = Terminal("T1", "Vardo A", {"svc-1", "svc-2"});
  radar_.merge(0, &t1);
  radar_.merge(1, &t1);  // the same first service: repeated
  EXPECT_NE(output.joined().find("Repeated service\xA3\xBAT1, svc-1, com.pay"), std::string::npos);
  ASSERT_EQ(ListedCount(), 1u);
  const ST_TerminalInfo otherFirst = Terminal("T1", "Vardo A", {"svc-2"});
  radar_.merge(0, &otherFirst);  // another first service: listed and shown again
  const ST_TerminalInfo otherModel = Terminal("T1", "Vardo B", {"svc-1", "svc-2"});
  radar_.merge(0, &otherModel);
  EXPECT_EQ(ListedCount(), 3u);
  EXPECT_EQ(ItemCount(), 3u);
  EXPECT_EQ(Count(), 3);
  EXPECT_STREQ(Item(1).serviceId, "svc-2");
  EXPECT_EQ(Item(2).terminalIndex, 2);

  const ST_TerminalInfo bare = Terminal("T2", "Vardo C", {});
  radar_.merge(0, &bare);
  radar_.merge(0, &bare);
  EXPECT_EQ(ListedCount(), 4u);
  EXPECT_EQ(Item(3).serviceIndex, -1);
  EXPECT_STREQ(Item(3).serviceId, "");

  radar_.merge(0, nullptr);
  EXPECT_NE(output.joined().find("pstRspTcp == NULL"), std::string::npos);
}

TEST_F(TerminalRadarTest, AnItemShowsTheReportedServiceUntilTheRebuildShowsTheFirst) {
  const ST_TerminalInfo t = Terminal("T1", "Vardo A", {"svc-1", "svc-2", "svc-3"});
  radar_.merge(-1, &t);
  EXPECT_EQ(Item(0).serviceIndex, -1);
  EXPECT_STREQ(Item(0).serviceId, "");
  radar_.rebuild();
  EXPECT_EQ(Item(0).serviceIndex, 0);
  EXPECT_STREQ(Item(0).serviceId, "svc-1");
  WriteDiscoveryServiceType("");  // without a requested type no service is shown
  radar_.rebuild();
  EXPECT_EQ(Item(0).serviceIndex, 0);
  EXPECT_STREQ(Item(0).serviceId, "");
  const ST_TerminalInfo beyond = Terminal("T2", "Vardo A", {"svc-1"});
  WriteDiscoveryServiceType("Purchase");
  radar_.merge(5, &beyond);  // a service index past the list shows no service
  EXPECT_EQ(Item(1).serviceIndex, 5);
  EXPECT_STREQ(Item(1).serviceId, "");
}

TEST_F(TerminalRadarTest, EveryMergeLaysTheRadarOutAgainForTheNewCount) {
  for (int i = 0; i < 4; ++i) {
    const ST_TerminalInfo t = Terminal("T" + std::to_string(i));
    radar_.merge(0, &t);
  }
  const int expected[4][2] = {{290, 470}, {489, 270}, {689, 469}, {490, 669}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(Item(i).left, expected[i][0]);
    EXPECT_EQ(Item(i).top, expected[i][1]);
    EXPECT_EQ(Item(i).right - Item(i).left, 75);
    EXPECT_DOUBLE_EQ(radar_.iconX[i], expected[i][0]);
  }
}

TEST_F(TerminalRadarTest, AHundredAreShownAndTheRestListed) {
  for (int i = 0; i < 101; ++i) {
    const ST_TerminalInfo t = Terminal("T" + std::to_string(i));
    radar_.merge(0, &t);
  }
  EXPECT_EQ(ListedCount(), 101u);
  EXPECT_EQ(ItemCount(), 100u);
  EXPECT_EQ(Count(), 100);
  radar_.rebuild();
  EXPECT_EQ(ItemCount(), 100u);
  EXPECT_EQ(Count(), 101);
}

// Terminals taken off the list before the rebuild leave items behind; the next merge hides them
// and gives the new terminal the item of its own index.
TEST_F(TerminalRadarTest, ItemsLeftFromGoneTerminalsAreHiddenAndTheNewOneKeepsItsIndex) {
  for (int i = 0; i < 4; ++i) {
    const ST_TerminalInfo t = Terminal("T" + std::to_string(i));
    radar_.merge(0, &t);
  }
  {
    std::lock_guard<tb::CriticalSection> hold(g_csDiscoveryLists);
    g_discoveryList.erase(g_discoveryList.begin() + 1, g_discoveryList.end());
  }
  const ST_TerminalInfo fresh = Terminal("NEW");
  radar_.merge(0, &fresh);
  ASSERT_EQ(ItemCount(), 4u);
  EXPECT_STREQ(Item(1).sn, "NEW");
  EXPECT_TRUE(Item(1).visible);
  for (size_t i : {2u, 3u}) {
    EXPECT_FALSE(Item(i).visible);
    EXPECT_STREQ(Item(i).sn, "");
    EXPECT_EQ(Item(i).right, 0);
  }
}

TEST_F(TerminalRadarTest, TextsAreCutOnCharacterBoundaries) {
  ST_TerminalInfo t = Terminal("T1");
  // 62 bytes of "a", then a two-byte character: the 63 bytes an item holds end inside it.
  std::string alias(62, 'a');
  alias += "\xC3\xA9";
  std::memcpy(t.alias, alias.data(), alias.size());  // the record's field is full, unterminated
  radar_.merge(0, &t);
  EXPECT_EQ(std::string(Item(0).alias), std::string(62, 'a'));
}

TEST(SelectionTexts, RememberText) {
  ST_RememberInfo r{};
  tb::CopyText(r.sn, "T9");
  tb::CopyText(r.serviceId, "svc-9");
  r.matchCount = 1;
  ST_RememberInfo none{};
  const struct {
    int mode, status;
    const ST_RememberInfo* remembered;
    const char* text;
  } cases[] = {
      {2, 3, &r, "Remember this service:T9"},
      {2, 0, &none, "Remember this service"},
      {3, 0, &r, "Remember this terminal:T9"},
      {3, 0, &none, "Remember this terminal"},
      {1, 0, &r, "Choose service every time"},
      {7, 0, &r, "Choose service every time"},
      {3, 1, &r, "No Purchase in T9.\nShowing all supported devices."},
      {1, 2, &r, "The selected svc-9 is unavailable.\nShowing all supported devices."},
      {3, 3, &r, "The selected svc-9 is unavailable.\nSearching for other services in T9."},
      {3, 4, &r, "The selected svc-9 is unavailable in T9.\nShowing all supported devices."},
      {3, 2, &none, "The selected serviceId is unavailable.\nShowing all supported devices."},
      {3, 4, &none, "The selected serviceId is unavailable.\nShowing all supported devices."},
      {3, 5, &r, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.status));
    EXPECT_EQ(RememberText(c.mode, c.status, *c.remembered, "Purchase"), c.text);
  }
  ST_RememberInfo unmatched = r;
  unmatched.matchCount = 0;
  EXPECT_EQ(RememberText(3, 0, unmatched, "Purchase"), "Remember this terminal");
}

TEST(SelectionTexts, ChannelAndSerialStatus) {
  EXPECT_STREQ(ChannelLabel(0), "NONE");
  EXPECT_STREQ(ChannelLabel(1), "UART/USB");
  EXPECT_STREQ(ChannelLabel(2), "LAN");
  EXPECT_STREQ(ChannelLabel(3), "");
  EXPECT_STREQ(ChannelLabel(4), "");
  EXPECT_STREQ(SerialStatusText(1, 0, false), "Serial port connection has been disconnected.");
  EXPECT_STREQ(SerialStatusText(1, 2, true), "Fail to open serial port.The serial port might be occupied.");
  EXPECT_STREQ(SerialStatusText(1, 2, false), "");
  EXPECT_STREQ(SerialStatusText(2, 0, true), "");
}

}  // namespace
