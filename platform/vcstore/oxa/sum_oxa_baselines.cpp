// The SUM_ calls on baselines, streams' baselines and baseline naming (sum_oxa.h, sum_plevel.h,
// sum_new_config.h), over the tables of oxa_model.h and oxa_baselines.h.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/sum_plevel.h"
#include "platform/vcstore/oxa/sum_virtual_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/site/sum_os_user.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <time.h>

#include <algorithm>
#include <new>
#include <set>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

// The row functions take ids as long long while handles carry a vob_dbid_t, so ids are widened
// here on the way in and cast back where a handle is built, as in fill and baseline_util.
long long id_of(const SUM_VobObject& o) { return static_cast<long long>(o.dbid()); }

// Common frame of the calls that start from one object. The body gets the record of the object's
// repository and returns the code the caller sees. A VcsError thrown inside, such as the one from
// require_kind, comes back as its code instead of leaving the call.
template <class Body>
int oxa_read(const SUM_VobObject& object, const char* name, Body&& body) {
  // Checked before vob() is used to find a record, so a null object gives TBS_ST_INVALID and the
  // body does not run.
  if (object.is_null()) return TBS_ST_INVALID;
  return with_record(name, object.vob(), [&](const VobRecord& r) {
    // Runs ahead of the body, so the bodies can look up rows without checking the repository
    // themselves.
    ensure_oxa(r);
    return body(r);
  });
}

// Replaces the contents of out with handles in the order of ids. Callers compute ids as an
// argument, so a lookup that throws does so before the clear and leaves the caller's old list in
// place.
template <class T>
void fill(const VobRecord& r, const std::vector<long long>& ids, SUM_ObjectList<T>& out) {
  out.clear();
  vob_vob_h_t vobh = vob_handle_of(r);
  for (long long id : ids) out.append(T(vobh, static_cast<vob_dbid_t>(id)));
}

// Throws instead of returning a code, so it must be called inside a with_record body. A missing
// row and a row of another kind give the same TBS_ST_NOT_FOUND.
void require_kind(const VobRecord& r, long long dbid, int kind) {
  OxaRow row;
  if (!find_oxa_row(r, dbid, row) || row.kind != kind) throw VcsError(TBS_ST_NOT_FOUND, "another kind");
}

// The test aid's stand-in for a repository that could not be reached while a list was read.
void mark_incomplete(const char* call, int* incomplete) {
  // The point is named after the call, for example SUM_Stream::components.incomplete, so a test
  // can mark one call and leave the others alone.
  const std::string point = std::string(call) + ".incomplete";
  // Sets the flag but does not clear it, so callers store 0 first. The list stays filled and the
  // call still returns 0.
  if (fail_point(point.c_str())) *incomplete = 1;
}

// Splits a naming template at commas, trims spaces and tabs, and drops blank tokens. " component
// ,basename" gives component and basename; spaces inside a token stay. Tokens are not checked
// here; compute_baseline_name refuses the ones it does not know.
std::vector<std::string> template_tokens(const std::string& text) {
  std::vector<std::string> out;
  std::string token;
  // The added comma ends the last token, which would otherwise be left in token and lost.
  for (char c : text + ",") {
    if (c == ',') {
      size_t first = token.find_first_not_of(" \t");
      size_t last = token.find_last_not_of(" \t");
      if (first != std::string::npos) out.push_back(token.substr(first, last - first + 1));
      token.clear();
    } else {
      token += c;
    }
  }
  // An empty or blank template means the basename alone. basename_used and compute_baseline_name
  // both rely on this fallback and so agree on such a project.
  if (out.empty()) out.push_back("basename");
  return out;
}

}  // namespace

// ---- Owners

int SUM_NamedObject::owner(SUM_OsUser& out) const {
  // Cleared first, so a failure in the login lookup or at the fail point leaves a null user and
  // not the caller's old one.
  out = SUM_OsUser();
  SUM_String login;
  if (int code = owner(login)) return code;
  // Sits after the login has been read, so a test can fail this call while the login lookup itself
  // succeeds.
  if (int code = fail_point("SUM_VobObject::owner")) return code;
  return SUM_OsUser::construct_from_login(login.string(), out);
}

// ---- Projects

int SUM_Project::basename_used(int* answer) const {
  // Answers 1 when the template has the exact token basename, or is blank. Other tokens are not
  // validated: "basename,weekday" still answers 1, although naming refuses it.
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Project::basename_used", [&](const VobRecord& r) {
    const std::vector<std::string> tokens = template_tokens(project_row(r, id_of(*this)).bl_template);
    *answer = std::find(tokens.begin(), tokens.end(), "basename") != tokens.end() ? 1 : 0;
    return 0;
  });
}

