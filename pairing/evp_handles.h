// Owning handles of the OpenSSL objects pairing uses, freed by their own free functions.
#pragma once

#include <openssl/evp.h>
#include <openssl/kdf.h>

#include <memory>

namespace tb::pairing {

template <typename T, void (*Free)(T*)>
struct EvpFree {
  void operator()(T* p) const { Free(p); }
};
template <typename T, void (*Free)(T*)>
using EvpHandle = std::unique_ptr<T, EvpFree<T, Free>>;

using PKey = EvpHandle<EVP_PKEY, EVP_PKEY_free>;
using PKeyContext = EvpHandle<EVP_PKEY_CTX, EVP_PKEY_CTX_free>;
using DigestContext = EvpHandle<EVP_MD_CTX, EVP_MD_CTX_free>;
using CipherContext = EvpHandle<EVP_CIPHER_CTX, EVP_CIPHER_CTX_free>;
using Mac = EvpHandle<EVP_MAC, EVP_MAC_free>;
using MacContext = EvpHandle<EVP_MAC_CTX, EVP_MAC_CTX_free>;
using Kdf = EvpHandle<EVP_KDF, EVP_KDF_free>;
using KdfContext = EvpHandle<EVP_KDF_CTX, EVP_KDF_CTX_free>;

}  // namespace tb::pairing
