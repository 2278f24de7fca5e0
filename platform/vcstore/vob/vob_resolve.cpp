/*
 * Finds one object of a repository by name and answers its database id. The exported calls choose
 * a search and hand it to look_up, which checks the arguments, opens the record through
 * with_record and turns a result of 0 into "not found". Names of types, paths, Oxa objects and
 * short hyperlinks each have their own search. vob_obj_exists goes the other way, from an id to
 * whether it is there, and calls with_record directly.
 */
#include "platform/vcstore/vob/vob_resolve.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/oxa_model.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_model.h"

#include <string>

using namespace vcstore;

namespace {

bool is_project_repository(const VobRecord& r) {
  // The blanks added at both ends let a plain search match whole words: "pvob" becomes " pvob "
  // and matches, while "mypvob" does not.
  const std::string words = " " + r.kind_words + " ";
  return words.find(" sumvob ") != std::string::npos || words.find(" pvob ") != std::string::npos;
}

// Runs a look-up of `name` in the repository; `find` answers the dbid, 0 when there is none.
template <class Find>
int look_up(const char* call, vob_vob_h_t vob, const char* name, vob_dbid_t* dbid, Find&& find) {
  if (!name || !*name || !dbid) return TBS_ST_INVALID;
  *dbid = 0;
  return with_record(call, vob, [&](const VobRecord& r) -> int {
    long long found = find(r, std::string(name));
    // The searches report a miss as 0, and *dbid then keeps the 0 set above.
    if (found <= 0) return TBS_ST_NOT_FOUND;
    *dbid = static_cast<vob_dbid_t>(found);
    return 0;
  });
}

// The Oxa object of that kind and name in a project repository; 0 in any other repository.
long long oxa_by_name(const VobRecord& r, int kind, const std::string& name) {
  if (!is_project_repository(r)) return 0;
  // Must run before the search, which reads the Oxa objects this call provides for.
  ensure_oxa(r);
  return find_oxa(r, kind, name);
}

// The element, version or branch a path below the repository root names; 0 when none.
long long path_object(const VobRecord& r, const std::string& name) {
  std::string path = slash_path(name.c_str());
  // The name splits at the first version mark: "src/hello.c^^/trunk/2" gives the path
  // "src/hello.c" and the version "/trunk/2". The version is copied before erase cuts the tail
  // off. A name that ends in the mark leaves the version empty and so means the element.
  const size_t ext = path.find(TBS_VERSION_EXT);
  const std::string version = ext == std::string::npos ? std::string() : path.substr(ext + 2);
  if (ext != std::string::npos) path.erase(ext);
  // Refuses ".." as a whole path component, whether alone, first, in the middle or last. A name
  // that merely contains two dots, such as "a..b", passes.
  if (path == ".." || path.rfind("../", 0) == 0 || path.find("/../") != std::string::npos ||
      (path.size() >= 3 && path.compare(path.size() - 3, 3, "/..") == 0))
    return 0;
  const long long element = element_by_path(r, path);
  if (!element || version.empty()) return element;
  // Version ids are tried before branches: "/trunk/2" is found here, while "/trunk/dev" matches no
  // version and goes on to the branch search.
  if (long long v = version_by_id(r, element, version)) return v;
  return branch_by_path(r, element, version);
}

}  // namespace

