// The memory an XML request costs the real servers, over TCP, each started as its launcher starts it: the
// rise of the server's peak resident size during the call (VmHWM after the reply, over the resident size
// before it, the peak reset to it through /proc/<pid>/clear_refs) over the bytes of the request's document.
//
// zrrpc: execute_query of a query of one column whose request document also holds one of the shapes below;
// wqrpc: put_props of a view's configuration (whose document's other children no reader looks at) holding
// the same shapes. Each shape runs on a server of its own, started afresh.
//
// - entity references: an internal entity of 30,000 characters referenced 999 times in one attribute value,
//   and in a text (about 33 kB each). Target: a rise of at most the parse's budget, 32 MiB.
// - a long text, a comment, a CDATA section, each of --megabytes MiB (15 by default). Target: at most 5 times
//   the document. zrrpc also serves four such requests at once, on four connections; the figure is then the
//   rise over the four documents' bytes, and what the server keeps once they are answered (its resident
//   size over the one before them, read when it has settled): target, at most one document.
//
//   xml_request_memory_bench [--megabytes=N] [--base=<build folder>]
//
// --base runs the same requests against the servers of another build (its bin/zrrpc and bin/wqrpc), printed
// beside ours. Run from the build folder (TAV_BUILD_DIR, as the tests are) after building zrrpc, wqrpc and
// the sample site.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "lib/tavrpcsvc/testprogs/wire_process.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "server/tav/common/request_memory_test_support.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"
#include "server/tav/zrrpc/session_test_support.h"

