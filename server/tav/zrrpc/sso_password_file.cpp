#include "server/tav/zrrpc/sso_password_file.h"

#include "server/tav/common/option_table.h"
#include "server/tav/common/process_end.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "lib/pellutil/umessage.h"
#include "platform/zrcoreutil/ad_string_crypt.h"

namespace ZrRpc {

using TavCommon::print_to_stderr;

namespace {

constexpr size_t kMinimumPasswordBytes = 30;
constexpr size_t kMaximumWordBytes = 2047;
constexpr int kEncryptionMode = 7;
constexpr int kReasonLoginRefused = 47;
constexpr int kMsgSsoNotSupported = 154;
constexpr int kMsgSsoUnknownPassword = 155;

// Written once by start-up before any worker exists, then only read; a plain UTF-16 copy can be read by many
// threads at once.
std::u16string g_stored_text;

std::u16string to_u16(const Kesh::UString& text) { return std::u16string(text.c_str(), text.length()); }

// Equal in time that depends only on the lengths, so a client cannot learn the stored text by timing.
bool same_text(const std::u16string& a, const std::u16string& b) {
  size_t longest = a.size() > b.size() ? a.size() : b.size();
  unsigned difference = a.size() == b.size() ? 0u : 1u;
  for (size_t i = 0; i < longest; ++i) {
    char16_t x = i < a.size() ? a[i] : 0;
    char16_t y = i < b.size() ? b[i] : 0;
    difference |= static_cast<unsigned>(x ^ y);
  }
  return difference == 0;
}

[[noreturn]] void refuse_login(int entry, const Kesh::UString& dbset) {
  throw LoginException(
      kReasonLoginRefused,
      Kesh::UMessage(zrrpc_catalogue, entry, Kesh::UMessage::Arg::nil, Kesh::UMessage::Arg::nil), dbset);
}

}  // namespace

void sso_password_command(int argc, char** argv, int index) {
  if (index + 1 >= argc || argv[index + 1] == nullptr) {
    print_to_stderr("Must specify a SSO password.\n");
    TavCommon::exit_process(-1);
  }
  char* value = argv[index + 1];
  std::string password = value;
  // The password stays visible in the process list only as long as it must.
  memset(value, 'x', strlen(value));
  if (password.size() < kMinimumPasswordBytes) {
    print_to_stderr("The SSO password must be at least 30 characters in length.\n");
    TavCommon::exit_process(-1);
  }
  std::u16string encrypted;
  try {
    Kesh::UString text{Kesh::Utf8String(password)};
    encrypted =
        AdEncryptStringMaybeUTF8(AdEncryptStringMaybeUTF8(to_u16(text), kEncryptionMode), kEncryptionMode);
  } catch (const AdCryptError& error) {
    print_to_stderr("Cannot encrypt the SSO password: %s\n", error.what());
    TavCommon::exit_process(-1);
  }
  std::fill(password.begin(), password.end(), '\0');
  Kesh::UString result(encrypted);
  printf("Encrypted SSO client password: %s\n", utf8_text(result).c_str());
  fflush(stdout);
  write_sso_password_file(result);
}

void write_sso_password_file(const Kesh::UString& text) {
  // The file lets anyone who reads it log in as any user by single sign-on: owner-only, also when it
  // already existed with wider rights, and never through a link planted under its name.
  int fd = ::open("sso.properties.temp", O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0 || fchmod(fd, 0600) != 0) {
    TavCommon::exit_process(-1);
  }
  std::string line = utf8_text(text) + "\n";
  const char* bytes = line.data();
  size_t left = line.size();
  while (left > 0) {
    ssize_t n = ::write(fd, bytes, left);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      ::close(fd);
      TavCommon::exit_process(-1);
    }
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) {
    TavCommon::exit_process(-1);
  }
  TavCommon::exit_process(0);
}

void read_sso_password_file() {
  FILE* file = fopen("sso.properties", "rb");
  if (file == nullptr) {
    return;
  }
  char word[kMaximumWordBytes + 1] = {};
  if (fscanf(file, "%2047s", word) != 1) {
    word[0] = '\0';
  }
  fclose(file);
  g_stored_text = to_u16(Kesh::UString(Kesh::Utf8String(std::string(word))));
}

Kesh::UString stored_sso_password() { return Kesh::UString(g_stored_text); }

Kesh::UString check_sso_client_password(const Kesh::UString& password, const Kesh::UString& dbset) {
  if (g_stored_text.empty()) {
    refuse_login(kMsgSsoNotSupported, dbset);
  }
  std::u16string sent = to_u16(password);
  if (!same_text(sent, g_stored_text)) {
    refuse_login(kMsgSsoUnknownPassword, dbset);
  }
  try {
    return Kesh::UString(
        AdDecryptStringMaybeUTF8(AdDecryptStringMaybeUTF8(sent, kEncryptionMode), kEncryptionMode));
  } catch (const AdCryptError&) {
    // A stored text that this server's key cannot open cannot grant a logon either.
    refuse_login(kMsgSsoUnknownPassword, dbset);
  }
}

}  // namespace ZrRpc
