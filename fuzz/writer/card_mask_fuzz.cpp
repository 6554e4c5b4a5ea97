// Card-data masking over any bytes (documents, fragments, frames from a terminal), and the bounded
// appender's escaping of any value into a buffer of any size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/card_mask.h"
#include "exchange/xml_appender.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

std::string Unescape(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text.compare(i, 5, "&amp;") == 0) {
      out += '&';
      i += 4;
    } else if (text.compare(i, 4, "&lt;") == 0) {
      out += '<';
      i += 3;
    } else if (text.compare(i, 4, "&gt;") == 0) {
      out += '>';
      i += 3;
    } else {
      out += text[i];
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input(reinterpret_cast<const char*>(data), size);

  // Masking keeps the length, only ever writes "*" (or "_" for a digit of a name, such as an entity
  // reference's in a free text), and masks what it masked before again.
  std::string masked = MaskCardData(input);
  Check(masked.size() == input.size());
  for (size_t i = 0; i < size; ++i)
    Check(masked[i] == input[i] || masked[i] == '*' || (masked[i] == '_' && input[i] >= '0' && input[i] <= '9'));
  Check(MaskCardData(masked) == masked);
  size_t cut = size == 0 ? 0 : data[0] % (size + 1);
  Check(MaskCardDataFragment(input, cut) == masked.substr(0, cut));

  // The appender either holds the whole escaped value or nothing.
  if (size == 0) return 0;
  size_t capacity = 1 + data[0] * 4;
  std::vector<char> buffer(capacity, 'J');
  XmlAppender out(buffer.data(), buffer.size());
  std::string_view value = input.substr(1);
  value = value.substr(0, value.find('\0'));  // values are NUL-terminated fields
  out.AppendElement("V", value);
  if (out.ok()) {
    std::string text(buffer.data());
    Check(text.size() == out.length());
    if (!value.empty()) Check(Unescape(text.substr(3, text.size() - 7)) == value);
  } else {
    Check(buffer[0] == '\0' && out.length() == 0);
  }
  return 0;
}
