/*
 * Turns the text of a label type's selector into a label type object, adding the kind and the
 * repository where the text lacks them.
 */
#include "platform/vcstore/vob/sum_type_objects.h"

#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>

int SUM_LabelType::construct_from_selector(const char* selector, const SUM_Vob& vob, SUM_LabelType& out) {
  out = SUM_LabelType();
  if (selector == nullptr || *selector == '\0') return TBS_ST_INVALID;
  std::string text = selector;
  // With a repository tagged "\sample", "REL1" becomes "lbtype:REL1@\sample"; a text with its own
  // ":" or "@" keeps what it says.
  if (text.find(':') == std::string::npos) text = "lbtype:" + text;
  if (text.find('@') == std::string::npos && !vob.is_null()) {
    SUM_String tag;
    if (int code = vob.tag(tag)) return code;
    text += std::string("@") + tag.string();
  }
  vob_vob_h_t handle = nullptr;
  vob_dbid_t dbid = 0;
  if (int code = vob_resolve_vob_obj(text.c_str(), 0, 0, &handle, &dbid)) return code;
  int mtype = 0;
  if (int code = vob_obj_get_mtype(handle, dbid, &mtype)) return code;
  // A selector such as "brtype:dev" can resolve well and still name no label type.
  if (mtype != vcstore::kMtypeLabelType) return TBS_ST_INVALID;
  out = SUM_LabelType(handle, dbid);
  return 0;
}
