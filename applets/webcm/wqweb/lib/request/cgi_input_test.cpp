#include "applets/webcm/wqweb/lib/request/cgi_input.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/request/cgi_entry_list.h"
#include "applets/webcm/wqweb/lib/request/cgi_lending_input.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "lib/pellutil/test_support.h"
#include "platform/vcstore/base/xml_element.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

Pairs pairs_of(const cgi_entry* list) {
  Pairs out;
  for (const cgi_entry* e = list; e != nullptr; e = e->next) {
    out.emplace_back(e->name ? e->name : "<none>", e->value ? e->value : "<none>");
  }
  return out;
}

std::string slurp(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

std::string testdata(const std::string& name) { return slurp(std::string(WQWEB_TESTDATA_DIR) + "/" + name); }

// The files under a folder, its sub-folders included (the upload folders of requests).
std::vector<std::string> upload_files(const std::string& dir) {
  std::vector<std::string> found;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      const std::string name = e->d_name;
      if (name == "." || name == "..") continue;
      struct stat st;
      if (lstat((dir + "/" + name).c_str(), &st) != 0) continue;
      if (S_ISDIR(st.st_mode)) {
        for (const std::string& f : upload_files(dir + "/" + name)) found.push_back(f);
      } else {
        found.push_back(dir + "/" + name);
      }
    }
    closedir(d);
  }
  return found;
}

// A body that lends its bytes in pieces of a given size, as a call's record lends its chunks.
class LendingBody : public std::streambuf, public cgi_lending_input {
 public:
  LendingBody(const std::string& body, size_t piece) : body_(body), piece_(piece) {}
  size_t lend(const char** data, size_t most) override {
    if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) return 0;
    const size_t n = std::min(most, static_cast<size_t>(egptr() - gptr()));
    *data = gptr();
    gbump(static_cast<int>(n));
    return n;
  }

 protected:
  int_type underflow() override {
    if (at_ >= body_.size()) return traits_type::eof();
    char* start = &body_[at_];
    const size_t n = std::min(piece_, body_.size() - at_);
    at_ += n;
    setg(start, start, start + n);
    return traits_type::to_int_type(*start);
  }

 private:
  std::string body_;
  size_t piece_;
  size_t at_ = 0;
};

// A private temporary folder for the uploads of one test, and the upload limit put back afterwards.
class CgiInput : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("TMPDIR");
    old_tmpdir_ = old ? old : "";
    had_tmpdir_ = old != nullptr;
    setenv("TMPDIR", tmp_.path().c_str(), 1);
  }
  void TearDown() override {
    cgi_remove_uploads(uploads_);
    set_upload_limit(0);
    unsetenv("DUVIRAD_NATIVE_CHARSET");
    if (had_tmpdir_) {
      setenv("TMPDIR", old_tmpdir_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }

  // Parses a captured multipart body with its content type.
  // The body may be replaced; the declared length stays that of the captured body.
  // With `lend_piece` the body is read through a LendingBody of that piece size.
  int parse_capture(const std::string& name, cgi_entry** entries, std::string body = "",
                    size_t lend_piece = 0) {
    const std::string captured = testdata(name + ".body");
    if (body.empty()) body = captured;
    std::string type = testdata(name + ".type");
    type.erase(type.find_last_not_of("\r\n") + 1);
    WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                       {"CONTENT_TYPE", type},
                       {"CONTENT_LENGTH", std::to_string(captured.size())}};
    if (lend_piece > 0) {
      LendingBody lending(body, lend_piece);
      std::istream in(&lending);
      return parse_cgi_input(in, vars, entries, pool_, &uploads_);
    }
    std::istringstream in(body);
    return parse_cgi_input(in, vars, entries, pool_, &uploads_);
  }

  kesh_test::ScratchDir tmp_;
  WCM_MemPool pool_;
  cgi_uploads uploads_;
  std::string old_tmpdir_;
  bool had_tmpdir_ = false;
};

struct FormCase {
  const char* text;
  int result;
  Pairs entries;
};

