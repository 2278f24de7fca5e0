// WQW_WQase: the view list, view look-ups, making, removing and ending views, and reading and setting config
// specs.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/wqw_paths.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_product.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/credutl.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_selector.h"

using namespace wqw_wqase_internal;

namespace {

// Stands in a tag entry for a view without a global path. create_view writes it, get_view_list
// hands it out as NULL and lookup_view as an empty string, so callers of those two do not see the
// marker.
const char k_no_gpath[] = "<no-gpath>";

// Registry field numbers.
enum {
  // The uuid field is in both the tag entry and the object entry of a view and is what joins them.
  // Tag and global path are read from the tag entry, the host path from the object entry.
  k_fld_global_path = 2,
  k_fld_host = 3,
  k_fld_host_path = 5,
  k_fld_tag = 10,
  k_fld_uuid = 14,
  k_fld_properties = 18,
  k_fld_owner = 23
};

// wqw_lib texts.
enum {
  k_msg_new_view_config = 1,
  k_msg_view_rebase = 12,
  k_msg_view_activity = 14,
  k_msg_view_stream = 19,
  k_msg_set_activity = 35,
  k_msg_config_view_rebasing = 38,
  k_msg_cspec_sync = 167,
  k_msg_view_config = 15,
  k_msg_view_cspec = 16,
  k_msg_view_info = 17,
  k_msg_view_list = 21,
  k_msg_view_create = 29,
  k_msg_view_remove = 31,
  k_msg_set_cspec = 36,
  k_msg_invalid_argument = 46,
  k_msg_call_failed = 49,
  k_msg_view_attribute = 52,
  k_msg_view_server_missing = 72,
  k_msg_view_and_stream = 73,
  k_msg_view_end = 156,
  k_msg_integration_running = 248,
  k_msg_integration_unknown = 249,
};
// The libraries' own texts.
enum { k_tbs_write_failed = 21, k_tbs_unexpected_value = 38, k_tbs_tmpfile_failed = 127 };

// The folders of an absolute path that do not exist yet, deepest first: those a making of the path makes.
std::vector<std::string> missing_folders(const char* path) {
  // Must run before the path is made, as afterwards nothing is missing. If just /srv exists,
  // /srv/v/a gives /srv/v/a and then /srv/v.
  std::vector<std::string> missing;
  std::string current = path;
  while (current.size() > 1 && current.back() == '/') current.pop_back();
  struct stat st;
  // lstat does not follow a link in the last place, so a dangling link counts as existing. An
  // error other than ENOENT ends the walk, so a folder that cannot be examined is never listed as
  // one to be taken back.
  while (current.size() > 1 && ::lstat(current.c_str(), &st) != 0 && errno == ENOENT) {
    missing.push_back(current);
    const size_t slash = current.rfind('/');
    if (slash == std::string::npos) break;
    // For a folder directly below the root the slash itself is kept, leaving "/", whose length of
    // one ends the loop.
    current.erase(slash == 0 ? 1 : slash);
  }
  return missing;
}

// Takes back the folders a refused view's making made, deepest first; a folder that holds anything stays.
void remove_made_folders(const std::vector<std::string>& made) {
  for (const std::string& folder : made) {
    // rmdir refuses a folder that is not empty, and then its parents cannot be empty either, so
    // the walk stops. ENOENT is passed over because the making may have failed before it reached
    // the deepest folders.
    if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) return;
  }
}

bool has_word(const char* text, const char* word) { return strutl_find_str(text, 0, word, nullptr) != 0; }

// Releases a registry cursor when it is still open.
void close_cursor(rgy_cursor_t& cursor) {
  // A NULL cursor has nothing to release, so callers can use this after a search whatever its
  // outcome.
  if (cursor != nullptr) {
    rgy_close_cursor(&cursor);
  }
}

// The partner of a batch entry found by its view uuid: the object entry of a tag entry or the tag entry of
// an object entry. NULL when it cannot be found.
rgy_entry_t partner_entry(rgy_entry_t entry, int kind, const char* region) {
  tbs_uuid_t uuid;
  if (rgy_getuuid_from_entry_fast(entry, k_fld_uuid, &uuid) != 0) {
    return nullptr;
  }
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t partner = nullptr;
  int found = 0;
  // Tags belong to a region and are searched in the given one; objects are searched without a
  // region. One entry is asked for.
  const int code =
      kind == RGY_VIEW_TAG
          ? rgy_findbyuuid_entry(RGY_VIEW_OBJECT, 0, nullptr, k_fld_uuid, &uuid, &cursor, 1, &partner, &found)
          : rgy_findbyuuid_entry(RGY_VIEW_TAG, 0, region, k_fld_uuid, &uuid, &cursor, 1, &partner, &found);
  close_cursor(cursor);
  if (code != 0 || found == 0) {
    // An entry may have been handed out together with an error code; it is released here because
    // the caller sees just NULL.
    if (found != 0 && partner != nullptr) {
      rgy_delete_entry(partner);
    }
    return nullptr;
  }
  // The partner now belongs to the caller, who releases it with rgy_delete_entry.
  return partner;
}

