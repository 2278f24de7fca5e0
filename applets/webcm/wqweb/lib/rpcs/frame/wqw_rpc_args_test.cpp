// The argument rules of the web operations, through an operation built on them as every operation is: the
// request's rpcargs in, the response and the printed reader messages out.
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"

#include <cctype>
#include <climits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_sample_site_test_support.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

// Escapes the bytes that isalnum rejects as "%" and two uppercase hex digits. That includes "%"
// itself, so the "%0A" inside a Comment line goes out as "%250A", comes through the query decoding
// as "%0A" again and is left for the argument reader to turn into a newline.
std::string url_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters for bytes above 127: a negative value is outside the domain of
  // isalnum and would index hex below its start.
  for (unsigned char c : text) {
    if (std::isalnum(c) != 0) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Arguments in this order: Name, Flag, [Extra], Comment, Path, Count and Count lines "Item". The part "Echo"
// shows what was read.
class EchoRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  // Reads the arguments first and builds the part last, so a request that fails at a late argument
  // leaves no half answer. The order of the reader calls is the order in which the lines must
  // come.
  void send_response_body() override {
    status()->set_status(0);
    if (!check_rpcargs(status(), true)) return;
    status()->set_status(0);
    WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
    const char* name = args.text("Name");
    const bool flag = args.flag("Flag");
    // When the next line has another name this gives null and leaves the line unread, so the
    // Comment call below still finds it.
    const char* extra = args.optional_text("Extra");
    const char* comment = args.text_lines("Comment");
    const char* path = args.path("Path");
    // Each item takes one line, so Count=3 with two lines left fails here, before an item is read.
    // The last argument is the lowest count accepted: 0 passes and -1 is refused.
    const int count = args.count("Count", 1, 0);
    std::string items;
    for (int i = 0; i < count && args.ok(); ++i) items += std::string(i > 0 ? "," : "") + args.text("Item");
    // After a failure the pointers read above may be null, so they must not reach the part.
    if (!args.ok()) return;
    WQW_ResultPart part("Echo");
    part.add_header("Name", name);
    part.add_header_bool("Flag", flag);
    part.add_header("Extra", extra != nullptr ? extra : "(absent)");
    part.add_header("Comment", comment);
    part.add_header("Path", path);
    part.add_header("Items", items.c_str());
    write_part(part, false);
  }
};

struct Outcome {
  std::string response;
  std::string printed;  // the reader's messages
  int status = -1;
  std::string status_text;
};

// Runs the operation over a GET request with that query string.
template <class Rpc>
Outcome run(const std::string& query) {
  // Declared before the request and the operation, which are handed this pool, so that it is
  // destroyed after both.
  WCM_MemPool pool;
  std::istringstream in;
  WQW_Request request(0, nullptr, in, {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}, pool);
  WCM_Status status;
  std::ostringstream out;
  Outcome outcome;
  {
    // The operation lives in the inner block, so its destructor has run before the text is taken,
    // and messages printed there would be captured too.
    SUM_ImsgRedirector captured;
    {
      // The two null arguments are the context and the facade, in the parameter order that
      // create_rpc also uses.
      Rpc rpc(&request, nullptr, &pool, &status, &out, nullptr);
      rpc.respond();
    }
    outcome.printed = captured.text() != nullptr ? captured.text() : "";
  }
  outcome.response = out.str();
  outcome.status = status.status();
  outcome.status_text = status.text();
  return outcome;
}

// Null leaves the parameter out of the query, while an empty string sends "&rpcargs=" with nothing
// after it. The table below has a row for both.
Outcome run_echo(const std::string* rpcargs) {
  return run<EchoRpc>("rpc=x" + (rpcargs != nullptr ? "&rpcargs=" + url_encoded(*rpcargs) : std::string()));
}

// Completes a request whose Name and Flag lines are under test. Count=0 means that no Item line
// has to follow.
const std::string k_good_tail = "Comment=c\nPath=p\nCount=0\n";

std::string expected_arg(const char* expected, const char* got) {
  return "Malformed Request Args.  Expected arg \"" + std::string(expected) + "\".  Got arg \"" + got +
         "\".\n";
}