TEST_F(CgiInput, FormTextGivesEntriesAndResult) {
  const FormCase cases[] = {
      {"a=1&b=x%41y+z", 1, {{"a", "1"}, {"b", "xAy z"}}},
      {"a=", 1, {{"a", ""}}},
      {"a=1&c&", 1, {{"a", "1"}, {"c", ""}}},
      {"a=1&c", -2, {{"a", "1"}, {"c", ""}}},
      {"a=&b", -2, {{"a", ""}, {"b", ""}}},
      {"a=b=c", -2, {{"a", "b"}, {"c", ""}}},
      // A "%" without two characters after it stays as it is.
      {"a=%4", 1, {{"a", "%4"}}},
      {"a=%", 1, {{"a", "%"}}},
      {"a=%41%2", 1, {{"a", "A%2"}}},
      {"", 1, {}},
  };
  for (const FormCase& c : cases) {
    SCOPED_TRACE(c.text);
    WCM_MemPool pool;
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_form_text(&entries, c.text, pool), c.result);
    EXPECT_EQ(pairs_of(entries), c.entries);
  }
}

TEST_F(CgiInput, TextThatIsNotUtf8IsReportedOnItsEntryAndParsingGoesOn) {
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_form_text(&entries, "n%FFame=1&b=ok%C3&c=3", pool_), -5);
  ASSERT_EQ(pairs_of(entries).size(), 3u);
  EXPECT_EQ(entries->name_ok, 0);
  EXPECT_EQ(entries->name_error_offset, 1);
  EXPECT_STREQ(entries->unconverted_name, "n%FFame");
  EXPECT_EQ(entries->value_ok, 1);
  const cgi_entry* b = entries->next;
  EXPECT_EQ(b->value_ok, 0);
  EXPECT_EQ(b->value_error_offset, 2);
  EXPECT_STREQ(b->unconverted_value, "ok%C3");
  EXPECT_STREQ(b->value, "");  // the converter gives no text for a failed conversion
  EXPECT_STREQ(b->next->value, "3");
}

// A zero byte, escaped or as it came in a POST body, fails its name or value at the zero's offset in the
// decoded text, in either native set, rather than cutting the text there; the other entries stand.
TEST_F(CgiInput, TextWithAZeroByteIsReportedOnItsEntryRatherThanCut) {
  struct Case {
    const char* native;
    std::string text;
    const char* unconverted_value;
    int32_t value_offset;
    const char* unconverted_name;
    int32_t name_offset;
  };
  // Lines of a value longer than the converter's slice, the zero after them.
  std::string lines;
  for (int i = 0; i < 4; ++i) lines += std::string(9999, 'x') + "%0A";
  const Case cases[] = {
      {"UTF-8", "a=1&b=REL8%00x&c=3", "REL8%00x", 4, nullptr, 0},
      {"UTF-8", "a=1&b=%00&c=3", "%00", 0, nullptr, 0},
      {"UTF-8", "a=1&b%00c=2&c=3", nullptr, 0, "b%00c", 1},
      {"UTF-8", std::string("a=1&b=tidy_docs\0keep-me&c=3", 27), "tidy_docs", 9, nullptr, 0},
      {"ISO-8859-1", "a=1&b=gr%C3%BCn%00x&c=3", "gr%C3%BCn%00x", 5, nullptr, 0},
      {"UTF-8", "a=1&b=" + lines + "%00&c=3", nullptr, 40000, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text.substr(0, 40));
    setenv("DUVIRAD_NATIVE_CHARSET", c.native, 1);
    WCM_MemPool pool;
    const std::string body = c.text;
    WCM_Variables vars{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}};
    std::istringstream in(body);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool), -5);
    ASSERT_EQ(pairs_of(entries).size(), 3u);
    const cgi_entry* b = entries->next;
    EXPECT_STREQ(entries->value, "1");
    EXPECT_STREQ(b->next->value, "3");
    EXPECT_EQ(b->name_ok, c.unconverted_name == nullptr ? 1 : 0);
    EXPECT_EQ(b->value_ok, c.unconverted_name == nullptr ? 0 : 1);
    if (c.unconverted_name != nullptr) {
      EXPECT_STREQ(b->unconverted_name, c.unconverted_name);
      EXPECT_EQ(b->name_error_offset, c.name_offset);
      EXPECT_STREQ(b->name, "");
    } else {
      EXPECT_EQ(b->value_error_offset, c.value_offset);
      EXPECT_STREQ(b->value, "");
      if (c.unconverted_value != nullptr) {
        EXPECT_STREQ(b->unconverted_value, c.unconverted_value);
      }
    }
  }
}

