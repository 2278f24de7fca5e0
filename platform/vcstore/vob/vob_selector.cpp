/*
 * Turns selectors such as "brtype:dev@\sample" and copy-area paths into a repository record and an
 * object's dbid, and names objects back as selectors or paths. The resolvers share
 * cmd_resolve_general, apart from vob_resolve_nsdir, which goes to resolve_path directly.
 * resolve_name splits the text with parse, then either hands a path to resolve_path or finds the
 * repository first and the object in it second; a Resolved carries the result. The way back starts
 * from the object's row, whose mtype decides the wording. Internal helpers answer false or throw
 * VcsError, while the exported resolvers and namers return status codes.
 */
#include "platform/vcstore/vob/vob_selector.h"

#include "platform/storecommon/sqlite_db.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcs_fail.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/view/copy_area.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"

#include <cstring>
#include <map>
#include <memory>
#include <string>

namespace vcstore {
namespace {

// One table serves both directions: vob_utl_objsel_kind_to_str looks up by number and kind_of_word
// scans for the word. The words have to stay distinct, or a selector would be read back as the
// lowest-numbered kind sharing its word.
const std::map<int, const char*>& kind_words() {
  static const std::map<int, const char*> words = {{2, "oid"},
                                                   {3, "dbid"},
                                                   {4, "vob"},
                                                   {10, "hlink"},
                                                   {11, "branch"},
                                                   {13, "eltype"},
                                                   {14, "brtype"},
                                                   {15, "attype"},
                                                   {16, "hltype"},
                                                   {17, "trtype"},
                                                   {20, "lbtype"},
                                                   {24, "replica"},
                                                   {34, "activity"},
                                                   {35, "project"},
                                                   {36, "stream"},
                                                   {41, "vobuuid"},
                                                   // Our words for the Oxa kinds without one of their own.
                                                   {33, "baseline"},
                                                   {55, "folder"},
                                                   {61, "component"},
                                                   {62, "timeline"}};
  return words;
}

// The resource kinds of vob_selector.h and the selector kinds whose words name them.
const std::map<int, int>& resource_kind_aliases() {
  // None of these resource numbers is also a key of kind_words, so vob_utl_objsel_kind_to_str can
  // take either sort of number. A new entry has to keep the two sets apart.
  static const std::map<int, int> aliases = {{VOB_OBJSEL_RES_LBTYPE, 20}, {VOB_OBJSEL_RES_COMPONENT, 61},
                                             {VOB_OBJSEL_RES_ATTYPE, 15}, {VOB_OBJSEL_RES_TRTYPE, 17},
                                             {VOB_OBJSEL_RES_FOLDER, 55}, {VOB_OBJSEL_RES_BRTYPE, 14},
                                             {VOB_OBJSEL_RES_HLTYPE, 16}, {VOB_OBJSEL_RES_REPLICA, 24}};
  return aliases;
}

// Answers -1 for an unknown word, because 0 is itself a kind, VOB_OBJSEL_NAME.
int kind_of_word(const std::string& word) {
  for (const auto& entry : kind_words())
    if (word == entry.second) return entry.first;
  return -1;
}

// The pieces of a selector. For a path name, name holds the whole text; vob is empty when no
// repository part was split off.
struct Parsed {
  int kind = 0;
  std::string name, vob;
};

// Splits at the first colon and the last "@": "brtype:dev@\sample" has its colon at 6, so the kind
// is 14 and the rest "dev@\sample", which gives the name "dev" and the repository "\sample".
Parsed parse(const std::string& text) {
  if (text.empty()) throw VcsError(TBS_ST_INVALID, "empty selector");
  Parsed p;
  size_t colon = text.find(':');
  int kind = colon == std::string::npos ? -1 : kind_of_word(text.substr(0, colon));
  // A colon alone does not make a selector. In "C:\views\a.c" the prefix "C" is no kind word, so
  // the text stays whole as a path name.
  if (kind < 0) {
    p.kind = VOB_OBJSEL_PNAME;
    p.name = text;
    return p;
  }
  p.kind = kind;
  std::string rest = text.substr(colon + 1);
  // The last "@" is the separator, so a name may contain one itself: "a@b@\sample" splits into
  // "a@b" and "\sample". The vob and vobuuid kinds name the repository in the name part, so there
  // an "@" stays in the name.
  size_t at = kind == VOB_OBJSEL_VOB || kind == VOB_OBJSEL_VOBUUID ? std::string::npos : rest.rfind('@');
  p.name = rest.substr(0, at);
  if (at != std::string::npos) p.vob = rest.substr(at + 1);
  // Catches both "brtype:" and "brtype:@\sample"; later steps can rely on a name that is not
  // empty.
  if (p.name.empty()) throw VcsError(TBS_ST_INVALID, "selector without name");
  return p;
}

// What a look-up fills in step by step. A dbid of 0 means nothing found so far, and element stays
// 0 for objects such as types that belong to no element.
struct Resolved {
  VobRecord vob;
  long long dbid = 0;
  long long element = 0;
  int mtype = 0;
};

// The checkout a version id "<branch path>/CHECKEDOUT" names: on that branch, the checkout of the view of
// the copy area the name lies in, else the reserved one, else the first made; 0 when there is none.
long long checkout_by_id(const VobRecord& r, long long element, const std::string& id, ws_handle_t area) {
  const long long branch = checkout_branch(r, element, id);
  if (!branch) return 0;
  // Stays empty without a copy area or a view uuid, and then no checkout counts as the view's own.
  std::string own;
  if (const tbs_uuid_t* view = area ? ws_get_view_uuid(area) : nullptr) {
    char uuid[TBS_UUID_STR_SIZE];
    own = tbs_uuid_to_str(view, uuid);
  }
  long long chosen = 0;
  bool chosen_reserved = false;
  for (const CheckoutRow& c : checkouts_of(r, element)) {
    if (c.branch != branch) continue;
    if (!own.empty() && c.view_uuid == own) return c.version;
    // The first row is taken provisionally and gives way only to the first reserved one. With rows
    // A unreserved, B reserved and C reserved, A is chosen, B replaces it and C changes nothing.
    if (!chosen || (c.reserved && !chosen_reserved)) {
      chosen = c.version;
      chosen_reserved = c.reserved;
    }
  }
  return chosen;
}

// A copy-area path or a "\tag\path" with an optional version extension.
bool resolve_path(const std::string& text, Resolved& out) {
  std::string path = slash_path(text.c_str());
  size_t ext = path.find(TBS_VERSION_EXT);
  std::string version = ext == std::string::npos ? std::string() : path.substr(ext + 2);
  // Kept apart from version because a bare "^^" has an empty version and yet means the element
  // itself, not the version the view has loaded.
  bool extended = ext != std::string::npos;
  if (extended) path.erase(ext);
  // Folders are written with "/." before the extension: "/sample/src/.^^" has become
  // "/sample/src/." here and ends as "/sample/src".
  if (path.size() >= 2 && path.compare(path.size() - 2, 2, "/.") == 0) path.erase(path.size() - 2);
  std::string root;
  std::string rel = path;
  // Owns the handle from ws_get_handle, so each early return and exception below frees it.
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> area(nullptr, ws_free_handle);
  // A "\tag\path" also begins with "/" by now and is tried as a copy-area path first. When no area
  // is found, rel keeps the full path and area stays null.
  if (!path.empty() && path[0] == '/') {
    ws_handle_t raw = nullptr;
    if (ws_get_handle(path.c_str(), 1, &raw) == 0) {
      area.reset(raw);
      root = ws_get_pname(raw);
      // A path that cannot be made relative to the area's root counts as not found instead of
      // passing the exception on.
      try {
        rel = area_relative(root, path.c_str());
      } catch (const VcsError&) {
        return false;
      }
    }
  }
  while (!rel.empty() && rel[0] == '/') rel.erase(0, 1);
  // Refuses ".." as a whole component in each position: alone, leading, in the middle or last. A
  // name like "a..b" passes. The leading slashes must be gone before this, or "/../x" would not
  // match the leading form.
  if (rel == ".." || rel.rfind("../", 0) == 0 || rel.find("/../") != std::string::npos ||
      (rel.size() >= 3 && rel.compare(rel.size() - 3, 3, "/..") == 0))
    return false;
  if (!resolve_area_path(rel, out.vob, out.element)) return false;
  // The element is the fallback answer; the steps below replace it when a version, checkout or
  // branch applies.
  out.dbid = out.element;
  if (extended && !version.empty()) {
    // "<path>^^<version id>" names a version, "<path>^^<branch path>" a branch.
    out.dbid = version_by_id(out.vob, out.element, version);
    // Tried in this order, each only while dbid is still 0: a numbered version, then a checkout,
    // then a branch. A text that fits none of them makes the whole path unresolved.
    if (!out.dbid) out.dbid = checkout_by_id(out.vob, out.element, version, area.get());
    if (!out.dbid) out.dbid = branch_by_path(out.vob, out.element, version);
    if (!out.dbid) return false;
  } else if (!extended && area) {
    // The view's own checkout of the element comes first, as its "checkedout" rule does.
    if (const tbs_uuid_t* view = ws_get_view_uuid(area.get())) {
      char text[TBS_UUID_STR_SIZE];
      const std::string wanted = tbs_uuid_to_str(view, text);
      for (const CheckoutRow& c : checkouts_of(out.vob, out.element))
        if (c.view_uuid == wanted) {
          out.dbid = c.version;
          out.mtype = object_row(out.vob, out.dbid).mtype;
          return true;
        }
    }
    // Without a checkout of its own, the view shows the version recorded as loaded. The table is
    // keyed by the path relative to the area's root, which is why rel lost its leading slashes
    // above.
    SqliteStmt q(ws_area_db(area.get()).handle(), "SELECT version_oid FROM loaded WHERE path = ?1");
    q.bind_utf8(1, rel);
    // A missing row, an empty oid or an oid the repository does not know leaves the element as the
    // answer.
    if (q.step() && !q.utf8(0).empty()) {
      long long loaded = dbid_of_oid(out.vob, q.utf8(0));
      if (loaded) out.dbid = loaded;
    }
  }
  out.mtype = object_row(out.vob, out.dbid).mtype;
  return true;
}

// Finds the repository by replica or tag, makes sure of its model, then looks the object up by
// kind. The row read at the end confirms the dbid and supplies mtype and element.
bool resolve_name(const std::string& text, Resolved& out) {
  Parsed p = parse(text);
  // Passes the original text on, since resolve_path does its own splitting at the version
  // extension.
  if (p.kind == VOB_OBJSEL_PNAME) return resolve_path(text, out);
  if (p.kind == VOB_OBJSEL_VOBUUID) {
    if (!find_vob_by_replica(p.name, out.vob)) return false;
  } else if (p.vob.rfind("vobuuid:", 0) == 0) {
    // The repository part may name the repository by its replica, as resources do.
    tbs_uuid_t replica;
    char text[TBS_UUID_STR_SIZE];
    // The 8 skips "vobuuid:". The uuid is parsed and printed again so that the look-up gets the
    // text form tbs_uuid_to_str writes, and a malformed one ends as not found.
    if (tbs_str_to_uuid(p.vob.c_str() + 8, &replica) != 0 ||
        !find_vob_by_replica(tbs_uuid_to_str(&replica, text), out.vob))
      return false;
  } else if (!find_vob_by_tag(p.kind == VOB_OBJSEL_VOB ? checked_vob_tag(p.name) : checked_vob_tag(p.vob),
                              out.vob)) {
    return false;
  }
  // Has to come before the queries and look-ups below, which read the repository's model.
  ensure_model(out.vob);
  switch (p.kind) {
    case VOB_OBJSEL_VOB:
    case VOB_OBJSEL_VOBUUID: {
      SqliteStmt q(vob_meta_db(out.vob.storage).handle(), "SELECT dbid FROM object WHERE wk = 1");
      if (!q.step()) return false;
      out.dbid = q.int64(0);
      break;
    }
    case VOB_OBJSEL_DBID:
      // Digits only, and at most 18 of them: the largest value, 999999999999999999, fits a long
      // long, so std::stoll cannot throw. The empty name was already refused by parse.
      if (p.name.find_first_not_of("0123456789") != std::string::npos || p.name.size() > 18) return false;
      out.dbid = std::stoll(p.name);
      break;
    case VOB_OBJSEL_OID: out.dbid = dbid_of_oid(out.vob, p.name); break;
    case 13:
    case 14:
    case 15:
    case 16:
    case 17:
    case 20:
    case 24: out.dbid = find_type(out.vob, p.kind, p.name); break;
    // The remaining kinds go by their word to the Oxa model. A word that oxa_kind_of_word answers
    // with 0 is not found.
    default: {
      int oxa_kind = oxa_kind_of_word(vob_utl_objsel_kind_to_str(p.kind));
      if (!oxa_kind) return false;
      ensure_oxa(out.vob);
      out.dbid = find_oxa(out.vob, oxa_kind, p.name);
      break;
    }
  }
  ObjectRow row;
  // A "dbid:" number has not been checked until here; one without an object row ends as not found.
  if (!out.dbid || !find_object_row(out.vob, out.dbid, row)) return false;
  out.mtype = row.mtype;
  // An element is its own element and a version leads to the one it belongs to. Other kinds,
  // branches included, get 0 on this route.
  out.element = row.mtype == kMtypeFileElement || row.mtype == kMtypeDirElement || row.mtype == kMtypeSymlink
                    ? out.dbid
                : row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion
                    ? version_row(out.vob, out.dbid).element
                    : 0;
  return true;
}

// The folder a view's paths start from: its copy area's root.
std::string view_root_of(const char* view_tag) {
  // Throws for a null tag, an unknown view or a view without storage, so callers that get past it
  // know the view exists.
  ViewRecord view;
  if (!view_tag || !find_view_by_tag(view_tag, view) || view.storage.empty())
    throw VcsError(TBS_ST_NOT_FOUND, "no view with a copy area");
  return absolute_path(view.storage);
}

// The path of an element or version in a view's copy area.
std::string object_pname(const VobRecord& r, long long dbid, const char* view_tag, bool extended) {
  const std::string root = view_root_of(view_tag);
  ObjectRow row = object_row(r, dbid);
  bool is_version = row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion;
  bool is_element =
      row.mtype == kMtypeFileElement || row.mtype == kMtypeDirElement || row.mtype == kMtypeSymlink;
  bool is_branch = row.mtype == kMtypeBranch;
  if (!is_version && !is_element && !is_branch) throw VcsError(TBS_ST_NOT_FOUND, "no path for the object");
  long long element = is_version ? version_row(r, dbid).element : is_branch ? branch_element(r, dbid) : dbid;
  std::string tag = r.tag;
  // The tag is appended straight to the root, its leading "\" becoming the separator: root
  // "/views/v", tag "\sample" and element path "src/a.c" give "/views/v/sample/src/a.c".
  for (char& c : tag)
    if (c == '\\') c = '/';
  std::string rel = element_path(r, element);
  std::string path = root + tag + (rel.empty() ? "" : "/" + rel);
  // A branch's own row does not tell a folder from a file, so its element's row is read.
  bool dir = row.mtype == kMtypeDirElement || row.mtype == kMtypeDirVersion ||
             (is_branch && object_row(r, element).mtype == kMtypeDirElement);
  // Branches and versions carry their extension whatever extended says. A folder gets "/." in
  // front, as in "/views/v/sample/src/.^^/trunk/1", which resolve_path strips again.
  if (is_branch) return path + (dir ? "/." : "") + TBS_VERSION_EXT + branch_path(r, dbid);
  if (is_version) return path + (dir ? "/." : "") + TBS_VERSION_EXT + version_id(r, dbid);
  if (extended) return path + (dir ? "/." : "") + TBS_VERSION_EXT;
  return path;
}

// Whether the copy area at `root` has loaded the element of that oid.
bool loaded_in_area(const std::string& root, const std::string& element_oid) {
  ws_handle_t raw = nullptr;
  // A root without a usable copy area counts as having loaded nothing.
  if (ws_get_handle(root.c_str(), 1, &raw) != 0) return false;
  std::unique_ptr<ws_handle_s, void (*)(ws_handle_t)> area(raw, ws_free_handle);
  SqliteStmt q(ws_area_db(area.get()).handle(), "SELECT 1 FROM loaded WHERE element_oid = ?1 LIMIT 1");
  q.bind_utf8(1, element_oid);
  return q.step();
}

}  // namespace
}  // namespace vcstore