TEST(WqwRpcArgs, TheArgumentRulesOfEveryOperation) {
  const std::string missing_args =
      "Internal Error: missing RPC dispatch info for \"x\".\nMissing RPC args parameter.\n";
  // A refusal shows up in one of two places: a misnamed or missing line in the printed messages
  // with an empty status text, a bad count or absent rpcargs in the status text with nothing
  // printed. Each row states both, so a message that moves from one to the other is noticed.
  struct Case {
    const char* title;
    bool has_rpcargs;
    std::string rpcargs;
    int status;
    std::string status_text;  // exactly, when the status is not 0
    std::string printed;      // the reader's messages, exactly
    // With status 0, the Echo headers:
    std::string flag, extra, comment, path, items;
  };
  // In the row with the late Extra, the optional read after Flag sees Comment and reports Extra
  // absent. Comment is then read, and Path meets the Extra line, hence the message that names Path
  // and Extra.
  const Case cases[] = {
      {"no rpcargs at all", false, "", 1001, missing_args, "", "", "", "", "", ""},
      {"empty rpcargs", true, "", 1001, missing_args, "", "", "", "", "", ""},
      {"every argument in its place", true,
       "Name=n\nFlag=1\nExtra=e\nComment=two%0Alines\nPath=src\\sub/a.c\nCount=2\nItem=x\nItem=y\n", 0, "",
       "", "1", "e", "two\nlines", "src/sub/a.c", "x,y"},
      {"\"true\" is false", true, "Name=n\nFlag=true\n" + k_good_tail, 0, "", "", "0", "(absent)", "c", "p",
       ""},
      {"\"yes\" is false", true, "Name=n\nFlag=yes\n" + k_good_tail, 0, "", "", "0", "(absent)", "c", "p",
       ""},
      {"an empty flag is false", true, "Name=n\nFlag\n" + k_good_tail, 0, "", "", "0", "(absent)", "c", "p",
       ""},
      {"names out of order fail at the first misplaced one", true, "Flag=1\nName=n\n" + k_good_tail, 1001, "",
       expected_arg("Name", "Flag"), "", "", "", "", ""},
      {"names compare with their case", true, "name=n\nFlag=1\n" + k_good_tail, 1001, "",
       expected_arg("Name", "name"), "", "", "", "", ""},
      {"an optional argument after its place is not recognised", true,
       "Name=n\nFlag=1\nComment=c\nExtra=e\nPath=p\nCount=0\n", 1001, "", expected_arg("Path", "Extra"), "",
       "", "", "", ""},
      {"a count the lines left can hold", true, "Name=n\nFlag=0\nComment=c\nPath=p\nCount=1\nItem=x\n", 0, "",
       "", "0", "(absent)", "c", "p", "x"},
      {"a count beyond the lines left", true, "Name=n\nFlag=0\nComment=c\nPath=p\nCount=3\nItem=x\nItem=y\n",
       1001, "An invalid argument was used for \"Count\"\n", "", "", "", "", "", ""},
      {"a count too large for a number", true,
       "Name=n\nFlag=0\nComment=c\nPath=p\nCount=99999999999\nItem=x\n", 1001,
       "An invalid argument was used for \"Count\"\n", "", "", "", "", "", ""},
      {"a count below the operation's lowest", true, "Name=n\nFlag=0\nComment=c\nPath=p\nCount=-1\n", 1001,
       "An invalid argument was used for \"Count\"\n", "", "", "", "", "", ""},
      // The optional Extra is absent after the last line; the first required argument missing is named.
      {"a missing line", true, "Name=n\nFlag=0\n", 1001, "",
       "Malformed Request Args: premature end of arg list.\nProblem parsing request args for arg "
       "\"Comment\".\n",
       "", "", "", "", ""},
      {"a last line without its newline", true, "Name=n\nFlag=0\nComment=c\nPath=p\nCount=0", 1001, "",
       "Malformed Request Args: premature end of arg list.\nProblem parsing request args for arg "
       "\"Count\".\n",
       "", "", "", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const Outcome o = run_echo(c.has_rpcargs ? &c.rpcargs : nullptr);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.printed, c.printed);
    EXPECT_EQ(wqweb_test::mail_parser_problems(o.response), "");
    const std::vector<ResponsePart> parts = response_parts(o.response);
    // The checks on parts.back() need at least one part. A failed ASSERT leaves the whole test, so
    // the rows after it do not run.
    ASSERT_FALSE(parts.empty()) << o.response;
    // The Status part closes the response of accepted and refused requests alike, which is why
    // Echo is looked for at index 0.
    EXPECT_EQ(parts.back().header("Content-ID"), "Status");
    EXPECT_EQ(parts.back().header("Status"), std::to_string(c.status));
    if (c.status != 0) {
      EXPECT_EQ(o.status_text, c.status_text);
      EXPECT_EQ(parts.size(), 1u) << "a refused request writes no part\n" << o.response;
      continue;
    }
    ASSERT_EQ(parts.size(), 2u) << o.response;
    const ResponsePart& echo = parts[0];
    EXPECT_EQ(echo.header("Content-ID"), "Echo");
    EXPECT_EQ(echo.header("Content-Type"), "text/plain;charset=UTF-8");
    EXPECT_EQ(echo.header("Name"), "n");
    EXPECT_EQ(echo.header("Flag"), c.flag);
    EXPECT_EQ(echo.header("Extra"), c.extra);
    // A newline travels as an encoded word.
    const std::string comment = c.comment == "two\nlines" ? "=?UTF-8?q?two=0Alines?=" : c.comment;
    EXPECT_EQ(echo.header("Comment"), comment);
    EXPECT_EQ(echo.header("Path"), c.path);
    EXPECT_EQ(echo.header("Items"), c.items);
  }
}

