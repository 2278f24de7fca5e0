// cmd_utl_get_vob_ext_pname: the version-extended path of a version in the view of a path.
#ifndef VCSTORE_CMD_UTL_EXT_PNAME_H
#define VCSTORE_CMD_UTL_EXT_PNAME_H

#include "platform/vcstore/vob/vob_ob.h"

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

// The path of `version` in the copy area that holds `path` ("<root>/<tag>/<element path>^^<version id>", "/"
// separators; a folder version "<folder>/.^^<id>"). 0; 1002 for a path outside every copy area or an object
// that is no version; 1084 when it does not fit.
int cmd_utl_get_vob_ext_pname(const char* path, vob_vob_h_t vobh, vob_dbid_t version, int flags1, int flags2,
                              size_t size, char* out);

#ifdef __cplusplus
}
#endif

#endif