// The property and ownership tests of get_view_list for one batch entry.
bool passes_view_flags(rgy_entry_t entry, int flags) {
  const int property_bits = WQW_WQase::VIEW_LIST_SNAPSHOT | WQW_WQase::VIEW_LIST_WEB |
                            WQW_WQase::VIEW_LIST_OXA | WQW_WQase::VIEW_LIST_NOT_OXA |
                            WQW_WQase::VIEW_LIST_DYNAMIC;
  // The property text is read just when a selection depends on it, so an entry without one can
  // still pass the host and owner tests.
  if ((flags & property_bits) != 0) {
    const char* properties = entry_text(entry, k_fld_properties);
    if (properties == nullptr) {
      // Without the property text only the selections that a missing text cannot contradict keep it.
      return flags == WQW_WQase::VIEW_LIST_NOT_OXA || flags == WQW_WQase::VIEW_LIST_DYNAMIC ||
             flags == (WQW_WQase::VIEW_LIST_NOT_OXA | WQW_WQase::VIEW_LIST_DYNAMIC);
    }
    const bool snapshot = has_word(properties, "snapshot");
    const bool web = has_word(properties, "webview");
    const bool oxa = has_word(properties, "sumview");
    // Asking for both the Oxa and the non-Oxa views equals neither single bit, so neither of the
    // last two tests applies and both sorts pass.
    const int oxa_bits = flags & (WQW_WQase::VIEW_LIST_OXA | WQW_WQase::VIEW_LIST_NOT_OXA);
    // The selections add up as conditions that must all hold. SNAPSHOT with WEB keeps views that
    // have both words, while DYNAMIC with SNAPSHOT keeps nothing, since each excludes what the
    // other requires.
    if (((flags & WQW_WQase::VIEW_LIST_DYNAMIC) != 0 && (snapshot || web)) ||
        ((flags & WQW_WQase::VIEW_LIST_SNAPSHOT) != 0 && !snapshot) ||
        ((flags & WQW_WQase::VIEW_LIST_WEB) != 0 && !web) || (oxa_bits == WQW_WQase::VIEW_LIST_OXA && !oxa) ||
        (oxa_bits == WQW_WQase::VIEW_LIST_NOT_OXA && oxa)) {
      return false;
    }
  }
  if ((flags & WQW_WQase::VIEW_LIST_LOCAL_HOST) != 0) {
    const char* host = entry_text(entry, k_fld_host);
    if (host == nullptr || !fileutl_is_localhost(host)) {
      return false;
    }
  }
  if ((flags & WQW_WQase::VIEW_LIST_MINE) != 0) {
    const char* owner = entry_text(entry, k_fld_owner);
    // Just an answer of 1 counts as the caller's own view; a missing or empty owner, or another
    // answer from the comparison, drops the entry.
    if (owner == nullptr || owner[0] == '\0' || credutl_string_eq(owner, 0) != 1) {
      return false;
    }
  }
  return true;
}

// Keeps an absent registry field as NULL in the record, so that a caller can tell it from an empty
// text.
char* pool_copy_or_null(WCM_MemPool& pool, const char* text) {
  return text != nullptr ? pool.strdup(text) : nullptr;
}

int compare_view_tags(const void* a, const void* b) {
  // The order follows the collation of the current locale rather than byte values. Both tags are
  // present, because get_view_list stores no record without one.
  return std::strcoll(static_cast<const WQW_WQase::ViewTagEntry*>(a)->tag,
                      static_cast<const WQW_WQase::ViewTagEntry*>(b)->tag);
}

// The library's text-mode code of a view text mode.
int text_mode_code(WQW_WQase::ViewTextMode mode) {
  switch (mode) {
    case WQW_WQase::VIEW_TEXT_MODE_2: return 1;
    case WQW_WQase::VIEW_TEXT_MODE_3: return 2;
    case WQW_WQase::VIEW_TEXT_MODE_4: return 3;
    // VIEW_TEXT_MODE_NONE ends here as well; create_view may then replace the 0 with the mode of
    // the configuration view.
    default: return 0;
  }
}

