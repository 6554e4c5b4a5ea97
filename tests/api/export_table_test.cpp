// The golden export list of the payment and item families is the one their field tables make.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <string>

#include "tallybrook/tallybrook.hpp"
#include "test_support.h"

namespace {

std::set<std::string> FlatNamesFromTables() {
  std::set<std::string> names;
#define NAME_TEXT(Family, Class, name, width) names.insert(#Family "_" #name);
#define NAME_CODE(Family, Class, name, width, Enum) \
  names.insert(#Family "_" #name);                  \
  names.insert(#Family "_" #name "ByString");
#define NAME_LIST(Family, Class, adder, Item, name) names.insert(#Family "_" #adder);
#define NAME_LIFETIME(Family) \
  names.insert("Create" #Family); \
  names.insert("Destroy" #Family);
  NAME_LIFETIME(RetailerSaleItem)
  TALLYBROOK_SALE_ITEM_FIELDS(NAME_TEXT, RetailerSaleItem, )
  NAME_LIFETIME(ValAddedTaxItem)
  TALLYBROOK_VAT_ITEM_FIELDS(NAME_TEXT, ValAddedTaxItem, )
  NAME_LIFETIME(Payment)
  for (const char* common : {"exchangeIdentification", "targetSN", "startAsyncExchange", "terminal",
                             "serviceIdSNDestination", "serviceDestination", "terminalOnLan", "terminalOnUsb",
                             "terminalOnUart", "terminalOnBluetooth"}) {
    names.insert(std::string("Payment_") + common);
  }
  TALLYBROOK_PAYMENT_FIELDS(NAME_TEXT, NAME_CODE, Payment, )
  TALLYBROOK_PAYMENT_LISTS(NAME_LIST, Payment, )
  return names;
}

TEST(ExportTableTest, GoldenFlatNamesAreTheTablesNames) {
  const std::set<std::string> expected = FlatNamesFromTables();
  size_t payment = 0;
  for (const std::string& name : expected) payment += name.find("Payment") != std::string::npos;
  EXPECT_EQ(36u, payment);
  EXPECT_EQ(36u + 9u + 4u, expected.size());

  std::ifstream golden(tbtest::SourceDir() + "/tests/golden/exports/payment.txt");
  ASSERT_TRUE(golden.good());
  std::set<std::string> flat;
  for (std::string line; std::getline(golden, line);) {
    if (line.empty() || line[0] == '#' || line.find("::") != std::string::npos || line.find(" for ") != std::string::npos)
      continue;
    flat.insert(line);
  }
  EXPECT_EQ(expected, flat);
}

}  // namespace
