// WQW_WQase: tests on one path of a view, checkout listings and descriptions, cleartext, file information and
// chosen properties of an object.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/oxa/sum_utl.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_cltxt.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/view/view_ws_lookup.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/tbs_file_type.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

using namespace wqw_wqase_internal;

namespace {

// wqw_lib texts.
enum {
  // These numbers go to status.format together with wqw_lib(). The arguments at each call must
  // suit the text of that number, so a number cannot be exchanged without looking at its calls.
  k_msg_checkout_status = 6,
  k_msg_version_data = 7,
  k_msg_properties = 11,
  k_msg_view_info = 17,
  k_msg_call_failed = 49,
  k_msg_object_name = 51,
  k_msg_file_info = 157,
  k_msg_pred_fstat = 182,
  k_msg_pred_oid = 190,
  k_msg_pred_version = 191,
  k_msg_text_mode = 192,
};
// The libraries' own texts.
enum { k_tbs_area_mismatch = 55, k_tbs_file_too_large = 140 };
// Registry fields.
enum { k_fld_tag = 10, k_fld_view_uuid = 14 };

// The names of a path, whatever separators stand before, between or after them and without "." names:
// "sample",
// "/sample", "\\sample" and "sample/" are one path.
std::string path_names(const char* path) {
  // Names are gathered one by one and joined with "/", so "\\proj/./src/" gives "proj/src". A ".."
  // is kept as an ordinary name. The path must not be null.
  std::string out;
  std::string name;
  // The terminating zero is handled in the body like a separator, so the last name is added before
  // the function returns.
  for (const char* c = path;; ++c) {
    if (*c != '\0' && *c != '/' && *c != '\\') {
      name += *c;
      continue;
    }
    if (!name.empty() && name != ".") out += (out.empty() ? "" : "/") + name;
    name.clear();
    if (*c == '\0') return out;
  }
}

// Kinds in the gaps, such as 19, 21 to 23 and 25, get no fstat values in get_properties, which
// then leaves those properties empty without an error.
bool has_fstat(uint32_t kind) {
  return (kind >= 2 && kind <= 18) || kind == 20 || kind == 24 || (kind >= 26 && kind <= 34);
}

// A pool list of texts: each ended by a zero byte, the list by an empty text.
char* pool_list(WCM_MemPool& pool, const std::vector<std::string>& texts) {
  // The texts "a=1" and "b" become a=1, zero, b, zero, zero. No texts at all give a single zero
  // byte, which also reads as an empty string. An empty text among the others would end the list
  // early for a reader.
  std::string joined;
  for (const std::string& t : texts) {
    joined.append(t).push_back('\0');
  }
  joined.push_back('\0');
  // When the pool gives no memory the result is null, and the callers store that as the value.
  char* out = pool.charalloc(static_cast<unsigned>(joined.size()));
  if (out != nullptr) {
    std::memcpy(out, joined.data(), joined.size());
  }
  return out;
}

// The view tag of a view uuid in the region; NULL when it cannot be found.
char* view_tag_of(const char* region, const tbs_uuid_t& uuid, WCM_MemPool& pool) {
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entry = nullptr;
  int found = 0;
  const int code =
      rgy_findbyuuid_entry(RGY_VIEW_TAG, 0, region, k_fld_view_uuid, &uuid, &cursor, 1, &entry, &found);
  // One entry is enough, so the cursor is closed at once, whether or not the search succeeded.
  if (cursor != nullptr) {
    rgy_close_cursor(&cursor);
  }
  char* out = nullptr;
  char tag[256];
  if (code == 0 && found != 0 && entry != nullptr) {
    // The tag is copied to the pool before the entry is deleted below; the entry is deleted even
    // when its tag cannot be read.
    if (rgy_getstring_from_entry(entry, k_fld_tag, sizeof tag, tag) == 0) {
      out = pool.strdup(tag);
    }
    rgy_delete_entry(entry);
  }
  return out;
}

// A path without its version extension and without the element form of a folder ("<folder>/."),
// "/" separators.
void plain_path(std::string& path) {
  // The extension is cut in place by the C routine, which leaves the std::string at its old
  // length. The resize brings the length back in step, otherwise the test for a trailing "/."
  // would look at the old end.
  tbs_strip_ver_ext_chars(&path[0]);
  path.resize(std::strlen(path.c_str()));
  WQW_WQase::convert_pname_to_global(&path[0]);
  // Separators are already "/" here, so "\\proj\\src\\." ends as "/proj/src". The length test
  // keeps a bare "/." from becoming an empty path.
  if (path.size() > 2 && path.compare(path.size() - 2, 2, "/.") == 0) {
    path.resize(path.size() - 2);
  }
}

}  // namespace

// Shared by the tests on one path: it lists the path itself, not its contents, and hands back two
// numbers. Both are cleared first, so a failure, or a listing that finds nothing, leaves them at
// 0, which matches none of the kinds asked for.
int WQW_WQase::list_itself(const char* view_root, const char* path, int& entry_kind, int& object_kind,
                           WCM_Status& status) {
  entry_kind = 0;
  object_kind = 0;
  char full[k_path_size];
  if (!get_view_pname(view_root, path, full, status)) {
    return status.status();
  }
  // The entries live in this local pool and vanish on return, so just the two numbers are taken
  // out.
  WCM_MemPool pool;
  cmd_ls_ent_s* entries = nullptr;
  int n = 0;
  char dir[k_path_size];
  // Capturing of message text is switched off for this call and put back to its earlier setting
  // before the status is looked at, so no return can skip the restoring.
  const bool was_capturing = capture_msg_text(false);
  // Only the kinds are wanted here, not the version or link texts.
  get_ls_list(full, true, pool, &entries, n, dir, status, false);
  capture_msg_text(was_capturing);
  if (!status.is_ok()) {
    return status.status();
  }
  if (n > 0) {
    entry_kind = entries[0].kind;
    // Entry kind 3 is a link, for which the kind of the target counts. A link to a folder
    // therefore gives 3 and 2, a folder itself 2 and 2.
    object_kind = entries[0].kind == 3 ? entries[0].target_kind : entries[0].xstat.kind;
  }
  return 0;
}

