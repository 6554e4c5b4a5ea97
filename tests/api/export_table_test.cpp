// The golden export lists of the request and item families are the ones their field tables make.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tallybrook/tallybrook.hpp"
#include "test_support.h"

namespace {

// Neighbouring literals join, so family Display and field x give "Display_x". The names go into a
// set, where a name made twice counts once; the size checks in the test rely on that.
#define NAME_TEXT(Family, Class, name, width) names.insert(#Family "_" #name);
// Flat functions cannot be overloaded, so a coded field exports two names: the plain one for the
// code and the ByString one for text.
#define NAME_CODE(Family, Class, name, width, Enum) \
  names.insert(#Family "_" #name);                  \
  names.insert(#Family "_" #name "ByString");
#define NAME_LIST(Family, Class, adder, Item, name) names.insert(#Family "_" #adder);
#define NAME_LIFETIME(Family)     \
  names.insert("Create" #Family); \
  names.insert("Destroy" #Family);
// Every request family starts with twelve names: Create, Destroy and the ten common ones. Print's
// expected 15 is these twelve, Print_image and two from its field table.
#define NAME_REQUEST(FIELDS, LISTS, Family, Class)                                                          \
  NAME_LIFETIME(Family)                                                                                     \
  for (const char* common : {"exchangeIdentification", "targetSN", "startAsyncExchange", "terminal",       \
                             "serviceIdSNDestination", "serviceDestination", "terminalOnLan", "terminalOnUsb", \
                             "terminalOnUart", "terminalOnBluetooth"}) {                                    \
    names.insert(std::string(#Family "_") + common);                                                        \
  }                                                                                                         \
  FIELDS(NAME_TEXT, NAME_CODE, Family, )                                                                    \
  LISTS(NAME_LIST, Family, )

// The payment list also covers the two item families, which have only lifetime functions and text
// setters.
std::set<std::string> PaymentNamesFromTables() {
  std::set<std::string> names;
  NAME_LIFETIME(RetailerSaleItem)
  TALLYBROOK_SALE_ITEM_FIELDS(NAME_TEXT, RetailerSaleItem, )
  NAME_LIFETIME(ValAddedTaxItem)
  TALLYBROOK_VAT_ITEM_FIELDS(NAME_TEXT, ValAddedTaxItem, )
  NAME_REQUEST(TALLYBROOK_PAYMENT_FIELDS, TALLYBROOK_PAYMENT_LISTS, Payment, CPayment)
  return names;
}

std::set<std::string> FinancialNamesFromTables() {
  std::set<std::string> names;
  TALLYBROOK_FINANCIAL_FAMILIES(NAME_REQUEST)
  return names;
}

// The device families: their tables, the content setters of the display and the print, and the
// display's parameter object.
std::set<std::string> DeviceNamesFromTables() {
  std::set<std::string> names;
  // Expands to a run of insert statements into the local set, which therefore has to be called
  // names.
  TALLYBROOK_DEVICE_FAMILIES(NAME_REQUEST)
  for (const char* content : {"Display_messageContent", "Display_displayContents", "Print_image"}) names.insert(content);
  // Create, Destroy and the five text fields make the seven names expected for this family.
  NAME_LIFETIME(ActionMessageParam)
  TALLYBROOK_ACTION_MESSAGE_PARAM_FIELDS(NAME_TEXT, ActionMessageParam, )
  return names;
}

// Reconciliation and message status from their tables; the abort without destination functions;
// the event registration.
std::set<std::string> AdministrationNamesFromTables() {
  std::set<std::string> names;
  TALLYBROOK_ADMINISTRATION_FAMILIES(NAME_REQUEST)
  NAME_LIFETIME(Abort)
  TALLYBROOK_ABORT_FIELDS(NAME_TEXT, Abort, )
  for (const char* exchange : {"Abort_exchangeIdentification", "Abort_targetSN", "Abort_startAsyncExchange"})
    names.insert(exchange);
  // Three names in all: the lifetime pair and the start of the exchange.
  NAME_LIFETIME(EventToNotify)
  names.insert("EventToNotify_startAsyncExchange");
  return names;
}

// The flat names of a golden list (its lines without "::" or " for ").
std::set<std::string> GoldenFlatNames(const std::string& list) {
  std::ifstream golden(tbtest::SourceDir() + "/tests/golden/exports/" + list);
  // EXPECT rather than ASSERT, because a fatal assertion cannot be used in a function that returns
  // a value. If the file cannot be opened the loop reads nothing, and the empty set then fails the
  // comparison as well.
  EXPECT_TRUE(golden.good()) << list;
  std::set<std::string> flat;
  for (std::string line; std::getline(golden, line);) {
    // Blank lines and # comments are skipped along with C++ names such as class members and
    // "vtable for" entries.
    if (line.empty() || line[0] == '#' || line.find("::") != std::string::npos || line.find(" for ") != std::string::npos)
      continue;
    flat.insert(line);
  }
  return flat;
}

// The underscore in the prefix keeps families apart whose names begin alike: PreAuth counts
// "PreAuth_..." but not "PreAuthCompletion_...". The Create and Destroy names are compared whole
// for the same reason.
size_t CountOfFamily(const std::set<std::string>& names, const std::string& family) {
  size_t count = 0;
  for (const std::string& name : names) {
    // Each test yields 0 or 1, and rfind with position 0 looks only at the start of the name.
    count += name == "Create" + family || name == "Destroy" + family || name.rfind(family + "_", 0) == 0;
  }
  return count;
}

// Each group is checked three ways: the count of each family, the sum against the size of the set,
// and the names against the golden list. A changed field table therefore needs both the numbers
// and the list updated.
TEST(ExportTableTest, GoldenFlatNamesAreTheTablesNames) {
  const std::set<std::string> payment = PaymentNamesFromTables();
  EXPECT_EQ(36u, CountOfFamily(payment, "Payment"));
  // 49 names: 36 for the payment and 9 and 4 for the two item families.
  EXPECT_EQ(36u + 9u + 4u, payment.size());
  EXPECT_EQ(payment, GoldenFlatNames("payment.txt"));

  const std::set<std::string> financial = FinancialNamesFromTables();
  const std::pair<const char*, size_t> counts[] = {
      {"PreAuth", 36}, {"PreAuthCompletion", 31}, {"Refund", 29}, {"AuthorizationAdjustment", 34},
      {"Reversal", 32}, {"BalanceInquiry", 19}, {"CardAuthentication", 17}};
  size_t total = 0;
  for (const auto& [family, count] : counts) {
    EXPECT_EQ(count, CountOfFamily(financial, family)) << family;
    total += count;
  }
  // The seven counts add up to 198. Equality shows that no name falls outside the listed families.
  EXPECT_EQ(total, financial.size());
  EXPECT_EQ(financial, GoldenFlatNames("financial.txt"));

  const std::pair<const char*, size_t> others[] = {
      {"Display", 18}, {"ActionMessageParam", 7}, {"Print", 15}, {"Transmission", 16}, {"NFCTag", 15},
      {"Reconciliation", 19}, {"MessageStatus", 18}, {"Abort", 7}, {"EventToNotify", 3}};
  const std::set<std::string> device = DeviceNamesFromTables();
  const std::set<std::string> administration = AdministrationNamesFromTables();
  total = 0;
  for (const auto& [family, count] : others) {
    // A family's names are in one of the two sets and the other adds 0, so the sum is its count
    // wherever it belongs.
    EXPECT_EQ(count, CountOfFamily(device, family) + CountOfFamily(administration, family)) << family;
    total += count;
  }
  // 118 in all, 71 from the device families and 47 from the administration families.
  EXPECT_EQ(total, device.size() + administration.size());
  EXPECT_EQ(device, GoldenFlatNames("device.txt"));
  EXPECT_EQ(administration, GoldenFlatNames("administration.txt"));
}

}  // namespace
