// Small files only this user may read: created exclusively with mode 0600 and never opened
// through a symbolic link.
#pragma once

#include <cstddef>
#include <string>

namespace tb {

// Reads the whole file (at most maxBytes; a longer file is an error). False when it is missing, a
// symbolic link, not a regular file, too long or unreadable.
bool ReadPrivateFile(const std::string& path, size_t maxBytes, std::string* contents);
// Creates path holding contents, mode 0600, unless it exists already. The file is written under a
// temporary name and linked into place, so a reader never sees half of it and of two first users
// one wins. True when path exists afterwards.
bool CreatePrivateFile(const std::string& path, const std::string& contents);

}  // namespace tb
