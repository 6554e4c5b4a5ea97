#include "discovery/installation_constants.h"

#include <openssl/crypto.h>

#include <cstring>

#include "platform/ini.h"
#include "platform/private_file.h"
#include "platform/text.h"
#include "runtime/host_config.h"

namespace {

constexpr size_t kMaxFileBytes = 64 * 1024;

// The installation defaults. Terminals delivered for this installation carry the same values;
// an installation with its own replaces them in the file.
constexpr char kDefaultText[] =
    "; Constants this cash register shares with its payment terminals. Every terminal of the\r\n"
    "; installation must hold the same values; change them only together with the terminals'.\r\n"
    "[discovery]\r\n"
    "; six decimal digits, mixed into the signature of every announcement\r\n"
    "AnnouncementConstant=123456\r\n"
    "[pairing]\r\n"
    "; 32 bytes as 64 hexadecimal digits\r\n"
    "MasterKey=3C2B3950926AA779B20D5E5DFBF777B0A33E8266398BD7C35F5DB696EA059930\r\n"
    "; one byte each as two hexadecimal digits\r\n"
    "DataKeyMask=36\r\n"
    "HmacKeyMask=5C\r\n";

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

bool DecodeHex(const std::string& text, unsigned char* out, size_t bytes) {
  if (text.size() != bytes * 2) return false;
  for (size_t i = 0; i < bytes; ++i) {
    int high = HexDigit(text[2 * i]), low = HexDigit(text[2 * i + 1]);
    if (high < 0 || low < 0) return false;
    out[i] = static_cast<unsigned char>(high * 16 + low);
  }
  return true;
}

bool SixDigits(const std::string& text) {
  if (text.size() != 6) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

std::string DefaultInstallationConstantsText() { return kDefaultText; }

bool ParseInstallationConstants(const std::string& text, InstallationConstants* out, std::string* error) {
  InstallationConstants parsed{};
  std::string constant, masterKey, dataMask, hmacMask;
  const char* problem = nullptr;
  if (!tb::IniTextFind(text, "discovery", "AnnouncementConstant", &constant) || !SixDigits(constant))
    problem = "[discovery] AnnouncementConstant must be six decimal digits";
  else if (!tb::IniTextFind(text, "pairing", "MasterKey", &masterKey) ||
           !DecodeHex(masterKey, parsed.masterKey, sizeof parsed.masterKey))
    problem = "[pairing] MasterKey must be 64 hexadecimal digits";
  else if (!tb::IniTextFind(text, "pairing", "DataKeyMask", &dataMask) || !DecodeHex(dataMask, &parsed.dataKeyMask, 1))
    problem = "[pairing] DataKeyMask must be two hexadecimal digits";
  else if (!tb::IniTextFind(text, "pairing", "HmacKeyMask", &hmacMask) || !DecodeHex(hmacMask, &parsed.hmacKeyMask, 1))
    problem = "[pairing] HmacKeyMask must be two hexadecimal digits";
  OPENSSL_cleanse(masterKey.data(), masterKey.size());
  if (problem != nullptr) {
    if (error) *error = problem;
    OPENSSL_cleanse(&parsed, sizeof parsed);
    return false;
  }
  tb::CopyText(parsed.announcementConstant, constant);
  *out = parsed;
  OPENSSL_cleanse(&parsed, sizeof parsed);
  return true;
}

bool LoadInstallationConstants(InstallationConstants* out, std::string* error) {
  GetModuleDirectory();
  const std::string path = std::string(g_moduleDirectory) + kInstallationConstantsFile;
  std::string text;
  if (!tb::ReadPrivateFile(path, kMaxFileBytes, &text)) {
    if (!tb::CreatePrivateFile(path, kDefaultText) || !tb::ReadPrivateFile(path, kMaxFileBytes, &text)) {
      if (error) *error = path + " cannot be created or read (a symbolic link, not a regular file, or too long)";
      return false;
    }
  }
  std::string problem;
  bool ok = ParseInstallationConstants(text, out, &problem);
  OPENSSL_cleanse(text.data(), text.size());
  if (!ok && error) *error = path + ": " + problem;
  return ok;
}
