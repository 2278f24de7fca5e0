// SUM_Deliver's operation: start, prepare, run, restart, cancel.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/oxa/integration_items.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

long long id_of(const SUM_VobObject& o) { return static_cast<long long>(o.dbid()); }

// The stream's activities with checked-in work not yet delivered to the target.
std::vector<long long> deliverable(const VobRecord& r, long long source, long long target) {
  std::vector<long long> out;
  for (long long a : oxa_children(r, source, kOxaActivity))
    if (has_undelivered_work(r, a, target)) out.push_back(a);
  return out;
}

}  // namespace

// Here a source without a default target is an error, while the overload with an explicit target
// accepts it.
int SUM_Deliver::start(const SUM_Stream& source) {
  SUM_Stream target;
  if (int code = source.deliver_stream(target)) return code;
  return start(source, target);
}

// All checks come before the first member is set, so a refused start leaves the object as it was.
// The list of sources is emptied and has to be filled by one of the prepare methods.
int SUM_Deliver::start(const SUM_Stream& source, const SUM_Stream& target) {
  if (source.is_null() || target.is_null() || source == target) return TBS_ST_INVALID;
  int busy = 0;
  if (int code = has_deliver_in_progress(source, busy)) return code;
  if (busy) return TBS_ST_ERROR;
  SUM_Stream default_target;
  const int code = source.deliver_stream(default_target);
  // Having no default target is no obstacle to an explicit one; is_default_ then becomes false
  // because code is not 0.
  if (code && code != TBS_ST_NOT_FOUND) return code;
  SUM_Project a, b;
  if (int p = source.project(a)) return p;
  if (int p = target.project(b)) return p;
  if (!(a == b)) return TBS_ST_INVALID;
  stream_ = source;
  source_ = source;
  target_ = target;
  is_default_ = code == 0 && default_target == target;
  view_ = SUM_View();
  step_ = 0;
  op_status_ = SUM_OP_STATUS_OK;
  recorded_ = false;
  sources_.clear();
  return 0;
}

// Finding nothing to deliver still answers 0. The status SUM_OP_STATUS_NO_WORK carries the news,
// and do_deliver later refuses on it.
int SUM_Deliver::prepare() {
  if (is_null()) return TBS_ST_INVALID;
  baseline_mode_ = false;
  return with_record("SUM_Deliver::prepare", stream_.vob(), [&](const VobRecord& r) {
    ensure_oxa(r);
    sources_ = deliverable(r, id_of(source_), id_of(target_));
    op_status_ = sources_.empty() ? SUM_OP_STATUS_NO_WORK : SUM_OP_STATUS_OK;
    return 0;
  });
}

int SUM_Deliver::prepare(const SUM_BaselineList& baselines) {
  if (is_null()) return TBS_ST_INVALID;
  baseline_mode_ = true;
  sources_.clear();
  return with_record("SUM_Deliver::prepare", stream_.vob(), [&](const VobRecord& r) -> int {
    for (const SUM_Baseline& b : baselines) {
      // The sources are kept as bare ids and looked up in the stream's repository, so a baseline
      // from elsewhere would be mistaken for another object.
      if (b.vob() != stream_.vob()) return TBS_ST_INVALID;
      baseline_row(r, id_of(b));
      // Baselines the target already has are dropped: of three given with one delivered, two
      // remain.
      if (!is_delivered(r, id_of(b), id_of(target_))) sources_.push_back(id_of(b));
    }
    op_status_ = sources_.empty() ? SUM_OP_STATUS_NO_WORK : SUM_OP_STATUS_OK;
    return 0;
  });
}

