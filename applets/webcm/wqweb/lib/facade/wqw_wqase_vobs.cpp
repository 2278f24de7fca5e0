// WQW_WQase: the repository tag lists, the light repository list, directory entries for tags, the
// repositories a view has used, the listing of a path in a view, and making and removing repositories.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/cmd/sumcmd.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"

using namespace wqw_wqase_internal;

namespace {

// This is both the length of the id buffer in get_vobs_from_view and the limit passed with it to
// view_inventory_vobs, so the buffer and the limit must change together.
constexpr int k_inventory_batch = 10;

// Registry field numbers.
enum { k_fld_public = 6, k_fld_tag = 10, k_fld_replica_uuid = 16, k_fld_properties = 18 };

// wqw_lib texts.
enum {
  k_msg_slink_target = 3,
  k_msg_dir_contents = 8,
  k_msg_view_info = 17,
  k_msg_vob_list = 22,
  k_msg_view_xstat = 24,
  k_msg_call_failed = 49,
  k_msg_no_view_handle = 53,
  k_msg_vob_create = 61,
  k_msg_vob_remove = 62,
  k_msg_oxa_component = 145,
  k_msg_view_vobs = 153,
  k_msg_vob_handle = 154,
};
// The libraries' own texts.
enum { k_tbs_unexpected_value = 38, k_tbs_path_too_long = 45 };

// The tag entry says exactly "public" (the terminating zero compared too).
bool is_public_text(const char* text) { return std::memcmp(text, "public", sizeof "public") == 0; }

// Whether the property text of the repository object of a tag entry (found by its replica uuid) holds
// `word`: 1 or 0, or -1 when the uuid, the object or its text cannot be read. `replica` gets the uuid.
int vob_has_property(rgy_entry_t tag_entry, const char* word, tbs_uuid_t& replica) {
  // The caller's replica is filled here, before the object is looked up, so it can hold a uuid
  // even when the answer is -1. Only an answer of 0 or 1 proves that it was read.
  if (rgy_getuuid_from_entry_fast(tag_entry, k_fld_replica_uuid, &replica) != 0) {
    return -1;
  }
  rgy_entry_t object = nullptr;
  rgy_cursor_t cursor = nullptr;
  int found = 0;
  const int code = rgy_findbyuuid_entry(RGY_VOB_OBJECT, 0, nullptr, k_fld_replica_uuid, &replica, &cursor, 1,
                                        &object, &found);
  // The cursor is closed before the result is judged, so that the failing returns below do not
  // have to release it.
  if (cursor != nullptr) {
    rgy_close_cursor(&cursor);
  }
  // A successful call that finds nothing counts as unreadable too: the answer is -1 and not 0,
  // which lets callers tell "has no such word" from "could not be asked".
  if (code != 0 || found == 0 || object == nullptr) {
    return -1;
  }
  const char* properties = entry_text(object, k_fld_properties);
  // The text is searched before its entry is deleted on the next line, and only the resulting
  // number outlives the entry.
  const int answer = properties == nullptr ? -1 : strutl_find_str(properties, 0, word, nullptr) != 0 ? 1 : 0;
  rgy_delete_entry(object);
  return answer;
}

// Walks the repository tags of the default region in batches, handing each entry to `keep`, which fills
// the next record and answers whether it is kept. A failing batch ends the walk with wqw_lib 22; what was
// kept before stays in `list`.
template <class Record, class Keep>
void collect_vob_tags(WCM_MemPool& pool, WCM_Status& status, Record*& list, int& used, Keep keep) {
  // Both outputs are emptied before the region is asked for, so a failure there leaves the caller
  // with an empty list and not with stale values.
  list = nullptr;
  used = 0;
  const char* region = nullptr;
  if (!status.set_status(rgy_get_default_region(&region))) {
    return;
  }
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t batch[k_batch];
  while (true) {
    int n = 0;
    // The cursor starts null and is carried from one call to the next, which is how each batch
    // takes up where the last one ended.
    const int code = rgy_get_entry(RGY_VOB_TAG, 0, region, &cursor, k_batch, batch, &n);
    if (code != 0) {
      if (cursor != nullptr) {
        rgy_close_cursor(&cursor);
      }
      status.set_status(code);
      status.format(wqw_lib(), k_msg_vob_list, tbs_strerror(code));
      return;
    }
    // A null cursor after a successful call is the regular end of the walk, so there is nothing
    // left to close here.
    if (cursor == nullptr) {
      return;
    }
    // Room is made for the whole batch before it is known how many entries will be kept. With 3
    // kept and 5 arriving there is room for 8; if only 2 of the 5 are kept, the next batch grows
    // the list from 5.
    void* grown = pool.realloc(list, static_cast<unsigned>(used * sizeof(Record)),
                               static_cast<unsigned>((used + n) * sizeof(Record)));
    if (grown == nullptr) {
      // The entries of this batch have not been handed to keep yet, so they must be released here,
      // and the cursor as well, before the walk is given up.
      for (int i = 0; i < n; ++i) {
        rgy_delete_entry(batch[i]);
      }
      rgy_close_cursor(&cursor);
      status.set_status(1062);
      return;
    }
    list = static_cast<Record*>(grown);
    for (int i = 0; i < n; ++i) {
      // The slot may hold leftovers of a record that keep began to fill and then refused. Clearing
      // it also gives each field that a keep function does not set the value zero or null.
      std::memset(static_cast<void*>(&list[used]), 0, sizeof(Record));
      // The count moves on only for a kept record; a refused one leaves its slot to be overwritten
      // by the next entry.
      if (keep(batch[i], list[used])) {
        ++used;
      }
      // The entry goes away whether it was kept or not, so keep has to copy into the pool whatever
      // text it wants to hold on to.
      rgy_delete_entry(batch[i]);
    }
  }
}

// The records `keep` made of the walk, handed out (sorted with `compare` when given) only when there is at
// least one; the list and count start empty.
template <class Record, class Keep>
void walk_vob_tags(WCM_MemPool& pool, WCM_Status& status, Record** out, int& count,
                   int (*compare)(const void*, const void*), Keep keep) {
  *out = nullptr;
  count = 0;
  Record* list = nullptr;
  int used = 0;
  collect_vob_tags(pool, status, list, used, keep);
  // The status is not consulted here: when a later batch fails, the records of the earlier ones
  // are still sorted and handed out beside the failing status.
  if (used > 0) {
    // Without a comparison function the records stay in the order in which the registry gave them.
    if (compare != nullptr) {
      std::qsort(list, static_cast<size_t>(used), sizeof(Record), compare);
    }
    *out = list;
    count = used;
  }
}

// The order follows the LC_COLLATE locale of the process. Neither tag can be null, because the
// keep functions refuse a record whose tag could not be copied.
int compare_tags(const void* a, const void* b) {
  return std::strcoll(static_cast<const WQW_WQase::VobTagEntry*>(a)->tag,
                      static_cast<const WQW_WQase::VobTagEntry*>(b)->tag);
}

// A tag in the backslash form: one that does not begin with a backslash gets one, and every "/" and
// backslash becomes a backslash. NULL when the pool is exhausted.
char* local_tag(const char* tag, WCM_MemPool& pool) {
  const char* text = tag != nullptr ? tag : "";
  // Only a missing separator is added here, and the translation below then works in place on the
  // pool copy: "a/b" becomes "\a/b" and then "\a\b", while "/sample" just becomes "\sample". An
  // empty or null tag becomes a single backslash, so a result is at least one character long.
  char* out = text[0] == '\\' || text[0] == '/' ? pool.strdup(text) : pool.strcat(2, "\\", text);
  if (out != nullptr) {
    strutl_xlate_pname_sep(out, "/\\", '\\', out, 0, nullptr);
  }
  return out;
}

// Makes the empty file of a checked-out name whose file is missing from its copy area: the file is made
// only when the path stays inside the copy area at `root` (no ".." and no link leading out), only as a new
// file (an existing name, a link included, is never opened), and only for one who may change the view (a
// listing of another user's view leaves it as it is).
void make_missing_checkout_file(const char* root, const char* path) {
  const size_t root_length = std::strlen(root);
  // The character after the prefix must be a slash, or a neighbour with a longer name would pass:
  // for the root "/v/a", the path "/v/ab/x" matches the first four characters but has "b" where
  // the slash is required.
  if (root_length == 0 || std::strncmp(path, root, root_length) != 0 || path[root_length] != '/') {
    return;
  }
  char checked[k_path_size];
  WCM_Status ignored;
  // The path is passed on from its slash, relative to the root, and from here on only the checked
  // result is used. The status is a local one, so that a refusal does not turn the caller's
  // listing into a failure.
  if (!WQW_WQase::get_view_pname(root, path + root_length, checked, ignored) ||
      !WQW_WQase::view_is_changeable(root)) {
    return;
  }
  if (fileutl_mkpath(checked, 0775, 0) != 0) {
    return;
  }
  // With O_CREAT and O_EXCL the open fails if the name exists by now, even as a dangling link, so
  // nothing that appeared after the caller's existence test is opened or emptied. A failure is
  // silent; the caller goes on to ask for the file's state anyway.
  const int fd = ::open(checked, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd >= 0) {
    ::close(fd);
  }
}

}  // namespace