using namespace vcstore;

// Translates a resource kind first, so 32 becomes 14 and gives "brtype". The results are string
// literals that callers must not free.
const char* vob_utl_objsel_kind_to_str(int kind) {
  if (kind == VOB_OBJSEL_NAME || kind == VOB_OBJSEL_PNAME) return "";
  auto alias = resource_kind_aliases().find(kind);
  if (alias != resource_kind_aliases().end()) kind = alias->second;
  auto found = kind_words().find(kind);
  return found == kind_words().end() ? "unknown" : found->second;
}

int vob_utl_mtype_to_objsel_kind(int mtype) {
  switch (mtype) {
    case kMtypeVob: return VOB_OBJSEL_VOB;
    case kMtypeHyperlink:
    case kMtypeBranch:
    case kMtypeElementType:
    case kMtypeBranchType:
    case kMtypeAttributeType:
    case kMtypeHyperlinkType:
    case kMtypeTriggerType:
    case kMtypeLabelType:
    // For the kinds listed here the selector kind is the same number as the mtype; only the
    // repository object needs a translation.
    case kMtypeReplica: return mtype;
    default: return 0;
  }
}

int vob_utl_create_objsel(int kind, const char* name, const char* vob_tag, size_t size, char* out) {
  if (!name || !out) return TBS_ST_INVALID;
  if (kind == VOB_OBJSEL_NAME || kind == VOB_OBJSEL_PNAME)
    return copy_text_out(name, size, out, TBS_ST_PATH_TOO_LONG);
  // Looks in kind_words without the aliases, so a resource kind such as 32 is refused here
  // although it has a word.
  auto found = kind_words().find(kind);
  if (found == kind_words().end()) return TBS_ST_INVALID;
  std::string text = std::string(found->second) + ":" + name;
  // For these two kinds the name already is the repository, and parse would read an added "@" part
  // as belonging to that name.
  if (vob_tag && *vob_tag && kind != VOB_OBJSEL_VOB && kind != VOB_OBJSEL_VOBUUID)
    text += std::string("@") + vob_tag;
  return copy_text_out(text, size, out, TBS_ST_PATH_TOO_LONG);
}

