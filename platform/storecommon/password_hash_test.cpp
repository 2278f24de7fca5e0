/*
 * Checks hashing and checking against each other through the public functions: salting, agreement
 * of the two encodings, and refusal of malformed stored text. No hash is written out as an
 * expected value, since the salt differs on each run.
 */
#include "platform/storecommon/password_hash.h"

#include <gtest/gtest.h>

namespace storecommon {
namespace {

TEST(PasswordHash, StoresOnlySaltedHashesThatCheckTheirOwnPassword) {
  std::string first = hash_password(u"correct horse");
  std::string second = hash_password(u"correct horse");
  EXPECT_TRUE(is_password_hash(first));
  EXPECT_EQ(first.find("correct"), std::string::npos);
  EXPECT_NE(first, second) << "each hash has its own salt";
  EXPECT_TRUE(check_password(u"correct horse", first));
  EXPECT_TRUE(check_password(u"correct horse", second));
  // A password one character short, and an empty one, must fail as any other wrong one does.
  EXPECT_FALSE(check_password(u"correct hors", first));
  EXPECT_FALSE(check_password(u"", first));
  EXPECT_TRUE(check_password(u"p\u00e4ssw\u00f6rd \u4e2d", hash_password(u"p\u00e4ssw\u00f6rd \u4e2d")));
}

TEST(PasswordHash, Utf8AndUtf16FormsOfOnePasswordAgree) {
  std::string from_utf16 = hash_password(u"p\u00e4ss");
  // The bytes C3 A4 are the UTF-8 form of U+00E4, so both hashes are of the same bytes.
  std::string from_utf8 = hash_password(std::string("p\xc3\xa4ss"));
  EXPECT_TRUE(check_password(std::string("p\xc3\xa4ss"), from_utf16));
  EXPECT_TRUE(check_password(u"p\u00e4ss", from_utf8));
  EXPECT_FALSE(check_password(std::string("p\xe4ss"), from_utf16)) << "Latin-1 bytes are another password";
}

TEST(PasswordHash, MalformedStoredHashesNeverMatch) {
  struct Case {
    // "$y$j9T$" has a known prefix but no characters after its last '$', where 43 are required.
    const char* stored;
  } cases[] = {{""}, {"*"}, {"plain-text-password"}, {"$1$abc$def"}, {"$y$"}, {"$6$"}, {"$y$j9T$"}};
  for (const Case& c : cases) {
    EXPECT_FALSE(is_password_hash(c.stored)) << c.stored;
    // One row stores this very password as plain text, so a direct comparison of the texts would
    // show here.
    EXPECT_FALSE(check_password(u"plain-text-password", c.stored)) << c.stored;
    EXPECT_FALSE(check_password(u"", c.stored)) << c.stored;
  }
}

}  // namespace
}  // namespace storecommon