// ---- Streams

int SUM_Stream::explicit_baselines(SUM_BaselineList& out, int* incomplete) const {
  if (!incomplete) return TBS_ST_INVALID;
  *incomplete = 0;
  return oxa_read(*this, "SUM_Stream::explicit_baselines", [&](const VobRecord& r) {
    // The row is not used. The call is here so that a failed lookup ends the read before the list
    // is replaced.
    stream_row(r, id_of(*this));
    // The namespace is spelled out because a plain foundation would find the member function of
    // the same name.
    fill(r, vcstore::foundation(r, id_of(*this)), out);
    mark_incomplete("SUM_Stream::explicit_baselines", incomplete);
    return 0;
  });
}

int SUM_Stream::components(SUM_ComponentList& out, int* incomplete) const {
  if (!incomplete) return TBS_ST_INVALID;
  *incomplete = 0;
  return oxa_read(*this, "SUM_Stream::components", [&](const VobRecord& r) {
    fill(r, stream_components(r, id_of(*this)), out);
    mark_incomplete("SUM_Stream::components", incomplete);
    return 0;
  });
}

int SUM_Stream::latest_baselines(SUM_BaselineList& out, int* incomplete) const {
  if (!incomplete) return TBS_ST_INVALID;
  *incomplete = 0;
  return oxa_read(*this, "SUM_Stream::latest_baselines", [&](const VobRecord& r) {
    fill(r, stream_latest_baselines(r, id_of(*this)), out);
    mark_incomplete("SUM_Stream::latest_baselines", incomplete);
    return 0;
  });
}

int SUM_Stream::recbls(SUM_BaselineList& out) const {
  return oxa_read(*this, "SUM_Stream::recbls", [&](const VobRecord& r) {
    stream_row(r, id_of(*this));
    fill(r, recommended(r, id_of(*this)), out);
    return 0;
  });
}

// Replaces the recommended baseline of each component named in the list. Components that are not
// named keep theirs, so an empty list clears nothing. The new set is worked out in full and stored
// once, so a refused entry leaves the stored set as it was, even when earlier entries were good.
int SUM_Stream::set_recbls(const SUM_BaselineList& baselines, const SUM_NewConfigCBs& callbacks, const char*,
                           int) const {
  struct Change {
    std::string text;
    bool forward;
  };
  // Filled inside the read and told after it, so a call that fails tells of no change.
  std::vector<Change> changes;
  int code = oxa_read(*this, "SUM_Stream::set_recbls", [&](const VobRecord& r) -> int {
    const long long stream = id_of(*this);
    const std::vector<long long> components = stream_components(r, stream);
    // Comes before the first baseline is looked at, so a refused change wins over errors in the
    // list.
    require_oxa_change(oxa_row(r, stream));
    std::vector<long long> kept = recommended(r, stream);
    for (const SUM_Baseline& b : baselines) {
      if (b.is_null() || b.vob() != vob()) return TBS_ST_INVALID;
      require_kind(r, id_of(b), kOxaBaseline);
      const BaselineRow row = baseline_row(r, id_of(b));
      // A baseline whose component the stream does not have is refused.
      if (std::find(components.begin(), components.end(), row.component) == components.end())
        return TBS_ST_INVALID;
      long long before = 0;
      std::vector<long long> next;
      // Splits the current set into the baseline this one replaces and the rest. As kept is
      // updated on each round, two baselines of one component in the list leave the later one,
      // with a change recorded for each step.
      for (long long k : kept) {
        if (baseline_row(r, k).component == row.component) {
          before = k;
        } else {
          next.push_back(k);
        }
      }
      next.push_back(id_of(b));
      kept = next;
      // Recommending the same baseline again is no change and is not told.
      if (before == id_of(b)) continue;
      // A later baseline of the component: one made on this stream after the one it replaces.
      const bool forward = row.stream == stream && (before == 0 || id_of(b) > before);
      // The text reads like "component sample: Sample_BL1 -> nightly", with (none) when the
      // component had no recommendation.
      changes.push_back({"component " + oxa_row(r, row.component).name + ": " +
                             (before ? oxa_row(r, before).name : std::string("(none)")) + " -> " +
                             oxa_row(r, id_of(b)).name,
                         forward});
    }
    // Replaced entries were appended at the end, so sorting makes the stored order depend on the
    // ids and not on the order of the caller's list.
    std::sort(kept.begin(), kept.end());
    set_recommended(r, stream, kept);
    return 0;
  });
  if (code != 0) return code;
  for (const Change& c : changes) {
    if (callbacks.config_change.change == nullptr) break;
    // The change and the event live on this stack frame, so a callback must copy what it wants to
    // keep. Its return value is not looked at, and the recommendation is already stored by then.
    SUM_ProposedChange change(c.text, c.forward);
    SUM_ConfigChangeEvent event{&change, callbacks.config_change.data};
    callbacks.config_change.change(event);
  }
  return 0;
}

