// Loading the keys of pairing from their Base64 DER texts (internal to pairing's cryptography).
#pragma once

#include "pairing/evp_handles.h"

// A P-256 private key (SEC 1 DER) or public key (SubjectPublicKeyInfo DER); null, with
// "Failed to load EC private key" / "Failed to read EC public key" logged and OpenSSL's reasons
// on standard error, for text that is not Base64, not wholly such a key, or of another curve.
tb::pairing::PKey LoadPrivateKey(const char* base64);
tb::pairing::PKey LoadPublicKey(const char* base64);
