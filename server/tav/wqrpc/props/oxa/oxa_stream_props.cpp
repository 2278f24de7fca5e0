/*
 * Answers property reads and writes for one stream by calling the SUM library and writing what it
 * returns into a response sink. fetch_prop picks the work by property id, doing short cases in
 * place and passing longer ones to private helpers, while put_prop handles two writable ids; both
 * leave other ids to OxaActivityBaseProps. supported_properties joins the ids handled here with
 * those of the base, and put_prop consults that set before it looks at the value. The methods
 * share only the stream and the component given at construction, and the component matters just
 * for the baseline list. List answers are written as a start call, the records and an end call, or
 * in some cases as a single empty marker.
 */
#include "server/tav/wqrpc/props/oxa/oxa_stream_props.h"

#include "platform/vcstore/oxa/sum_integration.h"
#include "platform/vcstore/oxa/sum_new_config.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/site/sum_os_user.h"
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/props/target_prop_value.h"
#include "server/tav/wqrpc/targets/target_resource_arg.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

#include <memory>
#include <string>
#include <vector>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

// Treated as an answer rather than a failure: the baseline list and the default deliver target
// turn this status into an empty value.
constexpr int kNotFound = 1002;
constexpr int kProppatchFailed = 32;
constexpr int kSetFlags = 1;

// The caller passes its own line so that the raised status points at the failed put and not at
// this helper. It does not return, so callers need no code after it.
[[noreturn]] void raise_proppatch_failed(WqStatus& status, int line) {
  status.raise(__FILE__, line,
               Kesh::UMessage(wqrpc_catalogue, kProppatchFailed, Kesh::UMessage::Arg(Kesh::UString())));
}

// Whether a deliver from the stream is in progress and posted (and, with `default_only`, goes to the
// stream's default target).
bool posted_delivery(WqStatus& status, const SUM_Stream& stream, bool default_only) {
  SUM_Deliver delivery;
  bool found = false;
  WQRPC_CHECK(status, SUM_Deliver::get_details(SUM_Stream(stream), delivery, found));
  // The found flag is tested first, so the delivery's fields count only when there is a delivery.
  // For example, a posted delivery with op_is_default() equal to 0 gives true when default_only is
  // false, and false when it is true.
  return found && delivery.op_posted() != 0 && (!default_only || delivery.op_is_default() != 0);
}

}  // namespace

// The component may be null; fetch_baseline_list tests for that and then covers the whole stream.
OxaStreamProps::OxaStreamProps(const SUM_Stream& stream, const SUM_Component& component)
    : stream_(stream), component_(component) {}

OxaStreamProps::~OxaStreamProps() = default;

SUM_ActivityBase OxaStreamProps::get_sum_activity_base() { return stream_; }

const std::set<int32_t>& OxaStreamProps::supported_properties() const {
  // Built once, on the first call, and then shared by all instances, so the contents must not
  // depend on a particular stream. Each id with a case in fetch_prop is listed here; keep the two
  // in step when adding a property.
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = {Tag::WQ_ACTIVITY_LIST,
                             Tag::WQ_BASELINE_LIST,
                             Tag::WQ_DEFAULT_DELIVER_TARGET,
                             Tag::WQ_FOUNDATION_BASELINE_LIST,
                             Tag::WQ_HAS_POSTED_DELIVERY_IN_PROGRESS,
                             Tag::WQ_IS_INTEGRATION_STREAM,
                             Tag::WQ_IS_READ_ONLY,
                             Tag::WQ_LATEST_BASELINE_LIST,
                             Tag::WQ_MY_ACTIVITY_LIST,
                             Tag::WQ_PARENT_PROJECT,
                             Tag::WQ_PARENT_STREAM,
                             Tag::WQ_RECOMMENDED_BASELINE_LIST,
                             Tag::WQ_WQSTREAM_POSTED_DELIVERY_LIST,
                             Tag::WQ_SUBSTREAM_LIST,
                             Tag::WQ_VIEW_LIST};
    // The qualified name bypasses virtual dispatch. An unqualified call would come back into this
    // override while its static set is still being initialised.
    const std::set<int32_t>& base = OxaActivityBaseProps::supported_properties();
    own.insert(base.begin(), base.end());
    return own;
  }();
  return ids;
}