int vob_utl_parse_objsel(const char* selector, int, int* kind, size_t name_size, char* name, size_t vob_size,
                         char* vob) {
  if (!selector || !kind) return TBS_ST_INVALID;
  // parse reports bad text by throwing; vcs_call turns that into the returned status.
  return vcs_call("vob_utl_parse_objsel", [&]() -> int {
    Parsed p = parse(selector);
    *kind = p.kind;
    int code = name ? copy_text_out(p.name, name_size, name, TBS_ST_PATH_TOO_LONG) : 0;
    // Either buffer may be null to skip that part. When both point to the same buffer, the name is
    // kept and the repository part is not written.
    if (!code && vob && vob != name) code = copy_text_out(p.vob, vob_size, vob, TBS_ST_PATH_TOO_LONG);
    return code;
  });
}

int vob_obj_get_selector(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* out) {
  return with_record("vob_obj_get_selector", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row = object_row(r, static_cast<long long>(dbid));
    int kind = vob_utl_mtype_to_objsel_kind(row.mtype);
    if (row.mtype == kMtypeVob) return copy_text_out("vob:" + r.tag, size, out, TBS_ST_PATH_TOO_LONG);
    // Asked before the plain kinds, since an Oxa object is recognised by its mtype and type
    // together.
    if (int oxa_kind = oxa_kind_of(row.mtype, row.type))
      return copy_text_out(std::string(oxa_kind_word(oxa_kind)) + ":" + row.name + "@" + r.tag, size, out,
                           TBS_ST_PATH_TOO_LONG);
    // Branches and hyperlinks have kind words too, but resolve_name has no case of its own for
    // them, so they fall through to the "dbid:" form, for example "dbid:42@\sample".
    if (kind && row.mtype != kMtypeBranch && row.mtype != kMtypeHyperlink)
      return copy_text_out(std::string(vob_utl_objsel_kind_to_str(kind)) + ":" + row.name + "@" + r.tag, size,
                           out, TBS_ST_PATH_TOO_LONG);
    return copy_text_out("dbid:" + std::to_string(dbid) + "@" + r.tag, size, out, TBS_ST_PATH_TOO_LONG);
  });
}

