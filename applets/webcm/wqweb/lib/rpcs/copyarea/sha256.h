// Sha256: the SHA-256 hash of a message fed in pieces. The view-state digest hashes its canonical text with
// it, so its result must equal any standard SHA-256 of the same bytes; the compression itself is OpenSSL's.
//
//   Sha256 hash;
//   hash.update(text, length);        // as many times as there are pieces
//   Sha256::Digest digest;
//   hash.finish(digest);              // pads once; a second finish gives the same digest
//   std::string hex = digest.to_hex();  // 64 lower-case hex digits
#ifndef WQWEB_RPCS_SHA256_H
#define WQWEB_RPCS_SHA256_H

#include <cstddef>
#include <cstdint>
#include <string>

struct evp_md_ctx_st;

class Sha256 {
 public:
  // H0 to H7 of a finished hash.
  struct Digest {
    uint32_t h[8] = {0, 0, 0, 0, 0, 0, 0, 0};
    // Each word as eight lower-case hex digits, H0 first: the usual text of a SHA-256 digest.
    std::string to_hex() const;
    bool operator==(const Digest& other) const;
  };

  Sha256();
  virtual ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  // Adds the bytes to the message. Bytes given after finish are not part of it.
  void update(const void* bytes, size_t length);
  // Pads the message and takes its digest on the first call; every call copies that digest out.
  void finish(Digest& out);

 private:
  evp_md_ctx_st* md_;  // OpenSSL's hashing context; NULL once finished
  Digest digest_;
  bool finished_ = false;
};

#endif  // WQWEB_RPCS_SHA256_H