// A link to a folder counts as a folder here. False also comes back when the listing fails, so a
// caller has to read the status to tell "no" from "unknown".
bool WQW_WQase::is_directory(const char* view_root, const char* path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_directory");
  int entry_kind = 0;
  int object_kind = 0;
  return list_itself(view_root, path, entry_kind, object_kind, status) == 0 &&
         (entry_kind == 2 || entry_kind == 3) && object_kind == 2;
}

// Answers from an object resolved earlier and so saves the listing. The shortcut needs a version
// that is not checked out, a path without a version extension and an element that agrees with the
// resolved one. Anything else, including a failure of these lookups, falls through to the listing
// without touching the status.
bool WQW_WQase::is_directory(const char* view_root, const char* path, const char* full,
                             const VobObjectInfo& resolved, WCM_Status& status) {
  if ((resolved.kind == VobObjectInfo::k_kind_directory_version ||
       resolved.kind == VobObjectInfo::k_kind_file_version) &&
      full != nullptr && std::strstr(full, TBS_VERSION_EXT) == nullptr) {
    // Starting at 1 treats the version as checked out until the lookup has said otherwise.
    int checked_out = 1;
    vob_dbid_t element = 0;
    if (vob_ver_is_checked_out(resolved.vob, resolved.dbid, &checked_out) == 0 && checked_out == 0 &&
        vob_ver_get_element(resolved.vob, resolved.dbid, &element) == 0 && element == resolved.element_dbid) {
      WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_directory");
      return resolved.kind == VobObjectInfo::k_kind_directory_version;
    }
  }
  return is_directory(view_root, path, status);
}

// Only the entry kind is tested, so the kind of the target does not matter.
bool WQW_WQase::is_slink(const char* view_root, const char* path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_slink");
  int entry_kind = 0;
  int object_kind = 0;
  return list_itself(view_root, path, entry_kind, object_kind, status) == 0 && entry_kind == 3;
}

// Links count as elements here. A path that is not found is an answer and not a failure, with one
// exception: a copy area that does not match is reported, since there the name may be missing for
// another reason.
bool WQW_WQase::is_element(const char* view_root, const char* path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_element");
  int entry_kind = 0;
  int object_kind = 0;
  const int code = list_itself(view_root, path, entry_kind, object_kind, status);
  if (code == WCM_STATUS_NOT_FOUND) {
    char full[k_path_size];
    // A status of its own keeps a failing join from replacing the result of the listing.
    WCM_Status join;
    char area_text[256];
    if (get_view_pname(view_root, path, full, join) &&
        view_ws_lookup_pn(full, 0, 1, 0, nullptr, sizeof area_text, area_text) == TBS_ST_AREA_MISMATCH) {
      status.set_status(TBS_ST_AREA_MISMATCH);
      status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_area_mismatch, full);
      return false;
    }
  }
  // "Not found" and 1003 are turned into a plain "no" by clearing the failure. The local code
  // keeps its value, so the return below is still false.
  if (status.status() == WCM_STATUS_NOT_FOUND || status.status() == 1003) {
    status.clear_failure();
  }
  return code == 0 && (entry_kind == 2 || entry_kind == 3);
}

bool WQW_WQase::is_vob_root(const char* view_root, const char* path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_vob_root");
  char root[k_path_size] = {};
  get_vob_root(view_root, path, root, status);
  // The path and the root are compared name by name: a root written without its leading separator, or with
  // a trailing one, is still the root.
  return status.is_ok() && path != nullptr && path_names(path) == path_names(root);
}

// Asks the repository layer directly and needs neither a view root nor a listing. An object that
// is not found gives 0 with an OK status, whether the resolving or the folder test reported it;
// other failures give 0 with their code.
int WQW_WQase::is_directory_fast(const char* path, WCM_Status& status) {
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  int code = vob_resolve_vob_obj(path, 1, 1, &vob, &dbid);
  int answer = 0;
  if (code == 0) {
    code = vob_obj_is_dir(vob, dbid, &answer);
  }
  if (code == WCM_STATUS_NOT_FOUND) {
    status.set_ok();
    return 0;
  }
  status.set_status(code);
  return code == 0 ? answer : 0;
}

// True only for a checkout held by the view that the path lies in, which checked_out_in_view
// decides. An object that is not a version gives false with no failure.
bool WQW_WQase::is_checked_out(const char* view_root, const char* path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_checked_out");
  char full[k_path_size];
  if (!get_view_pname(view_root, path, full, status)) {
    return false;
  }
  VobObjectInfo info;
  resolve_vob_obj(full, true, info, status);
  if (!status.is_ok() || !is_version_kind(info.kind)) {
    return false;
  }
  return checked_out_in_view(info, full, status);
}

