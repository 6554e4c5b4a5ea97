// The text setters of every family, through the flat functions: a text is stored only when it
// fits its field whole and is text a document may carry; a longer text, a null one, or one that
// is not valid UTF-8 or holds a character XML 1.0 forbids is refused and changes nothing. The
// enumerated setters follow their code tables.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "api/display_content.h"
#include "api_probe.h"
#include "exchange/service_types.h"
#include "flat_families.h"
#include "runtime/process_objects.h"
#include "tallybrook/tallybrook_device.hpp"

namespace {

using apitest::FlatFamilies;
using apitest::FlatFamily;

// How many characters a field takes: its width less the NUL, or what the request element that
// carries it holds when that is less (a token or an invoice number: 32; a print's html, sent as
// its output format: 15).
size_t SettableLength(const FlatFamily& family, const Probe::Field& field) {
  const bool carriedNarrower = family.isRequest && family.name != "Payment" &&
                               (field.name == "tokenIdentification" || field.name == "invoiceNumber");
  if (family.name == "Print" && field.name == "html") return 15;
  return carriedNarrower ? 32 : field.width - 1;
}

// A transmission holds its message encoded (TransmissionMessageTest).
bool HeldAsGiven(const std::string& function) { return function != "Transmission_messageToSend"; }

const Probe::Field& FieldNamed(const FlatFamily& family, const std::string& name) {
  for (const Probe::Field& field : family.fields) {
    if (field.name == name) return field;
  }
  ADD_FAILURE() << family.name << " has no field " << name;
  return family.fields.front();
}

struct Handle {
  explicit Handle(const FlatFamily& f) : family(f), object(f.create()) {}
  ~Handle() { family.destroy(object); }
  const FlatFamily& family;
  void* object;
};

// Every field of the object, by name.
std::vector<std::pair<std::string, std::string>> Snapshot(const FlatFamily& family, const void* object) {
  std::vector<std::pair<std::string, std::string>> texts;
  for (const Probe::Field& field : family.fields) texts.emplace_back(field.name, family.fieldText(object, field.name));
  return texts;
}

TEST(SettersTest, ATextIsStoredWholeOrRefusedWithTheFieldUnchanged) {
  for (const FlatFamily& family : FlatFamilies()) {
    for (const auto& setter : family.textSetters) {
      if (!HeldAsGiven(setter.function)) continue;
      SCOPED_TRACE(setter.function);
      const size_t fits = SettableLength(family, FieldNamed(family, setter.field));
      Handle handle(family);
      // The longest text that fits is stored whole, and nothing past the field is written.
      const std::string longest(fits, 'x');
      ASSERT_TRUE(setter.set(handle.object, longest.c_str()));
      for (const Probe::Field& other : family.fields) {
        const bool same = other.name == setter.field;
        EXPECT_EQ(same ? longest : "", family.fieldText(handle.object, other.name)) << other.name;
      }
      // A later call replaces it; an over-long or null text leaves every field as it was.
      ASSERT_TRUE(setter.set(handle.object, "earlier"));
      const auto before = Snapshot(family, handle.object);
      for (size_t length : {fits + 1, fits + 2, 4 * fits + 8}) {
        const std::string text(length, 'y');
        EXPECT_FALSE(setter.set(handle.object, text.c_str())) << length;
      }
      EXPECT_FALSE(setter.set(handle.object, nullptr));
      EXPECT_EQ(before, Snapshot(family, handle.object));
    }
  }
}

// The two-text destination setters store both texts or neither.
TEST(SettersTest, TwoTextDestinationsAreStoredTogetherOrNotAtAll) {
  const std::string tooLong(64, 'z');
  for (const FlatFamily& family : FlatFamilies()) {
    if (!family.isRequest) continue;
    SCOPED_TRACE(family.name);
    Handle handle(family);
    ASSERT_TRUE(family.terminalOnLan(handle.object, "127.0.0.1", "8080"));
    ASSERT_TRUE(family.serviceIdSNDestination(handle.object, "svc-7", "SN123"));
    const auto before = Snapshot(family, handle.object);
    EXPECT_FALSE(family.terminalOnLan(handle.object, "127.0.0.2", tooLong.c_str()));
    EXPECT_FALSE(family.terminalOnLan(handle.object, tooLong.c_str(), "9000"));
    EXPECT_FALSE(family.terminalOnLan(handle.object, "127.0.0.2", nullptr));
    EXPECT_FALSE(family.serviceIdSNDestination(handle.object, tooLong.c_str(), "SN9"));
    EXPECT_FALSE(family.serviceIdSNDestination(handle.object, "svc-9", tooLong.c_str()));
    EXPECT_FALSE(family.serviceIdSNDestination(handle.object, nullptr, "SN9"));
    EXPECT_EQ(before, Snapshot(family, handle.object));
    EXPECT_EQ("svc-7", family.fieldText(handle.object, "serviceDestination"));
    EXPECT_EQ("SN123", family.fieldText(handle.object, "terminal"));
    EXPECT_EQ("8080", family.fieldText(handle.object, "lanPort"));
  }
}

// Texts a request document can or cannot carry: valid UTF-8 of characters XML 1.0 allows, or not.
struct DocumentTextCase {
  const char* what;
  std::string text;
  bool stored;
};

const DocumentTextCase kDocumentTexts[] = {
    {"plain text", "ok 1.00", true},
    {"tab, line feed and carriage return", "a\tb\nc\rd", true},
    {"a two-byte character", "caf\xC3\xA9", true},
    {"a three-byte character", "\xE2\x82\xAC", true},
    {"a four-byte character", "\xF0\x9F\x98\x80", true},
    {"U+D7FF, the last before the surrogates", "\xED\x9F\xBF", true},
    {"U+FFFD", "\xEF\xBF\xBD", true},
    {"U+10FFFF", "\xF4\x8F\xBF\xBF", true},
    {"U+0001", "a\x01" "b", false},
    {"escape U+001B", "\x1B[2J", false},
    {"U+001F", "\x1F", false},
    {"a lone continuation byte", "\x80", false},
    {"a cut two-byte character", "caf\xC3", false},
    {"a two-byte lead before plain text", "\xC3" "A", false},
    {"a cut four-byte character", "\xF0\x9F\x98", false},
    {"an overlong slash", "\xC0\xAF", false},
    {"an overlong three-byte NUL", "\xE0\x80\x80", false},
    {"an overlong four-byte character", "\xF0\x8F\xBF\xBF", false},
    {"the surrogate half U+D800", "\xED\xA0\x80", false},
    {"U+FFFE", "\xEF\xBF\xBE", false},
    {"U+FFFF", "\xEF\xBF\xBF", false},
    {"above U+10FFFF", "\xF4\x90\x80\x80", false},
    {"byte FF", "\xFF", false},
    {"Latin-1 e-acute", "caf\xE9", false},
};

TEST(SettersTest, OnlyTextADocumentCanCarryIsStored) {
  for (const FlatFamily& family : FlatFamilies()) {
    for (const auto& setter : family.textSetters) {
      if (!HeldAsGiven(setter.function)) continue;
      const size_t fits = SettableLength(family, FieldNamed(family, setter.field));
      Handle handle(family);
      for (const DocumentTextCase& c : kDocumentTexts) {
        if (c.stored && c.text.size() > fits) continue;  // too long for this field anyway
        SCOPED_TRACE(setter.function + ": " + c.what);
        ASSERT_TRUE(setter.set(handle.object, "earlier"));
        const auto before = Snapshot(family, handle.object);
        EXPECT_EQ(c.stored, setter.set(handle.object, c.text.c_str()));
        if (c.stored) EXPECT_EQ(c.text, family.fieldText(handle.object, setter.field));
        else EXPECT_EQ(before, Snapshot(family, handle.object));
      }
    }
    if (!family.isRequest) continue;
    // A two-text setter stores neither text when one of them is refused.
    SCOPED_TRACE(family.name);
    Handle handle(family);
    ASSERT_TRUE(family.terminalOnLan(handle.object, "127.0.0.1", "8080"));
    ASSERT_TRUE(family.serviceIdSNDestination(handle.object, "svc-7", "SN123"));
    const auto before = Snapshot(family, handle.object);
    EXPECT_FALSE(family.terminalOnLan(handle.object, "127.0.0.2", "80\x01"));
    EXPECT_FALSE(family.terminalOnLan(handle.object, "127.0.0.\xC3", "9000"));
    EXPECT_FALSE(family.serviceIdSNDestination(handle.object, "svc\xFF", "SN9"));
    EXPECT_FALSE(family.serviceIdSNDestination(handle.object, "svc-9", "SN\x02"));
    EXPECT_EQ(before, Snapshot(family, handle.object));
  }
}

// The display's parameter object and its message content follow the same rule.
TEST(SettersTest, DisplayTextsAreRefusedUnlessADocumentCanCarryThem) {
  CActionMessageParam param;
  ASSERT_TRUE(param.messageContent("earlier"));
  CDisplay display;
  ASSERT_TRUE(display.messageContent("earlier"));
  for (const DocumentTextCase& c : kDocumentTexts) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.stored, param.messageContent(c.text.c_str()));
    EXPECT_EQ(c.stored ? c.text : "earlier", Probe::ParamTexts(param)[1]);
    EXPECT_EQ(c.stored, display.messageContent(c.text.c_str()));
    EXPECT_EQ(c.stored ? c.text : "earlier", *RequestContent(&display));
    if (c.stored) {
      ASSERT_TRUE(param.messageContent("earlier"));
      ASSERT_TRUE(display.messageContent("earlier"));
    }
  }
}

