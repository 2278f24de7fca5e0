/*
 * Builds a whole site from a fixture: regions, groups and users, then repositories with their
 * contents and project objects, then views. Later steps find by name what earlier ones made, so
 * the order of the steps, and of the entries within the fixture, matters. The process identity is
 * shared state that the steps switch to the owner of what they make. All of it is written to a
 * temporary folder beside the home and moved into place only after the build has succeeded, so a
 * failed build leaves the existing home alone.
 */
#include "platform/vcstore/tools/site_builder.h"

#include "platform/vcstore/cmd/cmd_mkattr.h"

#include "platform/storecommon/build_tool_args.h"
#include "platform/storecommon/owner_only_folders.h"
#include "platform/storecommon/password_hash.h"
#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/cmd/cmd_checkout.h"
#include "platform/vcstore/cmd/cmd_mkattr.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/cmd/cmd_vob.h"
#include "platform/vcstore/oxa/oxa_baselines.h"
#include "platform/vcstore/oxa/oxa_config.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/site/site_users.h"
#include "platform/vcstore/site/view_events.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/content_store.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_hlink.h"
#include "platform/vcstore/vob/vob_meta.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_namespace.h"
#include "platform/vcstore/vob/vob_obj_change.h"

#include <unistd.h>

#include <filesystem>
#include <vector>