bool WQW_WQase::checked_out_in_view(const VobObjectInfo& info, const char* full_path, WCM_Status& status) {
  vob_ckout_info_t checkout = {};
  // Finds the checkout record of the version first. If there is none the answer is false and the
  // status stays as the caller had it.
  const int code = vob_ver_get_ckout_info(info.vob, info.dbid, &checkout);
  if (code == WCM_STATUS_NOT_FOUND) {
    return false;
  }
  if (!status.set_status(code)) {
    status.format(wqw_lib(), k_msg_checkout_status, full_path, tbs_strerror(code));
    return false;
  }
  tbs_uuid_t view_uuid = {};
  // The view is derived from the path, not passed in, and its uuid is compared with the one in the
  // checkout record. A checkout made in another view of the same repository therefore gives false.
  const int view_code = cmd_utl_get_view_info(full_path, 0, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                              nullptr, &view_uuid);
  if (!status.set_status(view_code)) {
    status.format(wqw_lib(), k_msg_view_info, full_path, tbs_strerror(view_code));
    return false;
  }
  return tbs_uuid_eq(&checkout.view, &view_uuid) != 0;
}

// Tells whether the branch has moved on since the checkout. If b.c was checked out from /trunk/1
// and /trunk/2 now exists, the answer is true until a merge from /trunk/2 to the checkout is
// recorded. False is also returned on failure, with the code in the status.
bool WQW_WQase::needs_latest_merge(const char* path, const VobObjectInfo* info, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "needs_latest_merge");
  VobObjectInfo object;
  if (info != nullptr) {
    object = *info;
  } else {
    resolve_vob_obj(path, true, object, status);
    if (!status.is_ok()) {
      return false;
    }
  }
  // Identifiers already known are used as they are, and zero means they must be looked up. The
  // records built by get_checkouts carry the predecessor but no branch, so they need just the
  // branch lookup.
  vob_dbid_t pred = object.pred_dbid;
  vob_dbid_t branch = object.branch_dbid;
  vob_dbid_t latest = 0;
  // The order matters: the branch is taken from the predecessor, and the latest version from that
  // branch. Each step runs only if the one before it succeeded.
  if ((pred == 0 && !status.set_status(vob_ver_get_pred_ver(object.vob, object.dbid, &pred))) ||
      (branch == 0 && !status.set_status(vob_ver_get_branch(object.vob, pred, &branch))) ||
      !status.set_status(vob_branch_get_latest_ver(object.vob, branch, &latest))) {
    return false;
  }
  // The checkout was made from the latest version, so there is nothing newer to merge.
  if (latest == pred) {
    return false;
  }
  vob_dbid_t merge = 0;
  // The merge is sought from the latest version to this one. "Not found" is the one outcome that
  // means a merge is needed; a merge that is found sets the status to OK and gives false.
  const int code = vob_ver_find_merge(object.vob, latest, object.dbid, &merge);
  if (code == WCM_STATUS_NOT_FOUND) {
    return true;
  }
  status.set_status(code);
  return false;
}

// The path is assigned only on success, after plain_path has cleaned it; on failure the caller's
// text is left as it was.
void WQW_WQase::fso_to_pathname(const SUM_FileSystemObject& object, const SUM_View& view, unsigned flags,
                                SUM_String& path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "fso_to_pathname");
  status.set_ok();
  SUM_String text;
  if (!status.set_status(object.pathname(view, flags, text))) {
    return;
  }
  std::string plain = text.string();
  plain_path(plain);
  path.assign(plain);
}

void WQW_WQase::fso_to_pathname(const SUM_FileSystemObject& object, const SUM_View& view, SUM_String& path,
                                WCM_Status& status) {
  fso_to_pathname(object, view, 2048, path, status);
}

