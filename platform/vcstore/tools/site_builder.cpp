#include "platform/vcstore/tools/site_builder.h"

#include "platform/storecommon/password_hash.h"
#include "platform/vcstore/cmd_view.h"
#include "platform/vcstore/cmd_vob.h"
#include "platform/vcstore/site_db.h"
#include "platform/vcstore/site_registry.h"
#include "platform/vcstore/site_users.h"
#include "platform/vcstore/tbs_status.h"
#include "platform/vcstore/vcs_error.h"
#include "platform/vcstore/vcstore_config.h"
#include "platform/vcstore/vob_meta.h"
#include "platform/vcstore/ws.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace vcstore {
namespace {

namespace fs = std::filesystem;

void check(int code, const std::string& what) {
  if (code != 0) throw FixtureError(what + ": " + tbs_strerror(code));
}

void build_users(const FixtureSite& site) {
  for (const FixtureUser& u : site.users) {
    std::string hash = u.password_hash.empty() ? storecommon::hash_password(u.password) : u.password_hash;
    add_user(u.login, u.full_name, hash, u.group, u.active, u.administrator);
    for (const std::string& g : u.groups) add_member(u.login, g);
  }
}

void build_vob(const FixtureVob& v) {
  set_process_identity(v.owner);
  cmd_mkvob_args_t args{};
  args.kind = CMD_MKVOB_KIND;
  args.tag = v.tag.c_str();
  args.is_public = v.is_public;
  args.max_size = 0x7fffffff;
  args.version = 2;
  args.storage = "-auto";
  args.comment = v.comment.c_str();
  args.project = v.project;
  args.replicated = v.replicated;
  check(cmd_mkvob(&args), "VOB " + v.tag);
  VobRecord r;
  if (!find_vob_by_tag(v.tag, r)) throw FixtureError("VOB " + v.tag + " was not registered");
  update_vob_protection(r.id, v.group.empty() ? r.group : v.group, v.mode);
  for (const FixtureReplica& replica : v.replicas)
    add_vob_replica(r, replica.name, replica.host.empty() ? site_host() : replica.host);
}

void build_view(const FixtureView& v) {
  set_process_identity(v.owner);
  ViewRecord r;
  if (v.kind == "dynamic") {
    Identity owner = current_identity();
    r.tag = v.tag;
    r.uuid = new_uuid_text();
    r.region = default_region();
    r.host = site_host();
    r.storage = "vws/" + v.tag;
    fs::create_directories(absolute_path(r.storage));
    fs::permissions(absolute_path(r.storage), fs::perms::owner_all);
    r.owner = owner.login;
    r.group = owner.primary_group;
    r.stream = v.stream;
    r.kind_words = v.stream.empty() ? "" : "sumview";
    r.created = r.accessed = site_now();
    insert_view(r);
  } else {
    std::string root = absolute_path("views/" + v.tag);
    cmd_mkview_args_t args{};
    args.kind = CMD_MKVIEW_KIND;
    args.tag = v.tag.c_str();
    args.web_view = v.kind == "web";
    args.path = root.c_str();
    args.stream = v.stream.c_str();
    args.version = 2;
    check(v.stream.empty() ? cmd_mkview(&args) : sumcmd_mkview(&args), "view " + v.tag);
    if (!v.loads.empty()) {
      ws_handle_t h = nullptr;
      check(ws_get_handle(root.c_str(), 0, &h), "view " + v.tag);
      std::vector<const char*> scopes;
      for (const std::string& s : v.loads) scopes.push_back(s.c_str());
      int code = ws_replace_scopes(h, scopes.data(), static_cast<int>(scopes.size()), 0);
      ws_free_handle(h);
      check(code, "view " + v.tag + " load rules");
    }
  }
  if (!find_view_by_tag(v.tag, r)) throw FixtureError("view " + v.tag + " was not registered");
  if (v.has_config_spec) update_view_config_spec(r.id, v.config_spec);
  if (!v.activity.empty()) update_view_activity(r.id, v.activity);
}

void build_into(const FixtureSite& site, const std::string& folder) {
  set_home(folder);
  close_site_connections();
  clear_process_identity();
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  set_site_setting("realm", site.realm);
  for (const auto& region : site.regions) add_region(region.first, region.second);
  set_site_setting("default_region", site.default_region);
  for (const std::string& g : site.groups) add_group(g);
  build_users(site);
  for (const FixtureVob& v : site.vobs) build_vob(v);
  for (const FixtureView& v : site.views) build_view(v);
  clear_process_identity();
  close_site_connections();
}

}  // namespace

void build_site(const FixtureSite& site, const std::string& home_path, bool replace) {
  fs::path home = fs::path(home_path).lexically_normal();
  if (home.filename().empty()) home = home.parent_path();
  if (fs::exists(home / "site.db") && !replace)
    throw FixtureError("a site already exists in " + home.string());
  fs::create_directories(home.parent_path());
  fs::path building = home;
  building += ".building-" + std::to_string(::getpid());
  fs::remove_all(building);
  fs::create_directory(building);
  fs::permissions(building, fs::perms::owner_all);
  try {
    build_into(site, building.string());
  } catch (const VcsError& e) {
    set_home(std::string());
    fs::remove_all(building);
    throw FixtureError(std::string("cannot build the site: ") + tbs_strerror(e.code()));
  } catch (...) {
    set_home(std::string());
    fs::remove_all(building);
    throw;
  }
  set_home(std::string());
  if (replace) fs::remove_all(home);
  if (!fs::exists(home)) {
    fs::rename(building, home);
    return;
  }
  // A home that holds only what other parts of the stand-in keep there (logs, host data) keeps it.
  for (const fs::directory_entry& entry : fs::directory_iterator(building))
    fs::rename(entry.path(), home / entry.path().filename());
  fs::remove(building);
}

}  // namespace vcstore
