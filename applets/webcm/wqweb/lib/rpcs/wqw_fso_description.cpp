/*
 * Writes a file description as part headers, where null version and rule texts are sent as empty
 * values but an absent link, checkout or repository record leaves its headers out altogether.
 */
#include "applets/webcm/wqweb/lib/rpcs/wqw_fso_description.h"

#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"

namespace {

const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void WQW_FsoDescription::marshal(WQW_MultipartData& part, bool with_replicated) const {
  part.add_header_bool("Isdir", is_dir);
  part.add_header_oid("FrozenVersionOid", frozen_version_oid.oid());
  part.add_header("FrozenVersion", text_or_empty(frozen_version));
  part.add_header_oid("UnfrozenVersionOid", unfrozen_version_oid.oid());
  part.add_header("UnfrozenVersion", text_or_empty(unfrozen_version));
  part.add_header("ConfigSpecRule", text_or_empty(config_spec_rule));
  part.add_header_int64("Mtime", mtime);
  part.add_header_int64("Size", size);
  // An empty link text is still sent; just a null one drops the header.
  if (slink_text != nullptr) {
    part.add_header("SlinkText", slink_text);
  }
  // "CheckedOut" is never sent as false: a reader learns that there is no checkout from the
  // missing header. "Vob" below works the same way.
  if (checkout != nullptr) {
    part.add_header_bool("CheckedOut", true);
    part.add_header_bool("Reserved", checkout->reserved != 0);
  }
  if (vob_info != nullptr) {
    part.add_header_bool("Vob", true);
    part.add_header_bool("Root", vob_info->root != 0);
    part.add_header_bool("Public", vob_info->is_public != 0);
    if (with_replicated) {
      part.add_header_bool("Replicated", vob_info->is_replicated != 0);
    }
  }
}
