#include "exchange/markup_layout.h"

#include <algorithm>
#include <cstring>
#include <string_view>
#include <unordered_set>

namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCommentClose = "-->";
constexpr std::string_view kCdataOpen = "<![CDATA[";
constexpr std::string_view kCdataClose = "]]>";
constexpr std::string_view kInstructionOpen = "<?";
constexpr std::string_view kInstructionClose = "?>";

// A byte that may stand in a name: ASCII letters, digits, "_", "-", ".", ":", and every byte of a
// character past ASCII.
bool IsNameByte(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-' ||
         u == '.' || u == ':' || u >= 0x80;
}

class LayoutReader {
 public:
  explicit LayoutReader(std::string_view text) : text_(text) {
    layout_.roles.assign(text.size(), ByteRole::kText);
    // Every item opens with a "<": room for all of them at once, so a text of many costs no copies.
    size_t opens = 0;
    for (const char* at = text.data(), *end = at + text.size();
         (at = static_cast<const char*>(std::memchr(at, '<', static_cast<size_t>(end - at)))) != nullptr; ++at)
      ++opens;
    layout_.items.reserve(opens);
  }

  MarkupLayout read() {
    size_t at = 0;
    while (at < text_.size()) {
      const size_t lt = std::min(text_.find('<', at), text_.size());
      characterData(at, lt);
      if (lt == text_.size()) break;
      at = markup(lt);
    }
    return std::move(layout_);
  }

 private:
  static constexpr size_t npos = std::string_view::npos;

  bool opensWith(size_t at, std::string_view mark) const { return text_.substr(at, mark.size()) == mark; }

  void give(size_t from, size_t to, ByteRole role) {
    std::fill(layout_.roles.begin() + static_cast<ptrdiff_t>(std::min(from, text_.size())),
              layout_.roles.begin() + static_cast<ptrdiff_t>(std::min(to, text_.size())), role);
  }

  size_t skipBlanks(size_t at) {
    const size_t from = at;
    while (at < text_.size() && IsXmlBlank(text_[at])) ++at;
    give(from, at, ByteRole::kMark);
    return at;
  }

  void add(MarkupKind kind, bool closed, size_t begin, size_t end, size_t nameBegin = 0, size_t nameEnd = 0,
           size_t insideBegin = 0, size_t insideEnd = 0) {
    layout_.items.push_back(MarkupItem{kind, closed, static_cast<uint32_t>(begin), static_cast<uint32_t>(end),
                                       static_cast<uint32_t>(nameBegin), static_cast<uint32_t>(nameEnd),
                                       static_cast<uint32_t>(insideBegin), static_cast<uint32_t>(insideEnd)});
  }

  // Text where character data or a value stands: an entity reference's name is a name; a numeric
  // reference is one piece of text.
  void characterData(size_t from, size_t to) {
    for (size_t at = from; at < to; ++at) {
      if (text_[at] != '&' || at + 1 >= to) continue;
      if (text_[at + 1] == '#') {
        // Only the reference's own characters are looked through, so a text of "&#" without ";"
        // costs no search to its end for each.
        size_t semicolon = at + 2;
        while (semicolon < to && IsNameByte(text_[semicolon])) ++semicolon;
        if (semicolon >= to || text_[semicolon] != ';') continue;
        give(at, semicolon + 1, ByteRole::kReference);
        layout_.references.push_back({static_cast<uint32_t>(at), static_cast<uint32_t>(semicolon + 1)});
        at = semicolon;
        continue;
      }
      size_t name = at + 1;
      while (name < to && IsNameByte(text_[name])) ++name;
      if (name == at + 1 || name >= to || text_[name] != ';') continue;
      give(at, at + 1, ByteRole::kMark);
      give(at + 1, name, ByteRole::kName);
      give(name, name + 1, ByteRole::kMark);
      at = name;
    }
  }

  // Where the markup that begins at text_[at] == '<' ends.
  size_t markup(size_t at) {
    if (opensWith(at, kCommentOpen)) return section(at, MarkupKind::kComment, kCommentOpen, kCommentClose, true);
    if (opensWith(at, kCdataOpen)) return section(at, MarkupKind::kCdata, kCdataOpen, kCdataClose, true);
    if (opensWith(at, kInstructionOpen)) return instruction(at, true);
    if (opensWith(at, "<!")) return declaration(at);
    if (opensWith(at, "</")) return endTag(at);
    return startTag(at);
  }

