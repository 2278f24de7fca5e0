// Handlers of the change procedures of wqrpc: destroy (11), compare_baselines (14), make_label (15),
// remove_label (16), make_merge_arrow (23) and bind_activity (24). Each runs inside a status record named
// after it; a library failure ends the call with the failure of wq_status.h and the procedure's catalogue
// message. Interaction requests that the libraries raise while a handler runs (a trigger's question) reach
// the process's trigger-action listener on this thread; the call is then resumed through its resume
// procedure.
#ifndef WQRPC_CHANGE_PROCEDURES_H
#define WQRPC_CHANGE_PROCEDURES_H

#include "server/tav/common/xdr_object.h"

namespace WqRpc {

using TavCommon::XdrObject;

// Procedure 11: removes the target (an activity, component, folder, project or stream; a branch, hyperlink
// or label type with its objects; a file or directory element). Another target type, or a library failure,
// fails with message 31.
bool destroy(XdrObject* arguments, XdrObject** result);

// Procedure 14: after the test delay of kind 2, answers the paged comparison reply; the comparison runs while
// the reply is encoded.
bool compare_baselines(XdrObject* arguments, XdrObject** result);

// Procedures 15 and 16: after the test delay of kind 1, run the label command on the target's path: a
// view-resident object's path, or for a version its element's path in the view the arguments name, with the
// version's id. An empty label type name fails with message 51 (53), a version without view tag with 58
// (59), a target of any other type (which has no path) with 48 (52) before any command runs, as do library
// failures.
bool make_label(XdrObject* arguments, XdrObject** result);
bool remove_label(XdrObject* arguments, XdrObject** result);

// Procedure 23: records a merge arrow from the first target's version to the second's; failures carry
// message 71.
bool make_merge_arrow(XdrObject* arguments, XdrObject** result);

// Procedure 24: makes the activity (a version-control activity or a change-request record) the current one
// of the view and answers the activity then current; unless the arguments keep it, the view's earlier
// activity (or none) is put back afterwards, and a failure to put it back fails the call with message 80.
bool bind_activity(XdrObject* arguments, XdrObject** result);

}  // namespace WqRpc

#endif