// Accepts only a snapshot view of the target stream that is not busy with another integration.
// Before the deliver is recorded it just remembers the view; afterwards, at step 1, it also
// completes the record.
int SUM_Deliver::prepare_view(const SUM_View& view) {
  if (is_null() || view.is_null()) return TBS_ST_INVALID;
  SUM_Stream of_view;
  if (int code = view.stream(of_view)) return code == TBS_ST_NOT_FOUND ? TBS_ST_INVALID : code;
  if (!(of_view == target_)) return TBS_ST_INVALID;
  bool snapshot = false;
  if (int code = view.is_snapshot(&snapshot)) return code;
  if (!snapshot) return TBS_ST_INVALID;
  if (int code = view.check_change()) return code;
  view_handle_t handle = nullptr;
  if (int code = view.handle(&handle)) return code;
  int busy = 0;
  const int code = sum_view_integration_in_progress(handle, &busy);
  // Freed before the code is looked at, so the handle is released on failure as well.
  view_free_handle(handle);
  if (code) return code;
  // A stopped deliver of this stream may keep its own view.
  if (busy && !(recorded_ && op_target_view() == view)) return TBS_ST_ERROR;
  view_ = view;
  // The deliver was recorded without a view. The view's uuid and step 2 are written to the record
  // first, then the integration activity is made, which do_deliver leaves out when it has no view.
  if (recorded_ && step_ == 1) {
    const int written =
        with_record("SUM_Deliver::prepare_view", stream_.vob(), [&](const VobRecord& r) -> int {
          IntegrationRow row;
          if (!find_integration(r, id_of(stream_), row)) return TBS_ST_NOT_FOUND;
          SUM_Uuid uuid;
          SUM_String text;
          view.uuid(uuid);
          uuid.string(text);
          row.target_view = text.string();
          row.step = step_ = 2;
          write_integration(r, row);
          return 0;
        });
    if (written) return written;
    return make_integration_activity();
  }
  return 0;
}

// Replaces the sources with the selected activities alone. The dependents are only reported and
// join the deliver if the caller selects them in a further call.
int SUM_Deliver::prepare_acts(const SUM_ActivityList& selected, SUM_ActivityList& dependents) {
  dependents.clear();
  if (is_null() || baseline_mode_) return TBS_ST_INVALID;
  return with_record("SUM_Deliver::prepare_acts", stream_.vob(), [&](const VobRecord& r) -> int {
    std::set<long long> chosen;
    for (const SUM_Activity& a : selected) {
      if (oxa_row(r, id_of(a)).parent != id_of(source_)) return TBS_ST_INVALID;
      chosen.insert(id_of(a));
    }
    const std::vector<long long> open = deliverable(r, id_of(source_), id_of(target_));
    std::set<long long> needed;
    // The earlier versions of a selected version's branch belong to the work it builds on.
    for (long long a : chosen) {
      for (const ChangeSetEntry& e : checked_in_work(r, a, nullptr)) {
        VobRecord holder;
        if (!find_vob_by_tag(e.vob, holder)) continue;
        VersionRow v = version_row(holder, e.version);
        // Follows the predecessors back until there is none or one lies on another branch. If a
        // selected activity holds version 3 of a branch, versions 2 and 1 are visited, and an
        // unselected activity with undelivered work that holds version 2 becomes a dependent.
        for (long long pred = v.pred; pred;) {
          VersionRow p;
          if (!find_version_row(holder, pred, p) || p.branch != v.branch) break;
          for (long long other : activities_of_version(r, e.vob, pred))
            if (!chosen.count(other) && std::find(open.begin(), open.end(), other) != open.end())
              needed.insert(other);
          pred = p.pred;
        }
      }
    }
    for (long long d : needed) dependents.append(SUM_Activity(stream_.vob(), static_cast<vob_dbid_t>(d)));
    sources_.assign(chosen.begin(), chosen.end());
    return 0;
  });
}

// Looks at the current sources, so it belongs after a prepare call. The list called unused is
// cleared and stays empty.
int SUM_Deliver::check_acts_wcos_policy(int, SUM_ActivityList& with_checkouts, SUM_ActivityList& unused) {
  with_checkouts.clear();
  unused.clear();
  if (is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Deliver::check_acts_wcos_policy", stream_.vob(), [&](const VobRecord& r) -> int {
    for (long long a : sources_) {
      bool checkout = false;
      checked_in_work(r, a, &checkout);
      if (checkout) with_checkouts.append(SUM_Activity(stream_.vob(), static_cast<vob_dbid_t>(a)));
    }
    if (with_checkouts.is_empty()) return 0;
    const bool allowed = project_policy(r, stream_row(r, id_of(source_)).project,
                                        SUM_POLICY_INTEGRATE_WITH_CHECKOUTS) == "ENABLED";
    // Checkouts give the same return code whether or not the policy allows them. The caller has to
    // read the status to tell a permitted deliver from a forbidden one.
    op_status_ = allowed ? SUM_OP_STATUS_ACTS_CKOUTS : SUM_OP_STATUS_DEVSTREAM_CKOUTS;
    return TBS_ST_CHECKOUTS_IN_THE_WAY;
  });
}

