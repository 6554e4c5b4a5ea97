/*
 * Turns short texts into sealed strings for storage and back again, using OpenSSL's AES-256-GCM.
 * Seal packs the text, encrypts it under a fresh nonce and encodes the result as Base64 behind a
 * prefix; Open undoes these steps in reverse and gives the text out only once the tag has been
 * verified. Both get the key through LoadKey, which reads or creates the key file on first need
 * and then keeps the key in memory. One mutex covers that cached key and the cipher work that uses
 * it.
 */
#include "store/key_material.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/private_file.h"
#include "platform/random.h"
#include "runtime/base64.h"
#include "runtime/log.h"

namespace tb::store {
namespace {

constexpr char kSealedPrefix[] = "$e1$";
// Four characters: sizeof also counts the terminating NUL, which must not take part in the
// comparison or the cut.
constexpr size_t kPrefixLength = sizeof kSealedPrefix - 1;
constexpr size_t kNonceBytes = 12;
constexpr size_t kTagBytes = 16;
constexpr size_t kKeyBytes = 32;

// First byte of the sealed plaintext: how the clear text was packed.
enum PackForm : unsigned char { kPackRaw = 0, kPackUpperHex = 1, kPackLowerHex = 2 };

// Returns -1 for anything but a hex digit; ChooseForm tests for that before Pack does arithmetic
// with the values.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// Keys are hexadecimal digits of one case; packing them halves what the sealed form needs.
PackForm ChooseForm(std::string_view clear) {
  // Two digits make one byte, so an odd count cannot be packed without losing track of its length.
  if (clear.empty() || clear.size() % 2 != 0) return kPackRaw;
  bool upper = false, lower = false;
  for (char c : clear) {
    if (HexValue(c) < 0) return kPackRaw;
    upper = upper || (c >= 'A' && c <= 'F');
    lower = lower || (c >= 'a' && c <= 'f');
  }
  // One form byte records one case for the whole text, so mixed case such as "aB" could not be
  // restored exactly and stays raw.
  if (upper && lower) return kPackRaw;
  // Digits alone, such as "1234", set neither flag and go as upper case; both alphabets give them
  // back unchanged.
  return lower ? kPackLowerHex : kPackUpperHex;
}

// The form byte leads and is encrypted with the rest. A 64-digit key becomes 1 + 32 = 33 bytes,
// sealed 12 + 33 + 16 = 61, which is 84 characters of padded Base64 and 88 with the prefix.
std::vector<unsigned char> Pack(std::string_view clear) {
  PackForm form = ChooseForm(clear);
  std::vector<unsigned char> out{static_cast<unsigned char>(form)};
  if (form == kPackRaw) {
    out.insert(out.end(), clear.begin(), clear.end());
  } else {
    // ChooseForm has already ensured an even length and valid digits, so i + 1 stays in range;
    // "4f" gives 4 * 16 + 15 = 79.
    for (size_t i = 0; i < clear.size(); i += 2)
      out.push_back(static_cast<unsigned char>(HexValue(clear[i]) * 16 + HexValue(clear[i + 1])));
  }
  return out;
}

// Reverses Pack by its form byte. An unknown form returns false with the output already emptied.
bool Unpack(const std::vector<unsigned char>& packed, std::string* clear) {
  if (packed.empty()) return false;
  clear->clear();
  const char* digits = packed[0] == kPackLowerHex ? "0123456789abcdef" : "0123456789ABCDEF";
  switch (packed[0]) {
    case kPackRaw:
      clear->assign(packed.begin() + 1, packed.end());
      return true;
    case kPackUpperHex:
    case kPackLowerHex:
      for (size_t i = 1; i < packed.size(); ++i) {
        clear->push_back(digits[packed[i] >> 4]);
        clear->push_back(digits[packed[i] & 0x0f]);
      }
      return true;
    default:
      return false;
  }
}

struct CipherContextFree {
  void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;

// Writes to key only when the file held exactly the expected length, and wipes the temporary copy
// either way.
bool ReadKeyFile(const std::string& path, unsigned char* key) {
  std::string bytes;
  if (!tb::ReadPrivateFile(path, kKeyBytes, &bytes)) return false;
  const bool ok = bytes.size() == kKeyBytes;  // exactly the key, nothing after it
  if (ok) std::memcpy(key, bytes.data(), kKeyBytes);
  OPENSSL_cleanse(bytes.data(), bytes.size());
  return ok;
}

// Two first users agree on one key: the file is linked into place whole, and the loser reads
// the winner's key.
bool CreateKeyFile(const std::string& path) {
  std::string key(kKeyBytes, '\0');
  if (!tb::RandomBytes(key.data(), key.size())) return false;
  const bool ok = tb::CreatePrivateFile(path, key);
  OPENSSL_cleanse(key.data(), key.size());
  return ok;
}

}  // namespace

KeyMaterialCipher::KeyMaterialCipher(std::string keyFilePath) : keyFilePath_(std::move(keyFilePath)) {}

bool KeyMaterialCipher::IsSealed(std::string_view stored) {
  return stored.substr(0, kPrefixLength) == std::string_view(kSealedPrefix, kPrefixLength);
}

// The caller must hold lock_. After creating the file it is read back instead of using the
// generated bytes, so the key in memory is the one on disk. A failure is not remembered: the next
// call tries again.
bool KeyMaterialCipher::LoadKey() {
  if (keyLoaded_) return true;
  if (!ReadKeyFile(keyFilePath_, key_)) {
    if (!CreateKeyFile(keyFilePath_) || !ReadKeyFile(keyFilePath_, key_)) {
      LogPrintf("key material key file unavailable: %s\n", keyFilePath_.c_str());
      return false;
    }
  }
  keyLoaded_ = true;
  return true;
}

bool KeyMaterialCipher::Seal(std::string_view column, std::string_view clear, std::string* stored) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!LoadKey()) return false;
  std::vector<unsigned char> plain = Pack(clear);
  // Laid out as nonce, ciphertext, tag. GCM ciphertext is as long as its plaintext, so the size is
  // known beforehand.
  std::vector<unsigned char> sealed(kNonceBytes + plain.size() + kTagBytes);
  // GCM must not use a nonce twice under one key, so each call draws a new one; equal texts
  // therefore seal to different strings.
  if (!tb::RandomBytes(sealed.data(), kNonceBytes)) return false;
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  // The order is fixed: key and nonce, then the column as authenticated data (null output), then
  // the text, and the tag only after the final step. The 12-byte nonce is GCM's default length, so
  // none is set.
  bool ok = ctx != nullptr &&
            EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_, sealed.data()) == 1 &&
            EVP_EncryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(column.data()),
                              static_cast<int>(column.size())) == 1 &&
            EVP_EncryptUpdate(ctx.get(), sealed.data() + kNonceBytes, &length, plain.data(),
                              static_cast<int>(plain.size())) == 1 &&
            EVP_EncryptFinal_ex(ctx.get(), sealed.data() + kNonceBytes + length, &length) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kTagBytes,
                                sealed.data() + kNonceBytes + plain.size()) == 1;
  OPENSSL_cleanse(plain.data(), plain.size());
  if (!ok) return false;
  // The call without a buffer gives the length to allocate. The output string is first touched
  // after this point, so every failure above leaves it as it was.
  int textLength = Base64Encode(sealed.data(), static_cast<int>(sealed.size()), nullptr);
  std::vector<char> text(static_cast<size_t>(textLength) + 1);
  Base64Encode(sealed.data(), static_cast<int>(sealed.size()), text.data());
  *stored = kSealedPrefix;
  stored->append(text.data(), static_cast<size_t>(textLength));
  return true;
}

