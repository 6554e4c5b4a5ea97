// The pairwise transient key, the wrapping of public keys under it, HKDF and the session keys.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "pairing/ec_keys.h"
#include "pairing/evp_handles.h"
#include "pairing/pairing_crypto.h"
#include "runtime/log.h"

using namespace tb::pairing;

namespace {

constexpr size_t kAesBlock = 16;
constexpr size_t kMaxWrappedBytes = 4096;  // far above any public key

bool HmacSha256(const unsigned char* key, size_t keyLength, std::string_view text, unsigned char out[32]) {
  Mac mac(EVP_MAC_fetch(nullptr, "HMAC", nullptr));
  MacContext ctx(mac != nullptr ? EVP_MAC_CTX_new(mac.get()) : nullptr);
  char digest[] = "SHA256";
  const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                               OSSL_PARAM_construct_end()};
  size_t length = 0;
  return ctx != nullptr && EVP_MAC_init(ctx.get(), key, keyLength, params) == 1 &&
         EVP_MAC_update(ctx.get(), reinterpret_cast<const unsigned char*>(text.data()), text.size()) == 1 &&
         EVP_MAC_final(ctx.get(), out, &length, 32) == 1 && length == 32;
}

bool Sha256(const unsigned char* data, size_t length, unsigned char out[32]) {
  unsigned int written = 0;
  return EVP_Digest(data, length, out, &written, EVP_sha256(), nullptr) == 1 && written == 32;
}

// AES-128-ECB under key; padding on (PKCS#7) or off (whole blocks only).
bool AesEcb(bool encrypt, const unsigned char key[16], bool padding, const unsigned char* in, size_t length,
            unsigned char* out, size_t* outLength) {
  CipherContext ctx(EVP_CIPHER_CTX_new());
  int first = 0, last = 0;
  // Each call runs only if the one before it worked, and with padding out needs room for length
  // plus one block. For example, 91 bytes encrypt to 80 from the update and 16 from the final
  // call, 96 in all. Decrypting those 96 gives 80 and then 11, because the update holds the last
  // block back until its padding can be checked.
  const bool ok = ctx != nullptr && length <= kMaxWrappedBytes &&
                  EVP_CipherInit_ex(ctx.get(), EVP_aes_128_ecb(), nullptr, key, nullptr, encrypt ? 1 : 0) == 1 &&
                  EVP_CIPHER_CTX_set_padding(ctx.get(), padding ? 1 : 0) == 1 &&
                  EVP_CipherUpdate(ctx.get(), out, &first, in, static_cast<int>(length)) == 1 &&
                  EVP_CipherFinal_ex(ctx.get(), out + first, &last) == 1;
  ERR_clear_error();  // bad padding on a wrong pairing code is an expected outcome
  if (!ok) return false;
  *outLength = static_cast<size_t>(first + last);
  return true;
}

// The session key with a mask byte over all of it, hashed.
bool MaskedDigest(const unsigned char session[kSessionKeyBytes], unsigned char mask, unsigned char out[32]) {
  unsigned char masked[kSessionKeyBytes];
  // The mask is what separates the two derived keys: with one mask for both, the data key would
  // equal the first 16 bytes of the HMAC key.
  for (size_t i = 0; i < kSessionKeyBytes; ++i) masked[i] = session[i] ^ mask;
  const bool ok = Sha256(masked, sizeof masked, out);
  OPENSSL_cleanse(masked, sizeof masked);
  return ok;
}

bool Ecdh(EVP_PKEY* own, EVP_PKEY* peer, SecretBytes* secret) {
  PKeyContext ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, own, nullptr));
  size_t length = 0;
  // The first derive call has no buffer and only asks for the length. P-256 gives a 32-byte
  // x-coordinate, so a key on a curve of another size is turned away before a secret is written.
  if (ctx == nullptr || EVP_PKEY_derive_init(ctx.get()) != 1 || EVP_PKEY_derive_set_peer(ctx.get(), peer) != 1 ||
      EVP_PKEY_derive(ctx.get(), nullptr, &length) != 1 || length != 32)
    return false;
  secret->bytes.resize(length);
  return EVP_PKEY_derive(ctx.get(), secret->bytes.data(), &length) == 1 && length == 32;
}

}  // namespace

bool PairwiseTransientKey(const unsigned char masterKey[32], const PtkInputs& inputs, unsigned char ptk[kPtkBytes]) {
  std::string text = "Pairwise";
  // Both sides must append these in the same order with nothing in between, or their PTKs differ.
  // The text contains the pairing code, which is why it is wiped below along with the full MAC.
  text.append(inputs.initiatorSn).append(inputs.responderSn).append(inputs.random1).append(inputs.random2);
  unsigned char mac[32];
  const bool ok = HmacSha256(masterKey, 32, text, mac);
  if (ok) std::memcpy(ptk, mac, kPtkBytes);
  OPENSSL_cleanse(mac, sizeof mac);
  OPENSSL_cleanse(text.data(), text.size());
  return ok;
}

int EncryptEccPublicKey(const InstallationConstants& constants, const PtkInputs& inputs, const unsigned char* in,
                        size_t length, std::vector<unsigned char>* out) {
  unsigned char ptk[kPtkBytes];
  // PKCS#7 adds 1 to 16 bytes, so one spare block is enough; the resize below cuts the vector to
  // what was written.
  out->assign(length + kAesBlock, 0);
  size_t written = 0;
  const bool ok = PairwiseTransientKey(constants.masterKey, inputs, ptk) &&
                  AesEcb(true, ptk, true, in, length, out->data(), &written);
  OPENSSL_cleanse(ptk, sizeof ptk);
  if (!ok) {
    out->clear();
    LogPrintf("Encryption failed\n");
    return -1;
  }
  out->resize(written);
  LogPrintf("Encryption success\n");
  return 0;
}

