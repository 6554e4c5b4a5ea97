// Key pairs, key loading and ECDSA signatures of pairing.
#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/obj_mac.h>
#include <openssl/x509.h>

#include <cstdio>
#include <cstring>

#include "pairing/auth_item.h"
#include "pairing/ec_keys.h"
#include "pairing/evp_handles.h"
#include "pairing/pairing_crypto.h"
#include "platform/text.h"
#include "runtime/log.h"

using tb::pairing::DigestContext;
using tb::pairing::PKey;

namespace {

// The key type is checked first, since a group name has meaning only for a key on a curve. A null
// key counts as not P-256.
bool IsP256(EVP_PKEY* key) {
  if (key == nullptr || EVP_PKEY_get_base_id(key) != EVP_PKEY_EC) return false;
  char group[64] = {};
  size_t length = 0;
  return EVP_PKEY_get_utf8_string_param(key, OSSL_PKEY_PARAM_GROUP_NAME, group, sizeof group, &length) == 1 &&
         std::strcmp(group, SN_X9_62_prime256v1) == 0;
}

// DER of the key in its one-line Base64 form into field[capacity]; false when it does not fit.
template <typename Encode>
bool EncodeKey(EVP_PKEY* key, Encode encode, char* field, size_t capacity) {
  // A null pointer makes OpenSSL allocate the DER buffer, which is then ours to free. It is
  // cleared on freeing because the private key passes through here too.
  unsigned char* der = nullptr;
  const int length = encode(key, &der);
  if (length <= 0 || der == nullptr) return false;
  const std::string text = EncodeBase64(der, static_cast<size_t>(length));
  OPENSSL_clear_free(der, static_cast<size_t>(length));
  // A text as long as the field is refused, as the terminator needs a byte: a 513-byte field takes
  // at most 512 characters. A P-256 public key is 91 bytes of DER, or 124 characters.
  if (text.size() >= capacity) return false;
  tb::CopyText(field, capacity, text);
  return true;
}

int EncodePrivate(EVP_PKEY* key, unsigned char** der) { return i2d_PrivateKey(key, der); }
int EncodePublic(EVP_PKEY* key, unsigned char** der) { return i2d_PUBKEY(key, der); }

// OpenSSL's reasons go to our log, never to the host's standard error, and leave its error queue
// empty for the next operation on this thread.
void KeyFailure(const char* text) {
  LogPrintf("%s", text);
  char reason[256];
  // Each call removes the oldest queued error, so the loop ends with the queue empty.
  for (unsigned long error = ERR_get_error(); error != 0; error = ERR_get_error()) {
    ERR_error_string_n(error, reason, sizeof reason);
    LogPrintf("  %s\n", reason);
  }
}

}  // namespace

PKey LoadPrivateKey(const char* base64) {
  SecretBytes der;
  if (base64 == nullptr || !DecodeBase64(base64, &der.bytes) || der.bytes.empty()) {
    KeyFailure("Failed to load EC private key\n");
    return nullptr;
  }
  // d2i moves this pointer past what it read, so it must be a separate variable and not the
  // buffer's own pointer.
  const unsigned char* p = der.bytes.data();
  PKey key(d2i_PrivateKey(EVP_PKEY_EC, nullptr, &p, static_cast<long>(der.bytes.size())));
  // p short of the end means bytes follow the key; such a text is refused rather than read in
  // part.
  if (key == nullptr || p != der.bytes.data() + der.bytes.size() || !IsP256(key.get())) {
    KeyFailure("Failed to load EC private key\n");
    return nullptr;
  }
  return key;
}

