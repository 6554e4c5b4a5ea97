// The cryptography of pairing, all of it through OpenSSL's EVP interfaces.
//
// Each pairing makes a new key pair on P-256 (prime256v1). Keys travel and are kept as Base64
// text of their DER forms: the private key as SEC 1 ECPrivateKey (with curve and public point),
// the public key as X.509 SubjectPublicKeyInfo. Each side proves it holds its new key by an
// ECDSA/SHA-256 signature and sends its public key encrypted under the pairwise transient key
//   PTK = HMAC-SHA256(master key, "Pairwise" + initiator sn + responder sn + random1 + random2)[0..16)
// with AES-128-ECB and PKCS#7 padding; random1 is the eight-digit pairing code, random2 the
// responder's random, so a wrong code makes the peer's key unreadable. Both sides then derive
//   session key = HKDF-SHA256(salt = DER of the initiator's public key,
//                             IKM = ECDH shared x-coordinate, info = random1 + random2, L = 32)
//   data key    = SHA-256(session key XOR data-key mask byte)[0..16)
//   HMAC key    = SHA-256(session key XOR HMAC-key mask byte)
//   KCV         = AES-128-ECB(data key, 16 zero bytes)[0..5) as 10 uppercase hex digits
// and the responder sends its KCV for the initiator to compare.
//
// Nothing here logs a key, the shared secret or the pairing code; failures are logged by name.
#pragma once

#include <openssl/crypto.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "discovery/installation_constants.h"

struct ST_AuthItem;

enum PairingRole { kPairingInitiator = 1, kPairingResponder = 2 };

inline constexpr size_t kSignatureBufferSize = 128;  // a DER ECDSA signature on P-256 is at most 72
inline constexpr size_t kPtkBytes = 16;
inline constexpr size_t kSessionKeyBytes = 32;
inline constexpr size_t kDataKeyBytes = 16;
inline constexpr size_t kHmacKeyBytes = 32;
inline constexpr size_t kKcvLength = 10;

// Bytes that are wiped when they go.
struct SecretBytes {
  std::vector<unsigned char> bytes;
  SecretBytes() = default;
  explicit SecretBytes(size_t n) : bytes(n) {}
  ~SecretBytes() { Wipe(); }
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;
  void Wipe() {
    if (!bytes.empty()) OPENSSL_cleanse(bytes.data(), bytes.size());
  }
};

// The keys of one pairing; wiped when they go.
struct SessionKeys {
  unsigned char session[kSessionKeyBytes] = {};
  unsigned char data[kDataKeyBytes] = {};
  unsigned char hmac[kHmacKeyBytes] = {};
  char kcv[kKcvLength + 1] = {};
  SessionKeys() = default;
  ~SessionKeys() { OPENSSL_cleanse(this, sizeof *this); }
  SessionKeys(const SessionKeys&) = delete;
  SessionKeys& operator=(const SessionKeys&) = delete;
};

// A new key pair: the private key into item->eccPri, the public key into the role's public key
// field (initiator 1, responder 2; another role stores no public key). 0, or 1 with the failure
// logged and the fields not yet written left as they were.
int GenerateEcKeyPair(int role, ST_AuthItem* item);

// Signs SHA-256 of message with the private key into signature[kSignatureBufferSize]. False,
// with *signatureLength 0, when the key does not load or signing fails.
bool SignMessage(const char* privateKey, std::string_view message, unsigned char* signature,
                 size_t* signatureLength);
// 0 when signature verifies over SHA-256 of message under the public key (a P-256 key); 1 when
// the key does not load; 2 when it does not verify.
int VerifyEcdsaSignature(const char* publicKey, std::string_view message, const unsigned char* signature,
                         size_t signatureLength);

// The four texts in the order initiator sn, responder sn, random1, random2, on both sides.
struct PtkInputs {
  std::string_view initiatorSn, responderSn, random1, random2;
};
bool PairwiseTransientKey(const unsigned char masterKey[32], const PtkInputs& inputs, unsigned char ptk[kPtkBytes]);

// AES-128-ECB with PKCS#7 under the PTK. Encrypt: 0, or -1 when it fails. Decrypt: 0, or -1 on
// any failure (a length that is not whole blocks, bad padding, a cipher failure), logged as
// "Decrypted failed". out receives the result, replacing its content.
int EncryptEccPublicKey(const InstallationConstants& constants, const PtkInputs& inputs, const unsigned char* in,
                        size_t length, std::vector<unsigned char>* out);
int DecryptEccPublicKey(const InstallationConstants& constants, const PtkInputs& inputs, const unsigned char* in,
                        size_t length, SecretBytes* out);

// HKDF (RFC 5869) with HMAC over digest (an OpenSSL digest name, "SHA256" in every use): out, or
// null when it fails (more than 255 blocks included).
unsigned char* HkdfSha256(const char* digest, const unsigned char* salt, size_t saltLength, const unsigned char* ikm,
                          size_t ikmLength, const unsigned char* info, size_t infoLength, unsigned char* out,
                          size_t outLength);

// Derives the session, data and HMAC keys and the KCV from this side's private key, the peer's
// public key and the salt key (the initiator's public key, on both sides). 0, or 1 when a key
// does not load, is not a P-256 key, or ECDH or HKDF fails; nothing is stored here.
int DeriveSessionKeys(const InstallationConstants& constants, const char* ownPrivateKey, const char* peerPublicKey,
                      const char* saltKey, std::string_view random1, std::string_view random2, SessionKeys* keys);

// Uppercase hexadecimal, two digits a byte.
std::string UpperHex(const unsigned char* bytes, size_t count);
// Base64 text of bytes, and bytes of Base64 text (false for text that is not Base64).
std::string EncodeBase64(const unsigned char* bytes, size_t count);
bool DecodeBase64(std::string_view text, std::vector<unsigned char>* out);
