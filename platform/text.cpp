#include "platform/text.h"

#include <cctype>

namespace tb {

size_t CopyText(char* dst, size_t capacity, const char* src) {
  return CopyText(dst, capacity, src ? std::string_view(src) : std::string_view());
}

size_t CopyText(char* dst, size_t capacity, std::string_view src) {
  if (dst == nullptr || capacity == 0) return 0;
  size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
  if (n) std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
  return n;
}

bool StoreWholeText(char* dst, size_t capacity, size_t limit, const char* src) {
  if (dst == nullptr || src == nullptr || capacity == 0) return false;
  if (limit == 0 || limit > capacity) limit = capacity;
  const size_t length = strnlen(src, limit);
  if (length == limit) return false;  // no terminator within the limit: it does not fit
  std::memcpy(dst, src, length);
  std::memset(dst + length, 0, capacity - length);  // no tail of an earlier value stays behind
  return true;
}

size_t CopyUtf8Text(char* dst, size_t capacity, std::string_view src) {
  if (dst == nullptr || capacity == 0) return 0;
  size_t n = src.size() < capacity - 1 ? src.size() : capacity - 1;
  if (n < src.size())
    while (n > 0 && (static_cast<unsigned char>(src[n]) & 0xC0) == 0x80) --n;  // src[n] continues a character
  return CopyText(dst, n + 1, src.substr(0, n));
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  return true;
}

bool IsControlCharacter(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte < 0x20 || byte == 0x7F;
}

bool HasControlCharacter(std::string_view s) {
  for (char c : s)
    if (IsControlCharacter(c)) return true;
  return false;
}

std::string EscapeControlCharacters(std::string_view s) {
  static const char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(s.size());
  for (char c : s) {
    if (!IsControlCharacter(c)) {
      out += c;
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\t') {
      out += "\\t";
    } else {
      const auto byte = static_cast<unsigned char>(c);
      out += "\\x";
      out += kDigits[byte >> 4];
      out += kDigits[byte & 0x0F];
    }
  }
  return out;
}

std::string_view TrimBlanks(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

}  // namespace tb
