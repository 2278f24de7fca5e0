// tbs: where a view shows up on this host, and the state of the host's virtual file system, which serves
// dynamic views (views without a copy area). No virtual file system runs on this platform: a dynamic view can
// never be started here.
#ifndef VCSTORE_TBS_VIEW_H
#define VCSTORE_TBS_VIEW_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// Bit of tbs_zvfs_ws_flags: the host runs no virtual file system, so dynamic views cannot start.
enum { TBS_ZVFS_NOT_RUNNING = 0x1 };

// The root of the view of that tag: a view with a copy area, the copy-area root; a dynamic view, the folder
// "<home>/vfs/<tag>" its file system would show it at (never made here). 0; 1002 for no such view, 1072
// for a text that is no view tag, 1084 when the path does not fit.
int tbs_view_root(const char* tag, size_t size, char* root);
// The virtual file system's flags: always TBS_ZVFS_NOT_RUNNING. Answers 0.
int tbs_zvfs_ws_flags(int* flags);

#ifdef __cplusplus
}
#endif

#endif