// Finds one baseline of a component for the stream. Kind 0 takes the foundation baseline, or else
// the initial one on the component's main timeline. Kind 2 looks for the newest baseline at or
// above a promotion level. Other kinds give TBS_ST_INVALID, and no match gives TBS_ST_NOT_FOUND
// with out null.
int SUM_Stream::baseline_util(int kind, const SUM_Component& component, const SUM_PLevel& level, int,
                              SUM_Baseline& out) const {
  out = SUM_Baseline();
  if (component.is_null() || component.vob() != vob()) return TBS_ST_INVALID;
  if (kind != 0 && kind != 2) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Stream::baseline_util", [&](const VobRecord& r) -> int {
    require_kind(r, id_of(component), kOxaComponent);
    const long long stream = id_of(*this);
    long long found = 0;
    if (kind == 0) {
      found = stream_foundation_baseline(r, stream, id_of(component));
      if (!found) {
        for (long long b : timeline_baselines(r, main_timeline(r, id_of(component))))
          if (baseline_row(r, b).initial) found = b;
      }
    } else {
      // A null level asks for rank 0, which still requires a baseline to have some level. A level
      // the repository does not know has a negative rank and is refused.
      const int wanted = level.is_null() ? 0 : promotion_rank(r, level.string());
      if (wanted < 0) return TBS_ST_NOT_FOUND;
      // The initial baseline passes at whatever level is asked, though it may have none. With
      // levels A, B, C and Sample_BL1 at B, asking for C passes over Sample_BL1 and ends at
      // sample_INITIAL.
      auto qualifies = [&](long long b) {
        if (baseline_row(r, b).initial) return true;
        const std::string own = baseline_promotion_level(r, b);
        return !own.empty() && promotion_rank(r, own) >= wanted;
      };
      // The nearest stream wins: its own baselines are tried first, then the one it is founded on,
      // and then the next stream of the chain, even if that one holds a newer match.
      for (long long s : stream_chain(r, stream)) {
        if (long long timeline = stream_timeline(r, s, id_of(component), false)) {
          std::vector<long long> made = timeline_baselines(r, timeline);
          // Walks from the back of the list, so the last baseline made on the timeline is taken
          // first.
          for (auto it = made.rbegin(); it != made.rend() && !found; ++it)
            if (qualifies(*it)) found = *it;
        }
        if (!found) {
          long long base = stream_foundation_baseline(r, s, id_of(component));
          if (base && qualifies(base)) found = base;
        }
        if (found) break;
      }
    }
    if (!found) return TBS_ST_NOT_FOUND;
    out = SUM_Baseline(vob(), static_cast<vob_dbid_t>(found));
    return 0;
  });
}

int SUM_Stream::activities_since_foundation(SUM_ActivityList& out) const {
  return oxa_read(*this, "SUM_Stream::activities_since_foundation", [&](const VobRecord& r) {
    stream_row(r, id_of(*this));
    // Takes the activities that are children of the stream. No versions are compared with the
    // foundation.
    fill(r, oxa_children(r, id_of(*this), kOxaActivity), out);
    return 0;
  });
}

int SUM_Stream::rec_foundation(SUM_Foundation& out) const {
  out = SUM_Foundation();
  return oxa_read(*this, "SUM_Stream::rec_foundation", [&](const VobRecord& r) {
    stream_row(r, id_of(*this));
    fill(r, recommended(r, id_of(*this)), out.baselines_);
    return 0;
  });
}

int SUM_Stream::foundation(SUM_Foundation& out, int* flags) const {
  out = SUM_Foundation();
  // The flags are optional, and this call reports none.
  if (flags) *flags = 0;
  return oxa_read(*this, "SUM_Stream::foundation", [&](const VobRecord& r) {
    stream_row(r, id_of(*this));
    fill(r, vcstore::foundation(r, id_of(*this)), out.baselines_);
    return 0;
  });
}

// ---- Foundations

int SUM_Foundation::explicit_baselines(SUM_BaselineList& out) const {
  out = baselines_;
  return 0;
}

