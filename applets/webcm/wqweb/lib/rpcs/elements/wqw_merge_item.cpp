/*
 * Gathers what a find-merge command reports about one element, to be read back through the
 * accessors. The constructor fixes the path, folder flag and merge type, Update fills in version
 * names, ids and flags, and the append methods collect messages. A lookup that fails with a code
 * in Update adds error text and leaves its field unchanged.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_merge_item.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_obj.h"

WQW_MergeItem::WQW_MergeItem(const char* view_root, const char* element_path, int is_dir, WQW_WQase* facade,
                             const char* merge_type)
    : facade_(facade),
      view_root_(view_root),
      element_path_(element_path),
      merge_type_(merge_type),
      is_dir_(is_dir) {}

void WQW_MergeItem::append(const char* text, int severity) {
  // The severity only rises: a note after a warning leaves it at 1, yet its text is still added.
  if (message_type_ < severity) message_type_ = severity;
  message_text_.append(text);
}

bool WQW_MergeItem::version_name(vob_vob_h_t vob, vob_dbid_t version, SUM_String& out) {
  char id[TBS_PNAME_SIZE];
  char name[TBS_PNAME_SIZE];
  int code = vob_ver_get_idstr(vob, version, sizeof id, id);
  if (code == 0) code = tbs_version_ext_pname(name, element_path_.string(), id);
  if (code != 0) {
    append_error(tbs_strerror(code));
    return false;
  }
  out = SUM_String(name);
  return true;
}

void WQW_MergeItem::Update(vob_vob_h_t vob, vob_dbid_t element, vob_dbid_t to, vob_dbid_t from,
                           vob_dbid_t base, int trivial) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_MergeItem", "Update");
  version_name(vob, from, from_version_);
  version_name(vob, base, base_version_);
  trivial_ = trivial;
  vob_ckout_info_t checkout;
  // A failed lookup counts as no checkout and adds no error text.
  checkout_type_ = vob_ver_get_ckout_info(vob, to, &checkout) != 0 ? 0 : checkout.reserved != 0 ? 1 : 2;
  char text[TBS_UUID_STR_SIZE];
  tbs_oid_t oid;
  if (int code = vob_obj_get_oid(vob, element, &oid)) {
    append_error(tbs_strerror(code));
  } else {
    element_oid_ = SUM_String(tbs_oid_to_str(&oid, text));
  }
  if (int code = vob_ob_get_replica_oid(vob, &oid)) {
    append_error(tbs_strerror(code));
  } else {
    replica_oid_ = SUM_String(tbs_oid_to_str(&oid, text));
  }
  WCM_Status own;
  // The flag is only raised, so a later Update keeps a 1 set by an earlier one.
  if (facade_->is_in_component(view_root_.string(), element_path_.string(), own)) in_component_ = 1;
  if (!own.is_ok()) append_error(own.text());
}
