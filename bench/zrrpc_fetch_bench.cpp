// Speed of record property fetches: fetch_props of 30 properties (15 fixed ones, 15 fields) of a record held
// by handle, through the real zrrpc over loopback TCP, beside a null call on the same connection and the
// same reads made in process on the change-request store. All three are measured in one run; the share of
// the round trip spent neither in the transport (null call) nor in the store's reads is printed at the end,
// with its target of at most 20%, and the server's processor time per fetch and per null call.
//
// With --backend=postgres a second zrrpc serves a copy of the same installation from a database of a private
// PostgreSQL cluster the bench starts and stops (bench/pg_bench_cluster.h), and its fetch and null call run
// in the same interleaved repetitions as SQLite's; the server's processor time per fetch on each back end and
// their ratio, repetition by repetition, are printed (target at most 2). The fetch by handle reads the edit
// the server holds in memory; a fetch of the stored record by its names, which reads the store at every
// call, is measured on both back ends beside it.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "bench/interleaved_rounds.h"
#include "bench/pg_bench_cluster.h"
#include "bench/process_cpu.h"
#include "bench/zrrpc_fetch_request.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/zr_object_model.h"
#include "platform/zrstore/zr_types.h"

namespace {

// One zrrpc over the sample on one back end, with a session holding an edit of DEFCT00000001.
struct Backend {
  std::string home;
  std::string session;
  std::string handle;
  zrrpc_test::ServerProcess* server = nullptr;
  // The server's processor time per call of each repetition, in microseconds.
  std::vector<double> fetch_server_us;
  std::vector<double> null_server_us;
  std::vector<double> stored_server_us;
};

Backend g_sqlite;
Backend g_postgres;
bench::PgBenchCluster g_cluster;
ZRSmartPtr<ZRSession> g_local;
AdEntityPtr g_record;

// The server's processor time per call over the iterations of `state` since `ns_before`. Runs of fewer than
// `least` iterations (the library's first tries at a run's length) are left out: their connection's set-up
// would count as calls.
void note_server_time(const benchmark::State& state, const Backend& backend, long long ns_before,
                      std::vector<double>& per_call, int least = 1000) {
  const long long ns = bench::cpu_ns(backend.server->pid()) - ns_before;
  if (state.iterations() >= least) per_call.push_back(static_cast<double>(ns) / 1000.0 / state.iterations());
}

bool fail(const char* step) {
  std::fprintf(stderr, "zrrpc_fetch_bench: %s failed\n", step);
  return false;
}

// Builds the sample (into the database `conninfo` names, when it names one), starts zrrpc on it and logs on.
bool start_backend(Backend& backend, const std::string& conninfo) {
  backend.home = bench::make_scratch_dir("zrrpc_fetch_bench.");
  if (backend.home.empty()) return fail("making the scratch folder");
  try {
    const zrstore::FixtureInstallation sample = zrstore::read_fixture_file(ZRSTORE_SAMPLE_FIXTURE);
    bench::build_on_backend(sample, backend.home, conninfo);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "zrrpc_fetch_bench: %s\n", e.what());
    return fail("building the sample");
  }
  backend.server = new zrrpc_test::ServerProcess();
  if (!backend.server->start({}, {"ZRSTORE_HOME=" + backend.home}) || !backend.server->read_handshake())
    return fail("starting zrrpc");
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", backend.server->port())) return fail("connecting");
  backend.session = zrrpc_test::login_handle(connection, 1, {"SAMPL/DEFCT", "alice", "sample-alice"});
  if (backend.session.size() != 16) return fail("login");
  backend.handle = bench::edit_first_defect(connection, 2, backend.session);
  if (backend.handle.size() != 16) return fail("create_temp");
  return true;
}

void stop_backend(Backend& backend) {
  delete backend.server;
  backend.server = nullptr;
  if (!backend.home.empty()) bench::remove_scratch_dir(backend.home);
}

bool set_up(bool postgres) {
  if (!start_backend(g_sqlite, std::string())) return false;
  if (postgres) {
    if (!g_cluster.start()) return false;
    const std::string conninfo = g_cluster.create_database("fetch_bench");
    if (conninfo.empty() || !start_backend(g_postgres, conninfo)) return false;
  }

  // The same record in process, edited under the same action.
  zr_store_set_home(g_sqlite.home);
  g_local = ZRSession::Build();
  g_local->WebUserLogon(u"alice", u"sample-alice", u"localhost", u"localhost", u"DEFCT", u"SAMPL");
  AdSessionPtr session = g_local->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(session, u"Defect");
  g_record = GetEntity(session, defect, u"DEFCT00000001");
  EditEntity(session, g_record, defect->LookupActionDef(std::u16string(u"Modify")));
  return true;
}

// The fetch by handle, or of the stored record by its names.
void fetch(benchmark::State& state, Backend& backend, bool stored) {
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", backend.server->port())) {
    state.SkipWithError("cannot connect");
    return;
  }
  const std::string request = stored ? bench::fetch_stored_request(backend.session)
                                     : bench::fetch_request(backend.session, backend.handle);
  uint32_t xid = 10;
  // A stored fetch takes long enough that a run has few iterations: a first call outside the count takes
  // the connection's set-up out of the server's time instead.
  zrrpc_test::RpcReply first;
  if (stored && !connection.call(++xid, 3, request, first)) {
    state.SkipWithError("fetch failed");
    return;
  }
  const long long ns_before = bench::cpu_ns(backend.server->pid());
  for (auto _ : state) {
    zrrpc_test::RpcReply reply;
    if (!connection.call(++xid, 3, request, reply) || reply.results.size() < 200) {
      state.SkipWithError("fetch failed");
      return;
    }
    benchmark::DoNotOptimize(reply.results.data());
  }
  if (stored)
    note_server_time(state, backend, ns_before, backend.stored_server_us, 50);
  else
    note_server_time(state, backend, ns_before, backend.fetch_server_us);
}

