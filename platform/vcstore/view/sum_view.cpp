/*
 * Answers questions about registered views and VOBs, working from a stored uuid text for a view
 * and a stored handle for a VOB. A view is first constructed from a tag, a uuid or a path; many
 * later calls then go through read, which looks its record up afresh and hands it to a short body.
 * Results travel in out parameters while the returned int is a status, 0 for success; validate
 * differs and returns its verdict. known_vobs joins the two halves by turning a view's inventory
 * into VOB objects.
 */
#include "platform/vcstore/view/sum_view.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_admin.h"

#include <memory>
#include <vector>

using namespace vcstore;

namespace {

// Pads both texts with spaces so that only a whole word matches: "view" is not found in "snapshot
// webview", because " snapshot webview " does not contain " view ". The padding also lets the
// first and last words match.
bool has_word(const std::string& words, const char* word) {
  return (" " + words + " ").find(std::string(" ") + word + " ") != std::string::npos;
}

}  // namespace

SUM_Uuid::SUM_Uuid() : uuid_(TBS_UUID_NULL) {}

// Resets out before parsing, so a null text leaves the null uuid there along with TBS_ST_INVALID.
int SUM_Uuid::construct_from_string(const char* text, SUM_Uuid& out) {
  out = SUM_Uuid();
  return text ? tbs_str_to_uuid(text, &out.uuid_) : TBS_ST_INVALID;
}

int SUM_Uuid::string(SUM_String& out) const {
  char text[TBS_UUID_STR_SIZE];
  out.assign(tbs_uuid_to_str(&uuid_, text));
  return 0;
}

bool SUM_Uuid::is_null() const { return tbs_uuid_eq(&uuid_, &TBS_UUID_NULL) != 0; }

// The view is reset first and takes its uuid only once the record is found, so a failed lookup
// leaves a default-constructed view and not the caller's earlier one.
int SUM_View::construct_from_tag(const char* tag, SUM_View& out) {
  out = SUM_View();
  if (!tag) return TBS_ST_INVALID;
  return vcs_call("SUM_View::construct_from_tag", [&]() -> int {
    if (int code = fail_point("SUM_View::construct_from_tag")) return code;
    ViewRecord r;
    if (!find_view_by_tag(tag, r)) return TBS_ST_NOT_FOUND;
    out.uuid_ = r.uuid;
    return 0;
  });
}

int SUM_View::construct_from_uuid(const SUM_Uuid& uuid, SUM_View& out) {
  out = SUM_View();
  return vcs_call("SUM_View::construct_from_uuid", [&]() -> int {
    if (int code = fail_point("SUM_View::construct_from_uuid")) return code;
    char text[TBS_UUID_STR_SIZE];
    ViewRecord r;
    if (!find_view_by_uuid(tbs_uuid_to_str(&uuid.uuid(), text), r)) return TBS_ST_NOT_FOUND;
    out.uuid_ = r.uuid;
    return 0;
  });
}

int SUM_View::construct_from_view_root(const SUM_String& root, SUM_View& out) {
  out = SUM_View();
  return vcs_call("SUM_View::construct_from_view_root", [&]() -> int {
    if (int code = fail_point("SUM_View::construct_from_view_root")) return code;
    // The path need not be the root itself: the enclosing copy area is searched for first, and its
    // root is what the registry is asked about.
    std::string area = find_copy_area_root(slash_path(root.string()), false);
    ViewRecord r;
    if (area.empty() || !find_view_by_root(area, r)) return TBS_ST_NOT_FOUND;
    out.uuid_ = r.uuid;
    return 0;
  });
}

// Common path of the calls that need the view's record. A null view is refused before any lookup,
// and body runs only when the record was found, its return value becoming the status. Nothing is
// cached between calls, so a changed tag or owner shows at the next call and a view no longer
// registered gives TBS_ST_NOT_FOUND.
template <class Body>
int SUM_View::read(const char* name, Body&& body) const {
  if (is_null()) return TBS_ST_INVALID;
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    ViewRecord r;
    if (!find_view_by_uuid(uuid_, r)) return TBS_ST_NOT_FOUND;
    return body(r);
  });
}

int SUM_View::is_sum_view(const SUM_View& view, bool& answer) { return view.is_sum_view_by_view(&answer); }

// Changes nothing: success only tells that the view is still registered. The flag is ignored.
int SUM_View::end(bool) const {
  return read("SUM_View::end", [](const ViewRecord&) { return 0; });
}

int SUM_View::start() const {
  return read("SUM_View::start", [](const ViewRecord&) { return 0; });
}

int SUM_View::tag(SUM_String& out, int) const {
  return read("SUM_View::tag", [&](const ViewRecord& r) {
    out.assign(r.tag);
    return 0;
  });
}