void OxaStreamProps::fetch_baseline_list(FetchPropResponses& sink) {
  WqStatus status("OxaStreamProps::fetch_prop");
  SUM_TimelineList timelines;
  // The status is kept, not raised at once, in both branches, so that the not-found test below
  // serves the stream-wide and the single-component lookup alike.
  if (component_.is_null()) {
    status.status = stream_.timelines(timelines);
  } else {
    SUM_Timeline timeline;
    status.status = stream_.component_timeline(component_, timeline);
    if (status.status == 0) timelines.append(timeline);
  }
  if (status.status == kNotFound) {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
    return;
  }
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  // Every entry of a timeline here is a baseline.
  std::vector<SUM_Baseline> baselines;
  // Baselines are gathered before the list is started, so the calls that can fail come before any
  // list output. Two timelines with 3 and 2 baselines give 5 records in timeline order; nothing
  // removes duplicates.
  for (const SUM_Timeline& timeline : timelines) {
    SUM_BaselineList entries;
    WQRPC_CHECK(status, timeline.baselines(entries));
    baselines.insert(baselines.end(), entries.begin(), entries.end());
  }
  sink.start_list_property_values(PVT_BASELINE);
  for (const SUM_Baseline& baseline : baselines) sink.record_vob_object(baseline);
  sink.end_list_property_values();
}

void OxaStreamProps::fetch_latest_baselines(FetchPropResponses& sink) {
  WqStatus status("OxaStreamProps::fetch_prop");
  SUM_BaselineList latest;
  int unused = 0;
  WQRPC_CHECK(status, stream_.latest_baselines(latest, &unused));
  // Returning here also means the foundation below is never constructed from an empty list.
  if (latest.is_empty()) {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
    return;
  }
  SUM_Foundation foundation;
  WQRPC_CHECK(status, SUM_Foundation::construct_from_baselines(latest, foundation));
  SUM_BaselineList redundant;
  WQRPC_CHECK(status, foundation.redundant_baselines(redundant));
  sink.start_list_property_values(PVT_BASELINE);
  // Baselines that the foundation reports as redundant are left out. With latest A, B and C and
  // redundant B, the sink receives A and C, in their original order.
  for (const SUM_Baseline& baseline : latest)
    if (!redundant.contains(baseline)) sink.record_vob_object(baseline);
  sink.end_list_property_values();
}

// The record type of the answer depends on the stream: ZR records when ZR is enabled, otherwise
// activities whose owner is the current user.
void OxaStreamProps::fetch_my_activities(FetchPropResponses& sink) {
  WqStatus status("OxaStreamProps::fetch_prop");
  bool enabled = false;
  WQRPC_CHECK(status, stream_.is_zr_enabled(&enabled));
  if (enabled) {
    SUM_Project project;
    WQRPC_CHECK(status, stream_.project(project));
    SUM_String userdb, connection;
    WQRPC_CHECK(status, project.get_db_and_connection(userdb, connection));
    SUM_ZREntityIDList ids;
    std::vector<std::string> unused;
    WQRPC_CHECK(status, CMarlo_CA_GetInfo::GetAvailZRActivities(project, stream_, ids, unused));
    if (ids.is_empty()) {
      sink.record_empty(Tag::MPT_RESOURCE_LIST);
      return;
    }
    sink.start_list_property_values(PVT_ZR_RECORD);
    // The connection and user database come from the project and are the same for each record;
    // only the entity definition and display name vary. Note the argument order: connection first,
    // although get_db_and_connection fills userdb first.
    for (const SUM_ZREntityID& id : ids)
      sink.record_zr_record(native_text(connection.string()), native_text(userdb.string()),
                            native_text(id.entitydef_name()), native_text(id.display_name()));
    sink.end_list_property_values();
    return;
  }
  SUM_ActivityList activities;
  WQRPC_CHECK(status, stream_.activities(activities));
  SUM_String me;
  // The user is looked up only if there are activities to filter. A nonzero result from that
  // lookup gives an empty answer instead of an error.
  if (activities.is_empty() || SUM_OsUser::current_user(me) != 0) {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
    return;
  }
  sink.start_list_property_values(PVT_ACTIVITY);
  for (const SUM_Activity& activity : activities) {
    SUM_String owner;
    WQRPC_CHECK(status, activity.owner(owner));
    // Making one side a std::string compares the text itself, and the match is exact, including
    // case. If no owner matches, the list is still started and ended, with no records in it.
    if (std::string(owner.string()) == me.string()) sink.record_vob_object(activity);
  }
  sink.end_list_property_values();
}

