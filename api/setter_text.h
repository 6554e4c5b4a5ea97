// What a text setter of the request, item and parameter classes accepts. Every such text ends up
// in a request document, so besides fitting its field whole it must be valid UTF-8 made only of
// characters an XML 1.0 document may hold; anything else is refused with the field unchanged,
// rather than sent as a document the terminal cannot read.
#pragma once

#include <cstddef>
#include <string_view>

namespace tb {

// True when text is valid UTF-8 (shortest forms only, no surrogate halves, nothing above
// U+10FFFF) and every character is one XML 1.0 allows: tab, line feed, carriage return,
// U+0020-U+D7FF, U+E000-U+FFFD and U+10000-U+10FFFF.
bool IsDocumentText(std::string_view text);

// Stores text into field[capacity] when it fits whole within limit bytes (terminator included)
// and IsDocumentText holds; the rest of the field is zeroed. False, field unchanged, otherwise
// or for a null text.
bool StoreSetterText(char* field, size_t capacity, size_t limit, const char* text);
template <size_t N>
bool StoreSetterText(char (&field)[N], const char* text) {
  return StoreSetterText(field, N, N, text);
}

// True when StoreSetterText would store text into a field of capacity bytes: a two-text setter
// checks both before storing either.
bool SetterTextFits(size_t capacity, const char* text);

}  // namespace tb