// Parses the stored text without asking the registry, so it also succeeds for a view whose record
// is gone.
int SUM_View::uuid(SUM_Uuid& out) const {
  if (is_null()) return TBS_ST_INVALID;
  return SUM_Uuid::construct_from_string(uuid_.c_str(), out);
}

int SUM_View::view_root(SUM_String& out) const {
  return read("SUM_View::view_root", [&](const ViewRecord& r) -> int {
    // A registered view without this word has no root to give, so TBS_ST_NOT_FOUND here does not
    // prove that the view is missing.
    if (!has_word(r.kind_words, "snapshot")) return TBS_ST_NOT_FOUND;
    out.assign(absolute_path(r.storage));
    return 0;
  });
}

// On success the caller owns the handle and releases it with view_free_handle, as known_vobs does.
int SUM_View::handle(view_handle_t* out) const {
  if (!out) return TBS_ST_INVALID;
  SUM_Uuid u;
  if (int code = uuid(u)) return code;
  return view_get_handle(&u.uuid(), out);
}

int SUM_View::config_spec(SUM_String& out) const {
  SharedText text;
  if (int code = view_config_spec_text(*this, text)) return code;
  out.assign(text.str());
  return 0;
}

// Hands out the record's SharedText, which config_spec then copies into a SUM_String. It runs
// under the method's name, so both entry points share one fail point.
int vcstore::view_config_spec_text(const SUM_View& view, SharedText& out) {
  SUM_Uuid uuid;
  if (int code = view.uuid(uuid)) return code;
  return vcs_call("SUM_View::config_spec", [&]() -> int {
    if (int code = fail_point("SUM_View::config_spec")) return code;
    char text[TBS_UUID_STR_SIZE];
    ViewRecord r;
    if (!find_view_by_uuid(tbs_uuid_to_str(&uuid.uuid(), text), r)) return TBS_ST_NOT_FOUND;
    out = r.config_spec;
    return 0;
  });
}

int SUM_View::set_config_spec(const SUM_String& spec) const {
  return read("SUM_View::set_config_spec", [&](const ViewRecord& r) {
    // Permission and text are both checked before the update, so that a refusal of either leaves
    // the stored spec as it was.
    require_view_change(r);
    check_config_spec(spec.string());
    update_view_config_spec(r.id, spec.string());
    return 0;
  });
}

// Gives the same answer as is_sum_view_by_view, from the registry record; no VOB is consulted.
int SUM_View::is_sum_view_by_vob(bool* answer) const { return is_sum_view_by_view(answer); }

int SUM_View::is_sum_view_by_rgy(bool* answer) const { return is_sum_view_by_view(answer); }

int SUM_View::is_sum_view_by_view(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return read("SUM_View::is_sum_view", [&](const ViewRecord& r) {
    *answer = has_word(r.kind_words, "sumview");
    return 0;
  });
}

int SUM_View::is_web_view_by_rgy(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return read("SUM_View::is_web_view_by_rgy", [&](const ViewRecord& r) {
    *answer = has_word(r.kind_words, "webview") && has_word(r.kind_words, "snapshot");
    return 0;
  });
}

int SUM_View::is_snapshot(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return read("SUM_View::is_snapshot", [&](const ViewRecord& r) {
    *answer = has_word(r.kind_words, "snapshot");
    return 0;
  });
}

int SUM_View::owned_by_me(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return read("SUM_View::owned_by_me", [&](const ViewRecord& r) {
    // An unknown identity gives the answer false with status 0, not an error.
    Identity me = current_identity();
    *answer = me.known && me.login == r.owner;
    return 0;
  });
}

// A view that may not be changed still returns 0; the refusal is in answer, and the status only
// tells whether the record could be read.
int SUM_View::may_change(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  return read("SUM_View::may_change", [&](const ViewRecord& r) {
    *answer = view_changeable(r);
    return 0;
  });
}

int SUM_View::check_change() const {
  return read("SUM_View::check_change", [&](const ViewRecord& r) {
    require_view_change(r);
    return 0;
  });
}

// Falls back to the uuid text when the tag cannot be read, so any view that is not null gets a
// name for messages.
int SUM_View::any_name(SUM_String& out) const {
  if (is_null()) return TBS_ST_INVALID;
  if (tag(out) == 0) return 0;
  out.assign(uuid_);
  return 0;
}

int SUM_View::known_vobs(SUM_VobList& out) const {
  out.clear();
  view_handle_t raw = nullptr;
  if (int code = handle(&raw)) return code;
  // Frees the handle on every way out, including the early returns inside the loop.
  std::unique_ptr<view_handle_s, void (*)(view_handle_t)> view(raw, view_free_handle);
  int cursor = 0;
  // Fetches up to 64 ids a round, with cursor carrying the position into the next one, until done
  // is set. An error midway returns its code and leaves the VOBs appended so far in out.
  for (int done = 0; !done;) {
    tbs_oid_t ids[64];
    int count = 0;
    if (int code = view_inventory_vobs(raw, cursor, 0, 64, ids, &count, &cursor, &done)) return code;
    for (int i = 0; i < count; ++i) {
      SUM_Vob vob;
      if (int code = SUM_Vob::construct_from_oid(ids[i], 1, vob)) return code;
      out.append(vob);
    }
  }
  return 0;
}

