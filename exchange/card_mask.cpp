#include "exchange/card_mask.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "exchange/card_number.h"
#include "exchange/markup_layout.h"

namespace {

constexpr std::string_view kCardElements[] = {"PAN", "Trck1", "Trck2", "Trck3", "XpryDt", "Cvv2"};
// A field meant for a masked card number, which a terminal may fill with a clear one.
constexpr std::string_view kCardNumberElements[] = {"MskdPAN"};
// Free texts a terminal writes (reasons, echoes of shown or printed text), which may carry a card
// number among other words.
constexpr std::string_view kFreeTextElements[] = {"AddtlInf", "AddtlRspnInf", "RjctRsn", "MsgCntt"};

// A card element by its local name: a namespace prefix ("ns:PAN") does not hide it.
std::string_view LocalName(std::string_view name) {
  size_t colon = name.rfind(':');
  if (colon != std::string_view::npos) name.remove_prefix(colon + 1);
  return name;
}

template <size_t N>
bool IsOneOf(std::string_view name, const std::string_view (&names)[N]) {
  name = LocalName(name);
  for (std::string_view listed : names) {
    if (name == listed) return true;
  }
  return false;
}

bool IsCardElement(std::string_view name) { return IsOneOf(name, kCardElements); }

void Mask(char* data, size_t from, size_t to) {
  if (to > from) std::memset(data + from, '*', to - from);
}

// Masks the card numbers in a value that holds no card data by its name but may hold a card
// number: a card-number field (only its card numbers, or all of it where it was cut) or a free text.
void MaskNumbersInValue(char* data, size_t from, size_t to, bool openEnd, bool cardNumberField,
                        const MarkupLayout& layout) {
  const std::string_view value(data + from, to - from);
  const std::vector<CardNumberSpan> found =
      cardNumberField ? FindCardNumbersInField(value, openEnd) : FindCardNumbers(value, TextCut{false, openEnd});
  for (const CardNumberSpan& span : found) MaskNumberBytes(data, from + span.begin, from + span.end, layout);
}

enum class ValueKind { kNone, kCard, kCardNumber, kFreeText };

template <size_t N>
constexpr size_t ShortestOf(const std::string_view (&names)[N]) {
  size_t length = SIZE_MAX;
  for (std::string_view name : names) length = std::min(length, name.size());
  return length;
}

template <size_t N>
constexpr size_t LongestOf(const std::string_view (&names)[N]) {
  size_t length = 0;
  for (std::string_view name : names) length = std::max(length, name.size());
  return length;
}

// The shortest and the longest name KindOf knows: a name of another length, prefix aside, is none
// of them, which a text of many tags is told at once.
constexpr size_t kShortestKnownName =
    std::min({ShortestOf(kCardElements), ShortestOf(kCardNumberElements), ShortestOf(kFreeTextElements)});
constexpr size_t kLongestKnownName =
    std::max({LongestOf(kCardElements), LongestOf(kCardNumberElements), LongestOf(kFreeTextElements)});

ValueKind KindOf(std::string_view name) {
  if (name.size() < kShortestKnownName || (name.size() > kLongestKnownName && name.find(':') == std::string_view::npos))
    return ValueKind::kNone;
  if (IsCardElement(name)) return ValueKind::kCard;
  if (IsOneOf(name, kCardNumberElements)) return ValueKind::kCardNumber;
  if (IsOneOf(name, kFreeTextElements)) return ValueKind::kFreeText;
  return ValueKind::kNone;
}

std::string_view NameOf(const char* data, const MarkupItem& item) {
  return std::string_view(data + item.nameBegin, item.nameEnd - item.nameBegin);
}

bool IsTag(const MarkupItem& item) {
  return item.kind == MarkupKind::kStartTag || item.kind == MarkupKind::kEndTag || item.kind == MarkupKind::kEmptyTag;
}

// The index of the end tag that closes the start tag items[open], counting the elements of the
// same name opened inside it; items.size() when none does. Markup inside comments, CDATA sections
// and instructions is no item, so a closing tag written there closes nothing.
size_t MatchingEnd(const char* data, const std::vector<MarkupItem>& items, size_t open) {
  const std::string_view name = NameOf(data, items[open]);
  int depth = 0;
  for (size_t i = open + 1; i < items.size(); ++i) {
    const MarkupItem& item = items[i];
    if (!IsTag(item) || NameOf(data, item) != name) continue;
    if (item.kind == MarkupKind::kStartTag) ++depth;
    else if (item.kind == MarkupKind::kEndTag && depth-- == 0) return i;
  }
  return items.size();
}

// A tag read inside a comment, a CDATA section or an instruction, where no markup is markup:
// whatever a "<" there opens.
struct LooseTag {
  bool closing = false;
  bool selfClosing = false;
  bool complete = false;  // its ">" is before the end
  std::string_view name;
  size_t end = 0;  // just past the ">", or the end
};

// The first ">" at or past a place, found once for all the tags of one inside: the places asked
// about only grow, so the inside is searched once.
class NextGreaterThan {
 public:
  NextGreaterThan(const char* data, size_t end) : data_(data), end_(end) {}

  // The place of the first ">" at or past from, or end when there is none.
  size_t from(size_t from) {
    if (found_ < from || !searched_) {
      const void* gt = from < end_ ? std::memchr(data_ + from, '>', end_ - from) : nullptr;
      found_ = gt == nullptr ? end_ : static_cast<size_t>(static_cast<const char*>(gt) - data_);
      searched_ = true;
    }
    return found_;
  }

