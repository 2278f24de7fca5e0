// Internal errors of the version-tree fetch: a condition the fetch cannot explain to the client (a library
// call that failed, an object of a kind a step does not handle) is recorded in the version-control
// libraries' internal-error log under the domain "WQRC" with the source file and line. Recording never
// changes the request's status: the step that met the condition sets the status itself, or leaves it ok
// where the fetch goes on without the object.
//
//   if (!status.set_status(code)) VTREE_INT_ERROR();
#ifndef WQWEB_RPCS_VTREE_VTREE_INT_ERROR_H
#define WQWEB_RPCS_VTREE_VTREE_INT_ERROR_H

// Records the internal error at `file` (its last component is kept) and `line`.
void vtree_log_int_error(const char* file, int line);

#define VTREE_INT_ERROR() vtree_log_int_error(__FILE__, __LINE__)

#endif  // WQWEB_RPCS_VTREE_VTREE_INT_ERROR_H
