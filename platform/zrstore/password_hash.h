// Salted password hashes in the crypt(3) format. Only hashes are ever stored; a login is checked by hashing
// the offered password with the stored setting.
#pragma once

#include <string>

namespace zrstore {

// A new hash of the password with a fresh random salt (yescrypt when available, else SHA-512 crypt).
std::string hash_password(const std::u16string& password);
// True when the password hashes to the stored hash. A malformed stored hash never matches.
bool check_password(const std::u16string& password, const std::string& stored_hash);
// True when the text has the form of a hash this module accepts (used to take ready hashes from a fixture).
bool is_password_hash(const std::string& text);
// Spends the time of one check against a hash that matches nothing, so that an unknown user costs what a
// known one costs.
void check_password_dummy(const std::u16string& password);

}  // namespace zrstore
