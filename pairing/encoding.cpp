// Hexadecimal and Base64 forms of pairing's bytes.
#include <string>
#include <vector>

#include "pairing/pairing_crypto.h"
#include "runtime/base64.h"

// The high half of each byte comes first: 0x3F gives "3F". The letter case matters, because this
// text is signed.
std::string UpperHex(const unsigned char* bytes, size_t count) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    out.push_back(kDigits[bytes[i] >> 4]);
    out.push_back(kDigits[bytes[i] & 0x0f]);
  }
  return out;
}

std::string EncodeBase64(const unsigned char* bytes, size_t count) {
  static const unsigned char kNothing = 0;
  // Gives the encoder a valid pointer for empty input; a null bytes is allowed only with a count
  // of 0.
  if (bytes == nullptr) bytes = &kNothing;
  // The first call asks for the length and the second writes. Four bytes give 8 characters in a
  // 9-byte buffer, which is then cut to 8.
  const int length = Base64Encode(bytes, static_cast<int>(count), nullptr);
  if (length < 0) return std::string();
  std::string out(static_cast<size_t>(length) + 1, '\0');
  Base64Encode(bytes, static_cast<int>(count), out.data());
  out.resize(static_cast<size_t>(length));
  return out;
}

// Empty text succeeds with empty output, so callers that need a key test for that themselves.
bool DecodeBase64(std::string_view text, std::vector<unsigned char>* out) {
  out->clear();
  if (text.empty()) return true;
  if (text.size() > 1 << 20) return false;
  const int bound = Base64Decode(text.data(), static_cast<int>(text.size()), nullptr);
  if (bound < 0) return false;
  out->resize(static_cast<size_t>(bound) + 1);  // once, so secret bytes are never copied by a growth
  const int count = Base64Decode(text.data(), static_cast<int>(text.size()), out->data());
  if (count < 0) {
    // clear() alone would leave the partly decoded bytes in memory, so they are overwritten first.
    out->assign(out->size(), 0);
    out->clear();
    return false;
  }
  out->resize(static_cast<size_t>(count));
  return true;
}