// Directories come before everything else, and names are collated within each group. Only the
// directory bit is compared, so entries that differ in other flag bits still fall into the same
// group.
int WQW_WQase::compare_simple_dirents(const void* a, const void* b) {
  const SimpleDirEntry* x = static_cast<const SimpleDirEntry*>(a);
  const SimpleDirEntry* y = static_cast<const SimpleDirEntry*>(b);
  const bool x_dir = (x->flags & SIMPLE_DIRENT_DIR) != 0;
  const bool y_dir = (y->flags & SIMPLE_DIRENT_DIR) != 0;
  if (x_dir != y_dir) {
    return x_dir ? -1 : 1;
  }
  return std::strcoll(x->name, y->name);
}

// Half a second is added before the whole seconds are cut off, so halves go up: 10 s and 499999
// give 999999 / 1000000 = 0, hence 10, while 500000 gives 1, hence 11. This relies on microseconds
// not being negative, since the division cuts towards zero.
int64_t WQW_WQase::round_time(int64_t seconds, int64_t microseconds) {
  return seconds + (microseconds + 500000) / 1000000;
}

// An entry without a tag or visibility text is left out. With with_replication set, so is one
// whose repository object cannot be read, and each tag then costs an additional registry look-up;
// without it is_replicated stays false, which means "not asked".
void WQW_WQase::get_vob_tag_list(WCM_MemPool& pool, VobTagEntry** out, int& count, WCM_Status& status,
                                 bool with_replication) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_vob_tag_list");
  walk_vob_tags(pool, status, out, count, compare_tags, [&](rgy_entry_t entry, VobTagEntry& record) {
    const char* tag = entry_text(entry, k_fld_tag);
    const char* visibility = tag != nullptr ? entry_text(entry, k_fld_public) : nullptr;
    if (visibility == nullptr) {
      return false;
    }
    if (with_replication) {
      tbs_uuid_t replica;
      const int replicated = vob_has_property(entry, "replicated", replica);
      // An unreadable property text drops the tag, so it is not reported as not replicated.
      if (replicated < 0) {
        return false;
      }
      record.is_replicated = replicated == 1;
    }
    record.tag = pool.strdup(tag);
    if (record.tag == nullptr) {
      return false;
    }
    // The change is made on the pool copy. Sorting happens after the walk, so compare_tags sees
    // the tags in their slash form.
    to_slashes(record.tag);
    record.is_public = is_public_text(visibility);
    return true;
  });
}

