/*
 * Feeds the pieces to an OpenSSL context; the first finish packs the 32 digest bytes into eight
 * words, which later calls copy out again.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/sha256.h"

#include <openssl/evp.h>

#include <cstdio>
#include <new>

Sha256::Sha256() : md_(EVP_MD_CTX_new()) {
  // Only exhausted memory makes these fail; a hash that cannot start must not answer at all.
  if (md_ == nullptr || EVP_DigestInit_ex(md_, EVP_sha256(), nullptr) != 1) {
    // The destructor does not run when a constructor throws, so the context is freed here; freeing
    // null does nothing.
    EVP_MD_CTX_free(md_);
    throw std::bad_alloc();
  }
}

Sha256::~Sha256() { EVP_MD_CTX_free(md_); }

void Sha256::update(const void* bytes, size_t length) {
  // After finish md_ is null, so later pieces must not reach OpenSSL.
  if (finished_ || length == 0) return;
  EVP_DigestUpdate(md_, bytes, length);
}

void Sha256::finish(Digest& out) {
  if (!finished_) {
    unsigned char bytes[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    EVP_DigestFinal_ex(md_, bytes, &size);
    for (int i = 0; i < 8; ++i) {
      // The first byte is the highest: ba 78 16 bf becomes 0xba7816bf, which to_hex prints as
      // "ba7816bf".
      digest_.h[i] = static_cast<uint32_t>(bytes[4 * i]) << 24 |
                     static_cast<uint32_t>(bytes[4 * i + 1]) << 16 |
                     static_cast<uint32_t>(bytes[4 * i + 2]) << 8 | static_cast<uint32_t>(bytes[4 * i + 3]);
    }
    EVP_MD_CTX_free(md_);
    md_ = nullptr;
    finished_ = true;
  }
  out = digest_;
}

std::string Sha256::Digest::to_hex() const {
  char text[65];
  std::snprintf(text, sizeof text, "%08x%08x%08x%08x%08x%08x%08x%08x", h[0], h[1], h[2], h[3], h[4], h[5],
                h[6], h[7]);
  return text;
}

bool Sha256::Digest::operator==(const Digest& other) const {
  for (int i = 0; i < 8; ++i) {
    if (h[i] != other.h[i]) return false;
  }
  return true;
}
