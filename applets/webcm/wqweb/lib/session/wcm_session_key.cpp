/*
 * Turns one secret file into two keys and uses them to sign session tokens and to encrypt the
 * stored password. The constructor finds the file, makes it when absent, checks it and derives
 * both keys; usable_ becomes true only at its very end. sign, verify, seal and open test that
 * flag, so an object whose constructor stopped early answers with an empty text or false, and
 * problem_ tells why.
 */
#include "applets/webcm/wqweb/lib/session/wcm_session_key.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "applets/webcm/wqweb/lib/wqw_config.h"

namespace {

constexpr size_t k_key_size = 32;
constexpr size_t k_nonce_size = 12;
constexpr size_t k_tag_size = 16;
const char k_hex[] = "0123456789abcdef";

// High half first: the byte 0xAF becomes "af". from_hex accepts exactly this form.
std::string to_hex(const unsigned char* data, size_t n) {
  std::string out;
  out.reserve(2 * n);
  for (size_t i = 0; i < n; ++i) {
    out += k_hex[data[i] >> 4];
    out += k_hex[data[i] & 15];
  }
  return out;
}

bool from_hex(const std::string& text, std::string& out) {
  if (text.size() % 2 != 0) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    const char* hi = std::strchr(k_hex, text[i]);
    const char* lo = std::strchr(k_hex, text[i + 1]);
    // strchr also finds the terminator of k_hex, so a zero byte in the text would pass as a digit
    // of value 16 without its own test. Upper-case digits are refused.
    if (text[i] == '\0' || text[i + 1] == '\0' || hi == nullptr || lo == nullptr) return false;
    out += static_cast<char>(((hi - k_hex) << 4) | (lo - k_hex));
  }
  return true;
}

bool random_bytes(unsigned char* out, size_t n) {
  while (n > 0) {
    const ssize_t got = getrandom(out, n, 0);
    // An interrupted call is repeated and a short one continued; any other failure gives false, so
    // the caller must not use the buffer.
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    out += got;
    n -= static_cast<size_t>(got);
  }
  return true;
}

// The key must be k_key_size bytes long and out must hold 32, the size of a SHA-256 result.
void hmac(const unsigned char* key, const std::string& text, unsigned char out[32]) {
  unsigned int length = 32;
  HMAC(EVP_sha256(), key, static_cast<int>(k_key_size), reinterpret_cast<const unsigned char*>(text.data()),
       text.size(), out, &length);
}

// Makes the key file: written under a private name, then linked into place, so that no process ever reads a
// half-written key and two processes making it at once agree on one.
bool make_key_file(const std::string& path) {
  unsigned char key[k_key_size];
  if (!random_bytes(key, sizeof key)) return false;
  const std::string text = to_hex(key, sizeof key) + "\n";
  OPENSSL_cleanse(key, sizeof key);
  // The temporary file lies beside the final one because a hard link cannot cross file systems.
  // mkstemp overwrites the six X characters in place, so it needs the string's own buffer.
  std::string temp = path + ".XXXXXX";
  const int fd = mkstemp(&temp[0]);  // 0600
  if (fd < 0) return false;
  const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  const bool closed = ::close(fd) == 0;
  // EEXIST counts as success: another process linked its key first, and the constructor then opens
  // that one. errno is tested before unlink can change it.
  const bool linked = written && closed && (::link(temp.c_str(), path.c_str()) == 0 || errno == EEXIST);
  ::unlink(temp.c_str());
  return linked;
}

}  // namespace

std::string WCM_SessionKey::path() {
  // A setting that is not empty wins over the configuration folder. With neither, the result is
  // empty and the constructor gives up.
  const char* setting = std::getenv("WQWEB_SESSION_KEY_FILE");
  if (setting != nullptr && *setting != '\0') return setting;
  char dir[WQW_Config::k_config_dir_size];
  WQW_Config::get_config_dir(dir);
  return dir[0] != '\0' ? std::string(dir) + "/session.key" : std::string();
}

