#include "applets/webcm/wqweb/lib/rpcs/wqw_fso_description.h"

#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

void add_oid(WQW_MultipartData& part, const char* name, const SUM_Oid& oid) {
  SUM_String text;
  oid.string(text);
  part.add_header(name, text.string());
}

}  // namespace

void WQW_FsoDescription::marshal(WQW_MultipartData& part, bool replicated) const {
  part.add_header_bool("Isdir", is_dir);
  add_oid(part, "FrozenVersionOid", frozen_version_oid);
  part.add_header("FrozenVersion", frozen_version != nullptr ? frozen_version : "");
  add_oid(part, "UnfrozenVersionOid", unfrozen_version_oid);
  part.add_header("UnfrozenVersion", unfrozen_version != nullptr ? unfrozen_version : "");
  part.add_header("ConfigSpecRule", config_spec_rule != nullptr ? config_spec_rule : "");
  part.add_header_int64("Mtime", mtime);
  part.add_header_int64("Size", size);
  if (slink_text != nullptr) part.add_header("SlinkText", slink_text);
  if (checkout != nullptr) {
    part.add_header_int("CheckedOut", 1);
    part.add_header_bool("Reserved", checkout->reserved != 0);
  }
  if (vob_info != nullptr) {
    part.add_header_int("Vob", 1);
    part.add_header_bool("Root", vob_info->root != 0);
    part.add_header_bool("Public", vob_info->is_public != 0);
    if (replicated) part.add_header_bool("Replicated", vob_info->is_replicated != 0);
  }
}
