#include "api/code_tables.h"

#include <cstring>
#include <iterator>

namespace {

#define TB_CODE_TEXT(code) #code,
constexpr const char* kAccountTypes[] = {TALLYBROOK_ACCOUNT_TYPES(TB_CODE_TEXT)};
constexpr const char* kTransactionTypes[] = {TALLYBROOK_TRANSACTION_TYPES(TB_CODE_TEXT)};
constexpr const char* kCurrencies[] = {TALLYBROOK_ISO4217_CURRENCIES(TB_CODE_TEXT)};
constexpr const char* kAmountQualifiers[] = {TALLYBROOK_AMOUNT_QUALIFIERS(TB_CODE_TEXT)};
#undef TB_CODE_TEXT

static_assert(std::size(kAccountTypes) == 26 && ACCOUNT_TYPE_COUNT == 26);
static_assert(std::size(kTransactionTypes) == 13 && TRANSACTION_TYPE_COUNT == 13);
static_assert(std::size(kCurrencies) == 180 && CURRENCY_COUNT == 180);
static_assert(std::size(kAmountQualifiers) == 8 && AMOUNT_QUALIFIER_COUNT == 8);
static_assert(CURRENCY_USD == 3 && CURRENCY_CNY == 37 && CURRENCY_EUR == 56 && CURRENCY_GBP == 65 &&
              CURRENCY_XAG == 179);

template <size_t N>
bool CopyCode(const char* const (&table)[N], int value, char* dest, size_t destSize) {
  if (value < 0 || static_cast<size_t>(value) >= N || dest == nullptr) return false;
  const size_t length = strlen(table[value]);
  if (length >= destSize) return false;
  memcpy(dest, table[value], length + 1);
  return dest[0] != '\0';
}

}  // namespace

bool GetAccountTypeCode(int value, char* dest, size_t destSize) {
  return CopyCode(kAccountTypes, value, dest, destSize);
}
bool GetTransactionTypeCode(int value, char* dest, size_t destSize) {
  return CopyCode(kTransactionTypes, value, dest, destSize);
}
bool GetCurrencyCode(int value, char* dest, size_t destSize) {
  return CopyCode(kCurrencies, value, dest, destSize);
}
bool GetAmountQualifierCode(int value, char* dest, size_t destSize) {
  return CopyCode(kAmountQualifiers, value, dest, destSize);
}