void OxaStreamProps::fetch_posted_deliveries(FetchPropResponses& sink) {
  WqStatus status("OxaStreamProps::fetch_prop");
  SUM_StreamList children;
  WQRPC_CHECK(status, SUM_Stream(stream_).streams(children, 0));
  sink.start_list_property_values(PVT_STREAM);
  // Looks at the deliveries of the child streams, not of this one, and keeps a child only if its
  // posted delivery goes to its default target.
  for (const SUM_Stream& child : children)
    if (posted_delivery(status, child, true)) sink.record_vob_object(child);
  sink.end_list_property_values();
}

void OxaStreamProps::fetch_views(FetchPropResponses& sink) {
  WqStatus status("OxaStreamProps::fetch_prop");
  SUM_ViewIter* raw = nullptr;
  WQRPC_CHECK(status, stream_.views(raw));
  // Takes ownership of the iterator at once, so it is deleted on each way out, including an
  // exception from the check after the loop.
  std::unique_ptr<SUM_ViewIter> views(raw);
  sink.start_list_property_values(PVT_VIEW);
  views->start();
  for (; !views->at_end(); views->advance()) sink.record_view(views->current());
  // Reaching the end does not show whether the iteration succeeded, so the iterator's status is
  // checked before the list is closed.
  WQRPC_CHECK(status, views->status());
  sink.end_list_property_values();
}

void OxaStreamProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("OxaStreamProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_ACTIVITY_LIST: {
      SUM_ActivityList activities;
      WQRPC_CHECK(status, stream_.activities(activities));
      record_object_list(sink, PVT_ACTIVITY, activities);
      return;
    }
    case Tag::WQ_BASELINE_LIST: fetch_baseline_list(sink); return;
    case Tag::WQ_DEFAULT_DELIVER_TARGET: {
      SUM_Stream target;
      status.status = stream_.deliver_stream(target);
      // This test has to come before the general status check, or a stream with no default target
      // would raise an error instead of answering with an empty resource. A null target counts as
      // none too.
      if (status.status == kNotFound || target.is_null()) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      if (status.status != 0) status.raise(__FILE__, __LINE__);
      sink.record_vob_object(target);
      return;
    }
    case Tag::WQ_FOUNDATION_BASELINE_LIST: {
      SUM_BaselineList baselines;
      WQRPC_CHECK(status, stream_.foundation_baselines(baselines));
      record_object_list(sink, PVT_BASELINE, baselines);
      return;
    }
    case Tag::WQ_HAS_POSTED_DELIVERY_IN_PROGRESS:
      // Passing false counts a posted delivery to any target, unlike the posted delivery list,
      // which asks for default targets only.
      sink.record_bool(posted_delivery(status, stream_, false));
      return;
    case Tag::WQ_IS_INTEGRATION_STREAM: {
      int answer = 0;
      WQRPC_CHECK(status, stream_.is_integration_stream(&answer));
      // Only the exact value 1 counts as true; any other number is recorded as false.
      sink.record_bool(answer == 1);
      return;
    }
    case Tag::WQ_IS_READ_ONLY: {
      bool answer = false;
      WQRPC_CHECK(status, stream_.is_read_only(&answer));
      sink.record_bool(answer);
      return;
    }
    case Tag::WQ_LATEST_BASELINE_LIST: fetch_latest_baselines(sink); return;
    case Tag::WQ_MY_ACTIVITY_LIST: fetch_my_activities(sink); return;
    case Tag::WQ_PARENT_PROJECT: {
      SUM_Project project;
      WQRPC_CHECK(status, stream_.project(project));
      sink.record_vob_object(project);
      return;
    }
    case Tag::WQ_PARENT_STREAM: {
      int integration = 0;
      WQRPC_CHECK(status, stream_.is_integration_stream(&integration));
      // An integration stream is answered as having no parent, and parent_stream is not called for
      // it.
      if (integration == 1) {
        sink.record_empty(Tag::MPT_RESOURCE);
        return;
      }
      SUM_Stream parent;
      WQRPC_CHECK(status, stream_.parent_stream(parent));
      sink.record_vob_object(parent);
      return;
    }
    case Tag::WQ_RECOMMENDED_BASELINE_LIST: {
      SUM_BaselineList baselines;
      WQRPC_CHECK(status, stream_.recbls(baselines));
      record_object_list(sink, PVT_BASELINE, baselines);
      return;
    }
    case Tag::WQ_WQSTREAM_POSTED_DELIVERY_LIST: fetch_posted_deliveries(sink); return;
    case Tag::WQ_SUBSTREAM_LIST: {
      SUM_StreamList children;
      WQRPC_CHECK(status, stream_.streams(children, 0));
      if (children.is_empty()) {
        sink.record_empty(Tag::MPT_RESOURCE_LIST);
        return;
      }
      sink.start_list_property_values(PVT_STREAM);
      for (const SUM_Stream& child : children) sink.record_stream_object(child);
      sink.end_list_property_values();
      return;
    }
    case Tag::WQ_VIEW_LIST: fetch_views(sink); return;
    default: OxaActivityBaseProps::fetch_prop(sink, prop_id);
  }
}

void OxaStreamProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("put_prop");
  // Runs before the switch, so it applies equally to the ids handled here and to those passed on
  // to the base class.
  refuse_absent_value(value, supported_properties().count(value.prop_id()) != 0);
  switch (value.prop_id()) {
    case Tag::WQ_DEFAULT_DELIVER_TARGET: {
      SUM_Stream target;
      // With an empty value the target stays default-constructed and is still passed to
      // set_deliver_stream, which is how the default target is removed.
      if (value.is_empty_value()) {
        value.mark_used();
      } else {
        checked_put_value<TargetResourceArg>(value, "PropValue<TargetResourceArg>").stream(target, false);
      }
      status.status = stream_.set_deliver_stream(target, nullptr, kSetFlags);
      if (status.status != 0) raise_proppatch_failed(status, __LINE__);
      return;
    }
    case Tag::WQ_RECOMMENDED_BASELINE_LIST: {
      // Unlike the deliver target above, an empty value returns before the setter, so the
      // recommended baselines stay as they are.
      if (value.is_empty_value()) {
        value.mark_used();
        return;
      }
      auto* list = checked_args_cast<TargetListPropValue>(&value, "ListPropValue<TargetResourceArg>");
      value.mark_used();
      SUM_BaselineList baselines;
      // The entries are first collected into one list, and the stream is changed only by the
      // single set_recbls call after the loop, not entry by entry.
      for (const TargetResourceArg& entry : list->values()) {
        SUM_Baseline baseline;
        // The list hands out const entries while baseline() is called on a non-const one, hence
        // the cast.
        const_cast<TargetResourceArg&>(entry).baseline(baseline, false);
        baselines.append(baseline);
      }
      SUM_NewConfigCBs callbacks;
      callbacks.config_change.change = nullptr;
      callbacks.config_change.csets = nullptr;
      status.status = stream_.set_recbls(baselines, callbacks, nullptr, kSetFlags);
      if (status.status != 0) raise_proppatch_failed(status, __LINE__);
      return;
    }
    default: OxaActivityBaseProps::put_prop(value);
  }
}

}  // namespace WqRpc
