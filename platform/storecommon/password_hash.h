// Salted password hashes in the crypt(3) format. Only hashes are ever stored; a login is checked by hashing
// the offered password with the stored setting.
#ifndef STORECOMMON_PASSWORD_HASH_H
#define STORECOMMON_PASSWORD_HASH_H

#include <string>

namespace storecommon {

// Passwords come as UTF-16 (the change-request side) or as UTF-8 bytes (the version-control side); both
// hash the UTF-8 form.
// A new hash of the password with a fresh random salt (yescrypt when available, else SHA-512 crypt).
std::string hash_password(const std::u16string& password);
std::string hash_password(const std::string& password);
// True when the password hashes to the stored hash. A malformed stored hash never matches.
bool check_password(const std::u16string& password, const std::string& stored_hash);
bool check_password(const std::string& password, const std::string& stored_hash);
// True when the text has the form of a hash this module accepts (used to take ready hashes from a fixture).
bool is_password_hash(const std::string& text);
// Spends the time of one check against a hash that matches nothing, so that an unknown user costs what a
// known one costs.
void check_password_dummy(const std::u16string& password);
void check_password_dummy(const std::string& password);

}  // namespace storecommon

// The change-request stand-in names these in its own namespace.
namespace zrstore {
using storecommon::check_password;
using storecommon::check_password_dummy;
using storecommon::hash_password;
using storecommon::is_password_hash;
}  // namespace zrstore

#endif  // STORECOMMON_PASSWORD_HASH_H
