/*
 * Fills a copy area with the versions its view's config spec selects, and opens the area that a
 * given path lies in. load_copy_area runs one Loader over all scopes inside a single transaction
 * on the area's database; the Loader walks each element tree from the top down and records names
 * as it meets them. Folders and links reach the disk during the walk, while file texts are only
 * prepared there and take their names after the commit, so a file appears under its name only once
 * its record stands.
 */
#include "platform/vcstore/view/copy_area_load.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/normal_path.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/copy_area_record.h"
#include "platform/vcstore/view/copy_area_write.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/vob_model.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <set>
#include <vector>

namespace vcstore {
namespace {

// The state of one load, shared by its scopes. Element ids count per repository, so `met` pairs
// them with the storage; an element reached a second time, within a scope or from another one,
// ends the load with an error.
struct Loader {
  std::string root;
  std::string view_uuid;
  ConfigSpec spec;
  storecommon::SqliteDb& area;
  std::set<std::pair<std::string, long long>> met;
  // Each file's new text, staged with its note in the record's transaction: it takes the file's name once
  // the record committed, or at the next opening when the process ends between. A text whose name holds
  // nothing yet is held in memory, within the bound, and written in place: the whole view staged in the
  // bookkeeping folder at once would leave that folder as many blocks long as the view has files, and every
  // opening of the area after lists it.
  std::vector<std::unique_ptr<StagedAreaFile>> files;
  HeldTexts texts;

  void load(const VobRecord& r, long long element, const std::string& rel) {
    if (!met.insert({r.storage, element}).second)
      throw VcsError(TBS_ST_ERROR, "the walk met an element twice");
    ObjectRow e = object_row(r, element);
    if (e.mtype == kMtypeSymlink) {
      SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT link_text FROM element WHERE dbid = ?1");
      q.bind(1, element);
      std::string text = q.step() ? q.utf8(0) : std::string();
      size_t slash = rel.rfind('/');
      if (slash != std::string::npos) make_area_folders(root, rel.substr(0, slash));
      std::string path = root + "/" + rel;
      struct stat st;
      forget_confined_paths();
      // lstat looks at the name itself, so an old link is removed and not what it leads to. A
      // folder at this name stays, and symlink then fails and ends the load.
      if (::lstat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) ::unlink(path.c_str());
      if (::symlink(text.c_str(), path.c_str()) != 0)
        throw VcsError(tbs_errno2status(errno), "link not made");
      // A link has no version of its own: it is recorded with an empty version, rule -1 and size
      // 0.
      record_loaded_in_area(area, rel, kMtypeSymlink, e.oid, "", -1, 0, site_now(), "");
      return;
    }
    Selection s = select_version(r, spec, rel, element, view_uuid);
    // With no version selected, the element and everything below it are left out, without a record
    // or an error.
    if (!s.version) return;
    VersionRow v = version_row(r, s.version);
    std::string version_oid = object_row(r, s.version).oid;
    if (e.mtype == kMtypeDirElement) {
      make_area_folders(root, rel);
      record_loaded_in_area(area, rel, kMtypeDirElement, e.oid, version_oid, s.rule, 0, v.time, "");
      for (long long child : visible_children(r, element))
        load(r, child, rel + "/" + object_row(r, child).name);
    } else {
      struct stat st;
      // Only ENOENT proves the name free; after any other failure it counts as unseen. A dangling
      // link counts as something there, since lstat does not follow it.
      const bool nothing = ::lstat((root + "/" + rel).c_str(), &st) != 0 && errno == ENOENT;
      files.emplace_back(new StagedAreaFile(area, root, rel, r.storage, v.content, 0444, e.oid,
                                            AfterChange::recorded, nullptr, nullptr,
                                            nothing ? NameSeen::nothing : NameSeen::unseen, &texts));
      record_loaded_in_area(area, rel, kMtypeFileElement, e.oid, version_oid, s.rule, v.size, v.time,
                            v.content);
    }
  }
};

}  // namespace

std::string area_relative(const std::string& root, const char* path) {
  std::string clean = normal_path(path);
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  if (clean == root) return std::string();
  // The separator check keeps a sibling out: for root "/v/a", the path "/v/ab" has the root as its
  // prefix but 'b' at index 4, so it is refused, while "/v/a/src" gives "src".
  if (clean.size() <= root.size() || clean.compare(0, root.size(), root) != 0 || clean[root.size()] != '/')
    throw VcsError(TBS_ST_INVALID, "path outside the copy area");
  return clean.substr(root.size() + 1);
}

void open_area_path(const char* path, AreaPath& out, AreaUse use) {
  if (!path) throw VcsError(TBS_ST_INVALID, "no path");
  ws_handle_t raw = nullptr;
  if (int code = ws_get_handle(path, 1, &raw)) throw VcsError(code, "not in a copy area");
  // Ownership passes to `out` before the calls below, so the handle is freed with `out` even if
  // one of them throws.
  out.area.reset(raw);
  if (use == AreaUse::change) ws_area_for_change(raw);
  out.root = ws_get_pname(raw);
  out.rel = area_relative(out.root, path);
  out.view = ws_area_view(raw);
}

void load_copy_area(const std::string& root) {
  ws_handle_t raw = nullptr;
  if (int code = ws_get_handle(root.c_str(), 0, &raw)) throw VcsError(code, "no copy area");
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> handle(raw, ws_free_handle);
  ws_area_for_change(raw);
  const ViewRecord& view = ws_area_view(raw);
  char** scopes = nullptr;
  int count = 0;
  if (int code = ws_get_scopes(raw, &scopes, &count)) throw VcsError(code, "no scopes");
  std::vector<std::string> list(scopes, scopes + count);
  ws_free_scopes(scopes, count);
  storecommon::SqliteDb& area = ws_area_db(raw);
  Loader loader{ws_get_pname(raw), view.uuid, view_config_spec(view), area, {}, {}, {}};
  storecommon::SqliteDb::Transaction t(area);
  for (const std::string& scope : list) {
    VobRecord vob;
    long long element = 0;
    // A scope that names no element now is skipped, and the others still load.
    if (!resolve_area_path(scope, vob, element)) continue;
    std::string rel;
    for (const std::string& name : split_path(scope)) rel += (rel.empty() ? "" : "/") + name;
    loader.load(vob, element, rel);
  }
  t.commit();
  for (const auto& file : loader.files) file->place();
}

}  // namespace vcstore