// Opens the tag entry of a view in the default region: 0 and the entry, 1002 when there is none, or the
// library's code.
int find_view_tag_entry(const char* tag, const char* region, rgy_entry_t& entry) {
  rgy_cursor_t cursor = nullptr;
  int found = 0;
  entry = nullptr;
  // A null tag is searched for as an empty text. On a result of 0 the entry belongs to the caller,
  // who must release it.
  const int code = rgy_findbystring_entry(RGY_VIEW_TAG, 0, region, k_fld_tag, tag != nullptr ? tag : "",
                                          &cursor, 1, &entry, &found);
  close_cursor(cursor);
  if (code != 0) {
    return code;
  }
  return found != 0 && entry != nullptr ? 0 : WCM_STATUS_NOT_FOUND;
}

// What a new view takes from an Oxa configuration view: its stream (into the command record), its current
// activity, and whether the configuration view is the one a rebase of the stream runs in (its own rules are
// then not copied: `config_spec` is emptied and `rebasing` set). False when a step failed (status set).
bool oxa_config_view(const SUM_View& source, const char* tag, WCM_MemPool& pool, cmd_mkview_args_t& record,
                     SUM_Activity& activity, bool& rebasing, SUM_String& config_spec, WCM_Status& status) {
  SUM_Stream stream;
  char selector[k_path_size] = {};
  // set_status stores the code and tells whether to go on, so the chain stops at the first failing
  // step and the message below reports that step's code.
  if (!status.set_status(source.stream(stream)) ||
      !status.set_status(vob_obj_get_selector(stream.vob(), stream.dbid(), sizeof selector, selector))) {
    status.format(wqw_lib(), k_msg_view_stream, tag, status.strerror());
    return false;
  }
  // The selector sits in a local buffer, while the command record is used after this function
  // returns, so the record gets a copy from the pool.
  record.stream = pool.strdup(selector);
  const int code = source.current_activity(activity);
  // Having no current activity is a normal answer and not a failure; create_view tests the
  // activity for null before it sets one.
  if (code != 0 && code != WCM_STATUS_NOT_FOUND) {
    status.set_status(code);
    status.format(wqw_lib(), k_msg_view_activity, tag, status.strerror());
    return false;
  }
  int in_progress = 0;
  SUM_String state;
  SUM_View rebase_view;
  void* new_config = nullptr;
  int config_spec_id = 0;
  if (!status.set_status(SUM_Rebase::has_rebase_in_progress(stream, in_progress, state, rebase_view,
                                                            new_config, config_spec_id))) {
    status.format(wqw_lib(), k_msg_view_rebase, tag, status.strerror());
    return false;
  }
  // A rebase that runs in some other view of the stream does not matter: the rules of this
  // configuration view are then still copied.
  if (in_progress != 0 && rebase_view == source) {
    config_spec = SUM_String("");
    rebasing = true;
  }
  return true;
}

}  // namespace