int DecryptEccPublicKey(const InstallationConstants& constants, const PtkInputs& inputs, const unsigned char* in,
                        size_t length, SecretBytes* out) {
  unsigned char ptk[kPtkBytes];
  // Wiped before the assign, which may overwrite or move the vector without clearing its old
  // bytes.
  out->Wipe();
  out->bytes.assign(length + kAesBlock, 0);
  size_t written = 0;
  // The input must be whole blocks and not empty, so 96 bytes pass and 95 do not. Success only
  // means that the padding was well formed; CheckResponderKey goes on to verify a signature with
  // the key.
  const bool ok = length > 0 && length % kAesBlock == 0 && PairwiseTransientKey(constants.masterKey, inputs, ptk) &&
                  AesEcb(false, ptk, true, in, length, out->bytes.data(), &written);
  OPENSSL_cleanse(ptk, sizeof ptk);
  if (!ok) {
    // Blocks decrypted before the failure may still be in the buffer. Wipe has to come before
    // clear(), because it goes by the vector's size, and clear() alone leaves the bytes in memory.
    out->Wipe();
    out->bytes.clear();
    LogPrintf("Decrypted failed\n");
    return -1;
  }
  out->bytes.resize(written);
  LogPrintf("Decrypted success\n");
  return 0;
}

unsigned char* HkdfSha256(const char* digest, const unsigned char* salt, size_t saltLength, const unsigned char* ikm,
                          size_t ikmLength, const unsigned char* info, size_t infoLength, unsigned char* out,
                          size_t outLength) {
  Kdf kdf(EVP_KDF_fetch(nullptr, "HKDF", nullptr));
  KdfContext ctx(kdf != nullptr ? EVP_KDF_CTX_new(kdf.get()) : nullptr);
  std::string digestName = digest != nullptr ? digest : "";
  // Gives a null key, salt or info a valid address; such a pointer must come with length 0, as
  // only this one byte lies behind it.
  static unsigned char kEmpty = 0;
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digestName.data(), 0),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_KEY, const_cast<unsigned char*>(ikm != nullptr ? ikm : &kEmpty),
                                        ikmLength),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                        const_cast<unsigned char*>(salt != nullptr ? salt : &kEmpty), saltLength),
      OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_INFO,
                                        const_cast<unsigned char*>(info != nullptr ? info : &kEmpty), infoLength),
      OSSL_PARAM_construct_end()};
  // HKDF numbers its blocks with a single byte, so with SHA-256 it can give at most 255 * 32 =
  // 8160 bytes.
  const bool ok = ctx != nullptr && out != nullptr && outLength > 0 && outLength <= 255 * 32 &&
                  EVP_KDF_derive(ctx.get(), out, outLength, params) == 1;
  ERR_clear_error();
  LogPrintf(ok ? "HKDF success\n" : "HKDF failed\n");
  return ok ? out : nullptr;
}

int DeriveSessionKeys(const InstallationConstants& constants, const char* ownPrivateKey, const char* peerPublicKey,
                      const char* saltKey, std::string_view random1, std::string_view random2, SessionKeys* keys) {
  PKey own = LoadPrivateKey(ownPrivateKey);
  PKey peer = LoadPublicKey(peerPublicKey);
  if (own == nullptr || peer == nullptr) return 1;
  SecretBytes shared;
  if (!Ecdh(own.get(), peer.get(), &shared)) {
    ERR_clear_error();
    LogPrintf("Failed to compute ECDH shared secret\n");
    return 1;
  }
  std::vector<unsigned char> salt;
  // The salt is the DER form, so the Base64 text is decoded first. Both sides must pass the
  // initiator's key here, or their session keys differ.
  if (saltKey == nullptr || !DecodeBase64(saltKey, &salt) || salt.empty()) {
    LogPrintf("HKDF failed\n");
    return 1;
  }
  std::string info(random1);
  info.append(random2);
  unsigned char dataDigest[32];
  // The order counts: HKDF fills keys->session, which both masked digests then read.
  bool ok = HkdfSha256("SHA256", salt.data(), salt.size(), shared.bytes.data(), shared.bytes.size(),
                       reinterpret_cast<const unsigned char*>(info.data()), info.size(), keys->session,
                       kSessionKeyBytes) != nullptr &&
            MaskedDigest(keys->session, constants.dataKeyMask, dataDigest) &&
            MaskedDigest(keys->session, constants.hmacKeyMask, keys->hmac);
  // Only the first 16 of the digest's 32 bytes become the data key, while the HMAC key takes its
  // digest whole.
  if (ok) std::memcpy(keys->data, dataDigest, kDataKeyBytes);
  OPENSSL_cleanse(dataDigest, sizeof dataDigest);
  OPENSSL_cleanse(info.data(), info.size());
  if (!ok) return 1;
  static const unsigned char kZeroBlock[kAesBlock] = {};
  unsigned char check[kAesBlock * 2];
  size_t written = 0;
  // Without padding the single zero block gives exactly 16 bytes; PKCS#7 would add a second block.
  if (!AesEcb(true, keys->data, false, kZeroBlock, sizeof kZeroBlock, check, &written) || written != kAesBlock) return 1;
  // Five bytes make the ten digits of kKcvLength: 0A 1B 2C 3D 4E becomes "0A1B2C3D4E".
  const std::string kcv = UpperHex(check, 5);
  std::memcpy(keys->kcv, kcv.data(), kKcvLength);
  keys->kcv[kKcvLength] = '\0';
  return 0;
}
