// Handlers of the workspace and query procedures: resolve_type (6) names a stored item's kind and paths,
// execute_query (7) answers a query page by page,
// get_folder_descendents (21) lists a folder, zr_get_my_activity_list (22) answers the caller's activities,
// execute_fulltext_search (25) starts or continues a search. The replies of 21 and 25 do their work while
// they are encoded.
#ifndef ZRRPC_QUERY_HANDLERS_H
#define ZRRPC_QUERY_HANDLERS_H

#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

// Procedure 6. The resolution and the path building run under the process lock.
bool zrrpc_resolve_type(XdrObject* arguments, XdrObject** result);

// Procedure 7. Inconsistent session limits (a hard limit above 0 below the soft limit) are refused with
// reason 4, message 136; the query itself runs while the reply is encoded.
bool zrrpc_execute_query(XdrObject* arguments, XdrObject** result);

// Procedure 22. Prepares the activity query (stored or synthesized) and answers it as execute_query does;
// the session's query limits are not checked.
bool zrrpc_get_my_activity_list(XdrObject* arguments, XdrObject** result);

// Procedure 21. A target that is no folder raises an internal error "Expecting Query Folder".
bool zrrpc_get_folder_descendents(XdrObject* arguments, XdrObject** result);

// Procedure 25. A continuation takes the search its handle names; a first call starts a new one.
bool zrrpc_execute_fulltext_search(XdrObject* arguments, XdrObject** result);

}  // namespace ZrRpc

#endif
