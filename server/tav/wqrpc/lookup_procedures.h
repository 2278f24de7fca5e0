// Handlers of the look-up procedures of wqrpc and of the resume procedures.
#ifndef WQRPC_LOOKUP_PROCEDURES_H
#define WQRPC_LOOKUP_PROCEDURES_H

#include "server/tav/common/xdr_object.h"

namespace WqRpc {

using TavCommon::XdrObject;

// Procedure 7: the VOB tags of the default region, those a view loads when the arguments name one (by the
// text form of its uuid; a bad text or an unknown view fails the call). The listing is read while the reply
// is encoded.
bool get_all_vobs(XdrObject* arguments, XdrObject** result);

// Procedure 8: the view tags of the default region, read while the reply is encoded.
bool get_all_views(XdrObject* arguments, XdrObject** result);

// Procedure 9: the repository object a path names: its target type, database id and oid. A path that names
// nothing fails with program message 2 (reason 53), as does one too long for the libraries.
bool resolve_vob_object(XdrObject* arguments, XdrObject** result);

// Procedure 10: opens the view the arguments name, resolves the path in it (following a symbolic link when
// the flag is set) and answers the file-system handle, with the link's text when the flag is set.
bool resolve_pathname(XdrObject* arguments, XdrObject** result);

// Procedure 13: closes the repository handles not in use and answers the empty reply (no bytes at all).
bool free_idle_resources(XdrObject* arguments, XdrObject** result);

// Procedure 17: whether a type of that kind and name is visible in the target's repository: defined there,
// or, for the kinds that can be global (13 to 16, 20), found as a global type along its administrative
// repositories. An empty name fails with program message 65; a name too long for the libraries is not
// visible.
bool is_type_visible(XdrObject* arguments, XdrObject** result);

// Procedure 18: checks the arguments; the reply lists the current user's activities of the stream, or the
// change-request data of its project, while it is encoded.
bool get_my_activity_list(XdrObject* arguments, XdrObject** result);

// Procedure 19: checks the arguments; the reply sends the file's contents while it is encoded.
bool get(XdrObject* arguments, XdrObject** result);

// Procedures 20 and 21: the first VOB (view) tag entry of the default region that matches what the client
// gave: the tag (compared in the canonical form), the replica or family oid (the view uuid). Nothing found
// (registry unreadable included) is a reply of its own, naming what was asked for; a tag too long for the
// libraries is not found without asking the registry.
bool resolve_vob(XdrObject* arguments, XdrObject** result);
bool resolve_view(XdrObject* arguments, XdrObject** result);

// Procedure 22: the default region's name, or a failed reply carrying what the registry reported.
bool get_wq_region(XdrObject* arguments, XdrObject** result);

// Procedures 25 to 33: hands the client's answer to the suspended operation that asked for it. An empty
// answer fails with the internal-error exception "Interaction response empty"; so far no operation is ever
// suspended, so any other answer fails with "Interaction response unable to be processed".
bool generic_resume(XdrObject* arguments, XdrObject** result);

}  // namespace WqRpc

#endif
