// Uploads through post on the real program: where the file of a file part comes from, how large it may grow,
// when it goes, and what a server finds left in its temporary folder at its start.
#include "server/tav/wqrpc/post_test_support.h"

#include "platform/vcstore/base/wqgzip.h"
#include "server/tav/common/request_memory_test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using wqrpc_test::get;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::PostResponse;
using wqrpc_test::status_code;
using wqrpc_test::url_encoded;
using wqrpc_test::Variables;

namespace fs = std::filesystem;

// A folder of its own under /tmp, removed with everything in it.
class ScratchFolder {
 public:
  explicit ScratchFolder(const char* stem) {
    std::string pattern = std::string("/tmp/") + stem + "_XXXXXX";
    if (mkdtemp(&pattern[0]) != nullptr) path_ = pattern;
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

// Every name under a folder, sub-folders included, relative to it.
std::vector<std::string> everything_in(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ignored)) {
    names.push_back(fs::relative(entry.path(), folder).string());
  }
  return names;
}

std::string file_part(const std::string& type, const std::string& bytes) {
  return "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\nContent-Type: " + type +
         "\r\n\r\n" + bytes + "\r\n";
}
std::string text_part(const std::string& name, const std::string& value) {
  return "--B\r\nContent-Disposition: form-data; name=\"" + name + "\"\r\n\r\n" + value + "\r\n";
}
Variables multipart(const std::string& body) {
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
          {"CONTENT_LENGTH", std::to_string(body.size())}};
}

constexpr int kDefaultLimit = 1 << 20;

// The server's temporary folder is the test's own; the default upload limit 1 MiB.
class UploadsOverTheWire : public PostOverTheWire {
 protected:
  std::vector<std::string> environment() const override {
    return site_.environment(
        {"TMPDIR=" + tmp_.path(), "WQWEB_DEFAULT_UPLOAD_LIMIT=" + std::to_string(kDefaultLimit)});
  }
  // Upload folders in the temporary folder (the interaction-request folder of the server aside).
  std::vector<std::string> upload_names() const {
    std::vector<std::string> names;
    for (const std::string& name : everything_in(tmp_.path())) {
      if (name.rfind("wqrc_ireq_", 0) != 0) names.push_back(name);
    }
    return names;
  }

  ScratchFolder tmp_{"wqrpc_uploads_tmp"};
};

// A parameter named "filename", wherever the client puts it, never names a file the server removes: only
// the parser's own file of a file part is the request's upload.
TEST_F(UploadsOverTheWire, NoParameterOfTheClientNamesAFileToRemove) {
  login();
  ScratchFolder elsewhere("wqrpc_not_an_upload");
  const std::string victim = elsewhere.path() + "/keep.txt";
  for (const char* name : {"WQW_WQase::merge_rpc", "WQW_WQase::get_diff_merge_rpc"}) {
    const std::string rpc = "rpc=" + url_encoded(name) + "&rpcargs=x";
    const std::string form = rpc + "&filename=" + url_encoded(victim);
    const std::string with_file = text_part("rpc", name) + text_part("rpcargs", "x") +
                                  text_part("filename", victim) +
                                  file_part("application/octet-stream", "abc") + "--B--\r\n";
    Variables cookie = get(rpc);
    cookie.emplace_back("HTTP_COOKIE", "filename=" + victim);
    const struct {
      const char* carrier;
      Variables variables;
      std::string body;
    } cases[] = {
        {"query string", get(form), ""},
        {"form body",
         {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(form.size())}},
         form},
        {"cookie", cookie, ""},
        {"text part beside a file part", multipart(with_file), with_file},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(name) + ", " + c.carrier);
      std::ofstream(victim) << "keep";
      const PostResponse response = post(c.variables, wqrpc_test::pieces(c.body, 4096), 4096);
      EXPECT_EQ(status_code(response.text), 1001) << response.text;
      EXPECT_TRUE(fs::exists(victim));
      EXPECT_EQ(upload_names(), std::vector<std::string>{}) << "the request's own upload goes";
    }
  }
}