void SUM_Deliver::set_callbacks(const SUM_DeliverCB& cb) {
  notify_.progress = cb.progress;
  notify_.sorted = cb.sorted;
  notify_.action = cb.action;
  notify_.verctl = cb.verctl;
  notify_.merge = cb.merge;
  notify_.data = cb.data;
}

// Versions are handed over one repository at a time, because their ids mean something only
// together with their holder. Unlike prepare_acts, which passes over an unknown tag, this stops
// with TBS_ST_NOT_FOUND.
int SUM_Deliver::gather_items(std::vector<IntegrationItem>& items) const {
  return with_record("SUM_Deliver::gather_items", stream_.vob(), [&](const VobRecord& r) -> int {
    IntegrationItemSet set;
    for (long long source : sources_) {
      if (baseline_mode_) {
        std::string tag;
        component_root(r, baseline_row(r, source).component, &tag);
        VobRecord holder;
        if (!find_vob_by_tag(tag, holder)) return TBS_ST_NOT_FOUND;
        set.add(holder, baseline_versions(r, source));
        continue;
      }
      std::map<std::string, std::vector<long long>> per_vob;
      for (const ChangeSetEntry& e : checked_in_work(r, source, nullptr)) per_vob[e.vob].push_back(e.version);
      for (const auto& entry : per_vob) {
        VobRecord holder;
        if (!find_vob_by_tag(entry.first, holder)) return TBS_ST_NOT_FOUND;
        set.add(holder, entry.second);
      }
    }
    items = set.ordered();
    return 0;
  });
}

// The first call records the operation and, given a view, goes on to the merges. Without one it
// answers 0 after recording; once prepare_view has supplied a view, a second call skips the
// recording and merges.
int SUM_Deliver::do_deliver() {
  if (is_null()) return TBS_ST_INVALID;
  if (!recorded_) {
    if (op_status_ == SUM_OP_STATUS_NO_WORK) return TBS_ST_ERROR;
    progress(baseline_mode_ ? 4 : 8, baseline_mode_ ? "Preparing baselines" : "Searching activities",
             static_cast<int>(sources_.size()), static_cast<int>(sources_.size()));
    std::vector<IntegrationItem> items;
    if (int code = gather_items(items)) return code;
    progress(baseline_mode_ ? 6 : 5, baseline_mode_ ? "Evaluating baselines" : "Preparing change sets",
             static_cast<int>(items.size()), 0);
    if (int code = record(kIntegrationDeliver, items, sources_)) return code;
    // Set as soon as the record is written, so that a call repeated after a later failure does not
    // record the deliver again.
    recorded_ = true;
    if (!view_.is_null())
      if (int code = make_integration_activity()) return code;
    if (int code = load(stream_, kIntegrationDeliver)) return code;
  }
  if (view_.is_null()) return 0;  // recorded; the merges wait for a view
  const int code = run_merges(kIntegrationDeliver);
  // Reloads the recorded state whether or not the merges succeeded. The caller gets the code of
  // the merges, not that of the reload.
  load(stream_, kIntegrationDeliver);
  return code;
}

// Picks up a recorded deliver, so do_deliver goes straight to the merges.
int SUM_Deliver::restart(const SUM_Stream& source, int) {
  if (int code = load(source, kIntegrationDeliver)) return code;
  recorded_ = true;
  op_status_ = SUM_OP_STATUS_OK;
  return with_record("SUM_Deliver::restart", stream_.vob(), [&](const VobRecord& r) {
    sources_ = integration_sources(r, id_of(stream_));
    // The mode is worked out from the first source's kind, which is enough because the prepare
    // methods fill the list with either activities or baselines, not both. An empty list counts as
    // activity mode.
    baseline_mode_ = !sources_.empty() && oxa_row(r, sources_.front()).kind == kOxaBaseline;
    return 0;
  });
}

// Needs a recorded deliver; one that was merely started or prepared is refused with
// TBS_ST_INVALID.
int SUM_Deliver::cancel() {
  if (is_null() || !recorded_) return TBS_ST_INVALID;
  const int code = finish(kIntegrationDeliver, false);
  state_ = "deliver;cancelled";
  return code;
}

int SUM_Deliver::activities(SUM_ActivityList& out) const {
  out.clear();
  if (is_null()) return TBS_ST_INVALID;
  // In this mode the sources are baseline ids, which must not be handed out as activities, so the
  // list stays empty and the answer is still 0.
  if (baseline_mode_) return 0;
  for (long long a : sources_) out.append(SUM_Activity(stream_.vob(), static_cast<vob_dbid_t>(a)));
  return 0;
}
