// wqrpc_fuzz: sends mutated calls of every procedure and web operation and mutated answers to interaction
// requests to the real wqrpc, started as its launcher starts it over a copy of the sample site, and checks
// that every call is answered and that the server lives through them all with nothing reported by its
// sanitizers. The tests run a short run (WqrpcFuzz.ShortSeededRunIsClean); a longer one runs on request:
//
//   build/asan/bin/wqrpc_fuzz [-calls N] [-seed S] [-v]        (from the repository root; default 100000
//   calls, seed FUZZ_SEED or 1)
//
// The program it starts is bin/wqrpc of the build it lies in (TAV_BUILD_DIR, else the folder above its own).
// Each call is one record of well-formed call header and mutated arguments (wire_mutator.h), sent on one of
// two connections that name the same items, now and then both at once; both carry the AUTH_UNIX credential
// their logins came with. A call counts as answered when a reply with its xid comes back, whatever its
// status. Now and then a question round: one connection (the driver's own or a stranger's that never logged
// in) asks the change-request login question, the other answers it through the resume procedure and through
// the interaction_response web operation with its routing mutated (reply file, resume key, line ends,
// bytes), then answers it right or leaves it to time out while the other calls go on; or the stranger goes
// while its question waits, and the driver's own question that follows must be asked, not refused as one
// asked while another waits. The seed of a run and the number of a failing call let it be replayed.
//
// Every procedure of the server's table has a well-formed seed that the table's own decoder reads whole
// (checked before the run: a procedure without one fails it), and so have the null procedure and
// delete_state. The arguments of each web operation are found before the run from the server's own
// refusals: each "Expected arg" or "for arg" the argument reader names is added with a value of its kind (a
// view's identity, a path, a number, a text) until the operation takes its arguments. A quarter of the calls
// go unmutated; half of the mutated posts have one value of their arguments mutated, and two thirds of the
// other mutations are ones the server's decoder still takes. Among the seeds are arguments over 64 KiB (an
// argument text, a form body, an uploaded file) and a lock's XML value with a document type; one call in
// eight goes as a record of several fragments, now and then a post goes as the first call of a fresh
// connection of the user (carrying the login's credential) in fragments of up to 4 KiB, and now and then a
// slow client sends a call a few bytes at a time, or half a record and leaves. The run
// prints how many calls reached a handler (a post whose arguments were read: its Status part names no
// malformed or missing arguments; a procedure's accepted reply) and how many distinct operations answered
// 0, and watches the server's open descriptors and resident memory from a quarter of the calls to the end
// (fuzz_support.h). The exit status is 0 when every call was answered, every procedure was seeded, the
// server ended in order after them, its standard error holds no sanitizer report, at least half of the calls
// reached a handler, the server's descriptors and memory stayed within their bound and no question was
// refused after the asker of the one before had gone.
#include "server/tav/wqrpc/ireq_wire_test_support.h"
#include "server/tav/wqrpc/wqrpc_post_wire.h"

#include "applets/webcm/wqweb/lib/request/wq_web_request_handler.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_factory.h"
#include "lib/tavrpcsvc/testprogs/fuzz_support.h"
#include "lib/tavrpcsvc/testprogs/wire_mutator.h"
#include "platform/vcstore/view/sum_view.h"
#include "server/tav/wqrpc/procedure_table.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::Variables;

struct Options {
  long calls = 100000;
  uint64_t seed = 0;
  bool verbose = false;
};

bool parse_options(int argc, char** argv, Options& options) {
  options.seed = fuzz::seed_from_environment(1);
  for (int i = 1; i < argc; ++i) {
    const std::string option = argv[i];
    if (option == "-v") {
      options.verbose = true;
    } else if ((option == "-calls" || option == "-seed") && i + 1 < argc) {
      char* end = nullptr;
      const unsigned long long value = std::strtoull(argv[++i], &end, 10);
      if (*end != '\0') return false;
      if (option == "-calls")
        options.calls = static_cast<long>(value);
      else
        options.seed = value;
    } else {
      return false;
    }
  }
  return options.calls > 0;
}

// The build folder: TAV_BUILD_DIR, else the folder above the one this program lies in.
std::string build_folder(const char* argv0) {
  if (const char* set = std::getenv("TAV_BUILD_DIR")) return set;
  std::error_code ignored;
  std::filesystem::path self = std::filesystem::canonical("/proc/self/exe", ignored);
  if (self.empty()) self = std::filesystem::absolute(argv0);
  return self.parent_path().parent_path().string();
}

std::string view_uuid(const std::string& home, const char* tag) {
  setenv("VCSTORE_HOME", home.c_str(), 1);
  SUM_View view;
  SUM_Uuid uuid;
  SUM_String text;
  std::string out;
  if (SUM_View::construct_from_tag(tag, view) == 0 && view.uuid(uuid) == 0 && uuid.string(text) == 0) {
    out = text.string();
  }
  unsetenv("VCSTORE_HOME");
  return out;
}

std::string multipart_body(const std::vector<std::pair<std::string, std::string>>& texts,
                           const std::string& type, const std::string& file) {
  std::string body;
  for (const auto& t : texts) {
    body += "--B\r\nContent-Disposition: form-data; name=\"" + t.first + "\"\r\n\r\n" + t.second + "\r\n";
  }
  if (!type.empty()) {
    body += "--B\r\nContent-Disposition: form-data; name=\"f\"; filename=\"x\"\r\nContent-Type: " + type +
            "\r\n\r\n" + file + "\r\n";
  }
  return body + "--B--\r\n";
}

// A small gzip member of "hello\n".
const std::string kGzip(
    "\x1f\x8b\x08\x00\x00\x00\x00\x00\x00\x03\xcb\x48\xcd\xc9\xc9\xe7\x02\x00\x20\x30\x3a\x36"
    "\x06\x00\x00\x00",
    26);