struct CodeTable {
  const char* field;
  int size;
  int lastValue;
  const char* lastCode;
};

const CodeTable kCodeTables[] = {
    {"currency", 180, 179, "XAG"},
    {"accountType", 26, 24, "EBTCS"},
    {"transactionType", 13, 12, "CACT"},
    {"amountQualifier", 8, 7, "RESD"},
};

TEST(SettersTest, EnumeratedSettersFollowTheirTableAndLeaveTheFieldOutsideIt) {
  int checked = 0;
  for (const FlatFamily& family : FlatFamilies()) {
    for (const auto& setter : family.codeSetters) {
      SCOPED_TRACE(setter.function);
      const CodeTable* table = nullptr;
      for (const CodeTable& t : kCodeTables) {
        if (setter.field == t.field) table = &t;
      }
      ASSERT_NE(nullptr, table);
      Handle handle(family);
      ASSERT_TRUE(setter.byString(handle.object, "earlier"));
      for (int value : {-1, table->size, table->size + 100}) {
        EXPECT_FALSE(setter.byValue(handle.object, value)) << value;
        EXPECT_EQ("earlier", family.fieldText(handle.object, setter.field)) << value;
      }
      EXPECT_TRUE(setter.byValue(handle.object, table->lastValue));
      EXPECT_EQ(table->lastCode, family.fieldText(handle.object, setter.field));
      // The text form stores any text that fits, code or not; the last call wins.
      EXPECT_TRUE(setter.byString(handle.object, "not a code"));
      EXPECT_EQ("not a code", family.fieldText(handle.object, setter.field));
      ++checked;
    }
  }
  // Three in the payment, the pre-authorisation, its completion, the refund and the reversal,
  // four in the adjustment, two in the balance inquiry, none in the card authentication.
  EXPECT_EQ(5 * 3 + 4 + 2, checked);
}

