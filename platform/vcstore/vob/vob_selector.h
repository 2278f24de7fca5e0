// Object selectors and names: "<kind>:<name>@<repository tag>" ("vob:\sample", "brtype:dev@\sample",
// "lbtype:REL1@\sample", "dbid:42@\sample", "oid:<oid>@\sample", "vobuuid:<replica uuid>"), paths with
// version extensions ("<view root>/sample/src/a.c^^/trunk/2", "<dir>/.^^" for a folder element), and the
// look-ups that turn either into a repository and an object.
#ifndef VCSTORE_VOB_SELECTOR_H
#define VCSTORE_VOB_SELECTOR_H

#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Selector kinds: 0 a plain name, 1 a path name, 2 "oid", 3 "dbid", 4 "vob", 10 "hlink", 11 "branch",
// 13 "eltype", 14 "brtype", 15 "attype", 16 "hltype", 17 "trtype", 20 "lbtype", 24 "replica",
// 34 "activity", 35 ('#') "project", 36 ('$') "stream", 41 "vobuuid".
enum {
  VOB_OBJSEL_NAME = 0,
  VOB_OBJSEL_PNAME = 1,
  VOB_OBJSEL_OID = 2,
  VOB_OBJSEL_DBID = 3,
  VOB_OBJSEL_VOB = 4,
  VOB_OBJSEL_VOBUUID = 41
};

const char* vob_utl_objsel_kind_to_str(int kind);  // "" for kinds 0 and 1, "unknown" for unknown kinds
int vob_utl_mtype_to_objsel_kind(int mtype);       // 0 for kinds without selector word
// "<kind>:<name>" followed by "@<tag>" when a tag is given (kinds 0 and 1: the name alone): 0, 1072 for
// an unknown kind, 1084 when it does not fit.
int vob_utl_create_objsel(int kind, const char* name, const char* vob_tag, size_t size, char* out);
// Splits a selector into its kind, name and repository tag (empty when none); a text without a known
// "<kind>:" prefix is a path name (kind 1). 1072 for an empty text or an empty name.
int vob_utl_parse_objsel(const char* selector, int flags, int* kind, size_t name_size, char* name,
                         size_t vob_size, char* vob);

// The object's selector: named kinds by name, the repository object as "vob:<tag>", others "dbid:".
int vob_obj_get_selector(vob_vob_h_t vobh, vob_dbid_t dbid, size_t size, char* out);

// Resource kinds: the kind that names an object as a resource of the property requests. Object kinds
// without a selector kind among the resource kinds have one of their own here, which
// vob_utl_objsel_kind_to_str names with the word of their selector kind: 5 "lbtype", 7 "component",
// 8 "attype", 9 "trtype", 18 "folder", 32 "brtype", 38 "hltype", 39 "replica" (a selector is always read
// back with the selector kind of its word). Other objects: the repository object 4, Oxa objects and
// baselines their selector kind (34 activity, 35 project, 36 stream, 33 baseline, 62 timeline), the rest as
// vob_utl_mtype_to_objsel_kind. 0, or 1002 for an object the repository does not hold.
enum {
  VOB_OBJSEL_RES_LBTYPE = 5,
  VOB_OBJSEL_RES_COMPONENT = 7,
  VOB_OBJSEL_RES_ATTYPE = 8,
  VOB_OBJSEL_RES_TRTYPE = 9,
  VOB_OBJSEL_RES_FOLDER = 18,
  VOB_OBJSEL_RES_BRTYPE = 32,
  VOB_OBJSEL_RES_HLTYPE = 38,
  VOB_OBJSEL_RES_REPLICA = 39
};
int vob_obj_get_selector_kind(vob_vob_h_t vobh, vob_dbid_t dbid, int* kind);
// The path of an element, branch or version in the view of that tag ("/" separators, its copy-area root
// first; a branch as "<element path>^^<branch path>"); versions always, elements with `version_extended`, get
// the extension. 1002 for a view without a copy area or an object that is no element or version.
int vob_obj_to_pname(vob_vob_h_t vobh, vob_dbid_t dbid, const char* view_tag, int flags, int version_extended,
                     size_t size, char* out);
// The same with option bits: 0x2 asks for the version extension; 0x800 (ours) names an element the view's
// copy area has not loaded by the latest version of its main branch
// ("<path>^^/trunk/2"), so that it shows as one the view cannot see.
enum { kPnameExtended = 0x2, kPnameUnseenByVersion = 0x800 };
// 0x1000 (ours): a version or branch is named by its element's plain path, without any extension.
// 0x2000 (ours): the path is relative to the view's root (no copy-area folder in front, no leading "/").
enum { kPnamePlain = 0x1000, kPnameViewRelative = 0x2000 };
int vob_obj_to_pname_flags(vob_vob_h_t vobh, vob_dbid_t dbid, const char* view_tag, int reserved,
                           unsigned flags, size_t size, char* out);

// Resolves a selector or a path ("\tag\path", or a path in a copy area; "^^<version id>" names a version,
// "^^<branch path>" a branch, a bare "^^" the element; a plain path in a copy area names the view's checkout
// of the element, else the version loaded there) into a repository and an object: 0, 1002 when there is none.
int vob_resolve_vob_obj(const char* name, int flags1, int flags2, vob_vob_h_t* vobh, vob_dbid_t* dbid);
// A path in a view's copy area (or "\tag\path"), resolved as vob_resolve_vob_obj resolves it; `flags`
// is kept for the callers. Whether a client's path stays inside its view is the caller's to check.
int vob_resolve_l_vob_obj(const char* path, int flags, vob_vob_h_t* vobh, vob_dbid_t* dbid);
// The folder element of a path.
int vob_resolve_nsdir(const char* path, int flags1, int flags2, vob_vob_h_t* vobh, vob_dbid_t* dbid);
// The same as vob_resolve_vob_obj, with the element (the object itself for an element) and the kind.
int cmd_resolve_general(const char* name, int f1, int f2, int f3, vob_vob_h_t* vobh, vob_dbid_t* dbid,
                        vob_dbid_t* element, int* mtype, void* r1, void* r2, void* r3, void* r4);

#ifdef __cplusplus
}
#endif

#endif