int vob_obj_to_pname(vob_vob_h_t vobh, vob_dbid_t dbid, const char* view_tag, int, int version_extended,
                     size_t size, char* out) {
  return with_record("vob_obj_to_pname", vobh, [&](const VobRecord& r) -> int {
    return copy_text_out(object_pname(r, static_cast<long long>(dbid), view_tag, version_extended != 0), size,
                         out, TBS_ST_PATH_TOO_LONG);
  });
}

int vob_obj_to_pname_flags(vob_vob_h_t vobh, vob_dbid_t dbid, const char* view_tag, int, unsigned flags,
                           size_t size, char* out) {
  const bool extended = (flags & kPnameExtended) != 0;
  // Plain wins over the other options: the object is first reduced to its element, which
  // object_pname then names without an extension. The view-relative bit is read only in this
  // branch.
  if ((flags & kPnamePlain) != 0) {
    return with_record("vob_obj_to_pname", vobh, [&](const VobRecord& r) -> int {
      const ObjectRow row = object_row(r, static_cast<long long>(dbid));
      long long element = static_cast<long long>(dbid);
      if (row.mtype == kMtypeFileVersion || row.mtype == kMtypeDirVersion)
        element = version_row(r, element).element;
      if (row.mtype == kMtypeBranch) element = branch_element(r, element);
      std::string path = object_pname(r, element, view_tag, false);
      // Cuts the root and the slash after it: with root "/views/v" of 8 characters,
      // "/views/v/sample/src/a.c" becomes "sample/src/a.c".
      if ((flags & kPnameViewRelative) != 0) path = path.substr(view_root_of(view_tag).size() + 1);
      return copy_text_out(path, size, out, TBS_ST_PATH_TOO_LONG);
    });
  }
  if ((flags & kPnameUnseenByVersion) == 0)
    return vob_obj_to_pname(vobh, dbid, view_tag, 0, extended ? 1 : 0, size, out);
  return with_record("vob_obj_to_pname", vobh, [&](const VobRecord& r) -> int {
    std::string path = object_pname(r, static_cast<long long>(dbid), view_tag, extended);
    ViewRecord view;
    // The result needs no check, because object_pname above has already thrown for a view that
    // cannot be found.
    find_view_by_tag(view_tag, view);
    const std::string root = absolute_path(view.storage);
    const ObjectRow row = object_row(r, static_cast<long long>(dbid));
    const bool element =
        row.mtype == kMtypeFileElement || row.mtype == kMtypeDirElement || row.mtype == kMtypeSymlink;
    if ((flags & kPnameUnseenByVersion) != 0 && element && !loaded_in_area(root, row.oid)) {
      // Starts again from the path without extension, so that "^^" is not added twice when the
      // extended bit is set as well. Versions and branches never come here and keep the name made
      // above.
      path = object_pname(r, row.dbid, view_tag, false) + TBS_VERSION_EXT +
             version_id(r, latest_version(r, main_branch(r, row.dbid)));
    }
    return copy_text_out(path, size, out, TBS_ST_PATH_TOO_LONG);
  });
}

