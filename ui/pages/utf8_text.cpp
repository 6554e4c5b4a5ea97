#include "ui/pages/utf8_text.h"

namespace tb::ui {

namespace {

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The length of the whole character at text[at], or 0 when none starts there.
size_t WholeCharacterAt(std::string_view text, size_t at) {
  const size_t length = Utf8SequenceLength(static_cast<unsigned char>(text[at]));
  if (length == 0 || at + length > text.size()) return 0;
  for (size_t i = 1; i < length; ++i) {
    if (!IsContinuation(static_cast<unsigned char>(text[at + i]))) return 0;
  }
  return length;
}

}  // namespace

size_t Utf8SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

size_t Utf8CharacterCount(std::string_view text) {
  size_t count = 0;
  for (size_t at = 0; at < text.size();) {
    const size_t length = WholeCharacterAt(text, at);
    if (length > 0) ++count;
    at += length > 0 ? length : 1;
  }
  return count;
}

std::string Utf8Prefix(std::string_view text, size_t maxCharacters, size_t maxBytes) {
  std::string out;
  size_t characters = 0;
  for (size_t at = 0; at < text.size() && characters < maxCharacters;) {
    const size_t length = WholeCharacterAt(text, at);
    if (length == 0) {
      ++at;  // a broken sequence is left out
      continue;
    }
    if (out.size() + length > maxBytes) break;
    out.append(text.substr(at, length));
    ++characters;
    at += length;
  }
  return out;
}

}  // namespace tb::ui