// Walks the registry in batches, pairs each entry that passes the flags with its tag or object
// entry, and returns the pairs as an array in the pool sorted by tag. The output stays NULL and 0
// on failure as well as when nothing matches, so the status has to be read to tell the two apart.
void WQW_WQase::get_view_list(int flags, WCM_MemPool& pool, ViewTagEntry** out, int& count,
                              WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_list");
  *out = nullptr;
  count = 0;
  const char* region = nullptr;
  if (!status.set_status(rgy_get_default_region(&region))) {
    return;
  }
  // Without flags the tags of the default region are walked. With flags the objects are walked,
  // which have no region; the search for the partner tag then limits them, so a view without a tag
  // in the default region drops out.
  const int kind = flags == 0 ? RGY_VIEW_TAG : RGY_VIEW_OBJECT;
  const char* walk_region = flags == 0 ? region : nullptr;
  ViewTagEntry* list = nullptr;
  int capacity = 0;
  int used = 0;
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t batch[k_batch];
  while (true) {
    int n = 0;
    const int code = rgy_get_entry(kind, 0, walk_region, &cursor, k_batch, batch, &n);
    if (code != 0) {
      // Records gathered from earlier batches are not handed out on a failure; their memory stays
      // with the pool.
      close_cursor(cursor);
      status.set_status(code);
      status.format(wqw_lib(), k_msg_view_list, tbs_strerror(code));
      return;
    }
    // The registry marks the end of the walk by leaving the cursor NULL, so there is nothing left
    // to close after the loop.
    if (cursor == nullptr) {
      break;
    }
    // Room is made for the whole batch before filtering, so the store below needs no check. If 4
    // of a first batch of 10 are kept, used is 4 and capacity 10, and a second batch of 10 grows
    // the array to 14.
    if (used + n > capacity) {
      const int wanted = used + n;
      void* grown = pool.realloc(list, static_cast<unsigned>(capacity * sizeof(ViewTagEntry)),
                                 static_cast<unsigned>(wanted * sizeof(ViewTagEntry)));
      if (grown == nullptr) {
        // The loop that normally releases the batch is not reached on this way out, so its entries
        // are released here.
        for (int i = 0; i < n; ++i) {
          rgy_delete_entry(batch[i]);
        }
        close_cursor(cursor);
        status.set_status(1062);
        return;
      }
      list = static_cast<ViewTagEntry*>(grown);
      capacity = wanted;
    }
    for (int i = 0; i < n; ++i) {
      rgy_entry_t entry = batch[i];
      // The filter runs first, so the registry is not searched for the partner of an entry that is
      // dropped anyway.
      rgy_entry_t partner = passes_view_flags(entry, flags) ? partner_entry(entry, kind, region) : nullptr;
      if (partner != nullptr) {
        rgy_entry_t tag_entry = kind == RGY_VIEW_TAG ? entry : partner;
        rgy_entry_t object_entry = kind == RGY_VIEW_TAG ? partner : entry;
        const char* tag = entry_text(tag_entry, k_fld_tag);
        const char* global_path = entry_text(tag_entry, k_fld_global_path);
        if (global_path != nullptr && std::memcmp(global_path, k_no_gpath, sizeof k_no_gpath) == 0) {
          global_path = nullptr;
        }
        const char* host_path = entry_text(object_entry, k_fld_host_path);
        const char* owner = entry_text(object_entry, k_fld_owner);
        tbs_uuid_t uuid;
        char uuid_text[TBS_UUID_STR_SIZE] = {};
        // Both entries were matched on this uuid, so it can be read from the walked one. If it
        // cannot be read, the record gets an empty text.
        if (rgy_getuuid_from_entry_fast(entry, k_fld_uuid, &uuid) == 0) {
          tbs_uuid_to_str(&uuid, uuid_text);
        }
        // A record always has a tag and a host path, while its global path and owner may be NULL.
        // The texts are copied into the pool before the entries they were read from are released.
        if (tag != nullptr && host_path != nullptr) {
          ViewTagEntry& record = list[used++];
          record.tag = pool.strdup(tag);
          record.host_path = pool.strdup(host_path);
          record.global_path = pool_copy_or_null(pool, global_path);
          record.owner = pool_copy_or_null(pool, owner);
          record.uuid = pool.strdup(uuid_text);
        }
        rgy_delete_entry(partner);
      }
      rgy_delete_entry(entry);
    }
  }
  // With no match the output stays NULL, even if the array was allocated for batches whose entries
  // were all dropped.
  if (used > 0) {
    std::qsort(list, static_cast<size_t>(used), sizeof(ViewTagEntry), compare_view_tags);
    *out = list;
    count = used;
  }
}

// Reads host and global path from the tag entry in the default region, then follows the uuid to
// the object entry for host path and properties. The outputs are filled step by step, so after a
// failure some may be set and others not: the caller must test the status before using them.
void WQW_WQase::lookup_view(const char* tag, char host[64], char host_path[1024], char global_path[1024],
                            bool& is_web_view, bool& is_oxa_view, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "lookup_view");
  const char* region = nullptr;
  if (!status.set_status(rgy_get_default_region(&region))) {
    return;
  }
  rgy_entry_t entry = nullptr;
  if (!status.set_status(find_view_tag_entry(tag, region, entry))) {
    return;
  }
  tbs_uuid_t uuid;
  // The first field that cannot be read ends the chain and leaves its code in the status. The
  // entry is released before the result is tested, which covers both ways on.
  bool ok = status.set_status(rgy_getstring_from_entry(entry, k_fld_host, 64, host)) &&
            status.set_status(rgy_getstring_from_entry(entry, k_fld_global_path, k_path_size, global_path)) &&
            status.set_status(rgy_getuuid_from_entry_fast(entry, k_fld_uuid, &uuid));
  rgy_delete_entry(entry);
  if (!ok) {
    return;
  }
  if (std::memcmp(global_path, k_no_gpath, sizeof k_no_gpath) == 0) {
    global_path[0] = '\0';
  }
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t object = nullptr;
  int found = 0;
  const int code =
      rgy_findbyuuid_entry(RGY_VIEW_OBJECT, 0, nullptr, k_fld_uuid, &uuid, &cursor, 1, &object, &found);
  close_cursor(cursor);
  // A search that succeeds without a hit has code 0, so it is turned into the not-found status
  // here.
  if (!status.set_status(code != 0 ? code : (found != 0 ? 0 : WCM_STATUS_NOT_FOUND))) {
    return;
  }
  ok = status.set_status(rgy_getstring_from_entry(object, k_fld_host_path, k_path_size, host_path));
  const char* properties = ok ? entry_text(object, k_fld_properties) : nullptr;
  // Both flags are written together, and just when the host path was read; otherwise they keep the
  // caller's values. A web view needs both words in its properties, and a missing property text
  // makes both flags false.
  if (ok) {
    is_web_view =
        properties != nullptr && has_word(properties, "snapshot") && has_word(properties, "webview");
    is_oxa_view = properties != nullptr && has_word(properties, "sumview");
  }
  rgy_delete_entry(object);
}