// Gathers checkouts in one of three scopes. With object_only just the path itself is asked;
// otherwise a path is searched below, as a whole repository if it is a root. Without a path the
// repositories of the view are searched, and the search is then limited to this view whatever the
// caller passed.
void WQW_WQase::get_checkouts(const char* view_root, const char* path, const char* qualifier,
                              bool this_view_only, bool object_only, WCM_MemPool& pool, CheckoutInfo** out,
                              int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_checkouts");
  *out = nullptr;
  // The results are cleared here and filled in at the very end, so each early return leaves an
  // empty list, whatever had been gathered.
  count = 0;
  wqw_check_cmd_area(pool);
  // The request is zeroed, so the scope fields not set below stay off.
  cmd_lscheckout_args_t request{};
  request.kind = CMD_LSCHECKOUT_KIND;
  request.area = pool.get_area();
  request.qualifier = qualifier;
  request.this_view_only = this_view_only ? 1 : 0;
  const bool have_path = path != nullptr && path[0] != '\0';
  if (object_only) {
    request.object_only = 1;
  } else if (have_path) {
    const bool root = is_vob_root(view_root, path, status);
    if (!status.is_ok()) {
      return;
    }
    (root ? request.whole_vob : request.recursive) = 1;
  } else {
    request.whole_vob = 1;
    request.this_view_only = 1;
    this_view_only = true;
  }
  // The paths still to be searched. It starts with the one path, or with the repositories of the
  // view, and can grow while it is worked through.
  std::vector<char*> work;
  if (have_path) {
    char full[k_path_size];
    if (!get_view_pname(view_root, path, full, status)) {
      return;
    }
    work.push_back(pool.strdup(full));
  } else {
    char** roots = nullptr;
    int n = 0;
    get_vobs_from_view(view_root, pool, &roots, n, status);
    // A view without repositories gives an empty list and no failure. It also means work[0] exists
    // when it is read below.
    if (!status.is_ok() || n == 0) {
      return;
    }
    work.assign(roots, roots + n);
  }
  char common_tag[256] = {};
  const char* region = nullptr;
  // When only this view counts, one tag serves for the whole list and is looked up once, from the
  // first path. Otherwise the checkouts may belong to different views, and the region is needed to
  // find the tag of each.
  if (this_view_only) {
    if (!status.set_status(cmd_utl_get_view_tag(work[0], 0, sizeof common_tag, common_tag))) {
      return;
    }
  } else if (!status.set_status(rgy_get_default_region(&region))) {
    return;
  }
  const size_t root_length = view_root != nullptr ? std::strlen(view_root) : 0;
  CheckoutInfo* list = nullptr;
  int used = 0;
  // The loop goes by index because names found on the way are appended to the vector, which would
  // invalidate iterators.
  for (size_t w = 0; w < work.size(); ++w) {
    cmd_lscheckout_rec_t* records = nullptr;
    int n = 0;
    char** names = nullptr;
    int name_count = 0;
    const int code = cmd_lscheckout_get_list(&request, work[w], 1, &records, &n, &names, &name_count);
    if (!status.set_status(code)) {
      status.format(wqw_lib(), k_msg_checkout_status, work[w], tbs_strerror(code));
      return;
    }
    // The pool is told both the old and the new size: with 3 entries so far and 2 new records the
    // list grows from 3 to 5. A null result is an error only if there were records to store.
    void* grown = pool.realloc(list, static_cast<unsigned>(used * sizeof(CheckoutInfo)),
                               static_cast<unsigned>((used + n) * sizeof(CheckoutInfo)));
    if (grown == nullptr && n > 0) {
      status.set_status(1062);
      return;
    }
    list = static_cast<CheckoutInfo*>(grown);
    for (int i = 0; i < n; ++i) {
      const cmd_lscheckout_rec_t& record = records[i];
      // The reference holds only within this round, since growing the list for the next path may
      // move it.
      CheckoutInfo& entry = list[used++];
      // The new part of the grown list is not zeroed by the realloc, and the flags below are added
      // bit by bit, so the entry has to start from zero.
      std::memset(&entry, 0, sizeof entry);
      if (is_directory(nullptr, record.path, status)) {
        entry.flags |= CHECKOUT_DIR;
      }
      // The view root is taken off only where the path begins with it: a checkout of another view keeps
      // its whole path.
      const char* shown = record.path;
      // With the root "/v/alice", the path "/v/alice/proj/b.c" is shown as "/proj/b.c". A path
      // equal to the root is not cut, as nothing would be left of it.
      if (root_length > 0 && std::strlen(shown) > root_length &&
          std::strncmp(shown, view_root, root_length) == 0) {
        shown += root_length;
      }
      entry.path = pool.strdup(shown);
      convert_pname_to_global(entry.path);
      // For a checkout of another view the tag is null if the registry has none for its uuid.
      entry.view_tag = this_view_only ? pool.strdup(common_tag) : view_tag_of(region, record.view, pool);
      // The comment is taken over as a pointer, not copied like the path and the tag.
      entry.comment = record.comment;
      if (record.reserved != 0) {
        entry.flags |= CHECKOUT_RESERVED;
      }
      // Each entry gets its own zeroed object, so callers can go on working with it without
      // resolving the path again. Fields the record does not supply, such as the kind and the
      // branch, stay 0.
      auto* object = static_cast<VobObjectInfo*>(pool.calloc(sizeof(VobObjectInfo)));
      if (object == nullptr) {
        status.set_status(1062);
        return;
      }
      object->vob = record.vob;
      tbs_uuid_t replica;
      // The replica is extra information: if it cannot be read, its bytes stay zero and the entry
      // is kept.
      if (vob_ob_get_replica_uuid(record.vob, &replica) == 0) {
        std::memcpy(object->replica_uuid, &replica, sizeof object->replica_uuid);
      }
      object->element_dbid = static_cast<uint32_t>(record.element);
      object->dbid = static_cast<uint32_t>(record.version);
      object->pred_dbid = static_cast<uint32_t>(record.predecessor);
      entry.object = object;
      // A separate status is used on purpose: if the merge question cannot be answered the flag
      // stays off, and the listing goes on.
      WCM_Status merge_status;
      if (needs_latest_merge(record.path, object, merge_status)) {
        entry.flags |= CHECKOUT_NEEDS_MERGE;
      }
    }
    // Further names reported for this path are queued as paths below it, "<path>/<name>", and
    // searched in a later round with the same request.
    for (int i = 0; i < name_count; ++i) {
      work.push_back(pool.strcat(3, work[w], "/", names[i]));
    }
  }
  *out = list;
  count = used;
}