extern "C" {

int vob_obj_resolve(vob_vob_h_t vob, const char* name, int mtype, vob_dbid_t* dbid) {
  switch (mtype) {
    case kMtypeElementType:
    case kMtypeBranchType:
    case kMtypeAttributeType:
    case kMtypeHyperlinkType:
    case kMtypeTriggerType:
    case kMtypeLabelType:
    case kMtypeReplica:
      return look_up("vob_obj_resolve", vob, name, dbid, [&](const VobRecord& r, const std::string& n) {
        ensure_model(r);
        return find_type(r, mtype, n);
      });
    case kMtypeDirElement:
    case kMtypeDirVersion:
    case kMtypeFileElement:
    case kMtypeSymlink:
    case kMtypeFileVersion:
    case kMtypeBranch:
      return look_up("vob_obj_resolve", vob, name, dbid, [&](const VobRecord& r, const std::string& n) {
        ensure_model(r);
        long long found = path_object(r, n);
        ObjectRow row;
        // The path search may end at an object of another kind, for example the element when a
        // version was asked for without "^^". Comparing the stored kind turns that into "not
        // found".
        return found && find_object_row(r, found, row) && row.mtype == mtype ? found : 0;
      });
    // Goes through look_up all the same, so a missing name or result pointer is still refused
    // before the answer "not found".
    case 12:
      return look_up("vob_obj_resolve", vob, name, dbid,
                     [](const VobRecord&, const std::string&) { return 0LL; });
    default: return TBS_ST_INVALID;
  }
}

int vob_resolve_activity(vob_vob_h_t vob, const char* name, int, vob_dbid_t* dbid) {
  return look_up("vob_resolve_activity", vob, name, dbid,
                 [](const VobRecord& r, const std::string& n) { return oxa_by_name(r, kOxaActivity, n); });
}

int vob_resolve_sum_activity(vob_vob_h_t vob, int wk, const char* name, int, vob_dbid_t* dbid) {
  int kind = 0;
  // The kind is settled before the repository is touched, so an unknown wk is invalid in any
  // repository.
  switch (wk) {
    case VOB_WK_ACTIVITY: kind = kOxaActivity; break;
    case VOB_WK_FOLDER: kind = kOxaFolder; break;
    case VOB_WK_PROJECT: kind = kOxaProject; break;
    case VOB_WK_STREAM: kind = kOxaStream; break;
    case VOB_WK_COMPONENT: kind = kOxaComponent; break;
    default: return TBS_ST_INVALID;
  }
  return look_up("vob_resolve_sum_activity", vob, name, dbid,
                 [&](const VobRecord& r, const std::string& n) { return oxa_by_name(r, kind, n); });
}

int vob_resolve_sum_baseline(vob_vob_h_t vob, const char* name, int, vob_dbid_t* dbid) {
  return look_up("vob_resolve_sum_baseline", vob, name, dbid,
                 [](const VobRecord& r, const std::string& n) { return oxa_by_name(r, kOxaBaseline, n); });
}

int vob_resolve_short_hlink(vob_vob_h_t vob, const char* name, int, vob_dbid_t* dbid) {
  return look_up("vob_resolve_short_hlink", vob, name, dbid, [](const VobRecord& r, const std::string& n) {
    // The last "@" separates the id, so the type name may itself contain one; an "@" in first
    // place would leave that name empty.
    const size_t at = n.rfind('@');
    if (at == std::string::npos || at == 0) return 0LL;
    const std::string id = n.substr(at + 1);
    // Eighteen digits are at most 999999999999999999, which fits a long long, so stoll cannot
    // overflow. Allowing digits alone also keeps out signs and blanks, which stoll would accept.
    if (id.empty() || id.size() > 18 || id.find_first_not_of("0123456789") != std::string::npos) return 0LL;
    ObjectRow row;
    const long long link = std::stoll(id);
    if (!find_object_row(r, link, row) || row.mtype != kMtypeHyperlink) return 0LL;
    // The id alone is not enough: the name before the "@" must equal the one stored with the link.
    return row.name == n.substr(0, at) ? link : 0LL;
  });
}

int vob_resolve_replica(vob_vob_h_t vob, const char* name, int, vob_dbid_t* dbid) {
  return look_up("vob_resolve_replica", vob, name, dbid,
                 [](const VobRecord& r, const std::string& n) { return find_type(r, kMtypeReplica, n); });
}

int vob_obj_exists(vob_vob_h_t vob, vob_dbid_t dbid, int* exists) {
  if (!exists) return TBS_ST_INVALID;
  *exists = 0;
  // An unknown id is an answer, not a failure. If with_record itself fails, *exists is already 0.
  return with_record("vob_obj_exists", vob, [&](const VobRecord& r) {
    ObjectRow row;
    *exists = find_object_row(r, static_cast<long long>(dbid), row) ? 1 : 0;
    return 0;
  });
}

}  // extern "C"
