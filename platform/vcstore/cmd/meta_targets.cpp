/*
 * Turns the names given to metadata commands into the repository objects to act on, and type names
 * into type ids. The recursive walk resolves each name, follows links, picks a version and
 * descends into folders as asked, adding to a target list and a failure list that the caller owns.
 * Failures are collected so that the targets already found are kept, and print_failures prints
 * them at the end. Type lookups look first in the given repository and then, in the functions
 * meant for it, for a global type. Since names can change after collection, target_still_named
 * checks a target again before use.
 */
#include "platform/vcstore/cmd/meta_targets.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/view/copy_area_load.h"
#include "platform/vcstore/vob/name_in_hold.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace vcstore {
namespace {

// An array rather than a pointer, so that sizeof gives its length: 8 with the terminator, 7
// without.
const char kLatest[] = "/LATEST";
// Folders nest no deeper than this below a name; a walk that goes deeper has met a cycle.
constexpr int kMaxDepth = 256;

bool is_version_mtype(int mtype) { return mtype == kMtypeFileVersion || mtype == kMtypeDirVersion; }

void fail(std::vector<MetaFailure>& failures, int code, const std::string& name) {
  failures.push_back({code, "Unable to access \"" + name + "\": " + tbs_strerror(code)});
}

// `below` is false for the name the caller gave and true for anything reached through a folder,
// where unsuitable objects are skipped quietly. A null or empty `version` means the object itself.
void collect(const std::string& name, const char* version, bool recurse, bool follow, bool links_are_objects,
             int depth, bool below, std::vector<MetaTarget>& out, std::vector<MetaFailure>& failures) {
  // Followed links count as well as folders, so a chain of links that leads back to itself also
  // ends here, with an error instead of endless recursion.
  if (depth > kMaxDepth) {
    fail(failures, TBS_ST_ERROR, name);
    return;
  }
  vob_vob_h_t vobh = nullptr;
  vob_dbid_t dbid = 0;
  if (int code = vob_resolve_vob_obj(name.c_str(), 0, 0, &vobh, &dbid)) {
    fail(failures, code, name);
    return;
  }
  MetaTarget t;
  t.vob = vob_handle_record(vobh);
  t.object = static_cast<long long>(dbid);
  t.name = name;
  ObjectRow row = object_row(t.vob, t.object);
  // A name with a version extension has already chosen its version: it is not followed as a link,
  // gets no other version picked and is not descended into.
  const bool extended = name.find(TBS_VERSION_EXT) != std::string::npos;
  if (row.mtype == kMtypeSymlink && !extended) {
    if (follow) {
      AreaPath at;
      open_area_path(name.c_str(), at, AreaUse::read);
      VobRecord target_vob;
      long long element = 0;
      std::string rel;
      if (int code = follow_area_link(at.root, at.rel, target_vob, element, rel)) {
        fail(failures, code, name);
        return;
      }
      // The link's target is handled as if it had been named in its place: `below` is passed on
      // unchanged, so a link met in a folder stays quiet about a missing version.
      collect(at.root + "/" + rel, version, recurse, follow, links_are_objects, depth + 1, below, out,
              failures);
      return;
    }
    // A link met below a folder is passed over; one named is an object only where links are.
    if (!links_are_objects) {
      if (!below) failures.push_back({TBS_ST_INVALID, "\"" + name + "\" is a symbolic link, not a version"});
      return;
    }
    t.element = t.object;
    out.push_back(t);
    return;
  }
  // Objects that are neither versions nor elements, such as types, get no element. The version
  // argument then does not apply, and they are added as they are.
  if (is_version_mtype(row.mtype)) {
    t.element = version_row(t.vob, t.object).element;
  } else if (row.mtype == kMtypeDirElement || row.mtype == kMtypeFileElement) {
    t.element = t.object;
  }
  if (version && *version && !extended && t.element) {
    long long picked = pick_version(t.vob, t.element, version);
    if (!picked) {
      // With recurse, elements that lack the version are passed over.
      if (!below && !recurse)
        failures.push_back({TBS_ST_NOT_FOUND, "\"" + name + "\" has no version \"" + version + "\""});
    } else {
      t.object = picked;
      out.push_back(t);
    }
  } else {
    out.push_back(t);
  }
  // Reached even when the folder itself lacks the version, since its children may have it. The
  // element's type is tested because the object may by now be a version of the folder.
  if (!recurse || extended || !t.element || object_row(t.vob, t.element).mtype != kMtypeDirElement) return;
  // Trailing separators are dropped so that "/v/src/" and child "a.c" join as "/v/src/a.c".
  std::string folder = name;
  while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  for (long long child : visible_children(t.vob, t.element))
    collect(folder + "/" + object_row(t.vob, child).name, version, recurse, follow, links_are_objects,
            depth + 1, true, out, failures);
}

}  // namespace