namespace {

using T = Kesh::XmlTag;
using wire::RpcConnection;
using wire::RpcReply;
using wire::XdrReader;
using wire::XdrWriter;

constexpr uint32_t kExecuteQuery = 7;
constexpr uint32_t kPutProps = 4;
constexpr int32_t kViewType = 5;
constexpr int32_t kConfigSpec = 60;
constexpr double kTargetOverDocument = 5;
constexpr long kBudgetFloor = 32l << 20;

const char kWqNamespace[] = "http://tav.example.net/TEAM/WQ";

std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

// The shapes measured, entity references first.
struct Shape {
  tavcommon_test::XmlShape xml;
  bool budget_target;  // the target is the parse's budget, not five times the document
};

std::vector<Shape> shapes(std::size_t megabytes) {
  std::vector<Shape> all;
  for (const tavcommon_test::XmlShape& xml : tavcommon_test::entity_shapes()) all.push_back({xml, true});
  for (const tavcommon_test::XmlShape& xml : tavcommon_test::long_shapes(megabytes << 20)) {
    all.push_back({xml, false});
  }
  return all;
}

// ---- zrrpc

struct ZrrpcSide {
  std::string program;
  std::string home;
};

std::string selector(const std::string& name, Kesh::Selector::namespace_t space) {
  return utf8(Kesh::Selector(space, Kesh::UString(std::u16string(name.begin(), name.end())),
                             Kesh::Selector::DOMAIN_ZR, Kesh::UString(std::u16string(u"XMB/ITEMS")))
                  .to_string_with_domain());
}

std::string execute_query_document(const Shape& shape) {
  const std::string ctg = utf8(T::lookup(T::CTG_DEFINITION).ns());
  const std::string team = utf8(T::lookup(T::TEAM_HREF).ns());
  return tavcommon_test::xml_document(
      shape.xml, "CTG:execute-query",
      "<CTG:execute-query xmlns:CTG=\"" + ctg + "\" xmlns:TEAM=\"" + team + "\"",
      "<CTG:definition><CTG:primary-record-type><TEAM:href>" + selector("Item", Kesh::Selector::NS_RECORD) +
          "</TEAM:href></CTG:primary-record-type><CTG:display-fields><CTG:column><CTG:field-path><CTG:field>"
          "<CTG:definition>" +
          selector("Item/id", Kesh::Selector::NS_FIELD) +
          "</CTG:definition></CTG:field></CTG:field-path></CTG:column></CTG:display-fields></CTG:definition>",
      "</CTG:execute-query>");
}

bool zrrpc_set_up(ZrrpcSide& side) {
  side.home = bench::make_scratch_dir("xml_request_memory_bench.");
  if (side.home.empty()) return false;
  zrstore::build_installation(
      zrstore::read_fixture_text(
          "<installation><dbset name=\"XMB\"><userdb name=\"ITEMS\">"
          "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
          "<action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type>"
          "<record type=\"Item\" state=\"New\"/></userdb>"
          "<user login=\"bench\" password=\"pw-bench\" subscribe-all=\"true\"/></dbset>"
          "</installation>"),
      side.home, false);
  return true;
}

// What a server made of a request, and the rise of its peak over it (-1: the call failed).
struct Outcome {
  long rise = -1;
  long kept = -1;  // zrrpc: the resident size once the calls are answered, over the one before them
  bool refused = false;
};

// What the server keeps once its calls are over: its resident size over the one before them, read once it
// has stopped falling (the calls' last frees come after their replies), within a few seconds.
long settled_kept(const tavcommon_test::PeakRise& peak) {
  long long kept = peak.kept();
  for (int steady = 0, i = 0; steady < 5 && i < 50; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const long long now = peak.kept();
    steady = now < kept ? 0 : steady + 1;
    kept = std::min(kept, now);
  }
  return static_cast<long>(kept);
}

// A fresh server's figures for `calls` execute_query calls of `document` made at once, one a connection.
Outcome zrrpc_rise(const ZrrpcSide& side, const std::string& document, int calls) {
  Outcome outcome;
  zrrpc_test::ServerProcess server;
  if (!server.wire::Process::start(side.program, {}, {"ZRSTORE_HOME=" + side.home, "TMPDIR=" + side.home}) ||
      !server.read_handshake()) {
    return outcome;
  }
  std::vector<RpcConnection> connections(static_cast<std::size_t>(calls));
  std::vector<std::string> arguments;
  uint32_t xid = 10;
  for (RpcConnection& connection : connections) {
    if (!connection.connect_to("127.0.0.1", server.port())) return outcome;
    const std::string session =
        zrrpc_test::login_handle(connection, ++xid, {"XMB/ITEMS", "bench", "pw-bench"});
    if (session.size() != 16) return outcome;
    XdrWriter w;
    w.u32(0).raw(zrrpc_test::handle_of(session)).string("en_US").i32(7);
    w.i32(50).boolean(false).boolean(false).string(document);
    arguments.push_back(w.bytes());
  }
  const tavcommon_test::PeakRise peak(server.pid());
  std::vector<std::thread> threads;
  std::vector<RpcReply> replies(static_cast<std::size_t>(calls));
  std::vector<int> answered(static_cast<std::size_t>(calls), 0);
  for (int i = 0; i < calls; ++i) {
    const std::size_t n = static_cast<std::size_t>(i);
    threads.emplace_back([&, n] {
      answered[n] =
          connections[n].call(1000 + static_cast<uint32_t>(n), kExecuteQuery, arguments[n], replies[n]);
    });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < replies.size(); ++i) {
    if (!answered[i]) return outcome;
    // A page starts with FALSE; an error reply with TRUE.
    outcome.refused = outcome.refused || XdrReader(replies[i].results).u32() != 0;
  }
  outcome.rise = peak.bytes();
  outcome.kept = settled_kept(peak);
  return outcome;
}

// ---- wqrpc

struct WqrpcSide {
  std::string program;
  wqrpc_test::SampleSite* site = nullptr;
  std::string view_target;
};

std::string config_spec_document(const Shape& shape) {
  return tavcommon_test::xml_document(
      shape.xml, "w:config-spec", std::string("<w:config-spec xmlns:w=\"") + kWqNamespace + "\"",
      "<w:config-spec-element>select * checkedout\nselect * latest /trunk\n</w:config-spec-element>",
      "</w:config-spec>");
}

// bob_base's uuid as a target (marshal kind 4), as the sample site's libraries give it in this process: the
// same for every build's server.
bool bob_base_target(const wqrpc_test::SampleSite& site, std::string& view_target) {
  vcstore::close_site_connections();
  vcstore::set_home(site.home());
  SUM_View view;
  SUM_Uuid uuid;
  const bool found = SUM_View::construct_from_tag("bob_base", view) == 0 && view.uuid(uuid) == 0;
  vcstore::close_site_connections();
  vcstore::set_home(std::string());
  if (!found) return false;
  uint32_t words[4];
  std::memcpy(words, &uuid.uuid(), sizeof words);
  XdrWriter target;
  target.i32(4);
  for (uint32_t w : words) target.u32(w);
  view_target = target.bytes();
  return true;
}

Outcome wqrpc_rise(const WqrpcSide& side, const std::string& document) {
  Outcome outcome;
  wqrpc_test::ServerProcess server;
  RpcConnection connection;
  if (!server.wire::Process::start(side.program, {}, side.site->environment()) || !server.read_handshake() ||
      !connection.connect_to("127.0.0.1", server.port())) {
    return outcome;
  }
  RpcReply reply;
  uint32_t xid = 10;
  if (!connection.call(++xid, wqrpc_test::kLogin, wqrpc_test::login_arguments({"bob", "sample-bob", "", ""}),
                       reply) ||
      XdrReader(reply.results).u32() != 0) {
    return outcome;
  }
  XdrWriter put;
  put.u32(0).boolean(true).i32(kViewType).raw(side.view_target).i32(1);
  put.i32(kConfigSpec).i32(100019).string(document);
  put.i32(0).boolean(false).boolean(false);
  const tavcommon_test::PeakRise peak(server.pid());
  const bool answered = connection.call(++xid, kPutProps, put.bytes(), reply);
  const long rise = peak.bytes();
  server.shut_down();
  if (answered) {
    // FALSE, then TRUE and the value's outcome: FALSE when it was put, TRUE and the error otherwise.
    XdrReader in(reply.results);
    outcome.refused = in.u32() != 0 || in.u32() != 1 || in.u32() != 0;
    outcome.rise = rise;
  }
  return outcome;
}

// ---- figures

void print_row(const char* what, double bytes, const std::vector<Outcome>& outcomes, bool budget_target) {
  std::printf("  %-40s %8.1f kB", what, bytes / 1e3);
  for (const Outcome& outcome : outcomes) {
    if (outcome.rise < 0) {
      std::printf("   %30s", "failed");
    } else {
      std::printf("   %9.1f MB %7.2f x %-7s", outcome.rise / 1e6, outcome.rise / bytes,
                  outcome.refused ? "refused" : "served");
    }
  }
  const long ours = outcomes.empty() ? -1 : outcomes[0].rise;
  if (budget_target) {
    std::printf("   at most 32 MiB: %s\n", ours >= 0 && ours <= kBudgetFloor ? "met" : "MISSED");
  } else {
    std::printf("   at most %.0f x: %s\n", kTargetOverDocument,
                ours >= 0 && ours <= kTargetOverDocument * bytes ? "met" : "MISSED");
  }
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "xml_request_memory_bench",
                   "the memory XML requests cost zrrpc and wqrpc over TCP, over the request's document");
  const long megabytes = args.number("megabytes", 15, 1, 31, "MiB of each long text, comment and section");
  const std::string base = args.text("base", "", "the build folder of servers to measure beside ours");
  args.done();
  std::vector<std::string> builds = {wire::build_dir()};
  if (!base.empty()) builds.push_back(base);
  std::printf("before: %s\n", bench::machine_load().c_str());
  std::printf("the rise of the server's peak resident size over the request's document; columns: ");
  for (std::size_t i = 0; i < builds.size(); ++i) std::printf("%s%s", i ? ", " : "", builds[i].c_str());
  std::printf("\n");

