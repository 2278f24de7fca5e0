#include "platform/vcstore/cmd/cmd_ls.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/config_spec.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <sys/stat.h>

#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vcstore {
namespace {

// The path of an element in the copy area of the view of a checkout.
std::string checkout_path(const VobRecord& r, const CheckoutRow& c) {
  ViewRecord view;
  std::string tag = r.tag;
  for (char& ch : tag)
    if (ch == '\\') ch = '/';
  std::string rel = element_path(r, c.element);
  std::string root = find_view_by_uuid(c.view_uuid, view) ? absolute_path(view.storage) : std::string();
  return root + tag + (rel.empty() ? "" : "/" + rel);
}

}  // namespace
// Follows the link at `link` below the copy-area root `root` (and links it leads to) to the element it ends
// at, its repository and its path below the copy-area root: 0, 1002 for a target that is no element, 1072 for
// no link or a target outside the copy area, 1001 for links leading back to one already followed.
int follow_area_link(const std::string& root, const std::string& link, VobRecord& r, long long& element,
                     std::string& rel) {
  if (!resolve_area_path(link, r, element)) return TBS_ST_NOT_FOUND;
  if (object_row(r, element).mtype != kMtypeSymlink) return TBS_ST_INVALID;
  rel = link;
  std::set<std::pair<std::string, long long>> met;
  while (object_row(r, element).mtype == kMtypeSymlink) {
    if (!met.insert({r.storage, element}).second) return TBS_ST_ERROR;
    SqliteStmt q(vob_meta_db(r.storage).handle(), "SELECT link_text FROM element WHERE dbid = ?1");
    q.bind(1, element);
    std::string text = q.step() ? q.utf8(0) : std::string();
    if (text.empty() || text[0] == '/' || text[0] == '\\') return TBS_ST_INVALID;
    size_t slash = rel.rfind('/');
    std::string joined = root + "/" + (slash == std::string::npos ? "" : rel.substr(0, slash) + "/") + text;
    try {
      rel = area_relative(root, joined.c_str());
    } catch (const VcsError& e) {
      // A text that climbs above the root names nothing in the copy area: the link's own failure.
      return e.code();
    }
    if (!resolve_area_path(rel, r, element)) return TBS_ST_NOT_FOUND;
  }
  return 0;
}

}  // namespace vcstore

using namespace vcstore;

namespace {

// The kind word of the target of the link at `rel` below the copy-area root `root`: 2 for a folder element,
// 1 for another element, 0 when it cannot be followed.
int link_target_kind(const std::string& root, const std::string& rel) {
  VobRecord r;
  long long element = 0;
  std::string target;
  try {
    if (follow_area_link(root, rel, r, element, target) != 0) return 0;
    return object_row(r, element).mtype == kMtypeDirElement ? 2 : 1;
  } catch (const VcsError&) {
    return 0;
  }
}

}  // namespace

int cmd_ls_get_list(cmd_ls_args_t* args, const char* path, char* dir, vob_vob_h_t* vob,
                    cmd_ls_ent_t** entries, int* count) {
  if (!args || args->kind != CMD_LS_KIND || !path || !dir || !entries || !count) return TBS_ST_INVALID;
  *entries = nullptr;
  *count = 0;
  dir[0] = '\0';
  return vcs_call("cmd_ls_get_list", [&]() -> int {
    if (int code = fail_point("cmd_ls_get_list")) return code;
    // The name of a checkout ("<path>^^<branch path>/CHECKEDOUT", as a checkout of a view that is gone is
    // named) lists the element at the path itself; other version-extended names list nothing.
    const std::string named = path;
    const size_t ext = named.find(TBS_VERSION_EXT);
    const bool extended = ext != std::string::npos && names_checkout(named);
    AreaPath at;
    open_area_path(extended ? named.substr(0, ext).c_str() : path, at, AreaUse::read);
    VobRecord r;
    long long element = 0;
    if (!resolve_area_path(at.rel, r, element)) return TBS_ST_NOT_FOUND;
    std::string folder_rel = at.rel;
    std::vector<long long> listed;
    // The name the path gives the object listed for itself (a repository root has no name of its own).
    std::string own_name;
    if (object_row(r, element).mtype == kMtypeDirElement && args->flag == 0 && !extended) {
      listed = visible_children(r, element);
    } else {
      listed.push_back(element);
      size_t slash = folder_rel.rfind('/');
      own_name = slash == std::string::npos ? folder_rel : folder_rel.substr(slash + 1);
      folder_rel = slash == std::string::npos ? std::string() : folder_rel.substr(0, slash);
    }
    std::string folder = at.root + (folder_rel.empty() ? "" : "/" + folder_rel);
    if (folder.size() >= 1024) return TBS_ST_PATH_TOO_LONG;
    std::memcpy(dir, folder.c_str(), folder.size() + 1);
    if (vob) *vob = vob_handle_of(r);
    if (listed.empty()) return TBS_ST_LIST_NOT_FOUND;
    cmd_ls_ent_t* out = area_array<cmd_ls_ent_t>(args->area, listed.size());
    storecommon::SqliteDb& area = ws_area_db(at.area.get());
    const ConfigSpec spec = view_config_spec(at.view);
    for (size_t i = 0; i < listed.size(); ++i) {
      ObjectRow e = object_row(r, listed[i]);
      cmd_ls_ent_t& ent = out[i];
      const std::string& name = own_name.empty() ? e.name : own_name;
      std::string rel = (folder_rel.empty() ? "" : folder_rel + "/") + name;
      ent.name = area_text(args->area, name);
      ent.kind = e.mtype == kMtypeSymlink ? 3 : 2;
      SqliteStmt q(area.handle(), "SELECT version_oid, size, mtime, rule FROM loaded WHERE path = ?1");
      q.bind_utf8(1, rel);
      if (q.step()) {
        ent.loaded = 1;
        const long long rule = q.int64(3);
        if (rule >= 0 && static_cast<size_t>(rule) < spec.rules.size())
          ent.rule = area_text(args->area, format_config_rule(spec.rules[static_cast<size_t>(rule)]));
        oid_from_text(q.utf8(0), &ent.version);
        ent.xstat.size = q.int64(1);
        ent.xstat.mtime = static_cast<int32_t>(q.int64(2));
        struct stat st;
        if (::lstat((at.root + "/" + rel).c_str(), &st) != 0) ent.flags |= CMD_LS_FILE_MISSING;
      }
      ent.checkout = TBS_OID_NULL;
      for (const CheckoutRow& c : checkouts_of(r, listed[i]))
        if (c.view_uuid == at.view.uuid) {
          ent.flags |= 1;
          oid_from_text(object_row(r, c.version).oid, &ent.checkout);
        }
      if (e.mtype == kMtypeSymlink) {
        ent.xstat.kind = 3;
        ent.xstat.object_type = 7;
        ent.target_kind = link_target_kind(at.root, rel);
      } else {
        ent.xstat.kind = e.mtype == kMtypeDirElement ? 2 : 1;
        ent.xstat.object_type = e.mtype == kMtypeDirElement ? 3 : 1;
      }
      oid_from_text(e.oid, &ent.xstat.element);
      ent.xstat.version = ent.version;
      // A link has no versions: its record carries the link object itself.
      if (e.mtype == kMtypeSymlink) oid_from_text(e.oid, &ent.version);
    }
    *entries = out;
    *count = static_cast<int>(listed.size());
    return 0;
  });
}

