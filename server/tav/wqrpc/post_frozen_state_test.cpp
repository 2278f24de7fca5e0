// The frozen-state request through the real program: log in, post "WQW_WQase::fetch_frozen_state_rpc",
// read the multipart response (also through Python's mail parser), and what reaches standard output and
// standard error on the way.
#include "server/tav/wqrpc/post_test_support.h"

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::url_encoded;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

// Tests of one request end to end: view_line builds the arguments, query encodes them, and
// parts_of posts them and splits the answer into parts that the tests compare by index. lines_of
// then breaks the first part's body into paths and states. Tests that also check the server's own
// output shut it down first and read the streams afterwards. Those checks depend on how many
// requests the test has made, since a successful one adds a count line.
class FrozenState : public PostOverTheWire {
 protected:
  void SetUp() override {
    PostOverTheWire::SetUp();
    login();
  }
  // The method name is already percent-encoded; the arguments go through url_encoded because their
  // "=" and newlines must survive inside a single form field.
  std::string query(const std::string& rpcargs) const {
    return "rpc=WQW_WQase%3A%3Afetch_frozen_state_rpc&rpcargs=" + url_encoded(rpcargs);
  }
  // The trailing newline lets a test append further argument lines directly.
  std::string view_line(const char* tag = "bob_base") const {
    return "ViewUuid=" + wqrpc_test::view_uuid(site_, tag) + "\n";
  }
  // Checks shared by all the tests: Python's parser accepts the raw text, and the last part is
  // "Status". They are EXPECTs because gtest's ASSERT macros cannot be used in a function that
  // returns a value, so a caller still has to assert the part count before indexing.
  std::vector<ResponsePart> parts_of(const std::string& rpcargs) {
    const std::string text = post(get(query(rpcargs)), {}, 1024).text;
    EXPECT_EQ(mail_parser_problems(text), "") << text;
    std::vector<ResponsePart> parts = response_parts(text);
    EXPECT_FALSE(parts.empty()) << text;
    if (!parts.empty()) {
      EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text;
    }
    return parts;
  }
  // The paths of a FrozenObjectsStates body and their states.
  static std::vector<std::pair<std::string, std::string>> lines_of(const std::string& body) {
    std::vector<std::pair<std::string, std::string>> out;
    size_t start = 0;
    // A tail without a final newline is dropped.
    for (size_t end; (end = body.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = body.substr(start, end - start);
      // Cuts at the last space, so a path may contain spaces while the state may not. Without a
      // space, cut is npos and npos + 1 wraps to 0, which puts the whole line in both fields.
      const size_t cut = line.rfind(' ');
      out.emplace_back(line.substr(0, cut), line.substr(cut + 1));
    }
    return out;
  }
};

TEST_F(FrozenState, TheSampleViewListsEveryLoadedObject) {
  const std::vector<ResponsePart> parts = parts_of(view_line());
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_EQ(parts[0].header("Content-ID"), "FrozenObjectsStates");
  EXPECT_EQ(parts[0].header("Content-Type"), "text/plain;charset=UTF-8");
  EXPECT_EQ(parts[0].header("Content-Length"), std::to_string(parts[0].body.size()));
  EXPECT_EQ(parts[1].header("Status"), "0");
  const auto lines = lines_of(parts[0].body);
  std::vector<std::string> paths;
  for (const auto& line : lines) paths.push_back(line.first);
  // The order matters: parents come before the contents of their subfolders, and within a folder
  // "README" precedes "docs" because capitals sort first by byte.
  EXPECT_EQ(paths, (std::vector<std::string>{"sample", "sample/README", "sample/docs", "sample/src",
                                             "sample/docs/guide.txt", "sample/src/Makefile",
                                             "sample/src/current", "sample/src/hello.c"}));
  // Fatal, unlike the path comparison above, because the checks below index up to lines[7].
  ASSERT_EQ(lines.size(), 8u);
  const std::regex directory("FType\\.DIRECTORY\\|false\\|[0-9a-f]{32}");
  const std::regex file("FType\\.FILE\\|false\\|[0-9a-f]{32}");
  for (size_t i : {0u, 2u, 3u}) EXPECT_TRUE(std::regex_match(lines[i].second, directory)) << lines[i].second;
  for (size_t i : {1u, 4u, 7u}) EXPECT_TRUE(std::regex_match(lines[i].second, file)) << lines[i].second;
  EXPECT_TRUE(std::regex_match(lines[5].second, std::regex("FType\\.FILE\\|true\\|[0-9a-f]{32}")))
      << "bob's checkout of Makefile";
  EXPECT_EQ(lines[6].second, lines[7].second) << "the link is its target";

  // One count line a request, after the handshake.
  ASSERT_TRUE(server_.shut_down());
  EXPECT_EQ(server_.rest_of_stdout(), "wsos: 8; parents: 4; objects: 8\n");
}

TEST_F(FrozenState, FoldersNamedListOnlyTheirOwnObjects) {
  struct Case {
    std::string rpcargs;
    std::vector<std::string> paths;
  };
  // A named folder yields its direct children, not itself: "sample" with "\sample\docs" gives
  // guide.txt but nothing from sample/src. Backslashes and a leading separator are accepted, and
  // an unknown folder is no error.
  const Case cases[] = {
      {view_line() + "ViewRelPname=sample/src\n",
       {"sample/src/Makefile", "sample/src/current", "sample/src/hello.c"}},
      {view_line() + "ViewRelPname=sample\nViewRelPname=\\sample\\docs\n",
       {"sample/README", "sample/docs", "sample/src", "sample/docs/guide.txt"}},
      {view_line() + "ViewRelPname=sample/nothing\n", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rpcargs);
    const std::vector<ResponsePart> parts = parts_of(c.rpcargs);
    // Holds for the unknown folder too: its FrozenObjectsStates part is present with no lines, and
    // Status stays 0.
    ASSERT_EQ(parts.size(), 2u) << parts.back().body;
    std::vector<std::string> paths;
    for (const auto& line : lines_of(parts[0].body)) paths.push_back(line.first);
    EXPECT_EQ(paths, c.paths);
    EXPECT_EQ(parts[1].header("Status"), "0");
  }
}

TEST_F(FrozenState, RefusedArgumentsWriteNoPart) {
  struct Case {
    const char* title;
    std::string rpcargs;
    const char* status;
    std::string text;  // the Status part's body, or its beginning
  };
  const Case cases[] = {
      {"another name", view_line() + "ViewRelPname=sample\nViewRelPath=sample/src\n", "1001",
       "\n\nMalformed Request Args.  Expected arg \"ViewRelPname\".  Got arg \"ViewRelPath\".\n"},
      {"an unknown view", "ViewUuid=0f1e2d3c.4b5a6978.8796.a5:b4:c3:d2:e1:f0\n", "1002", ""},
      {"no view", "", "1001", ""},
      {"a view without copy area", view_line("bob_dynamic"), "1001",
       "Unexpected core WQ error in method WebViewStateDigest::begin_load_session\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::vector<ResponsePart> parts = parts_of(c.rpcargs);
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(parts[0].header("Status"), c.status);
    // An empty text leaves the body unchecked; otherwise it is compared as a prefix, so details
    // may follow it.
    if (!c.text.empty()) {
      EXPECT_EQ(parts[0].body.substr(0, c.text.size()), c.text);
    }
  }
}

class FrozenStateWithAFailingLibrary : public FrozenState {
 protected:
  // Makes the named library call fail in the server's environment; the test below relies on this
  // hitting one call, not every later one.
  std::vector<std::string> environment() const override {
    return site_.environment({"VCSTORE_FAIL=vob_obj_get_mtypes"});
  }
};

TEST_F(FrozenStateWithAFailingLibrary, TheDescriptionGoesToTheClientAndItsLineToStandardError) {
  const std::vector<ResponsePart> parts = parts_of(view_line());
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].header("Status"), "1001");
  std::smatch line;
  // The reported line number is captured rather than fixed, so edits to the reported source don't
  // break the test, and the same number must reappear on standard error. The match refers into
  // parts[0].body, so parts has to stay alive and unchanged until the last use of line.
  ASSERT_TRUE(std::regex_search(parts[0].body, line, std::regex("\n  Line: ([0-9]+)\n"))) << parts[0].body;
  EXPECT_EQ(parts[0].body,
            "Unexpected core WQ error in method WebViewStateDigest::Util::fetch_mtypes\n"
            "  File: web_view_state_digest.cpp\n"
            "  Line: " +
                line[1].str() +
                "\n"
                "  Status: 1001 (General failure)\n"
                " IMSG text: \n");
  // The next request gathers again, and succeeds: the failure was one call's.
  EXPECT_EQ(parts_of(view_line()).size(), 2u);
  ASSERT_TRUE(server_.shut_down());
  // Searched for rather than compared whole, as standard error may hold other output.
  EXPECT_NE(
      server_.standard_error().find("Core Wiqmar error in method WebViewStateDigest::Util::fetch_mtypes "
                                    "with status 1001(file=web_view_state_digest.cpp, line=" +
                                    line[1].str() + ")\nimsg text:\n\n\n"),
      std::string::npos)
      << server_.standard_error();
  EXPECT_EQ(server_.rest_of_stdout(), "wsos: 8; parents: 4; objects: 8\n")
      << "only the request that succeeded";
}

