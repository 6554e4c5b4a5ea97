// Card data in what a terminal sends (replies, event notifications, stray frames, and pieces of
// them), masked for the journal and the log. Besides the card elements MaskCardData masks, every
// card number is masked wherever it stands: in character data, attribute values, comments, CDATA
// sections, processing instructions and names, before the document or after it, in one run or
// grouped by blanks or hyphens (exchange/card_number.h). The terminal's own "masked" fields are no
// exception.
//
// A number the bytes hide from a plain reading, one that character references write or that
// comments, CDATA markers or processing instructions split (as the reply reader joins the text of
// a value), is judged as a reader of the document sees it (exchange/decoded_view.h) and masked in
// the bytes. Each byte of a number is masked as where it stands allows (exchange/markup_layout.h):
// in text and values it becomes "*", one per byte (digits, blanks, hyphens, references); a digit
// in a name becomes "_", which a name may hold; the markup around stays; and where names so masked
// make two attributes of one tag one name, the later one is blanked out. So a document stays as
// well formed as it came, its length kept. The text may be a piece of a longer one: a row of 13
// digits or more at either end is masked, since it may go on past the cut.
//
// A document with a type declaration has every digit of the declaration masked (as where it stands
// allows), so no number can be rebuilt by expanding the entities it declares. A text that is not
// UTF-8 (exchange/utf8_document.h) may be read back in any encoding: every byte that an encoding
// reads as a digit (ASCII "0" to "9", EBCDIC 0xF0 to 0xF9) becomes "*", and whoever keeps or logs
// it says so (kNotUtf8DocumentNote).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "exchange/utf8_document.h"

// Masks in place; data need not be NUL-terminated. True when the masked text is more than the
// bytes with their visible card data turned into "*": a number the bytes hid was masked, or a
// number in a name, whose digits are "_". Whoever keeps the text says so beside it.
bool MaskReceivedCardDataInPlace(char* data, size_t length);
// A masked copy of the text; noted, when given, says what MaskReceivedCardDataInPlace returned, and
// utf8 whether the text was UTF-8 as it came (IsUtf8Document), which the mask judged anyway.
std::string MaskReceivedCardData(std::string_view text, bool* noted = nullptr, bool* utf8 = nullptr);

// The head of a stored or logged copy of a text that is not UTF-8. Written without digits, so it
// reads the same once masked.
inline constexpr char kNotUtf8DocumentNote[] =
    "<!--masked: this document is not UTF-eight text; every byte of it that an encoding reads as a "
    "digit is a * -->";

// A masked copy of the text as a log line shows it: when the text is not UTF-8, with
// kNotUtf8DocumentNote in front and each NUL byte written "\0".
std::string MaskReceivedCardDataForLog(std::string_view text);
