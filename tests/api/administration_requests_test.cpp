// The event callback's registration, and the abort's state before and after a start.
#include <gtest/gtest.h>

#include <cstring>
#include <new>
#include <vector>

#include "api/request_frame.h"
#include "exchange/service_types.h"
#include "runtime/log.h"
#include "tallybrook/tallybrook.hpp"
#include "test_support.h"

namespace {

// The two receivers have empty bodies and differ only by address, which is enough to tell which
// registration is stored.
void FirstReceiver(stEventToNotifyParam) {}
void SecondReceiver(stEventToNotifyParam) {}

TEST(EventToNotifyTest, OneRegistrationForTheProcessThatANewObjectClears) {
  CEventToNotify* first = CreateEventToNotify();
  ASSERT_NE(nullptr, first);
  EXPECT_EQ(nullptr, g_eventToNotifyCallback.load());
  ASSERT_TRUE(EventToNotify_startAsyncExchange(first, FirstReceiver));
  ASSERT_TRUE(EventToNotify_startAsyncExchange(first, SecondReceiver));
  EXPECT_EQ(&SecondReceiver, g_eventToNotifyCallback.load());  // the last registration holds
  DestroyEventToNotify(first);
  EXPECT_EQ(&SecondReceiver, g_eventToNotifyCallback.load());  // destroying leaves it

  CEventToNotify second;
  EXPECT_EQ(nullptr, g_eventToNotifyCallback.load());  // constructing unregisters
  ASSERT_TRUE(second.startAsyncExchange(FirstReceiver));
  // Constructing this object clears what second has just registered, so the null expected after
  // the assignment also shows that assigning does not bring the source's registration back.
  CEventToNotify copy;
  copy = second;  // objects hold nothing; assignment changes no registration
  EXPECT_EQ(nullptr, g_eventToNotifyCallback.load());
  // Registers a receiver again first, so that the null checked below comes from passing nullptr
  // and not from the construction of copy.
  ASSERT_TRUE(second.startAsyncExchange(FirstReceiver));
  ASSERT_TRUE(second.startAsyncExchange(nullptr));
  EXPECT_EQ(nullptr, g_eventToNotifyCallback.load());

  EXPECT_FALSE(EventToNotify_startAsyncExchange(nullptr, FirstReceiver));
  DestroyEventToNotify(nullptr);
}

// Which classes announce their objects in the log: those whose tables say so, the others never.
TEST(LifetimeLogTest, RequestObjectsAnnounceTheirConstructionAndDestructionWhereTheirTableSaysSo) {
  struct Case {
    const char* name;
    void (*makeAndDestroy)();
    bool logs;
  };
  const Case cases[] = {
      {"Reconciliation", [] { DestroyReconciliation(CreateReconciliation()); }, true},
      {"MessageStatus", [] { DestroyMessageStatus(CreateMessageStatus()); }, true},
      {"Transmission", [] { DestroyTransmission(CreateTransmission()); }, true},
      {"NFCTag", [] { DestroyNFCTag(CreateNFCTag()); }, true},
      {"Display", [] { DestroyDisplay(CreateDisplay()); }, false},
      {"Print", [] { DestroyPrint(CreatePrint()); }, false},
      {"Abort", [] { DestroyAbort(CreateAbort()); }, false},
  };
  tbtest::TempDir logFolder;
  // Declared after the folder and so destroyed before it: the scope leaves the directory before
  // the folder object goes.
  tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps one class's lines out of the next comparison, and
    // logging is on only around the one call under test.
    tbtest::DebugOutputCapture output;
    SetLogEnabled(true);
    c.makeAndDestroy();
    SetLogEnabled(false);
    // The logged name is the case name with a C in front: "NFCTag" expects "CNFCTag\n~CNFCTag\n",
    // while "Print" expects an empty string.
    const std::string expected = c.logs ? std::string("C") + c.name + "\n~C" + c.name + "\n" : "";
    EXPECT_EQ(expected, output.joined());
  }
}

}  // namespace

// The abort's fields, which the host cannot read.
struct AbortProbe {};
// AbortProbe is an empty tag that selects this specialisation, which places the test's accessors
// inside TallybrookRequestAccess.
template <>
struct TallybrookRequestAccess::Layout<AbortProbe> {
  static std::vector<unsigned char> Bytes(const CAbort& abort) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&abort);
    return std::vector<unsigned char>(bytes, bytes + sizeof abort);
  }
  static int CommType(const CAbort& abort) { return abort.m_commType; }
  // Start of the range that must be all zero. The channel field holds 2, so it has to lie before
  // this offset or the byte check would fail.
  static size_t JournalRowOffset() { return offsetof(CAbort, stCaspExchange); }
};
using AbortProbeAccess = TallybrookRequestAccess::Layout<AbortProbe>;

namespace {

TEST(AbortTest, ANewAbortHasEveryFieldClearedAndTheLanChannel) {
  // Made over memory full of leftovers, as a host's heap may be.
  alignas(CAbort) unsigned char memory[sizeof(CAbort)];
  // A field the constructor forgets then reads 0xAB instead of a zero that was there by chance.
  std::memset(memory, 0xAB, sizeof memory);
  CAbort* abort = new (memory) CAbort();
  EXPECT_EQ(2, AbortProbeAccess::CommType(*abort));
  const std::vector<unsigned char> bytes = AbortProbeAccess::Bytes(*abort);
  // Runs to the end of the object, so padding between and after the fields has to be zero as well.
  for (size_t i = AbortProbeAccess::JournalRowOffset(); i < bytes.size(); ++i) {
    ASSERT_EQ(0, bytes[i]) << "byte " << i;
  }
  // Left uninitialised on purpose: the empty string has to be written by targetSN itself.
  char out[64];
  ASSERT_TRUE(abort->targetSN(out));
  EXPECT_STREQ("", out);
  // The object lives in a local buffer through placement new, so its destructor is called by hand
  // and nothing is freed.
  abort->~CAbort();
}

TEST(AbortTest, EveryMemberFormRefusesANullHandle) {
  char out[64];
  // A real structure, though with null members, so the refusal of the start below is not caused by
  // a missing callbacks argument.
  const ST_Abort_Callback_Func callbacks = {nullptr, nullptr};
  EXPECT_FALSE(Abort_orgExchangeIdentification(nullptr, "x"));
  EXPECT_FALSE(Abort_abortReason(nullptr, "x"));
  EXPECT_FALSE(Abort_exchangeIdentification(nullptr, out));
  EXPECT_FALSE(Abort_targetSN(nullptr, out));
  EXPECT_FALSE(Abort_startAsyncExchange(nullptr, &callbacks));
  DestroyAbort(nullptr);
}

}  // namespace
