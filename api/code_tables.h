// Code lookups behind the enumerated setters: value n of an enumeration stands for the n-th code
// of its table.
#pragma once

#include <cstddef>

#include "tallybrook/tallybrook_codes.h"

// Copies the code of value into dest[destSize]. A value outside the table, a null dest or a dest
// too small for the code returns false and leaves dest untouched; otherwise the result is whether
// dest is non-empty.
bool GetAccountTypeCode(int value, char* dest, size_t destSize);
bool GetTransactionTypeCode(int value, char* dest, size_t destSize);
bool GetCurrencyCode(int value, char* dest, size_t destSize);
bool GetAmountQualifierCode(int value, char* dest, size_t destSize);

// The same lookups chosen by the enumeration's type, for the setters that tables generate.
inline bool LookupCode(AccountType value, char* dest, size_t destSize) {
  return GetAccountTypeCode(value, dest, destSize);
}
inline bool LookupCode(TransactionType value, char* dest, size_t destSize) {
  return GetTransactionTypeCode(value, dest, destSize);
}
inline bool LookupCode(ISO4217ActiveCurrency value, char* dest, size_t destSize) {
  return GetCurrencyCode(value, dest, destSize);
}
inline bool LookupCode(AmountQualifier value, char* dest, size_t destSize) {
  return GetAmountQualifierCode(value, dest, destSize);
}
