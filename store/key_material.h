// Protection of stored key material: AES-256-GCM under a per-installation key kept in its own
// file of mode 0600 beside the database, created on first use. The sealed form is text:
// "$e1$" followed by the Base64 of nonce (12 bytes), ciphertext and tag (16 bytes); the column
// name is authenticated with it, so a value cannot be moved to another column. Even-length hex
// texts are packed to bytes before sealing, so a sealed 64-digit key still fits a 128-wide field.
#pragma once

#include <mutex>
#include <string>
#include <string_view>

namespace tb::store {

inline constexpr const char kKeyMaterialKeyFileName[] = "VentraKeyMaterial.key";

class KeyMaterialCipher {
 public:
  // keyFilePath: where the installation key lives (created on first use).
  explicit KeyMaterialCipher(std::string keyFilePath);

  // Seals clear text for `column`; false (stored untouched) when the key cannot be had.
  bool Seal(std::string_view column, std::string_view clear, std::string* stored);
  // The clear text of a stored value: a value without the sealed prefix is clear text already
  // (files written before the protection); false when a sealed value does not open.
  bool Open(std::string_view column, std::string_view stored, std::string* clear);

  static bool IsSealed(std::string_view stored);

 private:
  bool LoadKey();

  std::string keyFilePath_;
  std::mutex lock_;  // guards keyLoaded_ and key_
  bool keyLoaded_ = false;
  unsigned char key_[32] = {};
};

// One terminal's stored key material in clear, wiped when it goes. Only the library's own code
// reads it; the exported readers return the sealed form.
struct TerminalKeys {
  std::string eccPrivate, eccPublickey, random1, random2, dataKey, hmacKey;
  TerminalKeys() = default;
  ~TerminalKeys();
  TerminalKeys(const TerminalKeys&) = delete;
  TerminalKeys& operator=(const TerminalKeys&) = delete;
};

}  // namespace tb::store
