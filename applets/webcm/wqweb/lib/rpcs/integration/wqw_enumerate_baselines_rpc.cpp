/*
 * Sends baselines of one stream through the part writers of the stream and baseline property
 * operations, so its parts take the form those give them. The entry method reads the arguments
 * into members and resolves the selectors to objects; the send methods then work from those
 * members alone. They share one status: a set that leaves it bad ends the run, and the parts sent
 * before that are not taken back.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_enumerate_baselines_rpc.h"

#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_baseline_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_stream_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/oxa/sum_new_config.h"

namespace {

const char k_class[] = "WQW_EnumerateBaselinesRpc";
const char k_foundation_part[] = "StreamFoundationBaseline";
const char k_recommended_part[] = "StreamRecommendedBaseline";
const char k_latest_part[] = "StreamLatestBaseline";

enum { k_all = 0x1, k_foundation = 0x2, k_recommended = 0x4, k_latest = 0x8 };
constexpr int k_status_error = 1001;

// Turns the null of an absent optional argument into an empty string, so the rest of the class
// need only test the length.
SUM_String text_or_empty(const char* text) { return SUM_String(text != nullptr ? text : ""); }

}  // namespace

// A mask of 0 selects no set, which holds until the arguments have been read.
WQW_EnumerateBaselinesRpc::WQW_EnumerateBaselinesRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                                     WCM_Status* status, std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade), which_(0) {}

void WQW_EnumerateBaselinesRpc::send_response_body() {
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
  if (component_selector_.length() > 0 && !status()->set_status(SUM_Component::construct_from_selector(
                                              component_selector_.string(), SUM_Vob(), 0, component_))) {
    return;
  }
  // The table holds references, so the loop fills the members themselves. A baseline whose
  // selector is empty stays null, and sendBaselines relies on that to pass over it.
  const struct {
    const SUM_String& selector;
    SUM_Baseline& baseline;
  } named[] = {
      {foundation_selector_, foundation_baseline_},
      {latest_selector_, latest_baseline_},
      {recommended_selector_, recommended_baseline_},
  };
  for (const auto& n : named) {
    if (n.selector.length() > 0 && !status()->set_status(SUM_Baseline::construct_from_selector(
                                       n.selector.string(), SUM_Vob(), 0, n.baseline))) {
      return;
    }
  }
  // A promotion level is resolved within a repository, so the stream's one is needed first. Only
  // sendLatestBaselines uses the level, yet one that cannot be resolved fails the request even if
  // that set was not asked for.
  SUM_Vob vob;
  if (!status()->set_status(SUM_Vob::construct_from_handle(stream_.vob(), vob))) return;
  if (level_text_.length() > 0) {
    if (!status()->set_status(SUM_PLevel::construct_from_string(level_text_.string(), vob, 0, level_)))
      return;
  } else if (!status()->set_status(SUM_PLevel::get_def_plevel(vob, level_))) {
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("stream created");
  sendBaselines();
}

// Reads the lines in the order the client sends them, with no test in between; the caller checks
// the status once at the end. PromotionLevel is not read as optional: its line has to be there,
// though its text may be empty.
void WQW_EnumerateBaselinesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  stream_selector_ = text_or_empty(args.text("StreamSelector"));
  component_selector_ = text_or_empty(args.optional_text("ComponentSelector"));
  foundation_selector_ = text_or_empty(args.optional_text("FoundationBaselineSelector"));
  latest_selector_ = text_or_empty(args.optional_text("LatestBaselineSelector"));
  recommended_selector_ = text_or_empty(args.optional_text("RecommendedBaselineSelector"));
  level_text_ = text_or_empty(args.text("PromotionLevel"));
  which_ = args.integer("WhichBaselines");
}

void WQW_EnumerateBaselinesRpc::sendBaselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendBaselines");
  const struct {
    int bit;
    void (WQW_EnumerateBaselinesRpc::*send)();
  } sets[] = {
      {k_all, &WQW_EnumerateBaselinesRpc::sendAllBaselines},
      {k_foundation, &WQW_EnumerateBaselinesRpc::sendFoundationBaselines},
      {k_recommended, &WQW_EnumerateBaselinesRpc::sendRecommendedBaselines},
      {k_latest, &WQW_EnumerateBaselinesRpc::sendLatestBaselines},
  };
  // The bits are independent and the table gives the order. A mask of 10 (0x8 + 0x2) skips the
  // first entry, sends the foundation set, skips the recommended one and ends with the latest set.
  for (const auto& set : sets) {
    if ((which_ & set.bit) == 0) continue;
    (this->*set.send)();
    if (!status()->is_ok()) return;
  }
  const struct {
    const SUM_Baseline& baseline;
    const char* part_name;
  } members[] = {
      {foundation_baseline_, k_foundation_part},
      {latest_baseline_, k_latest_part},
      {recommended_baseline_, k_recommended_part},
  };
  // The mask plays no part here: a named baseline has its members sent even when which_ is 0.
  for (const auto& m : members) {
    if (m.baseline.is_null()) continue;
    sendDependencies(m.baseline, m.part_name);
    if (!status()->is_ok()) return;
  }
}

void WQW_EnumerateBaselinesRpc::sendAllBaselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendAllBaselines");
  WQW_GetStreamPropertiesRpc::send_all_baselines(*this, stream_, component_, *status());
}

void WQW_EnumerateBaselinesRpc::sendFoundationBaselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendFoundationBaselines");
  SUM_BaselineList baselines;
  int incomplete = 0;
  if (!status()->set_status(stream_.explicit_baselines(baselines, &incomplete))) return;
  // Tested before the loop, so an incomplete foundation sends no part of this set instead of a
  // shortened list.
  if (incomplete != 0) {
    status()->set_status(k_status_error);
    return;
  }
  for (const SUM_Baseline& b : baselines) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, b, true, k_foundation_part, *status());
  }
}

void WQW_EnumerateBaselinesRpc::sendRecommendedBaselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendRecommendedBaselines");
  SUM_BaselineList baselines;
  if (!status()->set_status(stream_.recbls(baselines))) return;
  for (const SUM_Baseline& b : baselines) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, b, true, k_recommended_part, *status());
  }
}

// Collects the whole result before it sends any of it, so a failure for one component leaves this
// set without parts. With a foundation of two components there are two look-ups, and the two
// baselines found go out in the foundation's order.
void WQW_EnumerateBaselinesRpc::sendLatestBaselines() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendLatestBaselines");
  SUM_Foundation foundation;
  SUM_BaselineList bases;
  if (!status()->set_status(stream_.rec_foundation(foundation)) ||
      !status()->set_status(foundation.explicit_baselines(bases))) {
    return;
  }
  // An empty recommended foundation is not an error: both locals are filled again, this time from
  // the stream's own foundation. If that is empty too, the loop below finds nothing to look up.
  if (bases.is_empty()) {
    int flags = 0;
    if (!status()->set_status(stream_.foundation(foundation, &flags)) ||
        !status()->set_status(foundation.explicit_baselines(bases))) {
      return;
    }
  }
  SUM_BaselineList latest;
  for (const SUM_Baseline& base : bases) {
    SUM_Component component;
    SUM_Baseline found;
    const SUM_PLevel level = level_;
    if (!status()->set_status(base.component(component)) ||
        !status()->set_status(stream_.baseline_util(2, component, level, 1, found))) {
      return;
    }
    latest.append(found);
  }
  // Built only for its status: the baselines found must be accepted together as a foundation
  // before one of them is sent. The object itself is not used further.
  SUM_Foundation scratch;
  if (!status()->set_status(SUM_Foundation::construct_from_baselines(latest, scratch))) return;
  for (const SUM_Baseline& b : latest) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, b, false, k_latest_part, *status());
  }
}

// Sends members under the part name of the set they belong to. A client can therefore receive
// "StreamFoundationBaseline" parts both from the stream's foundation and from the members of a
// named baseline, with the recommended argument telling them apart.
void WQW_EnumerateBaselinesRpc::sendDependencies(const SUM_Baseline& baseline, const char* part_name) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendDependencies");
  SUM_BaselineList members;
  int incomplete = 0;
  if (!status()->set_status(baseline.dependencies(members, &incomplete))) return;
  if (incomplete != 0) {
    status()->set_status(k_status_error);
    return;
  }
  for (const SUM_Baseline& member : members) {
    WQW_GetBaselinePropertiesRpc::process_baseline(*this, member, false, part_name, *status());
  }
}
