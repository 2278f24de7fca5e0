// The single sign-on password file: -sso_password through the real program, the stored text read at start,
// and the single sign-on check of the login.
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include "server/tav/zrrpc/sso_password_file.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/zrcoreutil/ad_string_crypt.h"

namespace {

using zrrpc_test::ServerProcess;
using zrrpc_test::TempDir;

const std::string kPassword30 = "abcdefghij-klmnopqrst-uvwxyz-0";  // exactly 30 bytes

int file_mode(const std::string& path) {
  struct stat info {};
  // The mask keeps the permission, set-id and sticky bits and drops the file type; a failed stat
  // gives -1, which equals no mode.
  return stat(path.c_str(), &info) == 0 ? static_cast<int>(info.st_mode & 07777) : -1;
}

bool exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Decrypts the program's output with the same key file, in this process.
std::string decrypt_twice(const std::string& key_file, const std::string& text) {
  // The cipher takes its key from the file this variable names, so it must be set before the first
  // decryption; it is removed again on both paths.
  setenv("ZRCOREUTIL_KEY_FILE", key_file.c_str(), 1);
  std::u16string wide(text.begin(), text.end());
  std::string plain;
  try {
    // Two rounds in mode 7 undo the two rounds the option applies; one round would leave text that
    // is still encrypted.
    std::u16string once = AdDecryptStringMaybeUTF8(AdDecryptStringMaybeUTF8(wide, 7), 7);
    plain = ZrRpc::utf8_text(Kesh::UString(once));
  } catch (const AdCryptError& error) {
    plain = std::string("not decrypted: ") + error.what();
  }
  unsetenv("ZRCOREUTIL_KEY_FILE");
  return plain;
}

TEST(ZrrpcSsoPassword, OptionChecksEncryptsPrintsAndWritesTheTemporaryFile) {
  const std::string long_password = kPassword30 + " and more, with blanks";
  struct Case {
    const char* what;
    std::vector<std::string> args;
    int exit_code;
    const char* error;     // the whole of standard error; null: not checked
    std::string password;  // expected in the written file once decrypted; empty: nothing is written
  };
  // The command ends with -1 on refusal, which the parent sees as 255 because an exit status keeps
  // only its low eight bits. On success the option adds nothing to standard error, so the masked
  // command-line trace is what ends it there.
  const Case cases[] = {
      {"no value", {"-sso_password"}, 255, "Must specify a SSO password.\n", ""},
      {"29 bytes",
       {"-sso_password", kPassword30.substr(1)},
       255,
       "The SSO password must be at least 30 characters in length.\n",
       ""},
      {"exactly 30 bytes",
       {"-sso_password", kPassword30},
       0,
       "\"-sso_password\" \"********\"\n",
       kPassword30},
      {"after other options, never starting the server",
       {"-verbose", "-port", "0", "-sso_password", long_password},
       0,
       nullptr,
       long_password},
  };
  for (const Case& c : cases) {
    // A new directory for each case keeps a key or a written file of one case from satisfying the
    // checks of the next.
    TempDir dir("zrrpc_sso");
    std::string key = dir.file("sso.key");
    ServerProcess program;
    program.set_working_directory(dir.path());
    // Every diagnostic on: the command-line trace must not show the password.
    ASSERT_TRUE(program.start(c.args, {"ZRCOREUTIL_KEY_FILE=" + key, "ZR_DIAGNOSTICS=66,19"})) << c.what;
    ASSERT_TRUE(program.wait_exit()) << c.what;
    EXPECT_EQ(program.exit_code(), c.exit_code) << c.what << "\n" << program.standard_error();
    std::string error = program.standard_error();
    // The diagnostics' command-line trace comes first; the option's own text ends standard error.
    if (c.error != nullptr) {
      std::string expected = c.error;
      EXPECT_TRUE(error.size() >= expected.size() &&
                  error.compare(error.size() - expected.size(), expected.size(), expected) == 0)
          << c.what << ": " << error;
    }
    EXPECT_NE(error.find("\"-sso_password\""), std::string::npos) << c.what << ": traced command line";
    EXPECT_EQ(error.find(kPassword30), std::string::npos) << c.what << ": the password reached a log";
    EXPECT_FALSE(exists(dir.file("sso.properties"))) << c.what;
    if (c.password.empty()) {
      EXPECT_EQ(program.standard_output(), "") << c.what;
      EXPECT_FALSE(exists(dir.file("sso.properties.temp"))) << c.what;
      continue;
    }
    const std::string prefix = "Encrypted SSO client password: ";
    const std::string& out = program.standard_output();
    ASSERT_EQ(out.compare(0, prefix.size(), prefix), 0) << c.what << ": " << out;
    ASSERT_EQ(out.back(), '\n') << c.what;
    // Cuts the prefix and the closing newline: the prefix has 31 characters, so the text starts at
    // offset 31 and is 32 shorter than the output.
    std::string text = out.substr(prefix.size(), out.size() - prefix.size() - 1);
    // The reader at start stops at the first white space, so a blank inside the text would cut it
    // short.
    EXPECT_EQ(text.find_first_of(" \t\r\n"), std::string::npos) << c.what << ": one word";
    EXPECT_EQ(zrrpc_test::read_file(dir.file("sso.properties.temp")), text + "\n") << c.what;
    EXPECT_EQ(file_mode(dir.file("sso.properties.temp")), 0600) << c.what;
    EXPECT_EQ(file_mode(key), 0600) << c.what << ": the key file is made owner-only";
    EXPECT_EQ(decrypt_twice(key, text), c.password) << c.what;
  }
}

TEST(ZrrpcSsoPassword, UnusableKeyFileRefusesTheOption) {
  TempDir dir("zrrpc_sso_key");
  std::string key = dir.file("sso.key");
  FILE* file = fopen(key.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  fwrite(std::string(32, 'k').data(), 1, 32, file);
  fclose(file);
  // Fixes the mode at 0644 whatever the umask, so that others can read the key file before the
  // program opens it.
  chmod(key.c_str(), 0644);
  ServerProcess program;
  program.set_working_directory(dir.path());
  ASSERT_TRUE(program.start({"-sso_password", kPassword30}, {"ZRCOREUTIL_KEY_FILE=" + key}));
  ASSERT_TRUE(program.wait_exit());
  EXPECT_EQ(program.exit_code(), 255);
  // Encryption comes before printing and writing, so a failure there leaves neither output nor
  // file.
  EXPECT_EQ(program.standard_output(), "");
  EXPECT_NE(program.standard_error().find("Cannot encrypt the SSO password: "), std::string::npos);
  EXPECT_FALSE(exists(dir.file("sso.properties.temp")));
}

// The stored text and the key of this test process live in a directory of their own while it runs.
class StoredSsoText : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(getcwd(cwd_, sizeof cwd_), nullptr);
    // The properties file is opened by its bare name, so the whole process moves into the
    // temporary directory; the old one is noted first for the way back.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);
    setenv("ZRCOREUTIL_KEY_FILE", dir_.file("sso.key").c_str(), 1);
  }
  void TearDown() override {
    write_properties(nullptr);
    ZrRpc::read_sso_password_file();
    unsetenv("ZRCOREUTIL_KEY_FILE");
    ASSERT_EQ(chdir(cwd_), 0);
  }
  void write_properties(const char* content) {
    unlink("sso.properties");
    if (content != nullptr) {
      FILE* file = fopen("sso.properties", "wb");
      ASSERT_NE(file, nullptr);
      fputs(content, file);
      fclose(file);
    }
  }
  // The login's check: the refusal's catalogue identifier, or "accepted:" and the decrypted password.
  static std::string check(const std::string& password) {
    try {
      Kesh::UString secret = ZrRpc::check_sso_client_password(Kesh::UString(Kesh::Utf8String(password)),
                                                              Kesh::UString(L"SAMPL"));
      return "accepted:" + ZrRpc::utf8_text(secret);
    } catch (const ZrRpc::LoginException& refusal) {
      // The first ten characters of the message are its identifier, such as TXLSV1055E; with the
      // reason and the dbset a refusal reads "47 TXLSV1055E SAMPL".
      std::string text = ZrRpc::utf8_text(refusal.message().message_string());
      return std::to_string(refusal.tav_reason_code()) + " " + text.substr(0, 10) + " " +
             ZrRpc::utf8_text(refusal.text());
    }
  }

