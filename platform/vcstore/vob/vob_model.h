// The repository model inside a repository's "meta.db": types, elements (file, directory, symbolic link),
// branches, versions, labels, attributes, hyperlinks, locks, events and checkouts. Every object is a row of
// the object table (its dbid, oid, kind and protection) and a row of its own table. These functions run
// under the site lock and fail by throwing VcsError; the vob_ and cmd_ entry points call them.
#ifndef VCSTORE_VOB_MODEL_H
#define VCSTORE_VOB_MODEL_H

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/site_registry.h"

#include <string>
#include <vector>

namespace vcstore {

// Object kinds (mtypes).
enum Mtype {
  kMtypeVob = 1,
  kMtypeDirElement = 2,
  kMtypeDirVersion = 3,
  kMtypeFileElement = 5,
  kMtypeSymlink = 7,
  kMtypeFileVersion = 8,
  kMtypeHyperlink = 10,
  kMtypeBranch = 11,
  kMtypeElementType = 13,
  kMtypeBranchType = 14,
  kMtypeAttributeType = 15,
  kMtypeHyperlinkType = 16,
  kMtypeTriggerType = 17,
  kMtypeLabelType = 20,
  kMtypeReplica = 24,
};

// Event kinds.
enum EventKind { kEventCreate = 1, kEventModify = 2, kEventCheckout = 3, kEventLock = 5, kEventUnlock = 6 };

// Well-known objects beyond the repository (1) and this replica (21).
enum WellKnown {
  kWkMergeType = 13,      // hyperlink type "Merge"
  kWkLostFound = 17,      // the root's hidden folder "lost+found"
  kWkChangeType = 25,     // hyperlink type "Change"
  kWkIncludeGuard = 26,   // hyperlink type "IncludeGuard"
  kWkMainBranchType = 35  // branch type "trunk"
};

// The main branch type's name: version ids start "/trunk".
extern const char* const kMainBranchType;

struct ObjectRow {
  long long dbid = 0;
  std::string oid;
  int mtype = 0;
  std::string name;
  long long type = 0;
  std::string owner, group;
  int mode = 0;
  long long master = 0;  // 0: this replica
  bool obsolete = false;
};

struct VersionRow {
  long long dbid = 0, element = 0, branch = 0, pred = 0;
  long long number = 0;  // -1 for a checked-out version
  std::string content;   // content hash (files), empty for directories and links
  long long size = 0, time = 0;
  std::vector<std::string> names;  // directory versions
};

struct EventRow {
  long long id = 0, object = 0;
  int kind = 0;
  long long time = 0;
  std::string user, group, host, comment;
};

struct LockRow {
  std::string by;
  long long time = 0;
  std::string comment;
  std::vector<std::string> exempt;
  bool obsolete = false;
};

struct CheckoutRow {
  long long version = 0, element = 0, branch = 0, pred = 0;
  std::string view_uuid;
  bool reserved = true;
  std::string activity, comment;
};

struct AttributeRow {
  long long type = 0;
  int kind = 0;  // 1 integer, 2 real, 3 time, 4 text, 5 opaque
  std::string value;
};

struct HyperlinkRow {
  long long dbid = 0, type = 0, from = 0, to = 0;
  std::string from_text, to_text;
};

// Makes the well-known objects a repository's model needs (root folder, lost+found, the main branch type,
// the element types "file", "text_file", "directory", the hyperlink types) once; the root folder's dbid.
long long ensure_model(const VobRecord& r);
long long root_element(const VobRecord& r);

ObjectRow object_row(const VobRecord& r, long long dbid);  // 1002 when missing
bool find_object_row(const VobRecord& r, long long dbid, ObjectRow& out);
long long dbid_of_oid(const VobRecord& r, const std::string& oid);  // 0 when none
long long dbid_of_oid(const VobRecord& r, const tbs_oid_t& oid);    // the same for an id
std::string object_oid(const VobRecord& r, long long dbid);         // 1002 when missing

// Types: kind 13 element (merge type 0-3, name rule), 14 branch, 15 attribute (value kind 1-5), 16 hyperlink,
// 17 trigger, 20 label. Names are unique per kind (1072 when taken).
long long make_type(const VobRecord& r, int mtype, const std::string& name, int merge_or_value_kind = 0,
                    const std::string& name_rule = std::string());
long long find_type(const VobRecord& r, int mtype, const std::string& name);  // 0 when none

// An element named `name` in the folder element `parent`, of kind 2, 5 or 7, owned by the identity given;
// its main branch with version 0 (empty contents, an empty folder). The link text for kind 7.
long long make_element(const VobRecord& r, long long parent, const std::string& name, int mtype,
                       const std::string& owner, const std::string& group, int mode,
                       const std::string& link_text = std::string());
long long find_child(const VobRecord& r, long long parent, const std::string& name);  // 0 when none
std::vector<long long> children(const VobRecord& r, long long folder);
// The same without the repository's hidden folder (well-known object 17), which views never show.
std::vector<long long> visible_children(const VobRecord& r, long long folder);
// Inside a read snapshot of the repository's connection: reads the rows of the folder's children (their
// objects, branches, versions and checkouts) in one query per kind and keeps them for the rest of that
// snapshot, where the look-ups of this file that fall on them (object and version rows, an oid's dbid,
// branch paths, an element's branches, a branch's latest version, an element's checkouts) are answered from
// them. A change made on the connection ends the snapshot and with it what was kept; outside a snapshot this
// does nothing.
void keep_children_rows(const VobRecord& r, long long folder);
// The element's path below the repository root ("src/a.c"); "" for the root. 1001 on a cycle.
std::string element_path(const VobRecord& r, long long element);
// The element a repository-relative path names (either separator); 0 when none.
long long element_by_path(const VobRecord& r, const std::string& path);
long long main_branch(const VobRecord& r, long long element);

// A branch of type `brtype` sprouting from `from_version`, with its version 0 (the same contents).
long long make_branch(const VobRecord& r, long long from_version, long long brtype);
// The branch path ("/trunk/dev"); 1001 on a cycle.
std::string branch_path(const VobRecord& r, long long branch);
long long branch_by_path(const VobRecord& r, long long element, const std::string& path);  // 0 when none
long long branch_element(const VobRecord& r, long long branch);

// A new version on the branch after its latest, with the contents given (a stored hash and size) or the
// folder's names.
long long add_version(const VobRecord& r, long long branch, const std::string& content, long long size,
                      const std::vector<std::string>& names, long long time);
// Every version of the folder lists these entries (the site builder's, once a fixture has made the children).
void set_folder_version_names(const VobRecord& r, long long folder, const std::vector<std::string>& names);
VersionRow version_row(const VobRecord& r, long long version);  // 1002 when none
bool find_version_row(const VobRecord& r, long long version, VersionRow& out);
long long latest_version(const VobRecord& r, long long branch);
// object_row(r, dbid).mtype, and version_row(r, version).branch and .number, answered from what the read
// snapshot learnt of the object already when it did.
int object_mtype(const VobRecord& r, long long dbid);
void version_place(const VobRecord& r, long long version, long long& branch, long long& number);
// The version numbered `number` (>= 0) on the branch; 0 when it has none.
long long branch_version(const VobRecord& r, long long branch, long long number);
// Tells branch_version what a listing of the branch read, for the rest of the read snapshot.
void keep_branch_version(const VobRecord& r, long long branch, long long number, long long version);
// The version id ("/trunk/dev/2"; "/trunk/dev/CHECKEDOUT" for a checkout).
std::string version_id(const VobRecord& r, long long version);
long long version_by_id(const VobRecord& r, long long element, const std::string& id);  // 0 when none
// Whether the text ends in a checkout's version id ("<branch path>/CHECKEDOUT").
bool names_checkout(const std::string& text);
// The branch of a checkout's version id ("<branch path>/CHECKEDOUT"); 0 for another id or no such branch.
long long checkout_branch(const VobRecord& r, long long element, const std::string& id);
// The closest common ancestor along predecessors and merge arrows; 1002 when none, 1001 on a cycle.
long long common_ancestor(const VobRecord& r, long long a, long long b);

void set_label(const VobRecord& r, long long version, long long label_type);
long long labelled_version(const VobRecord& r, long long element, long long label_type);  // 0 when none
std::vector<long long> labels_of(const VobRecord& r, long long version);
void set_attribute(const VobRecord& r, long long object, long long attr_type, const std::string& value);
std::vector<AttributeRow> attributes_of(const VobRecord& r, long long object);
long long add_hyperlink(const VobRecord& r, long long type, long long from, long long to,
                        const std::string& from_text, const std::string& to_text);
// Direction 1: links from the object, 2: links to it.
std::vector<HyperlinkRow> hyperlinks_of(const VobRecord& r, long long object, int direction);
// Tells hyperlinks_of, for the rest of the read snapshot, that the object has no links in the direction.
void keep_without_links(const VobRecord& r, long long object, int direction);

// Makes the replica of that name master the object (1002 for an unknown replica).
void set_master(const VobRecord& r, long long object, const std::string& replica);

void set_lock(const VobRecord& r, long long object, const LockRow& lock);
bool find_lock(const VobRecord& r, long long object, LockRow& out);
void remove_lock(const VobRecord& r, long long object);
// 1021 when the object, its element, its branch or the branch's type is locked for the identity in force
// (an exempt user passes); 1042 when it is mastered by another replica.
void check_changeable(const VobRecord& r, long long object);

// An event of the identity in force (its login, primary group, this host).
long long add_event(const VobRecord& r, long long object, int kind, const std::string& comment);
std::vector<EventRow> events_of(const VobRecord& r, long long object);
bool find_event(const VobRecord& r, long long object, int kind, EventRow& out);

std::vector<CheckoutRow> checkouts_of(const VobRecord& r, long long element);
// The checkouts a view holds in the repository, in the order they were made.
std::vector<CheckoutRow> checkouts_in_view(const VobRecord& r, const std::string& view_uuid);
bool find_checkout(const VobRecord& r, long long version, CheckoutRow& out);

// Kinds' texts.
const char* mtype_text(int mtype);
const char* event_kind_text(int kind);

}  // namespace vcstore

#endif  // VCSTORE_VOB_MODEL_H