char* WQW_WQase::get_view_uuid(const char* tag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_uuid");
  const char* region = nullptr;
  if (!status.set_status(rgy_get_default_region(&region))) {
    return nullptr;
  }
  rgy_entry_t entry = nullptr;
  const int found = find_view_tag_entry(tag, region, entry);
  // An unknown tag is reported by its code alone, without a message text; other failures further
  // down also get one.
  if (found == WCM_STATUS_NOT_FOUND) {
    status.set_status(found);
    return nullptr;
  }
  tbs_uuid_t uuid;
  // An error of the search is carried through, so the uuid is read just when there is an entry.
  // Both outcomes then share the release and the error report below.
  const int code = found != 0 ? found : rgy_getuuid_from_entry_fast(entry, k_fld_uuid, &uuid);
  if (entry != nullptr) {
    rgy_delete_entry(entry);
  }
  if (!status.set_status(code)) {
    status.format(wqw_lib(), k_msg_view_attribute, tag, "UUID", tbs_strerror(code));
    return nullptr;
  }
  char text[TBS_UUID_STR_SIZE];
  // The uuid text is built in a local buffer, so the caller gets a copy that lives as long as the
  // pool.
  return pool.strdup(tbs_uuid_to_str(&uuid, text));
}

void WQW_WQase::generate_available_ws_location(const char* dir, const char* tag, char out[1024]) {
  // An empty result is the sign of failure, which create_view tests for; the status of the name
  // building is not passed on.
  out[0] = '\0';
  WCM_Status ignored;
  char base[k_path_size];
  if (!get_view_pname(dir, tag, base, ignored)) {
    return;
  }
  // The plain name is tried first and then numbered ones: if v and v.1 exist, the result is v.2.
  // Nothing is created here; create_view makes the folder later.
  for (int i = 0; i >= 0; ++i) {
    char candidate[k_path_size] = {};
    char suffix[16] = {};
    if (i > 0) {
      std::snprintf(suffix, sizeof suffix, ".%d", i);
    }
    // A name that no longer fits ends the search with the empty result, since longer suffixes
    // would not fit either.
    if (strutl_concat(candidate, base, sizeof candidate) != 0 ||
        strutl_concat(candidate, suffix, sizeof candidate) != 0) {
      return;
    }
    if (unix_nt_access(candidate, 0) != 0) {
      strutl_cpy_buf(out, candidate, k_path_size);
      return;
    }
  }
}