// Selects from the registry walk those tags that belong to a repository in vobs, in registry order
// since no comparison is passed. Each entry is checked against the list until one matches, so the
// work grows with the product of the two lengths. The replication flag is not looked up and stays
// false.
void WQW_WQase::get_vob_tag_list_for_lbtype(WCM_MemPool& pool, SUM_VobList& vobs, VobTagEntry** out,
                                            int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_vob_tag_list_for_lbtype");
  walk_vob_tags(pool, status, out, count, nullptr, [&](rgy_entry_t entry, VobTagEntry& record) {
    const char* tag = entry_text(entry, k_fld_tag);
    if (tag == nullptr) {
      return false;
    }
    bool wanted = false;
    for (int i = 0; i < vobs.count() && !wanted; ++i) {
      SUM_String vob_tag;
      // The comparison uses the registry's own form of the tag, so it has to come before
      // to_slashes. A repository whose tag cannot be read simply does not match.
      wanted = vobs.at(i).tag(vob_tag) == 0 && std::strcmp(vob_tag.string(), tag) == 0;
    }
    const char* visibility = wanted ? entry_text(entry, k_fld_public) : nullptr;
    // The order of the tests matters: the pool copy is made only for a wanted entry that has a
    // visibility text, and a failed copy refuses the record.
    if (visibility == nullptr || (record.tag = pool.strdup(tag)) == nullptr) {
      return false;
    }
    to_slashes(record.tag);
    record.is_public = is_public_text(visibility);
    return true;
  });
}

