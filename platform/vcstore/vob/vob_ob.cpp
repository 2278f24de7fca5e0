/*
 * Serves the C entry points that turn a repository's tag or replica id into a handle, answer
 * questions about the repository, and make or remove repositories. A handle is looked up in one
 * process-wide table and carries the registry record it was opened with; questions about tag, kind
 * or ids are answered from that copy, while the generation and well-known objects are read from
 * the repository's database. The table has no lock of its own, so whoever touches it must hold the
 * site lock, through vcs_call or by taking the mutex.
 */
#include "platform/vcstore/vob/vob_ob.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/types/vob_mtype.h"
#include "platform/vcstore/vob/vob_meta.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

// What a handle stands for. A handle is not its address: it is the number of the opening of its repository's
// handle, never given twice in a process, so a handle that was closed stays closed even when the memory of
// its record is reused by a later opening.
struct vob_vob_s {
  vcstore::VobRecord record;
  // Opens by vob_ob_replica_oid_to_vobh and vob_ob_tag_to_vobh not yet freed. The process shares one handle
  // per repository, so a free only closes it once every such open has been freed (or none was made).
  int opens = 0;
};

namespace vcstore {
namespace {

// The two maps change together: a number stands in by_replica exactly when its record stands in
// by_number, which gives a repository one handle at a time.
struct OpenHandles {
  std::map<uintptr_t, vob_vob_s> by_number;
  std::map<std::string, uintptr_t> by_replica;  // replica uuid text to number
  // Counts up and is not reset when the maps are cleared; that is what keeps an old handle from
  // matching a later opening. The first number given is 1, so null is never a handle.
  uintptr_t last = 0;
};

// Open handles; a handle lives until it is freed or every handle is closed.
OpenHandles& handles() {
  // Allocated once and never destroyed, so the table is still usable by calls made while the
  // process runs its static destructors.
  static auto* h = new OpenHandles;
  return *h;
}

vob_vob_h_t handle_of_number(uintptr_t number) { return reinterpret_cast<vob_vob_h_t>(number); }

// The open handle's record, or null for a handle that is not open.
vob_vob_s* open_handle(vob_vob_h_t vobh) {
  // The number is only compared, never followed as a pointer, so a stale or made-up handle ends as
  // null here. The pointer returned leads into the map and holds until that entry is erased.
  auto found = handles().by_number.find(reinterpret_cast<uintptr_t>(vobh));
  return vobh && found != handles().by_number.end() ? &found->second : nullptr;
}

vob_vob_h_t handle_for(const VobRecord& record) {
  OpenHandles& h = handles();
  auto found = h.by_replica.find(record.replica_uuid);
  // An existing handle keeps the record it was opened with; the one passed in is not copied over
  // it.
  if (found != h.by_replica.end()) return handle_of_number(found->second);
  const uintptr_t number = ++h.last;
  // The count starts at 0 because only the two opening entry points raise it; a handle got through
  // vob_handle_of alone stays at 0.
  h.by_number.emplace(number, vob_vob_s{record, 0});
  h.by_replica.emplace(record.replica_uuid, number);
  return handle_of_number(number);
}

void close_handle(const std::string& replica_uuid) {
  OpenHandles& h = handles();
  // The text may belong to the very record erased below, as when vob_ob_vobsvr_free_handle passes
  // it. It is therefore read only here, before the first erase, and the iterator serves for the
  // rest.
  auto found = h.by_replica.find(replica_uuid);
  if (found == h.by_replica.end()) return;
  h.by_number.erase(found->second);
  h.by_replica.erase(found);
}

int copy_text(const std::string& text, size_t size, char* out) {
  // A null buffer means the caller does not want this value, which is no error.
  if (!out) return 0;
  // The size counts the terminating zero: "abc" needs 4 bytes, and with 3 the call fails and
  // leaves the buffer untouched. Nothing is ever cut short.
  if (text.size() >= size) return TBS_ST_INVALID;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

bool has_word(const std::string& words, const char* word) {
  // The added spaces let a word match at either end of the list but not inside another: "vob" is
  // not found in "sumvob".
  return (" " + words + " ").find(std::string(" ") + word + " ") != std::string::npos;
}

// Calls `body` with the handle's record, under the site lock, once the handle is known to be open.
template <class Body>
int with_vob(const char* name, vob_vob_h_t vobh, Body&& body) {
  return vcs_call(name, [&]() -> int {
    if (int code = fail_point(name)) return code;
    const vob_vob_s* open = open_handle(vobh);
    if (!open) return TBS_ST_INVALID;
    return body(open->record);
  });
}

std::vector<std::string> names_of(const std::string& path) {
  std::vector<std::string> names;
  std::string current;
  for (char c : path) {
    if (c == '/' || c == '\\') {
      // Leading, trailing and doubled separators give no empty names, so "/a\\b/" and "a/b" both
      // give a, b.
      if (!current.empty()) names.push_back(current);
      current.clear();
    } else {
      current += c;
    }
  }
  if (!current.empty()) names.push_back(current);
  return names;
}

}  // namespace

// Drops the handle of a repository about to go.
void forget_vob_handle(const std::string& replica_uuid) { close_handle(replica_uuid); }

}  // namespace vcstore

using namespace vcstore;

extern "C" {

int vob_utl_lookup_vob_prefix(const char* path, size_t root_size, char* root, tbs_uuid_t* family,
                              tbs_uuid_t* replica, size_t host_size, char* host, size_t gpath_size,
                              char* gpath, size_t host_path_size, char* host_path, size_t region_size,
                              char* region) {
  if (!path) return TBS_ST_INVALID;
  return vcs_call("vob_utl_lookup_vob_prefix", [&]() -> int {
    if (int code = fail_point("vob_utl_lookup_vob_prefix")) return code;
    std::vector<std::string> names = names_of(path);
    VobRecord record;
    bool found = false;
    // The longest prefix is tried first, so a tag nested below another wins. For /proj/src/a.c the
    // tags tried are \proj\src\a.c, \proj\src and \proj, until one is registered.
    for (size_t n = names.size(); n > 0 && !found; --n) {
      std::string tag;
      for (size_t i = 0; i < n; ++i) tag += "\\" + names[i];
      found = find_vob_by_tag(tag, record);
    }
    if (!found) return TBS_ST_NOT_FOUND;
    if (family && tbs_str_to_uuid(record.family_uuid.c_str(), family) != 0) return TBS_ST_ERROR;
    if (replica && tbs_str_to_uuid(record.replica_uuid.c_str(), replica) != 0) return TBS_ST_ERROR;
    // The first text that does not fit sets the code and stops the later copies; what was filled
    // before it stays filled.
    int code = copy_text(record.tag, root_size, root);
    if (!code) code = copy_text(record.host, host_size, host);
    if (!code) code = copy_text(record.global_path, gpath_size, gpath);
    if (!code) code = copy_text(absolute_path(record.storage), host_path_size, host_path);
    if (!code) code = copy_text(record.region, region_size, region);
    return code;
  });
}

int vob_ob_replica_oid_to_vobh(const tbs_oid_t* replica_oid, vob_vob_h_t* vobh) {
  if (!replica_oid || !vobh) return TBS_ST_INVALID;
  *vobh = nullptr;
  return vcs_call("vob_ob_replica_oid_to_vobh", [&]() -> int {
    if (int code = fail_point("vob_ob_replica_oid_to_vobh")) return code;
    char text[TBS_UUID_STR_SIZE];
    VobRecord record;
    if (!find_vob_by_replica(tbs_oid_to_str(replica_oid, text), record)) return TBS_ST_NOT_FOUND;
    *vobh = handle_for(record);
    // Counted on the shared handle, so each successful open needs its own
    // vob_ob_vobsvr_free_handle before the handle closes.
    ++open_handle(*vobh)->opens;
    return 0;
  });
}

int vob_ob_tag_to_vobh(const char* tag, vob_vob_h_t* vobh) {
  if (!tag || !vobh) return TBS_ST_INVALID;
  *vobh = nullptr;
  return vcs_call("vob_ob_tag_to_vobh", [&]() -> int {
    if (int code = fail_point("vob_ob_tag_to_vobh")) return code;
    VobRecord record;
    if (!find_vob_by_tag(checked_vob_tag(tag), record)) return TBS_ST_NOT_FOUND;
    *vobh = handle_for(record);
    ++open_handle(*vobh)->opens;
    return 0;
  });
}

void vob_ob_vobsvr_free_handle(vob_vob_h_t vobh) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  vob_vob_s* open = open_handle(vobh);
  if (!open) return;
  // With two opens the first free only lowers the count to 1 and the second closes. A count of 0
  // or 1 closes at once.
  if (open->opens > 1) {
    --open->opens;
    return;
  }
  forget_vob_handle(open->record.replica_uuid);
}

void vob_ob_close_idle(void) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  // Handles with opens outstanding go too. A later free of one finds nothing and returns, and a
  // new opening starts again with a fresh number and count.
  handles().by_number.clear();
  handles().by_replica.clear();
}

