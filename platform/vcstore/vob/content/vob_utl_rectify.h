// vob_utl_rectify_dir: gives a checked-out folder exactly the names of a saved directory listing (the result
// of a directory merge), in the ddiff listing format vob_utl_construct_ddiff_files writes.
#ifndef VCSTORE_VOB_UTL_RECTIFY_H
#define VCSTORE_VOB_UTL_RECTIFY_H

#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

// Each entry's element (by its oid) takes the entry's name in the folder at `dir` (a path in the copy area of
// the view `view_tag`, checked out there); names of the folder no entry names go to "lost+found". 0; 1001
// (with an error message) when the folder is not checked out in the view; 1002 for an oid that names no
// element of the repository; 1072 for a listing that cannot be read or another view's path; 1077 for a
// listing over 16 MiB; 5 when it cannot be opened.
int vob_utl_rectify_dir(stg_area_t area, const char* listing, const char* dir, const char* view_tag);

#ifdef __cplusplus
}
#endif

#endif