// The two filter bits add up, so with both set an entry must pass both. With neither set, each
// entry that has a tag is kept. Fields that are not filled in below stay zero from the clearing in
// collect_vob_tags.
void WQW_WQase::get_simple_vob_list(int flags, WCM_MemPool& pool, SimpleDirEntry** out, int& count,
                                    WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_simple_vob_list");
  walk_vob_tags(pool, status, out, count, compare_simple_dirents,
                [&](rgy_entry_t entry, SimpleDirEntry& record) {
                  const char* tag = entry_text(entry, k_fld_tag);
                  if (tag == nullptr) {
                    return false;
                  }
                  if ((flags & SIMPLE_VOBS_PUBLIC) != 0) {
                    const char* visibility = entry_text(entry, k_fld_public);
                    // Only a visibility text that says something other than "public" excludes the
                    // entry; one without any such text passes here, unlike in get_vob_tag_list.
                    if (visibility != nullptr && !is_public_text(visibility)) {
                      return false;
                    }
                  }
                  if ((flags & SIMPLE_VOBS_PROJECT) != 0) {
                    tbs_uuid_t replica;
                    // Both 0 (no such word) and -1 (unreadable) are refused. Past this test the
                    // replica uuid is certain to have been read, which the conversion below needs.
                    if (vob_has_property(entry, "sumvob", replica) != 1) {
                      return false;
                    }
                    char text[TBS_UUID_STR_SIZE];
                    // The text is built in a stack buffer and must be copied to the pool to
                    // outlive this call. Without the project filter the uuid stays null.
                    record.uuid = pool.strdup(tbs_uuid_to_str(&replica, text));
                  }
                  record.name = pool.strdup(tag);
                  if (record.name == nullptr) {
                    return false;
                  }
                  to_slashes(record.name);
                  record.mtime = unix_nt_time(nullptr);
                  record.flags = SIMPLE_DIRENT_DIR;
                  return true;
                });
}

void WQW_WQase::get_directories_for_vobs(int count, VobTagEntry* tags, SUM_String& root, WCM_MemPool& pool,
                                         DirEntry** out, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_directories_for_vobs");
  // The root is only handed back with "/" separators.
  char* root_text = const_cast<char*>(root.string());
  // This rewrites the caller's string in place, and it comes before the count is checked, so the
  // root is converted even when there are no tags.
  to_slashes(root_text);
  *out = nullptr;
  if (count <= 0) {
    return;
  }
  // The zeroed memory matters: the fields of the description that the loop does not set are read
  // by callers as null or zero.
  DirEntry* entries = static_cast<DirEntry*>(pool.calloc(static_cast<unsigned>(count * sizeof(DirEntry))));
  if (entries == nullptr) {
    status.set_status(1062);
    return;
  }
  for (int i = 0; i < count; ++i) {
    DirEntry& entry = entries[i];
    entry.name = pool.strdup(tags[i].tag);
    if (trace.shouldTrace(1)) {
      trace.writeTrace("Tag name is %s", entry.name != nullptr ? entry.name : "");
    }
    entry.description.is_dir = true;
    entry.description.slink_text = pool.strdup("");
    auto* info = static_cast<WQW_FsoDescription::VobInfo*>(pool.calloc(sizeof(WQW_FsoDescription::VobInfo)));
    // The break leaves only the loop, so the array is still handed out with status 1062, and the
    // entries from this one on have no vob_info. Callers have to look at the status first.
    if (info == nullptr) {
      status.set_status(1062);
      break;
    }
    info->root = 1;
    info->is_public = tags[i].is_public ? 1 : 0;
    entry.description.vob_info = info;
  }
  *out = entries;
}

