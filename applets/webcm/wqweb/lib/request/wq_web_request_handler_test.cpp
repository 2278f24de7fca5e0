// The request entry end to end: requests read from variables and a body, refused or dispatched, answered with
// the multipart response; the same table through the CGI test program; the session environment, the
// impersonation and the filler part of the flush hook.
#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_interaction_hooks.h"
#include "applets/webcm/wqweb/lib/ireq/wqw_keepalive_flush.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/request/wqweb_cgi_runner.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "lib/pellutil/run_self.h"
#include "platform/vcstore/site/site_test_support.h"

// One table of requests and expected refusals is driven along two routes: serve() runs the handler
// inside the test process, and cgi() sends the same variables and body through the CGI program.
// The configuration, the environment variables and the once-flags belong to the process and
// outlive a single test, so tests that serve a request as a logged-in server install their
// configuration first. Checks that need a process nobody has touched run in a child started with
// run_self; the child enters through a child_check constant and answers by its exit status alone.
extern char** environ;

namespace {

using wqweb_test::CgiRun;
using wqweb_test::response_of_status;
using wqweb_test::run_cgi;

// The variables of a GET with this query string.
WCM_Variables get(const std::string& query) { return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}}; }

// The 200 content bytes alone exceed the limit of 100 that log_in() and login_file() set, so the
// case is refused for its size although the body is well formed.
const std::string k_big_upload = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" +
                                 std::string(200, 'x') + "\r\n--B--\r\n";
// The body stops after "abc" with no closing "--B--". At 66 bytes in total it stays under the
// limit of 100, so the missing end is what gets refused and not the size.
const std::string k_cut_upload =
    "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\nabc";
// CONTENT_LENGTH is taken from the body itself and is therefore true even for k_cut_upload; that
// case fails on its missing boundary, not on a short read as in the parse status 2 case. The
// boundary is fixed to B, so bodies passed here must be delimited by "--B".
WCM_Variables multipart(const std::string& body) {
  return {{"REQUEST_METHOD", "POST"},
          {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
          {"CONTENT_LENGTH", std::to_string(body.size())}};
}

// response_of_status turns code and status_text into the complete expected response, so a case can
// only describe an answer made of the Status part alone. logged_in chooses the server state the
// case runs under.
struct GoldenCase {
  const char* name;
  bool logged_in;
  WCM_Variables variables;
  std::string body;
  int code;
  std::string status_text;
};

// Code 1001 marks requests refused while parsing or for missing arguments, 100008 a name nobody
// serves. Escapes in the query are decoded first: "%3A%3A" becomes "::", and in "se%FFcret" the
// byte FF follows "s" and "e", hence the offset 2 in the expected text. The two letter-case rows
// belong together: facade names match in capitals too, while a factory name in another case is
// unknown.
const GoldenCase k_golden[] = {
    {"before the server's login", false, get("rpc=Foo"), "", 1001,
     "There was an unspecified error in the CGI request.\n"},
    {"unknown name", true, get("rpc=Foo"), "", 100008, "Unrecognized RPC request: rpc=\"Foo\"\n"},
    {"no rpc parameter", true, get("a=1"), "", 100008, "Unrecognized RPC request: rpc=\"<null>\"\n"},
    {"empty rpc parameter", true, get("rpc="), "", 100008, "Unrecognized RPC request: rpc=\"<null>\"\n"},
    {"facade name without rpcargs", true, get("rpc=WQW_WQase%3A%3Aoid_to_pname_rpc"), "", 1001,
     "Internal Error: missing RPC dispatch info for \"WQW_WQase::oid_to_pname_rpc\".\n"
     "Missing RPC args parameter.\n"},
    {"facade name in capitals without rpcargs", true, get("rpc=WQW_WQASE%3A%3AMERGE_RPC"), "", 1001,
     "Internal Error: missing RPC dispatch info for \"WQW_WQASE::MERGE_RPC\".\nMissing RPC args "
     "parameter.\n"},
    {"factory name in another letter case", true, get("rpc=WQW_WQase%3A%3ACheckout_rpc"), "", 100008,
     "Unrecognized RPC request: rpc=\"WQW_WQase::Checkout_rpc\"\n"},
    {"facade method without the entry's argument check refuses a missing rpcargs itself", true,
     get("rpc=WQW_WQase%3A%3Adeliver_start_rpc"), "", 1001, "No arguments specified for \"WQW_WQase\"\n"},
    {"parse status 1: request method",
     true,
     {{"REQUEST_METHOD", "PUT"}},
     "",
     1001,
     "The CGI request method could not be determined.\n"},
    {"parse status 2: body shorter than its length",
     true,
     {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "40"}},
     "rpc=Foo",
     1001,
     "The CGI request was not in the correct format.\n"},
    {"parse status 3: upload over the limit", true, multipart(k_big_upload), k_big_upload, 1001,
     "The file could not be uploaded because it exceeded the current size limit.\n"},
    {"parse status 5: unconvertible text, the password masked in the dump", true,
     get("rpc=Foo&password=se%FFcret"), "", 1001,
     "Error: One or more characters in the string is not supported by the server's operating system.\n"
     "Parameter Name: password\nParameter Type: CGI\nParameter Value: ******\nValue Unconverted: *****\n"
     "Error Description: Character at byte offset 2 is unavailable\n\n"},
    {"parse status 4: upload cut short", true, multipart(k_cut_upload), k_cut_upload, 1001,
     "There was an error uploading the file.\n"},
};

