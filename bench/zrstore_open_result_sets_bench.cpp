// What open result sets cost the other queries of a SQLite user database: one session holds N executed
// result sets, each on its first row (its first page read, no statement kept running), while another
// session runs a query and reads its first page, in process. Printed: the median time of that query
// with none held, with the 64 a session may hold by default (ZRSTORE_MAX_OPEN_RESULT_SETS) and with 1,000
// (the setting raised for the holder), and their ratios to none.
//
//   zrstore_open_result_sets_bench [--rounds=N]   (default 15; each round runs 200 queries per side)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "bench/bench_args.h"
#include "bench/bench_medians.h"
#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/fixture_reader.h"
#include "platform/zrstore/store/installation_builder.h"

namespace {

constexpr int k_records = 2000;
constexpr int k_page = 50;
constexpr int k_queries_per_round = 200;

zrstore::FixtureInstallation fixture() {
  std::string items;
  for (int i = 1; i <= k_records; ++i) {
    items += "<record type=\"Item\" state=\"New\"><value field=\"Headline\">Generated item " +
             std::to_string(i) + "</value></record>";
  }
  return zrstore::read_fixture_text(
      "<installation><dbset name=\"BENCH\"><userdb name=\"ROWS\" hard-query-limit=\"0\">"
      "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
      "<field name=\"Headline\" type=\"short-string\"/><action name=\"Submit\" type=\"submit\" to=\"New\"/>"
      "</record-type>" +
      items +
      "</userdb><user login=\"bench\" password=\"pw-bench\" subscribe-all=\"true\"/>"
      "<user login=\"holder\" password=\"pw-holder\" subscribe-all=\"true\"/></dbset></installation>");
}

ZRSmartPtr<ZRSession> logon(const std::u16string& user, const std::u16string& password) {
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  session->WebUserLogon(user, password, u"localhost", u"localhost", u"ROWS", u"BENCH");
  return session;
}

AdQueryDefPtr headline_query(const ZRSmartPtr<ZRSession>& session) {
  AdSessionPtr s = session->GetReal();
  AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, u"Item"), 0);
  def->AddFieldAt(1)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(u"id", 0));
  def->AddFieldAt(2)->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(u"Headline", 0));
  return def;
}

// One query of the measuring session: executed, its first page read, closed.
void one_query(const AdQueryDefPtr& def) {
  AdResultSetPtr rs = BuildResultSet(def);
  rs->Execute();
  std::u16string value;
  for (int i = 0; i < k_page && rs->MoveNext() == AdResultSet::kOnRow; ++i) rs->GetColumnValue(2, value);
}

// Microseconds per query over one round.
double round_us(const AdQueryDefPtr& def) {
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < k_queries_per_round; ++i) one_query(def);
  const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
  return spent.count() / k_queries_per_round;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values.empty() ? 0 : values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  bench::Args args(argc, argv, "zrstore_open_result_sets_bench",
                   "a query while another session holds none, 64 or 1,000 executed result sets");
  const int rounds = static_cast<int>(args.number("rounds", 15, 1, 1000, "rounds"));
  args.done();
  const std::string home = bench::make_scratch_dir("zrstore_open_result_sets_bench.");
  if (home.empty()) return 1;
  setenv("ZRSTORE_HOME", home.c_str(), 1);
  zrstore::build_installation(fixture(), home, true);
  int status = 0;
  {
    ZRSmartPtr<ZRSession> measuring = logon(u"bench", u"pw-bench");
    ZRSmartPtr<ZRSession> holder = logon(u"holder", u"pw-holder");
    const AdQueryDefPtr query = headline_query(measuring);
    const AdQueryDefPtr held_query = headline_query(holder);
    const int sides[] = {0, 64, 1000};
    std::vector<double> times[3];
    for (int round = 0; round < rounds; ++round) {
      for (int k = 0; k < 3; ++k) {
        // The side that starts turns from round to round.
        const int side = (k + round) % 3;
        setenv("ZRSTORE_MAX_OPEN_RESULT_SETS", std::to_string(std::max(64, sides[side])).c_str(), 1);
        std::vector<AdResultSetPtr> held;
        for (int i = 0; i < sides[side]; ++i) {
          held.push_back(BuildResultSet(held_query));
          held.back()->Execute();
          held.back()->MoveNext();
        }
        times[side].push_back(round_us(query));
      }
    }
    const double none = median(times[0]);
    std::printf("query of %d rows, first %d read, %d queries a round, %d rounds (median us per query)\n",
                k_records, k_page, k_queries_per_round, rounds);
    for (int side = 0; side < 3; ++side) {
      const double us = median(times[side]);
      std::printf("  %4d open result sets held by another session: %9.1f us  (%.2f of none)\n", sides[side],
                  us, none > 0 ? us / none : 0.0);
    }
  }
  if (!bench::remove_scratch_dir(home)) status = 1;
  return status;
}