// A launcher that reads its handshake and nothing more, through a pipe of one page: the count lines fill the
// pipe and are dropped from then on; no request waits for the reader.
TEST_F(FrozenState, ALauncherThatStopsReadingNeverStallsTheServer) {
  // Has to come before the requests: 200 count lines of 32 bytes make 6400 bytes, more than the
  // 4096 the pipe is meant to hold, so it fills partway through the loop.
  ASSERT_TRUE(server_.shrink_stdout_pipe(4096));
  const std::string rpcargs = view_line();
  for (int i = 0; i < 200; ++i) {
    SCOPED_TRACE(i);
    const wqrpc_test::PostResponse response = post(get(query(rpcargs)), {}, 1024);
    ASSERT_TRUE(response.ok) << "request " << i << " got no answer";
    ASSERT_EQ(response_parts(response.text).size(), 2u);
  }
  ASSERT_TRUE(server_.shut_down());
  const std::string out = server_.rest_of_stdout();
  const std::string line = "wsos: 8; parents: 4; objects: 8\n";
  EXPECT_LE(out.size(), 4096u);
  // Room may be lost to the handshake and to one line that no longer fits. With a handshake of 100
  // bytes, 3996 remain, which take 124 lines or 3968 bytes, just above the bound of 3964.
  EXPECT_GE(out.size(), 4096u - line.size() - server_.handshake_text().size());
  // A line cut short when the pipe filled would leave a remainder here.
  EXPECT_EQ(out.size() % line.size(), 0u) << "whole lines only";
}

}  // namespace