// A gzip part inflates only up to the default limit when the login sets none; every upload file of a request
// is gone when its call ends, whatever the operation did; before a login no file is stored at all.
TEST_F(UploadsOverTheWire, UploadsAreBoundedAndLeaveNothingBehind) {
  ScratchFolder scratch("wqrpc_gzip");
  const std::string plain = scratch.path() + "/plain", packed = scratch.path() + "/packed";
  std::ofstream(plain) << std::string(2 * kDefaultLimit, '\0');
  ASSERT_EQ(wqgzip_file_compress(plain.c_str(), packed.c_str()), 0);
  const std::string bomb = wire::read_file(packed);
  ASSERT_LT(bomb.size(), 100000u);
  std::ofstream(plain, std::ios::trunc) << std::string(1000, 'a');
  ASSERT_EQ(wqgzip_file_compress(plain.c_str(), packed.c_str()), 0);
  const std::string small = wire::read_file(packed);

  auto body = [](const std::string& rpc, const std::string& part) {
    return text_part("rpc", rpc) + text_part("rpcargs", "SleepTimeSeconds=0\n") + part + "--B--\r\n";
  };
  const std::string plain_file = body("WQW_WQase::sleep_rpc", file_part("application/octet-stream", "abc"));
  const struct {
    const char* name;
    bool logged_in;
    std::string body;
    long status;
    const char* text;
  } cases[] = {
      {"a file part before the login", false, plain_file, 1001, "unspecified error"},
      {"a plain upload to a request that takes none", true, plain_file, 0, ""},
      {"a plain upload to an unknown request", true,
       body("Foo", file_part("application/octet-stream", "abc")), 100008, "Unrecognized RPC request"},
      {"a small gzip part", true, body("WQW_WQase::sleep_rpc", file_part("application/x-gzip", small)), 0,
       ""},
      {"a gzip part inflating past the default limit", true,
       body("WQW_WQase::sleep_rpc", file_part("application/x-gzip", bomb)), 1001,
       "exceeded the current size limit"},
  };
  bool logged_in = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.logged_in && !logged_in) {
      login();
      logged_in = true;
    }
    const PostResponse response = post(multipart(c.body), wqrpc_test::pieces(c.body, 4096), 4096);
    EXPECT_EQ(status_code(response.text), c.status) << response.text;
    EXPECT_NE(response.text.find(c.text), std::string::npos) << response.text;
    EXPECT_EQ(upload_names(), std::vector<std::string>{});
  }
}

// A compare the engine refuses (a line longer than a text file may hold) names the files as the request
// named them: neither the upload's file nor the repository's copy of a version, which are the server's own.
TEST_F(UploadsOverTheWire, ACompareRefusalNamesTheVersionsNotTheServersFiles) {
  login();
  const std::string view = site_.home() + "/views/alice_snapshot";
  const std::string long_line = "short\n" + std::string(9000, 'x') + "\nend\n";
  const std::string body = text_part("rpc", "WQW_WQase::get_diff_merge_rpc") + text_part("viewroot", view) +
                           text_part("rpcargs", "IsDiff=1\nVersion=sample/src/hello.c\nVersion=\n") +
                           file_part("application/octet-stream", long_line) + "--B--\r\n";
  const PostResponse response = post(multipart(body), wqrpc_test::pieces(body, 4096), 4096);
  EXPECT_EQ(status_code(response.text), 9) << response.text;
  EXPECT_NE(response.text.find("\"" + view + "/sample/src/hello.c\" is not a 'text file'"), std::string::npos)
      << response.text;
  EXPECT_EQ(response.text.find(tmp_.path()), std::string::npos) << response.text;
  EXPECT_EQ(response.text.find(site_.home() + "/vobs"), std::string::npos) << response.text;
}

// ---- What the intake of a request costs

// A value of `lines` lines of 99 bytes each, url-encoded ("%0A" ends each line).
std::string lines_of(size_t lines) {
  std::string text;
  text.reserve(lines * 102);
  for (size_t i = 0; i < lines; ++i) text += std::string(99, static_cast<char>('a' + i % 26)) + "%0A";
  return text;
}

