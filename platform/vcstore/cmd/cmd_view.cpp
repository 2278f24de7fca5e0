#include "platform/vcstore/cmd/cmd_view.h"

#include "platform/vcstore/view/view_handle.h"

#include "platform/vcstore/base/normal_path.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/cmd/checkout_in_change.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_multi_commit.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/site/store_hold.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/view_change.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace vcstore {
namespace {

constexpr long long kMaxConfigSpecBytes = 1 << 20;

const char* const kDefaultConfigSpec = "select * checkedout\nselect * latest /trunk\n";

int text_mode_code(const char* text) {
  if (!text || !*text) return 0;
  static const char* const names[] = {"unix", "msdos", "strip_cr", "insert_cr"};
  for (int i = 0; i < 4; ++i)
    if (std::strcmp(text, names[i]) == 0) return i + 1;
  // The libraries' own name of the plain mode (tbs_text_mode_to_str of 0).
  if (std::strcmp(text, "transparent") == 0) return 0;
  throw VcsError(TBS_ST_INVALID, "unknown text mode");
}

bool has_word(const std::string& words, const char* word) {
  return (" " + words + " ").find(std::string(" ") + word + " ") != std::string::npos;
}

int copy_text(const std::string& text, size_t size, char* out) {
  if (!out) return 0;
  if (text.size() >= size) return TBS_ST_INVALID;
  std::memcpy(out, text.c_str(), text.size() + 1);
  return 0;
}

void note_temporary_view(const std::string& uuid, const std::string& root) {
  SqliteStmt q(site_db().handle(), "INSERT INTO temporary_view (uuid, root, pid) VALUES (?1, ?2, ?3)");
  q.bind_utf8(1, uuid).bind_utf8(2, stored_path(root)).bind(3, static_cast<long long>(::getpid())).run();
}

bool noted_temporary(const std::string& uuid) {
  SqliteStmt q(site_db().handle(), "SELECT 1 FROM temporary_view WHERE uuid = ?1");
  q.bind_utf8(1, uuid);
  return q.step();
}

void forget_temporary_view(const std::string& uuid) {
  SqliteStmt q(site_db().handle(), "DELETE FROM temporary_view WHERE uuid = ?1");
  q.bind_utf8(1, uuid).run();
}

bool process_gone(long long pid) {
  return pid > 0 && pid != ::getpid() && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

bool is_real_folder(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Removes what stands at the root of a temporary view's copy area: its copy area, one whose making stopped
// before it named its view, or the empty root. Another view's copy area, or a folder holding anything else,
// stays.
void remove_temporary_area(const std::string& root, const std::string& uuid) {
  if (!is_real_folder(root)) return;
  forget_confined_paths();
  if (find_copy_area_root(root, true) != root) {
    (void)::rmdir(root.c_str());
    return;
  }
  const std::string named = copy_area_view_uuid(root);
  if (named != uuid && !named.empty()) return;
  std::error_code ec;
  remove_area_tree(root, ec);
  if (ec) throw VcsError(tbs_errno2status(ec.value()), "copy area not removed");
}

int sweep_temporary_views() {
  struct stat st;
  if (::stat((home() + "/site.db").c_str(), &st) != 0) return 0;
  struct Note {
    std::string uuid, root;
    long long pid;
  };
  std::vector<Note> notes;
  {
    SqliteStmt q(site_db().handle(), "SELECT uuid, root, pid FROM temporary_view ORDER BY rowid");
    while (q.step()) notes.push_back({q.utf8(0), q.utf8(1), q.int64(2)});
  }
  int removed = 0;
  for (const Note& n : notes) {
    if (!process_gone(n.pid)) continue;
    ViewRecord r;
    if (find_view_by_uuid(n.uuid, r)) {
      remove_temporary_area(absolute_path(r.storage), n.uuid);
      delete_view(r.id);
    }
    remove_temporary_area(absolute_path(n.root), n.uuid);
    forget_temporary_view(n.uuid);
    ++removed;
  }
  return removed;
}

// The folders of a clean absolute path that do not exist yet, deepest first: those a making of the path
// makes.
std::vector<std::string> missing_folders(const std::string& path) {
  std::vector<std::string> missing;
  std::string current = path;
  struct stat st;
  while (current.size() > 1 && ::lstat(current.c_str(), &st) != 0 && errno == ENOENT) {
    missing.push_back(current);
    current.erase(current.rfind('/') == 0 ? 1 : current.rfind('/'));
  }
  return missing;
}

// Takes back what a view's making made before it was refused, where no copy area stood before it: the copy
// area, whole or as far as it got (in a root that was there, its metadata folder alone), and the folders it
// made, deepest first. A folder that holds anything else stays.
void remove_made_area(const std::string& root, const std::vector<std::string>& made) {
  std::error_code ec;
  forget_confined_paths();
  if (!made.empty() && made.front() == root) {
    remove_area_tree(root, ec);
  } else if (is_real_folder(root)) {
    std::filesystem::remove_all(root + "/" + kAreaFolder, ec);
  }
  if (ec) return;
  for (const std::string& folder : made) {
    if (::rmdir(folder.c_str()) != 0 && errno != ENOENT) return;
  }
}

int make_view(cmd_mkview_args_t* args, bool oxa) {
  if (!args || args->kind != CMD_MKVIEW_KIND || !args->tag || !args->path) return TBS_ST_INVALID;
  if (oxa && (!args->stream || !*args->stream)) return TBS_ST_INVALID;
  return vcs_call(oxa ? "sumcmd_mkview" : "cmd_mkview", [&]() -> int {
    if (int code = fail_point(oxa ? "sumcmd_mkview" : "cmd_mkview")) return code;
    Identity me = current_identity();
    if (!me.known) return TBS_ST_PERMISSION_DENIED;
    ViewRecord r;
    check_view_tag(args->tag);
    if (find_view_by_tag(args->tag, r)) return TBS_ST_INVALID;
    std::string root = slash_path(args->path);
    if (root.empty() || root[0] != '/') return TBS_ST_INVALID;
    r.tag = args->tag;
    r.uuid = new_uuid_text();
    r.region = default_region();
    if (r.region.empty()) return TBS_ST_NOT_FOUND;
    r.host = args->host && *args->host ? args->host : site_host();
    r.global_path = args->global_path && std::strcmp(args->global_path, "<no-gpath>") != 0
                        ? slash_path(args->global_path)
                        : "";
    r.kind_words = args->web_view ? "snapshot webview" : "snapshot";
    if (oxa) {
      r.kind_words += " sumview";
      r.stream = args->stream;
    }
    r.owner = me.login;
    r.group = me.primary_group;
    r.text_mode = text_mode_code(args->text_mode);
    r.config_spec = kDefaultConfigSpec;
    if (oxa) {
      // An Oxa view starts with its stream's rules (the default ones while the selector names no stream yet).
      VobRecord pvob;
      long long stream = 0;
      if (stream_of_selector(r.stream, pvob, stream)) r.config_spec = stream_config_rules(pvob, stream);
    }
    r.created = r.accessed = site_now();
    std::string clean = normal_path(root.c_str());
    while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
    // A temporary view is noted before anything of it exists, so that the sweep finds every part a process
    // that ended at once left of it.
    if (args->temporary) note_temporary_view(r.uuid, clean);
    // A view that is not made leaves nothing behind: the copy area and the folders its root's making made go.
    // Where a copy area stands already, the making is refused before it makes anything.
    const std::vector<std::string> made = missing_folders(clean);
    const bool area_before = !find_copy_area_root(root, false).empty();
    try {
      create_copy_area(root, r.uuid);
      r.storage = stored_path(find_copy_area_root(root, true));
      insert_view(r);
    } catch (...) {
      if (!area_before) remove_made_area(clean, made);
      if (args->temporary) forget_temporary_view(r.uuid);
      throw;
    }
    return 0;
  });
}

// The view's registry entry (with its events) goes with its checkouts in one change (cancelled as an
// uncheckout cancels them: a checkout of a removed view would hold its branch for good), then its copy area.
// The copy area's record is held first, in the fixed order (cmd_change_batch.h), so that no checkout of the
// view starts meanwhile; each repository of the site is then held in turn, which waits for a checkout that
// held the record before and whose repositories have not committed yet, and read for the view's checkouts;
// the repositories holding some, with the project repositories of their change sets, are held together and
// the checkouts cancelled; the entry goes in the site's commit that notes their changes, so that the view and
// its checkouts go together whatever moment the process ends at (site_multi_commit.h). That commit also notes
// the view as a temporary one (unless it is one already, noted at its making): a process that ends before its
// copy area is gone leaves it to the sweep, as a temporary view's. `noted`: whether this removal noted it.
void remove_view_entry(const std::string& root, const ViewRecord& view, bool& noted) {
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> handle(nullptr, ws_free_handle);
  std::unique_ptr<SqliteDb::Savepoint> record;
  {
    // A copy area that does not open takes no checkout either.
    ws_handle_t raw = nullptr;
    if (ws_get_handle(root.c_str(), 0, &raw) == 0) {
      handle.reset(raw);
      record = hold_store(ws_area_db(raw));
    }
  }
  std::vector<std::string> every;
  for (const VobRecord& r : all_vobs()) every.push_back(r.storage);
  std::vector<std::string> storages;
  for (SqliteDb* db : stores_in_order(nullptr, every)) {
    const std::string& storage = *std::find_if(every.begin(), every.end(),
                                               [&](const std::string& s) { return &vob_meta_db(s) == db; });
    VobRecord r;
    if (!find_vob_by_storage(storage, r)) continue;
    const std::unique_ptr<SqliteDb::Savepoint> flushed = hold_store(*db);
    for (const CheckoutRow& c : checkouts_in_view(r, view.uuid)) {
      storages.push_back(storage);
      VobRecord pvob;
      if (!c.activity.empty() && change_set_repository(c.activity, pvob)) storages.push_back(pvob.storage);
    }
  }
  MultiCommit changes;
  hold_in_order(changes, storages);
  for (const std::string& storage : storages) {
    VobRecord r;
    if (!find_vob_by_storage(storage, r)) continue;
    for (const CheckoutRow& c : checkouts_in_view(r, view.uuid)) cancel_checkout(r, c);
  }
  changes.commit(site_db(), [&] {
    delete_view(view.id);
    noted = !noted_temporary(view.uuid);
    if (noted) note_temporary_view(view.uuid, absolute_path(view.storage));
  });
}

// The view's entry and checkouts go (remove_view_entry), then its copy area: a refusal of the registry
// leaves the copy area and the checked-out text in it, and a copy area that cannot be removed (checked first
// to be the view's) gets its entry back, so that the removal can be asked again. The note of the removed view
// (a temporary view's, or the one its removal made) goes only once its copy area is gone, so that the sweep
// finishes a removal that a process ending at once left part way.
void remove_view_whole(const std::string& root, const ViewRecord& view) {
  if (copy_area_view_uuid(root) != view.uuid)
    throw VcsError(TBS_ST_AREA_MISMATCH, "the copy area belongs to another view");
  bool noted = false;
  remove_view_entry(root, view, noted);
  try {
    remove_copy_area(root, view.uuid);
  } catch (...) {
    SqliteDb::Savepoint back(site_db());
    ViewRecord again = view;
    insert_view(again);
    if (noted) forget_temporary_view(view.uuid);
    back.release();
    throw;
  }
  // The view is removed: a note that cannot be dropped now stays for the sweep, which finds nothing left of
  // it once this process has ended.
  try {
    forget_temporary_view(view.uuid);
  } catch (const storecommon::StoreError&) {
  }
}

// The view of a path in a copy area.
bool view_of_path(const char* path, ViewRecord& out) {
  std::string root = find_copy_area_root(slash_path(path), false);
  return !root.empty() && find_view_by_root(root, out);
}

std::string read_config_spec_file(const char* file) {
  struct stat st;
  if (!file || ::stat(file, &st) != 0) throw VcsError(TBS_ST_NOT_FOUND, "no config spec file");
  if (!S_ISREG(st.st_mode)) throw VcsError(TBS_ST_INVALID, "config spec is not a file");
  if (st.st_size > kMaxConfigSpecBytes) throw VcsError(TBS_ST_FILE_TOO_LARGE, "config spec too large");
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  if (!in.good() && !in.eof()) throw VcsError(TBS_ST_IO_ERROR, "config spec unreadable");
  std::string spec = text.str();
  if (static_cast<long long>(spec.size()) > kMaxConfigSpecBytes)
    throw VcsError(TBS_ST_FILE_TOO_LARGE, "config spec too large");
  return spec;
}

// The load rules of a config spec: its lines that begin (after blanks) with "load".
std::string load_rules_of(const std::string& spec) {
  std::istringstream in(spec);
  std::string line, out;
  while (std::getline(in, line)) {
    size_t start = line.find_first_not_of(" \t");
    if (start != std::string::npos && line.compare(start, 4, "load") == 0) out += line + "\n";
  }
  return out;
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

extern "C" {

int cmd_mkview(cmd_mkview_args_t* args) { return make_view(args, false); }

int sumcmd_mkview(cmd_mkview_args_t* args) { return make_view(args, true); }

int cmd_rmview(cmd_rmview_args_t* args) {
  if (!args || args->kind != CMD_RMVIEW_KIND || !args->root) return TBS_ST_INVALID;
  return vcs_call("cmd_rmview", [&]() -> int {
    if (int code = fail_point("cmd_rmview")) return code;
    ViewRecord r;
    std::string root = find_copy_area_root(slash_path(args->root), true);
    if (root.empty() || !find_view_by_root(root, r)) return TBS_ST_NOT_FOUND;
    require_view_change(r);
    remove_view_whole(root, r);
    return 0;
  });
}

int cmd_sweep_temporary_views(void) {
  int removed = 0;
  const int code = vcs_call("cmd_sweep_temporary_views", [&]() -> int {
    removed = sweep_temporary_views();
    return 0;
  });
  return code == 0 ? removed : 0;
}

int cmd_setcs(cmd_setcs_args_t* args) {
  if (!args || args->kind != CMD_SETCS_KIND || !args->tag) return TBS_ST_INVALID;
  return vcs_call("cmd_setcs", [&]() -> int {
    if (int code = fail_point("cmd_setcs")) return code;
    ViewRecord r;
    if (!find_view_by_tag(args->tag, r)) return TBS_ST_NOT_FOUND;
    require_view_change(r);
    std::string spec;
    switch (args->mode) {
      case 0: spec = read_config_spec_file(args->file); break;
      case 1: spec = r.config_spec; break;
      case 2: spec = kDefaultConfigSpec + load_rules_of(r.config_spec); break;
      case 3: {
        // The stream's rules in place of the view's "oxa" block, the view's own lines kept after them.
        VobRecord pvob;
        long long stream = 0;
        if (!has_word(r.kind_words, "sumview") || !stream_of_selector(r.stream, pvob, stream))
          return TBS_ST_INVALID;
        spec = augment_config_spec(stream_config_rules(pvob, stream), r.config_spec);
        break;
      }
      default: return TBS_ST_INVALID;
    }
    check_config_spec(spec);
    update_view_config_spec(r.id, spec);
    return 0;
  });
}

int cmd_utl_get_view_info(const char* path, int, size_t tag_size, char* tag, size_t root_size, char* root,
                          void*, void*, void*, void*, tbs_uuid_t* uuid) {
  if (!path) return TBS_ST_INVALID;
  return vcs_call("cmd_utl_get_view_info", [&]() -> int {
    if (int code = fail_point("cmd_utl_get_view_info")) return code;
    ViewRecord r;
    if (!view_of_path(path, r)) return TBS_ST_NOT_FOUND;
    if (path_leaves_copy_area(path, absolute_path(r.storage))) return TBS_ST_INVALID;
    if (uuid && tbs_str_to_uuid(r.uuid.c_str(), uuid) != 0) return TBS_ST_ERROR;
    int code = copy_text(r.tag, tag_size, tag);
    return code ? code : copy_text(absolute_path(r.storage), root_size, root);
  });
}

int cmd_utl_get_view_tag(const char* path, int flags, size_t size, char* tag) {
  if (!tag) return TBS_ST_INVALID;
  return cmd_utl_get_view_info(path, flags, size, tag, 0, nullptr, nullptr, nullptr, nullptr, nullptr,
                               nullptr);
}

int view_ws_is_ws_uuid(const tbs_uuid_t* uuid, int* answer) {
  if (!uuid || !answer) return TBS_ST_INVALID;
  return vcs_call("view_ws_is_ws_uuid", [&]() -> int {
    char text[TBS_UUID_STR_SIZE];
    ViewRecord r;
    if (!find_view_by_uuid(tbs_uuid_to_str(uuid, text), r)) return TBS_ST_NOT_FOUND;
    *answer = has_word(r.kind_words, "snapshot") ? 1 : 0;
    return 0;
  });
}

int view_ws_is_ws_tag(const char* tag, int* answer) {
  if (!tag || !answer) return TBS_ST_INVALID;
  return vcs_call("view_ws_is_ws_tag", [&]() -> int {
    ViewRecord r;
    if (!find_view_by_tag(tag, r)) return TBS_ST_NOT_FOUND;
    *answer = has_word(r.kind_words, "snapshot") ? 1 : 0;
    return 0;
  });
}

int view_get_handle(const tbs_uuid_t* uuid, view_handle_t* handle) {
  if (!uuid || !handle) return TBS_ST_INVALID;
  *handle = nullptr;
  return vcs_call("view_get_handle", [&]() -> int {
    char text[TBS_UUID_STR_SIZE];
    ViewRecord r;
    if (!find_view_by_uuid(tbs_uuid_to_str(uuid, text), r)) return TBS_ST_NOT_FOUND;
    *handle = new view_handle_s{r.uuid};
    return 0;
  });
}

void view_free_handle(view_handle_t handle) { delete handle; }

int view_get_text_mode(view_handle_t handle, int* mode) {
  if (!handle || !mode) return TBS_ST_INVALID;
  return vcs_call("view_get_text_mode", [&]() -> int {
    ViewRecord r;
    if (!find_view_by_uuid(handle->uuid, r)) return TBS_ST_NOT_FOUND;
    *mode = r.text_mode;
    return 0;
  });
}

int view_inventory_vobs(view_handle_t handle, int cursor, int, int max, tbs_oid_t* ids, int* count,
                        int* next_cursor, int* done) {
  if (!handle || cursor < 0 || max <= 0 || !ids || !count || !next_cursor || !done) return TBS_ST_INVALID;
  *count = 0;
  *done = 0;
  return vcs_call("view_inventory_vobs", [&]() -> int {
    if (int code = fail_point("view_inventory_vobs")) return code;
    ViewRecord r;
    if (!find_view_by_uuid(handle->uuid, r)) return TBS_ST_NOT_FOUND;
    std::vector<std::string> replicas;
    if (has_word(r.kind_words, "snapshot")) {
      std::string root = absolute_path(r.storage);
      ws_handle_t area = nullptr;
      if (int code = ws_get_handle(root.c_str(), 0, &area)) return code;
      char** scopes = nullptr;
      int n = 0;
      int code = ws_get_scopes(area, &scopes, &n);
      ws_free_handle(area);
      if (code) return code;
      for (int i = 0; i < n; ++i) {
        char replica[TBS_UUID_STR_SIZE];
        tbs_uuid_t uuid;
        if (vob_utl_lookup_vob_prefix(scopes[i], 0, nullptr, nullptr, &uuid, 0, nullptr, 0, nullptr, 0,
                                      nullptr, 0, nullptr) != 0)
          continue;
        std::string text = tbs_uuid_to_str(&uuid, replica);
        if (std::find(replicas.begin(), replicas.end(), text) == replicas.end()) replicas.push_back(text);
      }
      ws_free_scopes(scopes, n);
    }
    size_t position = static_cast<size_t>(cursor);
    while (position < replicas.size() && *count < max) {
      if (int code = tbs_str_to_oid(replicas[position].c_str(), &ids[*count])) return code;
      ++*count;
      ++position;
    }
    *next_cursor = static_cast<int>(position);
    *done = position >= replicas.size() ? 1 : 0;
    return 0;
  });
}

int view_get_uuid(view_handle_t handle, tbs_uuid_t* uuid) {
  if (!handle || !uuid) return TBS_ST_INVALID;
  return tbs_str_to_uuid(handle->uuid.c_str(), uuid);
}

}  // extern "C"