// Reads the same arguments with every reader after a failure: none of them reads a line or changes the
// status, and each gives its empty value.
class AfterFailureRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  void send_response_body() override {
    WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
    args.marker("First");  // fails: the line is "Second"
    SUM_View view;
    SUM_String root;
    // Starts out non-empty so that the check below can tell that view_path cleared it.
    char joined[1024] = "x";
    // The names asked for match the unread line "Second=2" or "Second=1", so a reader that
    // overlooked the earlier failure would find a value and turn its entry false. The entries of a
    // braced list are evaluated from left to right.
    values = {args.text("Second") == nullptr,
              args.optional_text("Second") == nullptr,
              !args.flag("Second"),
              args.integer("Second") == 0,
              args.count("Second", 1) == 0,
              !args.view_path("Second", "/r", joined) && joined[0] == '\0',
              !args.more()};
    args.view(view);
    args.view_root(root);
    values.push_back(view.is_null() && root.string()[0] == '\0');
  }
  // Static because run creates and destroys the operation itself, and the test reads the results
  // afterwards.
  static std::vector<bool> values;
};
std::vector<bool> AfterFailureRpc::values;

TEST(WqwRpcArgs, TheFirstFailureEndsTheReading) {
  // Lines are still unread when marker fails, so the false result of more() comes from the failure
  // and not from the end of the list.
  const Outcome o = run<AfterFailureRpc>("rpc=x&rpcargs=" + url_encoded("Second=1\nSecond=2\n"));
  EXPECT_EQ(o.status, 1001);
  EXPECT_EQ(o.printed, expected_arg("First", "Second"));
  // Seven entries come from the list and the eighth from the two view readers.
  EXPECT_EQ(AfterFailureRpc::values, std::vector<bool>(8, true));
}

// Optional arguments after the last line are absent, whatever their form, and the reading stays good.
class TrailingOptionalsRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  void send_response_body() override {
    status()->set_status(0);
    WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
    const char* name = args.text("Name");
    // The defaults true and 7 differ from the empty values false and 0, so a reader that ignored
    // its default would be seen.
    values = {name != nullptr && std::string(name) == "n",
              args.optional_text("Comment") == nullptr,
              args.optional_text_lines("Lines") == nullptr,
              args.optional_path("Path") == nullptr,
              args.optional_flag("Flag", true),
              args.optional_integer("Number", 7) == 7,
              args.ok()};
  }
  static std::vector<bool> values;
};
std::vector<bool> TrailingOptionalsRpc::values;

TEST(WqwRpcArgs, OptionalArgumentsAfterTheLastLineAreAbsent) {
  const Outcome o = run<TrailingOptionalsRpc>("rpc=x&rpcargs=" + url_encoded("Name=n\n"));
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.printed, "");
  EXPECT_EQ(TrailingOptionalsRpc::values, std::vector<bool>(7, true));
}

