// zrrpc_fuzz_probe: sends mutated calls of every zrrpc procedure to the real program, started as its launcher
// starts it over a copy of the sample installation, and checks that every call is answered, that the program
// survives, and that it reports nothing on standard error (where the sanitizers of the asan build write).
//
//   zrrpc_fuzz_probe [CALLS [CONNECTIONS [SEED [shared]]]]
//
// CALLS (default 100000) mutated calls go over CONNECTIONS (default 4) connections at once, spread over the
// procedures; SEED makes a run repeatable. CALLS 0 shows the reply to each unmutated request.
// With "shared" every connection names the same login's sessions and state items (one set of handles, made
// again now and then by whichever connection comes to it), and most calls are requests that name one of
// those items, half of them unmutated, so that calls of several connections use one item at once. The
// program is found under TAV_BUILD_DIR (run it from build/asan with TAV_BUILD_DIR=$PWD to probe the sanitized
// program). Each call is one of the probe's own well-formed requests of its procedure (or of another one),
// mutated a few times: bits flipped, words set to counts and lengths that decoders trip on, bytes cut,
// inserted, doubled or spliced from another request; a quarter go unmutated, so that most calls reach their
// handler. The seeds include arguments over 64 KiB (a long password, a long field value, a large upload)
// and a query document with a document type; one call in eight goes as a record of several fragments, and
// one in 32 as the first call of a fresh connection, half of those in fragments; beside the connections a
// slow client sends whole
// calls a few bytes at a time, and partial ones it gives up on (half a record, a header promising more than
// comes). A call without a reply is written to standard error with its bytes. The run prints how many calls
// reached a handler (the arguments were decoded: an accepted reply, success or error) and how many distinct
// procedures answered success, and watches the program's open descriptors and resident memory from a
// quarter of the calls to the end (fuzz_support.h). Every procedure of the program's table has a seed that
// the table's own decoder reads whole (checked before the run), and half of the mutated calls are mutations
// that decoder still takes. The exit status is 0 for a clean run, 1 otherwise: an unanswered call, a
// procedure without seed, a sanitizer report, fewer than half of the calls reaching a handler, more than 16
// descriptors more at the end or resident memory grown by more than half again and 64 MiB. Shutdown
// (procedure 1) is only sent at the end. SEED defaults to FUZZ_SEED, else 1; the tests run a short run
// (ZrrpcFuzzProbe.ShortSeededRunIsClean).
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "lib/tavrpcsvc/testprogs/fuzz_support.h"
#include "lib/tavrpcsvc/testprogs/wire_client.h"
#include "platform/envsettings/whole_number.h"
#include "server/tav/zrrpc/procedure_table.h"

