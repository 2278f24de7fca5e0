/*
 * Turns the name of a stored object into its repository handle, dbid, kind, oid and a name to
 * show. A path goes straight to cmd_resolve_general, while a selector is parsed first, because
 * "vob:" and "oid:" carry a repository part that has to be opened on its own. The first failing
 * step ends the call with its code, except in naming, where a missing path gives way to the
 * selector.
 */
#include "platform/vcstore/cmd/cmd_resolve_obj.h"

#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_call.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <cstring>

using namespace vcstore;

extern "C" int cmd_resolve_obj_long(const char* name, int, int, vob_vob_h_t* vobh, vob_dbid_t* dbid,
                                    vob_dbid_t* element, int* mtype, size_t size, char* pname) {
  if (pname && size) *pname = '\0';
  if (!name || !*name) return TBS_ST_INVALID;
  // Locals take the results, so that `element` and `mtype` may be null and are written only on
  // success.
  vob_dbid_t own_element = 0;
  int own_mtype = 0;
  if (int code = cmd_resolve_general(name, 0, 0, 0, vobh, dbid, &own_element, &own_mtype, nullptr, nullptr,
                                     nullptr, nullptr))
    return code;
  if (element) *element = own_element;
  if (mtype) *mtype = own_mtype;
  return pname && size ? copy_text_out(slash_path(name), size, pname, TBS_ST_PATH_TOO_LONG) : 0;
}

namespace {

bool is_file_system_kind(int mtype) {
  return mtype == 2 || mtype == 3 || mtype == 5 || mtype == 7 || mtype == 8 || mtype == 11;
}

// The object's name: its path in the view of the copy area holding `area_path` for file-system objects,
// else (or without such a copy area) its selector.
int name_object(const char* area_path, cmd_catobj_t* out) {
  char tag[256];
  if (is_file_system_kind(out->mtype) && area_path &&
      cmd_utl_get_view_tag(area_path, 0, sizeof tag, tag) == 0) {
    // Only "not found" falls through to the selector; any other failure, such as a path that does
    // not fit, goes back to the caller.
    int code = vob_obj_to_pname(out->vob, out->dbid, tag, 0, 0, sizeof out->pname, out->pname);
    if (code != TBS_ST_NOT_FOUND) return code;
  }
  return vob_obj_get_selector(out->vob, out->dbid, sizeof out->pname, out->pname);
}

}  // namespace

extern "C" int cmd_resolve_catobj(const char* name, int pname, int, int, int, cmd_catobj_t* out) {
  if (!out) return TBS_ST_INVALID;
  // Cleared before the name is checked, so a refused name leaves zeros; a later failure may leave
  // `vob` already set.
  std::memset(out, 0, sizeof *out);
  if (!name || !*name) return TBS_ST_INVALID;
  if (pname) {
    int code = cmd_resolve_obj_long(name, 0, 0, &out->vob, &out->dbid, nullptr, &out->mtype,
                                    sizeof out->pname, out->pname);
    return code ? code : vob_obj_get_oid(out->vob, out->dbid, &out->oid);
  }
  int kind = 0;
  char object[1024];
  char where[1024];
  if (int code = vob_utl_parse_objsel(name, 0, &kind, sizeof object, object, sizeof where, where))
    return code;
  // The repository part of "vob:" and "oid:" is a tag, or a path in a copy area inside the repository.
  const bool by_vob_part = kind == VOB_OBJSEL_VOB || kind == VOB_OBJSEL_OID;
  // In "oid:<oid>@<tag>" the repository is what follows "@"; in "vob:<tag>" it is the object
  // itself.
  const char* vob_part = kind == VOB_OBJSEL_VOB ? object : where;
  if (by_vob_part) {
    SUM_Vob vob;
    if (int code = SUM_Vob::construct_from_pname_or_tag(vob_part, 0, vob)) return code;
    out->vob = vob.handle();
    if (kind == VOB_OBJSEL_VOB) {
      if (int code = vob_ob_get_wk_obj(out->vob, VOB_WK_VOB_OBJECT, &out->dbid)) return code;
    } else {
      tbs_oid_t oid;
      if (tbs_str_to_oid(object, &oid) != 0) return TBS_ST_NOT_FOUND;
      if (int code = vob_obj_oid_to_dbid(out->vob, &oid, &out->dbid)) return code;
    }
  } else if (int code = cmd_resolve_general(name, 0, 0, 0, &out->vob, &out->dbid, nullptr, &out->mtype,
                                            nullptr, nullptr, nullptr, nullptr)) {
    return code;
  }
  // The "vob:" and "oid:" branches have left the kind at 0, and name_object chooses between path
  // and selector by it.
  if (int code = vob_obj_get_mtype(out->vob, out->dbid, &out->mtype)) return code;
  if (int code = vob_obj_get_oid(out->vob, out->dbid, &out->oid)) return code;
  return name_object(by_vob_part ? vob_part : kind == VOB_OBJSEL_PNAME ? name : nullptr, out);
}
