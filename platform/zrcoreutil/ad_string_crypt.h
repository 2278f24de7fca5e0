// String encryption of the change-request core library: texts are encrypted with AES-256-GCM under a key
// held in a key file, and come back as one word of printable characters ("ZR1" and base64url), so they can
// be stored on one line and sent as a password.
//
// The key file is the file named by the environment variable ZRCOREUTIL_KEY_FILE, else "zrcoreutil.key" in
// the current directory. When it does not exist it is made on first use with 32 random bytes, owner-only;
// a key file that others may read or write is refused.
#ifndef ZRCOREUTIL_AD_STRING_CRYPT_H
#define ZRCOREUTIL_AD_STRING_CRYPT_H

#include <stdexcept>
#include <string>

// Why a text could not be encrypted or decrypted: no usable key file, or a text that was not made with this
// key and mode (changed, cut, or not an encrypted text at all). The message never holds the text itself.
class AdCryptError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Encrypts the text (as UTF-8) under the key; the mode is bound into the result, so only the same mode
// decrypts it. Each call uses a fresh nonce, so the same text gives a different result every time.
std::u16string AdEncryptStringMaybeUTF8(const std::u16string& text, int mode);

// Decrypts a text of AdEncryptStringMaybeUTF8 made with the same key and mode; throws AdCryptError otherwise.
std::u16string AdDecryptStringMaybeUTF8(const std::u16string& text, int mode);

// The path of the key file that the two routines use.
std::string ad_crypt_key_path();

#endif
