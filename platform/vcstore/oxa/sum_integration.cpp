/*
 * Answers questions about a recorded deliver or rebase and undoes a stopped deliver's checkouts;
 * it does not start or run an operation. Simple questions read the stream's record through
 * read_row, while those that need the state text or the view fill a whole object through load.
 * Having no operation is an ordinary answer for most of the queries, which turn a missing record
 * into a cleared flag and return 0. Clearing checkouts combines the record's pending elements with
 * the checkouts of its target view.
 */
#include "platform/vcstore/oxa/sum_integration.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/oxa/integration_items.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/view_handle.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>
#include <vector>

using namespace vcstore;

namespace {

// Gives text such as stream:alice_dev@\pvob; id 0, a reference that is not set, gives an empty
// string.
std::string selector_of(const VobRecord& r, long long dbid) {
  return dbid ? std::string(oxa_kind_word(oxa_row(r, dbid).kind)) + ":" + oxa_row(r, dbid).name + "@" + r.tag
              : std::string();
}

// A stopped deliver's checkouts in its target view: the copy-area paths of the pending elements the view has
// checked out.
std::vector<std::string> pending_checkout_paths(const IntegrationRow& row) {
  std::vector<std::string> paths;
  ViewRecord view;
  // No recorded view, or one that is no longer registered, means no paths, which callers take as
  // nothing to undo.
  if (row.target_view.empty() || !find_view_by_uuid(row.target_view, view)) return paths;
  for (const ChangeSetEntry& e : row.pending) {
    VobRecord elements;
    if (!find_vob_by_tag(e.vob, elements)) continue;
    for (const CheckoutRow& c : checkouts_of(elements, e.version)) {
      // Other views may have the same element checked out; their checkouts do not belong to the
      // deliver.
      if (c.view_uuid != view.uuid) continue;
      char path[4096];
      if (vob_obj_to_pname(vob_handle_of(elements), static_cast<vob_dbid_t>(e.version), view.tag.c_str(), 0,
                           0, sizeof path, path) == 0)
        paths.push_back(path);
    }
  }
  return paths;
}

// A return of 0 with found false means no operation of this kind, so callers test both. Row may
// still be filled from an operation of the other kind and counts only when found is true.
int read_row(const SUM_Stream& stream, int kind, IntegrationRow& row, bool& found) {
  found = false;
  if (stream.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Integration::load", stream.vob(), [&](const VobRecord& r) {
    found = find_integration(r, static_cast<long long>(stream.dbid()), row) && row.kind == kind;
    return 0;
  });
}

}  // namespace

// The object's members are assigned only after the record is found, so an error or a missing
// record up to then leaves it as it was.
int SUM_Integration::load(const SUM_Stream& stream, int kind) {
  IntegrationRow row;
  bool found = false;
  if (int code = read_row(stream, kind, row, found)) return code;
  if (!found) return TBS_ST_NOT_FOUND;
  return with_record("SUM_Integration::load", stream.vob(), [&](const VobRecord& r) -> int {
    stream_ = stream;
    // A record without a source of its own uses the operation's stream as the source.
    source_ = SUM_Stream(stream.vob(), static_cast<vob_dbid_t>(row.source ? row.source : row.stream));
    target_ = SUM_Stream(stream.vob(), static_cast<vob_dbid_t>(row.target_stream));
    posted_ = row.posted;
    step_ = row.step;
    // Compares with the stream's deliver target as it stands now, so the answer can differ between
    // two loads of one record. A rebase is never marked as default.
    is_default_ =
        kind == kIntegrationDeliver && stream_row(r, row.stream).deliver_target == row.target_stream;
    // Cleared first, so that a missing or unreadable view id leaves a null view, not one from an
    // earlier load; neither makes load fail.
    view_ = SUM_View();
    if (!row.target_view.empty()) {
      SUM_Uuid uuid;
      if (SUM_Uuid::construct_from_string(row.target_view.c_str(), uuid) == 0)
        SUM_View::construct_from_uuid(uuid, view_);
    }
    // A stopped deliver reads
    // deliver;step=2;stream=stream:alice_dev@\pvob;target=stream:Sample_Integration@\pvob;view=
    // and then the view's id.
    state_ = std::string(kind == kIntegrationDeliver ? "deliver" : "rebase") +
             ";step=" + std::to_string(row.step) + ";stream=" + selector_of(r, row.stream) +
             ";target=" + selector_of(r, row.target_stream) + ";view=" + row.target_view;
    return 0;
  });
}

int SUM_Integration::op_state_string(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  out.assign(state_);
  return 0;
}

