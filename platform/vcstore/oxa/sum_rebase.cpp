// SUM_Rebase's operation: start over a new configuration, reattach, run, cancel; complete is shared.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/oxa/integration_items.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <map>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

long long id_of(const SUM_VobObject& o) { return static_cast<long long>(o.dbid()); }

}  // namespace

// start_new_rebase hands the configuration over to the rebase, so it is deleted together with it.
SUM_Rebase::~SUM_Rebase() { delete config_; }

// Takes ownership of the configuration whatever the outcome: the new rebase keeps it, and a
// refusal deletes it, so the caller must not use it after a null return. A stream with an
// integration already under way is refused, as is one for which sum_rebase_stream finds no source.
// Nothing is recorded in the repository here; do_rebase does that.
SUM_Rebase* SUM_Rebase::start_new_rebase(SUM_NewConfig* config) {
  if (!config) return nullptr;
  const SUM_Stream stream = config->stream();
  // Starts as true so that a record that cannot be read counts as busy: the code of with_record is
  // not looked at, and the lambda would not have run to clear it.
  bool busy = true;
  with_record("SUM_Rebase::start_new_rebase", stream.vob(), [&](const VobRecord& r) {
    IntegrationRow row;
    busy = find_integration(r, id_of(stream), row);
    return 0;
  });
  SUM_Stream from;
  if (busy || sum_rebase_stream(stream, from) != 0) {
    delete config;
    return nullptr;
  }
  auto* rebase = new SUM_Rebase;
  rebase->config_ = config;
  rebase->stream_ = stream;
  rebase->source_ = from;
  rebase->target_ = stream;
  for (const SUM_Baseline& b : config->foundation().baselines()) rebase->sources_.push_back(id_of(b));
  return rebase;
}

// Accepts a snapshot view of the rebase's own stream. Once the operation is recorded, it must be
// the view it was recorded with. view_ is assigned last, so a refused view leaves the earlier
// choice in place.
int SUM_Rebase::prepare_view(const SUM_View& view) {
  if (is_null() || view.is_null()) return TBS_ST_INVALID;
  if (int code = fail_point("SUM_Rebase::prepare_view")) return code;
  SUM_Stream of_view;
  // A view without a stream is a wrong argument here, so its "not found" becomes "invalid"; other
  // codes pass through.
  if (int code = view.stream(of_view)) return code == TBS_ST_NOT_FOUND ? TBS_ST_INVALID : code;
  bool snapshot = false;
  if (int code = view.is_snapshot(&snapshot)) return code;
  if (!(of_view == stream_) || !snapshot) return TBS_ST_INVALID;
  if (recorded_ && !(op_target_view() == view)) return TBS_ST_INVALID;
  if (int code = view.check_change()) return code;
  view_ = view;
  return 0;
}

// Keeps the whole set for the callbacks that do_rebase and completed call themselves, and copies
// the ones that are not particular to a rebase into notify_.
void SUM_Rebase::set_callbacks(const SUM_RebaseCB& cb) {
  rebase_cb_ = cb;
  notify_.sorted = cb.sorted;
  notify_.action = cb.action;
  notify_.verctl = cb.verctl;
  notify_.merge = cb.merge;
  notify_.data = cb.data;
}

// Needs a view from prepare_view. The first call works out the changed components, records the
// operation and makes its activity; once recorded_ is set, a further call goes straight to the
// merges, which is also how a reattached rebase carries on.
int SUM_Rebase::do_rebase() {
  if (is_null() || view_.is_null()) return TBS_ST_INVALID;
  if (!recorded_) {
    std::vector<IntegrationItem> items;
    std::vector<long long> components;
    SUM_String tag;
    if (int code = view_.tag(tag)) return code;
    const int code = with_record("SUM_Rebase::do_rebase", stream_.vob(), [&](const VobRecord& r) -> int {
      // Maps each component to its baseline in the current foundation. With A at 10 and B at 20,
      // new sources 10 and 21 skip A and collect the versions of 21 for B. A component not in the
      // foundation reads as 0, so it counts as changed.
      std::map<long long, long long> current;
      for (long long b : foundation(r, id_of(stream_))) current[baseline_row(r, b).component] = b;
      IntegrationItemSet set;
      for (long long b : sources_) {
        const long long component = baseline_row(r, b).component;
        if (current[component] == b) continue;
        components.push_back(component);
        std::string vob_tag;
        component_root(r, component, &vob_tag);
        VobRecord holder;
        if (!find_vob_by_tag(vob_tag, holder)) return TBS_ST_NOT_FOUND;
        set.add(holder, baseline_versions(r, b));
      }
      items = set.ordered();
      return 0;
    });
    if (code) return code;
    // The component callbacks run after with_record has returned, not from inside its lambda.
    for (long long component : components) {
      int result = 0;
      if (rebase_cb_.component.proc)
        rebase_cb_.component.proc(
            {stream_.vob(), static_cast<vob_dbid_t>(component), rebase_cb_.component.data}, result);
    }
    if (int c = record(kIntegrationRebase, items, sources_)) return c;
    // Set as soon as the record stands, so that a later call does not record the same operation
    // twice.
    recorded_ = true;
    if (int c = make_integration_activity()) return c;
    if (int c = load(stream_, kIntegrationRebase)) return c;
  }
  const int code = run_merges(kIntegrationRebase);
  // Reads the operation again after the merges, even when they failed, so this object shows the
  // state they left. The caller gets the code of the merges, not of this load.
  load(stream_, kIntegrationRebase);
  return code;
}