// The configuration every logged-in case runs under: an upload limit of 100 bytes.
void log_in() {
  // The new configuration holds for the whole process and is what makes the server count as logged
  // in. The limit must agree with upload_limit in login_file(), or the two routes would answer the
  // upload cases differently.
  WQW_Config::newInstance(nullptr, false, nullptr, "", 100, nullptr, nullptr, 0, "LF", nullptr, -1, 0);
}

// Runs one request through a handler of its own in the required order, reading before generating.
// The streams are declared ahead of the handler and so outlive it.
std::string serve(const WCM_Variables& variables, const std::string& body) {
  std::istringstream in(body);
  std::ostringstream out;
  WQWebRequestHandler handler;
  handler.read_request(in, variables);
  handler.generate_response(out);
  return out.str();
}

// The cases of one login state, in one process.
void check_golden(bool logged_in) {
  // Cases of the other state are skipped, not failed; the caller must already have brought the
  // process into the state it names.
  for (const GoldenCase& c : k_golden) {
    if (c.logged_in != logged_in) continue;
    EXPECT_EQ(serve(c.variables, c.body), response_of_status(c.code, c.status_text)) << c.name;
  }
}

// Expectation failures do not travel from the child to the parent, so they are folded into the
// return value: 0 when every case held, 1 otherwise.
int golden_before_login(const std::string&) {
  check_golden(false);
  return ::testing::Test::HasFailure() ? 1 : 0;
}
// This initializer runs during static initialization, which follows the order of definition within
// the file. It has to stay below k_golden and the upload strings, because the check function reads
// them.
const int k_child_run = kesh_test::child_check("WQWEB_HANDLER_CHILD", golden_before_login);

class WqWebRequestHandlerSite : public vcstore::SiteTest {
 protected:
  // An owner-only login file for alice.
  std::string login_file(mode_t mode = 0600) {
    const std::string path = scratch_.path() + "/login";
    // The stream is a temporary, so the file is written and closed at the end of this statement,
    // before its mode is changed.
    std::ofstream(path) << "user=alice\ndomain=\npassword=pw-alice\nupload_limit=100\n";
    // The mode is set explicitly because the one the stream creates depends on the umask, and the
    // CGI program refuses a file that others can read.
    chmod(path.c_str(), mode);
    return path;
  }
  // Adds the test site's home to a copy of the variables, so the table's own entries stay
  // unchanged between runs. An empty login stands for a server that is not logged in.
  CgiRun cgi(const WCM_Variables& variables, const std::string& body, const std::string& login) {
    WCM_Variables with_home = variables;
    with_home["VCSTORE_HOME"] = home_;
    return run_cgi(scratch_, with_home, body, login);
  }
  kesh_test::ScratchDir scratch_;
};

TEST(WqWebRequestHandler, GoldenResponsesOfRefusalsAndDispatch) {
  // The case needs a process without a configuration. Another test may already have installed one
  // here, so it runs in a child, and only then does this process log in.
  EXPECT_EQ(kesh_test::run_self({"WQWEB_HANDLER_CHILD=before login"}), 0) << "the cases before the login";
  log_in();
  check_golden(true);
}

TEST_F(WqWebRequestHandlerSite, GoldenResponsesThroughTheCgiProgram) {
  for (const GoldenCase& c : k_golden) {
    // The login file is rewritten for each logged-in case, and each case gets its own program run,
    // so no state carries over from one row to the next.
    const CgiRun run = cgi(c.variables, c.body, c.logged_in ? login_file() : "");
    EXPECT_EQ(run.exit_status, 0) << c.name << ": " << run.err;
    EXPECT_EQ(run.out, response_of_status(c.code, c.status_text)) << c.name;
  }
}