// Makes a web view, optionally on a stream or modelled on a configuration view. On entry path is
// the folder that is to hold the view, and once the view is made it is the view's own root.
// Arguments and sources are checked before anything is written to disk. Then come the folders, the
// view, its config spec and its current activity, in that order, because each step needs the one
// before.
void WQW_WQase::create_view(const char* tag, const char* config_view, const char* stream,
                            ViewTextMode text_mode, const char* storage, bool local_storage, bool flag2,
                            WCM_MemPool& pool, char path[1024], bool global_path_flag, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "create_view");
  const bool have_storage = storage != nullptr && storage[0] != '\0';
  const bool have_config_view = config_view != nullptr && config_view[0] != '\0';
  const bool have_stream = stream != nullptr && stream[0] != '\0';
  const bool server_here = (tbs_product_comp_test(16) & 0x10) != 0;
  if (local_storage && !server_here) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_view_server_missing);
    return;
  }
  // With a view server on this machine and no storage named, the storage goes beside the copy area
  // even when the caller did not ask for local storage.
  const bool storage_here = server_here && !have_storage ? true : local_storage;
  int mode_code = text_mode_code(text_mode);
  // The tag names the copy area's folder: it must be one plain name.
  if (!wqw_is_plain_component(tag)) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    status.format(wqw_lib(), k_msg_invalid_argument, tag != nullptr ? tag : "");
    return;
  }
  char new_path[k_path_size];
  generate_available_ws_location(path, tag, new_path);
  if (new_path[0] == '\0') {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  wqw_check_cmd_area(pool);
  // The record starts zeroed, so fields not set below reach the library as 0 or NULL. It points at
  // tag and new_path without copying them; both outlive the command.
  cmd_mkview_args_t record{};
  record.kind = CMD_MKVIEW_KIND;
  record.area = pool.get_area();
  record.tag = tag;
  record.web_view = 1;
  record.path = new_path;
  record.version = 2;
  record.flags = flag2 ? 1 : 0;
  // The second flag is false for the temporary views of other operations: the libraries sweep those a
  // server that ended at once left behind.
  record.temporary = flag2 ? 0 : 1;
  // A named storage location wins over local storage. With neither, the location fields stay
  // empty.
  if (have_storage) {
    record.storage_location = storage;
  } else if (storage_here) {
    record.local_storage = 1;
    record.host = sysutl_myhostname();
    record.host_path = new_path;
    record.global_path = global_path_flag ? new_path : k_no_gpath;
  }
  // A configuration view may bring a stream of its own, so the two sources are not accepted
  // together.
  if (have_stream && have_config_view) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    status.format(wqw_lib(), k_msg_view_and_stream);
    return;
  }
  SUM_String stream_selector;
  if (have_stream) {
    SUM_Stream of;
    // The given stream text is resolved to an object and turned back into a selector, so a stream
    // that cannot be resolved is refused before any folder is made.
    if (!status.set_status(SUM_Stream::construct_from_selector(stream, SUM_Vob(), 0, of)) ||
        !status.set_status(of.selector(stream_selector))) {
      return;
    }
    record.stream = pool.strdup(stream_selector.string());
  }
  SUM_String config_spec;
  SUM_Activity current_activity;
  bool rebasing = false;
  if (have_config_view) {
    SUM_View source;
    if (!status.set_status(SUM_View::construct_from_tag(config_view, source))) {
      status.format(wqw_lib(), k_msg_view_config, config_view, status.strerror());
      return;
    }
    // A text mode given by the caller wins; the one of the configuration view is asked for just
    // when none was given.
    if (text_mode == VIEW_TEXT_MODE_NONE) {
      view_handle_t handle = nullptr;
      int code = source.handle(&handle);
      if (code == 0) {
        code = view_get_text_mode(handle, &mode_code);
        view_free_handle(handle);
      }
      if (!status.set_status(code)) {
        status.format(wqw_lib(), k_msg_view_config, config_view, status.strerror());
        return;
      }
    }
    if (!status.set_status(source.config_spec(config_spec))) {
      status.format(wqw_lib(), k_msg_view_cspec, config_view, status.strerror());
      return;
    }
    bool is_oxa = false;
    // A failure to learn whether the source is an Oxa view is not reported: the source is then
    // treated as an ordinary view and its config spec is still copied.
    if (SUM_View::is_sum_view(source, is_oxa) == 0 && is_oxa &&
        !oxa_config_view(source, config_view, pool, record, current_activity, rebasing, config_spec,
                         status)) {
      return;
    }
  }
  // With neither a requested mode nor a configuration view the field stays NULL, so no text mode
  // is passed to the command.
  if (text_mode != VIEW_TEXT_MODE_NONE || have_config_view) {
    record.text_mode = tbs_text_mode_to_str(mode_code);
  }
  // A view that is not made leaves no folder behind.
  const std::vector<std::string> made = missing_folders(new_path);
  // Cleared so that the status derived from errno below cannot come from an earlier, unrelated
  // call.
  errno = 0;
  if (fileutl_mkpath(new_path, 0775, 0) != 0) {
    status.set_status(status_from_errno());
    status.format(wqw_lib(), k_msg_view_create, new_path, status.strerror());
    remove_made_folders(made);
    return;
  }
  // A record with a stream, whether from the argument or from the configuration view, goes through
  // the Oxa command; others through the plain one.
  if (!status.set_status(record.stream != nullptr ? sumcmd_mkview(&record) : cmd_mkview(&record))) {
    status.format(wqw_lib(), k_msg_view_create, new_path, status.strerror());
    remove_made_folders(made);
    return;
  }
  strutl_cpy_buf(path, new_path, k_path_size);
  ws_unregister(new_path);
  SUM_View created;
  // From here on the view exists and path already names it. A failure at this point leaves it in
  // place; just a config spec that cannot be set leads to its removal.
  if (!status.set_status(SUM_View::construct_from_tag(tag, created))) {
    status.format(wqw_lib(), k_msg_new_view_config, tag, status.strerror());
    return;
  }
  bool remove = false;
  // The text is empty when no configuration view was given or when its stream is being rebased in
  // it. In the second case the new view keeps the rules it was made with, and the caller gets a
  // warning.
  if (config_spec.length() > 0) {
    SUM_String version_rules;
    SUM_String load_rules;
    // The spec is split into version and load rules, and just the version rules are set: the new
    // view does not take over what the configuration view loads.
    config_spec_user_text(pool, config_spec, version_rules, load_rules);
    if (!status.set_status(created.set_config_spec(version_rules))) {
      status.format(wqw_lib(), k_msg_set_cspec, tag, status.strerror());
      remove = true;
    }
  } else if (rebasing) {
    status.set_status(WCM_STATUS_WARNING);
    status.format(wqw_lib(), k_msg_config_view_rebasing, config_view);
  }
  if (!remove && !current_activity.is_null()) {
    SUM_String selector;
    current_activity.selector(selector);
    sumcmd_setactivity_args_t args{};
    args.kind = SUMCMD_FOLDER_KIND;
    args.area = pool.get_area();
    args.view_tag = tag;
    args.activity = selector.string();
    const int code = sumcmd_setactivity(&args);
    // A view without the current activity is still usable, so this failure is reported as a
    // warning and the view stays.
    if (code != 0) {
      status.set_status(WCM_STATUS_WARNING);
      status.format(wqw_lib(), k_msg_set_activity, tag, selector.string(), tbs_strerror(code));
    }
  }
  if (remove) {
    // The removal gets a status of its own, so the caller still sees why the config spec was
    // refused. The view goes first, because folders can be taken back just when they are empty.
    WCM_Status ignored;
    remove_view(new_path, true, pool, ignored);
    remove_made_folders(made);
  }
}