int vob_ob_all_cache_action(int, int action, int) {
  if (action < 1 || action > 4) return TBS_ST_INVALID;
  // Handles answer from the registry record read when they were opened; every action but keeping them
  // (1) makes the next use read the registry again.
  if (action != 1) vob_ob_close_idle();
  return 0;
}

int vob_ob_get_tag(vob_vob_h_t vobh, int, size_t size, char* tag) {
  if (!tag) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_tag", vobh, [&](const VobRecord& r) { return copy_text(r.tag, size, tag); });
}

int vob_ob_get_replica_uuid(vob_vob_h_t vobh, tbs_uuid_t* uuid) {
  if (!uuid) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_replica_uuid", vobh,
                  [&](const VobRecord& r) { return tbs_str_to_uuid(r.replica_uuid.c_str(), uuid); });
}

int vob_ob_get_replica_oid(vob_vob_h_t vobh, tbs_oid_t* oid) {
  if (!oid) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_replica_oid", vobh,
                  [&](const VobRecord& r) { return tbs_str_to_oid(r.replica_uuid.c_str(), oid); });
}

int vob_ob_get_vob_type(vob_vob_h_t vobh, int* type) {
  if (!type) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_vob_type", vobh, [&](const VobRecord& r) {
    *type = has_word(r.kind_words, "sumvob") || has_word(r.kind_words, "pvob") ? VOB_TYPE_PROJECT
                                                                               : VOB_TYPE_PLAIN;
    return 0;
  });
}