TEST_F(CgiInput, ValueOutsideTheNativeSetFailsAtItsByteOffset) {
  setenv("DUVIRAD_NATIVE_CHARSET", "ISO-8859-1", 1);
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_form_text(&entries, "a=gr%C3%BCn&b=x%E2%82%ACy", pool_), -5);
  EXPECT_STREQ(entries->value, "gr\xfcn");
  EXPECT_EQ(entries->value_ok, 1);
  EXPECT_EQ(entries->next->value_ok, 0);
  EXPECT_EQ(entries->next->value_error_offset, 1);
}

struct InputCase {
  const char* name;
  WCM_Variables vars;
  std::string body;
  int result;
  Pairs entries;
};

TEST_F(CgiInput, RequestMethodAndLengthChooseTheInput) {
  const InputCase cases[] = {
      {"method neither POST nor GET", {{"REQUEST_METHOD", "PUT"}}, "", -1, {}},
      {"GET without a query string", {{"REQUEST_METHOD", "GET"}}, "", 0, {}},
      {"GET reads the query string, not the body",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "elem=a&elem=b"}},
       "x=1",
       1,
       {{"elem", "a"}, {"elem", "b"}}},
      {"POST reads the body",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "3"}},
       "x=1&junk",
       1,
       {{"x", "1"}}},
      {"POST without a length", {{"REQUEST_METHOD", "POST"}}, "x=1", 0, {}},
      // A short body is this request's fault alone: a result, never the end of the process.
      {"POST body shorter than its length",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "10"}},
       "x=1",
       -2,
       {}},
      {"negative length", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "-1"}}, "x=1", -2, {}},
      {"length that is no number", {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "3x"}}, "x=1", -2, {}},
      {"length over the form limit",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(k_cgi_max_form_length + 1)}},
       "x=1",
       -2,
       {}},
      {"length past any integer",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "99999999999999999999999"}},
       "x=1",
       -2,
       {}},
      {"multipart without a boundary",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_TYPE", "multipart/form-data"}, {"CONTENT_LENGTH", "3"}},
       "x=1",
       -2,
       {}},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    WCM_MemPool pool;
    std::istringstream in(c.body);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_cgi_input(in, c.vars, &entries, pool), c.result);
    EXPECT_EQ(pairs_of(entries), c.entries);
  }
}

TEST_F(CgiInput, InteractiveModeReadsOneLineWithoutARequestMethod) {
  std::istringstream in("a=1&b=2\nnext line");
  cgi_entry* entries = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse_cgi_input(in, {}, &entries, pool_), 1);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(pairs_of(entries), (Pairs{{"a", "1"}, {"b", "2"}}));
  EXPECT_NE(err.find("Interactive Mode ---\n"), std::string::npos);
  EXPECT_NE(err.find(" Input string: a=1&b=2\nString length: 7\n"), std::string::npos);
}

TEST_F(CgiInput, ARequestThatMayNotPromptHasABadMethodWithoutOne) {
  std::istringstream in("a=1&b=2\n");
  cgi_entry* entries = nullptr;
  testing::internal::CaptureStderr();
  EXPECT_EQ(parse_cgi_input(in, {}, &entries, pool_, nullptr, false), -1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(entries, nullptr);
}

// Entries up to the bound are taken; one more refuses the request as malformed.
TEST_F(CgiInput, TheEntriesOfARequestAreBounded) {
  auto form = [](int items) {
    std::string text;
    for (int i = 0; i < items; ++i) text += "a" + std::to_string(i) + "=1&";
    return text;
  };
  auto multipart = [](int parts) {
    std::string body;
    for (int i = 0; i < parts; ++i) body += "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n";
    return body + "--B--\r\n";
  };
  const struct {
    const char* name;
    bool multipart;
    int count;
    int result;
  } cases[] = {
      {"form text at the bound", false, k_cgi_max_entries, 1},
      {"form text over the bound", false, k_cgi_max_entries + 1, -2},
      {"multipart at the bound", true, k_cgi_max_entries, 1},
      {"multipart over the bound", true, k_cgi_max_entries + 1, -2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WCM_MemPool pool;
    cgi_entry* entries = nullptr;
    if (!c.multipart) {
      EXPECT_EQ(parse_form_text(&entries, form(c.count).c_str(), pool), c.result);
    } else {
      const std::string body = multipart(c.count);
      WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                         {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                         {"CONTENT_LENGTH", std::to_string(body.size())}};
      std::istringstream in(body);
      EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool), c.result);
    }
    int count = 0;
    for (const cgi_entry* e = entries; e != nullptr; e = e->next) ++count;
    EXPECT_EQ(count, std::min(c.count, k_cgi_max_entries));
  }
}

