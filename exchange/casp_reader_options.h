// How the reply reader has libxml2 parse a reply; the reader's benchmark parses its baseline with
// the same options.
#pragma once

#include <libxml/parser.h>

// No network, no DTD loading, no entity substitution (none of the three is asked for), libxml2's
// own size limits kept (no HUGE), no error printing, names shared through the dictionary.
inline constexpr int kCaspReplyParseOptions =
    XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_IGNORE_ENC | XML_PARSE_COMPACT;
// A reply is read as UTF-8 whatever its declaration says.
inline constexpr char kCaspReplyEncoding[] = "UTF-8";