int vob_ob_get_gen_num(vob_vob_h_t vobh, int* generation) {
  if (!generation) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_gen_num", vobh, [&](const VobRecord& r) {
    // Read from the database at each call, not from the handle's record, so a raised counter shows
    // at once. Without a row the answer is 1; a stored 2147483653 comes out as 5.
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT value FROM generation WHERE id = 1");
    // The counter is kept to 31 bits, so that the callers' signed 32-bit copies never turn negative.
    *generation = q.step() ? static_cast<int>(q.int64(0) & 0x7fffffff) : 1;
    return 0;
  });
}

int vob_ob_get_schema_version(vob_vob_h_t vobh, int* version) {
  if (!version) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_schema_version", vobh, [&](const VobRecord&) {
    *version = VOB_SCHEMA_VERSION;
    return 0;
  });
}

int vob_ob_get_vob_oid(vob_vob_h_t vobh, tbs_oid_t* oid) {
  if (!oid) return TBS_ST_INVALID;
  // The repository's own id is the family's, unlike vob_ob_get_replica_oid, which gives that of
  // this one replica.
  return with_vob("vob_ob_get_vob_oid", vobh,
                  [&](const VobRecord& r) { return tbs_str_to_oid(r.family_uuid.c_str(), oid); });
}

int vob_ob_is_replicated(vob_vob_h_t vobh, int* answer) {
  if (!answer) return TBS_ST_INVALID;
  return with_vob("vob_ob_is_replicated", vobh, [&](const VobRecord& r) {
    *answer = has_word(r.kind_words, "replicated") ? 1 : 0;
    return 0;
  });
}

int vob_ob_is_pvob(vob_vob_h_t vobh, int* answer) {
  if (!answer) return TBS_ST_INVALID;
  return with_vob("vob_ob_is_pvob", vobh, [&](const VobRecord& r) {
    *answer = has_word(r.kind_words, "sumvob") || has_word(r.kind_words, "pvob") ? 1 : 0;
    return 0;
  });
}

int vob_ob_get_vob_owner_sid(vob_vob_h_t vobh, size_t size, char* sid) {
  if (!sid) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_vob_owner_sid", vobh, [&](const VobRecord& r) -> int {
    // The record holds only the owner's login, so the SID is looked up at each call and an unknown
    // user is TBS_ST_NOT_FOUND.
    Identity owner = find_user(r.owner);
    if (!owner.known) return TBS_ST_NOT_FOUND;
    return copy_text(owner.sid, size, sid);
  });
}

int vob_ob_get_wk_obj(vob_vob_h_t vobh, int wk, vob_dbid_t* dbid) {
  if (!dbid) return TBS_ST_INVALID;
  return with_vob("vob_ob_get_wk_obj", vobh, [&](const VobRecord& r) -> int {
    // These five kinds have no look-up in the object table: a project repository answers with the
    // kind's number itself as the dbid, and another repository has none.
    if (wk == VOB_WKTYPE_ACTIVITY || wk == VOB_WKTYPE_FOLDER || wk == VOB_WKTYPE_PROJECT ||
        wk == VOB_WKTYPE_STREAM || wk == VOB_WKTYPE_COMPONENT) {
      if (!has_word(r.kind_words, "sumvob") && !has_word(r.kind_words, "pvob")) return TBS_ST_NOT_FOUND;
      *dbid = static_cast<vob_dbid_t>(wk);
      return 0;
    }
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT dbid FROM object WHERE wk = ?1");
    q.bind(1, wk);
    if (!q.step()) return TBS_ST_NOT_FOUND;
    *dbid = static_cast<vob_dbid_t>(q.int64(0));
    return 0;
  });
}