TEST_F(CgiInput, CookiesComeFromTheRequestWhileHosted) {
  set_request_variables({{"HTTP_COOKIE", "a=1; b=2"}});
  setenv("HTTP_COOKIE", "leaked=1", 1);
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_cookies(&entries, pool_), 2);
  EXPECT_EQ(pairs_of(entries), (Pairs{{"a", "1"}, {"b", "2"}}));
  unsetenv("HTTP_COOKIE");

  set_request_variables({{"HTTP_COOKIE", "no-equals-sign"}});
  entries = nullptr;
  EXPECT_EQ(parse_cookies(&entries, pool_), 0);
  set_request_variables({});
  EXPECT_EQ(parse_cookies(&entries, pool_), 0);
}

TEST_F(CgiInput, MultipartTextPartsAndFileBecomeEntriesAndAPrivateFile) {
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_capture("two_text_and_file", &entries), 1);
  Pairs got = pairs_of(entries);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>("a", "1")));
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>("b", "hello world")));
  EXPECT_EQ(got[2].first, "filename");
  const std::string path = got[2].second;
  EXPECT_EQ(path, uploads_.file);
  EXPECT_EQ(uploads_.folder.rfind(tmp_.path() + "/" + k_cgi_upload_folder_prefix, 0), 0u) << uploads_.folder;
  EXPECT_EQ(path.rfind(uploads_.folder + "/cgi", 0), 0u) << path;
  EXPECT_EQ(slurp(path), testdata("upload.bin"));
  struct stat st;
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(stat(uploads_.folder.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(upload_files(tmp_.path()).size(), 1u);
  // The request's end removes its folder and everything in it.
  const std::string folder = uploads_.folder;
  cgi_remove_uploads(uploads_);
  EXPECT_NE(access(folder.c_str(), F_OK), 0);
  EXPECT_TRUE(uploads_.file.empty());
}

// A file part is taken only where the caller gives the request's upload record (the server is logged in).
TEST_F(CgiInput, AFilePartWithoutAnUploadRecordIsRefused) {
  const std::string captured = testdata("two_text_and_file.body");
  std::string type = testdata("two_text_and_file.type");
  type.erase(type.find_last_not_of("\r\n") + 1);
  WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                     {"CONTENT_TYPE", type},
                     {"CONTENT_LENGTH", std::to_string(captured.size())}};
  std::istringstream in(captured);
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool_), -4);
  EXPECT_TRUE(upload_files(tmp_.path()).empty());
}

// Only a delimiter line ends a text part: a value line that holds the boundary text is kept whole.
TEST_F(CgiInput, AValueLineHoldingTheBoundaryTextStaysInTheValue) {
  const std::string body =
      "--B\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\nViewUuid=1\r\nBaselineCount=0\r\n"
      "last B\r\n--B\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\nx\r\n--B--\r\n";
  WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                     {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                     {"CONTENT_LENGTH", std::to_string(body.size())}};
  std::istringstream in(body);
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool_), 1);
  const Pairs got = pairs_of(entries);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0],
            (std::pair<std::string, std::string>("rpcargs", "ViewUuid=1\r\nBaselineCount=0\r\nlast B")));
  EXPECT_EQ(got[1], (std::pair<std::string, std::string>("rpc", "x")));
}