void null_call(benchmark::State& state, Backend& backend) {
  zrrpc_test::RpcConnection connection;
  if (!connection.connect_to("127.0.0.1", backend.server->port())) {
    state.SkipWithError("cannot connect");
    return;
  }
  uint32_t xid = 10;
  const long long ns_before = bench::cpu_ns(backend.server->pid());
  for (auto _ : state) {
    zrrpc_test::RpcReply reply;
    if (!connection.call(++xid, 0, "", reply)) {
      state.SkipWithError("null call failed");
      return;
    }
  }
  note_server_time(state, backend, ns_before, backend.null_server_us);
}

void BM_FetchByHandle(benchmark::State& state) { fetch(state, g_sqlite, false); }
void BM_NullCall(benchmark::State& state) { null_call(state, g_sqlite); }
void BM_FetchStored(benchmark::State& state) { fetch(state, g_sqlite, true); }
void BM_FetchByHandlePostgres(benchmark::State& state) { fetch(state, g_postgres, false); }
void BM_NullCallPostgres(benchmark::State& state) { null_call(state, g_postgres); }
void BM_FetchStoredPostgres(benchmark::State& state) { fetch(state, g_postgres, true); }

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

void add(const char* name, void (*body)(benchmark::State&)) {
  benchmark::RegisterBenchmark(name, body)->Unit(benchmark::kMicrosecond)->Repetitions(5)->UseRealTime();
}

// The median of a's values over the median of b's: the repetitions ran interleaved, so that a change of the
// machine's load fell on both alike, but each side keeps as many values as its runs were long enough for.
double median_ratio(const std::vector<double>& a, const std::vector<double>& b) {
  const double below = bench::spread_of(b).median;
  return below > 0 ? bench::spread_of(a).median / below : 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "zrrpc_fetch_bench",
                   "fetch_props of a record through zrrpc, beside a null call and the same reads in process");
  const bool postgres = bench::postgres_backend(args);
  args.pass_benchmark_flags();
  bench::initialize_interleaved(args.done());
  add("BM_FetchByHandle", BM_FetchByHandle);
  add("BM_NullCall", BM_NullCall);
  add("BM_StoreReads", BM_StoreReads);
  if (postgres) {
    add("BM_FetchStored", BM_FetchStored);
    add("BM_FetchByHandlePostgres", BM_FetchByHandlePostgres);
    add("BM_NullCallPostgres", BM_NullCallPostgres);
    add("BM_FetchStoredPostgres", BM_FetchStoredPostgres);
  }
  if (!set_up(postgres)) {
    std::fprintf(stderr, "zrrpc_fetch_bench: set-up failed\n");
    stop_backend(g_postgres);
    stop_backend(g_sqlite);
    g_cluster.stop();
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
                bench::describe(bench::spread_of(g_sqlite.fetch_server_us), "%.1f").c_str(),
                bench::describe(bench::spread_of(g_sqlite.null_server_us), "%.1f").c_str());
  }
  const double fetch_pg = reporter.medians["BM_FetchByHandlePostgres/"];
  if (postgres && fetch_pg > 0) {
    std::printf("on PostgreSQL: fetch %.1f us, null call %.1f us\n", fetch_pg,
                reporter.medians["BM_NullCallPostgres/"]);
    std::printf("server processor time per fetch on PostgreSQL %s us, per null call %s us\n",
                bench::describe(bench::spread_of(g_postgres.fetch_server_us), "%.1f").c_str(),
                bench::describe(bench::spread_of(g_postgres.null_server_us), "%.1f").c_str());
    const double ratio = median_ratio(g_postgres.fetch_server_us, g_sqlite.fetch_server_us);
    std::printf("server processor time per fetch, PostgreSQL over SQLite: %.2f (target at most 2: %s)\n",
                ratio, ratio <= 2 ? "met" : "MISSED");
  }
  if (postgres && reporter.medians["BM_FetchStoredPostgres/"] > 0) {
    std::printf("fetch of the stored record by its names: %.1f us on SQLite, %.1f us on PostgreSQL\n",
                reporter.medians["BM_FetchStored/"], reporter.medians["BM_FetchStoredPostgres/"]);
    std::printf("server processor time per stored fetch %s us on SQLite, %s us on PostgreSQL\n",
                bench::describe(bench::spread_of(g_sqlite.stored_server_us), "%.1f").c_str(),
                bench::describe(bench::spread_of(g_postgres.stored_server_us), "%.1f").c_str());
    const double stored = median_ratio(g_postgres.stored_server_us, g_sqlite.stored_server_us);
    std::printf(
        "server processor time per stored fetch, PostgreSQL over SQLite: %.2f (target at most 2: %s)\n",
        stored, stored <= 2 ? "met" : "MISSED");
  }
  std::printf("load: %s\n", bench::machine_load().c_str());
  g_record.reset();
  g_local = ZRSmartPtr<ZRSession>();
  stop_backend(g_postgres);
  stop_backend(g_sqlite);
  g_cluster.stop();
  return 0;
}