TEST(SettersTest, TheClassInterfaceRefusesWhatTheFlatFunctionsRefuse) {
  const std::string fortyDigits(40, '9');
  CPayment payment;
  EXPECT_TRUE(payment.totalAmount("12.50"));
  EXPECT_FALSE(payment.totalAmount(fortyDigits.c_str()));
  EXPECT_EQ("12.50", Probe::FieldText(payment, "totalAmount"));
  CRefund refund;
  EXPECT_FALSE(refund.totalAmount(fortyDigits.c_str()));
  EXPECT_FALSE(refund.invoiceNumber(std::string(33, 'i').c_str()));
  EXPECT_TRUE(refund.invoiceNumber(std::string(32, 'i').c_str()));
  EXPECT_EQ(std::string(32, 'i'), Probe::FieldText(refund, "invoiceNumber"));
  CPreAuth preAuth;
  EXPECT_TRUE(preAuth.currency(CURRENCY_EUR));
  EXPECT_EQ("EUR", Probe::FieldText(preAuth, "currency"));
  EXPECT_FALSE(preAuth.currency(CURRENCY_COUNT));
  EXPECT_EQ("EUR", Probe::FieldText(preAuth, "currency"));
  CAuthorizationAdjustment adjustment;
  EXPECT_TRUE(adjustment.amountQualifier(AMOUNT_QUALIFIER_RPLT));
  EXPECT_EQ("RPLT", Probe::FieldText(adjustment, "amountQualifier"));
  EXPECT_FALSE(adjustment.amountQualifier(static_cast<AmountQualifier>(8)));
  CValAddedTaxItem tax;
  EXPECT_FALSE(tax.amount("1234567890123456789"));
  EXPECT_TRUE(tax.amount("123456789012345"));
  EXPECT_EQ("123456789012345", Probe::FieldText(tax, "amount"));
}

TEST(SettersTest, DestinationSettersShareTheirFields) {
  const FlatFamily& payment = apitest::FamilyNamed("Payment");
  Handle handle(payment);
  CPayment* object = static_cast<CPayment*>(handle.object);
  ASSERT_TRUE(Payment_terminalOnUsb(object, "ttyUSB0"));
  ASSERT_TRUE(Payment_terminalOnUart(object, "ttyS1"));
  EXPECT_EQ("ttyS1", payment.fieldText(object, "usbUart"));
  ASSERT_TRUE(Payment_serviceIdSNDestination(object, "svc-7", "SN123"));
  ASSERT_TRUE(Payment_terminal(object, "SN999"));
  EXPECT_EQ("SN999", payment.fieldText(object, "terminal"));
  EXPECT_EQ("svc-7", payment.fieldText(object, "serviceDestination"));

  char out[64];
  std::memset(out, 'z', sizeof out);
  EXPECT_TRUE(Payment_exchangeIdentification(object, out));
  EXPECT_STREQ("", out);
  EXPECT_TRUE(Payment_targetSN(object, out));
  EXPECT_STREQ("", out);
  EXPECT_FALSE(Payment_targetSN(object, nullptr));
}

TEST(SettersTest, CreateGivesDistinctEmptyObjects) {
  for (const FlatFamily& family : FlatFamilies()) {
    SCOPED_TRACE(family.name);
    Handle first(family);
    Handle second(family);
    ASSERT_NE(nullptr, first.object);
    ASSERT_NE(first.object, second.object);
    for (const Probe::Field& field : family.fields) EXPECT_EQ("", family.fieldText(first.object, field.name));
  }
  CPayment* payment = CreatePayment();
  CPayment* other = CreatePayment();
  EXPECT_TRUE(Probe::SaleItems(*payment).empty());
  EXPECT_NE(Probe::InstanceId(*payment), Probe::InstanceId(*other));
  DestroyPayment(payment);
  DestroyPayment(other);
}

}  // namespace
