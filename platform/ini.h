// Ini files with the private-profile semantics the library relies on: sections and keys match
// without regard to case, names and values are trimmed, a missing file, section or key gives the
// default, and a write creates the file, the section and the key as needed.
#pragma once

#include <string>

namespace tb {

std::string IniReadString(const std::string& path, const std::string& section, const std::string& key,
                          const std::string& defaultValue);
// The leading decimal digits of the value (with an optional sign); the default when the key is
// missing, 0 when the value does not start with a number.
int IniReadInt(const std::string& path, const std::string& section, const std::string& key, int defaultValue);
// The same lookup in ini text already read (a file read some other way).
bool IniTextFind(const std::string& text, const std::string& section, const std::string& key, std::string* value);
// Writes key=value into section, keeping every other line of the file; true on success.
bool IniWriteString(const std::string& path, const std::string& section, const std::string& key,
                    const std::string& value);

}  // namespace tb
