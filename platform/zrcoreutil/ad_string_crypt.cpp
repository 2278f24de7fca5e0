/*
 * Seals a text with AES-256-GCM and opens it again, using a 32-byte key read from the key file on
 * each call and created there if missing. Encryption turns UTF-16 into UTF-8, seals it, and writes
 * nonce, ciphertext and tag as base64url behind a fixed prefix; decryption takes the same steps
 * backwards. The mode is not stored in the result but authenticated with it, so the caller must
 * supply the same one again. Failures are reported by throwing AdCryptError.
 */
#include "platform/zrcoreutil/ad_string_crypt.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr size_t kKeySize = 32;
// 12 bytes is the nonce length OpenSSL uses for GCM by default, so no call sets it; another size
// would need one in both directions.
constexpr size_t kNonceSize = 12;
constexpr size_t kTagSize = 16;
// Decryption compares and skips exactly 3 characters, so a prefix of another length needs a change
// there too.
const char kPrefix[] = "ZR1";

// Key bytes wiped when they go out of scope.
struct Key {
  unsigned char bytes[kKeySize];
  // OPENSSL_cleanse is used because a plain memset of memory about to die may be optimized away.
  ~Key() { OPENSSL_cleanse(bytes, sizeof bytes); }
};

// Joins surrogate pairs before encoding. An unpaired surrogate has no UTF-8 form and becomes
// U+FFFD, so that is what decryption gives back in its place.
std::string utf16_to_utf8(const std::u16string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      // For D83D DE00: 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, which is then written as the four
      // bytes F0 9F 98 80.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The bytes were made from UTF-16 by utf16_to_utf8 and authenticated, so they are well-formed UTF-8.
std::u16string utf8_to_utf16(const std::string& bytes) {
  std::u16string out;
  for (size_t i = 0; i < bytes.size();) {
    unsigned char b = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives the number of bytes that follow: E2 gives 2, F0 gives 3. Well-formed
    // input never puts a continuation byte here, so the ranges do not single those out.
    int extra = b < 0x80 ? 0 : b < 0xE0 ? 1 : b < 0xF0 ? 2 : 3;
    uint32_t c = extra == 0 ? b : extra == 1 ? (b & 0x1F) : extra == 2 ? (b & 0x0F) : (b & 0x07);
    // The last byte of the sequence must lie inside the string, or the loop below would read past
    // its end.
    if (i + static_cast<size_t>(extra) >= bytes.size()) {
      throw AdCryptError("the decrypted text is not UTF-8");
    }
    for (int k = 1; k <= extra; ++k) {
      c = (c << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    }
    i += static_cast<size_t>(extra) + 1;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";

// Collects bits and emits a character for every 6, without '=' padding. The byte FF gives '_' for
// its first six bits; the two left over are shifted up to 110000, which is 48 or 'w'. High bits
// pushed out of the buffer have already been emitted.
std::string base64url(const std::vector<unsigned char>& bytes) {
  std::string out;
  uint32_t buffer = 0;
  int bits = 0;
  for (unsigned char b : bytes) {
    buffer = (buffer << 8) | b;
    bits += 8;
    while (bits >= 6) {
      bits -= 6;
      out += kAlphabet[(buffer >> bits) & 0x3F];
    }
  }
  if (bits > 0) {
    out += kAlphabet[(buffer << (6 - bits)) & 0x3F];
  }
  return out;
}

// Appends to bytes, so the caller passes an empty vector. Returns false at the first character
// outside the alphabet; trailing bits that do not fill a byte are dropped.
bool from_base64url(const std::string& text, std::vector<unsigned char>& bytes) {
  uint32_t buffer = 0;
  int bits = 0;
  for (char ch : text) {
    // strchr would find the alphabet's own terminator for a zero character and yield index 64, so
    // that character is ruled out first.
    const char* at = ch == '\0' ? nullptr : strchr(kAlphabet, ch);
    if (at == nullptr) {
      return false;
    }
    buffer = (buffer << 6) | static_cast<uint32_t>(at - kAlphabet);
    bits += 6;
    if (bits >= 8) {
      bits -= 8;
      bytes.push_back(static_cast<unsigned char>((buffer >> bits) & 0xFF));
    }
  }
  return true;
}

// One read may return fewer bytes than asked for, hence the loop. An end of file before size bytes
// counts as failure.
bool read_all(int fd, unsigned char* bytes, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = ::read(fd, bytes + done, size - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<size_t>(n);
  }
  return true;
}

// Makes the key file when it is missing; two processes doing so at once agree on the one that was made first.
bool create_key_file(const std::string& path) {
  // O_EXCL lets only one process create the file, and mode 0600 applies from the moment it exists.
  // EEXIST is no error: load_key then opens the file that is there.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) {
      return true;
    }
    throw AdCryptError("cannot create the key file " + path + ": " + strerror(errno));
  }
  Key key;
  // The key must reach the disk before a text is sealed with it, since that text could not be
  // opened without it. A short write counts as failure.
  bool written = RAND_bytes(key.bytes, sizeof key.bytes) == 1 &&
                 ::write(fd, key.bytes, sizeof key.bytes) == static_cast<ssize_t>(sizeof key.bytes) &&
                 ::fsync(fd) == 0;
  ::close(fd);
  // A partly written file is removed, because load_key would refuse it on every later call.
  if (!written) {
    ::unlink(path.c_str());
    throw AdCryptError("cannot write the key file " + path);
  }
  return true;
}

void load_key(Key& key) {
  std::string path = ad_crypt_key_path();
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    create_key_file(path);
    fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    throw AdCryptError("cannot open the key file " + path + ": " + strerror(errno));
  }
  struct stat info {};
  // The checks use the open descriptor, not the path, so they apply to the very file that is read
  // below. The mask 077 covers group and others: 0644 leaves 044 and is refused, 0600 leaves 0.
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_uid != geteuid() ||
      (info.st_mode & 077) != 0) {
    ::close(fd);
    throw AdCryptError("the key file " + path +
                       " must be a regular file of this user that no one else may "
                       "read or write");
  }
  unsigned char extra = 0;
  // Reading one byte more must hit the end of the file, which refuses a file longer than the key.
  bool ok = read_all(fd, key.bytes, sizeof key.bytes) && ::read(fd, &extra, 1) == 0;
  ::close(fd);
  if (!ok) {
    throw AdCryptError("the key file " + path + " does not hold a 32-byte key");
  }
}

