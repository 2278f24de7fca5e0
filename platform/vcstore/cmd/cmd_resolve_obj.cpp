#include "platform/vcstore/cmd/cmd_resolve_obj.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_selector.h"

using namespace vcstore;

extern "C" int cmd_resolve_obj_long(const char* name, int, int, vob_vob_h_t* vobh, vob_dbid_t* dbid,
                                    vob_dbid_t* element, int* mtype, size_t size, char* pname) {
  if (pname && size) *pname = '\0';
  if (!name || !*name) return TBS_ST_INVALID;
  vob_dbid_t own_element = 0;
  int own_mtype = 0;
  if (int code = cmd_resolve_general(name, 0, 0, 0, vobh, dbid, &own_element, &own_mtype, nullptr, nullptr,
                                     nullptr, nullptr))
    return code;
  if (element) *element = own_element;
  if (mtype) *mtype = own_mtype;
  return pname && size ? copy_text_out(slash_path(name), size, pname, TBS_ST_PATH_TOO_LONG) : 0;
}