namespace {

using wire::RpcConnection;
using wire::RpcReply;
using wire::XdrReader;
using wire::XdrWriter;

constexpr uint32_t kShutdown = 1;
// Mutated arguments stay far below the record limit the program enforces (a larger record closes the
// connection, which is no fault), and above 64 KiB.
constexpr size_t kMaxArgumentBytes = 256 * 1024;
// Arguments over 64 KiB.
constexpr size_t kLarge = 96 * 1024;
// A call is unanswered after this long; the sanitized program is slow, declared SQL runs up to its step
// limit.
constexpr int kReplyTimeoutMs = 120000;
// Query pages each connection leaves open at most (see run_connection), below the open result sets a
// session may hold.
constexpr size_t kOpenPagesKept = 32;

std::string handle_of(const std::string& bytes16) { return XdrWriter().u32(16).raw(bytes16).bytes(); }

std::string names_target(int type, const std::vector<std::string>& names) {
  XdrWriter w;
  w.i32(type).i32(1);
  for (const std::string& name : names) w.string(name);
  return w.bytes();
}

std::string ids_target(int type, const std::vector<uint32_t>& ids) {
  XdrWriter w;
  w.i32(type).i32(2);
  for (uint32_t id : ids) w.u32(id);
  return w.bytes();
}

std::string handle_target(int type, const std::string& handle16) {
  return XdrWriter().i32(type).i32(3).raw(handle_of(handle16)).bytes();
}

std::string login_arguments(const std::string& repository, const std::string& user,
                            const std::string& password, bool security = false) {
  return XdrWriter()
      .u32(0)
      .i32(7)
      .string(repository)
      .string(user)
      .string(password)
      .string("en_US")
      .string("")
      .boolean(security)
      .bytes();
}

// What the probe holds in the program: sessions and state handles its requests name.
struct Handles {
  std::string alice;       // SAMPL/DEFCT
  std::string tasks;       // alice in SAMPL/TASKS
  std::string admin;       // SAMPL/DEFCT
  std::string admin_set;   // the administration session of SAMPL
  std::string record;      // a record being edited (create_temp)
  std::string query;       // a copy of a public query (create_temp)
  std::string attachment;  // an upload (make_attachment)
  std::string page;        // a query left open after its first page
};

std::string session_header(const std::string& session) {
  return XdrWriter().u32(0).raw(handle_of(session)).string("en_US").i32(7).bytes();
}

std::string property_header(const std::string& session) {
  return XdrWriter().u32(0).boolean(false).raw(handle_of(session)).string("en_US").i32(7).bytes();
}

// Property values of a put: id, value type, payload.
std::string put_values(const std::vector<std::pair<int, std::string>>& strings) {
  XdrWriter w;
  w.i32(static_cast<int32_t>(strings.size() + 3));
  for (const auto& s : strings) w.i32(s.first).i32(100001).string(s.second);
  w.i32(1000001).i32(100006).boolean(true);  // a bool
  w.i32(1000002).i32(100002);                // empty
  w.i32(1000003).i32(100015);                // remove
  return w.bytes();
}

std::string dynamic_names(const std::vector<std::string>& fields) {
  XdrWriter w;
  w.i32(static_cast<int32_t>(fields.size()));
  for (const std::string& f : fields) w.string("FLD:").string(f);
  return w.bytes();
}

std::string fetch_arguments(const std::string& session, const std::string& target,
                            const std::vector<int>& ids, const std::vector<std::string>& fields) {
  XdrWriter w;
  w.raw(property_header(session)).raw(target).i32(static_cast<int32_t>(ids.size() + fields.size()));
  for (size_t i = 0; i < ids.size(); ++i) {
    w.i32(ids[i]);
    if (i == 0) w.i32(-1).i32(385).i32(1061).i32(-2);  // meta properties of the first
  }
  for (size_t i = 0; i < fields.size(); ++i) w.i32(1000000 + static_cast<int>(i));
  w.i32(0).raw(dynamic_names(fields)).boolean(false).boolean(false);
  return w.bytes();
}

std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

std::string tag_namespace(Kesh::XmlTag::Id tag) { return utf8(Kesh::XmlTag::lookup(tag).ns()); }

std::string selector(const std::string& name, Kesh::Selector::namespace_t space) {
  return utf8(Kesh::Selector(space, Kesh::UString(Kesh::Utf8String(name)), Kesh::Selector::DOMAIN_ZR,
                             Kesh::UString(Kesh::Utf8String("SAMPL/DEFCT")))
                  .to_string_with_domain());
}

std::string execute_query_document(bool declared) {
  using T = Kesh::XmlTag;
  std::string xml = "<CTG:execute-query xmlns:CTG=\"" + tag_namespace(T::CTG_DEFINITION) +
                    "\" xmlns:TEAM=\"" + tag_namespace(T::TEAM_HREF) +
                    "\"><CTG:definition><CTG:primary-record-type><TEAM:href>" +
                    selector("Defect", Kesh::Selector::NS_RECORD) +
                    "</TEAM:href></CTG:primary-record-type><CTG:display-fields>";
  for (const char* field : {"id", "Headline", "Owner"}) {
    xml += "<CTG:column><CTG:field-path><CTG:field><CTG:definition>" +
           selector(std::string("Defect/") + field, Kesh::Selector::NS_FIELD) +
           "</CTG:definition></CTG:field></CTG:field-path></CTG:column>";
  }
  xml += "</CTG:display-fields>";
  if (declared) xml += "<CTG:sql>SELECT dbid, id, Headline FROM defect WHERE dbid &lt; 5</CTG:sql>";
  return xml + "</CTG:definition><CTG:enable-row-count/></CTG:execute-query>";
}

// The declared-SQL query with a reference to an entity of a document type in its statement.
std::string typed_query_document() {
  std::string xml = execute_query_document(true);
  const size_t at = xml.find("SELECT dbid");
  return xml.replace(at + 7, 4, "&e;");
}

// A filter of two comparisons on the headline, for puts on a query being edited.
std::string filter_document() {
  std::string xml = "<CTG:filtering xmlns:CTG=\"" + tag_namespace(Kesh::XmlTag::CTG_DEFINITION) +
                    "\"><CTG:filtering-expression><CTG:or/>";
  for (const char* word : {"a", "e"}) {
    xml += "<CTG:comparison-expression><CTG:is-substring/><CTG:field-path><CTG:field><CTG:definition>" +
           selector("Defect/Headline", Kesh::Selector::NS_FIELD) +
           "</CTG:definition></CTG:field></CTG:field-path><CTG:constant-value>" + word +
           "</CTG:constant-value></CTG:comparison-expression>";
  }
  return xml + "</CTG:filtering-expression></CTG:filtering>";
}

std::string query_options() {
  return "<CTG:execute-query xmlns:CTG=\"" + tag_namespace(Kesh::XmlTag::CTG_DEFINITION) +
         "\"><CTG:enable-row-count/></CTG:execute-query>";
}

// One well-formed request a procedure (or more) of each, against the sample.
std::vector<std::pair<uint32_t, std::string>> seeds(const Handles& h) {
  const std::string a = session_header(h.alice);
  const std::string record = names_target(32, {"Defect", "DEFCT00000001"});
  const std::string modify = names_target(40, {"Defect", "Modify"});
  const std::string folder = names_target(45, {"Defect", "DEFCT00000002", "Attachments"});
  const std::string crash_log = names_target(44, {"Defect", "DEFCT00000001", "Attachments", "crash.log"});
  const std::string query = names_target(36, {"Public Queries/All Defects"});
  const std::string put_tail = put_values({{1000000, "probed"}}) + dynamic_names({"Headline"});
  std::vector<std::pair<uint32_t, std::string>> s = {
      {0, ""},
      {2, XdrWriter().u32(0).i32(1).raw(handle_of(h.attachment)).bytes()},
      {2, XdrWriter().u32(0).i32(0).bytes()},
      {3, fetch_arguments(h.alice, record, {385, 1061, 320, 353, 689}, {"Headline", "Owner"})},
      {3, fetch_arguments(h.alice, handle_target(32, h.record), {385, 1061}, {"Headline"})},
      {3, fetch_arguments(h.alice, folder, {320, 353}, {})},
      {3, fetch_arguments(h.alice, crash_log, {385, 1061}, {})},
      {3, fetch_arguments(h.alice, query, {689, 385}, {})},
      {3, fetch_arguments(h.admin, names_target(47, {"alice"}), {385, 1061}, {})},
      {3, fetch_arguments(h.alice, ids_target(31, {1}), {385}, {})},
      {4, property_header(h.alice) + handle_target(32, h.record) + put_tail +
              XdrWriter().boolean(false).boolean(true).bytes()},
      {4, property_header(h.alice) + handle_target(44, h.attachment) + put_values({{1062, "described"}}) +
              dynamic_names({}) + XdrWriter().boolean(false).boolean(false).bytes()},
      {5, login_arguments("SAMPL/DEFCT", "alice", "sample-alice")},
      {5, login_arguments("SAMPL/DEFCT", "bob", "wrong")},
      {5, login_arguments("SAMPL", "admin", "sample-admin")},
      {5, login_arguments("SAMPL/TASKS", "alice", "sample-alice", true)},
      {6, a + query},
      {6, a + ids_target(36, {1})},
      {7,
       a + XdrWriter().i32(10).boolean(false).boolean(false).string(execute_query_document(false)).bytes()},
      {7, session_header(h.admin) +
              XdrWriter().i32(3).boolean(false).boolean(false).string(execute_query_document(true)).bytes()},
      // A document with a document type, whose entity the declared SQL refers to: refused at the declaration.
      {7, a + XdrWriter()
                  .i32(10)
                  .boolean(false)
                  .boolean(false)
                  .string("<!DOCTYPE CTG:execute-query [<!ENTITY e \"dbid\">]>" + typed_query_document())
                  .bytes()},
      {7, a + XdrWriter().i32(2).boolean(false).boolean(true).raw(query).string(query_options()).bytes()},
      {7, a + XdrWriter().i32(5).boolean(true).raw(handle_of(h.page)).bytes()},
      {8, a + names_target(31, {"Project"}) + XdrWriter().i32(32).boolean(false).bytes() +
              put_values({{1000000, "Probe project"}}) + dynamic_names({"Name"}) +
              XdrWriter().boolean(false).boolean(false).bytes()},
      {9, a + record + XdrWriter().boolean(true).raw(modify).boolean(false).bytes()},
      {9, a + names_target(31, {"Defect"}) + XdrWriter().boolean(false).boolean(true).raw(record).bytes()},
      {10, a + XdrWriter()
                   .boolean(true)
                   .i32(9)
                   .raw(XdrWriter().u32(4).u32(0).bytes())
                   .raw(handle_of(h.attachment))
                   .boolean(false)
                   .bytes()},
      {10, a + XdrWriter()
                   .boolean(true)
                   .i32(10)
                   .raw(names_target(44, {"Defect", "DEFCT00000002", "Attachments", "seed.txt"}))
                   .boolean(false)
                   .bytes()},
      {10, a + XdrWriter().boolean(false).bytes()},
      {11, a + record + names_target(40, {"Defect", "Delete"}) + XdrWriter().i32(7).bytes()},
      {12, a + handle_target(32, h.record)},
      {13, a + crash_log + XdrWriter().i32(7).bytes()},
      {13, a + handle_target(44, h.attachment) + XdrWriter().i32(4096).bytes()},
      {13, a + record + XdrWriter().i32(100).bytes()},
      {13, a + names_target(39, {"Public Queries/Reports/Defect Summary"}) + XdrWriter().i32(64).bytes()},
      {14, a + folder +
               XdrWriter()
                   .string("probe.txt")
                   .string("probed")
                   .i32(8)
                   .string("12345678")
                   .string("abc")
                   .i32(0)
                   .bytes()},
      {15, a + crash_log},
      {16, a + record + names_target(42, {"Defect", "ClearOwner"}) +
               XdrWriter().string("x").boolean(true).bytes()},
      {17, a + record + names_target(40, {"Defect", "RunChecks"})},
      {18, XdrWriter().u32(0).i32(7).bytes()},
      {19, a},
      {20, a + names_target(37, {"Personal Queries"}) +
               XdrWriter()
                   .string("Personal Queries/Probe")
                   .i32(1)
                   .u32(385)
                   .i32(1)
                   .raw(handle_target(36, h.query))
                   .bytes() +
               put_values({}) + dynamic_names({}) + XdrWriter().boolean(false).boolean(false).bytes()},
      {21, a + names_target(37, {"Public Queries/Reports"})},
      {22, session_header(h.tasks) +
               XdrWriter().i32(5).boolean(false).string("Sample").string("Sample_dev").bytes()},
      {23, a + XdrWriter().boolean(false).string("DEFCT00000002").i32(838).i32(0).bytes()},
      {23, a + XdrWriter().boolean(true).i32(2).i32(837).i32(1).raw(names_target(31, {"Defect"})).bytes()},
      {24, session_header(h.admin) + XdrWriter().u32(1).u32(5).boolean(true).bytes()},
      {25, a + XdrWriter().i32(1).boolean(false).i32(0).i32(0).string("server").i32(1).i32(0).bytes()},
      {26, session_header(h.admin) + names_target(47, {"alice"})},
      {27, XdrWriter().u32(0).i32(7).string("SAMPL").string("DEFCT").bytes()},
      {28, XdrWriter()
               .u32(0)
               .i32(7)
               .string("SAMPL")
               .string("alice")
               .string("sample-alice")
               .boolean(true)
               .bytes()},
      {29, a + handle_target(32, h.record)},
      {30, session_header(h.admin_set) + XdrWriter().i32(29).string("probeuser").bytes() +
               put_values({{1000000, "Probe User"}}) + dynamic_names({}) +
               XdrWriter().boolean(false).boolean(false).bytes()},
      // Arguments over 64 KiB.
      {5, login_arguments("SAMPL/DEFCT", "alice", std::string(kLarge, 'p'))},
      {4, property_header(h.alice) + handle_target(32, h.record) +
              put_values({{1000000, std::string(kLarge, 'h')}}) + dynamic_names({"Headline"}) +
              XdrWriter().boolean(false).boolean(true).bytes()},
      {14, a + folder +
               XdrWriter()
                   .string("large.txt")
                   .string("probed")
                   .i32(static_cast<int32_t>(kLarge))
                   .string(std::string(kLarge, 'u'))
                   .string("abc")
                   .i32(0)
                   .bytes()},
  };
  return s;
}

// Whether the program's decoder takes the arguments of a procedure (always, for one it does not serve).
bool decodes(uint32_t procedure, const std::string& arguments) {
  return procedure >= ZrRpc::procedure_table_size() ||
         fuzz::decoded_length(ZrRpc::procedure_table()[procedure], arguments) >= 0;
}

// The served procedures (shutdown aside) without a seed that their decoder reads whole: none, or the probe
// is out of date.
std::vector<uint32_t> procedures_unseeded(const std::vector<std::pair<uint32_t, std::string>>& requests) {
  std::vector<uint32_t> unseeded;
  for (uint32_t procedure = 0; procedure < ZrRpc::procedure_table_size(); ++procedure) {
    const ZrRpc::ProcedureEntry& row = ZrRpc::procedure_table()[procedure];
    if (row.handler == nullptr || procedure == kShutdown) continue;
    const bool seeded = std::any_of(requests.begin(), requests.end(), [&](const auto& r) {
      return r.first == procedure &&
             fuzz::decoded_length(row, r.second) == static_cast<long>(r.second.size());
    });
    if (!seeded) unseeded.push_back(procedure);
  }
  return unseeded;
}

// The requests that name one of the probe's state items, and a few more on the query being edited: a put
// of its filter, a fetch of it, and a run of it.
std::vector<std::pair<uint32_t, std::string>> item_seeds(const Handles& h) {
  std::vector<std::pair<uint32_t, std::string>> named;
  for (const auto& request : seeds(h)) {
    for (const std::string* handle : {&h.record, &h.query, &h.attachment, &h.page}) {
      if (*handle != std::string(16, '\0') && request.second.find(*handle) != std::string::npos) {
        named.push_back(request);
        break;
      }
    }
  }
  const std::string held_query = handle_target(36, h.query);
  const std::string filter_value =
      XdrWriter().i32(1).i32(Kesh::XmlTag::CTG_FILTERING).i32(100019).string(filter_document()).bytes();
  named.push_back({4, property_header(h.alice) + held_query + filter_value + dynamic_names({}) +
                          XdrWriter().boolean(false).boolean(false).bytes()});
  named.push_back({3, fetch_arguments(h.alice, held_query, {Kesh::XmlTag::CTG_FILTERING, 385}, {})});
  named.push_back(
      {7,
       session_header(h.alice) +
           XdrWriter().i32(3).boolean(false).boolean(true).raw(held_query).string(query_options()).bytes()});
  return named;
}

const uint32_t kInteresting[] = {
    0,       1,      2,      3,      4,          7,          8,          16,         27,         32,
    44,      54,     0x7F,   0xFF,   0x100,      0x400,      0x401,      0xFFFF,     0x10000,    1000000,
    1000001, 100001, 100015, 100022, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x01000000, 0x00FFFFFF};

class Mutator {
 public:
  explicit Mutator(uint32_t seed) : random_(seed) {}

