/*
 * Writes the properties of one baseline, one category after another, as the request's bit mask
 * asks. send_response_body first reads the arguments, then resolves baseline_ and object_info_;
 * the category methods read these two and share the status, so they must not run before both are
 * set. process_baseline stands apart: it works on the baseline, response and status it is given
 * and uses no member, so one routine can describe a baseline under different part names. A bad
 * status after a category ends the response, and parts sent before stay sent.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_baseline_properties_rpc.h"

#include <cstdint>
#include <memory>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_rpc_marshall.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/sum_plevel.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetBaselinePropertiesRpc";

// Each category is one bit of WhichCategories, so sums combine them: 65 is 0x41, general plus
// streams. 0 sends nothing, and bits above 0x40 are ignored.
enum {
  k_general = 0x01,
  k_members = 0x02,
  k_activities = 0x04,
  k_lock = 0x08,
  k_custom = 0x10,
  k_mastership = 0x20,
  k_streams = 0x40,
};
enum { k_event_create = 1 };
// Reported when the list of member baselines comes back incomplete.
constexpr int k_status_error = 1001;
// Reported when the response stream failed while a baseline was being marshalled.
constexpr int k_status_stop = 1055;
// wqw_rpcs texts.
enum { k_rpcs_promotion_levels = 150 };

const char* labeling_text(int status) {
  switch (status) {
    case 0: return "Not Labeled";
    case 1: return "Incrementally Labeled";
    case 2: return "Fully Labeled";
    case 3: return "Is Initial";
    case 4: return "No Versions To Label";
    // A number outside 0 to 4 still gives a text, so it does not cost the client the whole general
    // part.
    default: return "Unknown";
  }
}

}  // namespace

WQW_GetBaselinePropertiesRpc::WQW_GetBaselinePropertiesRpc(WQW_Request* request, void* context,
                                                           WCM_MemPool* pool, WCM_Status* status,
                                                           std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade),
      selector_(nullptr),
      categories_(0),
      object_info_() {}

void WQW_GetBaselinePropertiesRpc::process_baseline(WQW_RpcResponse& response, const SUM_Baseline& baseline,
                                                    bool is_recommended, const char* part_name,
                                                    WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "process_baseline");
  // Everything is read before marshal_baseline is called, so a failed read leaves only a status
  // and no partial part.
  SUM_String name;
  bool composite = false;
  SUM_String replica;
  bool obsolete = false;
  SUM_Component component;
  SUM_String component_name;
  SUM_String component_replica;
  if (!status.set_status(baseline.name(name)) || !status.set_status(baseline.has_dependencies(&composite)) ||
      !status.set_status(WQW_OxaPropertyParts::replica_oid_text(baseline.vob(), replica)) ||
      !status.set_status(baseline.is_obsolete(&obsolete)) ||
      !status.set_status(baseline.component(component)) ||
      !status.set_status(component.name(component_name)) ||
      !status.set_status(WQW_OxaPropertyParts::replica_oid_text(component.vob(), component_replica))) {
    return;
  }
  SUM_PLevel level;
  SUM_String level_text;
  const int found = baseline.plevel(level);
  // A baseline without a promotion level is accepted: the status is set to 0 and level_text stays
  // empty.
  if (found == TBS_ST_NOT_FOUND) {
    status.set_status(0);
  } else if (!status.set_status(found)) {
    return;
  } else {
    level_text = SUM_String(level.string());
  }
  int64_t created = 0;
  if (!status.set_status(baseline.creation_time(&created))) return;
  // The 64-bit time goes out as its low 32 bits in a signed number: 2147483647 passes unchanged,
  // 2147483648 becomes -2147483648. The dbids are narrowed to signed 32 bits as well.
  WQW_RpcMarshall::marshal_baseline(response, part_name, name, static_cast<int32_t>(baseline.dbid()), replica,
                                    composite, obsolete, is_recommended, level_text, component_name,
                                    static_cast<int32_t>(component.dbid()), component_replica,
                                    static_cast<int32_t>(static_cast<uint32_t>(created)));
  // No result is taken from the marshalling call, so a broken stream has to be asked for and
  // turned into a status, which is how the caller learns of it.
  if (response.stream_failed()) status.set_status(k_status_stop);
}

void WQW_GetBaselinePropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  if (!status()->set_status(SUM_Baseline::construct_from_selector(selector_, SUM_Vob(), 0, baseline_)))
    return;
  SUM_String selector;
  // object_info_ is looked up by the selector that baseline_ itself gives, not by the request's
  // text, so both describe the same object.
  if (!status()->set_status(baseline_.selector(selector))) return;
  WQW_WQase::resolve_vob_obj(selector.string(), false, object_info_, *status());
  if (!status()->is_ok()) return;
  send_baseline_properties();
}

// Nothing is returned: a bad argument shows only in the status, and selector_ and categories_ may
// be used only after the caller has found it good.
void WQW_GetBaselinePropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  selector_ = args.text("BaselineSelector");
  categories_ = args.integer("WhichCategories");
}

void WQW_GetBaselinePropertiesRpc::send_baseline_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_baseline_properties");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("property categories = %d", categories_);
  // Row order fixes the order of the categories in the response, whatever the request; a new
  // category needs a bit above and a row here.
  const struct {
    int bit;
    void (WQW_GetBaselinePropertiesRpc::*send)();
  } categories[] = {
      {k_general, &WQW_GetBaselinePropertiesRpc::send_general_properties},
      {k_members, &WQW_GetBaselinePropertiesRpc::send_members},
      {k_activities, &WQW_GetBaselinePropertiesRpc::send_activities},
      {k_lock, &WQW_GetBaselinePropertiesRpc::send_lock_properties},
      {k_custom, &WQW_GetBaselinePropertiesRpc::send_custom_properties},
      {k_mastership, &WQW_GetBaselinePropertiesRpc::send_mastership_properties},
      {k_streams, &WQW_GetBaselinePropertiesRpc::send_streams},
  };
  for (const auto& category : categories) {
    if ((categories_ & category.bit) == 0) continue;
    (this->*category.send)();
    if (!status()->is_ok()) return;
  }
}

void WQW_GetBaselinePropertiesRpc::send_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  SUM_String name;
  SUM_String selector;
  SUM_Component component;
  SUM_String component_name;
  SUM_PLevel level;
  if (!status()->set_status(baseline_.name(name)) || !status()->set_status(baseline_.selector(selector)) ||
      !status()->set_status(baseline_.component(component)) ||
      !status()->set_status(component.name(component_name)) ||
      !status()->set_status(baseline_.plevel(level))) {
    return;
  }
  vob_event_info_t creation;
  int labeling = 0;
  int metatype = 0;
  if (!status()->set_status(vob_obj_find_event(baseline_.vob(), baseline_.dbid(), k_event_create,
                                               pool()->get_area(), &creation)) ||
      !status()->set_status(baseline_.labeling_status(&labeling)) ||
      !status()->set_status(baseline_.mtype(&metatype))) {
    return;
  }
  WQW_ResultPart part("BaselineGeneralProperties");
  part.add_header_string("BaselineName", name);
  part.add_header_string("Selector", selector);
  part.add_header("Kind", vob_utl_mtype_to_str(metatype));
  part.add_header_string("ComponentName", component_name);
  part.add_header("Description", creation.comment);
  part.add_header("PromotionLevel", level.string());
  part.add_header_int64("CreatedOn", creation.time);
  part.add_header("CreatedUser", creation.user);
  part.add_header("CreatedGroup", creation.group);
  part.add_header("LabelingStatus", labeling_text(labeling));
  if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;

  SUM_Vob vob;
  // The general part is out by now, so a failure from here on cannot take it back; it shows in the
  // status, with message 150 formatted into it.
  SUM_PLevelList levels;
  if (!status()->set_status(SUM_Vob::construct_from_handle(baseline_.vob(), vob)) ||
      !status()->set_status(SUM_PLevel::get_plevels(vob, levels))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_promotion_levels);
    return;
  }
  // One further part for each level listed for the baseline's VOB, not just the level of this
  // baseline.
  for (const SUM_PLevel& each : levels) {
    WQW_ResultPart level_part("PromotionLevel");
    level_part.add_header("PromotionLevel", each.string());
    if (!WQW_OxaPropertyParts::write(*this, level_part, *status())) return;
  }
}

void WQW_GetBaselinePropertiesRpc::send_members() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_members");
  SUM_BaselineList members;
  int incomplete = 0;
  if (!status()->set_status(baseline_.dependencies(members, &incomplete))) return;
  // A cut list is refused before the first part goes out, so a client does not take some of the
  // members for all of them.
  if (incomplete != 0) {
    status()->set_status(k_status_error);
    return;
  }
  // is_recommended is fixed to false, as no recommendation is looked up for members.
  for (const SUM_Baseline& member : members)
    process_baseline(*this, member, false, "BaselineMember", *status());
}

void WQW_GetBaselinePropertiesRpc::send_activities() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_activities");
  SUM_ActivityList activities;
  if (!status()->set_status(baseline_.activities_since_pred_bl(activities))) return;
  WQW_OxaPropertyParts::send_activities(*this, activities, "BaselineActivity", *status());
}

void WQW_GetBaselinePropertiesRpc::send_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_lock_properties");
  WQW_PropertyGroups::send_lock(*this, *facade(), object_info_, "BaselineLockProperties",
                                "BaselineLockExcUser", *pool(), *status());
}

void WQW_GetBaselinePropertiesRpc::send_custom_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_custom_properties");
  SUM_String selector;
  // selector_ holds the request's text; the baseline is asked again so that the name matches the
  // one object_info_ was resolved by.
  if (!status()->set_status(baseline_.selector(selector))) return;
  // send_custom gets a copy from the pool rather than the string of a local that ends with this
  // method.
  char* name = WQW_RPC_STRDUP(*pool(), selector.string(), *status());
  if (name == nullptr) return;
  WQW_PropertyGroups::send_custom(*this, *facade(), object_info_, name, "BaselineCustomAttr",
                                  "BaselineCustomHlink", *pool(), *status());
}

void WQW_GetBaselinePropertiesRpc::send_mastership_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_mastership_properties");
  WQW_OxaPropertyParts::send_mastership(*this, *facade(), baseline_, object_info_,
                                        "BaselineMastershipProperties", *status());
}

void WQW_GetBaselinePropertiesRpc::send_streams() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_streams");
  SUM_StreamIter* made = nullptr;
  if (!status()->set_status(baseline_.used_by_streams(made))) return;
  // The iterator is ours, however the category ends.
  std::unique_ptr<SUM_StreamIter> streams(made);
  // start() has to succeed before at_end() or current() is asked.
  if (!status()->set_status(streams->start())) return;
  for (; !streams->at_end(); streams->advance()) {
    const SUM_Stream stream = streams->current();
    SUM_String name;
    char stream_uuid[52];
    SUM_Project project;
    SUM_String project_name;
    char project_uuid[52];
    // get_uuid_str is handed the status and returns a bool, while the other calls return codes
    // that go through set_status; one failing read ends the walk before this stream's part is
    // begun.
    if (!status()->set_status(stream.name(name)) ||
        !WQW_OxaPropertyParts::get_uuid_str(stream.vob(), stream_uuid, *status()) ||
        !status()->set_status(stream.project(project)) || !status()->set_status(project.name(project_name)) ||
        !WQW_OxaPropertyParts::get_uuid_str(project.vob(), project_uuid, *status())) {
      return;
    }
    WQW_ResultPart part("BaselineStream");
    part.add_header_string("StreamName", name);
    // Narrowed as in process_baseline, so a dbid follows the same rule in both kinds of part; from
    // 2147483648 on it appears negative.
    part.add_header_long("StreamDbid", static_cast<int32_t>(stream.dbid()));
    part.add_header("StreamRepUuid", stream_uuid);
    part.add_header_string("ProjectName", project_name);
    part.add_header_long("ProjectDbid", static_cast<int32_t>(project.dbid()));
    part.add_header("ProjectRepUuid", project_uuid);
    if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;
  }
}