// Removes the view at the given root unless an integration is running in it. The library is asked
// about that before the remove command is run, so a refusal leaves the view unchanged.
void WQW_WQase::remove_view(const char* root, bool flag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_view");
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_view_root(SUM_String(root), view))) {
    return;
  }
  view_handle_t handle = nullptr;
  if (!status.set_status(view.handle(&handle))) {
    return;
  }
  int busy = 0;
  const int asked = sum_view_integration_in_progress(handle, &busy);
  // Released before the answer is examined, so none of the returns below has to do it.
  view_free_handle(handle);
  // If the library cannot tell whether an integration is running, the view is kept, just as when
  // one is.
  if (asked != 0) {
    status.set_status(asked);
    status.format(wqw_lib(), k_msg_integration_unknown, root);
    return;
  }
  if (busy != 0) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_integration_running, root);
    return;
  }
  wqw_check_cmd_area(pool);
  cmd_rmview_args_t record{};
  record.kind = CMD_RMVIEW_KIND;
  record.area = pool.get_area();
  record.root = root;
  record.flags = flag ? 1 : 0;
  if (!status.set_status(cmd_rmview(&record))) {
    status.format(wqw_lib(), k_msg_view_remove, root);
  }
}

void WQW_WQase::end_view(const char* tag, bool flag, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "end_view");
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_tag(tag, view))) {
    status.format(wqw_lib(), k_msg_view_config, tag, status.strerror());
    return;
  }
  if (!status.set_status(view.end(flag))) {
    status.format(wqw_lib(), k_msg_view_end, tag, status.strerror());
  }
}

bool WQW_WQase::is_snapshot_tag(const char* tag, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_snapshot_tag");
  // The answer starts as yes, so when the call fails without writing it the result is true.
  // Callers have to read the status to tell that from a real yes.
  int answer = 1;
  if (!status.set_status(view_ws_is_ws_tag(tag, &answer))) {
    status.format(wqw_lib(), k_msg_call_failed, "view_ws_is_ws_tag");
  }
  return answer != 0;
}

bool WQW_WQase::is_snapshot_path(const char* path, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_snapshot_path");
  int answer = 1;
  tbs_uuid_t uuid;
  // The path is first turned into the uuid of its view, and the uuid is then asked about. If no
  // uuid is found the result is true with an error status, in line with is_snapshot_tag.
  if (!status.set_status(cmd_utl_get_view_info(path, 1, 0, nullptr, 0, nullptr, nullptr, nullptr, nullptr,
                                               nullptr, &uuid))) {
    status.format(wqw_lib(), k_msg_call_failed, "cmd_utl_get_view_info");
    return true;
  }
  if (!status.set_status(view_ws_is_ws_uuid(&uuid, &answer))) {
    status.format(wqw_lib(), k_msg_call_failed, "view_ws_is_ws_uuid");
  }
  return answer != 0;
}

// Returns a copy of the config spec in the pool, or NULL with the status set. The Oxa flag is
// written just on success; after a failure it still holds the caller's value.
char* WQW_WQase::get_view_cspec(const char* tag, bool& is_oxa_view, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_cspec");
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_tag(tag, view))) {
    status.format(wqw_lib(), k_msg_view_config, tag, status.strerror());
    return nullptr;
  }
  SUM_String spec;
  if (!status.set_status(view.config_spec(spec))) {
    status.format(wqw_lib(), k_msg_view_cspec, tag, status.strerror());
    return nullptr;
  }
  bool oxa = false;
  if (!status.set_status(SUM_View::is_sum_view(view, oxa))) {
    status.format(wqw_lib(), k_msg_view_attribute, tag, "oxaview", status.strerror());
    return nullptr;
  }
  is_oxa_view = oxa;
  return pool.strdup(spec.string());
}

