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

// Masks the card data of a text read as UTF-8; true when it noted more than visible card data.
bool MaskUtf8CardData(char* data, size_t length) {
  if (HoldsNoCardData(std::string_view(data, length))) return false;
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

// MaskReceivedCardDataInPlace of a text whose UTF-8 form the caller has judged already.
bool MaskJudgedText(char* data, size_t length, bool utf8) {
  if (data == nullptr || length == 0) return false;
  if (utf8) return MaskUtf8CardData(data, length);
  const bool masked = MaskEveryDigit(data, length);
  // With its EBCDIC digits masked the text may be UTF-8 now: it is masked as such as well, so that
  // masking it again leaves it as it is.
  if (!IsUtf8Document(std::string_view(data, length))) return masked;
  return MaskUtf8CardData(data, length) || masked;
}

}  // namespace

bool MaskReceivedCardDataInPlace(char* data, size_t length) {
  if (data == nullptr || length == 0) return false;
  return MaskJudgedText(data, length, IsUtf8Document(std::string_view(data, length)));
}

std::string MaskReceivedCardData(std::string_view text, bool* noted, bool* utf8) {
  const bool wasUtf8 = IsUtf8Document(text);
  std::string copy(text);
  const bool wasNoted = MaskJudgedText(copy.data(), copy.size(), wasUtf8);
  if (noted != nullptr) *noted = wasNoted;
  if (utf8 != nullptr) *utf8 = wasUtf8;
  return copy;
}

std::string MaskReceivedCardDataForLog(std::string_view text) {
  bool utf8 = true;
  const std::string masked = MaskReceivedCardData(text, nullptr, &utf8);
  if (utf8) return masked;
  // A NUL byte, which would end the line, is written "\0", as a journal row writes it.
  std::string line = kNotUtf8DocumentNote;
  line.reserve(line.size() + masked.size());
  for (char c : masked) {
    if (c == '\0') line += "\\0";
    else line += c;
  }
  return line;
}