Variables form_post(const std::string& body) {
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
          {"CONTENT_LENGTH", std::to_string(body.size())}};
}

constexpr long long kIntakeLimit = 8 << 20;

// The upload limit is 8 MiB; bodies of some MiB show what the server holds while it takes them in. A
// sanitizer build keeps freed blocks resident for a while (its quarantine): the server runs without that, so
// that its peak shows what it holds.
class IntakeOverTheWire : public UploadsOverTheWire {
 protected:
  std::vector<std::string> environment() const override {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    return site_.environment(
        {"TMPDIR=" + tmp_.path(), "WQWEB_DEFAULT_UPLOAD_LIMIT=" + std::to_string(kIntakeLimit),
         "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=0"});
  }
  struct Taken {
    PostResponse response;
    long long growth;  // of the server's peak resident size over its resident size before the call
  };
  Taken take(const Variables& variables, const std::string& body) {
    const tavcommon_test::PeakRise peak(server_.pid());
    Taken taken{post(variables, wqrpc_test::pieces(body, 1 << 16), 1 << 16), 0};
    taken.growth = peak.bytes();
    EXPECT_GE(taken.growth, 0);
    return taken;
  }
};

// The runtime takes a call's record in whole (its peak about twice the record while the buffer grows); the
// intake adds little more. Before the login, a line longer than a request argument's line may be is refused
// as it is read, for url-encoded text as for a multipart text part. After the login, a form body over the
// upload limit is refused from its length before it is read, and one within it costs about its own size once
// more; a line of 16,368 bytes is refused as malformed, one of 16,367 is not.
TEST_F(IntakeOverTheWire, TextsAreBoundedAsTheyAreRead) {
  const std::string attribute = "<xmlreq:request a=\"" + std::string(6 << 20, 'x') + "\"/>";
  const std::string form = "rpc=XmlEcho&rpcargs=xmlRequest%3D" + url_encoded(attribute);
  const std::string part =
      text_part("rpc", "XmlEcho") + text_part("rpcargs", "xmlRequest=" + attribute) + "--B--\r\n";
  const struct {
    const char* name;
    Variables variables;
    const std::string& body;
  } before_login[] = {
      {"a long attribute in a form body", form_post(form), form},
      {"a long attribute in a multipart text part", multipart(part), part},
  };
  for (const auto& c : before_login) {
    SCOPED_TRACE(c.name);
    const Taken taken = take(c.variables, c.body);
    EXPECT_EQ(status_code(taken.response.text), 1001) << taken.response.text;
    EXPECT_LT(taken.growth, 2 * static_cast<long long>(c.body.size())) << "bytes";
  }

  login();
  const std::string over = "rpc=Foo&x=" + lines_of(kIntakeLimit / 102 + 1000);
  const std::string within = "rpc=Foo&x=" + lines_of((6 << 20) / 102);
  ASSERT_GT(over.size(), static_cast<size_t>(kIntakeLimit));
  const Taken refused = take(form_post(over), over);
  EXPECT_EQ(status_code(refused.response.text), 1001) << refused.response.text;
  EXPECT_NE(refused.response.text.find("exceeded the current size limit"), std::string::npos)
      << refused.response.text;
  EXPECT_LT(refused.growth, 5 * static_cast<long long>(over.size()) / 2) << "bytes";
  const Taken parsed = take(form_post(within), within);
  EXPECT_EQ(status_code(parsed.response.text), 100008) << parsed.response.text;
  EXPECT_LT(parsed.growth, 3 * static_cast<long long>(within.size())) << "bytes";

  const struct {
    const char* name;
    size_t line;
    bool refused;
  } lines[] = {{"a line of 16,367 bytes", 16367, false}, {"a line of 16,368 bytes", 16368, true}};
  for (const auto& c : lines) {
    SCOPED_TRACE(c.name);
    const std::string args = "xmlRequest=" + std::string(c.line - 11, 'y') + "\n";
    const std::string body = text_part("rpc", "XmlEcho") + text_part("rpcargs", args) + "--B--\r\n";
    const PostResponse response = post(multipart(body), wqrpc_test::pieces(body, 4096), 4096);
    EXPECT_EQ(response.text.find("The CGI request was not in the correct format.") != std::string::npos,
              c.refused)
        << response.text;
  }
}

