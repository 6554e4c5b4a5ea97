/*
 * Converts bytes to Base64 text and back without allocating. Encoding indexes the alphabet
 * directly; decoding goes through a reverse table built from it at compile time. Both functions
 * answer a null output pointer with a size, so a caller can ask, allocate and call again.
 */
#include "runtime/base64.h"

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// All negative, so the decoder rejects them with one test, v < 0.
enum : signed char { kInvalid = -1, kSpace = -2, kEnd = -3 };

// Values of the 128 seven-bit characters: alphabet value, white space, end character or invalid.
struct DecodeTable {
  signed char value[128];
  constexpr DecodeTable() : value() {
    for (auto& v : value) v = kInvalid;
    for (int i = 0; i < 64; ++i) value[static_cast<unsigned char>(kAlphabet[i])] = static_cast<signed char>(i);
    value[static_cast<unsigned char>(' ')] = kSpace;
    value[static_cast<unsigned char>('\t')] = kSpace;
    value[static_cast<unsigned char>('\n')] = kEnd;
    value[static_cast<unsigned char>('\r')] = kEnd;
    value[static_cast<unsigned char>('-')] = kEnd;
  }
};
constexpr DecodeTable kTable;

// Needed before a kTable lookup: the table has 128 entries, and a higher byte would index past it.
bool IsHigh(char c) { return static_cast<unsigned char>(c) >= 0x80; }

}  // namespace

int Base64Encode(const unsigned char* data, int count, char* out) {
  if (data == nullptr || count < 0) return -1;
  // Excludes the NUL written at the end: 4 bytes give (6 / 3) * 4 = 8, so the buffer needs 9.
  const int length = ((count + 2) / 3) * 4;
  if (out == nullptr) return length;
  int o = 0, i = 0;
  for (; i + 2 < count; i += 3) {
    unsigned v = (data[i] << 16) | (data[i + 1] << 8) | data[i + 2];
    out[o++] = kAlphabet[(v >> 18) & 63];
    out[o++] = kAlphabet[(v >> 12) & 63];
    out[o++] = kAlphabet[(v >> 6) & 63];
    out[o++] = kAlphabet[v & 63];
  }
  if (count - i == 2) {
    out[o++] = kAlphabet[data[i] >> 2];
    out[o++] = kAlphabet[((data[i] & 3) << 4) | (data[i + 1] >> 4)];
    out[o++] = kAlphabet[(data[i + 1] & 15) << 2];
    out[o++] = '=';
  } else if (count - i == 1) {
    // A lone last byte 0x4D gives the values 19 and 16, hence "TQ=="; the unused low bits are
    // zero.
    out[o++] = kAlphabet[data[i] >> 2];
    out[o++] = kAlphabet[(data[i] & 3) << 4];
    out[o++] = '=';
    out[o++] = '=';
  }
  out[o] = '\0';
  return length;
}

int Base64Decode(const char* text, int length, unsigned char* out) {
  if (text == nullptr || length < 0) return -1;
  int start = 0, n = length;
  // Text of blanks alone ends with n at 0 and returns 0.
  while (start < n) {
    char c = text[start];
    if (IsHigh(c)) return -2;
    if (kTable.value[static_cast<unsigned char>(c)] != kSpace) break;
    ++start;
  }
  // Trailing white space and end characters go, but never below three characters.
  while (n - start > 3) {
    char c = text[n - 1];
    if (IsHigh(c)) return -2;
    signed char v = kTable.value[static_cast<unsigned char>(c)];
    if (v != kSpace && v != kEnd) break;
    --n;
  }
  const char* p = text + start;
  n -= start;
  if (n % 4 != 0) return -2;
  // The inner characters are not checked yet, and padding still counts: "TQ==" gives 3 here but 1
  // when decoded.
  if (out == nullptr) return 3 * (n / 4);

  int consumed = 0, o = 0;
  while (consumed < n) {
    int values[4];
    int got = 0;
    bool padded = false;
    while (got < 4) {
      char c = p[consumed + got];
      if (IsHigh(c)) return -2;
      // The table holds kInvalid for '=', so it has to be caught before the lookup.
      if (c == '=') { padded = true; break; }
      signed char v = kTable.value[static_cast<unsigned char>(c)];
      if (v < 0) return -2;
      values[got++] = v;
    }
    if (!padded) {
      unsigned bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6) | values[3];
      out[o++] = static_cast<unsigned char>(bits >> 16);
      out[o++] = static_cast<unsigned char>(bits >> 8);
      out[o++] = static_cast<unsigned char>(bits);
      consumed += 4;
      continue;
    }
    if (got == 3) {
      unsigned bits = (values[0] << 18) | (values[1] << 12) | (values[2] << 6);
      out[o++] = static_cast<unsigned char>(bits >> 16);
      out[o++] = static_cast<unsigned char>(bits >> 8);
      return 3 * (consumed / 4) + 2;
    }
    if (got == 2) {
      unsigned bits = (values[0] << 18) | (values[1] << 12);
      out[o++] = static_cast<unsigned char>(bits >> 16);
      return 3 * (consumed / 4) + 1;
    }
    // Fewer than two characters before '=' cannot fill one byte; out may already hold the bytes of
    // earlier groups.
    return -2;
  }
  return 3 * (n / 4);
}
