#include "api/setter_text.h"

#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace tb {
namespace {

bool IsContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

bool IsDocumentCharacter(uint32_t c) {
  if (c < 0x20) return c == 0x09 || c == 0x0A || c == 0x0D;
  if (c <= 0xD7FF) return true;
  if (c < 0xE000) return false;  // surrogate halves
  if (c <= 0xFFFD) return true;
  return c >= 0x10000 && c <= 0x10FFFF;
}

// One sequence of UTF-8 at text[at]: its length and the least value it may encode, by lead byte.
struct LeadForm {
  unsigned char mask;
  unsigned char value;
  size_t length;
  uint32_t least;
};
constexpr LeadForm kLeadForms[] = {
    {0x80, 0x00, 1, 0x00},
    {0xE0, 0xC0, 2, 0x80},
    {0xF0, 0xE0, 3, 0x800},
    {0xF8, 0xF0, 4, 0x10000},
};

}  // namespace

bool IsDocumentText(std::string_view text) {
  size_t at = 0;
  while (at < text.size()) {
    const auto lead = static_cast<unsigned char>(text[at]);
    const LeadForm* form = nullptr;
    for (const LeadForm& candidate : kLeadForms) {
      if ((lead & candidate.mask) == candidate.value) {
        form = &candidate;
        break;
      }
    }
    if (form == nullptr || text.size() - at < form->length) return false;
    uint32_t c = lead & static_cast<unsigned char>(~form->mask);
    for (size_t i = 1; i < form->length; ++i) {
      const auto next = static_cast<unsigned char>(text[at + i]);
      if (!IsContinuation(next)) return false;
      c = (c << 6) | (next & 0x3F);
    }
    if (c < form->least || !IsDocumentCharacter(c)) return false;  // an overlong form, or not allowed
    at += form->length;
  }
  return true;
}

bool StoreSetterText(char* field, size_t capacity, size_t limit, const char* text) {
  if (field == nullptr || text == nullptr || capacity == 0) return false;
  if (limit == 0 || limit > capacity) limit = capacity;
  const size_t length = strnlen(text, limit);
  if (length == limit || !IsDocumentText(std::string_view(text, length))) return false;
  return StoreWholeText(field, capacity, limit, text);
}

bool SetterTextFits(size_t capacity, const char* text) {
  if (text == nullptr || capacity == 0) return false;
  const size_t length = strnlen(text, capacity);
  return length < capacity && IsDocumentText(std::string_view(text, length));
}

}  // namespace tb