int SUM_Deliver::has_deliver_in_progress(const SUM_Stream& stream, int& in_progress) {
  IntegrationRow row;
  bool found = false;
  in_progress = 0;
  int code = read_row(stream, kIntegrationDeliver, row, found);
  // Written on failure too, so the caller's flag is never left unset.
  in_progress = found ? 1 : 0;
  return code;
}

int SUM_Deliver::has_deliver_in_progress(const SUM_Stream& stream, int& in_progress, SUM_String& op_state,
                                         int& flag, SUM_View& view) {
  SUM_Deliver d;
  in_progress = 0;
  flag = 1;
  view = SUM_View();
  int code = d.load(stream, kIntegrationDeliver);
  // Nothing in progress is a normal answer here; op_state is then left untouched.
  if (code == TBS_ST_NOT_FOUND) return 0;
  if (code) return code;
  in_progress = 1;
  d.op_state_string(op_state);
  view = d.op_target_view();
  flag = view.is_null() ? 1 : 0;
  return 0;
}

int SUM_Deliver::must_post_deliver(const SUM_Stream& stream, int& flag) {
  SUM_Stream target;
  flag = 0;
  if (int code = stream.deliver_stream(target)) return code;
  return must_post_deliver(stream, target, flag);
}

int SUM_Deliver::must_post_deliver(const SUM_Stream& stream, const SUM_Stream& target, int& flag) {
  flag = 0;
  if (stream.is_null() || target.is_null()) return TBS_ST_INVALID;
  // has_local_mastership reports the opposite of what is asked, hence the inversion below: a
  // target mastered here gives flag 0.
  int local = 1;
  if (int code = target.has_local_mastership(&local)) return code;
  flag = local ? 0 : 1;
  return 0;
}

int SUM_Deliver::get_details(const SUM_Stream& stream, SUM_Deliver& delivery, bool& found) {
  // Replaces whatever the caller's object held, so a result with found false is always a null
  // deliver.
  delivery = SUM_Deliver();
  found = false;
  int code = delivery.load(stream, kIntegrationDeliver);
  if (code == TBS_ST_NOT_FOUND) return 0;
  found = code == 0;
  return code;
}

int SUM_Deliver::reset_deliver_view(const SUM_Stream& stream, const SUM_View& view, int mode) {
  IntegrationRow row;
  bool found = false;
  if (mode != 0 && mode != 1) return TBS_ST_INVALID;
  if (int code = read_row(stream, kIntegrationDeliver, row, found)) return code;
  if (!found) return TBS_ST_NOT_FOUND;
  std::vector<std::string> paths;
  int code = vcs_call("SUM_Deliver::reset_deliver_view", [&]() -> int {
    SUM_Uuid uuid;
    if (int u = view.uuid(uuid)) return u;
    SUM_String text;
    uuid.string(text);
    // Only the view named in the record is accepted; otherwise mode 1 could undo checkouts for a
    // view that the deliver does not use.
    if (row.target_view != text.string()) return TBS_ST_INVALID;
    paths = pending_checkout_paths(row);
    return 0;
  });
  if (code) return code;
  if (mode == 0) return paths.empty() ? 0 : TBS_ST_CHECKOUTS_IN_THE_WAY;
  // Asked only before undoing, since mode 0 changes nothing.
  if (int refused = view.check_change()) return refused;
  for (const std::string& path : paths) {
    cmd_checkin_args_t args{};
    args.kind = CMD_UNCHECKOUT_KIND;
    args.path = path.c_str();
    // Stops at the first failure. Checkouts already undone stay undone, and a second call collects
    // only those that remain. The deliver's record itself is kept.
    if (int undo = cmd_uncheckout(&args)) return undo;
  }
  return 0;
}

int SUM_Rebase::has_rebase_in_progress(const SUM_Stream& stream, int& flag) {
  IntegrationRow row;
  bool found = false;
  int code = read_row(stream, kIntegrationRebase, row, found);
  flag = found ? 1 : 0;
  return code;
}

int SUM_Rebase::verify_view_is_rip_view(const SUM_View& view) const {
  if (is_null() || view.is_null()) return TBS_ST_INVALID;
  return op_target_view() == view ? 0 : TBS_ST_INVALID;
}

int sum_view_integration_in_progress(view_handle_t view, int* busy) {
  if (!view || !busy) return TBS_ST_INVALID;
  *busy = 0;
  return vcs_call("sum_view_integration_in_progress", [&] {
    // The view may be the target of an operation recorded in any repository, so all are searched;
    // deliver and rebase count alike.
    for (const VobRecord& r : all_vobs())
      if (integration_for_view(r, view->uuid)) *busy = 1;
    return 0;
  });
}
