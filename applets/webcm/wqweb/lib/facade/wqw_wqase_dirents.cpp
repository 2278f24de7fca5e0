// WQW_WQase: the light listing of a directory of a view, the full listing of a copy-area directory with the
// versions loaded and selected now, and the first path components of the repository tags.
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

using namespace wqw_wqase_internal;

namespace {

// Bytes asked for in one directory read. A larger directory takes several reads, which
// read_directory joins through the cookie, so this does not limit the size of a listing.
constexpr size_t k_read_size = 16000;

// wqw_lib texts.
enum {
  k_msg_view_handle = 181,
  k_msg_dbid = 183,
  k_msg_slink_text = 184,
  k_msg_resolve_dir = 185,
  k_msg_version_id = 186,
  k_msg_file_handle = 187,
  k_msg_frozen_lookup = 188,
  k_msg_load_status = 221,
  k_msg_cspec_conflict = 222,
  k_msg_frozen_slink = 228,
  k_msg_unfrozen_slink = 229,
};
// The libraries' own texts.
enum { k_tbs_error_in = 46 };
// Directory-read flags.
enum : uint32_t {
  // The last two values are masks, and one matching bit is enough. The no-lookup mask 0x10e is
  // 0x100, 0x8, 0x4 and 0x2 together; the tolerate mask 0x104 is part of it. An entry with 0x4 is
  // therefore listed without a loaded lookup in pass 1, and a 0x4 entry without a selected version
  // is dropped in pass 3.
  k_flag_checked_out = 0x20,
  k_flag_frozen = 0x200,
  k_flag_no_loaded_lookup = 0x10e,
  k_flag_tolerate_missing = 0x4 | 0x100,
};
// Well-known object hidden from listings.
enum { k_wk_hidden = 17 };

// Copies first, because the separators are converted in place and the caller's text must stay as
// it is. A failed allocation is passed on as NULL.
char* pool_slashed(WCM_MemPool& pool, const char* text) {
  char* copy = pool.strdup(text);
  if (copy != nullptr) {
    WQW_WQase::convert_pname_to_global(copy);
  }
  return copy;
}

// The version id text of a version named by its id in `vob`, "/" separators, in the pool; NULL (and the
// status and text) on failure.
char* version_text(vob_vob_h_t vob, const SUM_Oid& oid, const char* shown, WCM_MemPool& pool,
                   WCM_Status& status) {
  tbs_oid_t id;
  std::memcpy(&id, oid.bytes(), sizeof id);
  vob_dbid_t dbid = 0;
  // An id can be turned into text only through the database id it has in this repository, so `vob`
  // must be the one that holds the version. For the target of a link that is the target's
  // repository, not the link's.
  if (!status.set_status(vob_obj_oid_to_dbid(vob, &id, &dbid))) {
    status.format(wqw_lib(), k_msg_dbid, shown, status.strerror());
    return nullptr;
  }
  char text[k_path_size];
  if (!status.set_status(vob_ver_get_idstr(vob, dbid, sizeof text, text))) {
    status.format(wqw_lib(), k_msg_version_id, shown, status.strerror());
    return nullptr;
  }
  return pool_slashed(pool, text);
}

// The reverse of the copy in version_text: takes the 16 raw bytes over, so ids from the view calls
// can be kept and compared as SUM_Oid.
SUM_Oid oid_of(const tbs_oid_t& id) {
  unsigned char bytes[16];
  std::memcpy(bytes, &id, sizeof bytes);
  return SUM_Oid(bytes);
}

// Reads a whole directory of a view, handing each entry of a known kind (not "." or "..") to `each`. A read
// failure sets its code in the status with the libraries' error text naming "view_readdir_ext()": false.
template <class Each>
bool read_directory(view_handle_t view, view_fhandle_t directory, WCM_Status& status, Each each) {
  std::vector<char> buffer(k_read_size);
  long cookie = 0;
  int eof = 0;
  // Each read returns a buffer of entries and the cookie at which the next read starts. `each`
  // gets a reference into the buffer, which the next read overwrites, so it must copy what it
  // wants to keep.
  while (eof == 0) {
    size_t bytes = 0;
    long next = 0;
    const int code =
        view_readdir_ext(view, directory, cookie, "", 2, buffer.size(), &next, &bytes, &eof, buffer.data());
    if (code != 0) {
      status.set_status(code);
      status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_error_in, "view_readdir_ext()", tbs_strerror(code));
      return false;
    }
    // An entry is looked at only when its fixed fields, up to the name, lie within the bytes read;
    // otherwise even its length could not be trusted.
    for (size_t at = 0; at + offsetof(view_dirent_t, name) < bytes;) {
      const auto* entry = reinterpret_cast<const view_dirent_t*>(buffer.data() + at);
      // An entry must hold its name and its terminating zero within what was read.
      if (entry->length <= offsetof(view_dirent_t, name) + entry->name_length || at + entry->length > bytes ||
          entry->name[entry->name_length] != '\0') {
        break;
      }
      // The check above guarantees a length greater than the name's offset, so this always moves
      // forward and the loop ends. For a name of 5 characters the entry must be at least offset +
      // 6 bytes long, counting the terminating zero.
      at += entry->length;
      if (std::strcmp(entry->name, ".") != 0 && std::strcmp(entry->name, "..") != 0) {
        each(*entry);
      }
    }
    cookie = next;
  }
  return true;
}

}  // namespace

