// What clients that never logged in can hold of zrrpc with unfinished records, and what a call in tiny
// fragments costs it: the real zrrpc over loopback TCP on a fresh copy of the sample installation, started as
// its launcher starts it.
//
// Memory: N connections (--stalled=N, 40) each send all but the last ten bytes of a 16 MiB call and stop;
// once the server has taken in what it keeps, the run prints what was sent, the connections the server kept,
// and the rise of its resident memory (VmRSS) and of its peak (VmHWM) over where they were before, beside the
// budget of unfinished records (TAVRPCSVC_UNFINISHED_RECORDS_BYTES, 128 MiB unless set).
//
// Fragments: a null call carrying --size=N MiB (16) of arguments, which the null procedure ignores, sent
// whole and sent in 4-byte fragments (twice the bytes on the wire), timed from its first byte to its answer,
// with the server's processor time, in interleaved rounds (--rounds=N, 5); prints the medians and the ratio
// of the fragments' time over the whole call's, round by round, with the load average before and after.
#include <sys/socket.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/process_cpu.h"
#include "lib/tavrpcsvc/testprogs/process_resources.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "server/tav/zrrpc/session_test_support.h"

namespace {

using zrrpc_test::RpcConnection;

constexpr size_t kStalledRecord = 16u << 20;
constexpr double kMiB = 1024.0 * 1024.0;

// A null call record of `arguments` bytes of arguments, cut into fragments of `fragment` bytes.
wire::Bytes null_call(uint32_t xid, size_t arguments, size_t fragment) {
  return wire::record(wire::call_body(xid, wire::kProgram, wire::kVersion, 0, wire::Bytes(arguments, 'n')),
                      fragment);
}

// N stalled records against a fresh server; false when the server could not be started.
bool stalled_records(const std::string& home, int stalled) {
  zrrpc_test::ServerProcess server;
  if (!server.start({}, {"ZRSTORE_HOME=" + home}) || !server.read_handshake()) return false;
  const Resources before = resources_of(server.pid());
  // The record marker and the call's 40 bytes up to its arguments are the rest of the 16 MiB.
  const wire::Bytes record = null_call(1, kStalledRecord - 4 - 40, kStalledRecord);
  std::vector<RpcConnection> connections(static_cast<size_t>(stalled));
  for (RpcConnection& connection : connections) {
    if (!connection.connect_to("127.0.0.1", server.port())) return false;
    // A connection the server closes fails the rest of its send.
    send(connection.fd(), record.data(), record.size() - 10, MSG_NOSIGNAL);
  }
  // What has been sent is taken in by now, or the connection was closed.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  int kept = 0;
  for (RpcConnection& connection : connections) kept += wire::closed_by_peer(connection.fd(), 0) ? 0 : 1;
  const Resources after = resources_of(server.pid());
  std::printf("%d stalled records of 16 MiB, all but 10 bytes each (%.0f MiB sent): %d kept open\n", stalled,
              static_cast<double>(stalled) * (kStalledRecord - 10) / kMiB, kept);
  const char* budget = std::getenv("TAVRPCSVC_UNFINISHED_RECORDS_BYTES");
  std::printf("  server resident memory +%.1f MiB, peak +%.1f MiB (the budget of unfinished records: %s)\n",
              static_cast<double>(after.resident_kib - before.resident_kib) / 1024.0,
              static_cast<double>(after.peak_kib - before.peak_kib) / 1024.0,
              budget != nullptr ? (std::string(budget) + " bytes").c_str() : "128 MiB, the default");
  return true;
}

// Interleaved rounds of the null call whole and in 4-byte fragments; false on a failure.
bool fragments(const std::string& home, size_t arguments, int rounds) {
  zrrpc_test::ServerProcess server;
  if (!server.start({}, {"ZRSTORE_HOME=" + home}) || !server.read_handshake()) return false;
  RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", server.port())) return false;
  uint32_t xid = 0;
  std::vector<double> processor_whole, processor_fragments;
  const auto side = [&](size_t fragment, std::vector<double>* processor) {
    const wire::Bytes record = null_call(++xid, arguments, fragment);
    const long ticks_before = bench::cpu_ticks(server.pid());
    const double seconds = bench::seconds_of([&] {
      zrrpc_test::RpcReply reply;
      return wire::send_all(connection.fd(), record) && connection.read_reply(reply, 600000) &&
             reply.xid == xid && reply.accept_stat == zrrpc_test::SUCCESS;
    });
    processor->push_back(bench::ticks_to_us(bench::cpu_ticks(server.pid()) - ticks_before) / 1e6);
    return seconds;
  };
  bench::Rounds r;
  r.add("whole", [&] { return side(size_t{1} << 30, &processor_whole); });
  r.add("fragments", [&] { return side(4, &processor_fragments); });
  std::printf("before: %s\n", bench::machine_load().c_str());
  const bool ok = r.run(rounds);
  std::printf("after: %s\n", bench::machine_load().c_str());
  if (!ok) return false;
  std::printf("null call with %.0f MiB of arguments, whole:               %s s (server processor %s s)\n",
              static_cast<double>(arguments) / kMiB, bench::describe(r.spread("whole"), "%.3f").c_str(),
              bench::describe(bench::spread_of(processor_whole), "%.3f").c_str());
  std::printf("the same call in 4-byte fragments (twice the bytes): %s s (server processor %s s)\n",
              bench::describe(r.spread("fragments"), "%.3f").c_str(),
              bench::describe(bench::spread_of(processor_fragments), "%.3f").c_str());
  std::printf("in fragments over whole: %s\n", bench::describe(r.ratio("fragments", "whole")).c_str());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(
      argc, argv, "zrrpc_unfinished_records_bench",
      "memory zrrpc holds for stalled records, and a call in 4-byte fragments beside the call whole");
  const int stalled = static_cast<int>(args.number("stalled", 40, 1, 10000, "stalled records of 16 MiB"));
  const size_t arguments = static_cast<size_t>(args.number("size", 16, 1, 1024, "MiB of the fragmented call"))
                           << 20;
  const int rounds = static_cast<int>(args.number("rounds", 5, 1, 1000, "rounds"));
  args.done();
  const std::string home = bench::make_scratch_dir("zrrpc_unfinished_records_bench.");
  if (home.empty()) return 1;
  zrstore::build_installation(zrstore::read_fixture_file(ZRSTORE_SAMPLE_FIXTURE), home, false);
  int status = 0;
  if (!room_for_descriptors(static_cast<rlim_t>(stalled) + 200) || !stalled_records(home, stalled) ||
      !fragments(home, arguments, rounds)) {
    std::fprintf(stderr, "zrrpc_unfinished_records_bench: a run failed\n");
    status = 1;
  }
  if (!bench::remove_scratch_dir(home)) std::fprintf(stderr, "could not remove %s\n", home.c_str());
  return status;
}