// Reads the given baselines through the repository of the first one, so the list must come from a
// single repository. An empty foundation has no repository to open and gives an empty closure.
int SUM_Foundation::closure(SUM_BaselineList& out) const {
  out.clear();
  if (baselines_.is_empty()) return 0;
  return with_record("SUM_Foundation::closure", baselines_.at(0).vob(), [&](const VobRecord& r) {
    std::vector<long long> given;
    for (const SUM_Baseline& b : baselines_) given.push_back(id_of(b));
    fill(r, baseline_closure(r, given), out);
    return 0;
  });
}

// ---- Baselines

int SUM_Baseline::plevel(SUM_PLevel& out) const {
  out = SUM_PLevel();
  return oxa_read(*this, "SUM_Baseline::plevel", [&](const VobRecord& r) -> int {
    std::string level = baseline_promotion_level(r, id_of(*this));
    // A baseline without a level, such as an initial one, is told as not found and out stays null.
    if (level.empty()) return TBS_ST_NOT_FOUND;
    out = SUM_PLevel(vob(), level);
    return 0;
  });
}

int SUM_Baseline::labeling_status(int* out) const {
  if (!out) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Baseline::labeling_status", [&](const VobRecord& r) {
    *out = vcstore::labeling_status(r, id_of(*this));
    return 0;
  });
}

int SUM_Baseline::has_dependencies(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return oxa_read(*this, "SUM_Baseline::has_dependencies", [&](const VobRecord& r) {
    baseline_row(r, id_of(*this));
    *answer = !baseline_dependencies(r, id_of(*this)).empty();
    return 0;
  });
}

int SUM_Baseline::dependencies(SUM_BaselineList& out, int* incomplete) const {
  if (!incomplete) return TBS_ST_INVALID;
  *incomplete = 0;
  return oxa_read(*this, "SUM_Baseline::dependencies", [&](const VobRecord& r) {
    baseline_row(r, id_of(*this));
    fill(r, baseline_dependencies(r, id_of(*this)), out);
    mark_incomplete("SUM_Baseline::dependencies", incomplete);
    return 0;
  });
}

// Takes the versions this baseline selects and its predecessor does not, then the activities whose
// change sets hold them. With 10 and 11 in the predecessor and 10, 11 and 14 here, only the
// activities of 14 are listed. Without a predecessor each version counts as new.
int SUM_Baseline::activities_since_pred_bl(SUM_ActivityList& out) const {
  return oxa_read(*this, "SUM_Baseline::activities_since_pred_bl", [&](const VobRecord& r) {
    const BaselineRow row = baseline_row(r, id_of(*this));
    std::string tag;
    // Version ids belong to the component's own repository, so the change sets are searched by its
    // tag together with the id.
    component_root(r, row.component, &tag);
    std::set<long long> before;
    if (long long pred = predecessor_baseline(r, id_of(*this))) {
      for (long long v : baseline_versions(r, pred)) before.insert(v);
    }
    // One activity can own several of the new versions; the set lists it once, in id order.
    std::set<long long> activities;
    for (long long v : baseline_versions(r, id_of(*this))) {
      if (before.count(v)) continue;
      for (long long a : activities_of_version(r, tag, v)) activities.insert(a);
    }
    fill(r, std::vector<long long>(activities.begin(), activities.end()), out);
    return 0;
  });
}

int SUM_Baseline::used_by_streams(SUM_StreamIter*& out) const {
  // The lambda keeps its own copy, because the iterator outlives this call and may outlive the
  // object it was made from.
  const SUM_Baseline baseline = *this;
  // The caller owns the iterator and deletes it. Errors of the lookup, such as TBS_ST_INVALID for
  // a null baseline, go to the iterator and not into this call's result.
  out = new (std::nothrow) SUM_StreamIter([baseline](SUM_StreamList& list) {
    return oxa_read(baseline, "SUM_Baseline::used_by_streams", [&](const VobRecord& r) {
      fill(r, streams_using_baseline(r, id_of(baseline)), list);
      return 0;
    });
  });
  return out ? 0 : TBS_ST_OUT_OF_MEMORY;
}