namespace vcstore {
namespace {

namespace fs = std::filesystem;

// Turns a failing status code into an exception naming the fixture's item, so that a command that
// reports by code stops the build as a throwing function does.
void check(int code, const std::string& what) {
  if (code != 0) throw FixtureError(what + ": " + tbs_strerror(code));
}

void build_users(const FixtureSite& site) {
  for (const FixtureUser& u : site.users) {
    // A hash given by the fixture wins; the plain password is hashed only when there is none.
    std::string hash = u.password_hash.empty() ? storecommon::hash_password(u.password) : u.password_hash;
    add_user(u.login, u.full_name, hash, u.group, u.active, u.administrator);
    for (const std::string& g : u.groups) add_member(u.login, g);
  }
}

// Any word other than the four tested gives an element type.
int type_mtype(const std::string& kind) {
  return kind == "branch"      ? kMtypeBranchType
         : kind == "label"     ? kMtypeLabelType
         : kind == "attribute" ? kMtypeAttributeType
         : kind == "hyperlink" ? kMtypeHyperlinkType
                               : kMtypeElementType;
}

// Throws instead of returning 0, so callers pass the result on without a test.
long long fixture_type(const VobRecord& r, int mtype, const std::string& name) {
  long long dbid = find_type(r, mtype, name);
  if (!dbid) throw FixtureError("VOB " + r.tag + ": no type " + name);
  return dbid;
}

// An element path, or "path^^<version id>" for a version, "path^^<branch path>" for a branch.
long long fixture_object(const VobRecord& r, const std::string& text) {
  // Splits at the first "^^": "d/a.c^^X" gives the path "d/a.c" and the rest X. Without "^^" the
  // position is npos, and substr then takes the whole text as the path.
  size_t ext = text.find("^^");
  long long element = element_by_path(r, text.substr(0, ext));
  long long object = ext == std::string::npos ? element : version_by_id(r, element, text.substr(ext + 2));
  // What is no version id is tried as a branch path, so a text that could be both means the
  // version.
  if (element && !object) object = branch_by_path(r, element, text.substr(ext + 2));
  if (!element || !object) throw FixtureError("VOB " + r.tag + ": no object " + text);
  return object;
}

// A fixture names a folder before its children, so the folder's versions are made empty and, once every
// element exists, each of them lists the entries the folder holds, as a check-in of the folder would have.
void list_folder_entries(const VobRecord& r, long long folder) {
  // Covers this folder first and then goes down into directory elements only; files and symbolic
  // links end the descent.
  set_folder_version_names(r, folder, folder_names(r, folder));
  for (long long child : visible_children(r, folder))
    if (object_row(r, child).mtype == kMtypeDirElement) list_folder_entries(r, child);
}

void build_vob_contents(const FixtureVob& v, const VobRecord& r) {
  // The root folder's id, the parent of every element whose path has no slash.
  long long root = ensure_model(r);
  for (const FixtureType& t : v.types) {
    // The fourth argument depends on the kind: the value kind for an attribute type, the merge
    // setting for any other.
    long long type =
        make_type(r, type_mtype(t.kind), t.name, t.kind == "attribute" ? t.value_kind : t.merge, t.name_rule);
    // Giving the type the fixture's id yields the id to use from here on, so this comes before the
    // settings below.
    if (t.dbid) type = set_type_dbid(r, type, t.dbid);
    // A negative value means the fixture gives none; 0 is a real setting and is passed on.
    if (t.occurs >= 0) set_type_occurs(r, type, t.occurs);
    if (t.globalness != VOB_TYPE_SCOPE_NONE || t.shared_mastership)
      set_type_scope(r, type, t.globalness,
                     t.shared_mastership ? VOB_TYPE_MASTER_SHARED : VOB_TYPE_MASTER_BY_TYPE);
    if (!t.master.empty()) set_master(r, type, t.master);
    if (t.has_default) set_attype_default(r, type, t.default_value);
  }
  // The folder is looked up, not made: for "a/b/c.txt" the entry of "a/b" must come earlier, and
  // c.txt is then made in it.
  for (const FixtureElement& e : v.elements) {
    size_t slash = e.path.rfind('/');
    long long parent = slash == std::string::npos ? root : element_by_path(r, e.path.substr(0, slash));
    std::string leaf = e.path.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string owner = e.owner.empty() ? v.owner : e.owner;
    std::string group = e.group.empty() ? r.group : e.group;
    // A symbolic link takes only its target; the steps and attributes below are skipped for it.
    if (e.symlink) {
      make_element(r, parent, leaf, kMtypeSymlink, owner, group, 0777, e.target);
      continue;
    }
    // A mode of 0 counts as not given: folders then get 0775 and files 0664.
    int mode = e.mode ? e.mode : (e.directory ? 0775 : 0664);
    long long element =
        make_element(r, parent, leaf, e.directory ? kMtypeDirElement : kMtypeFileElement, owner, group, mode);
    // Steps run in the fixture's order, as a branch starts from an object that must already exist
    // and versions go onto a branch made before them.
    for (const FixtureElement::Step& step : e.steps) {
      if (step.is_branch) {
        // The start is written relative to the element, so the path is put in front to let
        // fixture_object resolve it as a version or a branch.
        long long branch = make_branch(r, fixture_object(r, e.path + "^^" + step.branch.from),
                                       fixture_type(r, kMtypeBranchType, step.branch.name));
        if (!step.branch.master.empty()) set_master(r, branch, step.branch.master);
        continue;
      }
      long long branch = branch_by_path(r, element, step.version.branch);
      if (!branch)
        throw FixtureError("VOB " + r.tag + ": no branch " + step.version.branch + " of " + e.path);
      StoredContent content;
      // Stored once, however many versions follow: they share its hash and size. A folder's
      // version keeps the empty default here and gets its names from list_folder_entries.
      if (!e.directory) content = store_content_bytes(r.storage, step.version.contents);
      // Many versions alike land in one transaction.
      SqliteDb::Transaction versions(vob_meta_db(r.storage));
      long long version = 0;
      // With a count of 3, three versions of the same content are added and `version` ends as the
      // third, which alone gets the labels and attributes below. The comment, by contrast, goes
      // onto the creation event of each.
      for (int i = 0; i < step.version.count; ++i) {
        version = add_version(r, branch, content.hash, content.size, {}, site_now());
        EventRow created;
        if (!step.version.comment.empty() && find_event(r, version, kEventCreate, created))
          check(vob_event_change_comment(vob_handle_of(r), static_cast<vob_event_h_t>(created.id),
                                         step.version.comment.c_str(), nullptr, 0),
                "VOB " + r.tag + ": comment of " + e.path);
      }
      versions.commit();
      for (const std::string& label : step.version.labels)
        set_label(r, version, fixture_type(r, kMtypeLabelType, label));
      for (const FixtureAttribute& a : step.version.attributes)
        set_attribute(r, version, fixture_type(r, kMtypeAttributeType, a.name), a.value);
    }
    // These belong to the element itself, unlike those set on a version in the steps above.
    for (const FixtureAttribute& a : e.attributes)
      set_attribute(r, element, fixture_type(r, kMtypeAttributeType, a.name), a.value);
  }
  list_folder_entries(r, root);
  // Hyperlinks and locks come after all elements and types, because they may name any object of
  // the repository.
  for (const FixtureHyperlink& h : v.hyperlinks) {
    const long long type = fixture_type(r, kMtypeHyperlinkType, h.type);
    // With `to` given, both ends are objects of this repository; otherwise the far end is known
    // only by its replica and id.
    if (!h.to.empty()) {
      add_hyperlink(r, type, fixture_object(r, h.from), fixture_object(r, h.to), h.from_text, h.to_text);
      continue;
    }
    std::string replica_uuid;
    if (!h.to_replica.empty()) {
      SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT uuid FROM replica WHERE name = ?1");
      q.bind_utf8(1, h.to_replica);
      if (q.step()) replica_uuid = q.utf8(0);
      // A replica that is named must be a known one other than this repository's own; when none is
      // named, the uuid stays empty and is passed on so.
      if (replica_uuid.empty() || replica_uuid == r.replica_uuid)
        throw FixtureError("VOB " + r.tag + ": no replica " + h.to_replica + " kept elsewhere");
    }
    add_far_hyperlink(r, type, fixture_object(r, h.from), replica_uuid, h.to_dbid, h.from_text, h.to_text);
  }
  for (const FixtureLock& l : v.locks) {
    LockRow lock;
    lock.by = l.by;
    lock.time = site_now();
    lock.comment = l.comment;
    lock.exempt = l.exempt;
    lock.obsolete = l.obsolete;
    // A colon marks a type and its absence an element, version or branch: "lbtype:REL1" has its
    // colon at 6, so "lbtype" picks the label kind and the text from 7 on, "REL1", is the name.
    size_t colon = l.object.find(':');
    long long object = 0;
    if (colon == std::string::npos) {
      object = fixture_object(r, l.object);
    } else {
      static const std::pair<const char*, int> kinds[] = {{"brtype", kMtypeBranchType},
                                                          {"lbtype", kMtypeLabelType},
                                                          {"attype", kMtypeAttributeType},
                                                          {"hltype", kMtypeHyperlinkType},
                                                          {"eltype", kMtypeElementType}};
      for (const auto& kind : kinds)
        if (l.object.compare(0, colon, kind.first) == 0)
          object = fixture_type(r, kind.second, l.object.substr(colon + 1));
    }
    set_lock(r, object, lock);
  }
}

// The Oxa objects of a project repository, in the fixture's order, each made as its owner.
void build_oxa(const FixtureVob& v, const VobRecord& r) {
  // Looks up an object by kind and name and throws when there is none, so the fixture must list an
  // object before those that refer to it.
  auto id = [&](int kind, const std::string& name) {
    long long dbid = find_oxa(r, kind, name);
    if (!dbid) throw FixtureError("VOB " + v.tag + ": no " + name);
    return dbid;
  };
  for (const FixtureOxa& o : v.oxa) {
    // An entry without an owner is made as whoever was set last: the owner of an earlier entry, or
    // the repository's owner set by build_vob.
    if (!o.owner.empty()) set_process_identity(o.owner);
    ensure_oxa(r);
    std::vector<long long> refs;
    if (o.kind == "component") {
      VobRecord elements;
      // Here `parent` is the tag of the repository that holds the elements, and its root folder
      // becomes the component's. It must be this repository or one built before it.
      if (!find_vob_by_tag(o.parent, elements)) throw FixtureError("no VOB " + o.parent);
      make_component(r, o.name, o.parent, ensure_model(elements));
    } else if (o.kind == "folder") {
      make_folder(r, o.name, id(kOxaFolder, o.parent));
    } else if (o.kind == "project") {
      for (const std::string& c : o.refs) refs.push_back(id(kOxaComponent, c));
      // The new project's row is read back so that update_project gets a full row in which only
      // these four settings differ.
      ProjectRow p = project_row(r, make_project(r, o.name, id(kOxaFolder, o.parent), refs));
      p.zr_status = o.number;
      p.single_stream = o.flag;
      p.rec_level = o.level;
      p.bl_template = o.template_text;
      update_project(r, p);
      if (!o.userdb.empty()) bind_project_record(r, p.dbid, o.userdb, o.dbset);
    } else if (o.kind == "promotion-levels") {
      set_promotion_levels(r, o.refs, o.promotion_level);
    } else if (o.kind == "policy") {
      set_project_policy(r, id(kOxaProject, o.parent), o.number, o.flag);
    } else if (o.kind == "stream") {
      for (const std::string& b : o.refs) refs.push_back(id(kOxaBaseline, b));
      make_stream(r, o.name, id(kOxaProject, o.parent), 0, o.flag, refs);
    } else if (o.kind == "baseline") {
      long long stream = id(kOxaStream, o.parent);
      std::vector<long long> made;
      for (const std::string& c : o.refs) {
        long long component = id(kOxaComponent, c);
        // With one component the baseline keeps the fixture's name; BL over c1 and c2 makes BL.c1
        // and BL.c2, and later entries must refer to those names.
        std::string name = o.refs.size() == 1 ? o.name : o.name + "." + c;
        made.push_back(make_baseline(r, name, component, stream, o.level,
                                     stream_component_versions(r, stream, component)));
        if (!o.promotion_level.empty()) set_baseline_promotion_level(r, made.back(), o.promotion_level);
      }
      // Only an integration stream gets the new baselines as its recommended ones, all of the
      // entry together.
      if (stream_row(r, stream).integration) set_recommended(r, stream, made);
    } else if (o.kind == "change-set") {
      VobRecord elements;
      if (!find_vob_by_tag(o.parent, elements)) throw FixtureError("no VOB " + o.parent);
      // In this kind of entry `name` is the activity, `parent` the tag of the repository with the
      // element, and `title` the object in the path^^version form.
      add_to_change_set(r, id(kOxaActivity, o.name), elements.tag, fixture_object(elements, o.title));
    } else {
      // Every kind not matched above is made as an activity.
      long long activity = make_activity(r, o.name, o.title, id(kOxaStream, o.parent));
      if (!o.record.empty()) bind_record(r, activity, {o.userdb, o.dbset, o.record_type, o.record});
    }
  }
  // Entries may have switched the identity, so the repository's owner is put back.
  set_process_identity(v.owner);
}

void build_vob(const FixtureVob& v) {
  // Set before the command runs, so that the repository is made in its owner's name.
  set_process_identity(v.owner);
  // Zeroed, so fields not set below are null or 0. The pointers refer to the fixture's own
  // strings, which outlive the call.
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
  // Without a group in the fixture the one the command gave is kept; the mode is always the
  // fixture's.
  update_vob_protection(r.id, v.group.empty() ? r.group : v.group, v.mode);
  for (const FixtureReplica& replica : v.replicas) {
    const std::string host = replica.host.empty() ? site_host() : replica.host;
    const std::string uuid = add_vob_replica(r, replica.name, host, replica.deleted);
    // A replica without a tag is known to the repository alone and gets no site entries.
    if (replica.tag.empty()) continue;
    // A replica registered at this site: its VOB object entry and its tag, no storage here.
    VobReplicaRow entry{0, uuid, r.family_uuid, host, replica.host_path, "replicated"};
    insert_vob_replica_row(entry);
    VobTagRow tag{0, replica.tag, replica.region, uuid, host, "", v.is_public, "", ""};
    insert_vob_tag_row(tag);
  }
  for (const FixtureVobTag& t : v.tags) {
    // A further tag for the same replica: only the tag, region and comment are its own, the rest
    // is copied from the repository's record.
    VobTagRow tag{0,           t.tag,           t.region, r.replica_uuid, r.host, r.global_path,
                  r.is_public, r.mount_options, t.comment};
    insert_vob_tag_row(tag);
  }
  // Read again so that r carries the group stored above, which build_vob_contents takes as the
  // default for elements.
  if (!find_vob_by_tag(v.tag, r)) throw FixtureError("VOB " + v.tag + " was not registered");
  // An administration repository built before this one is linked before the contents; one built later
  // once every repository is there.
  VobRecord admin;
  if (!v.admin.empty() && find_vob_by_tag(v.admin, admin)) set_admin_vob(r, admin);
  // Contents come before the project objects, since change sets name elements and versions.
  build_vob_contents(v, r);
  build_oxa(v, r);
}

void build_view(const FixtureView& v) {
  set_process_identity(v.owner);
  ViewRecord r;
  // A dynamic view is written directly as a record with a storage folder. Any other kind is made
  // through the view commands and gets a copy area.
  if (v.kind == "dynamic") {
    Identity owner = current_identity();
    r.tag = v.tag;
    r.uuid = new_uuid_text();
    r.region = default_region();
    r.host = site_host();
    // Kept relative to the home, so it still holds once the build folder has been renamed;
    // absolute_path is used only to make the folder.
    r.storage = "vws/" + v.tag;
    storecommon::make_owner_only_folders(absolute_path(r.storage));
    r.owner = owner.login;
    r.group = owner.primary_group;
    r.stream = v.stream;
    r.kind_words = v.stream.empty() ? "dynamic" : "dynamic sumview";
    r.created = r.accessed = site_now();
    insert_view(r);
  } else {
    std::string root = absolute_path("views/" + v.tag);
    // The copy area's root and the folder of the views are the tool's own: owner-only.
    storecommon::make_owner_only_folders(root);
    cmd_mkview_args_t args{};
    args.kind = CMD_MKVIEW_KIND;
    args.tag = v.tag.c_str();
    args.web_view = v.kind == "web";
    args.path = root.c_str();
    args.stream = v.stream.c_str();
    args.version = 2;
    // A view attached to a stream is made by a different command from a plain one, with the same
    // arguments.
    check(v.stream.empty() ? cmd_mkview(&args) : sumcmd_mkview(&args), "view " + v.tag);
    // The fixture's config spec first: the scopes loaded below become its load rules.
    if (v.has_config_spec) {
      if (!find_view_by_tag(v.tag, r)) throw FixtureError("view " + v.tag + " was not registered");
      update_view_config_spec(r.id, v.config_spec);
    }
    if (!v.loads.empty()) {
      ws_handle_t h = nullptr;
      check(ws_get_handle(root.c_str(), 0, &h), "view " + v.tag);
      std::vector<const char*> scopes;
      for (const std::string& s : v.loads) scopes.push_back(s.c_str());
      int code = ws_replace_scopes(h, scopes.data(), static_cast<int>(scopes.size()), 0);
      // Freed before the code is checked, because check throws and the handle would then stay
      // open.
      ws_free_handle(h);
      check(code, "view " + v.tag + " load rules");
    }
  }
  // Reads the stored record of either kind; its id, creation time and host are used below.
  if (!find_view_by_tag(v.tag, r)) throw FixtureError("view " + v.tag + " was not registered");
  // Only for dynamic views: the other kinds had theirs set above, before their scopes were loaded.
  if (v.has_config_spec && v.kind == "dynamic") update_view_config_spec(r.id, v.config_spec);
  if (!v.activity.empty()) update_view_activity(r.id, v.activity);
  for (const FixtureViewEvent& e : v.events) {
    const Identity who = find_user(e.user);
    ViewEventRow row;
    row.kind = e.kind;
    // Offsets count from the view's creation: created at 1000 with an offset of 60 gives 1060.
    // Hence insert_view_event, as record_view_event would use the present time and identity.
    row.time = r.created + e.offset;
    row.user = e.user;
    row.group = who.primary_group;
    row.host = r.host;
    insert_view_event(r.id, row);
  }
  if (v.kind == "dynamic") return;
  std::string root = absolute_path("views/" + v.tag);
  // The copy area is filled first, as the checkouts below work on paths inside it.
  load_copy_area(root);
  for (const FixtureCheckout& c : v.checkouts) {
    std::string path = root + "/" + c.path;
    cmd_checkout_args_t co{};
    co.kind = CMD_CHECKOUT_KIND;
    co.path = path.c_str();
    co.comment = c.comment.c_str();
    co.reserved = c.reserved ? 1 : 0;
    co.no_callback = 1;
    check(cmd_checkout(&co), "view " + v.tag + " checkout of " + c.path);
  }
}

void build_into(const FixtureSite& site, const std::string& folder) {
  // Connections opened under an earlier home are dropped after the switch, so that the next use
  // opens the database in the new folder.
  set_home(folder);
  close_site_connections();
  clear_process_identity();
  // Held for the whole build; it is recursive, so functions called below may lock it again on this
  // thread.
  std::lock_guard<std::recursive_mutex> lock(site_mutex());
  set_site_setting("realm", site.realm);
  for (const auto& region : site.regions) add_region(region.first, region.second);
  set_site_setting("default_region", site.default_region);
  for (const std::string& g : site.groups) add_group(g);
  // After the groups, which the users are put into, and before the repositories and views, which
  // are made in users' names.
  build_users(site);
  for (const FixtureVob& v : site.vobs) build_vob(v);
  // A second pass for what needs every repository to exist, such as a link to an administration
  // repository listed later in the fixture.
  for (const FixtureVob& v : site.vobs) {
    VobRecord r;
    if (!find_vob_by_tag(v.tag, r)) throw FixtureError("VOB " + v.tag + " was not registered");
    if (!v.region.empty() && v.region != r.region) update_vob_region(r.id, v.region);
    if (v.atomic_checkin) set_atomic_checkin(r, true);
    VobRecord admin, linked;
    if (!v.admin.empty()) {
      if (!find_vob_by_tag(v.admin, admin)) throw FixtureError("VOB " + v.admin + " was not registered");
      // Skipped when build_vob has already linked this same administration repository, told by its
      // replica uuid.
      if (!admin_vob_of(r, linked) || linked.replica_uuid != admin.replica_uuid) set_admin_vob(r, admin);
    }
  }
  // Views come last because they load and check out what the repositories hold.
  for (const FixtureView& v : site.views) build_view(v);
  // A site just built starts every repository's change counter at 1, with the rows the model and the Oxa
  // objects make on first use already there (so that a first read does not count as a change).
  for (const FixtureVob& v : site.vobs) {
    VobRecord r;
    if (!find_vob_by_tag(v.tag, r)) throw FixtureError("VOB " + v.tag + " was not registered");
    ensure_oxa(r);
    SqliteStmt reset(
        vob_meta_db(r.storage).handle(),
        "INSERT INTO generation (id, value) VALUES (1, 1) ON CONFLICT (id) DO UPDATE SET value = 1");
    reset.run();
  }
  clear_process_identity();
  // Closed before the folder is renamed, so no connection stays open on files under the old name.
  close_site_connections();
}

}  // namespace

void build_site(const FixtureSite& site, const std::string& home_path, bool replace) {
  // The site stores its paths from the home, which must therefore not depend on the current folder.
  fs::path home = fs::absolute(fs::path(home_path)).lexically_normal();
  // "/srv/site/" ends in an empty file name and its parent path is "/srv/site". Without this step
  // the suffix added below would name a folder inside the home instead of one beside it.
  if (home.filename().empty()) home = home.parent_path();
  // Only site.db marks a site; a home holding other things is accepted without `replace`.
  if (fs::exists(home / "site.db") && !replace)
    throw FixtureError("a site already exists in " + home.string() + storecommon::kStoreExistsOptions);
  storecommon::make_owner_only_folders(home.parent_path().string());
  fs::path building = home;
  // For "/srv/site" and process 42 this is "/srv/site.building-42". Sharing the home's parent
  // folder normally keeps the renames within one file system, which rename cannot cross.
  building += ".building-" + std::to_string(::getpid());
  // Clears what an earlier process with the same id may have left behind.
  fs::remove_all(building);
  fs::create_directory(building);
  fs::permissions(building, fs::perms::owner_all);
  try {
    build_into(site, building.string());
  } catch (const VcsError& e) {
    // Both handlers remove the half-built folder and leave the home untouched. A VcsError becomes
    // a FixtureError with its status text, while anything else goes on unchanged.
    set_home(std::string());
    fs::remove_all(building);
    throw FixtureError(std::string("cannot build the site: ") + tbs_strerror(e.code()));
  } catch (...) {
    set_home(std::string());
    fs::remove_all(building);
    throw;
  }
  set_home(std::string());
  // Reached only once the new site is complete. The whole home goes, not just its database, so the
  // rename below then applies.
  if (replace) fs::remove_all(home);
  if (!fs::exists(home)) {
    fs::rename(building, home);
    return;
  }
  // A home that holds only what other parts of the stand-in keep there (logs, host data) keeps it.
  for (const fs::directory_entry& entry : fs::directory_iterator(building))
    fs::rename(entry.path(), home / entry.path().filename());
  // Empty by now, as its entries were moved; remove refuses a folder that still holds something.
  fs::remove(building);
}

}  // namespace vcstore