// Sets a view's config spec in one of several modes. The text argument is a file name in mode
// SETCS_FILE, the spec itself in mode SETCS_TEXT, and is not used in the other modes.
void WQW_WQase::set_view_cspec(const char* tag, setcs_mode_t mode, const char* text, WCM_MemPool& pool,
                               WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_view_cspec");
  // The mode may come in as any number, so it is checked against both ends of the range before it
  // is used.
  if (mode < SETCS_CURRENT || mode > SETCS_TEXT) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_unexpected_value, "WQW_WQase::set_view_spec");
    return;
  }
  wqw_check_cmd_area(pool);
  cmd_setcs_args_t record{};
  record.kind = CMD_SETCS_KIND;
  record.area = pool.get_area();
  record.tag = tag;
  // Modes above SETCS_STREAM are not known to the command by number and go over as 0. For
  // SETCS_TEXT the file field is filled further down, once the temporary file is written.
  record.mode = mode <= SETCS_STREAM ? static_cast<int>(mode) : 0;
  record.file = mode == SETCS_FILE ? text : nullptr;
  record.flags = 1;
  // Mode 5 hands the text over in a new owner-only file, made exclusively and removed on every way out.
  char name[k_path_size] = {};
  if (mode == SETCS_TEXT) {
    errno = 0;
    // Made in the process's trash folder, which the next start sweeps when this server ends at once.
    const std::string temporary_folder = WQW_TrashFolder::folder();
    // An empty trash folder name is passed as NULL, which leaves the choice of folder to the
    // library.
    FILE* file = fileutl_tmpfile_ext(temporary_folder.empty() ? nullptr : temporary_folder.c_str(), nullptr,
                                     nullptr, name, sizeof name);
    if (file == nullptr) {
      status.set_status(status_from_errno());
      status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_tmpfile_failed, status.strerror());
      return;
    }
    // The file is closed at once because strutl_write and the command both work with its name. A
    // null text is written as an empty spec.
    std::fclose(file);
    if (!status.set_status(strutl_write(text != nullptr ? text : "", name, 0, 0))) {
      status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_write_failed, name, status.strerror());
      unix_nt_unlink(name);
      return;
    }
    record.file = name;
  }
  // The code is kept while the temporary file is removed, so the file is gone whether the command
  // succeeded or not. The name is empty in the modes that made no file, and nothing is removed
  // then.
  const int code = cmd_setcs(&record);
  if (name[0] != '\0') {
    unix_nt_unlink(name);
  }
  if (!status.set_status(code)) {
    status.format(wqw_lib(), k_msg_set_cspec, tag, status.strerror());
  }
}

void WQW_WQase::set_view_cspec(const char* tag, const char* text, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_view_cspec");
  // The pool just serves the command and is freed on return; nothing allocated from it reaches the
  // caller.
  WCM_MemPool pool;
  set_view_cspec(tag, SETCS_TEXT, text, pool, status);
}

// Tells whether an Oxa view's config spec still matches its stream. False can mean out of step or
// a failed look-up, so the status must be read as well.
bool WQW_WQase::view_cspec_in_sync(SUM_View view, WCM_MemPool&, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "view_cspec_in_sync");
  bool oxa = false;
  if (!status.set_status(view.is_sum_view_by_view(&oxa))) {
    SUM_String name;
    view.any_name(name);
    status.format(wqw_lib(), k_msg_view_info, name.string(), status.strerror());
    return false;
  }
  // A view that is not an Oxa view has no stream to be compared with, so it counts as in step.
  if (!oxa) {
    return true;
  }
  SUM_Stream stream;
  SUM_String name;
  int answer = 0;
  if (!status.set_status(view.stream(stream))) {
    view.any_name(name);
    status.format(wqw_lib(), k_msg_view_stream, name.string(), status.strerror());
    return false;
  }
  if (!status.set_status(stream.config_spec_in_sync(view, &answer))) {
    view.any_name(name);
    status.format(wqw_lib(), k_msg_cspec_sync, name.string());
    return false;
  }
  // Just an answer of exactly 1 means in step; the initial 0 and other values give false.
  return answer == 1;
}

bool WQW_WQase::view_cspec_in_sync(const char* tag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "view_cspec_in_sync");
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_tag(tag, view))) {
    status.format(wqw_lib(), k_msg_view_info, tag, status.strerror());
    return false;
  }
  // The tag is resolved here and the comparison is left to the overload above, so both forms give
  // the same answers.
  return view_cspec_in_sync(view, pool, status);
}
