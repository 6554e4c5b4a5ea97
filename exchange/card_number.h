// Clear card numbers in a text: 13 to 19 digits whose Luhn check digit is right, written in one
// run or in groups joined by single blanks or hyphens ("4761 7390 0101 0119", "4761-7390-..."),
// wherever they stand. Found numbers are masked as every other card value is, one "*" per byte
// (the blanks or hyphens between their groups included), so a masked text keeps its length.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

inline constexpr size_t kMinCardNumberDigits = 13;
inline constexpr size_t kMaxCardNumberDigits = 19;

// True for the bytes a card number's digits are written with: ASCII 0 to 9.
inline bool IsCardDigit(char c) { return c >= '0' && c <= '9'; }
// True for the byte that may join two groups of a card number's digits: a blank or a hyphen.
inline bool IsCardGroupSeparator(char c) { return c == ' ' || c == '\t' || c == '-'; }

// A card number found in a text: from its first digit to just past its last.
struct CardNumberSpan {
  size_t begin;
  size_t end;
};

// Where a text may have been cut out of a longer one. A row of digit groups that reaches a cut
// end with 13 digits or more is taken for a card number: it may go on past the cut, so what shows
// cannot be checked.
struct TextCut {
  bool before = false;  // the text may begin inside a number
  bool after = false;   // the text may end inside a number
};
inline constexpr TextCut kWholeText{};
inline constexpr TextCut kCutAnywhere{true, true};

// Every card number in text, in order; spans may overlap where groups can be read two ways.
// Groups are the text's runs of digits; two of them belong to one number when a single separator
// stands between them, and a number is any row of such groups that holds 13 to 19 digits and
// passes the check.
std::vector<CardNumberSpan> FindCardNumbers(std::string_view text, TextCut cut = kWholeText);

// Masks every card number in text in place (FindCardNumbers); true when it masked any.
bool MaskCardNumbers(char* text, size_t length, TextCut cut = kWholeText);

// The card numbers in a card-number field's value: those FindCardNumbers finds, or, when the value
// was cut after its last byte (openEnd, a fragment) and is only digits and separators, the whole
// value, since what shows cannot be checked.
std::vector<CardNumberSpan> FindCardNumbersInField(std::string_view value, bool openEnd);
