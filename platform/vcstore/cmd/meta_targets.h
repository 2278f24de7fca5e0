// What the metadata commands (cmd_mklabel, cmd_mkattr) put their label or attribute on: the objects their
// names reach. A name is a path in a copy area or a version-extended path; a selector is read by the
// command itself. A plain path names the version the view shows there (its own checkout first, else the
// version the copy area has loaded); with a version selector the element's version that the selector picks.
#ifndef VCSTORE_META_TARGETS_H
#define VCSTORE_META_TARGETS_H

#include "platform/vcstore/site/site_registry.h"

#include <string>
#include <vector>

namespace vcstore {

struct MetaTarget {
  VobRecord vob;
  long long object = 0;   // a version, or the object a version-extended path or a selector names
  long long element = 0;  // the element of a version (the object itself for an element), else 0
  std::string name;       // the path given, or reached below a folder or through a link
};

// A name that reached no object: the code and the text the command prints.
struct MetaFailure {
  int code = 0;
  std::string text;
};

// The element's version a selector picks: a version id ("/trunk/2"), a branch path followed by "/LATEST"
// (that branch's latest version) or a label type's name (the version it labels); either separator. 0 when
// the element has no such version.
long long pick_version(const VobRecord& r, long long element, const std::string& selector);

// The label or attribute type (`mtype`) a command names, in the repository of its target: a bare name, or a
// selector of the type's kind ("attype:Status@\sample", "lbtype:REL1") whose repository, when it names one,
// is the target's. 0 when there is none.
long long find_named_type(const VobRecord& r, int mtype, const std::string& given);
// When `r` holds no type of the name `given` gives, the global type of that kind and name defined in an
// administration repository above it: true with that repository and the type. A command plans with it and
// uses it through use_named_type inside its change.
bool find_named_global_type(const VobRecord& r, int mtype, const std::string& given, VobRecord& vob,
                            long long& type);
// Inside a change of `r`: find_named_type, or else the local copy of the global type find_named_global_type
// finds, made now; 0 when there is neither.
long long use_named_type(const VobRecord& r, int mtype, const std::string& given);

// Appends what `name` reaches: the object it names; with `recurse`, for a folder also everything below it
// that the view shows (elements without the version asked for are then passed over); symbolic links are
// followed to their target with `follow`, else taken as objects when `links_are_objects` and otherwise passed
// over. Each name that reaches nothing adds a failure.
void collect_path_targets(const std::string& name, const char* version, bool recurse, bool follow,
                          bool links_are_objects, std::vector<MetaTarget>& out,
                          std::vector<MetaFailure>& failures);

// Inside the hold of the change that acts on the target: false, with the failure added, when its name no
// longer reaches its object (name_in_hold.h).
bool target_still_named(const MetaTarget& target, std::vector<MetaFailure>& failures);

// Prints each failure as an error message; answers the first failure's code, or 0 when there is none.
int print_failures(const std::vector<MetaFailure>& failures);

}  // namespace vcstore

#endif  // VCSTORE_META_TARGETS_H