int cmd_mkvob(cmd_mkvob_args_t* args) {
  if (!args || args->kind != CMD_MKVOB_KIND || !args->tag) return TBS_ST_INVALID;
  return vcs_call("cmd_mkvob", [&]() -> int {
    if (int code = fail_point("cmd_mkvob")) return code;
    Identity me = current_identity();
    if (!me.known) return TBS_ST_PERMISSION_DENIED;
    VobRecord r;
    r.tag = checked_vob_tag(args->tag);
    if (find_vob_by_tag(r.tag, r)) return TBS_ST_INVALID;
    // The last part of the tag names the storage folder: \demo is kept in vobs/demo.
    std::string leaf = r.tag.substr(r.tag.rfind('\\') + 1);
    std::string storage = args->storage && *args->storage ? args->storage : "-auto";
    if (storage != "-auto") return TBS_ST_INVALID;
    r.storage = "vobs/" + leaf;
    VobRecord other;
    // Tags that differ can share a last part, and so a storage folder; a free tag alone is not
    // enough.
    if (find_vob_by_storage(r.storage, other)) return TBS_ST_INVALID;
    r.region = default_region();
    if (r.region.empty()) return TBS_ST_NOT_FOUND;
    r.replica_uuid = new_uuid_text();
    r.family_uuid = new_uuid_text();
    if (args->project) r.kind_words = "sumvob";
    // The words are separated by one space, as has_word expects: a replicated project repository
    // gets "sumvob replicated".
    if (args->replicated) r.kind_words += r.kind_words.empty() ? "replicated" : " replicated";
    r.host = site_host();
    r.is_public = args->is_public != 0;
    r.comment = args->comment ? args->comment : "";
    r.owner = me.login;
    r.group = me.primary_group;
    create_vob_meta_db(r.storage);
    try {
      make_vob_objects(r, leaf);
      // The registry row comes last, so a repository is not listed before its objects have been
      // made.
      insert_vob(r);
    } catch (...) {
      // The database is closed before its folder is removed, so that no connection stays open on
      // deleted files. A failure of the removal is ignored, so that the rethrow reports the first
      // error.
      close_vob_meta_db(r.storage);
      std::error_code ignored;
      std::filesystem::remove_all(absolute_path(r.storage), ignored);
      throw;
    }
    return 0;
  });
}

int cmd_rmvob(cmd_rmvob_args_t* args) {
  if (!args || args->kind != CMD_RMVOB_KIND || args->count < 0 || (args->count && !args->storage_paths))
    return TBS_ST_INVALID;
  return vcs_call("cmd_rmvob", [&]() -> int {
    if (int code = fail_point("cmd_rmvob")) return code;
    // Paths are handled one after another, each to the end. If the third is unknown or owned by
    // someone else, the call stops there with the first two already gone.
    for (int i = 0; i < args->count; ++i) {
      const char* path = args->storage_paths[i];
      VobRecord r;
      if (!path || !find_vob_by_storage(stored_path(path), r)) return TBS_ST_NOT_FOUND;
      require_owner_or_admin(r.owner);
      // The registry rows go before the files, so the registry does not list a repository whose
      // storage is being deleted. The handle and the database connection must be dropped before
      // the folder is removed.
      delete_vob(r.id);
      delete_vob_tag_rows(r.replica_uuid);
      forget_vob_handle(r.replica_uuid);
      close_vob_meta_db(r.storage);
      std::error_code ignored;
      std::filesystem::remove_all(absolute_path(r.storage), ignored);
    }
    return 0;
  });
}

int cmd_sweep_half_stored_contents(void) {
  int removed = 0;
  const int code = vcs_call("cmd_sweep_half_stored_contents", [&]() -> int {
    // A home without its site record has no repositories, and the look makes none.
    struct stat st;
    if (::stat((home() + "/site.db").c_str(), &st) != 0) return 0;
    for (const VobRecord& r : all_vobs()) removed += sweep_half_stored_contents(r.storage);
    return 0;
  });
  // The result is a count, not a status: a failure gives 0 even if some contents were removed
  // before it.
  return code == 0 ? removed : 0;
}

}  // extern "C"

namespace vcstore {

// For callers inside the site lock, which it does not take itself. It throws where the entry
// points return a code, and the reference holds only until the handle is closed.
const VobRecord& vob_handle_record(vob_vob_h_t vobh) {
  const vob_vob_s* open = open_handle(vobh);
  if (!open) throw VcsError(TBS_ST_INVALID, "not an open repository handle");
  return open->record;
}

// Does not count as an open, so a single free may close the handle.
vob_vob_h_t vob_handle_of(const VobRecord& record) { return handle_for(record); }

int vob_handle_opens(const std::string& replica_uuid) {
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  auto found = handles().by_replica.find(replica_uuid);
  // A repository without a handle and one whose handle was never counted both give 0. The at()
  // finds its entry because both maps are changed together.
  return found == handles().by_replica.end() ? 0 : handles().by_number.at(found->second).opens;
}

}  // namespace vcstore
