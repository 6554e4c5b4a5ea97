#include "exchange/card_number.h"

#include <cstring>

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view text) {
  for (char c : text)
    if (!IsDigit(c)) return false;
  return true;
}

bool PassesLuhn(std::string_view digits) {
  int sum = 0;
  bool twice = false;
  for (size_t i = digits.size(); i-- > 0;) {
    int d = digits[i] - '0';
    if (twice) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
    twice = !twice;
  }
  return sum % 10 == 0;
}

}  // namespace

bool IsClearCardNumber(std::string_view text) {
  return text.size() >= kMinCardNumberDigits && text.size() <= kMaxCardNumberDigits && AllDigits(text) &&
         PassesLuhn(text);
}

void MaskCardNumberField(char* value, size_t length, bool openEnd) {
  if (value == nullptr || length == 0) return;
  const std::string_view text(value, length);
  if (IsClearCardNumber(text) || (openEnd && AllDigits(text))) std::memset(value, '*', length);
}

void MaskCardNumberRuns(char* text, size_t length, bool openEnd) {
  if (text == nullptr) return;
  size_t at = 0;
  while (at < length) {
    if (!IsDigit(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < length && IsDigit(text[end])) ++end;
    const size_t digits = end - at;
    const bool clear = IsClearCardNumber(std::string_view(text + at, digits));
    const bool cutLong = openEnd && end == length && digits >= kMinCardNumberDigits;
    if (clear || cutLong) std::memset(text + at, '*', digits);
    at = end;
  }
}
