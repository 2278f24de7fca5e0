// The part of a deliver or rebase both share: the record, the merge run, complete and cancel.
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_merge.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/oxa/integration_items.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/types/vob_eltype.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>
#include <vector>

using namespace vcstore;

namespace {

std::string text_of(int (SUM_View::*read)(SUM_String&, int) const, const SUM_View& view) {
  SUM_String s;
  (view.*read)(s, 0);
  return s.string();
}

// Gives an empty string when the view has no readable uuid. record also stores an empty string as
// the target view of an operation that has no view.
std::string view_uuid_text(const SUM_View& view) {
  SUM_Uuid uuid;
  SUM_String text;
  if (view.uuid(uuid) || uuid.string(text)) return std::string();
  return text.string();
}

// The element's path in the view's copy area, or of a version with its extension; empty when it has none.
std::string pname_in(vob_vob_h_t vobh, long long object, const std::string& tag) {
  // The id may be an element's or a version's: run_merges passes an element to find the merge
  // target and a version to find the merge source. Callers treat an empty result as "not reachable
  // in this view".
  char path[4096];
  if (vob_obj_to_pname(vobh, static_cast<vob_dbid_t>(object), tag.c_str(), 0, 0, sizeof path, path) != 0)
    return std::string();
  return path;
}

// The version the view has for the element: its checkout there, else the version its copy area holds.
long long version_in_view(vob_vob_h_t vobh, long long element, const std::string& uuid,
                          const std::string& path, bool& checked_out) {
  checked_out = false;
  long long found = 0;
  with_record("SUM_Integration::version_in_view", vobh, [&](const VobRecord& r) {
    // Other views may have the same element checked out, so only a row with this view's uuid
    // counts.
    for (const CheckoutRow& c : checkouts_of(r, element))
      if (c.view_uuid == uuid) found = c.version;
    return 0;
  });
  if (found) {
    checked_out = true;
    return found;
  }
  // Without a checkout the path itself is resolved, and the id found there is the version. 0 means
  // the view has none, and callers test for it before they ask for an ancestor.
  vob_vob_h_t resolved = nullptr;
  vob_dbid_t dbid = 0;
  if (cmd_resolve_obj_long(path.c_str(), 0, 0, &resolved, &dbid, nullptr, nullptr, 0, nullptr) != 0) return 0;
  return static_cast<long long>(dbid);
}

// Answers 0 when the two versions share no ancestor that can be found. The error is caught inside
// the callback, so callers simply see a value that equals neither version and treat the pair as
// not yet merged.
long long ancestor_of(vob_vob_h_t vobh, long long a, long long b) {
  long long base = 0;
  with_record("SUM_Integration::ancestor", vobh, [&](const VobRecord& r) {
    try {
      base = common_ancestor(r, a, b);
    } catch (const VcsError&) {
      base = 0;
    }
    return 0;
  });
  return base;
}

// If the type or its merge type cannot be read, the element counts as automatic, so the run tries
// a merge instead of passing the element over.
int element_merge_type(vob_vob_h_t vobh, long long element) {
  vob_dbid_t type = 0;
  int merge = VOB_MERGE_AUTO;
  if (vob_obj_get_type(vobh, static_cast<vob_dbid_t>(element), &type) != 0 ||
      vob_eltype_get_mergetype(vobh, type, &merge) != 0)
    return VOB_MERGE_AUTO;
  return merge;
}

vob_vob_h_t vob_of_tag(const std::string& tag) {
  vob_vob_h_t vobh = nullptr;
  vcs_call("SUM_Integration::vob_of_tag", [&]() -> int {
    VobRecord r;
    if (find_vob_by_tag(tag, r)) vobh = vob_handle_of(r);
    return 0;
  });
  return vobh;
}

}  // namespace

// The callback's return value is dropped, so the operation continues whatever it answers. The text
// pointer comes from the caller's string and is valid only during the call.
void SUM_Integration::action(const std::string& text) const {
  if (notify_.action.proc) notify_.action.proc({text.c_str(), notify_.action.data});
}

