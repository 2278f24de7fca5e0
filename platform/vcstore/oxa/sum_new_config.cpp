/*
 * Builds a proposed set of baselines for a stream and answers questions about it before a rebase
 * uses it. A SUM_Foundation is checked for shape when constructed and for conflicting dependencies
 * on request. validate_config_change compares it with the stream's present foundation, reports the
 * differences and the stream's activities through callbacks, and returns a SUM_NewConfig that
 * keeps both for is_valid and is_different. The two functions at the end find the stream to rebase
 * from and turn its baselines into a foundation.
 */
#include "platform/vcstore/oxa/sum_new_config.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

using namespace vcstore;

namespace {

long long id_of(const SUM_VobObject& o) { return static_cast<long long>(o.dbid()); }

// As a set, the list loses order and repeats, so is_different compares content only.
std::set<long long> ids(const SUM_BaselineList& list) {
  std::set<long long> out;
  for (const SUM_Baseline& b : list) out.insert(id_of(b));
  return out;
}

}  // namespace

// The output is cleared first and filled only when every check has passed, so a failure leaves it
// empty.
int SUM_Foundation::construct_from_baselines(const SUM_BaselineList& baselines, SUM_Foundation& out) {
  out = SUM_Foundation();
  if (baselines.is_empty()) return TBS_ST_INVALID;
  std::set<long long> components;
  for (const SUM_Baseline& b : baselines) {
    if (b.is_null() || b.vob() != baselines.at(0).vob()) return TBS_ST_INVALID;
    SUM_Component c;
    if (int code = b.component(c)) return code;
    // One baseline per component: a second one for the same component is not inserted and the
    // whole list is refused.
    if (!components.insert(id_of(c)).second) return TBS_ST_INVALID;
  }
  out.baselines_ = baselines;
  return 0;
}

int SUM_Foundation::diagnose_conflicts() const {
  if (baselines_.is_empty()) return TBS_ST_INVALID;
  return with_record("SUM_Foundation::diagnose_conflicts", baselines_.at(0).vob(),
                     [&](const VobRecord& r) -> int {
                       // The map has to be complete before dependencies are checked, since a
                       // baseline may depend on a component that comes later in the list.
                       std::map<long long, long long> by_component;
                       for (const SUM_Baseline& b : baselines_)
                         by_component[baseline_row(r, id_of(b)).component] = id_of(b);
                       for (const SUM_Baseline& b : baselines_)
                         for (long long dep : baseline_dependencies(r, id_of(b))) {
                           auto it = by_component.find(baseline_row(r, dep).component);
                           // If the foundation holds A.2 and B.1, and A.2 depends on B.2,
                           // component B maps to B.1 and the answer is an error. A dependency on a
                           // component outside the foundation is no conflict.
                           if (it != by_component.end() && it->second != dep) return TBS_ST_ERROR;
                         }
                       return 0;
                     });
}

// The caller owns the returned object. Null means a null stream, an empty foundation or a failed
// read, and in those cases no callback has run.
SUM_NewConfig* SUM_NewConfig::validate_config_change(const SUM_Stream& stream,
                                                     const SUM_Foundation& foundation,
                                                     const SUM_NewConfigCBs& callbacks) {
  if (stream.is_null() || foundation.baselines().is_empty()) return nullptr;
  std::unique_ptr<SUM_NewConfig> config(new SUM_NewConfig);
  config->stream_ = stream;
  config->foundation_ = foundation;
  // Results are collected here and sent only after the record call has ended, so the callbacks do
  // not run inside it.
  std::vector<SUM_ProposedChange> changes;
  std::vector<std::pair<long long, int>> csets;
  const int code =
      with_record("SUM_NewConfig::validate_config_change", stream.vob(), [&](const VobRecord& r) {
        ensure_oxa(r);
        std::map<long long, long long> current;
        // The qualified name is needed because the parameter foundation hides the function.
        for (long long b : vcstore::foundation(r, id_of(stream))) current[baseline_row(r, b).component] = b;
        for (const SUM_Baseline& b : foundation.baselines()) {
          const BaselineRow row = baseline_row(r, id_of(b));
          auto it = current.find(row.component);
          const long long old = it == current.end() ? 0 : it->second;
          if (old == id_of(b)) continue;
          const std::string text = "Component \"" + oxa_row(r, row.component).name + "\": baseline \"" +
                                   (old ? oxa_row(r, old).name : std::string()) + "\" -> \"" +
                                   oxa_row(r, id_of(b)).name + "\"";
          // The flag is true for a component new to the stream or a baseline with a higher id:
          // from 40 to 52 gives true, from 40 to 31 false.
          changes.emplace_back(text, !old || id_of(b) > old);
        }
        for (long long a : oxa_children(r, id_of(stream), kOxaActivity)) {
          int state = 0;
          // One version with a negative number is enough for state 1. Entries whose repository or
          // version row cannot be found do not count.
          for (const ChangeSetEntry& e : change_set(r, a)) {
            VobRecord holder;
            VersionRow v;
            if (find_vob_by_tag(e.vob, holder) && find_version_row(holder, e.version, v) && v.number < 0)
              state = 1;
          }
          csets.emplace_back(a, state);
        }
        return 0;
      });
  if (code) return nullptr;
  const ConfigChangeCB& cb = callbacks.config_change;
  for (const SUM_ProposedChange& change : changes)
    if (cb.change) cb.change({&change, cb.data});
  for (const auto& cset : csets) {
    // The event points at this local object, so a callback must not keep the pointer.
    SUM_Activity activity(stream.vob(), static_cast<vob_dbid_t>(cset.first));
    if (cb.csets) cb.csets({&activity, cset.second, cb.data});
  }
  return config.release();
}

// Valid means that each proposed baseline belongs to a component of the stream's project; a single
// miss makes the answer 0.
int SUM_NewConfig::is_valid(int& valid) const {
  return with_record("SUM_NewConfig::is_valid", stream_.vob(), [&](const VobRecord& r) {
    const std::vector<long long> components = project_components(r, stream_row(r, id_of(stream_)).project);
    valid = 1;
    for (const SUM_Baseline& b : foundation_.baselines())
      if (std::find(components.begin(), components.end(), baseline_row(r, id_of(b)).component) ==
          components.end())
        valid = 0;
    return 0;
  });
}

int SUM_NewConfig::is_different(int& different) const {
  return with_record("SUM_NewConfig::is_different", stream_.vob(), [&](const VobRecord& r) {
    const std::vector<long long> now = vcstore::foundation(r, id_of(stream_));
    different = std::set<long long>(now.begin(), now.end()) == ids(foundation_.baselines()) ? 0 : 1;
    return 0;
  });
}

// Only a stream that is not an integration stream has an answer here, namely its parent.
int sum_rebase_stream(const SUM_Stream& stream, SUM_Stream& out) {
  out = SUM_Stream();
  int integration = 0;
  if (int code = stream.is_integration_stream(&integration)) return code;
  if (integration) return TBS_ST_NOT_FOUND;
  return stream.parent_stream(out);
}

int sum_rec_foundation(const SUM_Stream& from, SUM_Foundation& out) {
  SUM_BaselineList list;
  if (int code = from.rec_baselines(list)) return code;
  // Tested here so that an empty list reads as "not found"; construct_from_baselines would call it
  // invalid.
  if (list.is_empty()) return TBS_ST_NOT_FOUND;
  return SUM_Foundation::construct_from_baselines(list, out);
}
