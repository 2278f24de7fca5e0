// Test support: a fresh home folder for an installation, removed when the test ends; a copy of the sample
// installation in such a home, and logons to it as the sample's users.
#ifndef ZRSTORE_TEST_HOME_H
#define ZRSTORE_TEST_HOME_H

#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "platform/zrstore/store/zr_store_config.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>

namespace zrstore {

class TestHome {
 public:
  TestHome() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/zrstore-test-XXXXXX";
    if (!mkdtemp(&pattern[0])) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    zr_store_set_home(path_);
  }
  ~TestHome() {
    zr_store_set_home(std::string());
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TestHome(const TestHome&) = delete;
  TestHome& operator=(const TestHome&) = delete;

  const std::string& path() const { return path_; }

  void build(const std::string& fixture_xml) {
    build_installation(read_fixture_text(fixture_xml), path_, false);
  }
  // Puts a copy of the sample installation, built once at build time, into this home. The copy is the
  // test's own to change; the template is never opened in place.
  void copy_sample() {
    namespace fs = std::filesystem;
    const fs::path sample = ZRSTORE_SAMPLE_HOME;
    if (!fs::exists(sample / "installation.zrdb"))
      throw std::runtime_error("no sample installation in " + sample.string() +
                               " (build the target zrstore_sample_home)");
    for (const fs::directory_entry& entry : fs::directory_iterator(sample))
      if (entry.is_regular_file() && entry.path().extension() == ".zrdb")
        fs::copy_file(entry.path(), fs::path(path_) / entry.path().filename());
  }

 private:
  std::string path_;
};

// A home holding its own copy of the sample installation.
class SampleHome : public TestHome {
 public:
  SampleHome() { copy_sample(); }
};

// A session of one of the sample's users (password "sample-" and the login name) in a user database of the
// set SAMPL, from the sample installation of the current home.
inline ZRSmartPtr<ZRSession> sample_logon(const std::u16string& user,
                                          const std::u16string& userdb = u"DEFCT") {
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  session->WebUserLogon(user, u"sample-" + user, u"localhost", u"localhost", userdb, u"SAMPL");
  return session;
}

// A test suite whose tests share one copy of the sample installation and one session per user of DEFCT.
class SampleInstallationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { home_ = new SampleHome(); }
  static void TearDownTestSuite() {
    sessions_.clear();
    delete home_;
    home_ = nullptr;
  }

  // The user's session of DEFCT, logged on at its first use in the suite.
  static ZRSmartPtr<ZRSession> session_of(const std::u16string& user) {
    auto found = sessions_.find(user);
    if (found == sessions_.end()) found = sessions_.emplace(user, sample_logon(user)).first;
    return found->second;
  }

  static inline SampleHome* home_ = nullptr;
  static inline std::map<std::u16string, ZRSmartPtr<ZRSession>> sessions_;
};

}  // namespace zrstore

#endif  // ZRSTORE_TEST_HOME_H
