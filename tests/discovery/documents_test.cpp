// The discovery documents byte for byte, their signatures against vectors computed elsewhere, the
// announcement check and the message types.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "discovery/discovery_documents.h"
#include "discovery/local_address.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "runtime/host_config.h"
#include "test_support.h"

namespace {

constexpr char kTime[] = "1700000000000";
constexpr char kConstant[] = "123456";

std::string Golden(const char* name) { return tbtest::ReadFile(tbtest::SourceDir() + "/tests/golden/discovery/" + name); }

TEST(DiscoverySignatures, MatchIndependentlyComputedVectors) {
  EXPECT_EQ(AnnounceSignature(kTime, kConstant), "2106CF1ED0284B952DD8DF6310790809");
  EXPECT_EQ(ExchangeSignature(kDiscoverLan, "SN0001", "127.0.0.1:8080", kTime), "F561AABD625E0F6380BFBD82D8CA30E1");
  EXPECT_EQ(Md5Hex(""), "D41D8CD98F00B204E9800998ECF8427E");
}

TEST(DiscoveryDocuments, AreTheGoldenBytes) {
  EXPECT_EQ(BuildAnnouncement(kTime, kConstant), Golden("announcement.txt"));
  EXPECT_EQ(BuildExchangeDocument(kDiscoverLan, false, "SN0001", "127.0.0.1", kTime), Golden("exchange_request.txt"));
  EXPECT_EQ(BuildExchangeDocument(kDiscoverLan, true, "SN0001", "127.0.0.1", kTime), Golden("exchange_reply.txt"));
}

// The packers take the clock, the register's serial number and the local address.
TEST(DiscoveryDocuments, PackersUseThisRegistersIdentityAndTheClock) {
  tb::SetClockForTest([] { return int64_t{1700000000000}; });
  char savedSn[64];
  tb::CopyText(savedSn, tb::FieldView(g_localSN));
  tb::CopyText(g_localSN, "SN0001");
  SetLanTestAddress("127.0.0.1");

  char out[kDiscoveryBufferSize];
  ASSERT_GT(PackDiscoverMessage(out, sizeof out, kDiscoverLan, true), 0);
  EXPECT_EQ(std::string(out), Golden("exchange_reply.txt"));
  char announcement[kAnnouncementBufferSize];
  ASSERT_GT(PackDiscoverSignature(announcement, sizeof announcement, kConstant), 0);
  EXPECT_EQ(std::string(announcement), Golden("announcement.txt"));
  char tooSmall[16] = "x";
  EXPECT_EQ(PackDiscoverSignature(tooSmall, sizeof tooSmall, kConstant), -1);
  EXPECT_STREQ(tooSmall, "");

  SetLanTestAddress("");
  tb::CopyText(g_localSN, savedSn);
  tb::SetClockForTest(nullptr);
}

TEST(DiscoveryDocuments, WithoutLocalAddressTheLanAddressIsThePortAlone) {
  const std::string doc = BuildExchangeDocument(kDiscoverLan, false, "SN0001", "", kTime);
  EXPECT_EQ(doc.rfind("{\"address\":\":8080\",", 0), 0u) << doc;
  const std::string usb = BuildExchangeDocument(kDiscoverUsb, false, "SN0001", "10.1.1.1", kTime);
  EXPECT_NE(usb.find("\"address\":\"USB\""), std::string::npos);
  EXPECT_NE(usb.find("\"parameter\":\"usb\""), std::string::npos);
  EXPECT_NE(usb.find(ExchangeSignature(kDiscoverUsb, "SN0001", "USB", kTime)), std::string::npos);
}

TEST(AnnouncementCheck, AcceptsOnlyDocumentsSignedWithTheConstant) {
  const std::string good = BuildAnnouncement(kTime, kConstant);
  std::string lowerCase = good;
  lowerCase.replace(good.find("2106CF"), 32, "2106cf1ed0284b952dd8df6310790809");
  std::string altered = good;
  altered.replace(altered.find(kTime), std::strlen(kTime), "1700000000001");
  const struct {
    const char* name;
    std::string text;
    AnnouncementCheck expected;
  } cases[] = {
      {"signed", good, AnnouncementCheck::kSigned},
      {"hex digits in lower case", lowerCase, AnnouncementCheck::kSigned},
      {"another constant", BuildAnnouncement(kTime, "654321"), AnnouncementCheck::kBadSignature},
      {"time altered", altered, AnnouncementCheck::kBadSignature},
      {"signature cut short", "{\"signature\":\"2106CF\",\"time\":\"1700000000000\"}", AnnouncementCheck::kBadSignature},
      {"time as a number", "{\"signature\":\"2106CF1ED0284B952DD8DF6310790809\",\"time\":1700000000000}",
       AnnouncementCheck::kIncomplete},
      {"no signature", "{\"isP2p\":false,\"time\":\"1700000000000\"}", AnnouncementCheck::kIncomplete},
      {"an array", "[1,2]", AnnouncementCheck::kUnreadable},
      {"not JSON", "hello", AnnouncementCheck::kUnreadable},
      {"empty", "", AnnouncementCheck::kUnreadable},
  };
  for (const auto& c : cases)
    EXPECT_EQ(CheckAnnouncement(c.text.data(), c.text.size(), kConstant), c.expected) << c.name;
}

// A full receive buffer has no terminator: the check reads the given length, never past it.
TEST(AnnouncementCheck, ReadsOnlyTheGivenLength) {
  const std::string good = BuildAnnouncement(kTime, kConstant);
  std::unique_ptr<char[]> exact(new char[good.size()]);
  std::memcpy(exact.get(), good.data(), good.size());
  EXPECT_EQ(CheckAnnouncement(exact.get(), good.size(), kConstant), AnnouncementCheck::kSigned);
  EXPECT_EQ(CheckAnnouncement(exact.get(), good.size() - 1, kConstant), AnnouncementCheck::kUnreadable);
}

// A terminal's exchange document signs its own description, services included; the vector comes
// from the simulated terminal's independent implementation.
TEST(ExchangeSignatureCheck, AcceptsOnlyAnUnalteredDescription) {
  const std::string signed_ =
      "{\"address\":\"127.0.0.9:8080\",\"model\":\"T650\",\"parameter\":\"http\","
      "\"services\":[{\"serviceType\":\"Purchase\",\"serviceId\":\"pay\",\"sn\":\"T-1\"}],"
      "\"signature\":\"54EA50664C6E09BCF81165C8738AC46C\",\"sn\":\"T-1\",\"time\":\"1700000000000\"}";
  auto with = [&](const char* from, const char* to) {
    std::string text = signed_;
    text.replace(text.find(from), std::strlen(from), to);
    return text;
  };
  const struct {
    const char* name;
    std::string text;
    AnnouncementCheck expected;
  } cases[] = {
      {"signed", signed_, AnnouncementCheck::kSigned},
      {"written with blanks", with(",\"model\"", " , \"model\" "), AnnouncementCheck::kSigned},
      {"this register's own", BuildExchangeDocument(kDiscoverLan, true, "SN0001", "127.0.0.1", kTime),
       AnnouncementCheck::kSigned},
      {"another address", with("127.0.0.9:8080", "127.0.0.3:8080"), AnnouncementCheck::kBadSignature},
      {"another serial number", with("\"sn\":\"T-1\"}", "\"sn\":\"T-2\"}"), AnnouncementCheck::kBadSignature},
      {"a service added", with("}],", "},{}],"), AnnouncementCheck::kBadSignature},
      {"no services", with("\"services\":[{\"serviceType\":\"Purchase\",\"serviceId\":\"pay\",\"sn\":\"T-1\"}],", ""),
       AnnouncementCheck::kIncomplete},
      {"time as a number", with("\"1700000000000\"", "1700000000000"), AnnouncementCheck::kIncomplete},
      {"no signature", with("\"signature\"", "\"signed\""), AnnouncementCheck::kIncomplete},
      {"not an object", "[]", AnnouncementCheck::kUnreadable},
      {"empty", "", AnnouncementCheck::kUnreadable},
  };
  for (const auto& c : cases) EXPECT_EQ(CheckExchangeSignature(c.text.data(), c.text.size()), c.expected) << c.name;
}

TEST(MessageType, NamesTheFourKindsExactly) {
  const struct {
    const char* text;
    int type;
  } cases[] = {
      {"{\"msgType\":\"exchange\"}", kMessageExchange},
      {"{\"MSGTYPE\":\"request_auth\"}", kMessageRequestAuth},
      {"{\"msgType\":\"approve_auth\"}", kMessageApproveAuth},
      {"{\"msgType\":\"cancel_auth\"}", kMessageCancelAuth},
      {"{\"msgType\":\"Exchange\"}", kMessageUnknown},
      {"{\"msgType\":1}", kMessageUnknown},
      {"{\"sn\":\"A\"}", kMessageUnknown},
      {"{\"msgType\":", kMessageUnknown},
      {"", kMessageUnknown},
  };
  for (const auto& c : cases) EXPECT_EQ(GetMessageType(c.text, std::strlen(c.text)), c.type) << c.text;
}

}  // namespace