 private:
  const char* data_;
  size_t end_;
  size_t found_ = 0;
  bool searched_ = false;
};

LooseTag ReadLooseTag(const char* data, size_t end, size_t at, NextGreaterThan& greaterThan) {
  LooseTag tag;
  size_t pos = at + 1;
  if (pos < end && data[pos] == '/') {
    tag.closing = true;
    ++pos;
  }
  const size_t nameStart = pos;
  while (pos < end && data[pos] != '>' && data[pos] != '/' && data[pos] != '<' && data[pos] != ' ' &&
         data[pos] != '\t' && data[pos] != '\r' && data[pos] != '\n')
    ++pos;
  tag.name = std::string_view(data + nameStart, pos - nameStart);
  const size_t gtAt = greaterThan.from(pos);
  if (gtAt == end) {
    tag.end = end;
    return tag;
  }
  tag.complete = true;
  tag.selfClosing = !tag.closing && gtAt > at + 1 && data[gtAt - 1] == '/';
  tag.end = gtAt + 1;
  return tag;
}

// Card data written inside a comment, a CDATA section or an instruction, [from, to): a card
// element's value up to its closing tag there, or to the inside's end; the card numbers of a
// card-number field or a free text up to the next "<". openEnd: the inside was cut at to.
void MaskInside(char* data, size_t from, size_t to, bool openEnd, const MarkupLayout& layout) {
  NextGreaterThan greaterThan(data, to);
  size_t pos = from;
  while (pos < to) {
    const void* lt = std::memchr(data + pos, '<', to - pos);
    if (lt == nullptr) return;
    const size_t at = static_cast<const char*>(lt) - data;
    const LooseTag tag = ReadLooseTag(data, to, at, greaterThan);
    const ValueKind kind = KindOf(tag.name);
    if (kind == ValueKind::kNone || tag.closing || !tag.complete || tag.selfClosing) {
      pos = at + 1;
      continue;
    }
    if (kind != ValueKind::kCard) {
      const void* next = std::memchr(data + tag.end, '<', to - tag.end);
      const size_t end = next == nullptr ? to : static_cast<size_t>(static_cast<const char*>(next) - data);
      MaskNumbersInValue(data, tag.end, end, openEnd && next == nullptr, kind == ValueKind::kCardNumber, layout);
      pos = end;
      continue;
    }
    const std::string closing = "</" + std::string(tag.name);
    size_t close = tag.end;
    for (;;) {
      close = std::string_view(data, to).find(closing, close);
      if (close == std::string_view::npos) {
        close = to;
        break;
      }
      const size_t after = close + closing.size();
      if (after < to && (data[after] == '>' || data[after] == ' ' || data[after] == '\t' || data[after] == '\r' ||
                         data[after] == '\n'))
        break;
      close = after;
    }
    Mask(data, tag.end, close);
    pos = close;
  }
}

}  // namespace

void MaskCardDataInPlace(char* data, size_t length, const MarkupLayout& layout) {
  const std::vector<MarkupItem>& items = layout.items;
  bool cardTagSeen = false;
  for (size_t i = 0; i < items.size(); ++i) {
    const MarkupItem& item = items[i];
    if (item.kind == MarkupKind::kComment || item.kind == MarkupKind::kCdata ||
        item.kind == MarkupKind::kInstruction) {
      MaskInside(data, item.insideBegin, item.insideEnd, !item.closed, layout);
      continue;
    }
    if (!IsTag(item)) continue;
    const ValueKind kind = KindOf(NameOf(data, item));
    if (kind == ValueKind::kNone) continue;
    if (kind != ValueKind::kCard) {
      // The text up to the next markup: only a card number is masked there, the rest stays.
      if (item.kind != MarkupKind::kStartTag || !item.closed) continue;
      const bool last = i + 1 == items.size();
      MaskNumbersInValue(data, item.end, last ? length : items[i + 1].begin, last, kind == ValueKind::kCardNumber,
                         layout);
      continue;
    }
    if (item.kind == MarkupKind::kEndTag) {
      // A text that begins inside a card value shows its first card tag closing.
      if (!cardTagSeen) Mask(data, 0, item.begin);
      cardTagSeen = true;
      continue;
    }
    cardTagSeen = true;
    if (item.kind == MarkupKind::kEmptyTag) continue;
    if (!item.closed) {
      if (item.end == length) return;  // cut inside the opening tag: no value follows
      continue;
    }
    // The whole value, markup inside it included, up to the closing tag of this element: what is
    // left between the two tags is text only, so the document stays well formed.
    const size_t close = MatchingEnd(data, items, i);
    if (close == items.size()) {
      Mask(data, item.end, length);
      return;
    }
    Mask(data, item.end, items[close].begin);
    i = close;
  }
}

namespace {

// True when the text names no element whose value the mask reads: it has nothing to mask, which
// a look for the names tells before any reading of its layout.
template <size_t N>
bool HoldsAnyOf(std::string_view text, const std::string_view (&names)[N]) {
  for (std::string_view name : names)
    if (text.find(name) != std::string_view::npos) return true;
  return false;
}

bool NamesNoMaskedElement(std::string_view text) {
  return !HoldsAnyOf(text, kCardElements) && !HoldsAnyOf(text, kCardNumberElements) &&
         !HoldsAnyOf(text, kFreeTextElements);
}

}  // namespace

void MaskCardDataInPlace(char* data, size_t length) {
  if (data == nullptr || NamesNoMaskedElement(std::string_view(data, length))) return;
  MaskCardDataInPlace(data, length, ReadMarkupLayout(std::string_view(data, length)));
}

std::string MaskCardData(std::string_view text) {
  std::string copy(text);
  MaskCardDataInPlace(copy.data(), copy.size());
  return copy;
}

std::string MaskCardDataFragment(std::string_view text, size_t maxLength) {
  std::string copy = MaskCardData(text);
  if (copy.size() > maxLength) copy.resize(maxLength);
  return copy;
}
