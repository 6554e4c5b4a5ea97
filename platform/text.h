// Bounded text helpers: every copy into a fixed field is cut to the field and NUL-terminated.
#pragma once

#include <cstddef>
#include <cstring>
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

// Length of a fixed field's text, never reading past the field.
template <size_t N>
size_t FieldLength(const char (&field)[N]) { return strnlen(field, N); }
template <size_t N>
std::string_view FieldView(const char (&field)[N]) { return std::string_view(field, strnlen(field, N)); }

bool EqualsIgnoreCase(std::string_view a, std::string_view b);
std::string_view TrimBlanks(std::string_view s);  // blanks, tabs, CR and LF at both ends

}  // namespace tb
