// tbs: version-extended path names. A version-extended name is the element's path, the separator "^^" and a
// version id ("/src/main.c^^/trunk/3"); a path that ends in the bare separator names the element itself.
#ifndef VCSTORE_TBS_PNAME_H
#define VCSTORE_TBS_PNAME_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum { TBS_PNAME_SIZE = 1024 };
#define TBS_VERSION_EXT "^^"

// Writes `path`, the separator and `version` into `buf` of TBS_PNAME_SIZE bytes (NULL parts count as empty,
// so (buf, NULL, NULL) gives the separator alone): 0, or 1084 when cut.
int tbs_version_ext_pname(char* buf, const char* path, const char* version);
// Removes a trailing bare separator in place; answers path.
char* tbs_strip_ver_ext_chars(char* path);
// 1 when the path holds the separator followed by a version id, else 0.
int tbs_pname_contains_version_suffix(const char* path);
// The word of a view's text mode: 0 "transparent", 1 "insert_cr", 2 "strip_cr", any other "unknown".
const char* tbs_text_mode_to_str(int mode);

#ifdef __cplusplus
}
#endif

#endif
