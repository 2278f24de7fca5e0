// The secret of the session file: it signs the session tokens handed to clients, so that a token cannot be
// made up, altered or moved to another session, and it encrypts the password kept in the file, so that a
// reader of the file cannot recover it.
//
// The key is 32 random bytes, written as 64 hexadecimal digits in the file named by the setting
// WQWEB_SESSION_KEY_FILE (default "session.key" in the configuration folder of "wqweb"). The file is made
// on first use, exclusively and owner-only (0600); a key file that is not a regular file of this user, or
// that others may read or change, is refused. No key is built in: without a usable key file no token is
// issued or accepted and no password is written.
#ifndef WQWEB_WCM_SESSION_KEY_H
#define WQWEB_WCM_SESSION_KEY_H

#include <string>

class WCM_SessionKey {
 public:
  // Loads the key file, making it when it does not exist yet.
  WCM_SessionKey();

  bool usable() const { return usable_; }
  // Why the key is not usable ("" when it is).
  const std::string& problem() const { return problem_; }
  // The path of the key file in force.
  static std::string path();

  // HMAC-SHA-256 of the text under the token key, in lower-case hexadecimal ("" without a key).
  std::string sign(const std::string& text) const;
  // True when `signature` is sign(text); compared in constant time.
  bool verify(const std::string& text, const std::string& signature) const;
  // AES-256-GCM of the text under the password key with a fresh random nonce, as hexadecimal of nonce,
  // ciphertext and tag; "" on failure.
  std::string seal(const std::string& plain) const;
  // The text of a sealed value; false when it was not sealed under this key or was altered.
  bool open(const std::string& sealed, std::string& plain) const;

 private:
  bool usable_ = false;
  std::string problem_;
  unsigned char token_key_[32];
  unsigned char unique_key_[32];
};

#endif  // WQWEB_WCM_SESSION_KEY_H
