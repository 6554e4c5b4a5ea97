// Counting and cutting UTF-8 text by characters, for the pages' edits and the fixed fields their
// texts go into: a cut never falls inside a character, and a broken sequence is left out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace tb::ui {

// Length of the sequence a lead byte starts (1 to 4); 0 for a continuation byte or a byte that
// never starts a character.
size_t Utf8SequenceLength(unsigned char lead);
// The number of whole characters in text (broken sequences not counted).
size_t Utf8CharacterCount(std::string_view text);
// The longest run of whole characters from the start of text that holds at most maxCharacters
// characters and maxBytes bytes; broken sequences are dropped along the way.
std::string Utf8Prefix(std::string_view text, size_t maxCharacters, size_t maxBytes);

}  // namespace tb::ui
