// The selector by which the version-tree fetch names an object to the client, and by which the client names
// it back ("ObjectSelector", "FullBranch"): the object's dbid in the repository named by its replica,
//
//   dbid:<dbid>@vobuuid:<replica uuid>
//
// so that it stays valid whatever the repository's tag is on the client's side.
#ifndef WQWEB_RPCS_VTREE_OBJECT_SELECTOR_H
#define WQWEB_RPCS_VTREE_OBJECT_SELECTOR_H

class SUM_String;
class SUM_VobObject;

// 0 and the selector in `out` (held whole, whatever its length); 1072 for a null object (an internal
// error); otherwise the code of the failing library call (`out` then unchanged).
int get_object_selector(const SUM_VobObject& object, SUM_String& out);

#endif  // WQWEB_RPCS_VTREE_OBJECT_SELECTOR_H
