#include "exchange/decoded_view.h"

#include <algorithm>

#include "exchange/card_number.h"

namespace {

constexpr std::string_view kReferenceOpen = "&#";
// A no-break space, which joins the groups of a card number as a blank does: its code, and its
// bytes in UTF-8.
constexpr uint32_t kNoBreakSpace = 0xA0;
constexpr std::string_view kNoBreakSpaceBytes = "\xC2\xA0";

int HexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The character a numeric reference at bytes[at] stands for, and the reference's length; 0 when
// no reference stands there. Leading zeros are any in number, as XML allows; a value past ASCII
// is no character the view keeps.
size_t ReadReference(std::string_view bytes, size_t at, char* character) {
  if (bytes.substr(at, kReferenceOpen.size()) != kReferenceOpen) return 0;
  size_t i = at + kReferenceOpen.size();
  const bool hex = i < bytes.size() && (bytes[i] == 'x' || bytes[i] == 'X');
  if (hex) ++i;
  const uint32_t base = hex ? 16 : 10;
  uint32_t value = 0;
  size_t digits = 0;
  for (; i < bytes.size(); ++i, ++digits) {
    const int d = hex ? HexDigitValue(bytes[i]) : (IsCardDigit(bytes[i]) ? bytes[i] - '0' : -1);
    if (d < 0) break;
    value = value > 0x10FFFF ? value : value * base + static_cast<uint32_t>(d);
  }
  if (digits == 0 || i >= bytes.size() || bytes[i] != ';') return 0;
  *character = value < 0x80 ? static_cast<char>(value) : value == kNoBreakSpace ? ' ' : '?';
  return i + 1 - at;
}

class ViewBuilder {
 public:
  // dropBlankRuns: a run of text that decodes to blanks only is left out, as the reply reader leaves
  // out a text node of blanks between the comments or instructions inside a value.
  ViewBuilder(std::string_view bytes, const MarkupLayout& layout, bool dropBlankRuns)
      : bytes_(bytes), layout_(layout), dropBlankRuns_(dropBlankRuns) {}

  // Bytes read as text: references decoded (unless literal, as in a CDATA section a reader takes
  // as it stands), no other markup looked for.
  void text(size_t begin, size_t end, bool literal = false) {
    if (dropBlankRuns_ && decodesToBlanks(begin, end, literal)) return;
    forEachCharacter(begin, end, literal, [this](char c, size_t from, size_t to) { put(c, from, to); });
  }

  DecodedView take() { return std::move(view_); }

 private:
  template <typename Put>
  void forEachCharacter(size_t begin, size_t end, bool literal, Put&& put) const {
    for (size_t i = begin; i < end;) {
      char c = bytes_[i];
      size_t length = c == '&' && !literal ? ReadReference(bytes_.substr(0, end), i, &c) : 0;
      if (length == 0 && bytes_.substr(i, std::min(end - i, kNoBreakSpaceBytes.size())) == kNoBreakSpaceBytes) {
        length = kNoBreakSpaceBytes.size();
        c = ' ';
      } else if (length == 0) {
        length = 1;
        // A value's line end (CR LF is one) and tab read as a blank; a reference writes what it says.
        if (layout_.roles[i] == ByteRole::kValue && (c == '\r' || c == '\n' || c == '\t')) {
          if (c == '\r' && i + 1 < end && bytes_[i + 1] == '\n') length = 2;
          c = ' ';
        }
      }
      put(c, i, i + length);
      i += length;
    }
  }

  bool decodesToBlanks(size_t begin, size_t end, bool literal) const {
    bool blanks = true;
    forEachCharacter(begin, end, literal, [&blanks](char c, size_t, size_t) { blanks = blanks && IsXmlBlank(c); });
    return blanks;
  }

  void put(char c, size_t from, size_t to) {
    if (!IsCardDigit(c) && !IsCardGroupSeparator(c)) {
      if (!view_.text.empty() && view_.text.back() == 'x') {
        view_.to.back() = static_cast<uint32_t>(to);
        return;
      }
      c = 'x';
    }
    view_.text += c;
    view_.from.push_back(static_cast<uint32_t>(from));
    view_.to.push_back(static_cast<uint32_t>(to));
  }

  std::string_view bytes_;
  const MarkupLayout& layout_;
  bool dropBlankRuns_;
  DecodedView view_;
};

}  // namespace

bool MayHideDigits(std::string_view bytes, const MarkupLayout& layout) {
  // The view decodes a reference wherever it stands, in a tag or a declaration too.
  if (bytes.find(kReferenceOpen) != std::string_view::npos) return true;
  for (const MarkupItem& item : layout.items) {
    if (item.kind == MarkupKind::kComment || item.kind == MarkupKind::kCdata) return true;
    if (item.kind == MarkupKind::kInstruction && !IsXmlDeclaration(bytes, item)) return true;
  }
  for (size_t at = bytes.find_first_of("\r\n"); at != std::string_view::npos; at = bytes.find_first_of("\r\n", at + 1))
    if (layout.roles[at] == ByteRole::kValue) return true;
  return false;
}

DecodedView DecodeView(std::string_view bytes, const MarkupLayout& layout, CommentReading comments) {
  const bool dropped = comments == CommentReading::kDropped;
  ViewBuilder view(bytes, layout, dropped);
  if (comments == CommentReading::kMarked) {
    view.text(0, bytes.size());
    return view.take();
  }
  size_t plain = 0;  // where the text not yet put into the view begins
  for (const MarkupItem& item : layout.items) {
    const bool cdata = item.kind == MarkupKind::kCdata;
    // Tags and declarations (the XML declaration too) are read as text: what they hold stands apart
    // from the text around them by their own marks.
    const bool instruction = item.kind == MarkupKind::kInstruction && !IsXmlDeclaration(bytes, item);
    if (!cdata && item.kind != MarkupKind::kComment && !instruction) continue;
    view.text(plain, item.begin);
    // Read as the reply reader joins a value, a CDATA section's references are the characters
    // that write them; read through, they are decoded as everywhere else.
    if (cdata || !dropped) view.text(item.insideBegin, item.insideEnd, cdata && dropped);
    plain = item.end;
  }
  view.text(plain, bytes.size());
  return view.take();
}

DecodedView DecodeView(std::string_view bytes, CommentReading comments) {
  return DecodeView(bytes, ReadMarkupLayout(bytes), comments);
}