  uint32_t below(uint32_t n) { return n == 0 ? 0 : static_cast<uint32_t>(random_() % n); }

  std::string mutate(std::string bytes, const std::string& other) {
    const uint32_t rounds = 1 + below(4);
    for (uint32_t r = 0; r < rounds; ++r) {
      const size_t size = bytes.size();
      const size_t at = size == 0 ? 0 : below(static_cast<uint32_t>(size));
      const size_t word = at & ~size_t(3);
      switch (below(10)) {
        case 0:  // a bit
          if (size) bytes[at] = static_cast<char>(bytes[at] ^ (1 << below(8)));
          break;
        case 1:  // a byte
          if (size) bytes[at] = static_cast<char>(below(256));
          break;
        case 2:
        case 3: {  // a word the decoders count or switch on
          uint32_t value = kInteresting[below(sizeof kInteresting / sizeof *kInteresting)];
          if (below(4) == 0) value = static_cast<uint32_t>(size - word) + below(9) - 4;  // about what is left
          if (word + 4 <= size) {
            for (int i = 0; i < 4; ++i) bytes[word + i] = static_cast<char>(value >> (24 - 8 * i));
          }
          break;
        }
        case 4:  // cut short
          bytes.resize(at);
          break;
        case 5: {  // words inserted
          std::string more;
          const uint32_t n = 1 + below(8);
          for (uint32_t i = 0; i < n; ++i)
            more += XdrWriter()
                        .u32(below(3) ? kInteresting[below(30)] : static_cast<uint32_t>(random_()))
                        .bytes();
          bytes.insert(word, more);
          break;
        }
        case 6:  // words taken out
          if (size) bytes.erase(word, 4 * (1 + below(4)));
          break;
        case 7:  // a piece doubled
          if (size) bytes.insert(word, bytes.substr(word, 4 * (1 + below(16))));
          break;
        case 8:  // the rest of another request
          if (!other.empty())
            bytes = bytes.substr(0, word) + other.substr(below(static_cast<uint32_t>(other.size())) & ~3u);
          break;
        default: {  // noise at the end
          const uint32_t n = below(64);
          for (uint32_t i = 0; i < n; ++i) bytes.push_back(static_cast<char>(random_()));
          break;
        }
      }
      if (bytes.size() > kMaxArgumentBytes) bytes.resize(kMaxArgumentBytes);
    }
    return bytes;
  }

