// Clear card numbers where a terminal should have sent none: a card-number field that holds a
// whole card number (13 to 19 digits passing the Luhn check), or such a run of digits inside a
// free text (a rejection's reason, a display or print echo). Found numbers are masked as every
// other card value is, one "*" per byte, so a masked text keeps its length.
#pragma once

#include <cstddef>
#include <string_view>

inline constexpr size_t kMinCardNumberDigits = 13;
inline constexpr size_t kMaxCardNumberDigits = 19;

// True for 13 to 19 decimal digits, nothing else, whose Luhn check digit is right.
bool IsClearCardNumber(std::string_view text);

// Masks a card-number field's value in place when it is a clear card number. openEnd: the value
// was cut after its last byte (a fragment), so what is there cannot be checked whole; it is masked
// when it is digits only.
void MaskCardNumberField(char* value, size_t length, bool openEnd = false);

// Masks in place every run of digits in a text that is a clear card number (a run is bounded by
// non-digits or the text's ends). openEnd: the text was cut after its last byte, so a run that
// reaches the end may be the start of a longer number; it is masked when it has 13 digits or more.
void MaskCardNumberRuns(char* text, size_t length, bool openEnd = false);
