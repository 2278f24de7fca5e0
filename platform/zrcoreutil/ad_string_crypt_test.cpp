// The string encryption: round trips, refusal of changed or foreign texts, and the key file's setting and
// permissions.
#include "platform/zrcoreutil/ad_string_crypt.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// A key file path in a fresh directory, set as the setting for the test's length.
class KeyFileSetting : public ::testing::Test {
 protected:
  // Only the directory is made; the key file is left missing so that a test's first encryption
  // creates it.
  void SetUp() override {
    char pattern[] = "/tmp/zrcoreutil_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    key_ = dir_ + "/sso.key";
    // The last argument 1 replaces a value the environment may already hold.
    setenv("ZRCOREUTIL_KEY_FILE", key_.c_str(), 1);
  }
  // The key file goes first, because rmdir removes only an empty directory.
  void TearDown() override {
    unsetenv("ZRCOREUTIL_KEY_FILE");
    unlink(key_.c_str());
    rmdir(dir_.c_str());
  }
  // Permission bits of the key file, or -1 when there is none, which equals no real mode.
  int key_mode() const {
    struct stat info {};
    return stat(key_.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
  }

  std::string dir_;
  std::string key_;
};

TEST_F(KeyFileSetting, TextsComeBackWholeAndAsOneWord) {
  const std::u16string texts[] = {u"", u"a", u"a client password of more than thirty bytes",
                                  u"gr\u00fc\u00dfe \u4e16\u754c \U0001F600 with blanks\tand tabs"};
  for (const std::u16string& text : texts) {
    std::u16string once = AdEncryptStringMaybeUTF8(text, 7);
    // Encrypting the result again shows that sealed text is itself valid input; it takes two
    // decryptions to undo.
    std::u16string twice = AdEncryptStringMaybeUTF8(once, 7);
    for (char16_t c : twice) {
      EXPECT_TRUE(c > 0x20 && c < 0x7F) << "printable ASCII without white space";
    }
    EXPECT_NE(once, text);
    EXPECT_EQ(AdDecryptStringMaybeUTF8(AdDecryptStringMaybeUTF8(twice, 7), 7), text);
    EXPECT_NE(AdEncryptStringMaybeUTF8(text, 7), once) << "a fresh nonce each time";
  }
  EXPECT_EQ(ad_crypt_key_path(), key_);
  EXPECT_EQ(key_mode(), 0600) << "made owner-only on first use";
}

TEST_F(KeyFileSetting, ChangedForeignOrOtherModeTextsAreRefused) {
  std::u16string good = AdEncryptStringMaybeUTF8(u"a client password of more than thirty bytes", 7);
  std::u16string flipped = good;
  // Picks whichever letter differs from the present one. Index 10 lies within the encoded nonce,
  // so the text still decodes and it is authentication that must refuse it.
  flipped[10] = flipped[10] == u'A' ? u'B' : u'A';
  // The shortened text still decodes to more than the 28 bytes of nonce and tag, so it too gets as
  // far as authentication.
  struct Case {
    const char* what;
    std::u16string text;
    int mode;
  } cases[] = {
      {"one character changed", flipped, 7},
      {"cut short", good.substr(0, good.size() - 2), 7},
      {"another mode", good, 6},
      {"not an encrypted text", u"plain password", 7},
      {"empty", u"", 7},
      {"not ASCII", u"ZR1\u00e9", 7},
  };
  for (const Case& c : cases) {
    EXPECT_THROW(AdDecryptStringMaybeUTF8(c.text, c.mode), AdCryptError) << c.what;
  }
  // Another key cannot read it either.
  unlink(key_.c_str());
  // This call makes a new key file with other random bytes, so the failure comes from the wrong
  // key, not from a missing file.
  EXPECT_THROW(AdDecryptStringMaybeUTF8(good, 7), AdCryptError);
}

TEST_F(KeyFileSetting, KeyFilesOthersCanReadOrOfTheWrongSizeAreRefused) {
  struct Case {
    const char* what;
    std::string content;
    int mode;
  } cases[] = {
      {"readable by others", std::string(32, 'k'), 0644},
      {"writable by the group", std::string(32, 'k'), 0620},
      {"too short", std::string(31, 'k'), 0600},
      {"too long", std::string(33, 'k'), 0600},
  };
  for (const Case& c : cases) {
    unlink(key_.c_str());
    FILE* file = fopen(key_.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    fwrite(c.content.data(), 1, c.content.size(), file);
    fclose(file);
    // fopen creates the file with a mode that depends on the umask, so the case's mode is set
    // explicitly.
    chmod(key_.c_str(), static_cast<mode_t>(c.mode));
    EXPECT_THROW(AdEncryptStringMaybeUTF8(u"x", 7), AdCryptError) << c.what;
  }
}

}  // namespace