// The text of a post's reply: its chunks joined, whatever their size.
std::string post_text(const RpcReply& reply) {
  wqrpc_test::XdrReader in(reply.results);
  std::string text;
  if (reply.reply_stat != 0 || reply.accept_stat != 0 || in.u32() != 0) return text;
  while (!in.failed() && in.u32() == 0) {
    const std::string piece = in.string();
    if (in.failed()) break;
    text += piece;
  }
  return text;
}

// The status a post's reply ends with, or -1 when it has no Status part.
int post_status(const std::string& text) {
  const size_t at = text.rfind("\r\nStatus: ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 10);
}

// Whether the operation read its arguments: the reply names none malformed or missing.
bool arguments_taken(const std::string& text) {
  return post_status(text) >= 0 && text.find("Malformed Request Args") == std::string::npos &&
         text.find("Missing RPC args") == std::string::npos;
}

// The argument a refused post asked for, or "".
std::string missing_argument(const std::string& text) {
  for (const char* marker : {"Expected arg \"", "for arg \""}) {
    const size_t at = text.find(marker);
    if (at == std::string::npos) continue;
    const size_t start = at + std::strlen(marker);
    const size_t end = text.find('"', start);
    if (end != std::string::npos && end > start && end - start < 64) return text.substr(start, end - start);
  }
  return std::string();
}

// A value of the kind an argument's name suggests.
std::string value_for(const std::string& name, const std::string& uuid) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const auto has = [&](const char* part) { return lower.find(part) != std::string::npos; };
  if (has("uuid")) return uuid;
  if (has("num") || has("count") || has("flag") || has("depth") || has("max") || has("size")) return "1";
  if (has("scope") || has("path") || has("pname") || has("elem") || has("file") || has("dir")) {
    return "sample/README";
  }
  if (has("stream")) return "stream:Sample_Integration@\\samplepvob";
  if (has("activity")) return "activity:fuzz@\\samplepvob";
  if (has("baseline")) return "baseline:Sample_INITIAL@\\samplepvob";
  if (has("vob")) return "\\samplepvob";
  if (has("view") || has("tag")) return "alice_Sample_dev";
  if (has("comment") || has("text") || has("name")) return "fuzz";
  return "1";
}

// The web operations the server serves.
std::set<std::string> operation_names() {
  std::set<std::string> names;
  for (int i = 0; wqw_rpc_name(i) != nullptr; ++i) {
    if (wqw_rpc_is_registered(wqw_rpc_name(i))) names.insert(wqw_rpc_name(i));
  }
  for (int i = 0; facade_request_name(i) != nullptr; ++i) names.insert(facade_request_name(i));
  // The load-test operations wait as long as they are told to: not worth the driver's time.
  names.erase("WQW_WQase::sleep_rpc");
  names.erase("WQW_WQase::timeout_randomly_rpc");
  names.erase("WQW_WQase::compute_primes_rpc");
  // Answers go through the question rounds.
  names.erase("WQW_WQase::interaction_response_rpc");
  return names;
}

std::string operation_post(const std::string& name, const std::string& args, int32_t chunk) {
  const std::string query =
      "rpc=" + wqrpc_test::url_encoded(name) + "&rpcargs=" + wqrpc_test::url_encoded(args);
  return wqrpc_test::post_arguments(chunk, wqrpc_test::get(query), {});
}

// Each operation's arguments, found from the server's refusals on a connection of its own; the number of
// operations that took them.
std::map<std::string, std::string> discover_arguments(unsigned short port, const std::string& uuid,
                                                      size_t* taken) {
  std::map<std::string, std::string> found;
  *taken = 0;
  RpcConnection c;
  if (!c.connect_to("127.0.0.1", port)) return found;
  uint32_t xid = 0x40000000u;
  for (const std::string& name : operation_names()) {
    // An operation whose reader takes one of several names names none when refused: its arguments are given.
    std::string args =
        name == "WQW_WQase::get_base_version_rpc"
            ? "ViewUuid=" + uuid +
                  "\nElemPath=sample/README\nVersionSelector=\\main\\0\nVersionSelector=\\main\\LATEST\n"
            : std::string();
    for (int round = 0; round < 24; ++round) {
      RpcReply reply;
      // Empty arguments are refused without a name: a line of another name makes the reader name the first
      // argument it expected.
      if (!c.call(++xid, wqrpc_test::kPost, operation_post(name, args.empty() ? "Fuzz=1\n" : args, 4096),
                  reply)) {
        c.connect_to("127.0.0.1", port);
        break;
      }
      const std::string text = post_text(reply);
      if (arguments_taken(text)) {
        ++*taken;
        break;
      }
      const std::string missing = missing_argument(text);
      if (missing.empty() || args.size() > 4096) break;
      args += missing + "=" + value_for(missing, uuid) + "\n";
    }
    found[name] = args;
  }
  return found;
}