  // A comment or a CDATA section: its inside is text, whatever it holds.
  size_t section(size_t at, MarkupKind kind, std::string_view open, std::string_view close, bool record) {
    const size_t inside = at + open.size();
    const size_t closeAt = text_.find(close, inside);
    const bool closed = closeAt != npos;
    const size_t insideEnd = closed ? closeAt : text_.size();
    const size_t end = closed ? closeAt + close.size() : text_.size();
    give(at, inside, ByteRole::kMark);
    give(insideEnd, end, ByteRole::kMark);
    if (record) add(kind, closed, at, end, 0, 0, inside, insideEnd);
    return end;
  }

  // "<?" target, blanks, data, "?>": the target is a name, the data text.
  size_t instruction(size_t at, bool record) {
    const size_t targetBegin = at + kInstructionOpen.size();
    const size_t closeAt = text_.find(kInstructionClose, targetBegin);
    const bool closed = closeAt != npos;
    const size_t dataEnd = closed ? closeAt : text_.size();
    const size_t end = closed ? closeAt + kInstructionClose.size() : text_.size();
    size_t targetEnd = targetBegin;
    while (targetEnd < dataEnd && !IsXmlBlank(text_[targetEnd])) ++targetEnd;
    give(at, targetBegin, ByteRole::kMark);
    give(targetBegin, targetEnd, ByteRole::kName);
    size_t dataBegin = targetEnd;
    while (dataBegin < dataEnd && IsXmlBlank(text_[dataBegin])) ++dataBegin;
    give(targetEnd, dataBegin, ByteRole::kMark);
    give(dataEnd, end, ByteRole::kMark);
    if (record) add(MarkupKind::kInstruction, closed, at, end, targetBegin, targetEnd, dataBegin, dataEnd);
    return end;
  }

  // "<!DOCTYPE ...>" and the like, its internal subset in brackets included: names throughout but
  // for its quoted literals, which are values, and the comments and instructions of the subset.
  size_t declaration(size_t at) {
    give(at, at + 2, ByteRole::kMark);
    int depth = 0;
    size_t i = at + 2;
    while (i < text_.size()) {
      const char c = text_[i];
      if (c == '"' || c == '\'') {
        const size_t quote = std::min(text_.find(c, i + 1), text_.size());
        give(i, i + 1, ByteRole::kMark);
        characterData(i + 1, quote);
        give(quote, quote + 1, ByteRole::kMark);
        i = quote + 1;
        continue;
      }
      if (depth > 0 && opensWith(i, kCommentOpen)) {
        i = section(i, MarkupKind::kComment, kCommentOpen, kCommentClose, false);
        continue;
      }
      if (depth > 0 && opensWith(i, kInstructionOpen)) {
        i = instruction(i, false);
        continue;
      }
      give(i, i + 1, ByteRole::kName);
      ++i;
      if (c == '[') ++depth;
      if (c == ']' && depth > 0) --depth;
      if (c == '>' && depth == 0) {
        add(MarkupKind::kDeclaration, true, at, i);
        return i;
      }
    }
    add(MarkupKind::kDeclaration, false, at, text_.size());
    return text_.size();
  }

  // Where the name that begins at `at` ends: at a blank, "/", ">", "=" or "<".
  size_t nameEnd(size_t at) const {
    while (at < text_.size()) {
      const char c = text_[at];
      if (IsXmlBlank(c) || c == '/' || c == '>' || c == '=' || c == '<') break;
      ++at;
    }
    return at;
  }

  // The mark that opens a tag, openLength bytes at `at`, and the element name after it; where the
  // name ends.
  size_t tagName(size_t at, size_t openLength) {
    const size_t nameStop = nameEnd(at + openLength);
    give(at, at + openLength, ByteRole::kMark);
    give(at + openLength, nameStop, ByteRole::kName);
    return nameStop;
  }

  size_t endTag(size_t at) {
    const size_t nameBegin = at + 2;
    const size_t nameStop = tagName(at, 2);
    size_t i = skipBlanks(nameStop);
    // Anything else before the ">" is no mark: it stays text, so a digit there is masked as text.
    while (i < text_.size() && text_[i] != '>' && text_[i] != '<') ++i;
    const bool closed = i < text_.size() && text_[i] == '>';
    give(i, i + (closed ? 1 : 0), ByteRole::kMark);
    const size_t end = closed ? i + 1 : i;
    add(MarkupKind::kEndTag, closed, at, end, nameBegin, nameStop);
    return end;
  }

