// Speed of record property fetches: fetch_props of 30 properties (15 fixed ones, 15 fields) of a record held
// by handle, through the real zrrpc over loopback TCP, beside a null call on the same connection and the
// same reads made in process on the change-request store. All three are measured in one run; the share of
// the round trip spent neither in the transport (null call) nor in the store's reads is printed at the end,
// with its target of at most 20%, and the server's processor time per fetch and per null call.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/process_cpu.h"
#include "bench/zrrpc_fetch_request.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"
#include "platform/zrstore/zr_object_model.h"
#include "platform/zrstore/zr_types.h"

namespace {

std::string g_home;
std::string g_session;
std::string g_handle;
zrrpc_test::ServerProcess* g_server = nullptr;
ZRSmartPtr<ZRSession> g_local;
AdEntityPtr g_record;
// The server's processor time per call of each repetition, in microseconds.
std::vector<double> g_fetch_server_us;
std::vector<double> g_null_server_us;

// The server's processor time per call over the iterations of `state` since `ns_before`. Runs of few
// iterations (the library's first tries at a run's length) are left out: their connection's set-up would
// count as calls.
void note_server_time(const benchmark::State& state, long long ns_before, std::vector<double>& per_call) {
  const long long ns = bench::cpu_ns(g_server->pid()) - ns_before;
  if (state.iterations() >= 1000) per_call.push_back(static_cast<double>(ns) / 1000.0 / state.iterations());
}

bool fail(const char* step) {
  std::fprintf(stderr, "zrrpc_fetch_bench: %s failed\n", step);
  return false;
}

bool set_up() {
  g_home = bench::make_scratch_dir("zrrpc_fetch_bench.");
  if (g_home.empty()) return fail("making the scratch folder");
  zrstore::build_installation(zrstore::read_fixture_file(ZRSTORE_SAMPLE_FIXTURE), g_home, false);
  g_server = new zrrpc_test::ServerProcess();
  if (!g_server->start({}, {"ZRSTORE_HOME=" + g_home}) || !g_server->read_handshake())
    return fail("starting zrrpc");
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", g_server->port())) return fail("connecting");
  g_session = zrrpc_test::login_handle(connection, 1, {"SAMPL/DEFCT", "alice", "sample-alice"});
  if (g_session.size() != 16) return fail("login");
  g_handle = bench::edit_first_defect(connection, 2, g_session);
  if (g_handle.size() != 16) return fail("create_temp");

  // The same record in process, edited under the same action.
  zr_store_set_home(g_home);
  g_local = ZRSession::Build();
  g_local->WebUserLogon(u"alice", u"sample-alice", u"localhost", u"localhost", u"DEFCT", u"SAMPL");
  AdSessionPtr session = g_local->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(session, u"Defect");
  g_record = GetEntity(session, defect, u"DEFCT00000001");
  EditEntity(session, g_record, defect->LookupActionDef(std::u16string(u"Modify")));
  return true;
}

void BM_FetchByHandle(benchmark::State& state) {
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", g_server->port())) {
    state.SkipWithError("cannot connect");
    return;
  }
  const std::string request = bench::fetch_request(g_session, g_handle);
  uint32_t xid = 10;
  const long long ns_before = bench::cpu_ns(g_server->pid());
  for (auto _ : state) {
    zrrpc_test::RpcReply reply;
    if (!connection.call(++xid, 3, request, reply) || reply.results.size() < 200) {
      state.SkipWithError("fetch failed");
      return;
    }
    benchmark::DoNotOptimize(reply.results.data());
  }
  note_server_time(state, ns_before, g_fetch_server_us);
}

void BM_NullCall(benchmark::State& state) {
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", g_server->port())) {
    state.SkipWithError("cannot connect");
    return;
  }
  uint32_t xid = 10;
  const long long ns_before = bench::cpu_ns(g_server->pid());
  for (auto _ : state) {
    zrrpc_test::RpcReply reply;
    if (!connection.call(++xid, 0, "", reply)) {
      state.SkipWithError("null call failed");
      return;
    }
  }
  note_server_time(state, ns_before, g_null_server_us);
}

// What the provider reads of the store for the same 30 properties: the same calls, as often as it makes
// them.
void BM_StoreReads(benchmark::State& state) {
  const AdEntityDef* type = g_record->GetEntityDef();
  for (auto _ : state) {
    size_t n = 0;
    n += static_cast<size_t>(g_record->GetDbId()) + static_cast<size_t>(type->GetDbId());
    n += type->GetName().size() + g_record->GetDisplayName().size();  // the object's name
    n += g_record->GetDisplayName().size();
    n += static_cast<size_t>(type->GetType());
    n += g_record->LookupState() != nullptr;
    n += g_record->GetMasterReplicaName().size();
    n += static_cast<size_t>(g_record->SiteHasMastership());
    n += g_record->IsEditable();
    n += g_record->IsEditable() && g_record->GetActionDef() != nullptr;
    n += g_record->IsEditable() && g_record->GetActionDef() != nullptr && g_record->GetActionDef() != nullptr;
    n += g_record->GetDefaultActionDef() != nullptr;
    n += g_record->IsDuplicate();
    for (const char* field : bench::fetched_fields()) {
      const std::u16string name(field, field + std::char_traits<char>::length(field));
      n += type->LookupFieldDef(name) != nullptr;
      AdFieldInfoPtr value = g_record->GetFieldValue(name);
      n += static_cast<size_t>(value->GetType() + value->GetValueStatus());
      n += value->GetValue().size();
      if (value->GetType() == zr_field_type::kReference ||
          value->GetType() == zr_field_type::kReferenceList) {
        n += g_local->GetEntityDef(g_record->GetFieldReferencedEntityDefName(name))->GetName().size();
        n += g_record->GetRefFieldDbIds(name).size();
      }
    }
    benchmark::DoNotOptimize(n);
  }
}

BENCHMARK(BM_FetchByHandle)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_NullCall)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
BENCHMARK(BM_StoreReads)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  bench::initialize_interleaved(argc, argv);
  if (!set_up()) {
    std::fprintf(stderr, "zrrpc_fetch_bench: set-up failed\n");
    return 1;
  }
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  const double fetch = reporter.medians["BM_FetchByHandle/"];
  const double null_call = reporter.medians["BM_NullCall/"];
  const double store = reporter.medians["BM_StoreReads/"];
  if (fetch > 0) {
    std::printf("fetch %.1f us, null call %.1f us, store reads %.1f us\n", fetch, null_call, store);
    std::printf("share of the round trip left to the server's own work: %.1f%% (target at most 20%%)\n",
                100.0 * (fetch - null_call - store) / fetch);
    std::printf("server processor time per fetch %s us, per null call %s us\n",
                bench::describe(bench::spread_of(g_fetch_server_us), "%.1f").c_str(),
                bench::describe(bench::spread_of(g_null_server_us), "%.1f").c_str());
  }
  std::printf("load: %s\n", bench::machine_load().c_str());
  g_record.reset();
  g_local = ZRSmartPtr<ZRSession>();
  delete g_server;
  bench::remove_scratch_dir(g_home);
  return 0;
}