WCM_SessionKey::WCM_SessionKey() {
  const std::string file = path();
  if (file.empty()) {
    problem_ = "no configuration folder for the session key";
    return;
  }
  // A symbolic link in the last place fails with an error other than ENOENT, so it is neither
  // followed nor taken as a reason to make a key.
  int fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0 && errno == ENOENT) {
    if (!make_key_file(file)) {
      problem_ = "cannot make the session key file " + file;
      return;
    }
    fd = ::open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  }
  if (fd < 0) {
    problem_ = "cannot open the session key file " + file;
    return;
  }
  struct stat st;
  char text[2 * k_key_size + 2] = {0};
  // The checks use the open descriptor, so they concern the very file that is read. Mode 0600 &
  // 077 is 0 and passes; 0640 & 077 is 040 and is refused.
  const bool private_file =
      fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() && (st.st_mode & 077) == 0;
  const ssize_t got = private_file ? ::read(fd, text, sizeof text - 1) : -1;
  ::close(fd);
  if (!private_file) {
    problem_ = "the session key file " + file + " is not a private file of this user";
    return;
  }
  // A failed read gives an empty text, which the length test below turns away. The buffer takes 65
  // characters: 64 digits and the newline that make_key_file adds.
  std::string digits(text, got > 0 ? static_cast<size_t>(got) : 0);
  if (!digits.empty() && digits.back() == '\n') digits.pop_back();
  std::string master;
  if (digits.size() != 2 * k_key_size || !from_hex(digits, master)) {
    problem_ = "the session key file " + file + " does not hold a key";
    return;
  }
  // Two keys of their own for the two uses, so that a signature never serves as a cipher key.
  const unsigned char* m = reinterpret_cast<const unsigned char*>(master.data());
  hmac(m, "wqweb session token", token_key_);
  hmac(m, "wqweb session password", unique_key_);
  // Only the derived keys are needed from here on, so the master key is wiped from memory.
  OPENSSL_cleanse(&master[0], master.size());
  usable_ = true;
}

std::string WCM_SessionKey::sign(const std::string& text) const {
  if (!usable_) return std::string();
  unsigned char mac[32];
  hmac(token_key_, text, mac);
  return to_hex(mac, sizeof mac);
}

bool WCM_SessionKey::verify(const std::string& text, const std::string& signature) const {
  const std::string expected = sign(text);
  // Without a key the expected text is empty and an empty signature would match it, hence the test
  // of usable_. The sizes are compared first because CRYPTO_memcmp reads the same number of bytes
  // from both.
  return usable_ && signature.size() == expected.size() &&
         CRYPTO_memcmp(signature.data(), expected.data(), expected.size()) == 0;
}

std::string WCM_SessionKey::seal(const std::string& plain) const {
  if (!usable_) return std::string();
  unsigned char nonce[k_nonce_size];
  // GCM must not use a nonce twice under one key, so without fresh random bytes nothing is sealed.
  if (!random_bytes(nonce, sizeof nonce)) return std::string();
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // GCM output is as long as its input, so the tag goes directly behind it. A password of 8 bytes
  // gives 12 + 8 + 16 = 36 bytes, or 72 digits.
  std::string out(plain.size() + k_tag_size, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
  int n = 0, tail = 0;
  if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, unique_key_, nonce) != 1 ||
      EVP_EncryptUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(plain.data()),
                        static_cast<int>(plain.size())) != 1 ||
      EVP_EncryptFinal_ex(ctx.get(), o + n, &tail) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, k_tag_size, o + plain.size()) != 1) {
    return std::string();
  }
  return to_hex(nonce, sizeof nonce) + to_hex(o, out.size());
}

bool WCM_SessionKey::open(const std::string& sealed, std::string& plain) const {
  std::string bytes;
  // The minimum size keeps the subtraction below from wrapping round. Exactly 28 bytes are a
  // sealed empty text.
  if (!usable_ || !from_hex(sealed, bytes) || bytes.size() < k_nonce_size + k_tag_size) return false;
  const unsigned char* b = reinterpret_cast<const unsigned char*>(bytes.data());
  const size_t length = bytes.size() - k_nonce_size - k_tag_size;
  std::unique_ptr<EVP_CIPHER_CTX, void (*)(EVP_CIPHER_CTX*)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
  // The extra byte gives the cipher a real buffer even for an empty text; it is left out of the
  // result.
  std::string out(length + 1, '\0');
  unsigned char* o = reinterpret_cast<unsigned char*>(&out[0]);
  int n = 0, tail = 0;
  unsigned char tag[k_tag_size];
  std::memcpy(tag, b + k_nonce_size + length, k_tag_size);
  // The tag has to be set before the final call, which is where it is checked. Until that succeeds
  // the decrypted bytes are unproven, so plain is assigned only afterwards and stays unchanged on
  // failure.
  if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, unique_key_, b) != 1 ||
      EVP_DecryptUpdate(ctx.get(), o, &n, b + k_nonce_size, static_cast<int>(length)) != 1 ||
      EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, k_tag_size, tag) != 1 ||
      EVP_DecryptFinal_ex(ctx.get(), o + n, &tail) != 1) {
    return false;
  }
  plain.assign(out.data(), length);
  return true;
}