 private:
  std::mt19937 random_;
};

struct Tally {
  std::mutex lock;
  std::map<uint32_t, std::map<std::string, long>> by_procedure;  // outcome -> count
  long unanswered = 0;
  long calls = 0;
  // Calls whose arguments were decoded: the reply was accepted (success or an error reply).
  long reached = 0;
  // Procedures that answered success at least once.
  std::set<uint32_t> answered_success;
};

std::string hex(const std::string& bytes) {
  std::string text;
  char unit[3];
  for (unsigned char c : bytes) {
    std::snprintf(unit, sizeof unit, "%02x", c);
    text += unit;
  }
  return text;
}

std::string outcome_of(const RpcReply& reply) {
  if (reply.reply_stat != 0) return "denied";
  switch (reply.accept_stat) {
    case 0: {
      if (reply.results.empty()) return "success";
      XdrReader in(reply.results);
      return in.u32() == 0 ? "success" : "error reply";
    }
    case 1: return "prog_unavail";
    case 2: return "prog_mismatch";
    case 3: return "proc_unavail";
    case 4: return "garbage_args";
    case 5: return "system_err";
    default: return "accept " + std::to_string(reply.accept_stat);
  }
}

class Probe {
 public:
  Probe(const std::string& home, const std::string& tmp) : home_(home), tmp_(tmp) {}

