// Card-number masking of anything a terminal may send (replies, notifications, stray frames, pieces
// of them): it keeps the length, writes only "*", "_" for a digit (in a name) and blanks (over an
// attribute its masked name repeats), masks what it masked before to the same text, and leaves no
// card number that any reading of the result shows, however the bytes write it. A reply the reader
// takes stays one it takes (its XML declaration aside), and read as the reader reads it (each piece
// of text, and the text of each element joined across comments and processing instructions, blank
// pieces left out; attribute values; comments; instructions; names) it shows no card number either.
// A text that is not UTF-8 keeps no digit in any encoding; a type declaration none but in names.
#include <libxml/tree.h>

#include <cstdint>
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exchange/card_number.h"
#include "exchange/casp_reader.h"
#include "exchange/decoded_view.h"
#include "exchange/markup_layout.h"
#include "exchange/received_card_mask.h"

namespace {

void Check(bool condition) {
  if (!condition) std::abort();
}

void CheckNoNumber(const xmlChar* text) {
  if (text != nullptr) Check(FindCardNumbers(reinterpret_cast<const char*>(text)).empty());
}

bool IsBlank(const xmlChar* text) {
  for (; text != nullptr && *text != 0; ++text)
    if (*text != ' ' && *text != '\t' && *text != '\r' && *text != '\n') return false;
  return true;
}

// Every node below parent as a reader sees it. The text of an element's value is its text and
// CDATA children joined, across comments and instructions; an element child parts it.
void CheckNodes(const xmlNode* parent) {
  std::string joined;
  for (const xmlNode* node = parent->children; node != nullptr; node = node->next) {
    switch (node->type) {
      case XML_TEXT_NODE:
      case XML_CDATA_SECTION_NODE:
        CheckNoNumber(node->content);
        if (!IsBlank(node->content)) joined += reinterpret_cast<const char*>(node->content);
        break;
      case XML_COMMENT_NODE:
        CheckNoNumber(node->content);
        break;
      case XML_PI_NODE:
        CheckNoNumber(node->name);
        CheckNoNumber(node->content);
        break;
      case XML_ELEMENT_NODE:
        Check(FindCardNumbers(joined).empty());
        joined.clear();
        CheckNoNumber(node->name);
        for (const xmlAttr* attribute = node->properties; attribute != nullptr; attribute = attribute->next) {
          CheckNoNumber(attribute->name);
          for (const xmlNode* value = attribute->children; value != nullptr; value = value->next)
            CheckNoNumber(value->content);
        }
        CheckNodes(node);
        break;
      default:
        break;
    }
  }
  Check(FindCardNumbers(joined).empty());
}

// The text with its XML declaration blanked out. A journal row keeps a document from its root
// element on, so the declaration stands in no row; a number in its version or encoding is masked
// as text, which leaves no version or encoding a parser takes.
std::string WithoutDeclaration(std::string text) {
  if (text.rfind("<?xml", 0) != 0 || text.size() < 6 || (text[5] != ' ' && text[5] != '?')) return text;
  const size_t end = text.find("?>");
  if (end != std::string::npos) std::fill(text.begin(), text.begin() + static_cast<ptrdiff_t>(end + 2), ' ');
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  bool noted = false;
  const std::string masked = MaskReceivedCardData(input, &noted);
  Check(masked.size() == input.size());
  for (size_t i = 0; i < size; ++i)
    Check(masked[i] == input[i] || masked[i] == '*' || masked[i] == ' ' || (masked[i] == '_' && IsCardDigit(input[i])));

  bool notedAgain = true;
  Check(MaskReceivedCardData(masked, &notedAgain) == masked);
  Check(!notedAgain);

  // A text that is not UTF-8 keeps no byte that any encoding reads as a digit, and its log line
  // says so, with no NUL byte to end it early.
  if (!IsUtf8Document(input)) {
    for (char c : masked) {
      const unsigned char byte = static_cast<unsigned char>(c);
      Check(!IsCardDigit(c) && !(byte >= 0xF0 && byte <= 0xF9));
    }
    const std::string line = MaskReceivedCardDataForLog(input);
    Check(line.rfind(kNotUtf8DocumentNote, 0) == 0 && line.find('\0') == std::string::npos);
    return 0;
  }
  // A type declaration keeps no digit but in its names, which its references must still name.
  const MarkupLayout layout = ReadMarkupLayout(masked);
  for (const MarkupItem& item : layout.items) {
    if (item.kind != MarkupKind::kDeclaration) continue;
    for (size_t at = item.begin; at < item.end; ++at)
      Check(!IsCardDigit(masked[at]) || layout.roles[at] == ByteRole::kName);
  }

  Check(FindCardNumbers(masked, kCutAnywhere).empty());
  for (CommentReading comments : {CommentReading::kAsText, CommentReading::kDropped, CommentReading::kMarked}) {
    const DecodedView view = DecodeView(masked, comments);
    Check(view.text.size() == view.from.size() && view.text.size() == view.to.size());
    Check(FindCardNumbers(view.text, kCutAnywhere).empty());
  }

  CaspDocument original;
  if (original.load(input) != CaspReplyStatus::kReply) return 0;
  CaspDocument reread;
  Check(reread.load(WithoutDeclaration(masked)) == CaspReplyStatus::kReply);
  CheckNodes(reinterpret_cast<const xmlNode*>(reread.get()));
  return 0;
}