// Pages through the repositories of the view's inventory and turns each id into a handle, then a
// tag, then the root joined with that tag. The list is handed out only if the status is good at
// the end, so a failure halfway yields null and 0, not a partial list.
void WQW_WQase::get_vobs_from_view(const char* root, WCM_MemPool& pool, char*** out, int& count,
                                   WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_vobs_from_view");
  *out = nullptr;
  count = 0;
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_view_root(SUM_String(root), view))) {
    status.format(wqw_lib(), k_msg_view_info, root, status.strerror());
    return;
  }
  view_handle_t handle = nullptr;
  // From here on the handle is owned by this method, so later failures leave the loops and reach
  // the release at the end instead of returning directly.
  if (!status.set_status(view.handle(&handle))) {
    status.format(wqw_lib(), k_msg_no_view_handle, root);
    return;
  }
  char** list = static_cast<char**>(pool.flex_alloc(sizeof(char*), 10, 10));
  int used = 0;
  int cursor = 0;
  int done = 0;
  while (done == 0) {
    tbs_oid_t ids[k_inventory_batch];
    int n = 0;
    int next = 0;
    // Each call takes the position that the previous one returned in next, and the loop runs until
    // done is set. A failing call leaves the loop by break, whatever done holds.
    if (!status.set_status(
            view_inventory_vobs(handle, cursor, 0, k_inventory_batch, ids, &n, &next, &done))) {
      status.format(wqw_lib(), k_msg_view_vobs, root, status.strerror());
      break;
    }
    cursor = next;
    for (int i = 0; i < n; ++i) {
      vob_vob_h_t vob = nullptr;
      // Repositories that cannot be reached are left out without the libraries' complaints.
      const bool was_capturing = capture_msg_text(false);
      status.set_status(vob_ob_replica_oid_to_vobh(&ids[i], &vob));
      // The earlier capture setting is put back before the status is judged, so none of the exits
      // below can leave it changed.
      capture_msg_text(was_capturing);
      if (status.is_not_found()) {
        // The status has to be reset because the final test hands out the list only on a good one;
        // without this, one missing repository at the end would discard all the others.
        status.set_ok();
        continue;
      }
      if (!status.is_ok()) {
        status.format(wqw_lib(), k_msg_vob_handle, status.strerror());
        // The break leaves only the inner loop, so done is set as well to stop the outer one from
        // fetching another batch.
        done = 1;
        break;
      }
      char tag[256];
      if (!status.set_status(vob_ob_get_tag(vob, 0, sizeof tag, tag))) {
        status.format(wqw_lib(), k_msg_call_failed, "vob_ob_get_tag");
        done = 1;
        break;
      }
      // Growing may return a different block, so the result replaces list, and the room must be
      // ensured before the slot at used is written.
      list = static_cast<char**>(pool.flex_ensure_room(list, used));
      if (list == nullptr) {
        status.set_status(1062);
        done = 1;
        break;
      }
      // No separator is put in, because the tag brings its own: "/v" and "\proj" give "/v\proj".
      list[used++] = pool.strcat(2, root, tag);
    }
  }
  view_free_handle(handle);
  if (status.is_ok() && used > 0) {
    *out = list;
    count = used;
  }
}

