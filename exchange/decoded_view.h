// A document's bytes as a reader of its XML sees the characters that could make up a card number:
// character references decoded ("&#52;" is "4"), a line end or tab in an attribute's value a blank
// (as a reader normalises a value), CDATA markers gone (their content stays), and
// comments and processing instructions either read as text (their markers and targets gone) or
// gone whole, so digits that markup splits or writes as references stand together as the reader
// sees them (read with comments and instructions gone, as the reply reader joins a value, a CDATA
// section's references stay the characters that write them); or, each piece of text on its own,
// every marker kept. Read with comments and instructions gone, the view also leaves out text that is only
// blanks between them, as the reply reader does when it joins the text of a value. Each character
// of the view keeps the bytes it came from, so what is found in the view can be masked in the
// bytes, markup kept.
//
// The view works on the bytes alone, not on a parse: it serves documents that do not parse, and
// pieces of documents, as well as whole ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/markup_layout.h"

enum class CommentReading {
  kAsText,   // a comment's content, an instruction's data, is read where it stands, its markers gone
  kDropped,  // comments and instructions are gone whole, so the text around them meets
  kMarked,   // comments, instructions and CDATA sections keep their markers, which part the text
             // around them, as a reader sees each piece of text on its own
};

struct DecodedView {
  // Digits and card-number separators as the reader sees them; any run of other characters is one
  // "x", so nothing the view does not need is copied.
  std::string text;
  // The bytes each character of text came from: [from[i], to[i]).
  std::vector<uint32_t> from;
  std::vector<uint32_t> to;
};

// True when the bytes, whose layout is given, hold markup that can hide digits from a plain reading
// of them: a character reference, a comment, a CDATA section, a processing instruction other than
// an XML declaration, or a line end in an attribute's value.
bool MayHideDigits(std::string_view bytes, const MarkupLayout& layout);

// The view of bytes (at most 4 GiB), whose layout is given, under the given reading of comments.
DecodedView DecodeView(std::string_view bytes, const MarkupLayout& layout, CommentReading comments);
// The same, reading the layout first.
DecodedView DecodeView(std::string_view bytes, CommentReading comments);
