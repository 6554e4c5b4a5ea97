// Documents in the encodings a terminal might write instead of UTF-8, for tests of what the
// library keeps of them: UTF-16 and UTF-32 in either byte order (from the text's characters, which
// are ASCII), with or without the byte order mark, and EBCDIC (cp037) from the letters, digits,
// blanks and marks a document uses.
#pragma once

#include <string>

namespace tbtest {

enum class Encoding { kUtf16Le, kUtf16Be, kUtf32Le, kUtf32Be, kCp037 };

// The ASCII text in the encoding, the byte order mark (U+FEFF) in front when asked for (EBCDIC has
// none). A character EBCDIC is not given here for becomes a blank.
std::string Encoded(const std::string& text, Encoding encoding, bool mark);

}  // namespace tbtest