void SUM_Integration::progress(int kind, const char* text, int total, int current) const {
  int result = 0;
  if (notify_.progress.proc)
    notify_.progress.proc({kind, text, total, current, notify_.progress.data}, result);
}

// Files the operation under the stream being delivered or rebased. A stream holds one integration
// at a time, so a second one is refused before anything is written. The row, its items and its
// sources are written under one MetaChange and committed together, because finish needs all three.
int SUM_Integration::record(int kind, const std::vector<IntegrationItem>& items,
                            const std::vector<long long>& sources) {
  return with_record("SUM_Integration::record", stream_.vob(), [&](const VobRecord& r) -> int {
    IntegrationRow existing;
    if (find_integration(r, static_cast<long long>(stream_.dbid()), existing)) return TBS_ST_ERROR;
    IntegrationRow row;
    row.stream = static_cast<long long>(stream_.dbid());
    row.kind = kind;
    row.source = static_cast<long long>(source_.dbid());
    row.target_stream = static_cast<long long>(target_.dbid());
    row.target_view = view_.is_null() ? std::string() : view_uuid_text(view_);
    // Step 1 means no view yet, and complete refuses it. Step 2 means a view is set but merging is
    // not finished. run_merges moves the step to 3 once no item is left.
    row.step = view_.is_null() ? 1 : 2;
    for (const IntegrationItem& item : items) row.pending.push_back({item.vob, item.element});
    MetaChange change(r);
    write_integration(r, row);
    write_integration_items(r, row.stream, items);
    write_integration_sources(r, row.stream, sources);
    change.commit();
    return 0;
  });
}