// Well-formed post arguments: every served request name with the arguments it takes, and the other forms a
// request takes (form body, multipart with a plain and a gzip file, cookies, PATH_INFO), some of them over
// 64 KiB.
std::vector<std::string> post_seeds(const std::string& uuid,
                                    const std::map<std::string, std::string>& found) {
  const std::set<std::string> names = operation_names();
  const std::string args = "ViewUuid=" + uuid +
                           "\nComment=fuzz%0Aline\nIsSlink=1\nSrcScope=sample/README\n"
                           "LinkScope=sample/link\nNumScopes=1\nScope=sample/none\n";
  std::vector<std::string> seeds;
  for (const std::string& name : names) {
    const auto discovered = found.find(name);
    for (int32_t chunk : {7, 4096}) {
      seeds.push_back(operation_post(name, discovered != found.end() ? discovered->second : args, chunk));
    }
  }
  // Over 64 KiB: an argument text, a form body and an uploaded file.
  const std::string long_text(96 * 1024, 'l');
  seeds.push_back(
      operation_post("WQW_WQase::viewinfo_rpc", "ViewUuid=" + uuid + "\nComment=" + long_text + "\n", 4096));
  const std::string long_form =
      "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + wqrpc_test::url_encoded("ViewUuid=" + uuid + "\n") +
      "&pad=" + long_text;
  seeds.push_back(wqrpc_test::post_arguments(4096,
                                             {{"REQUEST_METHOD", "POST"},
                                              {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                              {"CONTENT_LENGTH", std::to_string(long_form.size())}},
                                             wqrpc_test::pieces(long_form, 4096)));
  const std::string long_upload = multipart_body({{"rpc", "WQW_WQase::merge_rpc"}, {"rpcargs", args}},
                                                 "application/octet-stream", long_text);
  seeds.push_back(wqrpc_test::post_arguments(4096,
                                             {{"REQUEST_METHOD", "POST"},
                                              {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                                              {"CONTENT_LENGTH", std::to_string(long_upload.size())}},
                                             wqrpc_test::pieces(long_upload, 4096)));
  const std::string form =
      "rpc=WQW_WQase%3A%3Aviewinfo_rpc&rpcargs=" + wqrpc_test::url_encoded("ViewUuid=" + uuid + "\n");
  seeds.push_back(wqrpc_test::post_arguments(64,
                                             {{"REQUEST_METHOD", "POST"},
                                              {"CONTENT_TYPE", "application/x-www-form-urlencoded"},
                                              {"CONTENT_LENGTH", std::to_string(form.size())},
                                              {"HTTP_COOKIE", "session=abc; language=us-en"}},
                                             wqrpc_test::pieces(form, 64)));
  for (const char* type : {"application/octet-stream", "application/x-gzip"}) {
    const std::string body =
        multipart_body({{"rpc", "WQW_WQase::merge_rpc"}, {"rpcargs", args}}, type,
                       std::string(type) == "application/x-gzip" ? kGzip : "int main(void) { return 0; }\n");
    seeds.push_back(wqrpc_test::post_arguments(512,
                                               {{"REQUEST_METHOD", "POST"},
                                                {"CONTENT_TYPE", "multipart/form-data; boundary=B"},
                                                {"CONTENT_LENGTH", std::to_string(body.size())}},
                                               wqrpc_test::pieces(body, 512)));
  }
  Variables path_info = wqrpc_test::get("rpc=Foo");
  path_info.emplace_back("PATH_INFO", "/bin/wqweb/s42/sample/src/hello.c");
  seeds.push_back(wqrpc_test::post_arguments(64, path_info, {}));
  return seeds;
}

// A post of an operation with the arguments found for it, one of whose values is mutated (its lines and names
// kept, so that the operation reads its arguments and meets the damaged value).
std::string value_mutation(wire::WireMutator& mutator, const std::map<std::string, std::string>& found) {
  auto operation = found.begin();
  std::advance(operation, static_cast<long>(mutator.below(found.size())));
  std::vector<std::string> lines;
  for (size_t at = 0, end; at < operation->second.size(); at = end + 1) {
    end = operation->second.find('\n', at);
    if (end == std::string::npos) end = operation->second.size();
    lines.push_back(operation->second.substr(at, end - at));
  }
  if (!lines.empty()) {
    std::string& line = lines[mutator.below(lines.size())];
    const size_t equals = line.find('=');
    std::string value = mutator.mutate(line.substr(equals == std::string::npos ? line.size() : equals + 1));
    value.erase(std::remove(value.begin(), value.end(), '\n'), value.end());
    line = line.substr(0, equals == std::string::npos ? line.size() : equals + 1) + value;
  }
  std::string args;
  for (const std::string& line : lines) args += line + "\n";
  return operation_post(operation->first, args, mutator.one_in(2) ? 7 : 4096);
}

std::vector<std::string> login_seeds(const std::string& tmpdir) {
  return {
      wqrpc_test::login_arguments({"alice", "sample-alice", "", ""}),
      wqrpc_test::login_arguments({"bob", "sample-bob", tmpdir, "integrators"}),
      wqrpc_test::login_arguments({"SAMPLE\\alice", "wrong", tmpdir, "developers"}),
  };
}

// The operation a post names (the text after "rpc=" up to the next "&" or the end of its variable), or "".
std::string named_operation(const std::string& arguments) {
  const size_t at = arguments.find("rpc=");
  if (at == std::string::npos) return std::string();
  size_t end = at + 4;
  while (end < arguments.size() && end - at < 128 && arguments[end] != '&' &&
         std::isprint(static_cast<unsigned char>(arguments[end])))
    ++end;
  return arguments.substr(at + 4, end - at - 4);
}

// The AUTH_UNIX credential the driver's connections carry (stamp, machine, uid, gid, no groups): the login
// makes it the user's, so that a fresh connection carrying it is the user's from its first fragment on.
std::string user_credential() {
  return wqrpc_test::XdrWriter().u32(0x0f0220e5).string("fuzz-client").u32(1000).u32(1000).u32(0).bytes();
}
constexpr uint32_t kAuthUnix = 1;

class Driver {
 public:
  explicit Driver(unsigned short port) : port_(port) {
    for (RpcConnection& c : connections_) {
      c.connect_to("127.0.0.1", port_);
      c.set_credential(kAuthUnix, user_credential());
    }
  }

  // One call on connection `which` (0 or 1); false when no reply with its xid came back. With `fragment`,
  // the record goes in fragments of at most that many bytes.
  bool call(int which, uint32_t procedure, const std::string& arguments, RpcReply* got = nullptr,
            size_t fragment = 0) {
    const uint32_t xid = ++xid_;
    RpcReply reply;
    const bool sent = fragment == 0
                          ? connections_[which].send_call(xid, procedure, arguments)
                          : wire::send_all(connections_[which].fd(),
                                           wire::record(wire::to_bytes(connections_[which].own_call_message(
                                                            xid, procedure, arguments)),
                                                        fragment));
    const bool answered = sent && receive(which, xid, reply);
    if (answered) classify(procedure, arguments, reply);
    if (answered && got != nullptr) *got = reply;
    return answered;
  }
  // A slow client on a connection of its own: a null call sent a few bytes at a time with pauses (false when
  // it was not answered), or half a record and the connection closed (true).
  bool slow_call(wire::WireMutator& mutator) {
    RpcConnection slow;
    if (!slow.connect_to("127.0.0.1", port_)) return false;
    const uint32_t xid = ++xid_;
    const wire::Bytes whole = wire::record(wire::to_bytes(RpcConnection::call_message(xid, 0, "")));
    if (mutator.one_in(2)) {
      wire::send_all(slow.fd(),
                     wire::Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
      return true;
    }
    for (size_t at = 0; at < whole.size();) {
      const size_t n = std::min<size_t>(1 + mutator.below(5), whole.size() - at);
      if (!wire::send_all(slow.fd(), wire::Bytes(whole.begin() + static_cast<long>(at),
                                                 whole.begin() + static_cast<long>(at + n))))
        return false;
      at += n;
      std::this_thread::sleep_for(std::chrono::milliseconds(1 + mutator.below(3)));
    }
    RpcReply reply;
    if (!slow.read_reply(reply, 60000) || reply.xid != xid) return false;
    count(reply);
    classify(0, "", reply);
    return true;
  }
  // Calls whose arguments were taken, and the distinct operations (web operations by name, procedures by
  // number) that answered 0.
  long reached() const { return reached_; }
  const std::set<std::string>& answered_zero() const { return answered_zero_; }
  // A call on each connection, both sent before either reply is read: two connections naming the same items
  // at once. The number of calls answered.
  int call_both(uint32_t procedure0, const std::string& arguments0, uint32_t procedure1,
                const std::string& arguments1) {
    const uint32_t xid0 = ++xid_, xid1 = ++xid_;
    const bool sent0 = connections_[0].send_call(xid0, procedure0, arguments0);
    const bool sent1 = connections_[1].send_call(xid1, procedure1, arguments1);
    RpcReply reply;
    const bool answered1 = sent1 && receive(1, xid1, reply);
    const bool answered0 = sent0 && receive(0, xid0, reply);
    return (answered0 ? 1 : 0) + (answered1 ? 1 : 0);
  }
  // A call as the first of a fresh connection of the user (carrying the login's credential), its record in
  // fragments of at most `fragment` bytes; false when no reply with its xid came back.
  bool user_fresh_call(uint32_t procedure, const std::string& arguments, size_t fragment) {
    RpcConnection fresh;
    const uint32_t xid = ++xid_;
    RpcReply reply;
    fresh.set_credential(kAuthUnix, user_credential());
    if (!fresh.connect_to("127.0.0.1", port_) ||
        !wire::send_all(
            fresh.fd(),
            wire::record(wire::to_bytes(fresh.own_call_message(xid, procedure, arguments)), fragment)) ||
        !fresh.read_reply(reply, 60000) || reply.xid != xid)
      return false;
    count(reply);
    classify(procedure, arguments, reply);
    return true;
  }
  // The stranger's client goes, closing its connection (a question it asked waits no more).
  void stranger_leaves() { stranger_.reset(); }
  // A null call on a connection of its own is answered.
  bool fresh_null_call() {
    RpcConnection fresh;
    RpcReply reply;
    const uint32_t xid = ++xid_;
    if (!fresh.connect_to("127.0.0.1", port_) || !fresh.call(xid, 0, "", reply) || reply.xid != xid)
      return false;
    count(reply);
    return true;
  }
  // A call on a connection of its own that never logged in, which stays open until the next one.
  bool stranger_call(uint32_t procedure, const std::string& arguments, RpcReply* got) {
    stranger_.reset(new RpcConnection());
    const uint32_t xid = ++xid_;
    if (!stranger_->connect_to("127.0.0.1", port_) || !stranger_->send_call(xid, procedure, arguments) ||
        !stranger_->read_reply(*got, 60000) || got->xid != xid)
      return false;
    count(*got);
    classify(procedure, arguments, *got);
    return true;
  }
  const std::map<uint32_t, long>& outcomes() const { return outcomes_; }

 private:
  bool receive(int which, uint32_t xid, RpcReply& reply) {
    const bool answered = connections_[which].read_reply(reply, 60000) && reply.xid == xid;
    if (answered)
      count(reply);
    else
      connections_[which].connect_to("127.0.0.1", port_);
    return answered;
  }
  void count(const RpcReply& reply) {
    ++outcomes_[reply.reply_stat == 0 ? reply.accept_stat : 100 + reply.reply_stat];
  }
  void classify(uint32_t procedure, const std::string& arguments, const RpcReply& reply) {
    if (reply.reply_stat != 0 || reply.accept_stat != 0) return;
    if (procedure == wqrpc_test::kPost) {
      const std::string text = post_text(reply);
      if (!arguments_taken(text)) return;
      ++reached_;
      if (post_status(text) == 0) answered_zero_.insert(named_operation(arguments));
      return;
    }
    ++reached_;
    wqrpc_test::XdrReader in(reply.results);
    if (reply.results.empty() || in.u32() == 0)
      answered_zero_.insert("procedure " + std::to_string(procedure));
  }

  unsigned short port_;
  RpcConnection connections_[2];
  std::unique_ptr<RpcConnection> stranger_;
  uint32_t xid_ = 0;
  std::map<uint32_t, long> outcomes_;
  long reached_ = 0;
  std::set<std::string> answered_zero_;
};

// A target after its type: an object by name in the project repository (marshal kind 6), a repository by
// tag (1), a view by tag (2), a view-resident file by view tag and path (10).
std::string named(int32_t type, const std::string& name) {
  return wqrpc_test::XdrWriter().i32(type).i32(6).string("\\samplepvob").string(name).bytes();
}
std::string view_file(const std::string& path) {
  return wqrpc_test::XdrWriter().i32(11).i32(10).u32(0).string("alice_Sample_dev").string(path).bytes();
}

// Well-formed calls of every procedure other than login and post, checked against the server's own table:
// the null procedure, delete_state, free_idle_resources, the property procedures, the look-ups and changes
// (7 to 24) on the sample's items, and every resume procedure with an answer that names no waiting call.
std::vector<std::pair<uint32_t, std::string>> procedure_seeds(const std::string& uuid) {
  using wqrpc_test::XdrWriter;
  constexpr int32_t kLockInfo = 137;
  const std::string kLockDescription =
      "<w:lock-info xmlns:w=\"http://tav.example.net/TEAM/WQ\"><w:lock-description>Fuzz</w:lock-description>"
      "</w:lock-info>";
  constexpr int32_t kFileElement = 21, kVob = 2, kView = 5, kActivity = 7, kStreamType = 15, kLabelType = 32;
  const std::string hello = named(kFileElement, "src/hello.c");
  const std::string activity = named(kActivity, "Sample_dev_work");
  // The same value with a document type whose entity the description refers to: refused at the declaration.
  const std::string kTypedLockDescription =
      "<!DOCTYPE w:lock-info [<!ENTITY e \"Fuzz\">]>" +
      std::string(kLockDescription).replace(kLockDescription.find("Fuzz"), 4, "&e;&e;");
  const auto put_lock = [&](const std::string& value) {
    return XdrWriter()
        .u32(0)
        .boolean(true)
        .i32(kFileElement)
        .i32(6)
        .string("/sample")
        .string("src/hello.c")
        .i32(1)
        .i32(kLockInfo)
        .i32(100019)
        .string(value)
        .i32(0)
        .boolean(false)
        .boolean(false)
        .bytes();
  };
  std::vector<std::pair<uint32_t, std::string>> seeds = {
      {0, ""},
      {wqrpc_test::kDeleteState, XdrWriter().u32(0).i32(1).u32(16).raw(std::string(16, '\x11')).bytes()},
      {3, XdrWriter()
              .u32(0)
              .boolean(true)
              .i32(kVob)
              .i32(1)
              .string("\\samplepvob")
              .i32(2)
              .i32(1)
              .i32(3)
              .i32(0)
              .i32(0)
              .boolean(false)
              .boolean(false)
              .bytes()},
      {4, put_lock(kLockDescription)},
      {4, put_lock(kTypedLockDescription)},
      {7, XdrWriter().u32(0).string(uuid).bytes()},
      {8, XdrWriter().u32(0).bytes()},
      {9, XdrWriter().u32(0).string("\\samplepvob").bytes()},
      {10,
       XdrWriter().u32(0).u32(0).string("alice_Sample_dev").string("sample/README").boolean(false).bytes()},
      {11, XdrWriter().u32(0).raw(named(kLabelType, "NO_SUCH_LABEL")).string("fuzz").bytes()},
      {12, XdrWriter()
               .u32(0)
               .i32(kVob)
               .i32(1)
               .string("\\samplepvob")
               .i32(kActivity)
               .i32(1)
               .string("fuzz_activity")
               .i32(0)
               .i32(0)
               .boolean(false)
               .boolean(false)
               .bytes()},
      {wqrpc_test::kFreeIdleResources, ""},
      {14, XdrWriter()
               .u32(0)
               .i32(16)
               .boolean(false)
               .i32(1)
               .raw(named(19, "Sample_INITIAL"))
               .raw(named(19, "Sample_INITIAL"))
               .bytes()},
      {15, XdrWriter()
               .u32(0)
               .raw(hello)
               .string("alice_Sample_dev")
               .string("FUZZ")
               .boolean(false)
               .boolean(false)
               .boolean(false)
               .string("fuzz")
               .bytes()},
      {16, XdrWriter()
               .u32(0)
               .raw(hello)
               .string("alice_Sample_dev")
               .string("FUZZ")
               .boolean(false)
               .boolean(false)
               .string("")
               .bytes()},
      {17, XdrWriter().u32(0).i32(2).i32(1).string("\\samplepvob").string("FUZZ").i32(kLabelType).bytes()},
      {18, XdrWriter().u32(0).i32(7).boolean(true).raw(named(kStreamType, "Sample_dev")).bytes()},
      {19, XdrWriter().u32(0).raw(view_file("sample/README")).i32(4096).bytes()},
      {20, XdrWriter().u32(0).string("\\samplepvob").raw(std::string(32, '\0')).bytes()},
      {21, XdrWriter().u32(0).string("alice_Sample_dev").raw(std::string(16, '\0')).bytes()},
      {22, XdrWriter().u32(0).bytes()},
      {23, XdrWriter().u32(0).raw(hello).raw(hello).bytes()},
      {24, XdrWriter()
               .u32(0)
               .i32(kView)
               .i32(2)
               .string("alice_Sample_dev")
               .boolean(true)
               .raw(activity)
               .boolean(true)
               .bytes()},
  };
  wqrpc_test::Question nobody;
  nobody.elements = {{"MsgProtocol", "ZrLogin"},
                     {"MsgVersion", "1.0"},
                     {"MsgConnection", "none"},
                     {"MsgSeqID", "1:1"},
                     {"TAVRPC_RESUME_KEY", "0.0.0"}};
  for (uint32_t resume = 25; resume <= 33; ++resume) {
    seeds.push_back({resume, wqrpc_test::resume_arguments(wqrpc_test::answer_to(nobody, "Message"))});
  }
  return seeds;
}

// The table's row of a procedure of the program, or null (the null procedure and delete_state are the
// framework's).
const TavRpc::ProcedureEntry* row_of(uint32_t procedure) {
  const uint32_t first = WqRpc::FIRST_PROGRAM_PROCEDURE;
  if (procedure < first || procedure >= first + static_cast<uint32_t>(WqRpc::procedure_count()))
    return nullptr;
  return &WqRpc::procedure_table()[procedure - first];
}

// Whether the server's decoder takes the arguments of a call (always, for a procedure without a row).
bool decodes(uint32_t procedure, const std::string& arguments) {
  const TavRpc::ProcedureEntry* row = row_of(procedure);
  return row == nullptr || fuzz::decoded_length(*row, arguments) >= 0;
}

// The served procedures without a seed that their decoder reads whole: none, or the driver is out of date.
std::vector<uint32_t> procedures_unseeded(const std::vector<std::pair<uint32_t, std::string>>& seeds) {
  std::vector<uint32_t> unseeded;
  for (int i = 0; i < WqRpc::procedure_count(); ++i) {
    const TavRpc::ProcedureEntry& row = WqRpc::procedure_table()[i];
    const uint32_t procedure = static_cast<uint32_t>(WqRpc::FIRST_PROGRAM_PROCEDURE + i);
    if (row.handler == nullptr || procedure == wqrpc_test::kLogin || procedure == wqrpc_test::kPost) continue;
    const bool seeded =
        std::any_of(seeds.begin(), seeds.end(), [&](const std::pair<uint32_t, std::string>& s) {
          return s.first == procedure &&
                 fuzz::decoded_length(row, s.second) == static_cast<long>(s.second.size());
        });
    if (!seeded) unseeded.push_back(procedure);
  }
  return unseeded;
}

constexpr uint32_t kFetchProps = 3;
constexpr uint32_t kFetchPropsResume = 29;
constexpr int32_t kStream = 15, kMyActivityList = 149, kPropertyError = 100013;

// fetch_props of the change-request stream's activities: with no change-request credential kept, it asks the
// login question while its reply streams.
std::string login_question_fetch() {
  const std::string target =
      wqrpc_test::XdrWriter().i32(6).string("\\samplepvob").string("Tracked_Integration").bytes();
  return wqrpc_test::XdrWriter()
      .u32(0)
      .boolean(true)
      .i32(kStream)
      .raw(target)
      .i32(1)
      .i32(kMyActivityList)
      .i32(0)
      .i32(0)
      .boolean(false)
      .boolean(false)
      .bytes();
}

// The question a fetch reply or a resumed reply ends with (FALSE, for the fetch TRUE, then the property's
// error item with reason 38), or none.
wqrpc_test::Question question_in(const std::string& results, bool resumed) {
  wqrpc_test::XdrReader in(results);
  if (in.u32() != 0 || (!resumed && in.u32() != 1) || in.i32() != kPropertyError ||
      in.i32() != wqrpc_test::kInteractionReason)
    return wqrpc_test::Question();
  const std::string message = in.string();
  return in.failed() ? wqrpc_test::Question() : wqrpc_test::read_question(message);
}

// The login answers: "cancel" (the call goes on without a credential, so the next fetch asks again), or
// "ok" with a password that is not alice's (the call asks again). The right password is never given: a kept
// credential would end the questions.
std::string cancel_answer(const wqrpc_test::Question& q) {
  return wqrpc_test::answer_to(q, "Message", {{"status", "cancel"}});
}
std::string mistyped_answer(const wqrpc_test::Question& q) {
  return wqrpc_test::answer_to(q, "Message",
                               {{"status", "ok"},
                                {"userName", "alice"},
                                {"password", "sample-alica"},
                                {"userDb", "DEFCT"},
                                {"dbSet", "SAMPL"}});
}

// The answer with its routing mutated: the reply file (a byte more or changed, another question's, none),
// the resume key, the line ends, or bytes anywhere; or the honest answer with a mistyped password.
std::string mutated_answer(wire::WireMutator& mutator, const wqrpc_test::Question& q,
                           const std::string& earlier_connection) {
  wqrpc_test::Question changed = q;
  const auto set = [&](const char* name, const std::string& value) {
    for (auto& e : changed.elements)
      if (e.first == name) e.second = value;
  };
  std::string connection = q.value("MsgConnection");
  switch (mutator.below(8)) {
    case 0: set("MsgConnection", connection + static_cast<char>('!' + mutator.below(90))); break;
    case 1:
      if (!connection.empty()) connection[mutator.below(connection.size())] ^= 1;
      set("MsgConnection", connection);
      break;
    case 2: set("MsgConnection", earlier_connection); break;
    case 3: set("MsgConnection", ""); break;
    case 4: set("TAVRPC_RESUME_KEY", q.value("TAVRPC_RESUME_KEY") + std::to_string(mutator.below(10))); break;
    case 5: {
      std::string crlf;
      for (char c : cancel_answer(q)) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
      return crlf;
    }
    case 6: return mutator.mutate(cancel_answer(q));
    default: return mistyped_answer(q);
  }
  return cancel_answer(changed);
}

// The interaction_response web operation with the question's routing, mutated.
std::string interaction_response_post(wire::WireMutator& mutator, const wqrpc_test::Question& q) {
  std::string args = "MsgProtocol=" + q.value("MsgProtocol") + "\nMsgVersion=" + q.value("MsgVersion") +
                     "\nMsgConnection=" + q.value("MsgConnection") + "\nMsgSeqID=" + q.value("MsgSeqID") +
                     "\nMsgType=Message\nstatus=ok\n";
  if (!mutator.one_in(4)) args = mutator.mutate(args);
  const std::string query = "rpc=" + wqrpc_test::url_encoded("WQW_WQase::interaction_response_rpc") +
                            "&rpcargs=" + wqrpc_test::url_encoded(args);
  return wqrpc_test::post_arguments(64, wqrpc_test::get(query), {});
}

// One question round: the calls it made, how many of them went unanswered, whether a question was asked,
// how many answers were taken and whether the last question was left to time out.
struct Round {
  long calls = 0;
  long unanswered = 0;
  bool asked = false;
  long taken = 0;
  bool left = false;
  bool asker_went = false;     // the stranger that asked closed its connection while its question waited
  bool refused_after = false;  // ... and the driver's question that followed was refused all the same
};

Round question_round(Driver& driver, wire::WireMutator& mutator) {
  Round round;
  const auto counted = [&](bool answered) {
    ++round.calls;
    if (!answered) ++round.unanswered;
    return answered;
  };
  const bool stranger = mutator.one_in(2);
  const int asker = static_cast<int>(mutator.below(2));
  const int answerer = stranger ? asker : 1 - asker;
  RpcReply reply;
  const bool asked = stranger ? driver.stranger_call(kFetchProps, login_question_fetch(), &reply)
                              : driver.call(asker, kFetchProps, login_question_fetch(), &reply);
  if (!counted(asked)) return round;
  // Refused at once when another question waits.
  wqrpc_test::Question q = question_in(reply.results, false);
  round.asked = !q.elements.empty();
  // Now and then the stranger goes while its question waits: the question ends with it, and once the server
  // has served a call after the leaving, the driver's own question is asked (and cancelled).
  if (stranger && round.asked && mutator.one_in(3)) {
    round.asker_went = true;
    driver.stranger_leaves();
    if (!counted(driver.fresh_null_call())) return round;
    if (!counted(driver.call(0, kFetchProps, login_question_fetch(), &reply))) return round;
    const wqrpc_test::Question mine = question_in(reply.results, false);
    round.refused_after = mine.elements.empty();
    if (!round.refused_after &&
        counted(
            driver.call(1, kFetchPropsResume, wqrpc_test::resume_arguments(cancel_answer(mine)), &reply)) &&
        !wqrpc_test::read_error_reply(reply.results).is_error)
      ++round.taken;
    return round;
  }
  std::string earlier = q.value("MsgConnection");
  for (size_t wrong = mutator.below(5); !q.elements.empty() && wrong > 0; --wrong) {
    if (mutator.one_in(3)) {
      counted(driver.call(answerer, wqrpc_test::kPost, interaction_response_post(mutator, q)));
      continue;
    }
    const std::string answer = mutated_answer(mutator, q, earlier);
    if (!counted(driver.call(answerer, kFetchPropsResume, wqrpc_test::resume_arguments(answer), &reply)))
      return round;
    // An answer that was taken ends the wait, or the call asks again.
    const wqrpc_test::Question again = question_in(reply.results, true);
    if (wqrpc_test::read_error_reply(reply.results).is_error) continue;
    ++round.taken;
    if (again.elements.empty()) return round;
    earlier = q.value("MsgConnection");
    q = again;
  }
  // Mostly the right answer; else the question is left to time out while the other calls go on.
  if (q.elements.empty()) return round;
  round.left = mutator.one_in(4);
  if (!round.left &&
      counted(
          driver.call(answerer, kFetchPropsResume, wqrpc_test::resume_arguments(cancel_answer(q)), &reply)) &&
      !wqrpc_test::read_error_reply(reply.results).is_error)
    ++round.taken;
  return round;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse_options(argc, argv, options)) {
    std::fprintf(stderr, "usage: %s [-calls N] [-seed S] [-v]\n", argv[0]);
    return 2;
  }
  setenv("TAV_BUILD_DIR", build_folder(argv[0]).c_str(), 1);
  wqrpc_test::SampleSite site;
  wire::TempDir tmp("wqrpc_fuzz_tmp");
  if (site.home().empty() || tmp.path().empty()) {
    std::fprintf(stderr, "wqrpc_fuzz: cannot copy the sample site or make a temporary folder\n");
    return 2;
  }
  const std::string uuid = view_uuid(site.home(), "alice_Sample_dev");
  wqrpc_test::ServerProcess server;
  // Every change-request log-on asks (no credential is kept); a question left unanswered times out after 35
  // seconds of a clock on which a second lasts 20 ms.
  wqrpc_test::copy_zr_sample(site.home() + "/zrstore");
  const std::vector<std::string> environment = site.environment(
      {"TMPDIR=" + tmp.path(), "ZRSTORE_HOME=" + site.home() + "/zrstore", "DUVIRAD_ZRLOGIN_NO_CACHING=1",
       "VCSTORE_TIME_SCALE=0.02", fuzz::server_asan_options()});
  if (!server.start({"-debug", "-ireq_timeout", "20"}, environment) || !server.read_handshake()) {
    std::fprintf(stderr, "wqrpc_fuzz: the server did not start: %s\n", server.standard_error().c_str());
    return 2;
  }
  std::printf("wqrpc_fuzz: seed %llu, %ld calls, server pid %d port %d\n",
              static_cast<unsigned long long>(options.seed), options.calls, static_cast<int>(server.pid()),
              static_cast<int>(server.port()));
  std::fflush(stdout);

  Driver driver(server.port());
  for (int which : {0, 1})
    driver.call(which, wqrpc_test::kLogin, wqrpc_test::login_arguments({"alice", "sample-alice", "", ""}));
  size_t taken = 0;
  const std::map<std::string, std::string> found = discover_arguments(server.port(), uuid, &taken);
  std::printf("wqrpc_fuzz: %zu of %zu web operations take the arguments found for them\n", taken,
              found.size());
  std::fflush(stdout);
  const std::vector<std::string> posts = post_seeds(uuid, found);
  const std::vector<std::pair<uint32_t, std::string>> procedures = procedure_seeds(uuid);
  const std::vector<uint32_t> unseeded = procedures_unseeded(procedures);
  for (uint32_t procedure : unseeded)
    std::printf("wqrpc_fuzz: no seed of procedure %u that its decoder reads whole\n", procedure);
  const std::vector<std::string> logins = login_seeds(tmp.path());
  wire::WireMutator mutator(options.seed);
  long unanswered = 0;
  struct {
    long rounds = 0, asked = 0, taken = 0, left = 0, askers_went = 0, refused_after = 0;
  } questions;
  const auto started = std::chrono::steady_clock::now();
  Resources early;
  bool sampled = false;
  // The arguments of a call from its seed: a quarter go unmutated; of the mutated posts half have one value
  // of their arguments mutated; two thirds of the other mutations are ones that the server's decoder still
  // takes, so that most calls reach their handler.
  const auto arguments_of = [&](const std::pair<uint32_t, std::string>& seed) {
    if (mutator.one_in(4)) return seed.second;
    if (seed.first == wqrpc_test::kPost && mutator.one_in(2)) return value_mutation(mutator, found);
    const auto mutated = [&] { return mutator.mutate(seed.second); };
    if (mutator.one_in(3)) return mutated();
    return fuzz::decodable_mutation(
        mutated, [&](const std::string& a) { return decodes(seed.first, a); }, 8);
  };
  const auto post_arguments = [&] {
    return arguments_of(std::make_pair(wqrpc_test::kPost, posts[mutator.below(posts.size())]));
  };
  for (long i = 1; i <= options.calls;) {
    if (!sampled && i >= options.calls / 4) {
      early = resources_of(server.pid());
      sampled = true;
    }
    const long first = i;
    const char* kind = "post";
    long missed = 0;
    if (mutator.one_in(40)) {
      kind = "question round";
      const Round round = question_round(driver, mutator);
      i += std::max(round.calls, 1L);
      missed = round.unanswered;
      ++questions.rounds;
      questions.asked += round.asked ? 1 : 0;
      questions.taken += round.taken;
      questions.left += round.left ? 1 : 0;
      questions.askers_went += round.asker_went ? 1 : 0;
      questions.refused_after += round.refused_after ? 1 : 0;
    } else if (mutator.one_in(8)) {
      kind = "two posts at once";
      missed = 2 - driver.call_both(wqrpc_test::kPost, post_arguments(), wqrpc_test::kPost, post_arguments());
      i += 2;
    } else if (mutator.one_in(50)) {
      kind = "the user's fresh connection";
      missed = driver.user_fresh_call(wqrpc_test::kPost, post_arguments(), 1 + mutator.below(4096)) ? 0 : 1;
      ++i;
    } else if (mutator.one_in(50)) {
      kind = "slow client";
      missed = driver.slow_call(mutator) ? 0 : 1;
      ++i;
    } else {
      // Posts mostly, then the other procedures and logins; one call in eight goes in fragments.
      const size_t pick = mutator.below(8);
      const uint32_t procedure = pick == 0 ? wqrpc_test::kLogin : pick <= 2 ? 0 : wqrpc_test::kPost;
      const std::pair<uint32_t, std::string> seed =
          procedure == wqrpc_test::kLogin  ? std::make_pair(procedure, logins[mutator.below(logins.size())])
          : procedure == wqrpc_test::kPost ? std::make_pair(procedure, posts[mutator.below(posts.size())])
                                           : procedures[mutator.below(procedures.size())];
      if (procedure != wqrpc_test::kPost) kind = procedure == wqrpc_test::kLogin ? "login" : "procedure";
      missed = driver.call(static_cast<int>(mutator.below(2)), seed.first, arguments_of(seed), nullptr,
                           mutator.one_in(8) ? 1 + mutator.below(512) : 0)
                   ? 0
                   : 1;
      ++i;
    }
    if (missed > 0) {
      unanswered += missed;
      std::printf("wqrpc_fuzz: call %ld (%s) was not answered\n", first, kind);
      if (server.wait_exit(0)) break;
    }
    if (options.verbose && first / 10000 != i / 10000) {
      const double seconds =
          std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
      std::printf("wqrpc_fuzz: %ld calls, %.0f s\n", i - 1, seconds);
      std::fflush(stdout);
    }
  }
  // Connections the server has not yet seen closed are given a moment to go.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const Resources late = resources_of(server.pid());
  const bool grew = fuzz::grew(early, late);
  const long calls_made = [&] {
    long n = 0;
    for (const auto& o : driver.outcomes()) n += o.second;
    return n;
  }();
  const bool reached_half = 2 * driver.reached() >= calls_made;
  const bool alive = !server.wait_exit(0);
  const bool ended = alive && server.shut_down();
  const bool reported = server.sanitizer_report();
  std::printf("wqrpc_fuzz: replies by status:");
  for (const auto& o : driver.outcomes()) std::printf(" %u:%ld", o.first, o.second);
  std::printf(
      "\nwqrpc_fuzz: %ld question rounds, %ld questions asked, %ld answers taken, %ld left to time out, %ld "
      "left by askers that went (%ld refused the question that followed)",
      questions.rounds, questions.asked, questions.taken, questions.left, questions.askers_went,
      questions.refused_after);
  std::printf(
      "\nwqrpc_fuzz: reached a handler: %ld of %ld calls (%.0f%%); distinct operations that answered 0: %zu",
      driver.reached(), calls_made, calls_made > 0 ? 100.0 * driver.reached() / calls_made : 0.0,
      driver.answered_zero().size());
  std::printf(
      "\nwqrpc_fuzz: descriptors %ld -> %ld, resident memory %ld KiB -> %ld KiB (from a quarter of the "
      "calls)%s",
      early.descriptors, late.descriptors, early.resident_kib, late.resident_kib, grew ? ": GREW" : "");
  std::printf("\nwqrpc_fuzz: %ld unanswered, server %s, sanitizer %s\n", unanswered,
              ended ? "ended in order" : (alive ? "did not end in order" : "died"),
              reported ? "REPORTED" : "quiet");
  if (reported || !ended) std::fprintf(stderr, "%s\n", server.standard_error().c_str());
  return unanswered == 0 && ended && !reported && reached_half && !grew && unseeded.empty() &&
                 questions.refused_after == 0
             ? 0
             : 1;
}