  TempDir dir_{"zrrpc_sso_stored"};
  char cwd_[4096] = {};
};

TEST_F(StoredSsoText, LoginCheckAcceptsOnlyTheStoredText) {
  std::u16string made =
      AdEncryptStringMaybeUTF8(AdEncryptStringMaybeUTF8(u"the single sign-on client secret", 7), 7);
  std::string stored(made.begin(), made.end());
  std::string other = stored;
  // Swaps the last character for one that surely differs and keeps the length, so only the
  // comparison of contents can refuse it.
  other[other.size() - 1] = other.back() == 'A' ? 'B' : 'A';
  struct Case {
    const char* what;
    const char* file;  // null: no file
    std::string sent;
    std::string expected;
  };
  const std::string with_word = stored + " trailing words\nsecond line\n";
  const std::string line = stored + "\n";
  // The case without a file must stay first: the reader then returns before assigning, so text
  // loaded by an earlier case would still be in force. The last case passes the comparison, since
  // the same text is stored and sent, and is refused only when decryption fails, with the same
  // entry as a mismatch.
  const Case cases[] = {
      {"no file: single sign-on is off", nullptr, stored, "47 TXLSV1055E SAMPL"},
      {"empty file: off as well", "", stored, "47 TXLSV1055E SAMPL"},
      {"the stored text", line.c_str(), stored, "accepted:the single sign-on client secret"},
      {"one character differs", line.c_str(), other, "47 TXLSV1056E SAMPL"},
      {"a prefix of the stored text", line.c_str(), stored.substr(0, 20), "47 TXLSV1056E SAMPL"},
      {"only the first word is stored", with_word.c_str(), stored,
       "accepted:the single sign-on client secret"},
      {"a stored text of another key", "ZR1AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\n",
       "ZR1AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", "47 TXLSV1056E SAMPL"},
  };
  for (const Case& c : cases) {
    write_properties(c.file);
    // The check looks only at the text held in memory, so each new file must be read before it
    // counts.
    ZrRpc::read_sso_password_file();
    EXPECT_EQ(check(c.sent), c.expected) << c.what;
  }
  // Loads the file again because the last case left another text in memory; the getter hands back
  // the encrypted first word, not the decrypted secret.
  write_properties(with_word.c_str());
  ZrRpc::read_sso_password_file();
  EXPECT_EQ(ZrRpc::utf8_text(ZrRpc::stored_sso_password()), stored);
}

}  // namespace