  bool start() {
    const std::vector<std::string> environment = {"ZRSTORE_HOME=" + home_, "TMPDIR=" + tmp_, "TMP=" + tmp_,
                                                  "TEMP=" + tmp_, fuzz::server_asan_options()};
    if (!server_.start(wire::program_path("zrrpc"), {}, environment) || !server_.read_handshake(120000)) {
      std::fprintf(stderr, "zrrpc_fuzz_probe: zrrpc did not start: %s\n", server_.stderr_text().c_str());
      return false;
    }
    return true;
  }

  unsigned short port() const { return server_.port(); }
  wire::Process& server() { return server_; }

  // Logs on and makes the state the requests name; false when the program refuses what the sample allows.
  bool make_handles(RpcConnection& c, uint32_t& xid, Handles& h) {
    h.alice = session(c, xid, "SAMPL/DEFCT", "alice");
    h.tasks = session(c, xid, "SAMPL/TASKS", "alice");
    h.admin = session(c, xid, "SAMPL/DEFCT", "admin");
    h.admin_set = session(c, xid, "SAMPL", "admin");
    const std::string a = session_header(h.alice);
    RpcReply reply;
    if (!c.call(
            ++xid, 9,
            a + names_target(32, {"Defect", "DEFCT00000001"}) +
                XdrWriter().boolean(true).raw(names_target(40, {"Defect", "Modify"})).boolean(false).bytes(),
            reply))
      return false;
    h.record = first_handle(reply, true);
    if (!c.call(++xid, 9,
                a + names_target(36, {"Public Queries/All Defects"}) +
                    XdrWriter().boolean(false).boolean(false).bytes(),
                reply))
      return false;
    h.query = first_handle(reply, true);
    if (!c.call(++xid, 14,
                a + names_target(45, {"Defect", "DEFCT00000002", "Attachments"}) +
                    XdrWriter().string("seed.txt").string("").i32(16).string("seed").i32(0).bytes(),
                reply))
      return false;
    h.attachment = first_handle(reply, false);
    if (!make_page(c, xid, h)) return false;
    // The mutated calls may have changed what the sample allows (a password, a record): a handle the
    // program no longer makes is named by zero bytes, which is one more unknown handle to send.
    for (std::string* handle :
         {&h.alice, &h.tasks, &h.admin, &h.admin_set, &h.record, &h.query, &h.attachment}) {
      if (handle->size() != 16) *handle = std::string(16, '\0');
    }
    return true;
  }

  // A query left open after its first page of one row, in place of the page handle, whose query is
  // deleted first (calls of other connections may still be using it).
  bool make_page(RpcConnection& c, uint32_t& xid, Handles& h) {
    RpcReply reply;
    if (h.page.size() == 16 && h.page != std::string(16, '\0') &&
        !c.call(++xid, 2, XdrWriter().u32(0).i32(1).raw(handle_of(h.page)).bytes(), reply))
      return false;
    if (!c.call(++xid, 7,
                session_header(h.alice) + XdrWriter()
                                              .i32(1)
                                              .boolean(false)
                                              .boolean(false)
                                              .string(execute_query_document(false))
                                              .bytes(),
                reply))
      return false;
    h.page = page_handle(reply);
    return true;
  }

  // The handle that ends a query page (its rows read past), or 16 zero bytes.
  static std::string page_handle(const RpcReply& reply) {
    XdrReader in(reply.results);
    if (in.u32() != 0) return std::string(16, '\0');
    if (in.u32() != 0) in.i32();  // the count
    in.u32();
    in.i32();
    in.i32();
    for (int32_t n = in.i32(); n > 0 && !in.failed(); --n) in.i32();
    for (int32_t n = in.i32(); n > 0 && !in.failed(); --n) in.string();
    if (in.u32() == 0) return std::string(16, '\0');
    while (in.u32() == 1 && !in.failed()) {
      in.i32();
      while (in.u32() == 1 && !in.failed()) {
        const uint32_t kind = in.u32();
        if (kind <= 1) {
          in.u32();
          in.string();
          if (kind == 0) in.string();
        }
      }
      if (in.u32() != 0) {
        in.u32();
        if (in.u32() == 2) {
          in.u32();
          in.u32();
        } else {
          in.string();
          in.string();
        }
      }
    }
    const std::string handle = in.string();
    return handle.size() == 16 ? handle : std::string(16, '\0');
  }

