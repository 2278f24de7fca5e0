// cmd_resolve_obj_long: a path name (a path in a copy area, "\tag\path", with or without a version
// extension) resolved into its repository, the object, its element and its kind, as the web operations and
// the compare and merge driver ask for it; cmd_resolve_catobj: a path name or a selector resolved with the
// object's id and name.
#ifndef VCSTORE_CMD_RESOLVE_OBJ_H
#define VCSTORE_CMD_RESOLVE_OBJ_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Resolves `name` as cmd_resolve_general does (a plain path in a copy area names the view's checkout of the
// element, else the version loaded there): the repository handle, the object's dbid, its element's dbid (the
// object itself for an element) and its kind (3 a directory version, 8 a file version, 2 and 5 elements, 7 a
// symbolic link). `element`, `mtype` and `pname` may be NULL; `pname` (of `size` bytes) gets the name as
// resolved with "/" separators. 0; 1002 when the name names nothing; 1072 for no name; 1084 when the name
// does not fit `pname`.
int cmd_resolve_obj_long(const char* name, int flags1, int flags2, vob_vob_h_t* vobh, vob_dbid_t* dbid,
                         vob_dbid_t* element, int* mtype, size_t size, char* pname);

// What cmd_resolve_catobj finds.
typedef struct cmd_catobj_s {
  vob_vob_h_t vob;
  vob_dbid_t dbid;
  int mtype;
  tbs_oid_t oid;
  // An element, branch or version: its path in the copy area the name lies in or names ("/" separators,
  // as vob_obj_to_pname writes it); any other object, or one named without a copy area: its selector.
  char pname[1024];
} cmd_catobj_t;
// Resolves a name as the catalogue look-ups take it: with `pname` a path name (as cmd_resolve_obj_long);
// otherwise a selector whose repository part (the name of "vob:", or what follows "@") is a tag or a path
// in a copy area that lies in the repository ("oid:<oid>@<view root>/sample/."). The flags are kept for the
// callers. 0; 1002 when the name names nothing; 1072 for no name or a selector that cannot be read; 1084
// when the path does not fit.
int cmd_resolve_catobj(const char* name, int pname, int flags1, int flags2, int flags3, cmd_catobj_t* out);

#ifdef __cplusplus
}
#endif

#endif