// A server ended at once leaves its folders; the next one on the same temporary folder removes those of
// processes that no longer run, with the staging folders their upload folders note, and nothing else.
TEST_F(UploadsOverTheWire, AServerSweepsTheFoldersOfEndedServersAtItsStart) {
  login();
  post(get("rpc=Foo"));
  std::vector<std::string> left;
  for (const std::string& name : wire::folder_names(tmp_.path())) {
    if (name.rfind("wqrc_ireq_", 0) == 0) left.push_back(name);
  }
  ASSERT_EQ(left.size(), 1u) << "the interaction-request folder of the server";
  server_.signal(SIGKILL);
  ASSERT_TRUE(server_.wait_exit());

  const pid_t gone = fork();
  if (gone == 0) _exit(0);
  ASSERT_GT(gone, 0);
  waitpid(gone, nullptr, 0);
  const std::string dead = "wqweb_upload_" + std::to_string(gone) + "_abcdef";
  const std::string live = "wqweb_upload_" + std::to_string(getpid()) + "_abcdef";
  const std::string other = "wqweb_upload_notapid";
  // A trash folder of files an ended server took out of views, and one of a running process.
  const std::string dead_trash = "wqweb_trash_" + std::to_string(gone) + "_abcdef";
  const std::string live_trash = "wqweb_trash_" + std::to_string(getpid()) + "_abcdef";
  for (const std::string& name : {dead, live, other, dead_trash, live_trash}) {
    fs::create_directory(tmp_.path() + "/" + name);
    std::ofstream(tmp_.path() + "/" + name + "/cgiXXXX") << "x";
  }
  fs::create_directory_symlink(tmp_.path() + "/" + live,
                               tmp_.path() + "/wqrc_ireq_" + std::to_string(gone) + "_link");
  // The ended server had staged files in a folder beside a view's files (on another file system than its
  // upload folder) and noted it: that folder goes too; a noted name without the staging prefix, or a link
  // in its place, is no staging folder.
  ScratchFolder view("wqrpc_uploads_view");
  const std::string staging = view.path() + "/.wqw_bundle_" + std::to_string(gone) + "_1_abcdef01";
  const std::string not_staging = view.path() + "/kept";
  const std::string linked = view.path() + "/.wqw_bundle_" + std::to_string(gone) + "_2_abcdef02";
  for (const std::string& folder : {staging, not_staging}) {
    fs::create_directory(folder);
    std::ofstream(folder + "/stage_0") << "staged";
  }
  fs::create_directory_symlink(not_staging, linked);
  std::ofstream(tmp_.path() + "/" + dead + "/outside") << staging << "\n"
                                                       << not_staging << "\n"
                                                       << linked << "\n";

  wqrpc_test::ServerProcess next;
  ASSERT_TRUE(next.start({}, environment()));
  ASSERT_TRUE(next.read_handshake()) << next.standard_error();
  EXPECT_FALSE(fs::exists(tmp_.path() + "/" + left[0]));
  EXPECT_FALSE(fs::exists(tmp_.path() + "/" + dead));
  EXPECT_TRUE(fs::exists(tmp_.path() + "/" + live + "/cgiXXXX"));
  EXPECT_TRUE(fs::exists(tmp_.path() + "/" + other + "/cgiXXXX"));
  EXPECT_FALSE(fs::exists(tmp_.path() + "/" + dead_trash));
  EXPECT_TRUE(fs::exists(tmp_.path() + "/" + live_trash + "/cgiXXXX"));
  EXPECT_TRUE(fs::is_symlink(tmp_.path() + "/wqrc_ireq_" + std::to_string(gone) + "_link"));
  EXPECT_FALSE(fs::exists(staging));
  EXPECT_TRUE(fs::exists(not_staging + "/stage_0"));
  EXPECT_TRUE(fs::is_symlink(linked));
  EXPECT_TRUE(next.shut_down());
}

}  // namespace