// Mode 0640 adds read access for the group only, and that is enough. The refusal comes before any
// response: standard output stays empty, without even a Status part, and the reason goes to
// standard error.
TEST_F(WqWebRequestHandlerSite, CgiProgramRefusesALoginFileOthersCanRead) {
  const CgiRun run = cgi(get("rpc=Foo"), "", login_file(0640));
  EXPECT_EQ(run.exit_status, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("owner-only"), std::string::npos) << run.err;
}

TEST(WqWebRequestHandler, FacadeNameInAnotherCaseIsAnsweredByTheFacade) {
  log_in();
  std::ostringstream direct;
  {
    // The expected text comes from calling the method directly, so the comparison shows that the
    // differently cased name reached this very method and that the entry added nothing to its
    // output.
    WQW_WQase facade;
    WCM_MemPool pool;
    WCM_Status status;
    facade.ws_get_scopes_rpc(nullptr, direct, pool, status);
  }
  const std::string out = serve(get("rpc=wqw_wqase%3A%3AWS_GET_SCOPES_RPC"), "");
  EXPECT_EQ(out, direct.str());
  EXPECT_EQ(out.find("Unrecognized RPC request"), std::string::npos) << out;
}

TEST(WqWebRequestHandler, ParseStatusesWithoutAnInputThatCausesThemStillRefuse) {
  const struct {
    WCM_RequestStatus parse_status;
    const char* text;
  } cases[] = {
      {WCM_REQUEST_UNSPECIFIED, "There was an unspecified error in the CGI request.\n"},
      {static_cast<WCM_RequestStatus>(7), ""},
  };
  // The request itself is a valid one; only the status handed to report_parse_status is made up.
  // The value 7 has no text of its own, yet it must still set 1001, since otherwise the request
  // would pass as accepted.
  for (const auto& c : cases) {
    WCM_MemPool pool;
    std::istringstream in;
    WQW_Request request(0, nullptr, in, get("rpc=Foo"), pool);
    WCM_Status status;
    report_parse_status(&status, &request, c.parse_status);
    EXPECT_EQ(status.status(), 1001) << c.parse_status;
    EXPECT_STREQ(status.text(), c.text) << c.parse_status;
  }
}

TEST(WqWebRequestHandler, MergeRequestsRemoveTheirUploadFile) {
  WQW_Config::newInstance(nullptr, false, nullptr, "", 0, nullptr, nullptr, 0, "LF", nullptr, -1, 0);
  kesh_test::ScratchDir tmp;
  // Must precede read_request, which creates the upload file; the scratch directory then receives
  // it.
  setenv("TMPDIR", tmp.path().c_str(), 1);
  for (const char* name : {"WQW_WQase::merge_rpc", "wqw_wqase::get_diff_merge_rpc"}) {
    // The rpcargs part is there only to get past the entry's check for missing arguments. Its
    // content "x" need not be a usable argument, because the file has to go whether or not the
    // merge succeeds.
    const std::string body =
        std::string("--B\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n") + name +
        "\r\n--B\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\nx\r\n"
        "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\nabc\r\n--B--\r\n";
    std::istringstream in(body);
    std::ostringstream out;
    WQWebRequestHandler handler;
    handler.read_request(in, multipart(body));
    ASSERT_TRUE(handler.status->is_ok()) << name << ": " << handler.status->text();
    // The path is copied before generate_response, and the file is first shown to exist; without
    // that, its absence afterwards would prove nothing.
    const std::string upload =
        handler.request->upload_pname() != nullptr ? handler.request->upload_pname() : "";
    ASSERT_FALSE(upload.empty()) << name;
    ASSERT_EQ(access(upload.c_str(), F_OK), 0) << name;
    handler.generate_response(out);
    EXPECT_NE(access(upload.c_str(), F_OK), 0) << name << ": the upload file stays";
    EXPECT_EQ(kesh_test::count_of(out.str(), "Content-ID: Status\r\n"), 1) << out.str();
  }
  unsetenv("TMPDIR");
}