// Works through the recorded items in order and can be called again after a stop: items already
// flagged as merged are passed over. It returns 0 both when everything is merged and when it stops
// for the user; only the step, 3 or 2, tells the two apart.
int SUM_Integration::run_merges(int kind) {
  if (view_.is_null()) return TBS_ST_INVALID;
  if (int code = view_.check_change()) return code;
  const long long stream = static_cast<long long>(stream_.dbid());
  // The list is a snapshot, and an item's position in it is the key that set_item_merged receives.
  // The order read here must therefore match the stored order.
  std::vector<IntegrationItem> items;
  if (int code = with_record("SUM_Integration::run_merges", stream_.vob(), [&](const VobRecord& r) {
        items = integration_items(r, stream);
        return 0;
      }))
    return code;
  const std::string tag = text_of(&SUM_View::tag, view_);
  const std::string uuid = view_uuid_text(view_);

  // The caller gets the whole remaining work before the first element is touched, with folders and
  // files in separate lists and merged items left out.
  SUM_SortedListEvent sorted{{}, {}, notify_.sorted.data};
  for (const IntegrationItem& item : items) {
    if (item.merged) continue;
    SUM_SortedEntry entry{vob_of_tag(item.vob), static_cast<vob_dbid_t>(item.element)};
    (item.mtype == kMtypeDirElement ? sorted.directories : sorted.files).push_back(entry);
  }
  int ignored = 0;
  if (notify_.sorted.proc) notify_.sorted.proc(sorted, ignored);

  // The total includes items merged in an earlier run, and progress is sent before they are
  // skipped. With five items, two of them done, the caller still sees 1 of 5 to 5 of 5.
  const int total = static_cast<int>(items.size());
  // Assumes the run gets through; the two places that stop for the user set it back to 2.
  int step = 3;
  for (size_t i = 0; i < items.size(); ++i) {
    const IntegrationItem& item = items[i];
    progress(7, "Comparing change sets", total, static_cast<int>(i) + 1);
    if (item.merged) continue;
    vob_vob_h_t vobh = vob_of_tag(item.vob);
    if (!vobh) return TBS_ST_NOT_FOUND;
    const std::string path = pname_in(vobh, item.element, tag);
    if (path.empty()) return TBS_ST_NOT_FOUND;
    const int mtype = item.mtype == kMtypeDirElement ? kMtypeDirVersion : kMtypeFileVersion;
    bool checked_out = false;
    long long to = version_in_view(vobh, item.element, uuid, path, checked_out);
    // The base version stays 0 until the checkout is made, so the events for states 0, 1 and 9
    // carry no base.
    SUM_MergeEvent event{0,
                         vobh,
                         static_cast<vob_dbid_t>(item.element),
                         static_cast<vob_dbid_t>(to),
                         static_cast<vob_dbid_t>(item.from_version),
                         0,
                         mtype,
                         notify_.data};
    // Holds the event by reference, so the checked-out version and the base filled in further down
    // appear in later notifications. The callback's two answers are not read.
    auto tell = [&](int state) {
      int result = 0, write_failed = 0;
      event.state = state;
      if (notify_.merge) notify_.merge(event, result, write_failed);
    };
    // Each item is flagged in a record call of its own, so finished merges stay recorded when a
    // later item fails.
    auto merged = [&]() {
      return with_record("SUM_Integration::merged", stream_.vob(), [&](const VobRecord& r) {
        set_item_merged(r, stream, i);
        return 0;
      });
    };
    // The version to merge is in the view's version already (through its history or a merge arrow).
    if (to && ancestor_of(vobh, to, item.from_version) == item.from_version) {
      // For versions 10, 11 and 12 in one line, with 12 in the view and 11 to merge, the common
      // ancestor is 11, the version to merge itself, so nothing is left to do.
      tell(1);
      if (int code = merged()) return code;
      continue;
    }
    // A rebase leaves alone what the stream has not changed: the new foundation selects it.
    if (kind == kIntegrationRebase && to && ancestor_of(vobh, to, item.from_version) == to) {
      // The reverse case: the view has 10 and the version to merge is 12, so the ancestor is 10,
      // the view's own version. A deliver does not stop here; it goes on to check out and merge.
      tell(0);
      if (int code = merged()) return code;
      continue;
    }
    const int merge_type = element_merge_type(vobh, item.element);
    // The item is flagged although nothing was merged, because finish would otherwise look for the
    // version in the element's history and refuse to complete.
    if (merge_type == VOB_MERGE_NEVER) {
      tell(9);
      if (int code = merged()) return code;
      continue;
    }
    // A checkout left by a stopped run is found again by its view uuid and reused, so an element
    // is not checked out twice.
    if (!checked_out) {
      action("Checking out \"" + path + "\"");
      int answer = 0;
      if (notify_.verctl && version_control_) notify_.verctl(notify_.data, vobh, event.element, answer);
      cmd_checkout_args_t co{};
      co.kind = CMD_CHECKOUT_KIND;
      co.path = path.c_str();
      co.comment = kind == kIntegrationDeliver ? "deliver" : "rebase";
      co.reserved = 1;
      co.no_callback = 1;
      if (int code = cmd_checkout(&co)) {
        tell(7);
        return code;
      }
      // The checkout is a new version and becomes the merge target, so the event and the ancestor
      // computed below must use it in place of the version the view had before.
      to = static_cast<long long>(co.version);
      event.to_version = co.version;
    }
    event.base_version = static_cast<vob_dbid_t>(ancestor_of(vobh, to, item.from_version));
    // The checkout stays in place for the user, and the items after this one wait for the next
    // run.
    if (merge_type == VOB_MERGE_USER) {
      tell(3);
      step = 2;
      break;
    }
    tell(2);
    action("Merging \"" + path + "\"");
    const std::string from_path = pname_in(vobh, item.from_version, tag);
    const char* from[1] = {from_path.c_str()};
    cmd_merge_args_t m{};
    m.kind = CMD_MERGE_KIND;
    m.from = from;
    m.from_count = 1;
    m.to = path.c_str();
    m.comment_mode = 2;
    // A nonzero slot 2 of the caller's options replaces the automatic merge.
    m.option = merge_options_[2] ? merge_options_[2] : CMD_MERGE_OPTION_AUTOMATIC;
    const int code = cmd_merge(&m);
    if (code == TBS_ST_ERROR) {  // overlapping changes: the user merges, then the operation runs on
      step = 2;
      break;
    }
    // Any other failure leaves the method without saving a step, so the stored step stays as it
    // was, while items merged before this one keep their flag.
    if (code) {
      tell(7);
      return code;
    }
    if (int saved = merged()) return saved;
  }
  step_ = step;
  // The row is read again and only its step changed, so the other recorded fields are written back
  // as they stand.
  return with_record("SUM_Integration::step", stream_.vob(), [&](const VobRecord& r) -> int {
    IntegrationRow row;
    if (!find_integration(r, stream, row)) return TBS_ST_NOT_FOUND;
    row.step = step;
    write_integration(r, row);
    return 0;
  });
}

