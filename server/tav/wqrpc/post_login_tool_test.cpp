// The web login, the interaction answer and the command-line tool through the real program, over a copy of
// the sample site: log in, post the request, read its multipart response (each one also through Python's
// mail parser).
#include "server/tav/wqrpc/post_test_support.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/wqweb_test_support.h"
#include "platform/vcstore/site/site_registry.h"

namespace {

using wqrpc_test::get;
using wqrpc_test::InHome;
using wqrpc_test::PostOverTheWire;
using wqrpc_test::url_encoded;
using wqrpc_test::Variables;
using wqweb_test::mail_parser_problems;
using wqweb_test::response_parts;
using wqweb_test::ResponsePart;

const char k_login[] = "WQW_WQase::login_rpc";
const char k_answer[] = "WQW_WQase::interaction_response_rpc";
const char k_tool[] = "WQW_WqtoolRpc";

using Headers = std::vector<std::pair<std::string, std::string>>;

std::string file_text(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The server answers requests as the client reads them: parts with the "Status" part last.
class Posting : public PostOverTheWire {
 protected:
  std::vector<ResponsePart> ask(const char* rpc, const char* rpcargs, Variables more = {}) {
    std::string query = std::string("rpc=") + url_encoded(rpc);
    if (rpcargs != nullptr) query += "&rpcargs=" + url_encoded(rpcargs);
    Variables variables = get(query);
    variables.insert(variables.end(), more.begin(), more.end());
    const std::string text = post(variables, {}, 4096).text;
    EXPECT_EQ(mail_parser_problems(text), "") << text;
    std::vector<ResponsePart> parts = response_parts(text);
    EXPECT_FALSE(parts.empty()) << text;
    if (parts.empty()) parts.emplace_back();
    EXPECT_EQ(parts.back().header("Content-ID"), "Status") << text;
    return parts;
  }
  std::vector<ResponsePart> ask(const char* rpc, const std::string& rpcargs, Variables more = {}) {
    return ask(rpc, rpcargs.c_str(), more);
  }
  static std::vector<std::string> ids(const std::vector<ResponsePart>& parts) {
    std::vector<std::string> out;
    for (const ResponsePart& p : parts) out.push_back(p.header("Content-ID"));
    return out;
  }
  static Headers own_headers(const ResponsePart& part) {
    return Headers(part.headers.begin() + 3, part.headers.end());
  }
};

// ---- Login

class WebLogin : public Posting {
 protected:
  void SetUp() override {
    PostOverTheWire::SetUp();
    login();
  }
};

const Headers k_info2 = {{"protocolver", "5"}};
const Headers k_info3 = {{"zrweb_base_url", ""}, {"zrweb_autologin", "true"}};

// The client's range against the server's 5 to 5: a range below or above it gets its code and no part; any
// range holding 5 agrees on 5 and gets the four parts. Inside the server no password is checked again (the
// server's own login made the user the identity), whatever a post's variables claim.
TEST_F(WebLogin, ProtocolVersionsAgreeOnFive) {
  const std::string user = "username=alice\npassword=sample-alice\ndomain=\n";
  const struct {
    std::string args;
    Variables more;
    std::string status;
    bool parts;
  } cases[] = {
      {user, {}, "100007", false},
      {user + "min_clnt_proto_ver=1\nmax_clnt_proto_ver=4\n", {}, "100007", false},
      {user + "min_clnt_proto_ver=6\nmax_clnt_proto_ver=9\n", {}, "100008", false},
      {user + "min_clnt_proto_ver=3\nmax_clnt_proto_ver=9\n", {}, "0", true},
      {user + "trace_subsys=x\ntrace_level=2\nmeter=1\nmin_clnt_proto_ver=5\nmax_clnt_proto_ver=5\n"
              "primarygroup=\nclienttype=java\nclient_supports_zrweb_browser=1\nserver_cache_zrlogin=0\n"
              "num_wiqmar_groups=0\nextra=dropped\nmore=dropped\n",
       {},
       "0",
       true},
      {"username=alice\npassword=wrong\ndomain=\nmin_clnt_proto_ver=5\nmax_clnt_proto_ver=5\n",
       {{"GATEWAY_INTERFACE", "CGI/1.1"}},
       "0",
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::vector<ResponsePart> parts = ask(k_login, c.args, c.more);
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    if (!c.parts) {
      EXPECT_EQ(parts.size(), 1u);
      EXPECT_NE(parts.back().body.find(c.status == "100007" ? "too old" : "too new"), std::string::npos);
      continue;
    }
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"logininfo2", "logininfo3", "logininfo4",
                                                    "NewFeaturesIn2007C", "Status"}));
    EXPECT_EQ(own_headers(parts[0]), k_info2);
    EXPECT_EQ(own_headers(parts[1]), k_info3);
    EXPECT_EQ(own_headers(parts[2]), (Headers{{"ExtNameSep", "^^"}, {"VobLineTerm", "unknown"}}));
    EXPECT_EQ(own_headers(parts[3]), (Headers{{"PtimeSupport", "true"}}));
  }
}

