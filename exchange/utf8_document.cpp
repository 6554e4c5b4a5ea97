#include "exchange/utf8_document.h"

#include <cstddef>

namespace {

// The length of the UTF-8 sequence that a lead byte opens, and the range its second byte must lie
// in; 0 for a byte that opens none.
struct Utf8Lead {
  size_t length;
  unsigned char low;
  unsigned char high;
};

Utf8Lead LeadOf(unsigned char c) {
  if (c < 0x80) return {1, 0, 0};
  if (c >= 0xC2 && c <= 0xDF) return {2, 0x80, 0xBF};
  if (c == 0xE0) return {3, 0xA0, 0xBF};
  if (c == 0xED) return {3, 0x80, 0x9F};
  if (c >= 0xE1 && c <= 0xEF) return {3, 0x80, 0xBF};
  if (c == 0xF0) return {4, 0x90, 0xBF};
  if (c >= 0xF1 && c <= 0xF3) return {4, 0x80, 0xBF};
  if (c == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

bool IsContinuation(unsigned char c) { return c >= 0x80 && c <= 0xBF; }

}  // namespace

bool IsUtf8Document(std::string_view text) {
  size_t at = 0;
  while (at < text.size() && at < 3 && IsContinuation(static_cast<unsigned char>(text[at]))) ++at;
  while (at < text.size()) {
    const unsigned char c = static_cast<unsigned char>(text[at]);
    if (c == 0) return false;
    const Utf8Lead lead = LeadOf(c);
    if (lead.length == 0) return false;
    for (size_t i = 1; i < lead.length; ++i) {
      if (at + i == text.size()) return true;  // cut inside its last character
      const unsigned char next = static_cast<unsigned char>(text[at + i]);
      if (i == 1 ? next < lead.low || next > lead.high : !IsContinuation(next)) return false;
    }
    at += lead.length;
  }
  return true;
}
