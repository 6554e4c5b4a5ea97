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

}  // namespace

bool MaskReceivedCardDataInPlace(char* data, size_t length) {
  if (data == nullptr || length == 0) return false;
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