// The flags are ignored, and the element and mtype outputs are declined with null pointers.
int vob_resolve_vob_obj(const char* name, int, int, vob_vob_h_t* vobh, vob_dbid_t* dbid) {
  return cmd_resolve_general(name, 0, 0, 0, vobh, dbid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int vob_resolve_l_vob_obj(const char* path, int, vob_vob_h_t* vobh, vob_dbid_t* dbid) {
  return cmd_resolve_general(path, 0, 0, 0, vobh, dbid, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int vob_resolve_nsdir(const char* path, int, int, vob_vob_h_t* vobh, vob_dbid_t* dbid) {
  if (!path || !vobh || !dbid) return TBS_ST_INVALID;
  return vcs_call("vob_resolve_nsdir", [&]() -> int {
    if (int code = fail_point("vob_resolve_nsdir")) return code;
    Resolved r;
    std::string element_form = slash_path(path);
    // The bare extension makes resolve_path answer with the folder element; without it, a path in
    // a copy area could give the view's checkout or loaded version, which the mtype test below
    // refuses.
    if (element_form.find(TBS_VERSION_EXT) == std::string::npos) element_form += TBS_VERSION_EXT;
    if (!resolve_path(element_form, r)) return TBS_ST_NOT_FOUND;
    if (r.mtype != kMtypeDirElement) return TBS_ST_INVALID;
    *vobh = vob_handle_of(r.vob);
    *dbid = static_cast<vob_dbid_t>(r.dbid);
    return 0;
  });
}

int cmd_resolve_general(const char* name, int, int, int, vob_vob_h_t* vobh, vob_dbid_t* dbid,
                        vob_dbid_t* element, int* mtype, void*, void*, void*, void*) {
  // vobh and dbid are required and are cleared before the look-up, so a failed one leaves null and
  // 0. element and mtype are optional and are written only on success.
  if (!name || !vobh || !dbid) return TBS_ST_INVALID;
  *vobh = nullptr;
  *dbid = 0;
  return vcs_call("cmd_resolve_general", [&]() -> int {
    if (int code = fail_point("cmd_resolve_general")) return code;
    Resolved r;
    if (!resolve_name(name, r)) return TBS_ST_NOT_FOUND;
    *vobh = vob_handle_of(r.vob);
    *dbid = static_cast<vob_dbid_t>(r.dbid);
    if (element) *element = static_cast<vob_dbid_t>(r.element);
    if (mtype) *mtype = r.mtype;
    return 0;
  });
}

int vob_obj_get_selector_kind(vob_vob_h_t vobh, vob_dbid_t dbid, int* kind) {
  if (!kind) return TBS_ST_INVALID;
  *kind = 0;
  return with_record("vob_obj_get_selector_kind", vobh, [&](const VobRecord& r) -> int {
    ObjectRow row;
    // Uses the look-up that reports a missing row, so the status is chosen here rather than by an
    // exception.
    if (!find_object_row(r, static_cast<long long>(dbid), row)) return TBS_ST_NOT_FOUND;
    switch (row.mtype) {
      case kMtypeBranchType: *kind = VOB_OBJSEL_RES_BRTYPE; return 0;
      case kMtypeAttributeType: *kind = VOB_OBJSEL_RES_ATTYPE; return 0;
      case kMtypeHyperlinkType: *kind = VOB_OBJSEL_RES_HLTYPE; return 0;
      case kMtypeTriggerType: *kind = VOB_OBJSEL_RES_TRTYPE; return 0;
      case kMtypeLabelType: *kind = VOB_OBJSEL_RES_LBTYPE; return 0;
      case kMtypeReplica: *kind = VOB_OBJSEL_RES_REPLICA; return 0;
      default: break;
    }
    switch (int oxa_kind = oxa_kind_of(row.mtype, row.type)) {
      // Not an Oxa object: the plain selector kind, which is 0 for elements and versions.
      case 0: *kind = vob_utl_mtype_to_objsel_kind(row.mtype); return 0;
      case kOxaFolder: *kind = VOB_OBJSEL_RES_FOLDER; return 0;
      case kOxaComponent: *kind = VOB_OBJSEL_RES_COMPONENT; return 0;
      // Goes by way of the word, so "baseline" gives 33. Each Oxa word that can arrive here needs
      // an entry in kind_words, or the kind would come out as -1.
      default: *kind = kind_of_word(oxa_kind_word(oxa_kind)); return 0;
    }
  });
}