 private:
  static std::string session(RpcConnection& c, uint32_t& xid, const std::string& repository,
                             const std::string& user) {
    RpcReply reply;
    if (!c.call(++xid, 5, login_arguments(repository, user, "sample-" + user), reply)) return std::string();
    XdrReader in(reply.results);
    if (in.u32() != 0 || in.u32() != 16) return std::string();
    return in.rest().substr(0, 16);
  }
  // The handle that starts a reply: a string (create_temp) or the counted 16 bytes (make_attachment).
  static std::string first_handle(const RpcReply& reply, bool as_string) {
    XdrReader in(reply.results);
    if (in.u32() != 0) return std::string();
    if (as_string) return in.string();
    return in.u32() == 16 ? in.rest().substr(0, 16) : std::string();
  }

  std::string home_, tmp_;
  wire::Process server_;
};

// The reply to each unmutated request, to see how deep the requests reach: "error <reason> <message>" for
// an error reply.
void report_seeds(Probe& probe) {
  RpcConnection c;
  uint32_t xid = 0;
  Handles h;
  if (!c.connect_to("127.0.0.1", probe.port()) || !probe.make_handles(c, xid, h)) {
    std::printf("cannot log on or make the state\n");
    return;
  }
  for (const auto& request : seeds(h)) {
    RpcReply reply;
    if (!c.call(++xid, request.first, request.second, reply)) {
      std::printf("  procedure %2u: no reply\n", request.first);
      c.connect_to("127.0.0.1", probe.port());
      continue;
    }
    std::string outcome = outcome_of(reply);
    if (outcome == "error reply") {
      XdrReader in(reply.results);
      in.u32();
      const int32_t reason = in.i32();
      outcome = "error " + std::to_string(reason) + " " + in.string();
    }
    std::printf("  procedure %2u: %s\n", request.first, outcome.c_str());
  }
}

// The handles that the connections of a shared run all name, with a count of the times they were made.
struct SharedHandles {
  std::mutex lock;
  Handles handles;
  long made = 0;
};

void run_connection(Probe& probe, int index, long calls, uint32_t seed, Tally& tally, std::atomic<bool>& dead,
                    SharedHandles* shared) {
  Mutator mutator(seed * 7919 + static_cast<uint32_t>(index));
  RpcConnection c;
  uint32_t xid = static_cast<uint32_t>(index) << 24;
  Handles h;
  long made = -1;
  std::vector<std::pair<uint32_t, std::string>> requests;
  std::vector<std::pair<uint32_t, std::string>> on_items;
  std::deque<std::string> open_pages;
  const auto no_longer_serves = [&] {
    std::fprintf(stderr, "zrrpc_fuzz_probe: connection %d: the program no longer serves\n", index);
    dead = true;
  };
  for (long i = 0; i < calls && !dead; ++i) {
    // Fresh handles now and then: the mutated calls delete, deliver and revert what the requests name.
    if (i % 2000 == 0 || c.fd() < 0) {
      if (!c.connect_to("127.0.0.1", probe.port())) return no_longer_serves();
      if (shared == nullptr) {
        if (!probe.make_handles(c, xid, h)) return no_longer_serves();
        requests = seeds(h);
      } else {
        // The first connection to come makes them for all; the others of the same turn take them.
        std::lock_guard<std::mutex> hold(shared->lock);
        if (shared->made == made || shared->made == 0) {
          if (!probe.make_handles(c, xid, shared->handles)) return no_longer_serves();
          ++shared->made;
        }
      }
    }
    if (shared != nullptr) {
      std::lock_guard<std::mutex> hold(shared->lock);
      // A query runs out after a few pages: the first connection leaves a new one open now and then.
      if (index == 0 && i % 16 == 0) {
        if (!probe.make_page(c, xid, shared->handles)) return no_longer_serves();
        ++shared->made;
      }
      if (shared->made != made) {
        made = shared->made;
        h = shared->handles;
        requests = seeds(h);
        on_items = item_seeds(h);
      }
    }
    const bool on_item = shared != nullptr && !on_items.empty() && mutator.below(4) != 0;
    const auto& pool = on_item ? on_items : requests;
    const auto& base = pool[mutator.below(static_cast<uint32_t>(pool.size()))];
    const auto& other = requests[mutator.below(static_cast<uint32_t>(requests.size()))];
    uint32_t procedure = base.first;
    if (mutator.below(20) == 0) {
      procedure = mutator.below(ZrRpc::procedure_table_size() + 8);
      if (procedure == kShutdown) procedure = 0;
    }
    // One call in four goes as it is, so that the state the others work on keeps changing and the handlers
    // are reached; one in two of the calls on a shared item, so that they reach the item.
    // Half of the others are mutations that the program's decoder still takes.
    const auto mutated = [&] { return mutator.mutate(base.second, other.second); };
    const std::string arguments =
        mutator.below(on_item ? 2 : 4) == 0 ? base.second
        : mutator.below(2) == 0
            ? mutated()
            : fuzz::decodable_mutation(
                  mutated, [&](const std::string& a) { return decodes(procedure, a); }, 8);
    uint32_t program = wire::kProgram, version = wire::kVersion;
    if (mutator.below(100) == 0) program ^= 1u << mutator.below(32);
    if (mutator.below(100) == 0) version = mutator.below(4);
    RpcReply reply;
    const std::string message = RpcConnection::call_message(++xid, procedure, arguments, program, version);
    // Now and then the call is the first of a fresh connection of the same client (one that names a session
    // is its user's from its head on), and now and then the record comes in several fragments.
    RpcConnection fresh;
    const bool on_fresh = mutator.below(32) == 0 && fresh.connect_to("127.0.0.1", probe.port());
    RpcConnection& via = on_fresh ? fresh : c;
    const bool sent =
        mutator.below(on_fresh ? 2 : 8) == 0
            ? wire::send_all(via.fd(), wire::record(wire::to_bytes(message), 1 + mutator.below(64)))
            : via.send_record(message);
    const bool answered = sent && via.read_reply(reply, kReplyTimeoutMs) && reply.xid == xid;
    {
      std::lock_guard<std::mutex> hold(tally.lock);
      ++tally.calls;
      if (!answered) {
        ++tally.unanswered;
        std::fprintf(stderr, "zrrpc_fuzz_probe: no reply to procedure %u (program %x version %u): %s\n",
                     procedure, program, version, hex(arguments).c_str());
        c.close_connection();
        if (kill(probe.server().pid(), 0) != 0) dead = true;
        continue;
      }
      const std::string outcome = outcome_of(reply);
      ++tally.by_procedure[procedure][outcome];
      if (outcome == "success" || outcome == "error reply") ++tally.reached;
      if (outcome == "success") tally.answered_success.insert(procedure);
    }
    // A query that still has rows stays open on the server until a client deletes it, and every open
    // query keeps a statement of the user database's connection running. The probe keeps the latest few
    // open, as a client paging through several at once does, and ends the older ones, as a client does
    // once it is done with them: were they all kept, the server would carry hundreds of thousands by the
    // end of a long run.
    if (procedure != 7 || program != wire::kProgram || version != wire::kVersion) continue;
    const std::string page = Probe::page_handle(reply);
    if (page == std::string(16, '\0') || page == h.page) continue;
    open_pages.push_back(page);
    if (open_pages.size() <= kOpenPagesKept) continue;
    RpcReply ended;
    if (!c.call(++xid, 2, XdrWriter().u32(0).i32(1).raw(handle_of(open_pages.front())).bytes(), ended)) {
      std::lock_guard<std::mutex> hold(tally.lock);
      ++tally.unanswered;
      std::fprintf(stderr, "zrrpc_fuzz_probe: no reply to the deletion of an open query\n");
      c.close_connection();
      if (kill(probe.server().pid(), 0) != 0) dead = true;
    }
    open_pages.pop_front();
  }
}

// A slow and a partial client beside the connections, until `done`: whole calls sent a few bytes at a time
// with pauses (each must be answered), half records left and connections closed, and record headers that
// promise more than comes. The calls it made and those left unanswered go to the tally.
void slow_client(Probe& probe, uint32_t seed, Tally& tally, std::atomic<bool>& done,
                 std::atomic<bool>& dead) {
  std::mt19937 random(seed * 104729u + 17u);
  uint32_t xid = 0xF0000000u;
  while (!done && !dead) {
    const int fd = wire::connect_to("127.0.0.1", probe.port());
    if (fd < 0) {
      dead = true;
      return;
    }
    const wire::Bytes whole = wire::record(wire::to_bytes(RpcConnection::call_message(++xid, 0, "")));
    switch (random() % 3) {
      case 0: {  // a null call a few bytes at a time
        bool sent = true;
        for (size_t at = 0; sent && at < whole.size();) {
          const size_t n = std::min<size_t>(1 + random() % 5, whole.size() - at);
          sent = wire::send_all(fd, wire::Bytes(whole.begin() + static_cast<long>(at),
                                                whole.begin() + static_cast<long>(at + n)));
          at += n;
          std::this_thread::sleep_for(std::chrono::milliseconds(1 + random() % 5));
        }
        wire::Bytes reply;
        const bool answered = sent && wire::read_record(fd, &reply, kReplyTimeoutMs);
        std::lock_guard<std::mutex> hold(tally.lock);
        ++tally.calls;
        if (answered) {
          ++tally.reached;
        } else {
          ++tally.unanswered;
          std::fprintf(stderr, "zrrpc_fuzz_probe: the slow client's null call was not answered\n");
        }
        break;
      }
      case 1:  // half a record, then gone
        wire::send_all(fd, wire::Bytes(whole.begin(), whole.begin() + static_cast<long>(whole.size() / 2)));
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        break;
      default: {  // a header promising a large fragment, a few bytes of it, then gone
        wire::Bytes head;
        wire::put32(head, 0x80000000u | (1u << 20));
        head.insert(head.end(), whole.begin() + 4, whole.begin() + 12);
        wire::send_all(fd, head);
        std::this_thread::sleep_for(std::chrono::milliseconds(random() % 20));
        break;
      }
    }
    close(fd);
  }
}

constexpr char kUsage[] =
    "usage: zrrpc_fuzz_probe [CALLS [CONNECTIONS [SEED [shared]]]]\n"
    "  CALLS        mutated calls to send, 0 to 1000000000 (default 100000)\n"
    "  CONNECTIONS  connections that send them at once, 1 to 64 (default 4)\n"
    "  SEED         the random seed, 0 to 4294967295 (default FUZZ_SEED, else 1)\n"
    "  shared       every connection names the same login's sessions and state items\n";

// Argument `index` read whole as a number of the range into `value`, left as it is when the argument is not
// given; false, after the refusal and the usage on standard error, when it is not such a number.
bool argument(int argc, char** argv, int index, const char* name, envsettings::NumberRange range,
              long long& value) {
  if (argc <= index || envsettings::read_whole_number(argv[index], range, value)) return true;
  std::fprintf(stderr, "zrrpc_fuzz_probe: %s takes %s, not \"%s\"\n%s", name,
               envsettings::describe_range(range).c_str(), argv[index], kUsage);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  long long calls_given = 100000, connections_given = 4,
            seed_given = static_cast<uint32_t>(fuzz::seed_from_environment(1));
  if (!argument(argc, argv, 1, "CALLS", {0, 1000000000}, calls_given) ||
      !argument(argc, argv, 2, "CONNECTIONS", {1, 64}, connections_given) ||
      !argument(argc, argv, 3, "SEED", {0, 4294967295LL}, seed_given))
    return 2;
  const long calls = static_cast<long>(calls_given);
  const int connections = static_cast<int>(connections_given);
  const uint32_t seed = static_cast<uint32_t>(seed_given);
  const bool shared_items = argc > 4 && std::strcmp(argv[4], "shared") == 0;
  if ((argc > 4 && !shared_items) || argc > 5) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  namespace fs = std::filesystem;
  char scratch[] = "/tmp/zrrpc_fuzz_probe_XXXXXX";
  if (mkdtemp(scratch) == nullptr) return 1;
  const std::string home = std::string(scratch) + "/home", tmp = std::string(scratch) + "/tmp";
  std::error_code error;
  fs::copy(ZRSTORE_SAMPLE_HOME, home, fs::copy_options::recursive, error);
  fs::create_directory(tmp, error);
  ::chmod(tmp.c_str(), 0700);

  int status = 0;
  {
    Probe probe(home, tmp);
    if (!probe.start()) return 1;
    if (calls == 0) report_seeds(probe);
    std::vector<uint32_t> unseeded;
    {
      RpcConnection c;
      uint32_t xid = 0;
      Handles h;
      if (c.connect_to("127.0.0.1", probe.port()) && probe.make_handles(c, xid, h))
        unseeded = procedures_unseeded(seeds(h));
    }
    std::printf("zrrpc_fuzz_probe: seed %u\n", seed);
    for (uint32_t procedure : unseeded)
      std::printf("zrrpc_fuzz_probe: no seed of procedure %u that its decoder reads whole\n", procedure);
    Tally tally;
    std::atomic<bool> dead(false);
    std::atomic<bool> done(false);
    SharedHandles shared;
    std::vector<std::thread> threads;
    for (int i = 0; i < connections; ++i) {
      const long share = calls / connections + (i < calls % connections ? 1 : 0);
      threads.emplace_back(run_connection, std::ref(probe), i, share, seed, std::ref(tally), std::ref(dead),
                           shared_items ? &shared : nullptr);
    }
    std::thread slow;
    if (calls > 0)
      slow = std::thread(slow_client, std::ref(probe), seed, std::ref(tally), std::ref(done), std::ref(dead));
    // The program's resources once a quarter of the calls have run, when its caches and pools have grown.
    Resources early;
    while (calls > 0 && !dead) {
      {
        std::lock_guard<std::mutex> hold(tally.lock);
        if (tally.calls >= calls / 4) break;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (calls > 0) early = resources_of(probe.server().pid());
    for (std::thread& t : threads) t.join();
    done = true;
    if (slow.joinable()) slow.join();
    // Connections the program has not yet seen closed are given a moment to go.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    const Resources late = resources_of(probe.server().pid());
    const bool grew = calls > 0 && fuzz::grew(early, late);

    // The program still serves, then stops in order.
    RpcConnection last;
    RpcReply reply;
    const bool serving = last.connect_to("127.0.0.1", probe.port()) && last.call(1, 0, "", reply);
    const bool stopped =
        serving && last.call(2, kShutdown, "", reply) && probe.server().wait_exit(120000) == 0;
    const std::string reported = probe.server().stderr_text();

    std::printf("zrrpc_fuzz_probe: %ld calls, %ld unanswered\n", tally.calls, tally.unanswered);
    const bool reached_half = calls == 0 || 2 * tally.reached >= tally.calls;
    std::printf("  reached a handler: %ld of %ld calls (%.0f%%); procedures that answered success: %zu\n",
                tally.reached, tally.calls, tally.calls > 0 ? 100.0 * tally.reached / tally.calls : 0.0,
                tally.answered_success.size());
    std::printf(
        "  descriptors %ld -> %ld, resident memory %ld KiB -> %ld KiB (from a quarter of the calls)%s\n",
        early.descriptors, late.descriptors, early.resident_kib, late.resident_kib, grew ? ": GREW" : "");
    for (const auto& p : tally.by_procedure) {
      std::printf("  procedure %2u:", p.first);
      for (const auto& o : p.second) std::printf(" %s %ld;", o.first.c_str(), o.second);
      std::printf("\n");
    }
    size_t left = 0;
    std::string some;
    for (auto it = fs::recursive_directory_iterator(tmp, error); it != fs::recursive_directory_iterator();
         ++it) {
      if (++left <= 4) some += " " + it->path().string().substr(tmp.size() + 1);
    }
    std::printf("  still serving at the end: %s; stopped in order: %s; left in its temporary folder: %zu%s\n",
                serving ? "yes" : "no", stopped ? "yes" : "no", left, some.c_str());
    if (!reported.empty()) std::printf("  standard error of zrrpc:\n%s\n", reported.c_str());
    const bool clean = !dead && tally.unanswered == 0 && serving && stopped && reached_half && !grew &&
                       unseeded.empty() && !probe.server().sanitizer_report() &&
                       reported.find("runtime error") == std::string::npos;
    std::printf("zrrpc_fuzz_probe: %s\n", clean ? "clean" : "FAULTS FOUND");
    status = clean ? 0 : 1;
  }
  fs::remove_all(scratch, error);
  return status;
}
