// view_inval_view: tells the view's server that the view's cached names and versions are stale (after a
// command changed what the view selects outside the view's own calls). The stand-in keeps no such cache:
// the call checks the view and changes nothing.
#ifndef VCSTORE_VIEW_INVAL_H
#define VCSTORE_VIEW_INVAL_H

#ifdef __cplusplus
extern "C" {
#endif

// 0; 1002 for a tag that names no view, 1072 for a null tag. `flags` and `out` are kept for the callers
// (`out`, when given, is set to 0).
int view_inval_view(const char* tag, int flags, int* out);

#ifdef __cplusplus
}
#endif

#endif