// A text part whose name or value holds a zero byte, with or without a character set, is reported on its
// entry rather than handed on cut at the zero.
TEST_F(CgiInput, AMultipartTextWithAZeroByteIsReportedOnItsEntry) {
  struct Case {
    const char* what;
    std::string part;
    bool name_ok;
    bool value_ok;
    int32_t offset;
  };
  const std::string disposition = "Content-Disposition: form-data; name=";
  const Case cases[] = {
      {"a value without a character set", disposition + "\"b\"\r\n\r\nREL8" + std::string(1, '\0') + "x",
       true, false, 4},
      {"a value in UTF-8",
       disposition + "\"b\"\r\nContent-Type: text/plain;charset=UTF-8\r\n\r\n" + std::string(1, '\0'), true,
       false, 0},
      {"a name", disposition + "\"b" + std::string(1, '\0') + "c\"\r\n\r\nvalue", false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string body = "--B\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--B\r\n" + c.part + "\r\n--B\r\n" +
                             disposition + "\"c\"\r\n\r\n3\r\n--B--\r\n";
    WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                       {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                       {"CONTENT_LENGTH", std::to_string(body.size())}};
    std::istringstream in(body);
    WCM_MemPool pool;
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool), -5);
    ASSERT_EQ(pairs_of(entries).size(), 3u);
    const cgi_entry* b = entries->next;
    EXPECT_STREQ(entries->value, "1");
    EXPECT_STREQ(b->next->value, "3");
    EXPECT_EQ(b->name_ok != 0, c.name_ok);
    EXPECT_EQ(b->value_ok != 0, c.value_ok);
    EXPECT_EQ(c.name_ok ? b->value_error_offset : b->name_error_offset, c.offset);
    if (!c.value_ok) {
      EXPECT_STREQ(b->value, "");
    }
  }
}

// A text is taken as sent or refused, whichever way it comes: bytes that are not UTF-8, and a part whose
// header names another character set (known or not), leave the entry empty and marked, and a UTF-8 "€" comes
// whole. An XML
// argument (a web operation's request document) is read as the UTF-8 it came in, whatever encoding its
// declaration names, so that its "€" is one euro.
TEST_F(CgiInput, EveryTextIsUtf8OrRefusedWhicheverWayItComes) {
  enum Way { QUERY, FORM_BODY, PART };
  const std::string latin1 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>";
  const std::string latin1_escaped = "%3C%3Fxml%20version%3D%221.0%22%20encoding%3D%22ISO-8859-1%22%3F%3E";
  struct Case {
    const char* what;
    Way way;
    std::string header;  // a part's header lines after its disposition
    std::string name;    // as it goes on the wire ("%" escaped for the first two ways)
    std::string value;
    bool name_ok;
    bool value_ok;
    bool xml = false;  // the value is an XML document whose root's text is the euro
  };
  const Case cases[] = {
      {"query string", QUERY, "", "b", "x%FFy", true, false},
      {"XML in a query string", QUERY, "", "b", latin1_escaped + "%3Cr%3E%E2%82%AC%3C%2Fr%3E", true, true,
       true},
      {"XML in a query string, not UTF-8", QUERY, "", "b", "%3Cr%3Ex%FF%3C%2Fr%3E", true, false, true},
      {"XML in a form body", FORM_BODY, "", "b", latin1_escaped + "%3Cr%3E%E2%82%AC%3C%2Fr%3E", true, true,
       true},
      {"XML in a part", PART, "", "b", latin1 + "<r>\xE2\x82\xAC</r>", true, true, true},
      {"XML in a part, not UTF-8", PART, "", "b", latin1 + "<r>caf\xE9</r>", true, false, true},
      {"query string, a name", QUERY, "", "b%C3", "1", false, true},
      {"query string, a euro", QUERY, "", "b", "%E2%82%AC", true, true},
      {"form body", FORM_BODY, "", "b", "x%C3%28", true, false},
      {"form body, a euro", FORM_BODY, "", "b", "%E2%82%AC", true, true},
      {"part without a character set", PART, "", "b", "x\xFFy", true, false},
      {"part in UTF-8", PART, "Content-Type: text/plain;charset=UTF-8\r\n", "b", "x\xFFy", true, false},
      {"part naming another set", PART, "Content-Type: text/plain;charset=ISO-8859-1\r\n", "b", "caf\xE9",
       true, false},
      {"part naming another set, its bytes UTF-8 too", PART,
       "Content-Type: text/plain; charset=ISO-8859-1\r\n", "b", "\xC3\xA9", true, false},
      {"part naming an unknown set", PART, "Content-Type: text/plain; charset=x-no-such-set\r\n", "b",
       "\xE2\x82\xAC", true, false},
      {"part naming UTF-8 in its own spelling", PART, "content-type: text/plain; CHARSET=\"utf8\"\r\n", "b",
       "\xE2\x82\xAC", true, true},
      {"part name", PART, "", "b\xE9", "1", false, true},
      {"part with a euro", PART, "", "b", "\xE2\x82\xAC", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    WCM_MemPool pool;
    WCM_Variables vars{{"REQUEST_METHOD", c.way == QUERY ? "GET" : "POST"}};
    std::string body;
    if (c.way == QUERY) {
      vars["QUERY_STRING"] = "a=1&" + c.name + "=" + c.value + "&c=3";
    } else if (c.way == FORM_BODY) {
      body = "a=1&" + c.name + "=" + c.value + "&c=3";
    } else {
      const std::string disposition = "Content-Disposition: form-data; name=";
      body = "--B\r\n" + disposition + "\"a\"\r\n\r\n1\r\n--B\r\n" + disposition + "\"" + c.name + "\"\r\n" +
             c.header + "\r\n" + c.value + "\r\n--B\r\n" + disposition + "\"c\"\r\n\r\n3\r\n--B--\r\n";
      vars["CONTENT_TYPE"] = "multipart/form-data; boundary=B";
    }
    if (c.way != QUERY) vars["CONTENT_LENGTH"] = std::to_string(body.size());
    std::istringstream in(body);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool), c.name_ok && c.value_ok ? 1 : -5);
    ASSERT_EQ(pairs_of(entries).size(), 3u);
    const cgi_entry* b = entries->next;
    EXPECT_STREQ(entries->value, "1");
    EXPECT_STREQ(b->next->value, "3");
    EXPECT_EQ(b->name_ok != 0, c.name_ok);
    EXPECT_EQ(b->value_ok != 0, c.value_ok);
    if (c.xml && c.value_ok) {
      XML_Element root;
      ASSERT_EQ(XML_Element::parse(b->value, std::strlen(b->value), root), 0);
      EXPECT_STREQ(root.text(), "\xE2\x82\xAC");
      continue;
    }
    EXPECT_STREQ(b->value, c.value_ok && c.name_ok ? "\xE2\x82\xAC" : c.value_ok ? "1" : "");
  }
}