// Asks the listing command for the entries of path, then fills in their file state and, with
// with_text, their version or link text. A path that names a link to a folder is answered by a
// second call on the link's target. Trouble with a single entry is noted in the status while the
// rest are still listed, so entries and a failing status can come together.
void WQW_WQase::get_ls_list(char* path, bool flag, WCM_MemPool& pool, cmd_ls_ent_s** out, int& count,
                            char dir[1024], WCM_Status& status, bool with_text) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_ls_list");
  *out = nullptr;
  count = 0;
  dir[0] = '\0';
  wqw_check_cmd_area(pool);
  cmd_ls_args_t record{};
  record.kind = CMD_LS_KIND;
  record.area = pool.get_area();
  record.flag = flag ? 1 : 0;
  vob_vob_h_t vob = nullptr;
  cmd_ls_ent_t* entries = nullptr;
  int n = 0;
  int code = cmd_ls_get_list(&record, path, dir, &vob, &entries, &n);
  // The two "not found" codes are folded into one, so that callers have a single value to test
  // for.
  if (code == WCM_STATUS_NOT_FOUND_NO_ERRNO) {
    code = WCM_STATUS_NOT_FOUND;
  }
  if (!status.set_status(code)) {
    status.format(wqw_lib(), k_msg_dir_contents, path, status.strerror());
  }
  // A failing status alone does not end the method; only the lack of entries does. Entries that
  // came along with an error are still worked through.
  if (entries == nullptr || n <= 0) {
    return;
  }
  tbs_uuid_t view_uuid;
  char view_root[k_path_size] = {};
  const int view_code = cmd_utl_get_view_info(path, 1, 0, nullptr, sizeof view_root, view_root, nullptr,
                                              nullptr, nullptr, nullptr, &view_uuid);
  if (view_code != 0) {
    status.set_status(view_code);
    status.format(wqw_lib(), k_msg_view_info, path, tbs_strerror(view_code));
    return;
  }
  int is_ws = 0;
  if (!status.set_status(view_ws_is_ws_uuid(&view_uuid, &is_ws))) {
    status.format(wqw_lib(), k_msg_call_failed, "view_ws_is_ws_uuid");
    return;
  }
  for (int i = 0; i < n; ++i) {
    cmd_ls_ent_t& entry = entries[i];
    char full[k_path_size];
    // The joins stop at the first one that does not fit. The flag then keeps a cut-off path from
    // being used for file access below, where another file could be meant by it.
    const bool fits = strutl_cpy_buf(full, dir, sizeof full) == 0 &&
                      strutl_concat(full, "/", sizeof full) == 0 &&
                      strutl_concat(full, entry.name, sizeof full) == 0;
    if (entry.kind == 2) {
      vob_dbid_t checkout = 0;
      // tbs_oid_eq answers 0 for ids that differ, so this asks for a checkout id that is not the
      // null one and that can also be turned into a database id.
      const bool checked_out = tbs_oid_eq(&entry.checkout, &TBS_OID_NULL) == 0 &&
                               vob_obj_oid_to_dbid(vob, &entry.checkout, &checkout) == 0;
      // The file state is asked for except when the view is a ws, the entry's loaded is 1 and bit
      // 2 of its flags is clear. In a view that is not a ws it is asked for each entry of this
      // kind.
      if (!(is_ws != 0 && entry.loaded == 1 && (entry.flags & 2) == 0)) {
        if (is_ws != 0 && (entry.flags & 1) != 0 && fits && fileutl_exists(full, 0) == 0) {
          // This must come before view_get_xstat, so that the state is read from the newly made
          // file.
          make_missing_checkout_file(view_root, full);
        }
        const int xstat = fits ? view_get_xstat(full, 1, &entry.xstat, nullptr, nullptr, nullptr, nullptr)
                               : WCM_STATUS_PATH_TOO_LONG;
        // One unreadable entry does not spoil the listing: it stays in the array without a text,
        // and the loop goes on. If several fail, the status describes the last one.
        if (xstat != 0) {
          status.set_status(xstat);
          status.format(wqw_lib(), k_msg_view_xstat, full, tbs_strerror(xstat));
          continue;
        }
      }
      if (!with_text) continue;
      // A checkout takes precedence over the version that the entry selects. When neither can be
      // resolved, the 0 below makes the text null.
      vob_dbid_t version = checkout;
      if (!checked_out && vob_obj_oid_to_dbid(vob, &entry.version, &version) != 0) {
        version = 0;
      }
      char text[k_path_size];
      entry.text = version != 0 && vob_ver_get_idstr(vob, version, sizeof text, text) == 0 ? pool.strdup(text)
                                                                                           : nullptr;
    } else if (entry.kind == 3) {
      // The link is followed only if it is the single entry and its full path equals the path
      // asked for, that is, when the link itself was named. A folder that merely contains one link
      // does not match, and flag switches following off.
      if (!flag && n == 1 && entry.target_kind == 2 && fits && fileutl_pname_equal(full, path) != 0) {
        // The path names a link to a folder: the listing is that of the link's target.
        char target[k_path_size];
        const int followed =
            cmd_utl_lookup_slink(full, nullptr, nullptr, nullptr, nullptr, sizeof target, target);
        if (followed != 0) {
          status.set_status(followed);
          status.format(wqw_lib(), k_msg_slink_target, full, tbs_strerror(followed));
          return;
        }
        // The target is cut at the extension mark; with "^^" in use, "docs^^x" becomes "docs". The
        // fallback is needed because strstr finds an empty text at the very start, which would cut
        // away the whole path.
        char* ext = std::strstr(target, s_ext_string[0] != '\0' ? s_ext_string : "^^");
        if (ext != nullptr) {
          *ext = '\0';
        }
        char target_dir[k_path_size];
        // The nested call fills out, count and status itself, so this method returns right after
        // it. It gets a scratch buffer for the target's folder.
        get_ls_list(target, false, pool, out, count, target_dir, status);
        // The caller sees the link's own path as the folder, so names joined to it stay below the
        // path it asked for.
        strutl_cpy_buf(dir, full, k_path_size);
        return;
      }
      if (!with_text) continue;
      vob_dbid_t link = 0;
      char text[k_path_size];
      if (vob_obj_oid_to_dbid(vob, &entry.version, &link) == 0 &&
          vob_slink_get_text(vob, link, sizeof text, text) == 0) {
        entry.text = pool.strcat(2, "-> ", text);
      }
    }
  }
  *out = entries;
  count = n;
}