// Returns 1 for valid and 0 for not, unlike the status codes elsewhere. The status of read is
// dropped on purpose: a null or unregistered view leaves valid at 0. A view without the snapshot
// word needs only its record; a snapshot view must also have a copy area that opens and carries
// the same uuid.
int SUM_View::validate() const {
  int valid = 0;
  read("SUM_View::validate", [&](const ViewRecord& r) -> int {
    if (!has_word(r.kind_words, "snapshot")) {
      valid = 1;
      return 0;
    }
    ws_handle_t area = nullptr;
    if (ws_get_handle(absolute_path(r.storage).c_str(), 0, &area) != 0) return 0;
    tbs_uuid_t mine;
    // The area's uuid is reached through a pointer got from the handle, so the comparison comes
    // before the handle is freed.
    valid = tbs_str_to_uuid(r.uuid.c_str(), &mine) == 0 && tbs_uuid_eq(&mine, ws_get_view_uuid(area)) ? 1 : 0;
    ws_free_handle(area);
    return 0;
  });
  return valid;
}

int SUM_Vob::construct_from_oid(const tbs_oid_t& replica_oid, int, SUM_Vob& out) {
  out = SUM_Vob();
  return vob_ob_replica_oid_to_vobh(&replica_oid, &out.handle_);
}

// Tries the text as a tag first, so a tag wins over a path of the same spelling; only then is it
// taken as a path inside a copy area.
int SUM_Vob::construct_from_pname_or_tag(const char* text, int, SUM_Vob& out) {
  out = SUM_Vob();
  if (!text || !*text) return TBS_ST_INVALID;
  if (vob_ob_tag_to_vobh(text, &out.handle_) == 0) return 0;
  return vcs_call("SUM_Vob::construct_from_pname_or_tag", [&]() -> int {
    std::string path = slash_path(text);
    std::string root = find_copy_area_root(path, false);
    if (root.empty()) return TBS_ST_NOT_FOUND;
    // Cuts the root off so that the prefix lookup sees the path as the view names it: with root
    // "/w/a", "/w/a/vobs/x" becomes "/vobs/x".
    std::string rest = path.substr(root.size());
    char tag[1024];
    if (int code = vob_utl_lookup_vob_prefix(rest.c_str(), sizeof tag, tag, nullptr, nullptr, 0, nullptr, 0,
                                             nullptr, 0, nullptr, 0, nullptr))
      return code;
    return vob_ob_tag_to_vobh(tag, &out.handle_);
  });
}

// Reading the tag serves as the check of the handle; the text is discarded, and out stays empty
// when the read fails.
int SUM_Vob::construct_from_handle(vob_vob_h_t handle, SUM_Vob& out) {
  out = SUM_Vob();
  char tag[1024];
  if (int code = vob_ob_get_tag(handle, 0, sizeof tag, tag)) return code;
  out.handle_ = handle;
  return 0;
}

int SUM_Vob::tag(SUM_String& out) const {
  char text[1024];
  int code = vob_ob_get_tag(handle_, 0, sizeof text, text);
  if (code == 0) out.assign(text);
  return code;
}

int SUM_Vob::replica_oid(tbs_oid_t& out) const { return vob_ob_get_replica_oid(handle_, &out); }

// The answer is written even when the call fails, so callers look at the status before using it.
int SUM_Vob::is_replicated(bool* answer) const {
  int value = 0;
  if (!answer) return TBS_ST_INVALID;
  int code = vob_ob_is_replicated(handle_, &value);
  *answer = value != 0;
  return code;
}

int SUM_Vob::is_sum_pvob(bool* answer) const {
  int value = 0;
  if (!answer) return TBS_ST_INVALID;
  int code = vob_ob_is_pvob(handle_, &value);
  *answer = value != 0;
  return code;
}

int SUM_Vob::wk_obj(int wk, vob_dbid_t* dbid) const { return vob_ob_get_wk_obj(handle_, wk, dbid); }

// Pass an out other than this object, since it is reset before handle_ is read.
int SUM_Vob::admin_vob(int flags, SUM_Vob& out) const {
  out = SUM_Vob();
  vob_vob_h_t admin = nullptr;
  if (int code = vob_ob_get_admin_vob(handle_, flags, &admin)) return code;
  return construct_from_handle(admin, out);
}

int SUM_Vob::is_admin_vob(bool* answer) const {
  if (!answer) return TBS_ST_INVALID;
  int value = 0;
  const int code = vob_ob_is_admin_vob(handle_, &value);
  *answer = value != 0;
  return code;
}
