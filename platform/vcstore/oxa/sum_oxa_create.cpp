// Making folders, projects and components (the make_resource calls of the version-control server).
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_multi_commit.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/vob/meta_change.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

using namespace vcstore;

namespace {

std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

bool is_pvob(const VobRecord& r) {
  std::istringstream words(r.kind_words);
  std::string word;
  while (words >> word)
    if (word == "pvob" || word == "sumvob") return true;
  return false;
}

// The repository and the leaf of the root directory a component names by path: a new directory at the top
// of the repository of the tag.
VobRecord root_directory_place(const std::string& root_path, std::string& leaf) {
  const size_t cut = root_path.find_last_of('\\');
  if (cut == std::string::npos || cut == 0 || cut + 1 == root_path.size())
    throw VcsError(TBS_ST_INVALID, "no root directory path");
  leaf = root_path.substr(cut + 1);
  VobRecord elements;
  if (!find_vob_by_tag(root_path.substr(0, cut), elements))
    throw VcsError(TBS_ST_NOT_FOUND, "no such repository");
  if (!current_identity().known) throw VcsError(TBS_ST_PERMISSION_DENIED, "no site user");
  return elements;
}

// Inside the hold of its repository: the new root directory.
long long make_root_directory(const VobRecord& elements, const std::string& leaf) {
  const Identity me = current_identity();
  const long long top = ensure_model(elements);
  check_changeable(elements, top);
  MetaChange change(elements);
  const long long directory =
      make_element(elements, top, leaf, kMtypeDirElement, me.login, me.primary_group, 0775);
  add_event(elements, directory, kEventCreate, "");
  change.commit();
  return directory;
}

// The repositories held in the fixed order (by the path of their files) as one change of several
// repositories (site_multi_commit.h).
void hold_in_order(MultiCommit& changes, std::vector<std::string> storages) {
  std::sort(storages.begin(), storages.end(), [](const std::string& a, const std::string& b) {
    return vob_meta_db(a).path() < vob_meta_db(b).path();
  });
  storages.erase(std::unique(storages.begin(), storages.end()), storages.end());
  for (const std::string& storage : storages) changes.hold(storage, vob_meta_db(storage), site_db());
}

}  // namespace

int SUM_Folder::create(const char* name, const char* title, const SUM_Folder& parent, const char*,
                       const char* comment, SUM_Folder& out) {
  out = SUM_Folder();
  if (name == nullptr || parent.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Folder::create", parent.vob(), [&](const VobRecord& r) {
    const long long folder =
        make_folder(r, name, static_cast<long long>(parent.dbid()), text_or_empty(comment));
    if (title != nullptr && title[0] != '\0') vcstore::set_title(r, folder, title);
    out = SUM_Folder(parent.vob(), static_cast<vob_dbid_t>(folder));
    return 0;
  });
}

int SUM_Project::create(const char* name, const char* title, const SUM_Folder& folder, const char*,
                        const char* comment, bool single_stream, SUM_Project& out) {
  out = SUM_Project();
  if (name == nullptr || folder.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Project::create", folder.vob(), [&](const VobRecord& r) {
    MetaChange change(r);
    const long long project = make_project(r, name, static_cast<long long>(folder.dbid()),
                                           std::vector<long long>(), text_or_empty(comment));
    if (title != nullptr && title[0] != '\0') vcstore::set_title(r, project, title);
    if (single_stream) {
      ProjectRow row = project_row(r, project);
      row.single_stream = true;
      update_project(r, row);
    }
    change.commit();
    out = SUM_Project(folder.vob(), static_cast<vob_dbid_t>(project));
    return 0;
  });
}

int SUM_Component::create(const SUM_Vob& pvob, const char* name, const SUM_Element& root,
                          const char* root_path, const char*, const char* comment, SUM_Component& out) {
  out = SUM_Component();
  if (name == nullptr || pvob.is_null()) return TBS_ST_INVALID;
  return with_record("SUM_Component::create", pvob.handle(), [&](const VobRecord& r) {
    if (!is_pvob(r)) return static_cast<int>(TBS_ST_INVALID);
    ensure_oxa(r);
    // The name is checked, its form and whether it is taken, before anything is held; whether it is taken
    // is decided again once it is.
    check_oxa_name(name);
    if (find_oxa(r, kOxaComponent, name) != 0) return static_cast<int>(TBS_ST_INVALID);
    if (!current_identity().known) return static_cast<int>(TBS_ST_PERMISSION_DENIED);
    std::string tag, leaf;
    long long directory = 0;
    VobRecord elements;
    if (!root.is_null()) {
      elements = vob_handle_record(root.vob());
      if (object_row(elements, static_cast<long long>(root.dbid())).mtype != kMtypeDirElement)
        return static_cast<int>(TBS_ST_INVALID);
      directory = static_cast<long long>(root.dbid());
    } else {
      elements = root_directory_place(text_or_empty(root_path), leaf);
      ensure_model(elements);
    }
    tag = elements.tag;
    // Both repositories are held before the name is looked at: a name another process takes meanwhile is
    // seen here, before a root directory is made for it, and the directory and the component land together.
    MultiCommit changes;
    hold_in_order(changes, {r.storage, elements.storage});
    if (find_oxa(r, kOxaComponent, name) != 0) return static_cast<int>(TBS_ST_INVALID);
    if (root.is_null()) directory = make_root_directory(elements, leaf);
    const long long component = make_component(r, name, tag, directory, text_or_empty(comment));
    changes.commit(site_db());
    out = SUM_Component(pvob.handle(), static_cast<vob_dbid_t>(component));
    return 0;
  });
}
