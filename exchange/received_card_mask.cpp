#include "exchange/received_card_mask.h"

#include <cstring>

#include "exchange/card_mask.h"
#include "exchange/card_number.h"
#include "exchange/decoded_view.h"
#include "exchange/markup_layout.h"

namespace {

// What one round of masking met besides the card numbers the bytes show in text.
struct Noted {
  bool hidden = false;  // a number the bytes hid from a plain reading
  bool inName = false;  // a number in a name

  bool any() const { return hidden || inName; }
};

// Masks the numbers the bytes show as they stand.
void MaskVisibleNumbers(char* data, size_t length, const MarkupLayout& layout, Noted* noted) {
  for (const CardNumberSpan& span : FindCardNumbers(std::string_view(data, length), kCutAnywhere))
    noted->inName = MaskNumberBytes(data, span.begin, span.end, layout) || noted->inName;
}

// Masks the numbers a reading of the bytes shows.
void MaskDecodedNumbers(char* data, size_t length, const MarkupLayout& layout, CommentReading comments,
                        Noted* noted) {
  const DecodedView view = DecodeView(std::string_view(data, length), layout, comments);
  const std::vector<CardNumberSpan> found = FindCardNumbers(view.text, kCutAnywhere);
  for (const CardNumberSpan& span : found) {
    for (size_t i = span.begin; i < span.end; ++i)
      noted->inName = MaskNumberBytes(data, view.from[i], view.to[i], layout) || noted->inName;
  }
  noted->hidden = noted->hidden || !found.empty();
}

// Masks every digit a type declaration writes outside its names (in the values of the entities it
// declares, its literals, its references): no entity it declares writes one. A name's digits stay
// as the references to it write them, so every reference still names its entity; a card number in
// a name is masked in the name and its references alike, as everywhere.
void MaskDeclarations(char* data, const MarkupLayout& layout) {
  for (const MarkupItem& item : layout.items) {
    if (item.kind != MarkupKind::kDeclaration) continue;
    for (size_t at = item.begin; at < item.end; ++at)
      if (IsCardDigit(data[at]) && layout.roles[at] != ByteRole::kName) MaskNumberBytes(data, at, at + 1, layout);
  }
}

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

// True when every byte stands in a sequence UTF-8 allows, no NUL among them; a piece may begin
// or end inside a character.
bool IsUtf8Bytes(std::string_view text) {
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

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// True when the text's XML declaration names an encoding that writes digits otherwise than ASCII.
bool DeclaresOtherDigits(std::string_view text) {
  const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  if (start == std::string_view::npos || text.substr(start, 5) != "<?xml") return false;
  const size_t close = text.find("?>", start);
  std::string declaration(text.substr(start, close == std::string_view::npos ? text.size() - start : close - start));
  for (char& c : declaration) c = LowerAscii(c);
  const size_t encoding = declaration.find("encoding");
  if (encoding == std::string::npos) return false;
  const size_t quote = declaration.find_first_of("\"'", encoding);
  if (quote == std::string::npos) return false;
  const std::string_view name = std::string_view(declaration).substr(quote + 1);
  for (std::string_view other : {"utf-16", "utf16", "utf-32", "utf32", "ucs", "ebcdic", "ibm", "cp", "ccsid"})
    if (name.starts_with(other)) return true;
  return false;
}

// Every byte an encoding reads as a digit: ASCII "0" to "9", which UTF-16 and UTF-32 write with
// NUL bytes beside them, and EBCDIC 0xF0 to 0xF9.
bool MaskEveryDigit(char* data, size_t length) {
  bool masked = false;
  for (size_t at = 0; at < length; ++at) {
    const unsigned char c = static_cast<unsigned char>(data[at]);
    if (IsCardDigit(data[at]) || (c >= 0xF0 && c <= 0xF9)) {
      data[at] = '*';
      masked = true;
    }
  }
  return masked;
}

bool Holds(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// True for a text in which a quick look finds nothing to mask: no card element's name (a "PAN"
// other than the one of "MskdPAN" counts), no character reference, comment, CDATA section,
// declaration or processing instruction (but the XML declaration at its start), no value left
// open at its end, and no card number in its bytes as they stand. The full reading would find no
// more there: without such markup every reading of the text shows its digits as the bytes do.
bool HoldsNoCardData(std::string_view text) {
  const size_t first = text.find_first_not_of(" \t\r\n");
  const size_t last = text.find_last_not_of(" \t\r\n");
  if (first == std::string_view::npos) return true;
  if (text[last] != '>') return false;
  if (Holds(text, "&#") || Holds(text, "<!") || Holds(text, "Trck") || Holds(text, "XpryDt") || Holds(text, "Cvv2"))
    return false;
  const size_t instruction = text.find("<?");
  if (instruction != std::string_view::npos &&
      (instruction != first || text.substr(first, 6) != "<?xml " || Holds(text.substr(first + 2), "<?")))
    return false;
  for (size_t pan = text.find("PAN"); pan != std::string_view::npos; pan = text.find("PAN", pan + 1))
    if (pan < 4 || text.substr(pan - 4, 4) != "Mskd") return false;
  return FindCardNumbers(text, kCutAnywhere).empty();
}

}  // namespace

bool IsUtf8Document(std::string_view text) { return IsUtf8Bytes(text) && !DeclaresOtherDigits(text); }

bool MaskReceivedCardDataInPlace(char* data, size_t length) {
  if (data == nullptr || length == 0) return false;
  const std::string_view text(data, length);
  if (!IsUtf8Document(text)) return MaskEveryDigit(data, length);
  if (HoldsNoCardData(text)) return false;
  Noted noted;
  // Every pass only masks bytes, and what one pass masks can change what another reads (a card
  // value masked whole takes the markup inside it along, so a tag there no longer opens an element):
  // the passes repeat until a round leaves the text as it is, and every round before that masks at
  // least one byte more.
  std::string before;
  do {
    before.assign(data, length);
    MarkupLayout layout = ReadMarkupLayout(std::string_view(data, length));
    MaskCardDataInPlace(data, length, layout);
    // A card value masked whole takes its markup along: the layout is read again.
    if (std::memcmp(before.data(), data, length) != 0) layout = ReadMarkupLayout(std::string_view(data, length));
    MaskVisibleNumbers(data, length, layout, &noted);
    if (MayHideDigits(std::string_view(data, length), layout)) {
      for (CommentReading comments : {CommentReading::kAsText, CommentReading::kDropped, CommentReading::kMarked})
        MaskDecodedNumbers(data, length, layout, comments, &noted);
    }
    MaskDeclarations(data, layout);
    if (noted.inName) BlankRepeatedAttributes(data, layout);
  } while (std::memcmp(before.data(), data, length) != 0);
  return noted.any();
}

std::string MaskReceivedCardData(std::string_view text, bool* noted) {
  std::string copy(text);
  const bool wasNoted = MaskReceivedCardDataInPlace(copy.data(), copy.size());
  if (noted != nullptr) *noted = wasNoted;
  return copy;
}

std::string MaskReceivedCardDataForLog(std::string_view text) {
  const std::string masked = MaskReceivedCardData(text);
  if (IsUtf8Document(text)) return masked;
  // A NUL byte, which would end the line, is written "\0", as a journal row writes it.
  std::string line = kNotUtf8DocumentNote;
  line.reserve(line.size() + masked.size());
  for (char c : masked) {
    if (c == '\0') line += "\\0";
    else line += c;
  }
  return line;
}
