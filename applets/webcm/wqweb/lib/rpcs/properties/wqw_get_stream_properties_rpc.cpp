/*
 * Answers a request for the properties of one stream, in up to eleven categories chosen by a bit
 * mask. The stream, and optionally a component that narrows the list of all baselines, are
 * resolved from selectors into members that the category senders share. A table drives the senders
 * in order and stops at the first one that leaves a failing status. Baselines of every category
 * are written by WQW_GetBaselinePropertiesRpc::process_baseline, with a different part name per
 * category. Lock, custom and mastership senders share one resolved object description, read on
 * first use.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_stream_properties_rpc.h"

#include <cstdint>
#include <memory>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_baseline_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_oxa_property_parts.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/oxa/sum_plevel.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetStreamPropertiesRpc";
// Used for the start baseline and for timeline baselines alike, so the client gets them as one
// list.
const char k_all_part[] = "StreamAllBaseline";

// Bits of WhichCategories as the client sends them, so the values are part of the request format.
enum {
  k_general = 0x001,
  k_all_baselines = 0x002,
  k_views = 0x004,
  k_foundation = 0x008,
  k_recommended = 0x010,
  k_lock = 0x020,
  k_custom = 0x040,
  k_mastership = 0x080,
  k_activities = 0x100,
  k_components = 0x200,
  k_latest = 0x400,
};
// Event kind passed to vob_obj_find_event to get the creation record.
enum { k_event_create = 1 };
// Set when the library returns a list but marks it incomplete; the call itself succeeded then, so
// there is no failing code to pass on.
constexpr int k_status_error = 1001;
// wqw_rpcs texts.
enum { k_rpcs_components_incomplete = 131 };

const char* true_false(bool value) { return value ? "true" : "false"; }

}  // namespace

// object_info_read_ must start false, since it alone tells object_info whether object_info_ holds
// anything.
WQW_GetStreamPropertiesRpc::WQW_GetStreamPropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                                       WCM_Status* status, std::ostream* out,
                                                       WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade),
      categories_(0),
      object_info_(),
      object_info_read_(false) {}

void WQW_GetStreamPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  if (!status()->set_status(
          SUM_Stream::construct_from_selector(stream_selector_.string(), SUM_Vob(), 0, stream_))) {
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("stream created");
  // Without a ComponentSelector, component_ stays null, and send_all_baselines takes that as a
  // request for the baselines of all timelines.
  if (component_selector_.length() > 0 && !status()->set_status(SUM_Component::construct_from_selector(
                                              component_selector_.string(), SUM_Vob(), 0, component_))) {
    return;
  }
  send_stream_properties();
}

// The members are assigned only after ok(), so stream is not turned into a string when reading
// failed. A missing component is allowed and leaves component_selector_ empty.
void WQW_GetStreamPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* stream = args.text("StreamSelector");
  const char* component = args.optional_text("ComponentSelector");
  categories_ = args.integer("WhichCategories");
  if (!args.ok()) return;
  stream_selector_ = SUM_String(stream);
  if (component != nullptr) component_selector_ = SUM_String(component);
}

void WQW_GetStreamPropertiesRpc::send_stream_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_stream_properties");
  // Row order is the order of the parts in the response. A new category needs its bit in the enum
  // and a row here.
  const struct {
    int bit;
    void (WQW_GetStreamPropertiesRpc::*send)();
  } categories[] = {
      {k_general, &WQW_GetStreamPropertiesRpc::send_general_properties},
      {k_all_baselines, &WQW_GetStreamPropertiesRpc::send_all_baselines},
      {k_views, &WQW_GetStreamPropertiesRpc::send_views},
      {k_foundation, &WQW_GetStreamPropertiesRpc::send_foundation_baselines},
      {k_recommended, &WQW_GetStreamPropertiesRpc::sendRecommendedBaselines},
      {k_lock, &WQW_GetStreamPropertiesRpc::send_lock_properties},
      {k_custom, &WQW_GetStreamPropertiesRpc::send_custom_properties},
      {k_mastership, &WQW_GetStreamPropertiesRpc::send_mastership_properties},
      {k_activities, &WQW_GetStreamPropertiesRpc::send_activities},
      {k_components, &WQW_GetStreamPropertiesRpc::send_components},
      {k_latest, &WQW_GetStreamPropertiesRpc::send_latest_baselines},
  };
  // Example: a mask of 0x120 runs the lock sender (0x020) and then the activities sender (0x100).
  // If lock fails, activities are not sent, but parts already written stay in the response.
  for (const auto& category : categories) {
    if ((categories_ & category.bit) == 0) continue;
    (this->*category.send)();
    if (!status()->is_ok()) return;
  }
}

void WQW_GetStreamPropertiesRpc::send_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  SUM_String selector;
  SUM_String description;
  SUM_String name;
  SUM_Project project;
  SUM_String project_name;
  SUM_String name_template;
  // The project has to be fetched before its name and baseline name template can be read; the
  // chain stops at the first failure.
  if (!status()->set_status(stream_.selector(selector)) ||
      !status()->set_status(stream_.description(description)) || !status()->set_status(stream_.name(name)) ||
      !status()->set_status(stream_.project(project)) || !status()->set_status(project.name(project_name)) ||
      !status()->set_status(project.get_blname_template(name_template))) {
    return;
  }
  // A stream without a default deliver target (an integration stream) leaves DeliverToStream empty.
  SUM_Stream target;
  SUM_String target_name;
  // The code is held outside the status because TBS_ST_NOT_FOUND is a normal answer here. Putting
  // it in the status would end the whole operation for such a stream.
  const int found = stream_.deliver_stream(target);
  if (found != TBS_ST_NOT_FOUND && !status()->set_status(found)) return;
  if (found == 0 && !target.is_null() && !status()->set_status(target.name(target_name))) return;
  int delivering = 0;
  int rebasing = 0;
  vob_event_info_t creation;
  // Deliver and rebase state and the creation event are read before the part is built, so a
  // failure here sends no half-filled general part.
  if (!status()->set_status(SUM_Deliver::has_deliver_in_progress(stream_, delivering)) ||
      !status()->set_status(SUM_Rebase::has_rebase_in_progress(stream_, rebasing)) ||
      !status()->set_status(
          vob_obj_find_event(stream_.vob(), stream_.dbid(), k_event_create, pool()->get_area(), &creation))) {
    return;
  }
  WQW_ResultPart part("StreamGeneralProperties");
  part.add_header_string("StreamName", name);
  part.add_header_string("Selector", selector);
  part.add_header_string("Description", description);
  part.add_header_string("ProjectName", project_name);
  part.add_header_string("DeliverToStream", target_name);
  part.add_header("DeliverInProgress", true_false(delivering != 0));
  part.add_header("RebaseInProgress", true_false(rebasing != 0));
  part.add_header_string("BaselineNameTemplate", name_template);
  part.add_header_int64("CreatedOn", creation.time);
  part.add_header("CreatedUser", creation.user);
  part.add_header("CreatedGroup", creation.group);
  WQW_OxaPropertyParts::write(*this, part, *status());
}

// Forwards the request's own stream and component to the overload below, which works only from its
// arguments.
void WQW_GetStreamPropertiesRpc::send_all_baselines() {
  send_all_baselines(*this, stream_, component_, *status());
}

// Has two modes. With a null component it sends the baselines of every timeline of the stream,
// none marked as recommended. With a component it sends the start baseline first and then the
// baselines of that component's timeline, marking the one that equals the recommended baseline.
void WQW_GetStreamPropertiesRpc::send_all_baselines(WQW_RpcResponse& response, const SUM_Stream& stream,
                                                    const SUM_Component& component, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_all_baselines");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  if (component.is_null()) {
    SUM_TimelineList timelines;
    if (!status.set_status(stream.timelines(timelines))) return;
    if (tracing) trace.writeTrace("Number of timelines on stream = %d", timelines.count());
    // The null baseline passed as recommended makes process_timeline mark nothing.
    for (const SUM_Timeline& timeline : timelines)
      process_timeline(response, timeline, SUM_Baseline(), k_all_part, status);
    return;
  }
  if (tracing) {
    SUM_String name;
    if (!status.set_status(component.name(name))) return;
    trace.writeTrace("Component name is %s", name.string());
  }
  SUM_Baseline start;
  if (!status.set_status(stream.baseline_util(0, component, SUM_PLevel(), start))) return;
  // The component's recommended baseline, when the stream recommends one: the last of the closure of the
  // recommended foundation that is of the component. Not finding one is no failure.
  SUM_Baseline recommended;
  SUM_Foundation foundation;
  SUM_BaselineList closure;
  SUM_Component start_component;
  // These codes are compared directly and kept out of the status, so a failure in any of them just
  // leaves recommended null and the listing goes on.
  if (stream.rec_foundation(foundation) == 0 && foundation.closure(closure) == 0 &&
      start.component(start_component) == 0) {
    // There is no early exit, so a later match replaces an earlier one: if the closure holds b1
    // and then b2 of the component, b2 is kept.
    for (const SUM_Baseline& b : closure) {
      SUM_Component of;
      if (b.component(of) == 0 && of == start_component) {
        recommended = b;
        if (tracing) trace.writeTrace("Found a recommended baseline");
      }
    }
  }
  // The null test comes first so that a missing recommendation cannot count as a match.
  WQW_GetBaselinePropertiesRpc::process_baseline(
      response, start, !recommended.is_null() && recommended == start, k_all_part, status);
  // A failure on the start baseline ends the operation, unlike one in the timeline loop, which
  // moves on to the next baseline.
  if (!status.is_ok()) return;
  SUM_Timeline timeline;
  const int found = stream.component_timeline(component, timeline);
  // The component has no timeline on this stream, so the start baseline already written is the
  // whole answer, and the status is set to 0 to report success.
  if (found == TBS_ST_NOT_FOUND) {
    status.set_status(0);
    return;
  }
  if (!status.set_status(found)) return;
  process_timeline(response, timeline, recommended, k_all_part, status);
}

// Writes each baseline of one timeline in the order the library lists them. A null recommended is
// allowed and means that no baseline is marked.
void WQW_GetStreamPropertiesRpc::process_timeline(WQW_RpcResponse& response, const SUM_Timeline& timeline,
                                                  const SUM_Baseline& recommended, const char* part_name,
                                                  WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "process_timeline");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  SUM_BaselineList baselines;
  if (!status.set_status(timeline.baselines(baselines))) return;
  if (tracing) trace.writeTrace("Number of baselines = %d", baselines.count());
  for (const SUM_Baseline& baseline : baselines) {
    if (tracing && !recommended.is_null()) {
      SUM_String recommended_selector;
      SUM_String this_selector;
      // The results of the two selector calls are not looked at because the texts serve only the
      // trace line.
      recommended.selector(recommended_selector);
      baseline.selector(this_selector);
      trace.writeTrace("rec name is %s, this name is %s", recommended_selector.string(),
                       this_selector.string());
    }
    WQW_GetBaselinePropertiesRpc::process_baseline(
        response, baseline, !recommended.is_null() && recommended == baseline, part_name, status);
  }
}

// Walks the views attached to the stream and writes one part each. An unreadable tag skips the
// view, while an unreadable uuid or a failed write ends the operation.
void WQW_GetStreamPropertiesRpc::send_views() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_views");
  SUM_ViewIter* made = nullptr;
  if (!status()->set_status(stream_.views(made))) return;
  // The iterator is handed over as a raw pointer; the unique_ptr frees it on each of the returns
  // below.
  std::unique_ptr<SUM_ViewIter> views(made);
  // start() comes before the first at_end() or current(), and its failure ends the category.
  if (!status()->set_status(views->start())) return;
  for (; !views->at_end(); views->advance()) {
    const SUM_View view = views->current();
    SUM_String tag;
    // A view whose tag cannot be read is left out.
    if (view.tag(tag, 0) != 0) continue;
    SUM_Uuid uuid;
    if (!status()->set_status(view.uuid(uuid))) return;
    WQW_ResultPart part("StreamViews");
    part.add_header_string("Tag", tag);
    part.add_header_uuid("Uuid", uuid);
    if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;
  }
}

// Sends the baselines the stream is explicitly founded on, each marked as recommended by the fixed
// true.
void WQW_GetStreamPropertiesRpc::send_foundation_baselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_foundation_baselines");
  SUM_BaselineList baselines;
  int incomplete = 0;
  if (!status()->set_status(stream_.explicit_baselines(baselines, &incomplete))) return;
  // An incomplete list is refused as a whole before the first part is written, so the client does
  // not mistake a partial foundation for the full one.
  if (incomplete != 0) {
    status()->set_status(k_status_error);
    return;
  }
  for (const SUM_Baseline& b : baselines) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, b, true, "StreamFoundationBaseline", *status());
  }
}

// The list holds the stream's recommended baselines, so the mark is a fixed true and needs no
// comparison.
void WQW_GetStreamPropertiesRpc::sendRecommendedBaselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendRecommendedBaselines");
  SUM_BaselineList baselines;
  if (!status()->set_status(stream_.recbls(baselines))) return;
  for (const SUM_Baseline& b : baselines) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, b, true, "StreamRecommendedBaseline", *status());
  }
}

// Resolves the stream through its selector once and keeps the result for the lock, custom and
// mastership senders. info is set even on failure, so callers must use it only when true is
// returned. A failed attempt is not remembered; the next call resolves again.
bool WQW_GetStreamPropertiesRpc::object_info(WQW_WQase::VobObjectInfo*& info) {
  info = &object_info_;
  if (object_info_read_) return true;
  SUM_String selector;
  if (!status()->set_status(stream_.selector(selector))) return false;
  WQW_WQase::resolve_vob_obj(selector.string(), false, object_info_, *status());
  object_info_read_ = status()->is_ok();
  return object_info_read_;
}

void WQW_GetStreamPropertiesRpc::send_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_lock_properties");
  WQW_WQase::VobObjectInfo* info = nullptr;
  if (!object_info(info)) return;
  WQW_PropertyGroups::send_lock(*this, *facade(), *info, "StreamLockProperties", "StreamLockExcUser", *pool(),
                                *status());
}

// Needs both the resolved object and the stream's selector, which takes the place of the path that
// the element operation passes.
void WQW_GetStreamPropertiesRpc::send_custom_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_custom_properties");
  WQW_WQase::VobObjectInfo* info = nullptr;
  SUM_String selector;
  if (!object_info(info) || !status()->set_status(stream_.selector(selector))) return;
  // string() gives the text of a local object, so send_custom gets a copy from the request's pool
  // instead. A null copy ends the category, with the status passed in to take the reason.
  char* name = WQW_RPC_STRDUP(*pool(), selector.string(), *status());
  if (name == nullptr) return;
  WQW_PropertyGroups::send_custom(*this, *facade(), *info, name, "StreamCustomAttribute", "StreamCustomHlink",
                                  *pool(), *status());
}

// Goes through the helper for Oxa objects, which takes the stream itself in addition to the
// resolved information.
void WQW_GetStreamPropertiesRpc::send_mastership_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_mastership_properties");
  WQW_WQase::VobObjectInfo* info = nullptr;
  if (!object_info(info)) return;
  WQW_OxaPropertyParts::send_mastership(*this, *facade(), stream_, *info, "StreamMastershipProperties",
                                        *status());
}

// Fetches the stream's activities as one list and leaves the writing of the parts to the shared
// helper.
void WQW_GetStreamPropertiesRpc::send_activities() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_activities");
  SUM_ActivityList activities;
  if (!status()->set_status(stream_.activities(activities))) return;
  WQW_OxaPropertyParts::send_activities(*this, activities, "StreamActivities", *status());
}

// Identifies each component by its repository's replica id together with its dbid.
void WQW_GetStreamPropertiesRpc::send_components() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_components");
  SUM_ComponentList components;
  int incomplete = 0;
  if (!status()->set_status(stream_.components(components, &incomplete))) return;
  // As with the foundation, a partial list is not sent. Here the status also gets a message that
  // includes the stream selector from the request.
  if (incomplete != 0) {
    status()->set_status(k_status_error);
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_components_incomplete, stream_selector_.string());
    return;
  }
  for (const SUM_Component& component : components) {
    SUM_String name;
    SUM_String replica;
    // Both values are read before the part exists, so a component that fails ends the category
    // without a part of its own.
    if (!status()->set_status(component.name(name)) ||
        !status()->set_status(WQW_OxaPropertyParts::replica_oid_text(component.vob(), replica))) {
      return;
    }
    WQW_ResultPart part("StreamComponent");
    part.add_header_string("ComponentName", name);
    part.add_header_string("ComponentRepUuid", replica);
    // The cast fixes the value as a signed 32-bit number, whatever the width of long on the
    // platform.
    part.add_header_long("ComponentDbid", static_cast<int32_t>(component.dbid()));
    if (!WQW_OxaPropertyParts::write(*this, part, *status())) return;
  }
}

// Sends the latest baselines with a fixed false, so this category does not tell whether one of
// them is also recommended; the client learns that from the recommended category.
void WQW_GetStreamPropertiesRpc::send_latest_baselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_latest_baselines");
  SUM_BaselineList baselines;
  int incomplete = 0;
  if (!status()->set_status(stream_.latest_baselines(baselines, &incomplete))) return;
  for (const SUM_Baseline& b : baselines) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, b, false, "StreamLatestBaseline", *status());
  }
}
