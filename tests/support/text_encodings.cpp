#include "text_encodings.h"

#include <cstdint>
#include <vector>

namespace tbtest {
namespace {

// The EBCDIC (cp037) byte of an ASCII letter, digit or mark.
char Cp037(char c) {
  if (c >= '0' && c <= '9') return static_cast<char>(0xF0 + (c - '0'));
  const auto from = [c](char first, unsigned char code) { return static_cast<char>(code + (c - first)); };
  if (c >= 'A' && c <= 'I') return from('A', 0xC1);
  if (c >= 'J' && c <= 'R') return from('J', 0xD1);
  if (c >= 'S' && c <= 'Z') return from('S', 0xE2);
  if (c >= 'a' && c <= 'i') return from('a', 0x81);
  if (c >= 'j' && c <= 'r') return from('j', 0x91);
  if (c >= 's' && c <= 'z') return from('s', 0xA2);
  switch (c) {
    case '<': return '\x4C';
    case '>': return '\x6E';
    case '/': return '\x61';
    case '.': return '\x4B';
    case '=': return '\x7E';
    case '"': return '\x7F';
    case '?': return '\x6F';
    case '-': return '\x60';
    default: return '\x40';  // a blank
  }
}

}  // namespace

std::string Encoded(const std::string& text, Encoding encoding, bool mark) {
  if (encoding == Encoding::kCp037) {
    std::string out;
    for (char c : text) out += Cp037(c);
    return out;
  }
  std::vector<uint32_t> codes;
  if (mark) codes.push_back(0xFEFF);
  for (char c : text) codes.push_back(static_cast<unsigned char>(c));
  const size_t unit = encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf16Be ? 2 : 4;
  const bool little = encoding == Encoding::kUtf16Le || encoding == Encoding::kUtf32Le;
  std::string out;
  for (uint32_t code : codes)
    for (size_t b = 0; b < unit; ++b) out += static_cast<char>((code >> (8 * (little ? b : unit - 1 - b))) & 0xFF);
  return out;
}

}  // namespace tbtest