// A part labelled US-ASCII, by any name of the set, is read as the plain text it holds, as one in UTF-8 is; a
// byte past ASCII in it is refused as a text that is not what its label says, even where it is UTF-8.
TEST_F(CgiInput, APartLabelledUsAsciiHoldsAsciiAlone) {
  struct Case {
    const char* charset;
    std::string value;
    bool value_ok;
  };
  const Case cases[] = {
      {"us-ascii", "plain text", true},
      {"\"US-ASCII\"", "plain text", true},
      {"ANSI_X3.4-1968", "plain text", true},
      {"US-ASCII", "caf\xC3\xA9", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.charset);
    WCM_MemPool pool;
    const std::string body =
        "--B\r\nContent-Disposition: form-data; name=\"b\"\r\nContent-Type: text/plain; charset=" +
        std::string(c.charset) + "\r\n\r\n" + c.value + "\r\n--B--\r\n";
    WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                       {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                       {"CONTENT_LENGTH", std::to_string(body.size())}};
    std::istringstream in(body);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool), c.value_ok ? 1 : -5);
    ASSERT_EQ(pairs_of(entries).size(), 1u);
    EXPECT_EQ(entries->value_ok != 0, c.value_ok);
    EXPECT_STREQ(entries->value, c.value_ok ? c.value.c_str() : "");
  }
}

// A file part's name and file name are the client's words for the upload: neither reaches an operation,
// which gets the entry "filename" with the path of the file the server wrote, so that bytes that are not
// UTF-8 there are never taken (nor are valid ones: the upload is named by the server).
TEST_F(CgiInput, AFilePartsNamesReachNoOperation) {
  for (const std::string& file_name : {std::string("x\xFFy.txt"), std::string("caf\xC3\xA9.txt")}) {
    SCOPED_TRACE(file_name);
    const std::string body =
        "--B\r\nContent-Disposition: form-data; name=\"a\"\r\n\r\n1\r\n--B\r\n"
        "Content-Disposition: form-data; name=\"up\xFEload\"; filename=\"" +
        file_name + "\"\r\nContent-Type: application/octet-stream\r\n\r\ncontent\r\n--B--\r\n";
    WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                       {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                       {"CONTENT_LENGTH", std::to_string(body.size())}};
    std::istringstream in(body);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool_, &uploads_), 1);
    const Pairs got = pairs_of(entries);
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0], (std::pair<std::string, std::string>("a", "1")));
    EXPECT_EQ(got[1].first, "filename");
    EXPECT_EQ(got[1].second.rfind(tmp_.path() + "/", 0), 0u) << got[1].second;
    EXPECT_EQ(got[1].second.find(file_name), std::string::npos);
    EXPECT_EQ(got[1].second.find('\xFE'), std::string::npos);
    EXPECT_EQ(slurp(got[1].second), "content");
  }
}