  size_t startTag(size_t at) {
    const size_t nameBegin = at + 1;
    const size_t nameStop = tagName(at, 1);
    size_t i = nameStop;
    for (;;) {
      i = skipBlanks(i);
      if (i >= text_.size() || text_[i] == '<') {
        add(MarkupKind::kStartTag, false, at, i, nameBegin, nameStop);
        return i;
      }
      if (text_[i] == '>') {
        give(i, i + 1, ByteRole::kMark);
        add(MarkupKind::kStartTag, true, at, i + 1, nameBegin, nameStop);
        return i + 1;
      }
      if (opensWith(i, "/>")) {
        give(i, i + 2, ByteRole::kMark);
        add(MarkupKind::kEmptyTag, true, at, i + 2, nameBegin, nameStop);
        return i + 2;
      }
      i = attribute(at, i);
    }
  }

  // One attribute of the tag at `tag`, at text_[at], which is no blank, ">" or "<": name, "=",
  // quoted value. A stray byte that begins none stays text.
  size_t attribute(size_t tag, size_t at) {
    const size_t stop = nameEnd(at);
    if (stop == at) return at + 1;
    give(at, stop, ByteRole::kName);
    const size_t end = attributeValue(stop);
    layout_.attributes.push_back({static_cast<uint32_t>(tag), static_cast<uint32_t>(at), static_cast<uint32_t>(stop),
                                  static_cast<uint32_t>(end)});
    return end;
  }

  // The "=" and the value after an attribute's name, which ends at `at`; where they end.
  size_t attributeValue(size_t at) {
    size_t i = skipBlanks(at);
    if (i >= text_.size() || text_[i] != '=') return i;
    give(i, i + 1, ByteRole::kMark);
    i = skipBlanks(i + 1);
    if (i >= text_.size()) return i;
    const char quote = text_[i];
    if (quote != '"' && quote != '\'') {
      // An unquoted value (no document has one): text up to a blank, ">" or "<".
      size_t end = i;
      while (end < text_.size() && !IsXmlBlank(text_[end]) && text_[end] != '>' && text_[end] != '<') ++end;
      give(i, end, ByteRole::kValue);
      characterData(i, end);
      return end;
    }
    // A value holds no "<": one that meets a "<" before its closing quote ends there.
    size_t close = i + 1;
    while (close < text_.size() && text_[close] != quote && text_[close] != '<') ++close;
    give(i, i + 1, ByteRole::kMark);
    give(i + 1, close, ByteRole::kValue);
    characterData(i + 1, close);
    if (close < text_.size() && text_[close] == quote) {
      give(close, close + 1, ByteRole::kMark);
      return close + 1;
    }
    return close;
  }

  std::string_view text_;
  MarkupLayout layout_;
};

}  // namespace

MarkupLayout ReadMarkupLayout(std::string_view text) { return LayoutReader(text).read(); }

bool MaskNumberBytes(char* data, size_t from, size_t to, const MarkupLayout& layout) {
  bool inName = false;
  for (size_t at = from; at < to; ++at) {
    const bool digit = data[at] >= '0' && data[at] <= '9';
    switch (layout.roles[at]) {
      case ByteRole::kReference: {
        // The reference that holds the byte, masked whole: a reference with a digit gone is none.
        const auto holder = std::upper_bound(layout.references.begin(), layout.references.end(), at,
                                             [](size_t byte, const MarkupSpan& span) { return byte < span.end; });
        if (holder != layout.references.end() && holder->begin <= at)
          std::fill(data + holder->begin, data + holder->end, '*');
        else
          data[at] = '*';
        break;
      }
      case ByteRole::kName:
        if (digit) {
          data[at] = '_';
          inName = true;
        }
        break;
      case ByteRole::kMark:
        if (digit) data[at] = '*';
        break;
      case ByteRole::kText:
      case ByteRole::kValue:
        data[at] = '*';
        break;
    }
  }
  return inName;
}

bool BlankRepeatedAttributes(char* data, const MarkupLayout& layout) {
  bool blanked = false;
  std::unordered_set<std::string_view> names;
  uint32_t tag = 0;
  for (const MarkupAttribute& attribute : layout.attributes) {
    if (names.empty() || attribute.tag != tag) {
      names.clear();
      tag = attribute.tag;
    }
    if (names.insert(std::string_view(data + attribute.nameBegin, attribute.nameEnd - attribute.nameBegin)).second)
      continue;
    std::fill(data + attribute.nameBegin, data + attribute.end, ' ');
    blanked = true;
  }
  return blanked;
}