// Takes three forms: a label name without a leading slash, a branch path ending in "/LATEST", or a
// version id such as "/main/3". Returns 0 when nothing matches.
long long pick_version(const VobRecord& r, long long element, const std::string& selector) {
  std::string text = slash_path(selector.c_str());
  if (text.empty()) return 0;
  if (text[0] != '/') {
    long long label = find_type(r, kMtypeLabelType, text);
    return label ? labelled_version(r, element, label) : 0;
  }
  const size_t latest = sizeof kLatest - 1;
  // "/main/LATEST" has 12 characters, so the first 5, "/main", are the branch. The strict
  // comparison keeps a bare "/LATEST", which has no branch, out of this case.
  if (text.size() > latest && text.compare(text.size() - latest, latest, kLatest) == 0) {
    long long branch = branch_by_path(r, element, text.substr(0, text.size() - latest));
    if (!branch) return 0;
    // A branch whose latest version cannot be determined counts as no match, so the caller reports
    // a missing version and its walk goes on.
    try {
      return latest_version(r, branch);
    } catch (const VcsError&) {
      return 0;
    }
  }
  return version_by_id(r, element, text);
}

namespace {

// The type name a command's type text gives for repository `r`: the text itself when it is a bare name, the
// name of a selector of the type's kind whose repository, when it names one, is `r`; false otherwise.
bool named_type_name(const VobRecord& r, int mtype, const std::string& given, std::string& out) {
  int kind = 0;
  char name[1024];
  char tag[1024];
  if (vob_utl_parse_objsel(given.c_str(), 0, &kind, sizeof name, name, sizeof tag, tag) != 0) return false;
  // A path-like parse counts as a bare name too, and the text is kept whole, so slashes in it
  // remain part of the name.
  if (kind == VOB_OBJSEL_NAME || kind == VOB_OBJSEL_PNAME) {
    out = given;
    return true;
  }
  // A selector of another kind is refused: a branch type's selector cannot name a label type, even
  // if the names agree.
  if (kind != vob_utl_mtype_to_objsel_kind(mtype)) return false;
  if (tag[0] != '\0') {
    // The repository part takes either separator, as every selector's does.
    VobRecord named;
    try {
      // Repositories are compared by id, not by tag text, so a different spelling of the same tag
      // still matches.
      if (!find_vob_by_tag(checked_vob_tag(tag), named) || named.id != r.id) return false;
    } catch (const VcsError&) {
      return false;
    }
  }
  out = name;
  return true;
}

}  // namespace

// Returns 0 both for text that cannot name such a type here and for a type that `r` does not hold.
long long find_named_type(const VobRecord& r, int mtype, const std::string& given) {
  std::string name;
  return named_type_name(r, mtype, given, name) ? find_type(r, mtype, name) : 0;
}

// Answers only when `r` has no type of that name itself, since its own type comes first. `vob` and
// `type` are set only on true.
bool find_named_global_type(const VobRecord& r, int mtype, const std::string& given, VobRecord& vob,
                            long long& type) {
  std::string name;
  if (!named_type_name(r, mtype, given, name) || find_type(r, mtype, name)) return false;
  vob_vob_h_t global_vob = nullptr;
  vob_dbid_t global_type = 0;
  if (vob_utl_find_global_type(name.c_str(), mtype, vob_handle_of(r), 0, &global_vob, &global_type) != 0)
    return false;
  vob = vob_handle_record(global_vob);
  type = static_cast<long long>(global_type);
  return true;
}

// A type already in `r` is used as it is; only when there is none is a local copy of the global
// type asked for. Use find_named_type for a plain lookup.
long long use_named_type(const VobRecord& r, int mtype, const std::string& given) {
  if (const long long held = find_named_type(r, mtype, given)) return held;
  std::string name;
  return named_type_name(r, mtype, given, name) ? local_copy_of_global_type(r, mtype, name) : 0;
}

void collect_path_targets(const std::string& name, const char* version, bool recurse, bool follow,
                          bool links_are_objects, std::vector<MetaTarget>& out,
                          std::vector<MetaFailure>& failures) {
  try {
    // An exception at any depth ends the walk for this name and is reported under the name given
    // here, not the child's. Targets added before it stay in `out`.
    collect(name, version, recurse, follow, links_are_objects, 0, false, out, failures);
  } catch (const VcsError& e) {
    fail(failures, e.code(), name);
  }
}

// Meant for the time between collecting and changing: it confirms that the name still leads to the
// same object, and on false the failure is already recorded.
bool target_still_named(const MetaTarget& target, std::vector<MetaFailure>& failures) {
  try {
    confirm_name(target.name, target.vob, target.object);
    return true;
  } catch (const VcsError& e) {
    fail(failures, e.code(), target.name);
    return false;
  }
}

int print_failures(const std::vector<MetaFailure>& failures) {
  for (const MetaFailure& f : failures)
    imsg_print(IMSG_KIND_ERROR, "%s\n", IMSG_NO_CATALOGUE, f.text.c_str());
  // Every failure is printed, but the code is that of the first one.
  return failures.empty() ? 0 : failures.front().code;
}

}  // namespace vcstore
