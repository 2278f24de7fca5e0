/*
 * Turns a file-system object description into header lines on a part that the caller owns. The
 * basic lines go out for every object, while the link, checkout and repository lines depend on a
 * pointer being set. The part is only added to here; writing it stays with the caller.
 */
#include "applets/webcm/wqweb/lib/rpcs/copyarea/wqw_fso_description.h"

#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

void add_oid(WQW_MultipartData& part, const char* name, const SUM_Oid& oid) {
  SUM_String text;
  oid.string(text);
  part.add_header_string(name, text);
}

}  // namespace

// The object ids are not listed because their own default constructor already makes them null ids.
WQW_FsoDescription::WQW_FsoDescription()
    : frozen_version(nullptr),
      unfrozen_version(nullptr),
      config_spec_rule(nullptr),
      size(0),
      mtime(0),
      time2(0),
      is_dir(false),
      slink_text(nullptr),
      checkout(nullptr),
      vob_info(nullptr) {}

// element_oid, time2 and the checkout's merge and predecessor fields are not sent, so filling them
// changes nothing in the part.
void WQW_FsoDescription::marshal(WQW_MultipartData& part, bool with_replication) const {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_FsoDescription", "marshal");
  part.add_header_bool("Isdir", is_dir);
  add_oid(part, "FrozenVersionOid", frozen_version_oid);
  part.add_header("FrozenVersion", frozen_version);
  add_oid(part, "UnfrozenVersionOid", unfrozen_version_oid);
  part.add_header("UnfrozenVersion", unfrozen_version);
  part.add_header("ConfigSpecRule", config_spec_rule);
  part.add_header_int64("Mtime", mtime);
  part.add_header_int64("Size", size);
  // The listings give entries that are not links an empty text: no link.
  if (slink_text != nullptr && slink_text[0] != '\0') {
    part.add_header("SlinkText", slink_text);
  }
  if (checkout != nullptr) {
    part.add_header_int("CheckedOut", 1);
    part.add_header_bool("Reserved", checkout->reserved != 0);
  }
  if (vob_info != nullptr) {
    part.add_header_int("Vob", 1);
    part.add_header_bool("Root", vob_info->root != 0);
    part.add_header_bool("Public", vob_info->is_public != 0);
    // is_replicated is filled only on request, so it must not be read otherwise.
    if (with_replication) {
      part.add_header_bool("Replicated", vob_info->is_replicated != 0);
    }
  }
}
