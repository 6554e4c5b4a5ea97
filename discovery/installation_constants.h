// The constants this installation shares with its payment terminals: the six-digit announcement
// constant mixed into every announcement's signature, and for pairing the 32-byte pairwise master
// key and the two key mask bytes. They live in tallybrook.conf (mode 0600) in the host folder;
// the first use writes the file with the installation defaults, which an installer replaces by
// the values its terminals hold.
#pragma once

#include <cstddef>
#include <string>

struct InstallationConstants {
  char announcementConstant[7];  // six ASCII digits and a NUL
  unsigned char masterKey[32];
  unsigned char dataKeyMask;
  unsigned char hmacKeyMask;
};

inline constexpr char kInstallationConstantsFile[] = "tallybrook.conf";

// Reads tallybrook.conf from the host folder, creating it with the defaults when it is missing.
// False, with the reason in error, when the file cannot be created or read (a symbolic link, not
// a regular file, too long) or a value is missing or malformed; out is then untouched.
bool LoadInstallationConstants(InstallationConstants* out, std::string* error);
// The same from a file's text (tests, tools).
bool ParseInstallationConstants(const std::string& text, InstallationConstants* out, std::string* error);
// The text written on first use.
std::string DefaultInstallationConstantsText();
