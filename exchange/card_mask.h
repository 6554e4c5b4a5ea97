// Card data never reaches a log line, a hex dump or the journal in the clear: the values of the
// elements PAN, Trck1, Trck2, Trck3, XpryDt and Cvv2 are replaced by one "*" per byte, so the
// masked text keeps the length of the original. A clear card number in a field meant for a
// masked one (MskdPAN) or inside a free text (AddtlInf, AddtlRspnInf, RjctRsn, MsgCntt) is masked
// likewise (exchange/card_number.h).
//
// A card element's value is masked up to the end tag that closes it (elements of the same name
// inside it counted), markup inside the value included, so what stays between the two tags is
// text only. Card data written inside a comment, a CDATA section or a processing instruction is
// masked there, up to the end of that comment, section or instruction at most; a closing tag
// written there closes no element outside it.
//
// The text may be a fragment: an element opened and not closed inside the text is masked to the
// text's end, and a text that begins inside such an element (its first card tag outside comments,
// CDATA sections and instructions is a closing one) is masked from its start up to that tag.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// Masks in place; data need not be NUL-terminated.
void MaskCardDataInPlace(char* data, size_t length);
// The same for a text whose layout was read already (exchange/markup_layout.h).
struct MarkupLayout;
void MaskCardDataInPlace(char* data, size_t length, const MarkupLayout& layout);
// A masked copy of the text.
std::string MaskCardData(std::string_view text);
// A masked copy cut to at most maxLength bytes: the whole text is masked first, then cut, so a
// cut never uncovers a value.
std::string MaskCardDataFragment(std::string_view text, size_t maxLength);