TEST(WqWebRequestHandler, NamespaceAndMergeRequestsReachTheirFacadeMethods) {
  WQW_Config::newInstance(nullptr, false, nullptr, "", 0, nullptr, nullptr, 0, "LF", nullptr, -1, 0);
  for (const char* name : {"WQW_WQase::ln_rpc", "WQW_WQase::mv_rpc", "wqw_wqase::rmname_rpc",
                           "WQW_WQase::merge_rpc", "WQW_WQase::get_diff_merge_rpc"}) {
    // "Other=1" passes the check for missing arguments, so the 1001 expected below has to come
    // from the facade method and not from the entry.
    const std::string body =
        std::string("--B\r\nContent-Disposition: form-data; name=\"rpc\"\r\n\r\n") + name +
        "\r\n--B\r\nContent-Disposition: form-data; name=\"rpcargs\"\r\n\r\nOther=1\n\r\n--B--\r\n";
    std::istringstream in(body);
    std::ostringstream out;
    WQWebRequestHandler handler;
    handler.read_request(in, multipart(body));
    ASSERT_TRUE(handler.status->is_ok()) << name << ": " << handler.status->text();
    handler.generate_response(out);
    // The method reads its first argument and refuses the other one; no placeholder answers.
    EXPECT_EQ(out.str().find("The internal operation"), std::string::npos) << name << "\n" << out.str();
    EXPECT_NE(out.str().find("Status: 1001\r\n"), std::string::npos) << name << "\n" << out.str();
    EXPECT_EQ(kesh_test::count_of(out.str(), "Content-ID: Status\r\n"), 1) << out.str();
  }
}

TEST(WqWebRequestHandler, PathInfoAddsSessionElementAndCommand) {
  log_in();
  // A leading slash is optional, the session runs up to the next slash, and the element keeps that
  // slash: "/s42/vob/dir/file" gives "s42" and "/vob/dir/file". "/abc" has no second slash and
  // adds nothing, while "/abc/" gives the element "/".
  const struct {
    const char* path_info;
    const char* session;  // NULL: nothing added
    const char* elem;
  } cases[] = {
      {"/s42/vob/dir/file", "s42", "/vob/dir/file"},
      {"/abc", nullptr, nullptr},
      {"/abc/", "abc", "/"},
      {"abc/def", "abc", "/def"},
  };
  for (const auto& c : cases) {
    WCM_Variables variables = get("rpc=Foo");
    variables["PATH_INFO"] = c.path_info;
    std::istringstream in;
    WQWebRequestHandler handler;
    handler.read_request(in, variables);
    ASSERT_TRUE(handler.status->is_ok()) << c.path_info;
    // Maps NULL to a visible word, because a std::string must not be built from NULL and an absent
    // parameter should differ from an empty one.
    auto text = [](const char* s) { return std::string(s != nullptr ? s : "<none>"); };
    EXPECT_EQ(text(handler.request->param("session", 0)), text(c.session)) << c.path_info;
    EXPECT_EQ(text(handler.request->elem(0)), text(c.elem)) << c.path_info;
    EXPECT_EQ(text(handler.request->cmd()), text(c.session != nullptr ? "view" : nullptr)) << c.path_info;
  }
}

TEST(WqWebRequestHandler, SessionEnvironmentKeepsTheFirstCookie) {
  log_in();
  // Clears the variable but not the process-wide once-flag. This test therefore has to be the
  // first in its process to serve a request with a session cookie; after an earlier one the
  // variable would stay unset.
  unsetenv("WQRC_SESSION_ID");
  for (const char* cookie : {"first", "second"}) {
    WCM_Variables variables = get("rpc=Foo");
    variables["SESSION_COOKIE_VALUE"] = cookie;
    serve(variables, "");
    ASSERT_NE(std::getenv("WQRC_SESSION_ID"), nullptr) << cookie;
    EXPECT_STREQ(std::getenv("WQRC_SESSION_ID"), "first") << cookie;
    EXPECT_NE(std::getenv("WQRC_STORAGE_DIR"), nullptr);
  }
  EXPECT_TRUE(WQWebRequestHandler::g_base_integration_initialized);
}

TEST(WqWebRequestHandler, SessionValueTooLongForItsBufferIsRefusedNotCut) {
  // The function is called directly because the handler sets the session environment only once per
  // process. Clearing the variable first lets the NULL check below show that the long value was
  // refused.
  unsetenv("WQRC_SESSION_ID");
  // "WQRC_SESSION_ID=" and the value with its end byte in 1024 bytes.
  initialize_base_integration(std::string(1024 - sizeof "WQRC_SESSION_ID=" + 1, 's').c_str());
  EXPECT_EQ(std::getenv("WQRC_SESSION_ID"), nullptr);
  // The name with "=" takes 16 bytes and the end byte one more, which leaves 1007 for the value:
  // 16 + 1007 + 1 = 1024. The value above is one byte longer, 1008, so the two calls sit on either
  // side of the limit.
  const std::string fits(1024 - sizeof "WQRC_SESSION_ID=", 's');
  initialize_base_integration(fits.c_str());
  ASSERT_NE(std::getenv("WQRC_SESSION_ID"), nullptr);
  EXPECT_EQ(std::getenv("WQRC_SESSION_ID"), fits);
}

