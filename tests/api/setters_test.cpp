// The payment's setters through the flat functions: every text field is bounded by its width,
// the enumerated setters follow their code tables, the text forms take any text.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "api_probe.h"

namespace {

using TextSetter = bool (*)(CPayment*, const char*);

struct TextField {
  const char* name;
  TextSetter set;
};

// Every text setter of the family with the field it fills (the three ByString forms included).
const TextField kTextSetters[] = {
#define SETTER_TEXT(Family, Class, name, width) {#name, Family##_##name},
#define SETTER_CODE(Family, Class, name, width, Enum) {#name, Family##_##name##ByString},
    TALLYBROOK_PAYMENT_FIELDS(SETTER_TEXT, SETTER_CODE, Payment, CPayment)
    {"terminal", Payment_terminal},
    {"serviceDestination", Payment_serviceDestination},
    {"usbUart", Payment_terminalOnUsb},
    {"usbUart", Payment_terminalOnUart},
    {"bluetooth", Payment_terminalOnBluetooth},
};

struct PaymentDeleter {
  void operator()(CPayment* payment) const { DestroyPayment(payment); }
};
using PaymentHandle = std::unique_ptr<CPayment, PaymentDeleter>;

std::string FieldText(const CPayment& payment, const std::string& name) {
  for (const auto& field : Probe::PaymentTextFields()) {
    if (field.name == name) {
      const char* text = Probe::PaymentField(payment, name);
      return std::string(text, strnlen(text, field.width));
    }
  }
  ADD_FAILURE() << "no field " << name;
  return {};
}

size_t FieldWidth(const std::string& name) {
  for (const auto& field : Probe::PaymentTextFields()) {
    if (field.name == name) return field.width;
  }
  return 0;
}

TEST(PaymentSettersTest, TextFieldsHoldTextUpToTheirWidthAndNeverWritePastIt) {
  for (const TextField& setter : kTextSetters) {
    SCOPED_TRACE(setter.name);
    const size_t width = FieldWidth(setter.name);
    ASSERT_GT(width, 0u);
    for (size_t length : {width - 2, width - 1, width, width + 1, 4 * width}) {
      PaymentHandle payment(CreatePayment());
      const std::string text(length, 'x');
      ASSERT_TRUE(setter.set(payment.get(), text.c_str()));
      EXPECT_EQ(text.substr(0, width - 1), FieldText(*payment, setter.name)) << length;
      // Every other field is still empty: nothing was written past this one.
      for (const auto& other : Probe::PaymentTextFields()) {
        if (other.name == setter.name) continue;
        EXPECT_EQ("", FieldText(*payment, other.name)) << other.name;
      }
    }
  }
}

TEST(PaymentSettersTest, ALaterCallReplacesAndNullClears) {
  PaymentHandle payment(CreatePayment());
  ASSERT_TRUE(Payment_totalAmount(payment.get(), "12.50"));
  ASSERT_TRUE(Payment_totalAmount(payment.get(), "7"));
  EXPECT_EQ("7", FieldText(*payment, "totalAmount"));
  ASSERT_TRUE(Payment_totalAmount(payment.get(), nullptr));
  EXPECT_EQ("", FieldText(*payment, "totalAmount"));
}

struct CodeSetter {
  const char* field;
  bool (*byValue)(CPayment*, int);
  bool (*byString)(CPayment*, const char*);
  int tableSize;
  int lastValue;
  const char* lastCode;
};

const CodeSetter kCodeSetters[] = {
    {"currency", Payment_currency, Payment_currencyByString, 180, 179, "XAG"},
    {"accountType", Payment_accountType, Payment_accountTypeByString, 26, 24, "EBTCS"},
    {"transactionType", Payment_transactionType, Payment_transactionTypeByString, 13, 12, "CACT"},
};

TEST(PaymentSettersTest, EnumeratedSettersFollowTheirTableAndLeaveTheFieldOutsideIt) {
  for (const CodeSetter& setter : kCodeSetters) {
    SCOPED_TRACE(setter.field);
    PaymentHandle payment(CreatePayment());
    ASSERT_TRUE(setter.byString(payment.get(), "earlier"));
    for (int value : {-1, setter.tableSize, setter.tableSize + 100}) {
      EXPECT_FALSE(setter.byValue(payment.get(), value)) << value;
      EXPECT_EQ("earlier", FieldText(*payment, setter.field)) << value;
    }
    EXPECT_TRUE(setter.byValue(payment.get(), setter.lastValue));
    EXPECT_EQ(setter.lastCode, FieldText(*payment, setter.field));
    // The text form stores any text, code or not; the last call wins.
    EXPECT_TRUE(setter.byString(payment.get(), "not a code"));
    EXPECT_EQ("not a code", FieldText(*payment, setter.field));
  }
}

TEST(PaymentSettersTest, CurrencyValuesOfTheClassInterface) {
  CPayment payment;
  EXPECT_TRUE(payment.currency(CURRENCY_EUR));
  EXPECT_EQ("EUR", FieldText(payment, "currency"));
  EXPECT_TRUE(payment.currency(static_cast<ISO4217ActiveCurrency>(0)));
  EXPECT_EQ("AFN", FieldText(payment, "currency"));
  EXPECT_FALSE(payment.currency(CURRENCY_COUNT));
  EXPECT_EQ("AFN", FieldText(payment, "currency"));
}

TEST(PaymentSettersTest, DestinationSetters) {
  PaymentHandle payment(CreatePayment());
  ASSERT_TRUE(Payment_terminalOnUsb(payment.get(), "ttyUSB0"));
  ASSERT_TRUE(Payment_terminalOnUart(payment.get(), "ttyS1"));
  EXPECT_EQ("ttyS1", FieldText(*payment, "usbUart"));

  ASSERT_TRUE(Payment_serviceIdSNDestination(payment.get(), "svc-7", "SN123"));
  EXPECT_EQ("svc-7", FieldText(*payment, "serviceDestination"));
  EXPECT_EQ("SN123", FieldText(*payment, "terminal"));
  ASSERT_TRUE(Payment_terminal(payment.get(), "SN999"));
  EXPECT_EQ("SN999", FieldText(*payment, "terminal"));
  EXPECT_EQ("svc-7", FieldText(*payment, "serviceDestination"));

  ASSERT_TRUE(Payment_terminalOnLan(payment.get(), "127.0.0.1", "8080"));
  EXPECT_EQ("127.0.0.1", FieldText(*payment, "lanIp"));
  EXPECT_EQ("8080", FieldText(*payment, "lanPort"));

  char out[64];
  std::memset(out, 'z', sizeof out);
  EXPECT_TRUE(Payment_exchangeIdentification(payment.get(), out));
  EXPECT_STREQ("", out);
  EXPECT_TRUE(Payment_targetSN(payment.get(), out));
  EXPECT_STREQ("", out);
  EXPECT_FALSE(Payment_targetSN(payment.get(), nullptr));
}

TEST(PaymentSettersTest, CreateGivesDistinctEmptyObjects) {
  PaymentHandle first(CreatePayment());
  PaymentHandle second(CreatePayment());
  ASSERT_NE(nullptr, first);
  ASSERT_NE(first.get(), second.get());
  for (const auto& field : Probe::PaymentTextFields()) EXPECT_EQ("", FieldText(*first, field.name));
  EXPECT_TRUE(Probe::SaleItems(*first).empty());
  EXPECT_TRUE(Probe::VatItems(*first).empty());
  EXPECT_NE(Probe::InstanceId(*first), Probe::InstanceId(*second));
}

}  // namespace
