// tbs_file_type_opt_magic: the element type a new file gets. The repository the name lies in is asked
// first: its element types' name rules (blank-separated patterns matched against the name's last
// component) in the order the types were made. Without a match the contents decide when they are given:
// "text_file" for text, "file" when the first 8 KiB hold a zero byte. A name alone without a match is
// "file". The magic file the callers name is not read here.
#ifndef VCSTORE_TBS_FILE_TYPE_H
#define VCSTORE_TBS_FILE_TYPE_H

#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/stg.h"

#ifdef __cplusplus
extern "C" {
#endif

// `name`: a path in a copy area, a repository path ("\tag\path" or "tag/path") or a bare name; `fd` an open
// descriptor of the contents or a negative value for none; `flags` and `magic_path` kept for the callers.
// 0 and the type's name in `*eltype` (from `area`), 1002 for an empty name.
int tbs_file_type_opt_magic(const char* name, int fd, const fileutl_stat_t* st, int flags,
                            const char* magic_path, stg_area_t area, char** eltype);

#ifdef __cplusplus
}
#endif

#endif
