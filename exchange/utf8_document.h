// Whether a text a terminal sent is UTF-8, the only encoding the library reads a document in. A
// text that is not (UTF-16 or UTF-32, with or without a byte order mark, EBCDIC, Latin-1, any bytes
// UTF-8 does not allow) may be read back in another encoding, which writes digits with other bytes
// or with NUL bytes beside them. Bytes that are UTF-8 show no digit in another reading, whatever
// an XML declaration names: read as UTF-16 or UTF-32 they make no ASCII digit without a NUL byte,
// and read as EBCDIC no two digits stand side by side.
#pragma once

#include <string_view>

// True when every byte stands in a sequence UTF-8 allows (no overlong form, no surrogate, nothing
// past U+10FFFF) and none is NUL; a piece of a text may begin or end inside a character.
bool IsUtf8Document(std::string_view text);
