// Every exported class is a value: a copy (made by its copy constructor or by assignment) equals
// its source field for field and item for item, owns its item sequences and texts, and is left as
// it was when the source changes or goes; assigning an object to itself changes nothing; a copy
// writes no log line and takes nothing process-wide with it. One table of classes, the same checks
// for each.
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "api/display_content.h"
#include "api_probe.h"
#include "exchange/service_types.h"
#include "flat_families.h"
#include "host_interfaces.h"
#include "runtime/log.h"
#include "runtime/process_objects.h"
#include "test_support.h"

namespace {

// One class of the table, its members reached through these functions.
struct CopyCase {
  std::string name;
  void* (*create)();
  void* (*copy)(const void* source);  // the copy constructor
  void (*assign)(void* target, const void* source);
  void (*destroy)(void* object);
  // Sets every text the class takes to a text made from seed and appends `items` sale and tax
  // items (where the class holds them).
  void (*fill)(void* object, const std::string& seed, int items);
  // Every field and every item, as text.
  std::vector<std::string> (*state)(const void* object);
};

template <class Class>
void AddItems(Class& request, const std::string& seed, int items) {
  for (int i = 0; i < items; ++i) {
    const std::string code = seed + "-" + std::to_string(i);
    if constexpr (requires { request.addSaleItem(CRetailerSaleItem()); }) {
      CRetailerSaleItem sale;
      ASSERT_TRUE(sale.productCode(code.c_str()));
      ASSERT_TRUE(sale.productAmount("1.00"));
      ASSERT_TRUE(request.addSaleItem(sale));
    }
    if constexpr (requires { request.addValAddedTaxItem(CValAddedTaxItem()); }) {
      CValAddedTaxItem tax;
      ASSERT_TRUE(tax.lable(code.c_str()));
      ASSERT_TRUE(request.addValAddedTaxItem(tax));
    }
  }
}

// Texts short enough for the narrowest field (15 characters) and different for every field.
std::string SeedText(const std::string& seed, int field) { return seed + std::to_string(field); }

template <class Class>
std::vector<std::string> TextsAndItems(const Class& object) {
  std::vector<std::string> state{Probe::AllFieldTexts(object)};
  for (const std::string& item : Probe::ItemTexts(object)) state.push_back(item);
  return state;
}

// What every class of the table does alike: made, copied, assigned and destroyed as itself.
template <class Class>
CopyCase BasicCase(const std::string& name) {
  CopyCase c;
  c.name = name;
  c.create = [] { return static_cast<void*>(new Class()); };
  c.copy = [](const void* source) { return static_cast<void*>(new Class(*static_cast<const Class*>(source))); };
  c.assign = [](void* target, const void* source) { *static_cast<Class*>(target) = *static_cast<const Class*>(source); };
  c.destroy = [](void* object) { delete static_cast<Class*>(object); };
  return c;
}

// The family name of a class of the shared flat-family table, for its fill.
template <class Class>
std::string g_familyOf;

// A class of the shared flat-family table (the requests of the frame and the two items), filled
// through its family's setters.
template <class Class>
CopyCase FamilyCase(const std::string& family) {
  g_familyOf<Class> = family;
  CopyCase c = BasicCase<Class>(family);
  c.fill = [](void* object, const std::string& seed, int items) {
    const apitest::FlatFamily& flat = apitest::FamilyNamed(g_familyOf<Class>);
    int n = 0;
    for (const apitest::TextSetterCall& setter : flat.textSetters) {
      ASSERT_TRUE(setter.set(object, SeedText(seed, ++n).c_str())) << setter.function;
    }
    if (flat.terminalOnLan != nullptr) {
      ASSERT_TRUE(flat.terminalOnLan(object, SeedText(seed, ++n).c_str(), SeedText(seed, ++n).c_str()));
    }
    AddItems(*static_cast<Class*>(object), seed, items);
  };
  c.state = [](const void* object) { return TextsAndItems(*static_cast<const Class*>(object)); };
  return c;
}

std::vector<CopyCase> Cases() {
  std::vector<CopyCase> cases;
#define COPY_FAMILY_CASE(FIELDS, LISTS, Family, Class) cases.push_back(FamilyCase<Class>(#Family));
  COPY_FAMILY_CASE(, , Payment, CPayment)
  TALLYBROOK_FINANCIAL_FAMILIES(COPY_FAMILY_CASE)
  TALLYBROOK_DEVICE_FAMILIES(COPY_FAMILY_CASE)
  TALLYBROOK_ADMINISTRATION_FAMILIES(COPY_FAMILY_CASE)
  COPY_FAMILY_CASE(, , RetailerSaleItem, CRetailerSaleItem)
  COPY_FAMILY_CASE(, , ValAddedTaxItem, CValAddedTaxItem)
#undef COPY_FAMILY_CASE

  CopyCase abort = BasicCase<CAbort>("Abort");
  abort.fill = [](void* object, const std::string& seed, int) {
    CAbort& typed = *static_cast<CAbort*>(object);
    ASSERT_TRUE(typed.orgExchangeIdentification(SeedText(seed, 1).c_str()));
    ASSERT_TRUE(typed.abortReason(SeedText(seed, 2).c_str()));
    ASSERT_TRUE(typed.terminal(SeedText(seed, 3).c_str()));
    ASSERT_TRUE(typed.serviceDestination(SeedText(seed, 4).c_str()));
    ASSERT_TRUE(typed.terminalOnLan(SeedText(seed, 5).c_str(), SeedText(seed, 6).c_str()));
    ASSERT_TRUE(typed.terminalOnUsb(SeedText(seed, 7).c_str()));
    ASSERT_TRUE(typed.terminalOnBluetooth(SeedText(seed, 8).c_str()));
  };
  abort.state = [](const void* object) { return TextsAndItems(*static_cast<const CAbort*>(object)); };
  cases.push_back(abort);

  CopyCase param = BasicCase<CActionMessageParam>("ActionMessageParam");
  param.fill = [](void* object, const std::string& seed, int) {
    CActionMessageParam& typed = *static_cast<CActionMessageParam*>(object);
    int n = 0;
#define COPY_PARAM_TEXT(Family, Class, name, size) ASSERT_TRUE(typed.name(SeedText(seed, ++n).c_str()));
    TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(COPY_PARAM_TEXT, , )
#undef COPY_PARAM_TEXT
  };
  param.state = [](const void* object) { return Probe::ParamTexts(*static_cast<const CActionMessageParam*>(object)); };
  cases.push_back(param);

  // Holds nothing of its own: its copies are checked for what they leave alone.
  CopyCase events = BasicCase<CEventToNotify>("EventToNotify");
  events.fill = [](void*, const std::string&, int) {};
  events.state = [](const void*) { return std::vector<std::string>{}; };
  cases.push_back(events);
  return cases;
}

std::string SharedContent() {
  std::lock_guard<tb::CriticalSection> guard(g_csDisplayContent);
  return std::string(g_displayContent, strnlen(g_displayContent, sizeof g_displayContent));
}

void EventReceiver(stEventToNotifyParam) {}

TEST(CopyMembersTest, TheTableHoldsEveryExportedClass) {
  // Nineteen families of the flat interface; the interfaces have a test of their own below.
  EXPECT_EQ(19u, Cases().size());
}

TEST(CopyMembersTest, ACopyEqualsItsSourceAndOutlivesIt) {
  for (const CopyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    void* source = c.create();
    c.fill(source, "a", 2);
    const std::vector<std::string> filled = c.state(source);
    if (c.name == "Payment") {
      EXPECT_EQ(5u, filled.size());  // the fields, two sale items and two tax items
    }
    void* copy = c.copy(source);
    EXPECT_EQ(filled, c.state(copy));
    c.fill(source, "b", 1);  // changing the source leaves the copy
    if (!filled.empty()) {
      EXPECT_NE(filled, c.state(source));
    }
    EXPECT_EQ(filled, c.state(copy));
    c.destroy(source);  // and so does destroying it: the copy's items and texts are its own
    EXPECT_EQ(filled, c.state(copy));
    c.destroy(copy);
  }
}

TEST(CopyMembersTest, AssignmentMakesTheTargetEqualWhateverItHeld) {
  for (const CopyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    void* target = c.create();
    c.fill(target, "t", 3);
    void* source = c.create();
    c.fill(source, "s", 1);
    c.assign(target, source);  // three items each become one
    EXPECT_EQ(c.state(source), c.state(target));
    void* empty = c.create();
    c.assign(target, empty);  // empty sequences empty the target's
    EXPECT_EQ(c.state(empty), c.state(target));
    c.destroy(empty);
    c.fill(source, "u", 2);  // none become three
    c.assign(target, source);
    const std::vector<std::string> assigned = c.state(target);
    EXPECT_EQ(c.state(source), assigned);
    c.destroy(source);
    EXPECT_EQ(assigned, c.state(target));
    c.destroy(target);
  }
}

TEST(CopyMembersTest, AssigningAnObjectToItselfChangesNothing) {
  for (const CopyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    void* object = c.create();
    c.fill(object, "x", 2);
    const std::vector<std::string> before = c.state(object);
    c.assign(object, object);
    EXPECT_EQ(before, c.state(object));
    c.destroy(object);
  }
}

// Copies are made silently; a copy goes as any object of its class goes, with its destructor's
// line where the class writes one.
TEST(CopyMembersTest, CopiesWriteNoLogLineAndAreDestroyedLikeAnyObject) {
  tbtest::TempDir logFolder;
  tbtest::ScopedCurrentDir inLogFolder(logFolder.path());
  SetLogEnabled(true);
  for (const CopyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    void* made = c.create();
    std::string destroyLines;
    {
      tbtest::DebugOutputCapture destroying;
      c.destroy(made);
      destroyLines = destroying.joined();
    }
    void* source = c.create();
    void* copy = nullptr;
    {
      tbtest::DebugOutputCapture copying;
      copy = c.copy(source);
      c.assign(copy, source);
      c.assign(copy, copy);
      EXPECT_EQ("", copying.joined());
    }
    {
      tbtest::DebugOutputCapture destroying;
      c.destroy(copy);
      EXPECT_EQ(destroyLines, destroying.joined());
    }
    if (c.name == "PreAuth") {
      EXPECT_EQ("~CPreAuth\n", destroyLines);
    }
    c.destroy(source);
  }
  SetLogEnabled(false);
}

// What is process-wide stays as it was: the display content, the event receiver and the
// callbacks registered for a class are no part of any object.
TEST(CopyMembersTest, CopiesTakeNothingProcessWide) {
  const ST_Payment_Callback_Func payment = {[](int, const char*) {}, nullptr};
  for (const CopyCase& c : Cases()) {
    SCOPED_TRACE(c.name);
    void* source = c.create();
    void* target = c.create();
    c.fill(source, "p", 1);
    ASSERT_TRUE(SetDisplayContent("shared content"));
    g_eventToNotifyCallback.store(EventReceiver);
    ServiceCallbackTable.Store(payment);
    void* copy = c.copy(source);
    c.assign(target, source);
    c.destroy(copy);
    EXPECT_EQ("shared content", SharedContent());
    EXPECT_EQ(&EventReceiver, g_eventToNotifyCallback.load());
    EXPECT_EQ(payment.onError, ServiceCallbackTable.Load<ST_Payment_Callback_Func>().onError);
    c.destroy(source);
    c.destroy(target);
  }
  g_eventToNotifyCallback.store(nullptr);
}

// The two interfaces hold nothing of their own; a host's class built on them copies and assigns
// through their exported members and keeps its own behaviour.
TEST(CopyMembersTest, HostClassesOnTheInterfacesCopyAndAssign) {
  HostService first;
  first.reference = "SALE-9";
  HostService second(first);
  HostService third;
  third = second;
  CPayment payment;
  ITransactionService& service = third;
  ASSERT_TRUE(service.payment(payment));
  EXPECT_EQ("SALE-9", Probe::FieldText(payment, "transactionReference"));

  HostReceiver receiver;
  receiver.onError(-1, "x");
  HostReceiver receiverCopy(receiver);
  HostReceiver assigned;
  assigned = receiverCopy;
  IRetailerSDKCallback& callback = assigned;
  callback.onError(-2, "y");
  EXPECT_EQ(2, assigned.errors);
  EXPECT_EQ(1, receiver.errors);
}

}  // namespace
