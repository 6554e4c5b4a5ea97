// Bounded text helpers: every copy into a fixed field is cut to the field and NUL-terminated.
#pragma once

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>

namespace tb {

// Copies src into dst[capacity], cut to capacity-1 characters, always terminated. A null src
// copies nothing but the terminator. Returns the number of characters stored.
size_t CopyText(char* dst, size_t capacity, const char* src);
size_t CopyText(char* dst, size_t capacity, std::string_view src);

// The same, but a cut never falls inside a UTF-8 sequence: the partial character is left out.
size_t CopyUtf8Text(char* dst, size_t capacity, std::string_view src);

template <size_t N>
size_t CopyText(char (&dst)[N], const char* src) { return CopyText(dst, N, src); }
template <size_t N>
size_t CopyText(char (&dst)[N], std::string_view src) { return CopyText(dst, N, src); }

// Stores src into dst[capacity] only when it fits whole (at most limit-1 characters, limit no
// more than capacity), and clears the rest of the field; a null src or a longer one leaves dst as
// it was and gives false. For setters, where a cut text would be a different value (an amount, a
// reference).
bool StoreWholeText(char* dst, size_t capacity, size_t limit, const char* src);
template <size_t N>
bool StoreWholeText(char (&dst)[N], const char* src) { return StoreWholeText(dst, N, N, src); }

// Copies a fixed field into another only when it holds text (an empty one leaves to as it was).
template <size_t N, size_t M>
void CopyIfSet(char (&to)[N], const char (&from)[M]) {
  if (from[0] != '\0') CopyText(to, std::string_view(from, strnlen(from, M)));
}

// Length of a fixed field's text, never reading past the field.
template <size_t N>
size_t FieldLength(const char (&field)[N]) { return strnlen(field, N); }
template <size_t N>
std::string_view FieldView(const char (&field)[N]) { return std::string_view(field, strnlen(field, N)); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view s);  // blanks, tabs, CR and LF at both ends

// A control character: C0 (0x00-0x1F) or DEL (0x7F).
bool IsControlCharacter(char c);
bool HasControlCharacter(std::string_view s);
// The text with every control character written out ("\r", "\n", "\t", else "\xNN"), so
// it shows on one line.
std::string EscapeControlCharacters(std::string_view s);

}  // namespace tb
