// Where the bytes of a text stand as XML markup, read from the bytes alone, without a parse: it
// serves pieces of documents and documents that do not parse as well as whole ones. The card mask
// asks it where each byte of a number stands, so that a masked document stays as well formed as
// it came: character data, attribute values and the inside of comments, CDATA sections and
// processing instructions may hold "*", but a name (of an element, an attribute, an entity or a
// processing instruction's target) may not, and the marks around them must stay.
//
// A piece that begins inside markup is read as if it began in character data. A "<" that opens
// no comment, CDATA section, processing instruction, declaration or end tag opens a start tag; a
// start or end tag that a "<" interrupts ends there, unclosed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

enum class ByteRole : uint8_t {
  kText,  // character data, and the inside of comments, CDATA sections and processing
          // instructions (an instruction's data)
  kValue,  // an attribute's value, whose line ends and tabs a reader takes for blanks
  kReference,  // a numeric character reference in character data or a value ("&#52;"), which
               // is masked whole or not at all
  kName,  // element and attribute names, entity names in references, instruction targets, and a
          // declaration (<!DOCTYPE ...>) but for its quoted literals
  kMark,  // the marks around them: "<", "</", ">", "/>", "=", quotes, blanks between names and
          // values, "&" and ";" of an entity reference, "<!--", "-->", "<![CDATA[", "]]>", "<?", "?>"
};

enum class MarkupKind : uint8_t {
  kStartTag,
  kEndTag,
  kEmptyTag,  // <name ... />
  kComment,
  kCdata,
  kInstruction,
  kDeclaration,  // <!DOCTYPE ...> and any other "<!" that opens neither a comment nor CDATA
};

// One piece of markup: where it begins and ends, and the parts the mask needs.
struct MarkupItem {
  MarkupKind kind;
  bool closed;       // its closing mark is in the text
  uint32_t begin;    // its "<"
  uint32_t end;      // just past its closing mark; unclosed, where the next "<" or the text's end is
  uint32_t nameBegin;  // a tag's element name, an instruction's target; empty for the others
  uint32_t nameEnd;
  uint32_t insideBegin;  // a comment's, a CDATA section's or an instruction's inside (for an
  uint32_t insideEnd;    // instruction its data); empty for the others
};

// A span of bytes, [begin, end).
struct MarkupSpan {
  uint32_t begin;
  uint32_t end;
};

// One attribute of a start tag: its name, and where it ends (past its value's closing quote).
struct MarkupAttribute {
  uint32_t tag;  // the "<" of its tag
  uint32_t nameBegin;
  uint32_t nameEnd;
  uint32_t end;
};

struct MarkupLayout {
  std::vector<ByteRole> roles;    // one per byte
  std::vector<MarkupItem> items;  // in text order; what a declaration holds is no item of its own
  std::vector<MarkupSpan> references;  // the numeric character references, in text order
  std::vector<MarkupAttribute> attributes;  // in text order
};

// The layout of text (at most 4 GiB).
MarkupLayout ReadMarkupLayout(std::string_view text);

// The blanks of XML: space, tab, carriage return, line feed.
inline bool IsXmlBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// True for the XML declaration: an instruction whose target is "xml" at the text's start (blanks
// aside), which splits no text. Elsewhere such an instruction is none a parser takes, and is read
// as any other.
inline bool IsXmlDeclaration(std::string_view text, const MarkupItem& item) {
  return item.kind == MarkupKind::kInstruction && text.substr(item.nameBegin, item.nameEnd - item.nameBegin) == "xml" &&
         text.find_first_not_of(" \t\r\n") == item.begin;
}

// Masks the bytes [from, to) of data, which make up a card number, as where they stand allows: a
// byte of text or of a value becomes "*", and so does every byte of a reference any of whose bytes is masked; a
// digit in a name becomes "_" (a name's other bytes stay); a mark stays (but a digit, which no mark
// is). True when it changed a name.
bool MaskNumberBytes(char* data, size_t from, size_t to, const MarkupLayout& layout);

// Masking the digits of names can make two attributes of one tag one name, which no tag may hold
// twice: every attribute after the first of a name is blanked out, name and value, so the tag stays
// well formed. True when it blanked any.
bool BlankRepeatedAttributes(char* data, const MarkupLayout& layout);