int SUM_Rebase::completed() {
  // The stream now rests on the new foundation: the view takes the stream's new rules and is reloaded.
  if (rebase_cb_.view_update.proc) rebase_cb_.view_update.proc({rebase_cb_.view_update.data});
  SUM_String tag, root;
  if (int code = view_.tag(tag)) return code;
  if (int code = view_.view_root(root)) return code;
  cmd_setcs_args_t cs{};
  cs.kind = CMD_SETCS_KIND;
  cs.tag = tag.string();
  cs.mode = 3;
  if (int code = cmd_setcs(&cs)) return code;
  // The copy area is loaded after cmd_setcs has succeeded, since loading selects by the rules in
  // force at that moment.
  if (int code = vcs_call("SUM_Rebase::reload", [&] {
        load_copy_area(root.string());
        return 0;
      }))
    return code;
  if (rebase_cb_.view_reload.proc) rebase_cb_.view_reload.proc({1, rebase_cb_.view_reload.data});
  return 0;
}

int SUM_Rebase::cancel() {
  if (is_null()) return TBS_ST_INVALID;
  const int code = finish(kIntegrationRebase, false);
  // The state changes only once finish has succeeded, so a failed cancel keeps the former one.
  if (!code) state_ = "rebase;cancelled";
  return code;
}

int SUM_Rebase::activities(SUM_ActivityList& out) const {
  out.clear();
  if (is_null()) return TBS_ST_INVALID;
  // The activities the new foundation brings: those whose work its baselines select and the current
  // foundation does not.
  return with_record("SUM_Rebase::activities", stream_.vob(), [&](const VobRecord& r) {
    std::map<long long, long long> current;
    for (long long b : foundation(r, id_of(stream_))) current[baseline_row(r, b).component] = b;
    std::vector<long long> found;
    for (long long b : sources_) {
      const long long component = baseline_row(r, b).component;
      if (current[component] == b) continue;
      std::string vob_tag;
      component_root(r, component, &vob_tag);
      std::vector<long long> before;
      // A component new to the stream has no current baseline, so the list stays empty and all
      // versions of the new baseline count. Otherwise, with 5 and 6 before and 5, 6 and 7 now,
      // only the activities of 7 are looked up.
      if (current[component]) before = baseline_versions(r, current[component]);
      for (long long v : baseline_versions(r, b)) {
        if (std::find(before.begin(), before.end(), v) != before.end()) continue;
        for (long long a : activities_of_version(r, vob_tag, v))
          if (std::find(found.begin(), found.end(), a) == found.end()) found.push_back(a);
      }
    }
    for (long long a : found) out.append(SUM_Activity(stream_.vob(), static_cast<vob_dbid_t>(a)));
    return 0;
  });
}

// Answers through a temporary rebase loaded from the stream. Finding none is a success with flag
// 0, and op_state is then left as the caller had it; new_config is null in either case.
int SUM_Rebase::has_rebase_in_progress(const SUM_Stream& stream, int& flag, SUM_String& op_state,
                                       SUM_View& view, void*& new_config, int& config_spec_id) {
  SUM_Rebase r;
  flag = 0;
  new_config = nullptr;
  config_spec_id = 0;
  view = SUM_View();
  int code = r.load(stream, kIntegrationRebase);
  if (code == TBS_ST_NOT_FOUND) return 0;
  if (code) return code;
  flag = 1;
  r.op_state_string(op_state);
  view = r.op_target_view();
  config_spec_id = r.op_step();
  return 0;
}

// Reattaches to a recorded rebase and gives the caller a new object to delete. Unlike
// has_rebase_in_progress, it returns the "not found" code when the stream has none, with out null.
int SUM_Rebase::rebase_in_progress(const SUM_Stream& stream, SUM_Rebase*& out, int) {
  out = nullptr;
  auto* r = new SUM_Rebase;
  if (int code = r->load(stream, kIntegrationRebase)) {
    delete r;
    return code;
  }
  // Keeps do_rebase from recording the operation again. There is no configuration to take the
  // sources from, so they are read back from the recorded integration.
  r->recorded_ = true;
  with_record("SUM_Rebase::rebase_in_progress", stream.vob(), [&](const VobRecord& rec) {
    r->sources_ = integration_sources(rec, static_cast<long long>(stream.dbid()));
    return 0;
  });
  out = r;
  return 0;
}
