/*
 * Builds requests from a body and a map of variables, then checks what the accessors, statuses and
 * dumps give back. Made holds one request with the stream and pool it uses, and post() supplies
 * the variables a POST needs. Behaviour that depends on process-wide state, such as CGI mode or
 * the configuration, runs in a child process: the test starts this program again with
 * WQWEB_REQUEST_CHILD set, and the child's exit status is the result.
 */
#include "applets/webcm/wqweb/lib/request/wqw_request.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wqw_config.h"
#include "lib/pellutil/run_self.h"

namespace {

// One request over a body and its variables, with the pool it lives in.
struct Made {
  // Members are built in the order declared, whatever the order written here: the pool and the
  // stream must exist before the request that is given both, and they are destroyed after it.
  Made(const std::string& body, const WCM_Variables& vars) : in(body), request(0, nullptr, in, vars, pool) {}
  WCM_MemPool pool;
  std::istringstream in;
  WQW_Request request;
};

// Adds the method and the body's length in bytes, replacing entries of the same names. A test that
// needs a wrong length therefore writes its variables by hand.
WCM_Variables post(const std::string& body, WCM_Variables more = {}) {
  more["REQUEST_METHOD"] = "POST";
  more["CONTENT_LENGTH"] = std::to_string(body.size());
  return more;
}

// Lets a missing value be compared as a string, so NULL and "" remain different and a failure
// prints readably.
std::string or_null(const char* s) { return s != nullptr ? s : "<null>"; }

// The request as a CGI program (GATEWAY_INTERFACE set) reads its cookies from the environment, never from
// the request's variables; checked in a fresh process, which decides its mode once.
int cgi_child(const std::string&) {
  // Holds a cookie value different from the environment's, so the result shows which source was
  // read.
  Made m("", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "x=1"}, {"HTTP_COOKIE", "session=from-map"}});
  const char* s = m.request.session();
  return WCM_Request::server_is_CGI() && s != nullptr && std::strcmp(s, "from-env") == 0 ? 0 : 1;
}
// The configuration's upload limit reaches the parser: a body over it is refused. In a fresh process, so that
// no other test sees the configuration.
int limit_child(const std::string&) {
  WQW_Config::newInstance("/views", false, "", "", 100, "", "", 0, "LF", "", 0, 0);
  // The file's content alone is 200 bytes. CONTENT_LENGTH states the true size, so the refusal
  // comes from the limit and not from a short body.
  const std::string body = "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\n\r\n" +
                           std::string(200, 'x') + "\r\n--B--\r\n";
  Made m(body, {{"REQUEST_METHOD", "POST"},
                {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                {"CONTENT_LENGTH", std::to_string(body.size())}});
  return m.request.status() == WCM_REQUEST_UPLOAD_TOO_LARGE && m.request.upload_pname() == nullptr ? 0 : 1;
}

// Returns 0 for success, as an exit status does. A name other than "cgi" runs the upload limit
// check.
int child(const std::string& name) { return name == "cgi" ? cgi_child(name) : limit_child(name); }
// Initialised at namespace scope, so the check for a child run comes at program start, before
// main() runs the tests.
const int k_child_run = kesh_test::child_check("WQWEB_REQUEST_CHILD", child);

struct ParamCase {
  const char* name;
  std::string body;
  WCM_Variables vars;  // a POST of the body is added unless REQUEST_METHOD is given
  // Given the finished request and returns the value to compare, so one table can cover accessors
  // and plain param() calls alike.
  std::function<const char*(WQW_Request&)> ask;
  const char* expected;  // NULL: no value
};

// The cases fix the order of sources: a body value hides a cookie of the same name, while a
// variable of that name is added after the body's value and is reached with index 1.
TEST(WqwRequest, ParametersComeFromBodyCookiesAndVariables) {
  const ParamCase cases[] = {
      {"body names are stored in lower case",
       "Rpc=list",
       {},
       [](WQW_Request& r) { return r.rpc_name(); },
       "list"},
      {"variables keep their case",
       "",
       {{"AUTH_USER", "joe"}},
       [](WQW_Request& r) { return r.param("AUTH_USER", 0); },
       "joe"},
      {"variables are not found in lower case",
       "",
       {{"AUTH_USER", "joe"}},
       [](WQW_Request& r) { return r.param("auth_user", 0); },
       nullptr},
      {"path parameters are trimmed and get slashes",
       "vob=%20%20%5Cvobs%5Csrc%20",
       {},
       [](WQW_Request& r) { return r.vobtag(); },
       "/vobs/src"},
      {"other parameters stay as sent",
       "comment=%20%20%5Cvobs%5Csrc%20",
       {},
       [](WQW_Request& r) { return r.comment(); },
       "  \\vobs\\src "},
      {"a body parameter hides a cookie",
       "session=body",
       {{"HTTP_COOKIE", "session=cookie"}},
       [](WQW_Request& r) { return r.session(); },
       "body"},
      {"a cookie serves when the body has none",
       "x=1",
       {{"HTTP_COOKIE", "Session=cookie"}},
       [](WQW_Request& r) { return r.session(); },
       "cookie"},
      {"a variable named like a parameter is its second value",
       "lang=body",
       {{"lang", "var"}},
       [](WQW_Request& r) { return r.param("lang", 1); },
       "var"},
      {"... and the first value stays the body's",
       "lang=body",
       {{"lang", "var"}},
       [](WQW_Request& r) { return r.param("lang", 0); },
       "body"},
      {"query string values in order",
       "",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "elem=a&elem=b"}},
       [](WQW_Request& r) { return r.elem(1); },
       "b"},
      {"a value past the last is none",
       "",
       {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "elem=a&elem=b"}},
       [](WQW_Request& r) { return r.elem(2); },
       nullptr},
      {"a negative index is none", "elem=a", {}, [](WQW_Request& r) { return r.elem(-1); }, nullptr},
      {"user after the backslash",
       "",
       {{"AUTH_USER", "DOM\\joe"}},
       [](WQW_Request& r) { return r.username(); },
       "joe"},
      {"domain before the backslash",
       "",
       {{"AUTH_USER", "DOM\\joe"}},
       [](WQW_Request& r) { return r.domain(); },
       "DOM"},
      {"domain before a slash",
       "",
       {{"AUTH_USER", "DOM/joe"}},
       [](WQW_Request& r) { return r.domain(); },
       "DOM"},
      {"no domain without a separator",
       "",
       {{"AUTH_USER", "joe"}},
       [](WQW_Request& r) { return r.domain(); },
       nullptr},
      {"no password once logged in",
       "password=pw",
       {{"AUTH_USER", "joe"}},
       [](WQW_Request& r) { return r.password(); },
       nullptr},
      {"password otherwise", "password=pw&user=ann", {}, [](WQW_Request& r) { return r.password(); }, "pw"},
      {"user parameter without AUTH_USER",
       "user=ann",
       {},
       [](WQW_Request& r) { return r.username(); },
       "ann"},
      {"language by default", "", {}, [](WQW_Request& r) { return r.user_language(); }, "us-en"},
  };
  for (const ParamCase& c : cases) {
    SCOPED_TRACE(c.name);
    WCM_Variables vars = c.vars;
    // Cases that name their own method, here the GET ones, are left as they are; the others become
    // a POST of their body, which may be empty.
    if (vars.count("REQUEST_METHOD") == 0) vars = post(c.body, vars);
    Made m(c.body, vars);
    EXPECT_EQ(or_null(c.ask(m.request)), or_null(c.expected));
    // Holds for the cases that expect no value too: an absent parameter or an index out of range
    // is not a request error.
    EXPECT_EQ(m.request.status(), WCM_REQUEST_OK);
  }
}

