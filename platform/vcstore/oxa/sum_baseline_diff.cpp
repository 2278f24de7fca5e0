/*
 * Reduces each side to a set of (repository tag, version id) pairs and works on the pairs that
 * only one set holds. The construct overloads store the two sides after a null check alone, so an
 * object of the wrong kind is noticed only when activity_diffs runs. Both activity_diffs methods
 * go through compare, which loads the sets, narrows them to one repository if a component is
 * given, and looks up the activities behind the differing pairs. It then grades each activity by
 * how much of its whole change set either side selects.
 */
#include "platform/vcstore/oxa/sum_baseline_diff.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

using namespace vcstore;

namespace {

// A version of some repository: its tag and its id there.
using VersionKey = std::pair<std::string, long long>;

// Walks the baseline together with those it depends on. The tag is looked up anew for each one,
// since baselines in the closure can belong to components in different repositories and
// baseline_versions gives bare ids.
void add_baseline_versions(const VobRecord& r, long long baseline, std::set<VersionKey>& out) {
  for (long long b : baseline_closure(r, {baseline})) {
    std::string tag;
    component_root(r, baseline_row(r, b).component, &tag);
    for (long long v : baseline_versions(r, b)) out.insert({tag, v});
  }
}

// The versions a side selects, each with its repository's tag.
int side_versions(bool is_stream, const SUM_VobObject& object, std::set<VersionKey>& out) {
  // Adds to out without clearing it. A version reached through several baselines or change sets is
  // kept once, as out is a set.
  if (object.is_null()) return TBS_ST_INVALID;
  return with_record("BaselineDiff2::side", object.vob(), [&](const VobRecord& r) -> int {
    ensure_oxa(r);
    const long long dbid = static_cast<long long>(object.dbid());
    OxaRow row;
    // The flag is only the caller's claim, and the stored kind decides. A stream's id wrapped as a
    // baseline is found here but has kind kOxaStream, so the answer is TBS_ST_NOT_FOUND.
    if (!find_oxa_row(r, dbid, row) || row.kind != (is_stream ? kOxaStream : kOxaBaseline))
      return TBS_ST_NOT_FOUND;
    if (!is_stream) {
      add_baseline_versions(r, dbid, out);
      return 0;
    }
    for (long long b : stream_latest_baselines(r, dbid)) add_baseline_versions(r, b, out);
    for (long long activity : oxa_children(r, dbid, kOxaActivity))
      for (const ChangeSetEntry& e : change_set(r, activity)) out.insert({e.vob, e.version});
    return 0;
  });
}

struct ActivityFacts {
  std::set<VersionKey> change_set;
};

}  // namespace

int BaselineDiff::activity(SUM_Activity& out) const {
  if (activity_.is_null()) return TBS_ST_INVALID;
  out = activity_;
  return 0;
}

int BaselineDiff::versions(SUM_VersionList& out) const {
  out.clear();
  for (const SUM_Version& v : versions_) out.append(v);
  return 0;
}

// On a null object out keeps its former sides.
int BaselineDiff2::make(const Side& first, const Side& second, BaselineDiff2& out) {
  if (first.object.is_null() || second.object.is_null()) return TBS_ST_INVALID;
  out.first_ = first;
  out.second_ = second;
  return 0;
}

int BaselineDiff2::construct(const SUM_Stream& first, const SUM_Stream& second, int, int,
                             BaselineDiff2& out) {
  return make({true, first}, {true, second}, out);
}

int BaselineDiff2::construct(const SUM_Stream& first, const SUM_BaselineVR& second, int, int,
                             BaselineDiff2& out) {
  return make({true, first}, {false, second.baseline()}, out);
}

int BaselineDiff2::construct(const SUM_BaselineVR& first, const SUM_Stream& second, int, int,
                             BaselineDiff2& out) {
  return make({false, first.baseline()}, {true, second}, out);
}

int BaselineDiff2::construct(const SUM_BaselineVR& first, const SUM_BaselineVR& second, int, int,
                             BaselineDiff2& out) {
  return make({false, first.baseline()}, {false, second.baseline()}, out);
}

int BaselineDiff2::activity_diffs(int, BaselineDiffList& out) const { return compare(nullptr, out); }

// The count is zeroed before the comparison, so it reads 0 after a failed one. The callback is
// told of the component once, and only after success.
int BaselineDiff2::activity_diffs(const SUM_Component& component, int, int, const DiffBaselinesCb& callback,
                                  BaselineDiffList& out, int* count) const {
  if (component.is_null() || count == nullptr) return TBS_ST_INVALID;
  *count = 0;
  if (int code = compare(&component, out)) return code;
  callback.component_compared(component);
  *count = out.count();
  return 0;
}