// Lists the versions of an activity that are still checked out. Unlike get_checkouts it goes by
// each version's own view, fills in that view's uuid, and sets neither the reserved nor the merge
// flag, nor an object.
void WQW_WQase::get_activity_checkouts(const SUM_Activity& activity, WCM_MemPool& pool, CheckoutInfo** out,
                                       int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_activity_checkouts");
  status.set_ok();
  *out = nullptr;
  count = 0;
  SUM_VersionList versions;
  if (!status.set_status(activity.change_set(versions))) {
    return;
  }
  SUM_VersionList checked_out;
  for (const SUM_Version& version : versions) {
    bool answer = false;
    if (!status.set_status(version.is_checked_out(&answer))) {
      return;
    }
    if (answer) {
      checked_out.append(version);
    }
  }
  // An activity with nothing checked out is a normal case: empty list, OK status. The sorting and
  // the allocation below thus have at least one version.
  if (checked_out.is_empty()) {
    return;
  }
  // Type 3 is a folder version, the same number that sets CHECKOUT_DIR below.
  const int directories[] = {3};
  const int files[] = {8};
  int first_group = 0;
  if (!status.set_status(
          sum_utl_sort_versions_by_mtype(checked_out, directories, 1, files, 1, nullptr, &first_group))) {
    return;
  }
  // File versions first, then folder versions, each group in reverse.
  std::vector<SUM_Version> ordered;
  // first_group is where the second group starts. Sorted as D1 D2 F1 F2 with first_group 2, the
  // list comes out as F2 F1 D2 D1.
  for (int i = checked_out.count() - 1; i >= first_group; --i) {
    ordered.push_back(checked_out.at(i));
  }
  for (int i = first_group - 1; i >= 0; --i) {
    ordered.push_back(checked_out.at(i));
  }
  auto* list =
      static_cast<CheckoutInfo*>(pool.calloc(static_cast<unsigned>(ordered.size() * sizeof(CheckoutInfo))));
  if (list == nullptr) {
    status.set_status(1062);
    return;
  }
  for (size_t i = 0; i < ordered.size(); ++i) {
    const SUM_Version& version = ordered[i];
    CheckoutInfo& entry = list[i];
    SUM_View view;
    SUM_Uuid uuid;
    SUM_String tag;
    SUM_Element element;
    SUM_String path;
    SUM_String comment;
    int mtype = 0;
    // The view that holds the checkout comes first, because the uuid, the tag and the path are all
    // taken from it.
    if (!status.set_status(version.get_checked_out_to_view(view)) || !status.set_status(view.uuid(uuid))) {
      return;
    }
    std::memcpy(entry.view_uuid, &uuid.uuid(), sizeof entry.view_uuid);
    const int tag_code = view.tag(tag, 0);
    // A view without a tag gives an empty tag text and is no failure; any other error ends the
    // listing.
    if (tag_code == WCM_STATUS_NOT_FOUND) {
      tag = SUM_String("");
    } else if (!status.set_status(tag_code)) {
      return;
    }
    entry.view_tag = pool.strdup(tag.string());
    if (!status.set_status(version.element(element)) ||
        !status.set_status(element.pathname(view, 2818, path))) {
      return;
    }
    // The path of a folder element may end in "/.", which plain_path removes along with any
    // version extension.
    std::string plain = path.string();
    plain_path(plain);
    entry.path = pool.strdup(plain.c_str());
    if (!status.set_status(version.description(comment)) || !status.set_status(version.mtype(&mtype))) {
      return;
    }
    entry.comment = pool.strdup(comment.string());
    entry.flags = mtype == 3 ? CHECKOUT_DIR : 0;
  }
  status.set_ok();
  *out = list;
  count = static_cast<int>(ordered.size());
}

// Null has two meanings, told apart by the status: OK says that this view has no checkout of the
// element, a failure says that the description could not be made. A partly filled result is not
// returned.
WQW_FsoDescription::Checkout* WQW_WQase::describe_checkout(const char* path, const SUM_View& view,
                                                           WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "describe_checkout");
  auto* result =
      static_cast<WQW_FsoDescription::Checkout*>(pool.calloc(sizeof(WQW_FsoDescription::Checkout)));
  if (result == nullptr) {
    status.set_status(1062);
    return nullptr;
  }
  result->predecessor_version = pool.strdup("");
  VobObjectInfo info;
  resolve_vob_obj(path, true, info, status);
  if (!status.is_ok()) {
    return nullptr;
  }
  // The merge question has its own status, so failing to answer it counts as "no merge needed" and
  // does not spoil the description.
  WCM_Status merge_status;
  result->needs_merge = needs_latest_merge(path, &info, merge_status) ? 1 : 0;
  SUM_Uuid uuid;
  if (!status.set_status(view.uuid(uuid))) {
    return nullptr;
  }
  vob_ckout_info_t checkout;
  // The checkout is looked up by element and view, so it belongs to the view passed in even if
  // other views have the same element checked out.
  const int code = vob_elem_get_ckout(info.vob, info.element_dbid, &uuid.uuid(), &checkout);
  if (code == WCM_STATUS_NOT_FOUND) {
    return nullptr;
  }
  if (!status.set_status(code)) {
    return nullptr;
  }
  result->reserved = checkout.reserved != 0 ? 1 : 0;
  tbs_oid_t oid;
  if (!status.set_status(vob_obj_get_oid(info.vob, checkout.predecessor, &oid))) {
    status.format(wqw_lib(), k_msg_pred_oid, path, tbs_strerror(status.status()));
    return nullptr;
  }
  unsigned char bytes[16];
  std::memcpy(bytes, &oid, sizeof bytes);
  result->predecessor_oid = SUM_Oid(bytes);
  char text[k_path_size];
  if (!status.set_status(vob_ver_get_idstr(info.vob, checkout.predecessor, sizeof text, text))) {
    status.format(wqw_lib(), k_msg_pred_version, path, tbs_strerror(status.status()));
    return nullptr;
  }
  convert_pname_to_global(text);
  result->predecessor_version = pool.strdup(text);
  view_handle_t handle = nullptr;
  if (!status.set_status(view.handle(&handle))) {
    return nullptr;
  }
  int mode = 0;
  const int mode_code = view_get_text_mode(handle, &mode);
  // The handle is released before the code is examined, so the failing way out does not leak it.
  view_free_handle(handle);
  if (!status.set_status(mode_code)) {
    SUM_String name;
    view.any_name(name);
    status.format(wqw_lib(), k_msg_text_mode, name.string(), tbs_strerror(mode_code));
    return nullptr;
  }
  vob_fstat_t fstat;
  // The size and the time are those of the predecessor, not of the checked-out file. The view's
  // text mode is passed on, which is why it had to be read first.
  if (!status.set_status(vob_obj_get_fstat_db(info.vob, checkout.predecessor, mode, &fstat))) {
    status.format(wqw_lib(), k_msg_pred_fstat, path, tbs_strerror(status.status()));
    return nullptr;
  }
  result->predecessor_mtime = round_time(fstat.mtime, fstat.mtime_usec);
  result->predecessor_size = fstat.size;
  SUM_String root;
  if (!status.set_status(view.view_root(root))) {
    return nullptr;
  }
  // For tracing only: what the copy area has of the name.
  const char* relative = path + std::min(std::strlen(path), root.length());
  if (*relative == '/' || *relative == '\\') {
    ++relative;
  }
  // The area is opened even when nothing is traced, and if that fails the whole description is
  // null.
  WQW_WsHandle area(root.string(), status);
  if (area.get() == nullptr) {
    return nullptr;
  }
  if (trace.shouldTrace(4)) {
    view_attr_t attr;
    unsigned flags = 0;
    int rule = 0;
    const int lookup = ws_lookup_ext(area.get(), relative, 1, 1, 0, &attr, &flags, &rule);
    // A failing lookup is only traced; it changes neither the result nor the status.
    if (lookup != 0) {
      trace.writeTrace("ws_lookup_ext failed for checkout: %s : %s\n", relative, tbs_strerror(lookup));
    } else {
      // The folder part is traced: "proj/src/b.c" gives "proj/src", and a name without a separator
      // gives ".".
      std::string dir(relative);
      const size_t slash = dir.find_last_of("/\\");
      dir = slash == std::string::npos ? "." : dir.substr(0, slash);
      char oid_text[TBS_UUID_STR_SIZE];
      trace.writeTrace("checkout out: %s\n", dir.empty() ? "." : dir.c_str());
      trace.writeTrace("oid from frozen lookup: %s\n", tbs_oid_to_str(&attr.version, oid_text));
      trace.writeTrace("frozen name state: %d\n", (flags & VIEW_NAME_FROZEN) != 0 ? 1 : 0);
    }
  }
  return result;
}