TEST(WqwRequest, CookieComesFromTheEnvironmentOnlyInCgiUse) {
  // Hosted: an environment cookie (another request's, in a server) is never taken.
  setenv("HTTP_COOKIE", "session=from-env", 1);
  // Its variables carry no cookie, so a session found here could only have come from the
  // environment.
  Made hosted("", {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", "x=1"}});
  EXPECT_EQ(hosted.request.session(), nullptr);
  // Removed again so that later tests in this process do not inherit the cookie.
  unsetenv("HTTP_COOKIE");
  EXPECT_EQ(kesh_test::run_self(
                {"WQWEB_REQUEST_CHILD=cgi", "GATEWAY_INTERFACE=CGI/1.1", "HTTP_COOKIE=session=from-env"}),
            0);
}

TEST(WqwRequest, ConfiguredUploadLimitHoldsUploads) {
  // The configuration is created in the child only; here just the exit status is seen.
  EXPECT_EQ(kesh_test::run_self({"WQWEB_REQUEST_CHILD=limit"}), 0);
}

TEST(WqwRequest, ParseFailuresBecomeStatusesAndTheRequestGoesOn) {
  struct StatusCase {
    const char* name;
    std::string body;
    WCM_Variables vars;
    WCM_RequestStatus status;
  };
  // Each case fails for one reason: 3 bytes arrive where 100 were announced, the method is
  // unknown, "c" has no "=", and the byte FF cannot occur in UTF-8.
  const StatusCase cases[] = {
      {"short POST body",
       "a=1",
       {{"REQUEST_METHOD", "POST"}, {"CONTENT_LENGTH", "100"}},
       WCM_REQUEST_BAD_FORMAT},
      {"unknown method", "", {{"REQUEST_METHOD", "PUT"}}, WCM_REQUEST_BAD_METHOD},
      {"malformed form text", "a=1&c", post("a=1&c"), WCM_REQUEST_BAD_FORMAT},
      {"text that is not UTF-8", "a=%FF", post("a=%FF"), WCM_REQUEST_NOT_CONVERTED},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.name);
    Made m(c.body, c.vars);
    EXPECT_EQ(m.request.status(), c.status);
    // The variables must remain readable after a failed parse, so that code handling the failure
    // can still ask about the request.
    EXPECT_EQ(m.request.param("REQUEST_METHOD", 0), c.vars.at("REQUEST_METHOD"));
  }
}

TEST(WqwRequest, NamesAddAndRemove) {
  Made m("b=1&a=2&b=3", post("b=1&a=2&b=3"));
  const char** names = nullptr;
  int count = 0;
  // Gives each name once, in order of first appearance: the body's "b" comes before "a" although
  // it appears twice.
  m.request.cgi_param_names(names, count);
  ASSERT_EQ(count, 4);  // b, a and the two variables
  EXPECT_STREQ(names[0], "b");
  EXPECT_STREQ(names[1], "a");
  // The caller frees the array but not the strings it points to.
  delete[] names;
  EXPECT_EQ(m.request.num_values("b"), 2);
  m.request.add_param("elem", "x");
  m.request.add_param("elem", "y");
  EXPECT_EQ(m.request.num_elems(), 2);
  // Removes both values of "b" at once, after which the count is 0 and the first value is NULL.
  m.request.remove_param("b");
  EXPECT_EQ(m.request.num_values("b"), 0);
  EXPECT_EQ(m.request.param("b", 0), nullptr);
}

TEST(WqwRequest, ManyValuesOfOneName) {
  std::string body;
  // Leaves a "&" at the end of the body, which must not add a value: the count stays at 40.
  for (int i = 0; i < 40; ++i) body += "activity=" + std::to_string(i) + "&";
  Made m(body, post(body));
  ASSERT_EQ(m.request.num_activities(), 40);
  for (int i = 0; i < 40; ++i) EXPECT_EQ(or_null(m.request.activity(i)), std::to_string(i));
}

TEST(WqwRequest, UserAgentIsReadOnceForTheProcess) {
  // This is the only test here that gives a HTTP_USER_AGENT. If the first one read is kept for the
  // process, as the test's name says, a second test with another browser would depend on the order
  // of running.
  Made m("",
         {{"REQUEST_METHOD", "GET"}, {"HTTP_USER_AGENT", "Mozilla/4.0 (compatible; MSIE 5.5; Windows NT)"}});
  int major = 0, minor = 0;
  EXPECT_TRUE(m.request.IE_version(major, minor));
  EXPECT_EQ(major, 5);
  // The minor version is counted in hundredths, so the "5" after the point in 5.5 becomes 50.
  EXPECT_EQ(minor, 50);
  EXPECT_FALSE(m.request.NS4_version(major, minor));
  EXPECT_STREQ(m.request.client_platform(), "Windows");
  EXPECT_FALSE(m.request.Safari_version(major, minor));
  EXPECT_FALSE(m.request.Mozilla_version(major, minor));
  // A query for a browser that does not match overwrites the caller's major with -1, replacing the
  // 5 read earlier.
  EXPECT_EQ(major, -1);
}

TEST(WqwRequest, ScriptRootIsTheProgramsFolder) {
  Made m("", {});
  char exe[4096];
  // readlink() writes no terminating null, so the string below is built from the returned length.
  const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  ASSERT_GT(n, 0);
  std::string dir(exe, static_cast<size_t>(n));
  // Cuts from the last slash on: "/opt/bin/prog" becomes "/opt/bin".
  dir.erase(dir.rfind('/'));
  EXPECT_EQ(m.request.script_root(), dir);
}

TEST(WqwRequest, DumpsShowFailedConversionsAndHidePasswords) {
  // Must be set before the request is made, because the values are converted while it is parsed.
  setenv("DUVIRAD_NATIVE_CHARSET", "ISO-8859-1", 1);
  // The euro sign (E2 82 AC) has no code in ISO-8859-1, so "name" and "password" fail at offset 1,
  // after their first letter. The "é" (C3 A9) does have one and becomes the single byte E9.
  const std::string body = "name=x%E2%82%ACy&ok=caf%C3%A9&password=s%E2%82%ACcret";
  Made m(body, post(body));
  EXPECT_EQ(m.request.status(), WCM_REQUEST_NOT_CONVERTED);
  EXPECT_STREQ(m.request.param("ok", 0), "caf\xe9");
  std::unique_ptr<char[]> text(m.request.dump_parsing_error_text());
  // Unset ahead of the assertion below, which would otherwise leave the test with the variable
  // still in place.
  unsetenv("DUVIRAD_NATIVE_CHARSET");
  ASSERT_NE(text, nullptr);
  // Lists only the two failed parameters, not "ok". Text from the request is escaped here as well,
  // and the password is masked in both its converted and its raw form.
  const std::string expected =
      "Error: One or more characters in the string is not supported by the server's operating system.\n"
      "Parameter Name: name\n"
      "Parameter Type: CGI\n"
      "Parameter Value: &lt;null&gt;\n"
      "Value Unconverted: x%E2%82%ACy\n"
      "Error Description: Character at byte offset 1 is unavailable\n"
      "\n"
      "Parameter Name: password\n"
      "Parameter Type: CGI\n"
      "Parameter Value: ******\n"
      "Value Unconverted: *****\n"
      "Error Description: Character at byte offset 1 is unavailable\n"
      "\n";
  EXPECT_EQ(std::string(text.get()), expected);

  std::unique_ptr<char[]> html(m.request.dump_parsing_error_html());
  const std::string h(html.get());
  // Searching backwards from position 0 can match only there, so this tests that the text starts
  // with the heading.
  EXPECT_EQ(h.rfind("<h3> Error: One or more characters", 0), 0u);
  EXPECT_NE(h.find("<table border=\"3\"><tr charset=\"UTF-8\"><td><b>Parameter Name: </b> name</td></tr>"),
            std::string::npos);
  // "cret" is the part of the password after the euro sign. It reads the same in raw, escaped and
  // converted text, so one search finds a leak in any of them.
  EXPECT_EQ(h.find("cret"), std::string::npos);

  std::ostringstream out;
  m.request.dump_html(out);
  const std::string d = out.str();
  EXPECT_NE(d.find("<h3>CGI Parameters</h3>\n<dl>\n  <dt>CONTENT_LENGTH</dt>\n"), std::string::npos);
  EXPECT_NE(d.find("  <dt>password</dt>\n  <dd> ******** </dd>\n"), std::string::npos);
  // In hosted use the variables appear among the CGI parameters, so the environment section stays
  // empty, as does the cookie section without a cookie.
  EXPECT_NE(d.find("<h3>Cookie Parameters</h3>\n<dl>\n</dl>\n<h3>Environment Parameters</h3>\n<dl>\n</dl>\n"),
            std::string::npos);
  EXPECT_EQ(d.find("cret"), std::string::npos);
}

TEST(WqwRequest, DumpHtmlEscapesTheClientsText) {
  // Decodes to "<script>", which the dump has to write with entities so that a browser shows it as
  // text.
  const std::string body = "x=%3Cscript%3E";
  Made m(body, post(body));
  std::ostringstream out;
  m.request.dump_html(out);
  EXPECT_NE(out.str().find("  <dd>&lt;script&gt;</dd>\n"), std::string::npos);
}

}  // namespace
