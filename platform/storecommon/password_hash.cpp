/*
 * Makes and checks salted hashes through crypt. A new hash takes a random setting; a check runs
 * the password through the stored hash, which carries its own setting, and compares the two texts.
 * The UTF-16 overloads convert to UTF-8, use the same path and wipe their converted copy.
 */
#include "platform/storecommon/password_hash.h"

#include <crypt.h>
#include <sys/random.h>
#include <unicode/unistr.h>

#include <cerrno>
#include <memory>
#include <stdexcept>

namespace storecommon {

namespace {

// getrandom may give fewer bytes than asked or be interrupted by a signal, so the loop goes on
// from what is already filled.
void random_bytes(char* out, size_t size) {
  size_t done = 0;
  while (done < size) {
    ssize_t n = getrandom(out + done, size - done, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("no random bytes for a password salt");
    }
    done += static_cast<size_t>(n);
  }
}

std::string new_setting() {
  char rbytes[32];
  random_bytes(rbytes, sizeof rbytes);
  char setting[CRYPT_GENSALT_OUTPUT_SIZE];
  // Tried in order of preference: the second method is used only when the library cannot make a
  // setting for the first.
  for (const char* prefix : {"$y$", "$6$"}) {
    if (crypt_gensalt_rn(prefix, 0, rbytes, sizeof rbytes, setting, sizeof setting) && setting[0] != '*')
      return setting;
  }
  throw std::runtime_error("no password hashing method available");
}

// Hashes into a heap crypt_data (it is 32 KiB) and returns the output, or an empty text on failure.
std::string run_crypt(const std::string& phrase, const std::string& setting) {
  auto data = std::make_unique<crypt_data>();
  data->initialized = 0;
  const char* out = crypt_r(phrase.c_str(), setting.c_str(), data.get());
  std::string result;
  // crypt_r reports failure by null or a text that starts with '*', and neither may pass for a
  // hash.
  if (out && out[0] != '*') result = out;
  // out points into data, so the output is wiped only after it was copied. The volatile access
  // keeps the compiler from dropping these writes.
  for (volatile char& c : data->output) c = 0;
  return result;
}

std::string to_utf8(const std::u16string& text) {
  std::string out;
  // This constructor reads the caller's buffer in place, and false says that no terminator is
  // promised.
  icu::UnicodeString(false, text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
  return out;
}

void wipe(std::string& text) {
  for (volatile char& c : text) c = 0;
  text.clear();
}

bool equal_in_constant_time(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Gathers the differences over the whole length, so the time taken does not tell where the first
  // one lies.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

}  // namespace

std::string hash_password(const std::string& password) {
  std::string hash = run_crypt(password, new_setting());
  if (hash.empty()) throw std::runtime_error("password hashing failed");
  return hash;
}

std::string hash_password(const std::u16string& password) {
  std::string phrase = to_utf8(password);
  std::string hash = run_crypt(phrase, new_setting());
  // Wiped before the throw below, so a failed hash leaves no converted password behind.
  wipe(phrase);
  if (hash.empty()) throw std::runtime_error("password hashing failed");
  return hash;
}

bool check_password(const std::string& password, const std::string& stored_hash) {
  // Keeps malformed text from reaching crypt as a setting.
  if (!is_password_hash(stored_hash)) return false;
  std::string hash = run_crypt(password, stored_hash);
  return !hash.empty() && equal_in_constant_time(hash, stored_hash);
}

bool check_password(const std::u16string& password, const std::string& stored_hash) {
  std::string phrase = to_utf8(password);
  bool ok = check_password(phrase, stored_hash);
  wipe(phrase);
  return ok;
}

bool is_password_hash(const std::string& text) {
  // The length of the hash part after the last '$', by method.
  size_t hash_length = 0;
  if (text.rfind("$y$", 0) == 0) hash_length = 43;
  if (text.rfind("$6$", 0) == 0) hash_length = 86;
  if (text.rfind("$2b$", 0) == 0) hash_length = 53;
  if (hash_length == 0) return false;
  size_t last = text.rfind('$');
  // In a bare "$6$" the last '$' is at index 2, part of the prefix, so it is refused before the
  // length is compared.
  if (last < 3 || text.size() - last - 1 != hash_length) return false;
  for (size_t i = last + 1; i < text.size(); ++i) {
    char c = text[i];
    if (!(c == '.' || c == '/' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')))
      return false;
  }
  return crypt_checksalt(text.c_str()) == CRYPT_SALT_OK;
}

void check_password_dummy(const std::string& password) {
  // Made once, on the first call, by the method new hashes use, so that a check against it costs
  // what theirs do.
  static const std::string dummy = hash_password(std::string("a password that nobody has"));
  check_password(password, dummy);
}

void check_password_dummy(const std::u16string& password) {
  std::string phrase = to_utf8(password);
  check_password_dummy(phrase);
  wipe(phrase);
}

}  // namespace storecommon