TEST_F(CgiInput, GzipPartLeavesOnlyTheUncompressedFile) {
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_capture("gzip_file", &entries), 1);
  Pairs got = pairs_of(entries);
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0], (std::pair<std::string, std::string>("rpc", "upload")));
  EXPECT_EQ(slurp(got[1].second), testdata("plain.txt"));
  EXPECT_EQ(upload_files(tmp_.path()), std::vector<std::string>{got[1].second});
}

TEST_F(CgiInput, TextPartsAfterAUtf8PartAreConverted) {
  setenv("DUVIRAD_NATIVE_CHARSET", "ISO-8859-1", 1);
  cgi_entry* entries = nullptr;
  EXPECT_EQ(parse_capture("charset_parts", &entries), 1);
  Pairs got = pairs_of(entries);
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].second, "caf\xe9");
  EXPECT_EQ(got[1].second, "gr\xfcn");
}

TEST_F(CgiInput, UploadsOverTheLimitLeaveNoFile) {
  struct LimitCase {
    const char* capture;
    int64_t limit;
  };
  // The whole body over the limit; a compressed upload whose uncompressed bytes are over it.
  const LimitCase cases[] = {{"two_text_and_file", 100}, {"gzip_file", 1000}};
  for (const LimitCase& c : cases) {
    SCOPED_TRACE(c.capture);
    set_upload_limit(c.limit);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_capture(c.capture, &entries), -3);
    EXPECT_TRUE(upload_files(tmp_.path()).empty());
  }
}