// Creation can fail and leave ctx null; both users test for that first, and freeing null does
// nothing.
struct CipherContext {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  ~CipherContext() { EVP_CIPHER_CTX_free(ctx); }
};

// Writes the high byte first on every machine, so a text can be opened on another architecture.
// Mode 7 gives 00 00 00 07.
void mode_bytes(int mode, unsigned char out[4]) {
  uint32_t m = static_cast<uint32_t>(mode);
  out[0] = static_cast<unsigned char>(m >> 24);
  out[1] = static_cast<unsigned char>(m >> 16);
  out[2] = static_cast<unsigned char>(m >> 8);
  out[3] = static_cast<unsigned char>(m);
}

}  // namespace

std::string ad_crypt_key_path() {
  // The variable is read on each call, and an empty value counts as unset.
  const char* path = getenv("ZRCOREUTIL_KEY_FILE");
  return path != nullptr && *path != '\0' ? path : "zrcoreutil.key";
}

std::u16string AdEncryptStringMaybeUTF8(const std::u16string& text, int mode) {
  Key key;
  load_key(key);
  std::string plain = utf16_to_utf8(text);
  // Layout: 12 bytes of nonce, the ciphertext, 16 bytes of tag. GCM ciphertext is as long as its
  // plaintext, so 5 bytes of text make 33 sealed bytes, or 44 characters after the prefix.
  std::vector<unsigned char> sealed(kNonceSize + plain.size() + kTagSize);
  unsigned char* nonce = sealed.data();
  // GCM loses its protection if a nonce is used twice with one key, so each call draws a new one.
  if (RAND_bytes(nonce, kNonceSize) != 1) {
    throw AdCryptError("no random bytes for the nonce");
  }
  unsigned char aad[4];
  mode_bytes(mode, aad);
  CipherContext c;
  int n = 0;
  int final_n = 0;
  // The order matters: the update without an output buffer feeds in the mode, the next one
  // encrypts and overwrites n with the bytes written, and the tag exists only after the final
  // step.
  bool ok =
      c.ctx != nullptr && EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, nonce) == 1 &&
      EVP_EncryptUpdate(c.ctx, nullptr, &n, aad, sizeof aad) == 1 &&
      EVP_EncryptUpdate(c.ctx, sealed.data() + kNonceSize, &n,
                        reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) == 1 &&
      EVP_EncryptFinal_ex(c.ctx, sealed.data() + kNonceSize + n, &final_n) == 1 &&
      EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, kTagSize, sealed.data() + kNonceSize + plain.size()) ==
          1;
  // Wiped before the result is tested, so that the throw below leaves no plaintext in this buffer.
  OPENSSL_cleanse(&plain[0], plain.size());
  if (!ok) {
    throw AdCryptError("encryption failed");
  }
  std::string out = kPrefix + base64url(sealed);
  return std::u16string(out.begin(), out.end());
}

std::u16string AdDecryptStringMaybeUTF8(const std::u16string& text, int mode) {
  std::string ascii;
  for (char16_t c : text) {
    if (c > 0x7F) {
      throw AdCryptError("not an encrypted text");
    }
    ascii += static_cast<char>(c);
  }
  std::vector<unsigned char> sealed;
  // The prefix test comes first, as substr(3) would throw another exception type on a shorter
  // text. The size test keeps the subtraction below from wrapping around.
  if (ascii.compare(0, 3, kPrefix) != 0 || !from_base64url(ascii.substr(3), sealed) ||
      sealed.size() < kNonceSize + kTagSize) {
    throw AdCryptError("not an encrypted text");
  }
  // Loaded only once the text has the right form, so a malformed one does not cause a key file to
  // be made.
  Key key;
  load_key(key);
  size_t size = sealed.size() - kNonceSize - kTagSize;
  std::string plain(size, '\0');
  unsigned char aad[4];
  mode_bytes(mode, aad);
  CipherContext c;
  int n = 0;
  int final_n = 0;
  unsigned char* tag = sealed.data() + kNonceSize + size;
  // The tag must be set before the final step, which is where it is compared. Until that succeeds,
  // plain holds unauthenticated bytes and must not be used.
  bool ok = c.ctx != nullptr &&
            EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, key.bytes, sealed.data()) == 1 &&
            EVP_DecryptUpdate(c.ctx, nullptr, &n, aad, sizeof aad) == 1 &&
            EVP_DecryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(&plain[0]), &n,
                              sealed.data() + kNonceSize, static_cast<int>(size)) == 1 &&
            EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, kTagSize, tag) == 1 &&
            EVP_DecryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(&plain[0]) + n, &final_n) == 1;
  if (!ok) {
    OPENSSL_cleanse(&plain[0], plain.size());
    throw AdCryptError("the text was not encrypted with this key and mode, or was changed");
  }
  std::u16string result = utf8_to_utf16(plain);
  OPENSSL_cleanse(&plain[0], plain.size());
  return result;
}
