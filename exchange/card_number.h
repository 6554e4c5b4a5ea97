// Clear card numbers in a text: 13 to 19 digits whose Luhn check digit is right, written in one
// run or in groups joined by a short run of blanks, line ends or a hyphen ("4761 7390 0101 0119",
// "4761-7390-...", "4761\r\n7390  0101 0119"), wherever they stand. Found numbers are masked as
// every other card value is, one "*" per byte (what joins their groups included), so a masked text
// keeps its length.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

inline constexpr size_t kMinCardNumberDigits = 13;
inline constexpr size_t kMaxCardNumberDigits = 19;

// True for the bytes a card number's digits are written with: ASCII 0 to 9.
inline bool IsCardDigit(char c) { return c >= '0' && c <= '9'; }
// True for a byte that may join two groups of a card number's digits: a blank (space, tab), a line
// end (carriage return, line feed) or a hyphen. A no-break space (UTF-8 "\xC2\xA0") joins as a
// blank too (CardGroupJoinEnd).
inline bool IsCardGroupSeparator(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '-'; }

// The most characters that may join two groups: so many blanks and line ends, at most one of them
// a hyphen ("4761\r\n7390", "4761  7390", "4761 - 7390"). A longer run parts them.
inline constexpr size_t kMaxCardGroupJoin = 4;

// Where the join that begins at text[at] ends, when it is one: a run of 1 to kMaxCardGroupJoin
// characters that IsCardGroupSeparator takes or no-break spaces (CR LF one character), with at
// most one hyphen, and a digit right after it; at itself otherwise.
size_t CardGroupJoinEnd(std::string_view text, size_t at);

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
// Groups are the text's runs of digits; two of them belong to one number when a join
// (CardGroupJoinEnd) stands between them, and a number is any row of such groups that holds 13 to
// 19 digits and passes the check.
std::vector<CardNumberSpan> FindCardNumbers(std::string_view text, TextCut cut = kWholeText);

// Masks every card number in text in place (FindCardNumbers); true when it masked any.
bool MaskCardNumbers(char* text, size_t length, TextCut cut = kWholeText);

// The card numbers in a card-number field's value: those FindCardNumbers finds, or, when the value
// was cut after its last byte (openEnd, a fragment) and is only digits and separators, the whole
// value, since what shows cannot be checked.
std::vector<CardNumberSpan> FindCardNumbersInField(std::string_view value, bool openEnd);