// An argument missing or out of its place: its message, no login, yet the version is agreed and the parts
// sent, with a status that says the login failed; an optional argument after a later one is dropped.
TEST_F(WebLogin, ArgumentsOutOfPlace) {
  const struct {
    std::string args;
    std::string status;
    std::string message;
    size_t parts;
  } cases[] = {
      {"user=alice\npassword=x\ndomain=\nmin_clnt_proto_ver=5\nmax_clnt_proto_ver=5\n", "1001",
       "Missing or invalid username.", 5},
      {"username=alice\npassword=x\ndomain=\nmin_clnt_proto_ver=5\nmax_clnt_proto_ver=5\nnum_wiqmar_groups="
       "2\n"
       "wiqmar_group=developers\n",
       "1001", "Missing the Wiqmar group name in the WIQMAR_GROUPS list.", 5},
      // The lowest version after the highest is dropped: a range of 1 to 5, not the 6 to 5 that would be
      // refused.
      {"username=alice\npassword=x\ndomain=\nmax_clnt_proto_ver=5\nmin_clnt_proto_ver=6\n", "0", "", 5},
      {"username=alice\npassword=x\ndomain=\nnum_wiqmar_groups=2147483647\nwiqmar_group=a\n", "100007",
       "too old", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::vector<ResponsePart> parts = ask(k_login, c.args);
    EXPECT_EQ(parts.back().header("Status"), c.status);
    EXPECT_NE(parts.back().body.find(c.message), std::string::npos) << parts.back().body;
    EXPECT_EQ(parts.size(), c.parts);
  }
}

// The line terminator the server's own login configured: exactly "LF" or "CR-LF", else unknown.
TEST(WebLoginLineTerminator, ExactTextsOnly) {
  for (const char* term : {"LF", "CR-LF", "lf", "LF ", ""}) {
    SCOPED_TRACE(std::string("[") + term + "]");
    wqrpc_test::SampleSite site;
    wqrpc_test::ServerProcess server;
    ASSERT_TRUE(server.start({}, site.environment()));
    ASSERT_TRUE(server.read_handshake()) << server.standard_error();
    wqrpc_test::RpcConnection connection;
    ASSERT_TRUE(connection.connect_to("127.0.0.1", server.port()));
    wqrpc_test::LoginRequest request{"alice", "sample-alice", "", ""};
    request.line_terminator = term;
    wqrpc_test::RpcReply reply;
    ASSERT_TRUE(connection.call(1, wqrpc_test::kLogin, wqrpc_test::login_arguments(request), reply));
    ASSERT_EQ(wqrpc_test::XdrReader(reply.results).u32(), 0u);
    const std::string query = "rpc=" + url_encoded(k_login) + "&rpcargs=" +
                              url_encoded(
                                  "username=alice\npassword=p\ndomain=\nmin_clnt_proto_ver=5\n"
                                  "max_clnt_proto_ver=5\n");
    ASSERT_TRUE(
        connection.call(2, wqrpc_test::kPost, wqrpc_test::post_arguments(4096, get(query), {}), reply));
    const std::string text = wqrpc_test::read_post_reply(reply, 4096).text;
    const std::string expected = std::string(term) == "LF" || std::string(term) == "CR-LF" ? term : "unknown";
    EXPECT_NE(text.find("VobLineTerm: " + expected + "\r\n"), std::string::npos) << text;
    EXPECT_TRUE(server.shut_down());
  }
}

// ---- Interaction answers

class InteractionAnswer : public Posting {
 protected:
  void SetUp() override {
    PostOverTheWire::SetUp();
    login();
    // Any request starts the channel; its folder lies in the server's temporary folder.
    ask(k_answer, nullptr);
    if (DIR* dir = opendir(tmp_.path().c_str())) {
      const std::string prefix = "wqrc_ireq_" + std::to_string(server_.pid()) + "_";
      while (const dirent* e = readdir(dir)) {
        if (std::string(e->d_name).compare(0, prefix.size(), prefix) == 0)
          folder_ = tmp_.path() + "/" + e->d_name;
      }
      closedir(dir);
    }
    ASSERT_FALSE(folder_.empty());
  }
  std::vector<std::string> environment() const override {
    return site_.environment({"TMPDIR=" + tmp_.path()});
  }
  // The message written to a reply file, its hexadecimal form read back.
  static std::string answer_in(const std::string& file) {
    const std::string hex = file_text(file);
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
      out += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return out;
  }

  wqrpc_test::TempDir tmp_{"wqrpc_ireq"};
  std::string folder_;
};

// An answer reaches a reply file of the channel: its elements in order, a "%0A" as a newline (written "\n").
TEST_F(InteractionAnswer, ReachesTheWaitingRequestor) {
  const struct {
    const char* elements;
    std::string written;
  } cases[] = {
      {"", "MsgProtocol=ZrLogin\nMsgVersion=1\n"},
      {"MsgType=Message\nanswer=yes%0Ano\nanswer=again\n",
       "MsgProtocol=ZrLogin\nMsgVersion=1\nMsgType=Message\nanswer=yes\\nno\nanswer=again\n"},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.elements);
    const std::string reply = folder_ + "/wqrc_ireq_reply" + std::to_string(++n) + ".msg";
    const std::vector<ResponsePart> parts =
        ask(k_answer, "MsgProtocol=ZrLogin\nMsgVersion=1\nMsgConnection=" + reply + "\n" + c.elements);
    EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
    ASSERT_EQ(ids(parts), (std::vector<std::string>{"InteractionResponseResult", "Status"}));
    EXPECT_EQ(own_headers(parts[0]), (Headers{{"InteractionResponseResult", "OK"}}));
    EXPECT_EQ(answer_in(reply), c.written);
  }
}