// Works in two steps: the repository is made first, then, if project_vob is given, a component for
// it. The second step is not undone into the first: if it fails, or root_prefix is missing, the
// status is bad but the repository exists, so a repeated call meets a tag already in use.
void WQW_WQase::create_vob(const char* root_prefix, const char* tag, bool flag, const char* project_vob,
                           WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "create_vob");
  char* local = local_tag(tag, pool);
  if (local == nullptr) {
    status.set_status(1062);
    return;
  }
  wqw_check_cmd_area(pool);
  cmd_mkvob_args_t record{};
  record.kind = CMD_MKVOB_KIND;
  record.area = pool.get_area();
  record.tag = local;
  record.is_public = flag ? 1 : 0;
  record.max_size = 0x7fffffff;
  record.version = 2;
  record.storage = "-auto";
  if (!status.set_status(cmd_mkvob(&record))) {
    status.format(wqw_lib(), k_msg_vob_create, local, status.strerror());
    return;
  }
  if (project_vob == nullptr || project_vob[0] == '\0') {
    return;
  }
  if (root_prefix == nullptr || root_prefix[0] == '\0') {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_unexpected_value, "WQW_WQase::create_vob");
    return;
  }
  char root[k_path_size];
  // The local tag begins with a backslash, so no separator is added: "/views/any" and "\newcomp"
  // give "/views/any\newcomp".
  if (strutl_cpy_buf(root, root_prefix, sizeof root) != 0 || strutl_concat(root, local, sizeof root) != 0) {
    status.set_status(WCM_STATUS_PATH_TOO_LONG);
    status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_path_too_long);
    return;
  }
  wqw_check_cmd_area(pool);
  sumcmd_mkcomp_args_t component{};
  component.kind = SUMCMD_MKCOMP_KIND;
  component.area = pool.get_area();
  component.root = root;
  component.project_vob = project_vob;
  component.flags = 2;
  if (!status.set_status(sumcmd_mkcomp(&component))) {
    status.format(wqw_lib(), k_msg_oxa_component, local, status.strerror());
  }
}

// Turns the tag into its storage path by a registry look-up and removes by that path, so the check
// of the tag that was found is what ties the removal to the tag asked for.
void WQW_WQase::remove_vob(const char* tag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_vob");
  char* local = local_tag(tag, pool);
  if (local == nullptr) {
    status.set_status(1062);
    return;
  }
  char storage[k_path_size];
  char found_tag[k_path_size];
  // The text is passed without its leading backslash, which local_tag guarantees to be there,
  // while the tag that comes back is compared with it included.
  int code = vob_utl_lookup_vob_prefix(local + 1, sizeof found_tag, found_tag, nullptr, nullptr, 0, nullptr,
                                       0, nullptr, sizeof storage, storage, 0, nullptr);
  // The look-up answers the longest tag that begins the text: only the tag itself may be removed.
  if (code == 0 && std::strcmp(found_tag, local) != 0) {
    // For "sample/nothere" the text is "\sample\nothere" and the look-up can answer "\sample"; the
    // two differ, so the call ends as not found and "\sample" is left alone.
    code = WCM_STATUS_NOT_FOUND;
  }
  if (!status.set_status(code)) {
    status.format(wqw_lib(), k_msg_call_failed, "vob_utl_lookup_vob_prefix");
    return;
  }
  wqw_check_cmd_area(pool);
  // The command gets a list of paths, here with a single one; record.count has to match its
  // length.
  const char* paths[] = {storage};
  cmd_rmvob_args_t record{};
  record.kind = CMD_RMVOB_KIND;
  record.area = pool.get_area();
  record.storage_paths = paths;
  record.count = 1;
  record.flags = 1;
  if (!status.set_status(cmd_rmvob(&record))) {
    status.format(wqw_lib(), k_msg_vob_remove, storage, status.strerror());
  }
}