// Hands out the name of the file with the version's text and, with it, the handle it came from.
// The name is not copied, so the caller must finish with it before passing the handle to
// free_cleartext. On failure both are null.
const char* WQW_WQase::get_cleartext(const char* view_root, const char* path, void** handle,
                                     WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_cleartext");
  *handle = nullptr;
  char full[k_path_size];
  if (!get_view_pname(view_root, path, full, status)) {
    return nullptr;
  }
  view_cltxt_handle_t h = nullptr;
  const char* pname = nullptr;
  int code = view_cltxt_get_handle(full, &h);
  if (code == 0) {
    code = view_cltxt_get_pname(h, nullptr, &pname);
    if (code != 0) {
      // The handle exists but has no name to give, so it is freed here; the caller would not learn
      // of it.
      view_cltxt_free_handle(&h);
    }
  }
  if (!status.set_status(code)) {
    // Code 1071 is passed on without a formatted text, so a caller sees the bare code.
    if (code != 1071) {
      status.format(wqw_lib(), k_msg_version_data, full, tbs_strerror(code));
    }
    return nullptr;
  }
  *handle = h;
  return pname;
}

// Null is accepted, so the handle of a failed get_cleartext may be passed as it is. The caller's
// own pointer is not cleared, and a handle must not be passed twice.
void WQW_WQase::free_cleartext(void* handle) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "free_cleartext");
  if (handle != nullptr) {
    view_cltxt_handle_t h = static_cast<view_cltxt_handle_t>(handle);
    view_cltxt_free_handle(&h);
  }
}

// With a local file the type is found from the name and the content, and the size is filled in;
// without one the name alone has to do and the size stays 0.
void WQW_WQase::get_file_info(const char* name, const char* local_path, const char* magic_path,
                              WCM_MemPool& pool, FileInfo& info, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_file_info");
  info.size = 0;
  info.eltype = nullptr;
  status.set_ok();
  const bool local = local_path != nullptr && local_path[0] != '\0';
  fileutl_stat_t st{};
  // A negative value means that no file is open, which is what the test before the close at the
  // end relies on.
  int fd = -2;
  if (local) {
    if (fileutl_stat(local_path, 1, &st) != 0) {
      status.set_status(tbs_errno2status(errno));
      status.format(wqw_lib(), k_msg_file_info, local_path, status.strerror());
      return;
    }
    // The size is checked before it is narrowed to 32 bits below, where a larger one would be cut
    // without notice.
    if (fileutl_chk_large_file_overflow(st.size, local_path) != 0) {
      status.set_status(1077);
      status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_file_too_large, local_path);
      return;
    }
    info.size = static_cast<uint32_t>(st.size);
    fd = ::open(local_path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
      status.set_status(tbs_errno2status(errno));
      status.format(wqw_lib(), k_msg_file_info, local_path, status.strerror());
      return;
    }
  }
  char type_name[k_path_size];
  // A copy is made because the extension is cut off in place; the type is to be judged by the
  // plain file name.
  strutl_cpy_buf(type_name, name != nullptr ? name : "", sizeof type_name);
  // An empty search text would match at the very start and cut the whole name away, hence the
  // fallback when no extension text is set.
  char* ext = std::strstr(type_name, s_ext_string[0] != '\0' ? s_ext_string : "^^");
  if (ext != nullptr) {
    *ext = '\0';
  }
  char* eltype = nullptr;
  if (tbs_file_type_opt_magic(type_name, fd, local ? &st : nullptr, local ? 7 : 1, magic_path,
                              pool.get_area(), &eltype) != 0) {
    // An undetermined type is reported as "not found", but the size already filled in stays
    // usable, and the file is still closed below.
    status.set_status(WCM_STATUS_NOT_FOUND);
    eltype = nullptr;
  }
  info.eltype = eltype;
  if (fd >= 0) {
    ::close(fd);
  }
}