// A reply file the channel did not issue is never written, and the request says so; arguments missing give
// the reader's status; nothing is confirmed.
TEST_F(InteractionAnswer, RefusedAnswersWriteNothing) {
  const std::string outside = tmp_.path() + "/planted.msg";
  const struct {
    std::string args;
    std::string written;  // a file that must not exist afterwards
  } cases[] = {
      {"MsgProtocol=P\nMsgVersion=1\nMsgConnection=" + outside + "\n", outside},
      {"MsgProtocol=P\nMsgVersion=1\nMsgConnection=" + folder_ + "/../planted2.msg\n",
       tmp_.path() + "/planted2.msg"},
      {"MsgProtocol=P\nMsgVersion=1\nMsgConnection=" + folder_ + "\n", folder_ + "_temp"},
      {"MsgProtocol=P\nMsgVersion=1\nMsgConnection=relative.msg\n", server_.folder() + "/relative.msg"},
      {"MsgProtocol=P\nMsgVersion=1\n", ""},
      {"MsgVersion=1\nMsgProtocol=P\nMsgConnection=" + folder_ + "/x.msg\n", folder_ + "/x.msg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const std::vector<ResponsePart> parts = ask(k_answer, c.args);
    EXPECT_EQ(parts.back().header("Status"), "1001") << parts.back().body;
    EXPECT_EQ(parts.size(), 1u);
    if (!c.written.empty()) {
      EXPECT_NE(access(c.written.c_str(), F_OK), 0) << c.written;
    }
  }
  const std::vector<ResponsePart> parts = ask(k_answer, "");
  EXPECT_EQ(parts.back().header("Status"), "1001");
  EXPECT_NE(parts.back().body.find("Missing RPC args parameter."), std::string::npos);
}

// A connection that never logged in sends answers to 300 reply names of the channel that no question waits
// on, as fast as it can: the folder keeps at most the last 8, each one answer's size.
TEST_F(InteractionAnswer, AnswersNobodyWaitsOnAreKeptFewAndSmall) {
  wqrpc_test::RpcConnection stranger;
  ASSERT_TRUE(stranger.connect_to("127.0.0.1", server_.port()));
  const std::string padding(4000, 'x');
  for (int i = 0; i < 300; ++i) {
    const std::string args = "MsgProtocol=P\nMsgVersion=1\nMsgConnection=" + folder_ + "/planted" +
                             std::to_string(i) + ".msg\nfill=" + padding + "\n";
    const std::string query = "rpc=" + url_encoded(k_answer) + "&rpcargs=" + url_encoded(args);
    wqrpc_test::RpcReply reply;
    ASSERT_TRUE(stranger.call(static_cast<uint32_t>(100 + i), wqrpc_test::kPost,
                              wqrpc_test::post_arguments(4096, get(query), {}), reply));
  }
  std::vector<std::string> left;
  off_t biggest = 0;
  if (DIR* dir = opendir(folder_.c_str())) {
    while (const dirent* e = readdir(dir)) {
      const std::string name = e->d_name;
      if (name.rfind("planted", 0) != 0) continue;
      left.push_back(name);
      struct stat st;
      if (stat((folder_ + "/" + name).c_str(), &st) == 0 && st.st_size > biggest) biggest = st.st_size;
    }
    closedir(dir);
  }
  EXPECT_LE(left.size(), 8u);
  EXPECT_NE(access((folder_ + "/planted299.msg").c_str(), F_OK), -1) << "the latest answer is kept";
  EXPECT_LT(biggest, 2 * 4096 + 200);
  // The answers the channel dropped are gone; the request file and the server stay.
  EXPECT_EQ(ask(k_answer, "MsgProtocol=P\nMsgVersion=1\nMsgConnection=" + folder_ + "/last.msg\n")
                .back()
                .header("Status"),
            "0");
}

// ---- The command-line tool

class WqTool : public Posting {
 protected:
  void SetUp() override {
    // Programs a run could start by name lie first on the server's path: each leaves a mark when run.
    for (const char* name : {"sh", "bash", "wtrc-wqtool", "describe", "lsvob", "catcs", "mklabel", "pwv"}) {
      const std::string path = trap_.path() + "/" + name;
      std::ofstream(path) << "#!/bin/sh\ntouch '" << trap_.path() << "/started'\n";
      chmod(path.c_str(), 0755);
    }
    prepare_site();
    PostOverTheWire::SetUp();
    login();
  }
  void TearDown() override {
    EXPECT_NE(access((trap_.path() + "/started").c_str(), F_OK), 0) << "a program was started";
    PostOverTheWire::TearDown();
  }
  virtual void prepare_site() {
    // A config spec whose last line has no line end.
    InHome in(site_.home());
    vcstore::ViewRecord view;
    ASSERT_TRUE(vcstore::find_view_by_tag("bob_dynamic", view));
    vcstore::update_view_config_spec(view.id, "select * checkedout\nselect * latest /trunk\nload sample");
  }
  std::vector<std::string> environment() const override {
    const char* path = std::getenv("PATH");
    return site_.environment({"PATH=" + trap_.path() + ":" + (path != nullptr ? path : "/usr/bin:/bin")});
  }
  std::vector<ResponsePart> tool(const std::vector<std::string>& lines) {
    std::string args;
    for (const std::string& l : lines) args += l + "\n";
    return ask(k_tool, args);
  }
  // The "line" parts as "<kind>|<text>".
  static std::vector<std::string> lines_of(const std::vector<ResponsePart>& parts) {
    std::vector<std::string> out;
    for (const ResponsePart& p : parts)
      if (p.header("Content-ID") == "line") out.push_back(p.header("Content-Description") + "|" + p.body);
    return out;
  }
  std::string cwd_of_server() const {
    char target[4096] = "";
    const ssize_t n =
        readlink(("/proc/" + std::to_string(server_.pid()) + "/cwd").c_str(), target, sizeof target - 1);
    return n > 0 ? std::string(target, static_cast<size_t>(n)) : std::string();
  }
  std::string root(const char* tag) const { return site_.home() + "/views/" + tag; }

  wqrpc_test::TempDir trap_{"wqrpc_trap"};
};

// The allow-list by its patterns, and the refused options as separate arguments.
TEST_F(WqTool, OnlyAllowedCommandsAndOptionsRun) {
  const struct {
    std::vector<std::string> args;
    std::string status;
    std::vector<std::string> lines;
  } cases[] = {
      {{"cmd=des", "arg=-short", "arg=lbtype:REL1@\\sample"}, "0", {"OK|lbtype:REL1@\\sample"}},
      {{"cmd=desc", "arg=-short", "arg=lbtype:REL1@\\sample"}, "0", {"OK|lbtype:REL1@\\sample"}},
      {{"cmd=describe", "arg=-short", "arg=lbtype:REL1@\\sample"}, "0", {"OK|lbtype:REL1@\\sample"}},
      {{"cmd=de", "arg=lbtype:REL1@\\sample"}, "1001", {"ERROR|Unrecognized command: \"de\""}},
      {{"cmd=describer", "arg=x"}, "1001", {"ERROR|Unrecognized command: \"describer\""}},
      {{"cmd=describe", "arg=-g", "arg=x"}, "1001", {"ERROR|Option \"-g[raphical]\" is not allowed here."}},
      {{"cmd=describe", "arg=-gr", "arg=-graphical"},
       "1001",
       {"ERROR|Option \"-g[raphical]\" is not allowed here.",
        "ERROR|Option \"-g[raphical]\" is not allowed here."}},
      {{"cmd=lsvob", "arg=-reg", "arg=west"}, "1001", {"ERROR|Option \"-reg[ion]\" is not allowed here."}},
      {{"cmd=lsvob", "arg=-region"}, "1001", {"ERROR|Option \"-reg[ion]\" is not allowed here."}},
      {{"cmd=lsvob", "arg=-short"}, "0", {"OK|\\sample", "OK|\\samplepvob", "OK|\\sampleadmin"}},
      {{"cmd=@pwv"}, "1001", {"ERROR|Unrecognized command: \"@pwv\""}},
      {{"cmd=diff", "arg=a"}, "1001", {"ERROR|Unrecognized command: \"diff\""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args[0] + " " + (c.args.size() > 1 ? c.args[1] : ""));
    const std::vector<ResponsePart> parts = tool(c.args);
    EXPECT_EQ(parts.back().header("Status"), c.status) << parts.back().body;
    EXPECT_EQ(lines_of(parts), c.lines);
    for (const std::string& l : c.lines) {
      if (l.compare(0, 6, "ERROR|") == 0) {
        EXPECT_NE(parts.back().body.find(l.substr(6)), std::string::npos);
      }
    }
  }
  // The reader's own refusals run nothing.
  for (const char* args : {"", "viewtag=bob_base\n", "cmd=lsvob\nargs=-short\n"}) {
    SCOPED_TRACE(args);
    const std::vector<ResponsePart> parts = ask(k_tool, args);
    EXPECT_EQ(parts.back().header("Status"), "1001");
    EXPECT_EQ(parts.size(), 1u);
  }
}

// Output comes line by line as it is printed, the last line without its end at the finish; a warning is a
// "WARNING" line and joins the status text.
TEST_F(WqTool, OutputLinesWarningsAndTheStatusText) {
  std::vector<ResponsePart> parts = tool({"cmd=catcs", "arg=-tag", "arg=bob_dynamic"});
  EXPECT_EQ(parts.back().header("Status"), "0");
  EXPECT_EQ(lines_of(parts), (std::vector<std::string>{"OK|select * checkedout", "OK|select * latest /trunk",
                                                       "OK|load sample"}));
  parts = tool({"viewtag=bob_base", "cmd=mklabel", "arg=REL1", "arg=sample/src/hello.c^^/trunk/1"});
  EXPECT_EQ(parts.back().header("Status"), "0");
  const std::string warning = "Version \"/sample/src/hello.c^^/trunk/1\" already has label \"REL1\".";
  EXPECT_EQ(lines_of(parts), std::vector<std::string>{"WARNING|" + warning});
  EXPECT_NE(parts.back().body.find(warning), std::string::npos) << parts.back().body;
  // A failing operand: its error line, the others still handled, the last code as status.
  parts = tool({"viewtag=bob_base", "cmd=describe", "arg=-short", "arg=sample/nothing", "arg=sample/README"});
  EXPECT_EQ(parts.back().header("Status"), "1002");
  const std::vector<std::string> lines = lines_of(parts);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(0, 6), "ERROR|");
  EXPECT_EQ(lines[1], "OK|/sample/README^^/trunk/1");
}

// Paths of the output are shortened by the view root of the request that named the view, and only of that
// one; the server's working folder is the same after every request, the failing ones included.
TEST_F(WqTool, TheViewRootBelongsToItsRequest) {
  const std::string before = cwd_of_server();
  ASSERT_EQ(before, server_.folder());
  std::vector<ResponsePart> parts =
      tool({"viewtag=bob_base", "cmd=describe", "arg=-short", "arg=sample/src/hello.c"});
  EXPECT_EQ(lines_of(parts), std::vector<std::string>{"OK|/sample/src/hello.c^^/trunk/3"});
  EXPECT_EQ(cwd_of_server(), before);
  const std::string full = root("bob_base") + "/sample/src/hello.c";
  parts = tool({"cmd=describe", "arg=-short", "arg=" + full});
  EXPECT_EQ(lines_of(parts), std::vector<std::string>{"OK|" + full + "^^/trunk/3"});
  parts = tool({"viewtag=bob_base", "cmd=pwv"});
  EXPECT_EQ(parts.back().header("Status"), "1001") << "pwv is not on the allow-list";
  for (const char* view : {"no_such_view", "bob_dynamic"}) {
    SCOPED_TRACE(view);
    parts = tool({std::string("viewtag=") + view, "cmd=lsvob"});
    EXPECT_NE(parts.back().header("Status"), "0");
    EXPECT_EQ(cwd_of_server(), before);
  }
  parts = tool({"viewtag=bob_base", "cmd=describe", "arg=sample/nothing"});
  EXPECT_EQ(cwd_of_server(), before);
}

// The marker file of the host data area lets '@' commands skip the checks, only while it is the server
// user's own file that no one else may write; every such run is logged.
class WqToolWithMarker : public WqTool {
 protected:
  void prepare_site() override {
    WqTool::prepare_site();
    const std::string folder = site_.home() + "/hostdata/wqweb";
    mkdir((site_.home() + "/hostdata").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    marker_ = folder + "/.wqrpc_aoptf";
    std::ofstream(marker_).close();
    chmod(marker_.c_str(), marker_mode());
  }
  virtual mode_t marker_mode() const { return 0600; }
  std::string marker_;
};

TEST_F(WqToolWithMarker, BypassesTheChecksAndIsLogged) {
  std::vector<ResponsePart> parts = tool({"viewtag=bob_base", "cmd=@pwv"});
  EXPECT_EQ(parts.back().header("Status"), "0") << parts.back().body;
  EXPECT_EQ(lines_of(parts), std::vector<std::string>{"OK|Working directory view: bob_base"});
  parts = tool({"cmd=@describe", "arg=-graphical", "arg=x"});
  EXPECT_EQ(lines_of(parts)[0], "ERROR|Unrecognized option \"-graphical\".")
      << "the interpreter's own refusal";
  parts = tool({"cmd=pwv"});
  EXPECT_EQ(parts.back().header("Status"), "1001") << "without '@' the checks hold";
  const std::string log = file_text(site_.home() + "/log/internal_errors.log");
  EXPECT_NE(log.find("wqtool checks bypassed by the marker file for \"pwv\""), std::string::npos) << log;
  EXPECT_NE(log.find("wqtool checks bypassed by the marker file for \"describe\""), std::string::npos) << log;
}

class WqToolWithOpenMarker : public WqToolWithMarker {
 protected:
  mode_t marker_mode() const override { return 0666; }
};

TEST_F(WqToolWithOpenMarker, AMarkerOthersMayWriteCountsForNothing) {
  const std::vector<ResponsePart> parts = tool({"cmd=@pwv"});
  EXPECT_EQ(parts.back().header("Status"), "1001");
  EXPECT_EQ(lines_of(parts), std::vector<std::string>{"ERROR|Unrecognized command: \"@pwv\""});
  EXPECT_NE(file_text(site_.home() + "/log/internal_errors.log").find("ignored"), std::string::npos);
}

}  // namespace