// Follows the same steps as LoadPrivateKey, but expects SubjectPublicKeyInfo. Peer keys come
// through here, so the curve test also keeps a key of another group out of signature verification.
PKey LoadPublicKey(const char* base64) {
  std::vector<unsigned char> der;
  if (base64 == nullptr || !DecodeBase64(base64, &der) || der.empty()) {
    KeyFailure("Failed to read EC public key\n");
    return nullptr;
  }
  const unsigned char* p = der.data();
  PKey key(d2i_PUBKEY(nullptr, &p, static_cast<long>(der.size())));
  if (key == nullptr || p != der.data() + der.size() || !IsP256(key.get())) {
    KeyFailure("Failed to read EC public key\n");
    return nullptr;
  }
  return key;
}

// Both texts are made in local buffers before the item is touched, so a failure leaves the item's
// previous keys as they were.
int GenerateEcKeyPair(int role, ST_AuthItem* item) {
  PKey key(EVP_EC_gen(SN_X9_62_prime256v1));
  if (key == nullptr) {
    KeyFailure("Failed to generate EC key pair\n");
    return 1;
  }
  char privateText[sizeof item->eccPri] = {};
  if (!EncodeKey(key.get(), EncodePrivate, privateText, sizeof privateText)) {
    KeyFailure("Failed to encode EC private key\n");
    return 1;
  }
  char publicText[sizeof item->eccPubInitiator] = {};
  if (!EncodeKey(key.get(), EncodePublic, publicText, sizeof publicText)) {
    // The private text is already in the local buffer at this point, so this exit has to wipe it
    // as well.
    OPENSSL_cleanse(privateText, sizeof privateText);
    KeyFailure("Failed to encode EC public key\n");
    return 1;
  }
  // Copies the full width, zeros included, so no tail of a longer earlier key stays behind.
  std::memcpy(item->eccPri, privateText, sizeof privateText);
  OPENSSL_cleanse(privateText, sizeof privateText);
  // The role decides which public field is filled. For any other role only the private key is
  // stored.
  if (role == kPairingInitiator) tb::CopyText(item->eccPubInitiator, publicText);
  if (role == kPairingResponder) tb::CopyText(item->eccPubResponder, publicText);
  return 0;
}

// signature must have room for kSignatureBufferSize bytes. The reported length stays 0 on failure.
bool SignMessage(const char* privateKey, std::string_view message, unsigned char* signature,
                 size_t* signatureLength) {
  *signatureLength = 0;
  PKey key = LoadPrivateKey(privateKey);
  if (key == nullptr) return false;
  DigestContext ctx(EVP_MD_CTX_new());
  size_t length = kSignatureBufferSize;
  // The first EVP_DigestSign call has no buffer and yields the largest possible size, which is
  // checked before the second call writes. The second sets the real length, which varies because
  // an ECDSA signature is DER: for P-256 it is at most 72 bytes.
  const bool ok = ctx != nullptr && EVP_DigestSignInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                  EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size()) == 1 &&
                  length <= kSignatureBufferSize &&
                  EVP_DigestSign(ctx.get(), signature, &length,
                                 reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  if (!ok) {
    LogPrintf("Failed to sign the message\n");
    return false;
  }
  *signatureLength = length;
  LogPrintf("success to sign the message\n");
  return true;
}

// Returns 0 for a valid signature, 1 when the public key cannot be loaded and 2 when verification
// fails, which includes a null or empty signature.
int VerifyEcdsaSignature(const char* publicKey, std::string_view message, const unsigned char* signature,
                         size_t signatureLength) {
  PKey key = LoadPublicKey(publicKey);
  if (key == nullptr) return 1;
  DigestContext ctx(EVP_MD_CTX_new());
  const bool ok = ctx != nullptr && signature != nullptr && signatureLength > 0 &&
                  EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key.get()) == 1 &&
                  EVP_DigestVerify(ctx.get(), signature, signatureLength,
                                   reinterpret_cast<const unsigned char*>(message.data()), message.size()) == 1;
  ERR_clear_error();  // a signature that does not parse leaves its reason behind
  LogPrintf(ok ? "Signature verification success!\n" : "Signature verification failed!\n");
  return ok ? 0 : 2;
}