// Joins the values of the template's tokens with underscores. "project,stream, component
// ,basename" with basename x gives Sample_Sample_Integration_sample_x. An unknown token gives
// TBS_ST_INVALID and leaves out untouched, but scratch has already received the raw template by
// then.
int SUM_Baseline::compute_baseline_name(const char* basename, const SUM_Stream& stream,
                                        const SUM_Component& component, int, int, SUM_String& scratch,
                                        SUM_String& out) {
  if (basename == nullptr) return TBS_ST_INVALID;
  SUM_Project project;
  if (int code = stream.project(project)) return code;
  return oxa_read(stream, "SUM_Baseline::compute_baseline_name", [&](const VobRecord& r) -> int {
    const ProjectRow p = project_row(r, id_of(project));
    scratch.assign(p.bl_template);
    // The time is the site's clock split up as UTC, so names do not depend on the local time zone.
    // It is read once, so date and time in one name belong together.
    const time_t now = static_cast<time_t>(site_now());
    struct tm when;
    gmtime_r(&now, &when);
    char date[16];
    char clock[16];
    strftime(date, sizeof date, "%Y%m%d", &when);
    strftime(clock, sizeof clock, "%H%M%S", &when);
    std::string name;
    for (const std::string& token : template_tokens(p.bl_template)) {
      std::string value;
      if (token == "basename") {
        value = basename;
      } else if (token == "project") {
        value = oxa_row(r, p.dbid).name;
      } else if (token == "stream") {
        value = oxa_row(r, id_of(stream)).name;
      } else if (token == "component") {
        value = component.is_null() ? std::string() : oxa_row(r, id_of(component)).name;
      } else if (token == "date") {
        value = date;
      } else if (token == "time") {
        value = clock;
      } else if (token == "user") {
        value = current_identity().login;
      } else {
        return TBS_ST_INVALID;
      }
      // An empty value, such as that of a null component, is left out along with its underscore.
      if (value.empty()) continue;
      if (!name.empty()) name += "_";
      name += value;
    }
    out.assign(name);
    return 0;
  });
}

// Labels the baselines one by one, each in its own read. An error code stops the loop, and
// baselines labelled before it stay labelled. A labelling that fails at the fail point is no
// error: it sets not_all_labeled and the loop goes on.
int SUM_Baseline::upgrade_baselines(const SUM_BaselineList& baselines, bool full, int, int, const char*,
                                    const char*, const LabelBaselinesCb& callback, int* not_all_labeled) {
  if (!not_all_labeled) return TBS_ST_INVALID;
  *not_all_labeled = 0;
  for (const SUM_Baseline& b : baselines) {
    // Each baseline gets a fresh copy of the caller's record, so the caller's own is not changed.
    LabelBaselinesCb record = callback;
    record.baseline = b;
    record.full = full;
    int event = SUM_LABEL_DONE;
    int code = oxa_read(b, "SUM_Baseline::upgrade_baselines", [&](const VobRecord& r) -> int {
      require_kind(r, id_of(b), kOxaBaseline);
      require_oxa_change(oxa_row(r, id_of(b)));
      const int state = vcstore::labeling_status(r, id_of(b));
      // An initial baseline and one without versions have nothing to label, so they count as done
      // for both kinds of labelling.
      if (state == (full ? kLabelFull : kLabelIncremental) || state == kLabelInitial ||
          state == kLabelNoVersions) {
        event = SUM_LABEL_ALREADY;
        return 0;
      }
      if (fail_point("SUM_Baseline::upgrade_baselines.label")) {
        // Reported to the caller: the baseline stays, unlabelled.
        end_awaited_labelling(r, id_of(b));
        event = SUM_LABEL_FAILED;
        return 0;
      }
      // The state, the labels and the end of the wait land together.
      MetaChange labelled(r);
      // An empty baseline gets kLabelNoVersions whichever labelling was asked for, and later calls
      // answer SUM_LABEL_ALREADY for it.
      set_labeling_status(r, id_of(b),
                          baseline_versions(r, id_of(b)).empty() ? kLabelNoVersions
                          : full                                 ? kLabelFull
                                                                 : kLabelIncremental);
      end_awaited_labelling(r, id_of(b));
      labelled.commit();
      return 0;
    });
    if (code != 0) return code;
    // Set before the check for a callback, so a caller without one still learns of the failure.
    if (event == SUM_LABEL_FAILED) *not_all_labeled = 1;
    if (record.proc == nullptr) continue;
    int result = 0;
    // The callback runs after the read has ended, so the outcome is settled before SUM_LABEL_BEGIN
    // is told. A baseline already labelled gets its one event with no begin.
    if (event != SUM_LABEL_ALREADY) {
      record.event_kind = SUM_LABEL_BEGIN;
      record.proc(record, result);
      if (result != 0) return 0;
    }
    record.event_kind = event;
    record.proc(record, result);
    // A nonzero result from the callback ends the loop with code 0. The baselines after this one
    // are not touched.
    if (result != 0) return 0;
  }
  return 0;
}
