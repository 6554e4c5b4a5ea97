#include "exchange/card_number.h"

#include <cstring>

namespace {

// The Luhn sum of digits taken from the right, a digit in every second place doubled.
struct LuhnSum {
  int sum = 0;
  bool twice = false;

  void addRightToLeft(std::string_view digits) {
    for (size_t i = digits.size(); i-- > 0;) {
      int d = digits[i] - '0';
      if (twice) {
        d *= 2;
        if (d > 9) d -= 9;
      }
      sum += d;
      twice = !twice;
    }
  }
};

// One run of digits.
struct DigitGroup {
  size_t begin;
  size_t end;
  size_t digits() const { return end - begin; }
};

// The rows of groups joined by single separators, each handed to `row` as it ends.
template <typename Row>
void ForEachRow(std::string_view text, Row&& row) {
  std::vector<DigitGroup> groups;
  size_t at = 0;
  while (at < text.size()) {
    if (!IsCardDigit(text[at])) {
      ++at;
      continue;
    }
    size_t end = at;
    while (end < text.size() && IsCardDigit(text[end])) ++end;
    const bool joined = !groups.empty() && groups.back().end < at && CardGroupJoinEnd(text, groups.back().end) == at;
    if (!groups.empty() && !joined) {
      row(groups);
      groups.clear();
    }
    groups.push_back({at, end});
    at = end;
  }
  if (!groups.empty()) row(groups);
}

}  // namespace

size_t CardGroupJoinEnd(std::string_view text, size_t at) {
  constexpr std::string_view kNoBreakSpace = "\xC2\xA0";
  size_t end = at;
  size_t characters = 0;
  bool hyphen = false;
  while (end < text.size() && characters < kMaxCardGroupJoin) {
    if (text.substr(end, kNoBreakSpace.size()) == kNoBreakSpace) {
      end += kNoBreakSpace.size();
    } else if (text.substr(end, 2) == "\r\n") {
      end += 2;  // one line end, as a reader reads it
    } else if (IsCardGroupSeparator(text[end]) && !(text[end] == '-' && hyphen)) {
      hyphen = hyphen || text[end] == '-';
      ++end;
    } else {
      break;
    }
    ++characters;
  }
  return end > at && end < text.size() && IsCardDigit(text[end]) ? end : at;
}

std::vector<CardNumberSpan> FindCardNumbers(std::string_view text, TextCut cut) {
  std::vector<CardNumberSpan> found;
  ForEachRow(text, [&](const std::vector<DigitGroup>& row) {
    size_t total = 0;
    for (const DigitGroup& g : row) total += g.digits();
    if (total < kMinCardNumberDigits) return;
    const bool atACut = (cut.before && row.front().begin == 0) || (cut.after && row.back().end == text.size());
    if (atACut) {
      found.push_back({row.front().begin, row.back().end});
      return;
    }
    // Every run of consecutive groups that holds 13 to 19 digits; the check runs from the last
    // group of the run backwards.
    for (size_t last = 0; last < row.size(); ++last) {
      LuhnSum luhn;
      size_t digits = 0;
      for (size_t first = last + 1; first-- > 0;) {
        digits += row[first].digits();
        if (digits > kMaxCardNumberDigits) break;
        luhn.addRightToLeft(text.substr(row[first].begin, row[first].digits()));
        if (digits >= kMinCardNumberDigits && luhn.sum % 10 == 0) found.push_back({row[first].begin, row[last].end});
      }
    }
  });
  return found;
}

bool MaskCardNumbers(char* text, size_t length, TextCut cut) {
  if (text == nullptr) return false;
  const std::vector<CardNumberSpan> found = FindCardNumbers(std::string_view(text, length), cut);
  for (const CardNumberSpan& span : found) std::memset(text + span.begin, '*', span.end - span.begin);
  return !found.empty();
}

std::vector<CardNumberSpan> FindCardNumbersInField(std::string_view value, bool openEnd) {
  if (openEnd && !value.empty()) {
    bool onlyDigits = true;
    for (size_t i = 0; i < value.size() && onlyDigits; ++i)
      onlyDigits = IsCardDigit(value[i]) || IsCardGroupSeparator(value[i]) || value[i] == '\xC2' || value[i] == '\xA0';
    if (onlyDigits) return {{0, value.size()}};
  }
  return FindCardNumbers(value);
}