bool KeyMaterialCipher::Open(std::string_view column, std::string_view stored, std::string* clear) {
  // Clear values return before the lock and the key file are needed.
  if (!IsSealed(stored)) {
    clear->assign(stored);
    return true;
  }
  std::string_view text = stored.substr(kPrefixLength);
  int bound = Base64Decode(text.data(), static_cast<int>(text.size()), nullptr);
  if (bound < 0) return false;
  std::vector<unsigned char> sealed(static_cast<size_t>(bound) + 1);
  int count = Base64Decode(text.data(), static_cast<int>(text.size()), sealed.data());
  // Even an empty text seals to 12 + 1 + 16 = 29 bytes because of its form byte. Anything shorter
  // is refused here, which also keeps the unsigned subtraction below from wrapping.
  if (count < static_cast<int>(kNonceBytes + kTagBytes + 1)) return false;
  size_t cipherBytes = static_cast<size_t>(count) - kNonceBytes - kTagBytes;
  std::lock_guard<std::mutex> guard(lock_);
  if (!LoadKey()) return false;
  std::vector<unsigned char> plain(cipherBytes);
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int length = 0;
  // The tag must be set before the final step, which is where it is checked; a changed value,
  // another column or another key fails there.
  bool ok = ctx != nullptr &&
            EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key_, sealed.data()) == 1 &&
            EVP_DecryptUpdate(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(column.data()),
                              static_cast<int>(column.size())) == 1 &&
            EVP_DecryptUpdate(ctx.get(), plain.data(), &length, sealed.data() + kNonceBytes,
                              static_cast<int>(cipherBytes)) == 1 &&
            EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kTagBytes,
                                sealed.data() + kNonceBytes + cipherBytes) == 1 &&
            EVP_DecryptFinal_ex(ctx.get(), plain.data() + length, &length) == 1;
  // Unpacking waits for the tag check, so unauthenticated bytes do not reach the caller.
  ok = ok && Unpack(plain, clear);
  OPENSSL_cleanse(plain.data(), plain.size());
  return ok;
}

}  // namespace tb::store
