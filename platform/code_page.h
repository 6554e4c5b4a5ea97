// The character set of the narrow text a host hands over, and its conversion to UTF-8. A host's
// text is in the character set of its thread's locale (the thread's own locale when it set one,
// else the process's); a host that never chose a locale runs in the C locale, whose text is read
// as UTF-8, as on every current Linux system.
#pragma once

#include <string>
#include <string_view>

namespace tb {

// The character set of the calling thread's narrow text, as iconv names it ("UTF-8",
// "ISO-8859-1" ...).
std::string ThreadCodeSet();
// Converts text from the character set fromCodeSet to UTF-8 into *out. False, *out empty, when
// the text is not valid in that set or the set is unknown.
bool ConvertToUtf8(std::string_view text, const char* fromCodeSet, std::string* out);
// ConvertToUtf8 from the calling thread's character set.
bool ThreadTextToUtf8(std::string_view text, std::string* out);

}  // namespace tb