// An internal error is recorded in the libraries' log with the operation's file and line, and answered 1072.
TEST(WqwRpcArgs, InternalErrorsAreRecordedAndAnswered1072) {
  // Set up before the error is raised, because the log is read back from under this home.
  wqweb_test::ScratchHome home;
  WCM_Status status;
  // Keep the next statement directly below this one: it takes __LINE__ - 1 as the line of the
  // macro, and a line put between them would make the log check fail.
  WQW_RPC_INTERNAL_ERROR(status);
  const int line = __LINE__ - 1;
  EXPECT_EQ(status.status(), 1072);
  const std::string log = home.read("log/internal_errors.log");
  EXPECT_NE(log.find(" WQRC wqw_rpc_args_test.cpp:" + std::to_string(line) + ": Internal error detected."),
            std::string::npos)
      << log;
  WCM_MemPool pool;
  // Drops the 1072 from above, so that the 0 expected after the copy speaks for the copy alone.
  status.clear();
  char* copy = WQW_RPC_STRDUP(pool, "text", status);
  ASSERT_NE(copy, nullptr);
  EXPECT_STREQ(copy, "text");
  EXPECT_EQ(status.status(), 0);
}

// The view arguments over the sample site: the uuid's view, its copy-area root, and client paths joined to it
// only through the one join.
class WqwRpcArgsOnSite : public wqweb_test::WqwSampleSite {};

TEST_F(WqwRpcArgsOnSite, ViewsAndPathsInThem) {
  const std::string uuid = view_uuid("bob_base");
  const std::string root = view_root("bob_base");
  struct Case {
    const char* title;
    std::string rpcargs;
    int status;
    std::string joined;  // with status 0
  };
  // The climbing path goes down one level with "sample" and up two with "../..", which ends above
  // the view's root.
  const Case cases[] = {
      {"a path below the view", "ViewUuid=" + uuid + "\nPname=sample\\src\n", 0, root + "/sample/src"},
      {"a path with a leading separator", "ViewUuid=" + uuid + "\nPname=/sample\n", 0, root + "/sample"},
      {"a path that climbs out", "ViewUuid=" + uuid + "\nPname=sample/../../x\n", 1072, ""},
      {"a path too long to join", "ViewUuid=" + uuid + "\nPname=" + std::string(1100, 'a') + "\n", 1084, ""},
      {"not a uuid", "ViewUuid=nonsense\nPname=sample\n", -1, ""},
      {"a uuid of no view", "ViewUuid=00000000.00000000.00000000.00000000\nPname=sample\n", -1, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    WCM_Status status;
    WQW_RpcArgs args(c.rpcargs.c_str(), pool_, status);
    SUM_String view_root;
    args.view_root(view_root);
    // With 1024 bytes here, the name of 1100 letters cannot fit whatever the root is.
    char joined[1024] = "";
    args.view_path("Pname", view_root.string(), joined);
    // -1 is the table's own mark for "some failure", not a code that is compared.
    if (c.status == -1) {
      // The library's code, with no text of the frame's own.
      EXPECT_FALSE(status.is_ok());
      EXPECT_STREQ(status.text(), "");
      continue;
    }
    EXPECT_EQ(status.status(), c.status) << status.text();
    EXPECT_EQ(std::string(joined), c.joined);
    // A refused path is named as the client gave it.
    const size_t at = c.rpcargs.find("Pname=") + 6;
    // "Pname=" has six characters and the final 1 drops the newline, so "Pname=/sample\n" gives
    // "/sample".
    const std::string given = c.rpcargs.substr(at, c.rpcargs.size() - at - 1);
    EXPECT_EQ(status.text(), c.status == 0 ? "" : "An invalid argument was used for \"" + given + "\"\n");
  }

  WCM_Status status;
  // Kept in a variable because the reader is given a pointer into it, which has to stay valid
  // while args is in use.
  const std::string line = "ViewUuid=" + uuid + "\n";
  WQW_RpcArgs args(line.c_str(), pool_, status);
  SUM_View view;
  args.view(view);
  ASSERT_EQ(status.status(), 0);
  SUM_String tag;
  ASSERT_EQ(view.tag(tag, 0), 0);
  EXPECT_STREQ(tag.string(), "bob_base");
}

}  // namespace