// Ends the operation either way: with check_in it completes, without it the checkouts are undone
// and no source is marked. The record is removed last, so a failure on the way leaves it in place
// and finish can be called again.
int SUM_Integration::finish(int kind, bool check_in) {
  if (!view_.is_null())
    if (int code = view_.check_change()) return code;
  const long long stream = static_cast<long long>(stream_.dbid());
  std::vector<IntegrationItem> items;
  IntegrationRow row;
  if (int code = with_record("SUM_Integration::finish", stream_.vob(), [&](const VobRecord& r) -> int {
        // The kind must match too, so a rebase cannot close the stream's deliver.
        if (!find_integration(r, stream, row) || row.kind != kind) return TBS_ST_NOT_FOUND;
        items = integration_items(r, stream);
        return 0;
      }))
    return code;
  const std::string tag = view_.is_null() ? std::string() : text_of(&SUM_View::tag, view_);
  const std::string uuid = view_.is_null() ? std::string() : view_uuid_text(view_);
  if (check_in) {
    // Merges the user made since the run stopped count: their arrows put the version in the checkout's past.
    for (const IntegrationItem& item : items) {
      // This loop only checks. Every item is tested before the first check-in, so one missing
      // merge fails the call while all the checkouts are still there.
      if (item.merged) continue;
      vob_vob_h_t vobh = vob_of_tag(item.vob);
      bool checked_out = false;
      const std::string path = vobh ? pname_in(vobh, item.element, tag) : std::string();
      long long to = path.empty() ? 0 : version_in_view(vobh, item.element, uuid, path, checked_out);
      if (!to || ancestor_of(vobh, to, item.from_version) != item.from_version) return TBS_ST_ERROR;
    }
  }
  // Covers merged items as well, because the merge run leaves its checkouts open. Elements not
  // checked out in this view, such as those a rebase left alone, are passed over.
  for (const IntegrationItem& item : items) {
    vob_vob_h_t vobh = vob_of_tag(item.vob);
    if (!vobh || tag.empty()) continue;
    const std::string path = pname_in(vobh, item.element, tag);
    bool checked_out = false;
    if (path.empty() || !version_in_view(vobh, item.element, uuid, path, checked_out) || !checked_out)
      continue;
    action(std::string(check_in ? "Checking in \"" : "Undoing the checkout of \"") + path + "\"");
    cmd_checkin_args_t ci{};
    ci.kind = check_in ? CMD_CHECKIN_KIND : CMD_UNCHECKOUT_KIND;
    ci.path = path.c_str();
    ci.comment = kind == kIntegrationDeliver ? "deliver" : "rebase";
    if (int code = check_in ? cmd_checkin(&ci) : cmd_uncheckout(&ci)) return code;
  }
  return with_record("SUM_Integration::finish", stream_.vob(), [&](const VobRecord& r) {
    MetaChange change(r);
    if (check_in && kind == kIntegrationDeliver)
      for (long long object : integration_sources(r, stream)) {
        // A baseline is marked as a whole; any other source is marked together with the items of
        // this operation.
        if (oxa_row(r, object).kind == kOxaBaseline)
          mark_delivered(r, object, row.target_stream);
        else
          mark_work_delivered(r, object, items, row.target_stream);
      }
    if (check_in && kind == kIntegrationRebase) {
      // The stream rests on its new foundation from now on.
      SqliteStmt clear(vob_meta_db(r.storage).handle(), "DELETE FROM foundation WHERE stream = ?1");
      clear.bind(1, stream).run();
      for (long long baseline : integration_sources(r, stream)) {
        SqliteStmt q(vob_meta_db(r.storage).handle(),
                     "INSERT INTO foundation (stream, baseline) VALUES (?1, ?2)");
        q.bind(1, stream).bind(2, baseline).run();
      }
    }
    // The view's own activity is current again.
    ViewRecord v;
    // Read while the integration record still exists; the two removals follow.
    const std::string previous = previous_activity(r, stream);
    remove_integration_items(r, stream);
    remove_integration(r, stream);
    change.commit();
    // The view is found by the uuid in the stored row, and its activity is set back only after the
    // commit. An operation without a view has nothing to set back.
    if (!row.target_view.empty() && find_view_by_uuid(row.target_view, v))
      update_view_activity(v.id, previous);
    return 0;
  });
}