// A line of any name or value is bounded as it is read, in form text (counted once its escapes are decoded)
// as in a multipart text part: 16,367 bytes before the newline are taken (a carriage return before it aside),
// one more refuses the request as malformed, with what came before kept.
TEST_F(CgiInput, ALineLongerThanARequestArgumentsLineIsMalformed) {
  const std::string at_bound(k_cgi_max_line, 'a');
  const std::string escaped_at_bound = std::string(k_cgi_max_line - 1, 'a') + "%41";
  struct LineCase {
    const char* name;
    std::string value;
    int result;
  } cases[] = {
      {"a line at the bound", at_bound, 1},
      {"a line at the bound, escapes decoded", escaped_at_bound, 1},
      {"lines at the bound", at_bound + "%0A" + at_bound + "%0D%0A" + at_bound, 1},
      {"a line over the bound", at_bound + "a", -2},
      {"a line over the bound after others", at_bound + "%0A" + at_bound + "%41", -2},
      {"a carriage return inside a line counts", at_bound + "%0Da", -2},
  };
  for (const LineCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string form = "a=1&b=" + c.value + "&c=3";
    cgi_entry* entries = nullptr;
    WCM_MemPool pool;
    EXPECT_EQ(parse_form_text(&entries, form.c_str(), pool), c.result);
    EXPECT_EQ(pairs_of(entries).size(), c.result == 1 ? 3u : 1u);

    std::string raw = c.value;
    for (size_t at; (at = raw.find('%')) != std::string::npos;)
      raw.replace(at, 3, 1, cgi_hex_to_byte(&raw[at + 1]));
    const std::string body =
        "--B\r\nContent-Disposition: form-data; name=\"b\"\r\n\r\n" + raw + "\r\n--B--\r\n";
    WCM_Variables vars{{"REQUEST_METHOD", "POST"},
                       {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                       {"CONTENT_LENGTH", std::to_string(body.size())}};
    std::istringstream in(body);
    WCM_MemPool part_pool;
    entries = nullptr;
    EXPECT_EQ(parse_cgi_input(in, vars, &entries, part_pool), c.result);
  }
}

// A url-encoded body longer than the upload limit is refused as too large before a byte of it is read; one
// within it is read as it comes.
TEST_F(CgiInput, AFormBodyOverTheUploadLimitIsNotRead) {
  set_upload_limit(100);
  const struct {
    size_t length;
    int result;
  } cases[] = {{100, 1}, {101, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.length);
    const std::string body = "a=" + std::string(c.length - 2, 'x');
    std::istringstream in(body);
    cgi_entry* entries = nullptr;
    WCM_Variables vars{{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", std::to_string(body.size())}};
    EXPECT_EQ(parse_cgi_input(in, vars, &entries, pool_), c.result);
    EXPECT_EQ(static_cast<size_t>(in.tellg()), c.result == 1 ? body.size() : 0u);
  }
}

TEST_F(CgiInput, MultipartBodyCutShortIsRefused) {
  std::string body = testdata("two_text_and_file.body");
  struct CutCase {
    const char* name;
    std::string body;
    int result;
  };
  const CutCase cases[] = {
      {"closing boundary damaged", body.substr(0, body.size() - 5) + "XXXXX", -4},
      {"body ends inside the file", body.substr(0, body.size() - 100), -4},
      {"body ends before the second part's headers", body.substr(0, body.find("hello") - 60), -2},
  };
  for (const CutCase& c : cases) {
    SCOPED_TRACE(c.name);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_capture("two_text_and_file", &entries, c.body), c.result);
  }
  for (const std::string& f : upload_files(tmp_.path())) std::remove(f.c_str());
}

// A body that lends its bytes gives the same entries and file as one that is copied out, in pieces of any
// size against the part's edges, and one cut short inside the file is refused as before.
TEST_F(CgiInput, ALendingBodyGivesTheSameUploadAndRefusesTheSameCuts) {
  const std::string body = testdata("two_text_and_file.body");
  for (size_t piece : {size_t{1}, size_t{7}, size_t{4096}, body.size()}) {
    SCOPED_TRACE(piece);
    cgi_entry* entries = nullptr;
    EXPECT_EQ(parse_capture("two_text_and_file", &entries, body, piece), 1);
    const Pairs got = pairs_of(entries);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[1], (std::pair<std::string, std::string>("b", "hello world")));
    EXPECT_EQ(slurp(got[2].second), testdata("upload.bin"));
    cgi_remove_uploads(uploads_);
    EXPECT_EQ(parse_capture("two_text_and_file", &entries, body.substr(0, body.size() - 100), piece), -4);
    EXPECT_EQ(parse_capture("two_text_and_file", &entries, body.substr(0, body.size() - 5) + "XXXXX", piece),
              -4);
    for (const std::string& f : upload_files(tmp_.path())) std::remove(f.c_str());
  }
}

TEST_F(CgiInput, EntryListServices) {
  cgi_entry* list = nullptr;
  ASSERT_EQ(parse_form_text(&list, "a=1&b=2&a=3&c=&d=2", pool_), 1);
  EXPECT_STREQ(cgi_value(list, "a"), "1");
  char** values = cgi_values(list, "a", pool_);
  ASSERT_NE(values, nullptr);
  EXPECT_STREQ(values[0], "1");
  EXPECT_STREQ(values[1], "3");
  EXPECT_EQ(values[2], nullptr);
  EXPECT_EQ(cgi_values(list, "z", pool_), nullptr);
  EXPECT_STREQ(cgi_name_of(list, "2"), "b");
  char** names = cgi_names_of(list, "2", pool_);
  EXPECT_STREQ(names[1], "d");
  EXPECT_TRUE(cgi_name_exists(list, "c"));
  EXPECT_TRUE(cgi_name_is_empty(list, "c"));
  EXPECT_TRUE(cgi_name_is_empty(list, "z"));
  EXPECT_FALSE(cgi_all_values_empty(list));
  EXPECT_TRUE(cgi_all_values_empty(nullptr));
  EXPECT_STREQ(cgi_escape_backslash("a.b c", pool_), "a\\.b\\ c");
  EXPECT_STREQ(cgi_escape_html("<b>x</b>", pool_), "&lt;b&gt;x&lt;/b&gt;");
  EXPECT_STREQ(cgi_substring("abcdef", -2, 5, pool_), "ef");
  EXPECT_STREQ(cgi_substring("abcdef", 1, 3, pool_), "bcd");
  EXPECT_STREQ(escape_unconverted("a b/\x01\xe9z", pool_), "a%20b%2F%01%E9z");
  EXPECT_STREQ(escape_unconverted(nullptr, pool_), "");
  set_request_variables({{"HTTP_ACCEPT", "image/png"}});
  EXPECT_TRUE(cgi_accepts_images());
}

}  // namespace