  const std::vector<Shape> all = shapes(static_cast<std::size_t>(megabytes));
  std::vector<ZrrpcSide> zrrpc(builds.size());
  bool ok = true;
  for (std::size_t i = 0; i < builds.size(); ++i) {
    zrrpc[i].program = builds[i] + "/bin/zrrpc";
    ok = ok && zrrpc_set_up(zrrpc[i]);
  }
  std::printf("zrrpc execute_query:\n");
  for (const Shape& shape : all) {
    const std::string document = execute_query_document(shape);
    std::vector<Outcome> rises;
    for (const ZrrpcSide& side : zrrpc) rises.push_back(ok ? zrrpc_rise(side, document, 1) : Outcome());
    print_row(shape.xml.what, static_cast<double>(document.size()), rises, shape.budget_target);
  }
  for (const Shape& shape : all) {
    if (shape.budget_target) continue;
    const std::string document = execute_query_document(shape);
    std::vector<Outcome> rises;
    for (const ZrrpcSide& side : zrrpc) rises.push_back(ok ? zrrpc_rise(side, document, 4) : Outcome());
    const std::string what = std::string("four at once: ") + shape.xml.what;
    print_row(what.c_str(), 4.0 * static_cast<double>(document.size()), rises, false);
    std::printf("  %-40s %8s   ", "  kept once answered", "");
    for (const Outcome& outcome : rises) std::printf("   %9.1f MB %-18s", outcome.kept / 1e6, "");
    const long ours = rises.empty() ? -1 : rises[0].kept;
    std::printf("   at most one document: %s\n",
                ours >= 0 && ours <= static_cast<long>(document.size()) ? "met" : "MISSED");
  }
  for (ZrrpcSide& side : zrrpc) bench::remove_scratch_dir(side.home);

  std::printf("wqrpc put_props (a view's configuration):\n");
  wqrpc_test::SampleSite site;
  std::string view_target;
  ok = ok && bob_base_target(site, view_target);
  std::vector<WqrpcSide> wqrpc(builds.size());
  for (std::size_t i = 0; i < builds.size(); ++i) {
    wqrpc[i].program = builds[i] + "/bin/wqrpc";
    wqrpc[i].site = &site;
    wqrpc[i].view_target = view_target;
  }
  for (const Shape& shape : all) {
    const std::string document = config_spec_document(shape);
    std::vector<Outcome> rises;
    for (const WqrpcSide& side : wqrpc) rises.push_back(ok ? wqrpc_rise(side, document) : Outcome());
    print_row(shape.xml.what, static_cast<double>(document.size()), rises, shape.budget_target);
  }
  std::printf("after: %s\n", bench::machine_load().c_str());
  return ok ? 0 : 1;
}