// Resolves the object once and then fills one entry per requested type, in the order asked for. A
// property that does not apply to the object's kind keeps a null value and is no error, whereas a
// real failure drops the whole result.
void WQW_WQase::get_properties(const char* view_root, const char* object, bool element_itself,
                               const PropertyType* types, int type_count, WCM_MemPool& pool, Property** out,
                               int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_properties");
  *out = nullptr;
  count = 0;
  const bool is_path = is_pname(object, status);
  if (!status.is_ok()) {
    return;
  }
  char name[k_path_size];
  char root[k_path_size] = {};
  const char* used_root = view_root;
  if (is_path) {
    // Without a view root the path must contain its own, which is split off and later used for the
    // names. With one, the path is joined to it.
    if (view_root == nullptr || view_root[0] == '\0') {
      const char* rest = nullptr;
      split_view_vob_pname(object, root, &rest, status);
      if (!status.is_ok()) {
        return;
      }
      used_root = root;
      strutl_cpy_buf(name, object, sizeof name);
    } else if (!get_view_pname(view_root, object, name, status)) {
      return;
    }
  } else {
    strutl_cpy_buf(name, object != nullptr ? object : "", sizeof name);
  }
  VobObjectInfo info;
  resolve_vob_obj(name, is_path, info, status);
  if (!status.is_ok()) {
    return;
  }
  // A path resolves to a version; here the question is moved to its element by swapping the
  // identifier and the kind, 3 becoming 2 and anything else 5. The cases below then test the new
  // kind.
  if (element_itself) {
    if (info.element_dbid == 0) {
      status.set_status(WCM_STATUS_ERROR);
      status.format(wqw_lib(), k_msg_properties, name);
      return;
    }
    info.dbid = info.element_dbid;
    info.kind = info.kind == 3 ? 2 : 5;
  }
  static PropertyType all_types[14];
  // A null list of types asks for the whole set, numbers 0 to 13, and the count passed in is
  // ignored.
  if (types == nullptr) {
    for (int i = 0; i < 14; ++i) {
      all_types[i] = static_cast<PropertyType>(i);
    }
    types = all_types;
    type_count = 14;
  }
  if (type_count <= 0) {
    return;
  }
  // Zeroed memory is what makes an entry without a value read as null and as no list.
  auto* list = static_cast<Property*>(pool.calloc(static_cast<unsigned>(type_count * sizeof(Property))));
  if (list == nullptr) {
    status.set_status(1062);
    return;
  }
  // The creation event and the fstat texts are read at the first property that needs them and
  // reused by the rest, so asking for user, time and comment costs one read.
  VobEventInfo event;
  bool have_event = false;
  vob_fstat_t fstat;
  char fstat_texts[5][k_path_size];
  bool have_fstat = false;
  for (int i = 0; i < type_count; ++i) {
    Property& p = list[i];
    p.type = types[i];
    const uint32_t kind = info.kind;
    switch (types[i]) {
      case PROPERTY_NAME: {
        char text[k_path_size];
        get_obj_name(info, used_root, true, false, true, text, status);
        if (status.is_ok()) {
          p.value = pool.strdup(text);
        }
        break;
      }
      case PROPERTY_USER:
      case PROPERTY_TIME:
      case PROPERTY_COMMENT:
        if (!have_event) {
          get_creation_event(info, pool, event, status);
          have_event = status.is_ok();
        }
        if (have_event) {
          char number[32];
          // The time is reduced to its low 32 bits and printed as a signed decimal number.
          std::snprintf(number, sizeof number, "%d", static_cast<int>(static_cast<uint32_t>(event.time)));
          p.value =
              pool.strdup(types[i] == PROPERTY_USER   ? (event.user != nullptr ? event.user : "")
                          : types[i] == PROPERTY_TIME ? number
                                                      : (event.comment != nullptr ? event.comment : ""));
        }
        break;
      case PROPERTY_ATTRIBUTES:
        if (has_attributes(kind)) {
          cmd_utl_attr_t* records = nullptr;
          int n = 0;
          const int code = cmd_utl_get_attrs(info.vob, info.dbid, 0, -1, pool.get_area(), &records, &n);
          // No attributes is a normal result: the count is set to 0 and the value becomes an empty
          // list.
          if (code == WCM_STATUS_NOT_FOUND || code == WCM_STATUS_NOT_FOUND_NO_ERRNO) {
            n = 0;
          } else if (!status.set_status(code)) {
            status.format(wqw_lib(), k_msg_call_failed, "cmd_utl_get_attrs");
            break;
          }
          std::vector<std::string> texts;
          // The loop stops at the first attribute whose name or value cannot be read, and the
          // value is then not set at all.
          for (int a = 0; a < n && status.is_ok(); ++a) {
            char attr_name[256];
            char* value = nullptr;
            if (!status.set_status(
                    vob_obj_get_name(info.vob, records[a].type, sizeof attr_name, attr_name))) {
              status.format(wqw_lib(), k_msg_object_name, static_cast<int>(records[a].type),
                            status.strerror());
            } else if (!status.set_status(
                           vob_val_value_to_str(&records[a].value, 1, pool.get_area(), &value))) {
              status.format(wqw_lib(), k_msg_call_failed, "vob_val_value_to_str");
            } else {
              texts.push_back(std::string(attr_name) + "=" + value);
            }
          }
          if (status.is_ok()) {
            p.value = pool_list(pool, texts);
            // With no texts the value is one empty string and is_list is 0, so a reader may take
            // it as plain text.
            p.is_list = texts.empty() ? 0 : 1;
          }
        }
        break;
      case PROPERTY_LABELS:
        if (is_version_kind(kind)) {
          vob_dbid_t* labels = nullptr;
          int n = 0;
          const int code = cmd_utl_get_labels(info.vob, info.dbid, -1, pool.get_area(), &labels, &n);
          // As with the attributes, a version without labels is no failure.
          if (code == WCM_STATUS_NOT_FOUND || code == WCM_STATUS_NOT_FOUND_NO_ERRNO) {
            n = 0;
          } else if (!status.set_status(code)) {
            status.format(wqw_lib(), k_msg_call_failed, "cmd_utl_get_labels");
            break;
          }
          std::vector<std::string> texts;
          for (int l = 0; l < n && status.is_ok(); ++l) {
            char label[256];
            if (!status.set_status(vob_obj_get_name(info.vob, labels[l], sizeof label, label))) {
              status.format(wqw_lib(), k_msg_object_name, static_cast<int>(labels[l]), status.strerror());
            } else {
              texts.push_back(label);
            }
          }
          if (status.is_ok()) {
            p.value = pool_list(pool, texts);
            p.is_list = texts.empty() ? 0 : 1;
          }
        }
        break;
      case PROPERTY_HYPERLINKS:
        if (has_hyperlinks(kind)) {
          int n = 0;
          char** hyperlinks = nullptr;
          collect_hyperlinks(info, info.dbid, name, pool, n, hyperlinks, status);
          // The list mark is set even when there are no hyperlinks, in which case the value stays
          // null; attributes and labels behave differently there.
          p.is_list = 1;
          if (status.is_ok() && n > 0) {
            p.value = pool_list(pool, std::vector<std::string>(hyperlinks, hyperlinks + n));
          }
        }
        break;
      case PROPERTY_ELEMENT_TYPE:
        // The type belongs to the element, so a version is answered through its element, and an
        // object without one gets no value.
        if (info.element_dbid != 0) {
          vob_dbid_t type = 0;
          char type_name[256];
          if (!status.set_status(vob_obj_get_type(info.vob, info.element_dbid, &type))) {
            status.format(wqw_lib(), k_msg_call_failed, "vob_obj_get_type");
          } else if (!status.set_status(vob_type_get_name(info.vob, type, sizeof type_name, type_name))) {
            status.format(wqw_lib(), k_msg_call_failed, "vob_type_get_name");
          } else {
            p.value = pool.strdup(type_name);
          }
        }
        break;
      case PROPERTY_PREDECESSOR:
        if (is_version_kind(kind)) {
          vob_dbid_t pred = info.pred_dbid;
          // A failing lookup is treated as "no predecessor": the value stays null and the status
          // is not touched.
          if (pred == 0 && vob_ver_get_pred_ver(info.vob, info.dbid, &pred) != 0) {
            pred = 0;
          }
          if (pred != 0) {
            // The name is made from a copy of the object with the identifier exchanged. The copied
            // predecessor belonged to the version itself, so it is cleared.
            VobObjectInfo predecessor = info;
            predecessor.dbid = static_cast<uint32_t>(pred);
            predecessor.pred_dbid = 0;
            char text[k_path_size];
            get_obj_name(predecessor, used_root, true, false, true, text, status);
            if (status.is_ok()) {
              p.value = pool.strdup(text);
            }
          }
        }
        break;
      case PROPERTY_FSTAT_1:
      case PROPERTY_FSTAT_2:
      case PROPERTY_FSTAT_3:
      case PROPERTY_FSTAT_4:
      case PROPERTY_FSTAT_5:
        if (has_fstat(kind)) {
          if (!have_fstat) {
            if (!status.set_status(vob_obj_get_fstat_db(info.vob, info.dbid, 0, &fstat))) {
              status.format(wqw_lib(), k_msg_call_failed, "vob_obj_get_fstat_db");
              break;
            }
            cmd_utl_format_fstat(&fstat, k_path_size, fstat_texts[0], fstat_texts[1], fstat_texts[2],
                                 fstat_texts[3], fstat_texts[4]);
            have_fstat = true;
          }
          // 9 the first output, 11 the second, 10 the third, 12 the fourth, 13 the fifth.
          static const int output_of_type[5] = {0, 2, 1, 3, 4};
          // For type 10 the index is 1, which picks output 2, the third text.
          p.value = pool.strdup(fstat_texts[output_of_type[types[i] - PROPERTY_FSTAT_1]]);
        }
        break;
      default: break;
    }
    // A break inside a case only leaves the switch, so failures are caught here. The caller then
    // sees null and 0, not the entries filled so far.
    if (!status.is_ok()) {
      return;
    }
  }
  *out = list;
  count = type_count;
}