// Entries are appended only in the last step, so an error from any earlier step leaves out empty.
int BaselineDiff2::compare(const SUM_Component* component, BaselineDiffList& out) const {
  out.clear();
  std::set<VersionKey> first, second;
  if (int code = side_versions(first_.is_stream, first_.object, first)) return code;
  if (int code = side_versions(second_.is_stream, second_.object, second)) return code;
  if (component != nullptr) {
    // Only the versions of the component's repository count.
    std::string tag;
    int code = with_record("BaselineDiff2::component", component->vob(), [&](const VobRecord& r) -> int {
      ensure_oxa(r);
      OxaRow row;
      if (!find_oxa_row(r, static_cast<long long>(component->dbid()), row) || row.kind != kOxaComponent)
        return TBS_ST_NOT_FOUND;
      component_root(r, static_cast<long long>(component->dbid()), &tag);
      return 0;
    });
    if (code) return code;
    // Narrowing comes before the difference is taken, so versions of other repositories neither
    // show up as differing nor influence the kind. Going on from the iterator erase returns avoids
    // using one that is no longer valid.
    for (std::set<VersionKey>* side : {&first, &second})
      for (auto it = side->begin(); it != side->end();)
        it = it->first == tag ? std::next(it) : side->erase(it);
  }
  // Collects what exactly one side selects: {1, 2} against {2, 3} gives {1, 3}.
  std::set<VersionKey> differing;
  for (const VersionKey& v : first)
    if (!second.count(v)) differing.insert(v);
  for (const VersionKey& v : second)
    if (!first.count(v)) differing.insert(v);
  // The activities of the differing versions, looked up in the repositories of both sides.
  std::map<std::pair<vob_vob_h_t, long long>, ActivityFacts> activities;
  // Being a set, this visits a project repository shared by both sides once.
  std::set<vob_vob_h_t> pvobs{first_.object.vob(), second_.object.vob()};
  for (vob_vob_h_t pvob : pvobs) {
    int code = with_record("BaselineDiff2::activities", pvob, [&](const VobRecord& r) -> int {
      ensure_oxa(r);
      std::set<long long> found;
      for (const VersionKey& v : differing)
        for (long long a : activities_of_version(r, v.first, v.second)) found.insert(a);
      for (long long a : found) {
        // Keeps the entire change set and not just the differing versions, because the kind also
        // depends on versions both sides select. The key includes the repository handle, as
        // activity ids of two repositories may coincide.
        ActivityFacts& facts = activities[{pvob, a}];
        for (const ChangeSetEntry& e : change_set(r, a)) facts.change_set.insert({e.vob, e.version});
      }
      return 0;
    });
    if (code) return code;
  }
  return vcs_call("BaselineDiff2::activity_diffs", [&]() -> int {
    for (const auto& entry : activities) {
      const std::set<VersionKey>& cs = entry.second.change_set;
      std::set<VersionKey> in_first, in_second;
      std::vector<SUM_Version> versions;
      for (const VersionKey& v : cs) {
        if (first.count(v)) in_first.insert(v);
        if (second.count(v)) in_second.insert(v);
        // Versions on both sides, or on neither, are not listed, but the two lines above have
        // already counted the shared ones for the kind.
        if (!differing.count(v)) continue;
        VobRecord holder;
        if (!find_vob_by_tag(v.first, holder)) return TBS_ST_NOT_FOUND;
        versions.push_back(SUM_Version(vob_handle_of(holder), static_cast<vob_dbid_t>(v.second)));
      }
      if (versions.empty()) continue;
      // For a change set {1, 2, 3}, a first side with {1} and a second with {1, 2} give
      // MORE_IN_SECOND, listing 2. With {1, 2} against {2, 3} the first has a version the second
      // lacks, so MORE_IN_FIRST stands. The two sets cannot be equal or both empty here, since at
      // least one listed version is on one side only. std::includes needs sorted ranges, which
      // std::set provides.
      int kind = BaselineDiff::MORE_IN_FIRST;
      if (in_second.empty())
        kind = BaselineDiff::ONLY_FIRST;
      else if (in_first.empty())
        kind = BaselineDiff::ONLY_SECOND;
      else if (std::includes(in_second.begin(), in_second.end(), in_first.begin(), in_first.end()))
        kind = BaselineDiff::MORE_IN_SECOND;
      out.append(BaselineDiff(SUM_Activity(entry.first.first, static_cast<vob_dbid_t>(entry.first.second)),
                              kind, std::move(versions)));
    }
    return 0;
  });
}