// The object's class decides the kind: whatever is not a SUM_Deliver is finished as a rebase. The
// state text changes and completed() runs only after finish has succeeded.
int SUM_Integration::complete() {
  if (is_null()) return TBS_ST_INVALID;
  if (step_ == 1) return TBS_ST_ERROR;  // nothing merged yet: there is no view
  const bool deliver = dynamic_cast<SUM_Deliver*>(this) != nullptr;
  if (int code = finish(deliver ? kIntegrationDeliver : kIntegrationRebase, true)) return code;
  state_ = std::string(deliver ? "deliver" : "rebase") + ";completed";
  return completed();
}

int SUM_Integration::make_integration_activity() {
  const std::string uuid = view_uuid_text(view_);
  return vcs_call("SUM_Integration::make_integration_activity", [&]() -> int {
    ViewRecord v;
    if (!find_view_by_uuid(uuid, v)) return TBS_ST_NOT_FOUND;
    const VobRecord& p = vob_handle_record(stream_.vob());
    const std::string stream_name = oxa_row(p, static_cast<long long>(stream_.dbid())).name;
    const std::string word = dynamic_cast<SUM_Deliver*>(this) ? "deliver." : "rebase.";
    std::string name = word + stream_name;
    // A taken name gets a counter: deliver.alice_dev, then deliver.alice_dev.1, then
    // deliver.alice_dev.2.
    for (int n = 1; find_oxa(p, kOxaActivity, name); ++n) name = word + stream_name + "." + std::to_string(n);
    MetaChange change(p);
    // The activity belongs to the target stream. is_integration_activity recognises it by the
    // start of this title, so the two texts must change together.
    make_activity(p, name, "Integration activity of " + stream_name, static_cast<long long>(target_.dbid()));
    // The view's present activity is kept under the source stream, where finish looks it up again.
    // This has to happen before the view is switched below.
    keep_previous_activity(p, static_cast<long long>(stream_.dbid()), v.activity);
    change.commit();
    // Done after the commit, so the view is not pointed at an activity that is not stored yet.
    update_view_activity(v.id, "activity:" + name + "@" + p.tag);
    return 0;
  });
}

// Goes by the title alone for the first answer. The second also needs an open operation whose
// target stream owns the activity, so an integration activity on another stream gives 1 and 0.
int SUM_Integration::is_integration_activity(const SUM_Activity& activity, int& is_integration,
                                             int& of_this_operation) const {
  is_integration = 0;
  of_this_operation = 0;
  if (activity.is_null()) return TBS_ST_INVALID;
  SUM_String title;
  if (int code = activity.title(title)) return code;
  const std::string text = title.string();
  is_integration = text.rfind("Integration activity of ", 0) == 0 ? 1 : 0;
  SUM_Stream owner;
  if (int code = activity.stream(owner)) return code;
  of_this_operation = is_integration && !is_null() && owner == target_ ? 1 : 0;
  return 0;
}