void WQW_WQase::get_simple_dirents(const char* view_root, const char* path, bool flag, WCM_MemPool& pool,
                                   SimpleDirEntry** out, int& count, char (&dir)[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_simple_dirents");
  // Above the repositories there is no directory to read, so a missing, empty or root path is
  // answered with the list of repositories.
  if (path == nullptr || path[0] == '\0' || fileutl_is_root_pn(path) != 0) {
    get_simple_vob_list(0, pool, out, count, status);
    return;
  }
  *out = nullptr;
  count = 0;
  dir[0] = '\0';
  char full[k_path_size];
  if (!get_view_pname(view_root, path, full, status)) {
    return;
  }
  cmd_ls_ent_s* records = nullptr;
  int n = 0;
  char listing_dir[k_path_size];
  get_ls_list(full, flag, pool, &records, n, listing_dir, status);
  // Shortens the listed directory to a path within the view: with the root "/views/a", 8
  // characters, "/views/a/sample/src" becomes "/sample/src". Only the lengths are compared, so the
  // cut relies on the listing lying below the root.
  const size_t root_length = view_root != nullptr ? std::strlen(view_root) : 0;
  const char* shown =
      root_length > 0 && std::strlen(listing_dir) >= root_length ? listing_dir + root_length : listing_dir;
  strutl_cpy_buf(dir, shown, sizeof dir);
  convert_pname_to_global(dir);
  // The directory name is filled in before this point, so an empty directory still tells the
  // caller where it is. A failure of the listing is left in the status.
  if (records == nullptr || n <= 0) {
    return;
  }
  // Sized for every record, although skipped kinds leave the end of the array unused. The zeroed
  // memory matters: a link's size is not set below and so stays 0.
  auto* entries =
      static_cast<SimpleDirEntry*>(pool.calloc(static_cast<unsigned>(n * sizeof(SimpleDirEntry))));
  if (entries == nullptr) {
    status.set_status(1062);
    return;
  }
  int used = 0;
  for (int i = 0; i < n; ++i) {
    const cmd_ls_ent_s& record = records[i];
    // Only kinds 2 and 3 are listed; 3 is a symbolic link. `used` counts the entries kept and
    // falls behind `i` when a record is skipped.
    if (record.kind != 2 && record.kind != 3) {
      continue;
    }
    SimpleDirEntry& entry = entries[used++];
    entry.name = record.name;
    entry.version = record.text;
    convert_pname_to_global(entry.version);
    if (record.kind == 3) {
      // A link to a directory carries both flags, so a client can tell that it may be opened like
      // a directory.
      entry.flags = SIMPLE_DIRENT_SLINK | (record.target_kind == 2 ? SIMPLE_DIRENT_DIR : 0);
    } else {
      entry.flags = record.xstat.kind == 2 ? SIMPLE_DIRENT_DIR : 0;
      entry.size = static_cast<uint32_t>(record.xstat.size);
      if ((record.flags & CMD_LS_CHECKED_OUT) != 0) {
        entry.flags |= SIMPLE_DIRENT_CHECKED_OUT;
        std::string element_path = std::string(listing_dir) + "/" + record.name;
        // The merge question gets a status of its own, so that a failure there costs only this
        // flag and not the whole listing. It is asked only for checked-out entries.
        WCM_Status merge_status;
        if (needs_latest_merge(element_path.c_str(), nullptr, merge_status)) {
          entry.flags |= SIMPLE_DIRENT_NEEDS_MERGE;
        }
      }
    }
    entry.mtime = round_time(record.xstat.mtime, record.xstat.mtime_usec);
    entry.time2 = round_time(record.xstat.time2, record.xstat.time2_usec);
  }
  // Only the `used` entries are sorted; the zeroed rest of the array has null names and must not
  // reach the comparison.
  std::qsort(entries, static_cast<size_t>(used), sizeof(SimpleDirEntry), compare_simple_dirents);
  count = used;
  *out = entries;
}

// Builds the listing in a table keyed by name, in three passes: the entries and versions loaded in
// the copy area, then this view's checkouts, then the versions the config spec selects now. Later
// passes only change or remove what the first one put in. A failure on one entry is noted and the
// listing goes on, ending with a warning; a failure to open the view or read the directory ends it
// with no entries.
void WQW_WQase::get_dirents(const char* view_tag, const char* view_root, const char* dir,
                            bool skip_well_known, WCM_MemPool& pool, DirEntry** out, int& count,
                            WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_dirents");
  WQW_WsHandle area(view_root, status);
  if (area.get() == nullptr || !status.is_ok()) {
    return;
  }
  SUM_View view;
  if (!status.set_status(SUM_View::construct_from_view_root(SUM_String(view_root), view))) {
    return;
  }
  *out = nullptr;
  count = 0;
  char full[k_path_size];
  if (!get_view_pname(view_root, dir, full, status)) {
    return;
  }
  // The view as the copy area has it loaded, and as its config spec selects now.
  view_handle_t frozen_view = nullptr;
  view_handle_t unfrozen_view = nullptr;
  view_fhandle_t directory = nullptr;
  // Holds references, so it sees the handles that are filled in later and frees them on every
  // return from here on. Handles still null are skipped. The unfrozen handle was obtained from the
  // frozen one and is freed before it.
  struct Handles {
    view_handle_t& frozen;
    view_handle_t& unfrozen;
    view_fhandle_t& directory;
    ~Handles() {
      if (directory != nullptr) {
        view_free_fhandle(directory);
      }
      if (unfrozen != nullptr) {
        ws_free_unfrozen_viewh(unfrozen);
      }
      if (frozen != nullptr) {
        view_free_handle(frozen);
      }
    }
  } handles{frozen_view, unfrozen_view, directory};
  // The second call needs the handle from the first and is made only after success. Either failure
  // is reported below with the same message.
  int code = view_get_handle_by_tag(view_tag, 1, &frozen_view);
  if (code == 0) {
    code = ws_get_unfrozen_viewh(frozen_view, &unfrozen_view);
  }
  if (!status.set_status(code)) {
    status.format(wqw_lib(), k_msg_view_handle, view_tag, tbs_strerror(code));
    return;
  }
  if (!status.set_status(view_get_fhandle(full, 1, &directory))) {
    status.format(wqw_lib(), k_msg_file_handle, full, status.strerror());
    return;
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t folder = 0;
  if (!status.set_status(vob_resolve_nsdir(full, 1, 1, &vob, &folder))) {
    status.format(wqw_lib(), k_msg_resolve_dir, full, status.strerror());
    return;
  }
  // Stays null when hiding was not asked for or the object cannot be found. The filter in pass 1
  // tests for that, so nothing is hidden then and the listing does not fail.
  SUM_Oid hidden;
  if (skip_well_known) {
    vob_dbid_t hidden_dbid = 0;
    tbs_oid_t hidden_oid;
    if (vob_ob_get_wk_obj(vob, k_wk_hidden, &hidden_dbid) == 0 &&
        vob_obj_get_oid(vob, hidden_dbid, &hidden_oid) == 0) {
      hidden = oid_of(hidden_oid);
    }
  }
  // The entries being built, by name, and the names checked out in this view.
  std::map<std::string, DirEntry> table;
  // Filled in pass 1 and used in pass 2, so that the checkouts are described only after the
  // directory read is over.
  std::set<std::string> checked_out;
  // The status is reset after each entry, so this flag is what remembers that one of them failed.
  bool entry_failed = false;
  const char* rel_dir = dir != nullptr ? dir : "";
  // Drops one leading separator, so that names can be joined as paths relative to the view root.
  if (*rel_dir == '/' || *rel_dir == '\\') {
    ++rel_dir;
  }

  // Pass 1: the versions the copy area has loaded.
  const bool read_frozen = read_directory(frozen_view, directory, status, [&](const view_dirent_t& e) {
    // Three forms of the path: for the directory "/sample/src" and the entry "hello.c", `rel` is
    // "sample/src/hello.c" for lookups in the copy area, `shown` is the same with a leading "/"
    // for messages, and `text` is the full path on disk.
    const std::string name = e.name;
    const std::string text = std::string(full) + "/" + name;
    const std::string rel = (rel_dir[0] != '\0' ? std::string(rel_dir) + "/" : std::string()) + name;
    const std::string shown = "/" + rel;
    // Noted before the kind is checked, so the set may hold names that never get into the table.
    // Pass 2 allows for this.
    if ((e.flags & k_flag_checked_out) != 0) {
      checked_out.insert(name);
    }
    // Kind 2 is a directory and 7 a symbolic link; entries of kinds other than 2, 5 and 7 are not
    // listed.
    if (e.kind != 2 && e.kind != 5 && e.kind != 7) {
      return;
    }
    if (skip_well_known && !hidden.is_null() && oid_of(e.element) == hidden) {
      return;
    }
    const bool frozen = (e.flags & k_flag_frozen) != 0;
    DirEntry& entry = table[name];
    // Clears the whole entry, so a field that a step below does not reach reads as 0 or null.
    std::memset(static_cast<void*>(&entry), 0, sizeof entry);
    entry.name = pool.strdup(name.c_str());
    WQW_FsoDescription& d = entry.description;
    // A loaded entry starts with a placeholder id that is not null, replaced once its version is
    // known; an entry that is not frozen has a null id. Pass 2 tells the two apart by this.
    d.frozen_version_oid = frozen ? oid_of(WS_OID_WS_PVT) : SUM_Oid();
    // The texts start as empty strings, so a caller finds no null pointers where a value is
    // unknown.
    d.frozen_version = pool.strdup("");
    d.unfrozen_version = pool.strdup("");
    d.config_spec_rule = pool.strdup("");
    d.slink_text = pool.strdup("");
    int rule = e.rule;
    if (trace.shouldTrace(4)) {
      char oid_text[TBS_UUID_STR_SIZE];
      trace.writeTrace(" Entry %s [%s, %s, %s]\n", name.c_str(), e.kind == 7 ? "slink" : "non-slink",
                       frozen ? "frozen" : "non-frozen", tbs_oid_to_str(&e.version, oid_text));
    }
    // Runs at once as a lambda, so that a failing step can leave with false and still reach the
    // common end below, which repairs the texts, notes the failure and resets the status.
    const bool completed = [&]() {
      if (e.kind == 7) {
        vob_dbid_t link = 0;
        char link_text[k_path_size];
        if (!status.set_status(vob_obj_oid_to_dbid(vob, &e.element, &link))) {
          status.format(wqw_lib(), k_msg_dbid, shown.c_str(), status.strerror());
          return false;
        }
        if (!status.set_status(vob_slink_get_text(vob, link, sizeof link_text, link_text))) {
          status.format(wqw_lib(), k_msg_slink_text, shown.c_str(), status.strerror());
          return false;
        }
        d.slink_text = pool.strdup(link_text);
        // Both lookups of the target write into this one structure, so the loaded values have to
        // be copied into `d` before the second lookup replaces them.
        view_attr_t attr;
        unsigned flags = 0;
        // The link's target as the copy area has it (`unfrozen` 0) or as the rules select it: false, with
        // the warning and the text `message` naming `named`, when it cannot be looked up.
        auto look_up_target = [&](int unfrozen, int& found_rule, int message, const char* named) {
          const int lookup =
              ws_lookup_ext(area.get(), rel.c_str(), 1, 1, unfrozen, &attr, &flags, &found_rule);
          if (lookup == 0) {
            return true;
          }
          // The text uses the code of the lookup itself; the status is then set to a warning, as a
          // link whose target is missing should not count as an error of the whole listing.
          status.format(wqw_lib(), message, named, tbs_strerror(lookup));
          status.set_status(WCM_STATUS_WARNING);
          if (trace.shouldTrace(4)) {
            trace.writeTrace("ws_lookup_ext failed: %s : %s\n", rel.c_str(), tbs_strerror(lookup));
          }
          return false;
        };
        int frozen_rule = -1;
        if (frozen) {
          if (!look_up_target(0, frozen_rule, k_msg_frozen_slink, rel.c_str())) {
            return false;
          }
          // For a loaded link the identity, size and time come from the target as the copy area
          // has it, even when the config spec now selects something else.
          d.element_oid = oid_of(attr.element);
          d.frozen_version_oid = oid_of(attr.version);
          d.is_dir = attr.object_type == 3;
          d.mtime = round_time(attr.mtime, attr.mtime_usec);
          d.size = attr.size;
          if (trace.shouldTrace(4)) {
            trace.writeTrace("slink at : \"%s\"\n", text.c_str());
            trace.writeTrace(d.frozen_version_oid.is_null() ? "oid is null\n" : "oid is NOT null\n");
            trace.writeTrace((flags & k_flag_frozen) != 0 ? "name is frozen\n" : "name is not frozen\n");
          }
        } else if (trace.shouldTrace(4)) {
          trace.writeTrace("slink %s is not frozen\n", text.c_str());
        }
        int unfrozen_rule = -1;
        // Made for every link, loaded or not. Pass 3 leaves links out, so the currently selected
        // version has to be found here.
        if (!look_up_target(1, unfrozen_rule, k_msg_unfrozen_slink, shown.c_str())) {
          return false;
        }
        d.unfrozen_version_oid = oid_of(attr.version);
        rule = frozen ? frozen_rule : unfrozen_rule;
        // Nothing is loaded for this link, so the target as selected now supplies the details that
        // a frozen one took from the first lookup.
        if (!frozen) {
          d.element_oid = oid_of(attr.element);
          d.is_dir = attr.object_type == 3;
          d.mtime = round_time(attr.mtime, attr.mtime_usec);
          d.size = attr.size;
        }
        vob_vob_h_t target_vob = nullptr;
        char target[k_path_size];
        // The target may lie in another repository than the link. Both version texts below are
        // read from the repository found here, and the checkout is looked up at the target's path.
        const int followed =
            cmd_utl_lookup_slink(text.c_str(), &target_vob, nullptr, nullptr, nullptr, sizeof target, target);
        if (followed != 0) {
          if (trace.shouldTrace(4)) {
            trace.writeTrace("cmd_utl_lookup_slink failed : %s : %s\n", rel.c_str(), tbs_strerror(followed));
          }
          status.set_status(followed);
          return false;
        }
        // On failure the text becomes NULL here; the common end turns it back into an empty
        // string.
        if (frozen && (d.frozen_version = version_text(target_vob, d.frozen_version_oid, shown.c_str(), pool,
                                                       status)) == nullptr) {
          return false;
        }
        if ((d.unfrozen_version =
                 version_text(target_vob, d.unfrozen_version_oid, shown.c_str(), pool, status)) == nullptr) {
          return false;
        }
        d.checkout = describe_checkout(target, view, pool, status);
        return true;
      }
      d.is_dir = e.kind == 2;
      d.element_oid = oid_of(e.element);
      // Without one of the mask's bits, the entry's size, times and version are read from the view
      // as loaded. With one, they stay 0 and empty, apart from what the later passes add.
      if ((e.flags & k_flag_no_loaded_lookup) == 0) {
        view_attr_t attr;
        std::memset(&attr, 0, sizeof attr);
        if (!status.set_status(view_lookup(frozen_view, directory, name.c_str(), 0, "", nullptr, &attr))) {
          status.format(wqw_lib(), k_msg_frozen_lookup, shown.c_str(), status.strerror());
          return false;
        }
        // A lookup can succeed and still give no version. For an entry that should be loaded this
        // is an error, though it affects only this entry.
        if (tbs_oid_eq(&attr.version, &TBS_OID_NULL) != 0) {
          status.set_status(WCM_STATUS_ERROR);
          status.format(wqw_lib(), k_msg_load_status, shown.c_str());
          return false;
        }
        d.size = attr.size;
        d.mtime = round_time(attr.mtime, attr.mtime_usec);
        d.time2 = round_time(attr.time2, attr.time2_usec);
        if (frozen) {
          d.frozen_version_oid = oid_of(attr.version);
          if ((d.frozen_version = version_text(vob, d.frozen_version_oid, shown.c_str(), pool, status)) ==
              nullptr) {
            return false;
          }
        }
      }
      return true;
    }();
    if (completed) {
      char rule_text[k_path_size];
      // For a link, `rule` is by now the one that selected its target; for the rest it is the one
      // from the directory entry. If formatting fails, the rule text stays empty and the entry is
      // not marked as failed.
      if (view_spec_rule_format(frozen_view, rule, 1, 1, sizeof rule_text, nullptr, rule_text) == 0) {
        d.config_spec_rule = pool_slashed(pool, rule_text);
      }
    }
    if (d.frozen_version == nullptr) {
      d.frozen_version = pool.strdup("");
    }
    if (d.unfrozen_version == nullptr) {
      d.unfrozen_version = pool.strdup("");
    }
    // The status is looked at too, because the description of a link's checkout may fail without
    // ending the steps early.
    if (!completed || status.status() != 0) {
      entry_failed = true;
    }
    // Clears the code before the next entry; otherwise one failure would make each later entry
    // look failed as well.
    status.set_ok();
  });
  if (!read_frozen) {
    return;
  }

  // Pass 2: the checkouts of this view.
  for (const std::string& name : checked_out) {
    // The name may have been left out in pass 1 because of its kind or as the hidden object.
    auto found = table.find(name);
    if (found == table.end()) {
      continue;
    }
    WQW_FsoDescription& d = found->second.description;
    const std::string path = std::string(full) + "/" + name;
    d.checkout = describe_checkout(path.c_str(), view, pool, status);
    if (!status.is_ok()) {
      entry_failed = true;
      status.set_ok();
    }
    if (d.checkout != nullptr) {
      // A checkout is no longer selected by the rule found in pass 1, so that rule text is
      // replaced.
      d.config_spec_rule = pool.strdup("CHECKEDOUT");
      // For a loaded entry the loaded version is given as the one the checkout was made from. An
      // entry that was not loaded keeps its null id.
      if (!d.frozen_version_oid.is_null()) {
        d.frozen_version_oid = d.checkout->predecessor_oid;
      }
    }
  }

  // Pass 3: the versions the config spec selects now.
  const bool read_unfrozen = read_directory(unfrozen_view, directory, status, [&](const view_dirent_t& e) {
    // Links already got their selected version in pass 1, through their target.
    if (e.kind != 2 && e.kind != 5) {
      return;
    }
    // Only entries found in pass 1 are completed. A name that appears in this view alone is not
    // added to the listing.
    auto found = table.find(e.name);
    if (found == table.end()) {
      return;
    }
    WQW_FsoDescription& d = found->second.description;
    d.unfrozen_version_oid = oid_of(e.version);
    if (d.unfrozen_version_oid.is_null()) {
      if ((e.flags & k_flag_tolerate_missing) != 0) {
        status.format(wqw_lib(), k_msg_cspec_conflict, e.name);
        // The entry is removed without being counted as a failure. `d` refers into the erased
        // element, so nothing may use it after this; hence the immediate return.
        table.erase(found);
        return;
      }
      status.set_status(WCM_STATUS_ERROR);
      status.format(wqw_lib(), k_msg_cspec_conflict, e.name);
    } else {
      char* text = version_text(vob, d.unfrozen_version_oid, e.name, pool, status);
      // Assigned only on success, so the empty string from pass 1 remains when the version's text
      // cannot be read.
      if (text != nullptr) {
        d.unfrozen_version = text;
      }
    }
    if (!status.is_ok()) {
      entry_failed = true;
      status.set_ok();
    }
  });
  if (!read_unfrozen) {
    return;
  }

  // One element more than needed, so that an empty table does not ask the pool for 0 bytes.
  auto* entries =
      static_cast<DirEntry*>(pool.calloc(static_cast<unsigned>((table.size() + 1) * sizeof(DirEntry))));
  if (entries == nullptr) {
    status.set_status(1062);
    return;
  }
  int used = 0;
  for (const auto& named : table) {
    // A plain copy of the structure. Its texts are in the pool and so remain valid when the table
    // is destroyed. The map's order gives the entries sorted by name.
    entries[used++] = named.second;
  }
  // Failed entries leave a usable listing: it ends with the warning, the texts of every failure kept.
  if (entry_failed) {
    status.set_status(WCM_STATUS_WARNING);
  }
  // An empty directory leaves `out` null and the count 0, as set at the start.
  if (used > 0) {
    *out = entries;
    count = used;
  }
}

// Treats the repository tags as paths and lists the next component below `prefix`. With the tags
// "/proj/a", "/proj/b/c" and "/other", an empty prefix gives "proj" and "other", and the prefix
// "proj" gives "a" and "b". Of the last two only "a" is itself a repository; "b" is just a step on
// the way to one.
void WQW_WQase::get_tag_component_sub_directories(SUM_String& prefix, WCM_MemPool& pool, DirEntry** out,
                                                  int& count, WCM_Status& status, bool with_replication) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_tag_component_sub_directories");
  count = 0;
  *out = nullptr;
  VobTagEntry* tags = nullptr;
  int n = 0;
  get_vob_tag_list(pool, &tags, n, status, with_replication);
  if (!status.is_ok() || n == 0) {
    return;
  }
  std::string wanted = prefix.string();
  strutl_xlate_pname_sep(&wanted[0], "/\\", '/', &wanted[0], 0, nullptr);
  // The caller's prefix is changed too: it comes back with "/" separators.
  prefix.assign(wanted);
  // Each distinct next component, with the first tag that stands for it as a repository root.
  std::map<std::string, const VobTagEntry*> components;
  std::vector<std::string> order;
  for (int i = 0; i < n; ++i) {
    // Converted in place, so the comparison with the full tags in the second loop also sees "/"
    // only.
    strutl_xlate_pname_sep(tags[i].tag, "/\\", '/', tags[i].tag, 0, nullptr);
    std::string component = tags[i].tag[0] == '/' ? tags[i].tag + 1 : tags[i].tag;
    if (!wanted.empty()) {
      // The tag must be longer than the prefix, begin with it and have a separator right after it.
      // The last test keeps the prefix "pro" from matching "proj/a".
      if (component.size() <= wanted.size() || component.compare(0, wanted.size(), wanted) != 0 ||
          component[wanted.size()] != '/') {
        continue;
      }
      component = component.substr(wanted.size() + 1);
    }
    // Keeps the text up to the next separator; without one, find gives npos and the whole rest is
    // kept.
    component = component.substr(0, component.find('/'));
    if (component.empty()) {
      continue;
    }
    // Inserts only a component not seen before, so "/proj/a" and "/proj/b" give one "proj". The
    // map sorts its keys, so `order` keeps the sequence in which the tags came.
    if (components.emplace(component, nullptr).second) {
      order.push_back(component);
    }
  }
  for (int i = 0; i < n; ++i) {
    const std::string tag = tags[i].tag;
    for (auto& named : components) {
      // The full tag a component would have as a repository: the prefix "proj" and the component
      // "a" give "/proj/a". Only an exact match counts, and the null test below keeps the first
      // one.
      const std::string root = "/" + (wanted.empty() ? named.first : wanted + "/" + named.first);
      if (named.second == nullptr && tag == root) {
        named.second = &tags[i];
      }
    }
  }
  auto* entries = static_cast<DirEntry*>(pool.calloc(static_cast<unsigned>(order.size() * sizeof(DirEntry))));
  if (entries == nullptr) {
    status.set_status(1062);
    return;
  }
  for (size_t i = 0; i < order.size(); ++i) {
    DirEntry& entry = entries[i];
    entry.name = pool.strdup(order[i].c_str());
    entry.description.is_dir = true;
    entry.description.slink_text = pool.strdup("");
    // Zeroed, so a component that is only part of a longer tag keeps root at 0 and is neither
    // public nor replicated.
    auto* info = static_cast<WQW_FsoDescription::VobInfo*>(pool.calloc(sizeof(WQW_FsoDescription::VobInfo)));
    if (entry.name == nullptr || info == nullptr) {
      // The outputs are set only after the loop, so a failure here leaves the caller with a null
      // list and a count of 0, not a half-filled one.
      status.set_status(1062);
      return;
    }
    const VobTagEntry* root = components[order[i]];
    if (root != nullptr) {
      info->root = 1;
      info->is_public = root->is_public ? 1 : 0;
      // Reported only when replication was asked for; otherwise the value is 0 whatever the tag
      // entry says.
      info->is_replicated = with_replication && root->is_replicated ? 1 : 0;
    }
    entry.description.vob_info = info;
  }
  count = static_cast<int>(order.size());
  *out = entries;
}