TEST_F(WqWebRequestHandlerSite, ImpersonateUsesTheConfiguredGroupWhenTheClientGivesNone) {
  // "ops" is a group the logon refuses for alice, so the error that names it proves the configured
  // group was used. With "dev" from the client the same logon succeeds.
  WQW_Config::newInstance(nullptr, false, nullptr, "ops", 0, nullptr, nullptr, 0, "LF", nullptr, -1, 0);
  const struct {
    const char* name;
    const char* password;
    const char* client_group;
    const char* failure;  // NULL: success
  } cases[] = {
      {"client group given", "pw-alice", "dev", nullptr},
      {"empty client group: the configured one", "pw-alice", "",
       "The primary group \"ops\" is not in the user's group list.\n"},
      {"no client group: the configured one", "pw-alice", nullptr,
       "The primary group \"ops\" is not in the user's group list.\n"},
      {"wrong password", "nope", "dev", "Logon failure: unknown user name or bad password."},
  };
  for (const auto& c : cases) {
    // Drops the identity a previous case may have taken on, so each logon starts from the
    // process's own.
    nt_revert_to_self();
    const char* failure =
        WQWebRequestHandler::impersonate("alice", c.password, "", c.client_group, "dev;ops");
    if (c.failure == nullptr) {
      // The message is streamed only when the expectation fails, and then failure is not NULL.
      EXPECT_EQ(failure, nullptr) << c.name << ": " << failure;
    } else {
      ASSERT_NE(failure, nullptr) << c.name;
      EXPECT_STREQ(failure, c.failure) << c.name;
    }
  }
}

// The filler part of the flush hook for one setting, in a fresh process (the filler is built once).
int flush_with_setting(const std::string& setting) {
  // The setting has to be in the environment before the first buffer_flush, which builds the
  // filler. The return value tells what went wrong: 10 a flush that failed, 1 the default size, 2
  // filler sent for a size below 1, 3 a wrong filler length.
  if (setting == "unset") {
    unsetenv("WQRC_CGI_BUFFER_SIZE");
  } else {
    setenv("WQRC_CGI_BUFFER_SIZE", setting.c_str(), 1);
  }
  std::ostringstream out;
  {
    // The block ends the response before the text is read, and the pool and status it points to
    // are declared first so that they outlive it.
    WCM_MemPool pool;
    WCM_Status status;
    WQW_RpcResponse response(&pool, &status, out, nullptr);
    // Two flushes show that the filler is sent each time and not just once. They must also succeed
    // for sizes below 1, where nothing is sent.
    if (!buffer_flush(&response) || !buffer_flush(&response)) return 10;
  }
  const std::string text = out.str();
  const int parts = kesh_test::count_of(text, "Content-ID: InteractionRequest\r\n");
  if (setting == "unset") {
    return parts == 2 && kesh_test::count_of(text, "Content-Length: 136053\r\n") == 2 ? 0 : 1;
  }
  const int n = std::atoi(setting.c_str());
  if (n < 1) return parts == 0 ? 0 : 2;
  // The filler is one byte shorter than the setting: for 10, a run of nine "x" must occur twice
  // and a run of ten nowhere.
  return parts == 2 && kesh_test::count_of(text, std::string(n - 1, 'x')) == 2 &&
                 text.find(std::string(n, 'x')) == std::string::npos
             ? 0
             : 3;
}
const int k_flush_child = kesh_test::child_check("WQWEB_FLUSH_CHILD", flush_with_setting);

TEST(WqWebRequestHandler, FlushHookFillerFollowsTheBufferSize) {
  // "unset" is a word of this test for removing the variable; the other values are passed on as
  // they are. "0" and "-5" cover the sizes that turn the filler off.
  for (const char* setting : {"unset", "0", "-5", "10"}) {
    EXPECT_EQ(kesh_test::run_self({std::string("WQWEB_FLUSH_CHILD=") + setting}), 0) << setting;
  }
}

}  // namespace
