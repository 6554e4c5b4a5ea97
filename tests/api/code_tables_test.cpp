// The four code tables: every value maps to its code, values outside a table are refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "api/code_tables.h"

namespace {

struct TableCase {
  const char* name;
  bool (*lookup)(int, char*, size_t);
  // Number of values in the table; the valid ones run from 0 to size - 1.
  int size;
  std::vector<std::pair<int, const char*>> samples;
};

// The samples include the first and last value of each table, so an entry lost or added in between
// shows as a shift. For currencies 179 gives "XAG" and 180 must be refused.
const TableCase kTables[] = {
    {"AccountType", GetAccountTypeCode, 26, {{0, "CTDP"}, {9, "INVS"}, {24, "EBTCS"}, {25, "EBTCW"}}},
    {"TransactionType", GetTransactionTypeCode, 13, {{0, "SCDP"}, {5, "RFND"}, {12, "CACT"}}},
    {"AmountQualifier", GetAmountQualifierCode, 8, {{0, "ACTL"}, {2, "MAXI"}, {5, "INCR"}, {7, "RESD"}}},
    {"ISO4217ActiveCurrency", GetCurrencyCode, 180,
     {{0, "AFN"}, {3, "USD"}, {37, "CNY"}, {56, "EUR"}, {65, "GBP"}, {178, "XPT"}, {179, "XAG"}}},
};

TEST(CodeTablesTest, EveryTableGivesItsCodesAndRefusesValuesOutsideIt) {
  for (const TableCase& table : kTables) {
    SCOPED_TRACE(table.name);
    for (const auto& [value, code] : table.samples) {
      char out[16] = "unchanged";
      EXPECT_TRUE(table.lookup(value, out, sizeof out));
      EXPECT_STREQ(code, out);
    }
    // Probes both edges and beyond: for the amount qualifiers these are -1, 8, 9 and the smallest
    // int.
    for (int value : {-1, table.size, table.size + 1, INT32_MIN}) {
      char out[16] = "unchanged";
      EXPECT_FALSE(table.lookup(value, out, sizeof out)) << value;
      EXPECT_STREQ("unchanged", out);
    }
    char out[16];
    // Value and size are both valid, so only the null destination can cause the refusal.
    EXPECT_FALSE(table.lookup(0, nullptr, 16));
    // Every code of the table fits a 16-byte field; a destination too small is left untouched.
    for (int value = 0; value < table.size; ++value) {
      ASSERT_TRUE(table.lookup(value, out, sizeof out)) << value;
      EXPECT_LT(strlen(out), 16u);
    }
    // Two bytes cannot hold any table's first code: even "AFN" needs four with its terminator.
    char tiny[2] = "x";
    EXPECT_FALSE(table.lookup(0, tiny, sizeof tiny));
    EXPECT_STREQ("x", tiny);
  }
}

TEST(CodeTablesTest, CurrencyCodesAreDistinct) {
  std::set<std::string> codes;
  char out[16];
  for (int value = 0; value < 180; ++value) {
    ASSERT_TRUE(GetCurrencyCode(value, out, sizeof out));
    EXPECT_EQ(3u, strlen(out));
    // The set keeps its own copy of each code, so out can be reused, and insert reports false for
    // a repeated one.
    EXPECT_TRUE(codes.insert(out).second) << out;
  }
}

}  // namespace