int cmd_lscheckout_get_list(cmd_lscheckout_args_t* args, const char* item, int,
                            cmd_lscheckout_rec_t** records, int* count, char*** names, int* name_count) {
  if (!args || args->kind != CMD_LSCHECKOUT_KIND || !item || !records || !count) return TBS_ST_INVALID;
  *records = nullptr;
  *count = 0;
  if (names) *names = nullptr;
  if (name_count) *name_count = 0;
  return vcs_call("cmd_lscheckout_get_list", [&]() -> int {
    if (int code = fail_point("cmd_lscheckout_get_list")) return code;
    AreaPath at;
    open_area_path(item, at, AreaUse::read);
    VobRecord r;
    long long element = 0;
    if (!resolve_area_path(at.rel, r, element)) return TBS_ST_NOT_FOUND;
    std::vector<long long> elements{element};
    std::vector<std::string> folders;
    if (args->whole_vob) {
      // The whole repository at once: every element, folder by folder; nothing is left to list.
      elements.assign(1, root_element(r));
      for (size_t i = 0; i < elements.size(); ++i)
        if (object_row(r, elements[i]).mtype == kMtypeDirElement)
          for (long long child : visible_children(r, elements[i])) elements.push_back(child);
    } else if (!args->object_only && object_row(r, element).mtype == kMtypeDirElement) {
      for (long long child : visible_children(r, element)) {
        ObjectRow c = object_row(r, child);
        elements.push_back(child);
        if (c.mtype == kMtypeDirElement && args->recursive) folders.push_back(c.name);
      }
    }
    std::vector<CheckoutRow> found;
    for (long long e : elements)
      for (const CheckoutRow& c : checkouts_of(r, e))
        if (!args->this_view_only || c.view_uuid == at.view.uuid) found.push_back(c);
    if (!found.empty()) {
      cmd_lscheckout_rec_t* out = area_array<cmd_lscheckout_rec_t>(args->area, found.size());
      vob_vob_h_t vobh = vob_handle_of(r);
      for (size_t i = 0; i < found.size(); ++i) {
        const CheckoutRow& c = found[i];
        out[i].path = area_text(args->area, checkout_path(r, c));
        tbs_str_to_uuid(c.view_uuid.c_str(), &out[i].view);
        out[i].comment = area_text(args->area, c.comment);
        out[i].reserved = c.reserved ? 1 : 0;
        out[i].vob = vobh;
        out[i].element = static_cast<vob_dbid_t>(c.element);
        out[i].version = static_cast<vob_dbid_t>(c.version);
        out[i].predecessor = static_cast<vob_dbid_t>(c.pred);
      }
      *records = out;
      *count = static_cast<int>(found.size());
    }
    if (names && name_count && !folders.empty()) {
      char** list = area_array<char*>(args->area, folders.size());
      for (size_t i = 0; i < folders.size(); ++i) list[i] = area_text(args->area, folders[i]);
      *names = list;
      *name_count = static_cast<int>(folders.size());
    }
    return 0;
  });
}

int cmd_utl_lookup_slink(const char* path, vob_vob_h_t* target_vob, void*, void*, void*, size_t size,
                         char* target) {
  if (!path || !target) return TBS_ST_INVALID;
  if (target_vob) *target_vob = nullptr;
  return vcs_call("cmd_utl_lookup_slink", [&]() -> int {
    if (int code = fail_point("cmd_utl_lookup_slink")) return code;
    AreaPath at;
    open_area_path(path, at, AreaUse::read);
    VobRecord r;
    long long element = 0;
    std::string rel;
    if (int code = follow_area_link(at.root, at.rel, r, element, rel)) return code;
    if (target_vob) *target_vob = vob_handle_of(r);
    return copy_text_out(at.root + "/" + rel, size, target, TBS_ST_PATH_TOO_LONG);
  });
}
