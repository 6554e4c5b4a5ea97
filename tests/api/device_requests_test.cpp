// The display's parameter object, the content display and print share, and the transmission's
// message encoding.
#include <gtest/gtest.h>

#include <locale.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include "api/display_content.h"
#include "flat_families.h"
#include "exchange/casp_writer.h"
#include "exchange/service_types.h"
#include "platform/code_page.h"
#include "runtime/process_objects.h"
#include "tallybrook/tallybrook.hpp"

namespace {

std::string DisplayContent() {
  std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
  return std::string(g_displayContent, strnlen(g_displayContent, sizeof g_displayContent));
}

// What a display or print request would send.
std::string ContentOf(const void* request) { return *RequestContent(request); }

// ---- CActionMessageParam ----

TEST(ActionMessageParamTest, CopiesOwnTheirBuffersAndEachBufferIsFreedOnce) {
  CActionMessageParam* original = CreateActionMessageParam();
  ASSERT_NE(nullptr, original);
  ASSERT_TRUE(ActionMessageParam_format(original, "TEXT"));
  ASSERT_TRUE(ActionMessageParam_messageContent(original, "first"));
  CActionMessageParam copied(*original);
  CActionMessageParam assigned;
  assigned = *original;
  assigned = assigned;  // self-assignment keeps the texts
  ASSERT_TRUE(ActionMessageParam_messageContent(original, "changed"));
  DestroyActionMessageParam(original);  // the copies keep buffers of their own

  CDisplay* display = CreateDisplay();
  ASSERT_TRUE(Display_displayContents(display, &copied));
  EXPECT_EQ("first", ContentOf(display));
  ASSERT_TRUE(Display_displayContents(display, &assigned));
  EXPECT_EQ("first", ContentOf(display));
  // The host's object survives the call, can be changed and passed again.
  ASSERT_TRUE(ActionMessageParam_messageContent(&assigned, "second"));
  ASSERT_TRUE(Display_displayContents(display, &assigned));
  EXPECT_EQ("second", ContentOf(display));
  DestroyDisplay(display);
}

TEST(ActionMessageParamTest, TextsThatDoNotFitAndNullTextsAreRefused) {
  CActionMessageParam param;
  ASSERT_TRUE(param.messageContent(std::string(1535, 'm').c_str()));
  EXPECT_FALSE(param.messageContent(std::string(1536, 'x').c_str()));
  EXPECT_FALSE(param.messageContent(nullptr));
  EXPECT_TRUE(param.format(std::string(15, 'f').c_str()));
  EXPECT_FALSE(param.format(std::string(16, 'g').c_str()));
  CDisplay display;
  ASSERT_TRUE(display.displayContents(param));
  EXPECT_EQ(std::string(1535, 'm'), ContentOf(&display));
}

TEST(ActionMessageParamTest, EveryMemberFormRefusesANullHandle) {
  EXPECT_FALSE(ActionMessageParam_format(nullptr, "x"));
  EXPECT_FALSE(ActionMessageParam_messageContent(nullptr, "x"));
  EXPECT_FALSE(ActionMessageParam_messageDestination(nullptr, "x"));
  EXPECT_FALSE(ActionMessageParam_minimumDisplayTime(nullptr, "x"));
  EXPECT_FALSE(ActionMessageParam_responseRequiredFlag(nullptr, "x"));
  CActionMessageParam param;
  EXPECT_FALSE(Display_displayContents(nullptr, &param));
  CDisplay* display = CreateDisplay();
  EXPECT_FALSE(Display_displayContents(display, nullptr));
  DestroyDisplay(display);
  DestroyActionMessageParam(nullptr);
}

// ---- the content of each display and print ----

// Each request keeps what it was given: creating, filling or destroying another request does not
// change it, and an object made later at a freed address starts empty.
TEST(DisplayContentTest, EachRequestKeepsItsOwnContent) {
  CDisplay* display = CreateDisplay();
  ASSERT_TRUE(Display_messageContent(display, "a long first message"));
  ASSERT_TRUE(Display_messageContent(display, "short"));
  EXPECT_EQ("short", ContentOf(display));

  CActionMessageParam param;
  param.messageContent("from the parameter object");
  ASSERT_TRUE(Display_displayContents(display, &param));
  EXPECT_EQ("from the parameter object", ContentOf(display));

  CPrint* print = CreatePrint();
  EXPECT_EQ("", ContentOf(print));
  ASSERT_TRUE(Print_image(print, "receipt"));
  CDisplay* other = CreateDisplay();
  ASSERT_TRUE(Display_messageContent(other, "another screen"));
  EXPECT_EQ("from the parameter object", ContentOf(display));
  EXPECT_EQ("receipt", ContentOf(print));
  DestroyDisplay(other);
  DestroyPrint(print);
  EXPECT_EQ("from the parameter object", ContentOf(display));
  EXPECT_EQ("", ContentOf(print));  // gone with its object
  CDisplay assigned;
  assigned = *display;  // the content comes with the fields
  EXPECT_EQ("from the parameter object", ContentOf(&assigned));
  DestroyDisplay(display);
  EXPECT_EQ("from the parameter object", ContentOf(&assigned));
}

TEST(DisplayContentTest, ContentThatDoesNotFitIsRefusedAndTheContentKept) {
  CPrint print;
  const std::string largest(kDisplayContentSize - 1, 'p');
  ASSERT_TRUE(print.image(largest.c_str()));
  EXPECT_FALSE(print.image(std::string(kDisplayContentSize, 'q').c_str()));
  EXPECT_FALSE(print.image(nullptr));
  EXPECT_EQ(largest, ContentOf(&print));
  CDisplay display;
  EXPECT_FALSE(display.messageContent(nullptr));
  EXPECT_EQ("", ContentOf(&display));
}

// A message written while other threads fill the writer's buffer carries one whole content,
// never a mix: every write of the buffer and the message writer hold the content's lock.
TEST(DisplayContentTest, MessagesCarryOneWholeContentWhileOtherThreadsReplaceIt) {
  const std::string first(5000, 'a');
  const std::string second(7000, 'b');
  std::atomic<bool> done{false};
  std::thread host([&] {
    while (!done.load()) {
      SetDisplayContent(first.c_str());
      SetDisplayContent(second.c_str());
    }
  });
  ST_DispReq record{};
  std::string xml(kCaspMessageBufferSize, '\0');
  for (int i = 0; i < 300; ++i) {
    ASSERT_TRUE(PackDisplay(record, xml.data(), xml.size()));
    const std::string text(xml.c_str());
    const size_t open = text.find("<MsgCntt>");
    if (open == std::string::npos) continue;  // written before the first fill
    const std::string content = text.substr(open + 9, text.find("</MsgCntt>") - open - 9);
    ASSERT_TRUE(content == first || content == second) << content.size();
  }
  done = true;
  host.join();
}

// ---- assignment ----

// Assignment copies every field (the destination block and the exchange identification
// included) and nothing else: the display content stays the one shared buffer.
TEST(RequestAssignmentTest, EveryFieldIsCopiedAndTheSharedContentStays) {
  struct Case {
    const char* family;
    void (*assign)(void* to, const void* from);
  };
  const Case cases[] = {
      {"Reconciliation", [](void* t, const void* f) { *static_cast<CReconciliation*>(t) = *static_cast<const CReconciliation*>(f); }},
      {"MessageStatus", [](void* t, const void* f) { *static_cast<CMessageStatus*>(t) = *static_cast<const CMessageStatus*>(f); }},
      {"Display", [](void* t, const void* f) { *static_cast<CDisplay*>(t) = *static_cast<const CDisplay*>(f); }},
      {"Print", [](void* t, const void* f) { *static_cast<CPrint*>(t) = *static_cast<const CPrint*>(f); }},
      {"Transmission", [](void* t, const void* f) { *static_cast<CTransmission*>(t) = *static_cast<const CTransmission*>(f); }},
      {"NFCTag", [](void* t, const void* f) { *static_cast<CNFCTag*>(t) = *static_cast<const CNFCTag*>(f); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.family);
    const apitest::FlatFamily& family = apitest::FamilyNamed(c.family);
    void* source = family.create();
    void* target = family.create();
    int n = 0;
    for (const auto& setter : family.textSetters) setter.set(source, ("v" + std::to_string(++n)).c_str());
    ASSERT_TRUE(family.terminalOnLan(source, "127.0.0.1", "8080"));
    SetDisplayContent("shared");
    c.assign(target, source);
    for (const Probe::Field& field : family.fields) {
      EXPECT_EQ(family.fieldText(source, field.name), family.fieldText(target, field.name)) << field.name;
    }
    EXPECT_EQ("shared", DisplayContent());
    family.destroy(source);
    family.destroy(target);
  }
}

// ---- the transmission's message ----

std::string MessageToSendField(const CTransmission& transmission) {
  // The field is the fourth of the object's own fields, after the head and two 16-byte texts.
  const char* field = reinterpret_cast<const char*>(&transmission) + 60;
  return std::string(field, strnlen(field, 256));
}

TEST(TransmissionMessageTest, TheMessageIsHeldAsBase64OfItsUtf8Form) {
  struct Case {
    const char* name;
    std::string text;
    bool stored;
    const char* base64;  // what the field holds afterwards
  };
  const std::string longest(189, 'x');  // 252 characters of Base64
  const Case cases[] = {
      {"ASCII", "hello", true, "aGVsbG8="},
      {"UTF-8 text", "Gr\xC3\xBC\xC3\x9F" "e", true, "R3LDvMOfZQ=="},
      {"the longest that fits", longest, true, nullptr},
      {"one byte more", longest + "x", false, nullptr},
      {"not valid in the thread's character set", "caf\xE9", false, nullptr},
      {"empty", "", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CTransmission transmission;
    ASSERT_TRUE(transmission.messageToSend("before"));
    const std::string before = MessageToSendField(transmission);
    EXPECT_EQ(c.stored, Transmission_messageToSend(&transmission, c.text.c_str()));
    if (!c.stored) {
      EXPECT_EQ(before, MessageToSendField(transmission));
    } else if (c.base64 != nullptr) {
      EXPECT_EQ(c.base64, MessageToSendField(transmission));
    } else {
      EXPECT_EQ(252u, MessageToSendField(transmission).size());
    }
  }
  CTransmission transmission;
  EXPECT_FALSE(transmission.messageToSend(nullptr));
}

TEST(CodePageTest, TextIsConvertedFromItsCharacterSetToUtf8) {
  std::string out;
  ASSERT_TRUE(tb::ConvertToUtf8("caf\xE9 \x80", "CP1252", &out));
  EXPECT_EQ("caf\xC3\xA9 \xE2\x82\xAC", out);  // the euro sign is 0x80 in CP1252
  ASSERT_TRUE(tb::ConvertToUtf8("\xE9", "ISO-8859-1", &out));
  EXPECT_EQ("\xC3\xA9", out);
  EXPECT_FALSE(tb::ConvertToUtf8("\xC3", "UTF-8", &out));  // a cut character
  EXPECT_EQ("", out);
  EXPECT_FALSE(tb::ConvertToUtf8("abc", "NO-SUCH-CHARACTER-SET", &out));
}

TEST(CodePageTest, AThreadWithoutALocaleOfItsOwnReadsTextAsUtf8) {
  EXPECT_EQ("UTF-8", tb::ThreadCodeSet());  // the C locale
  locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
  ASSERT_NE(static_cast<locale_t>(0), utf8);
  const locale_t previous = uselocale(utf8);
  EXPECT_EQ("UTF-8", tb::ThreadCodeSet());
  uselocale(previous);
  freelocale(utf8);
}

}  // namespace
