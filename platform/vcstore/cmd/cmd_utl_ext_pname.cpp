/*
 * Finds the tag of the view whose copy area holds a path, then has vob_obj_to_pname write the
 * version's extended path under that tag; the output is emptied before anything can fail.
 */
#include "platform/vcstore/cmd/cmd_utl_ext_pname.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/vob/vob_selector.h"

extern "C" int cmd_utl_get_vob_ext_pname(const char* path, vob_vob_h_t vobh, vob_dbid_t version, int, int,
                                         size_t size, char* out) {
  if (out && size) *out = '\0';
  if (!path || !out || !size) return TBS_ST_INVALID;
  char tag[256] = {};
  if (int code = cmd_utl_get_view_tag(path, 0, sizeof tag, tag)) return code;
  return vob_obj_to_pname(vobh, version, tag, 0, 1, size, out);
}
