// view_inval_view: drops what the view's server caches about the view, so that the next look-up reads the
// repositories again. Nothing is cached between calls here (sum_cache_control.h), so only the view is
// checked.
#ifndef VCSTORE_VIEW_INVAL_H
#define VCSTORE_VIEW_INVAL_H

#ifdef __cplusplus
extern "C" {
#endif

// 0 for a view of that tag; 1002 for none; 1072 for a NULL tag. `flags` is kept for the callers.
int view_inval_view(const char* tag, int flags);

#ifdef __cplusplus
}
#endif

#endif
