/*
 * Answers the properties of one activity by querying it, its stream and its change set. The
 * version properties form a pipeline: get_change_set reads everything, fetch_version_list drops
 * the checkouts, version_list_to_latest reduces the rest to one version per element, and
 * record_version_list writes the result. The checkout list starts from the same change set but
 * keeps the opposite half. Library failures are mostly raised through the status of the method
 * that made the call, and ids without a case go to the base class.
 */
#include "server/tav/wqrpc/props/oxa/oxa_activity_props.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/oxa/sum_change_set.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/props/provider_support.h"
#include "server/tav/wqrpc/views/fso_handle.h"
#include "server/tav/wqrpc/views/view.h"
#include "server/tav/wqrpc/views/view_fso_handle.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/xmltag.h"

#include <memory>
#include <string>

namespace WqRpc {

using Tag = Kesh::XmlTag;

namespace {

constexpr int kProppatchFailed = 32;
constexpr int kRequestFailed = 1001;
// The value type of a list of versions.
constexpr int32_t kVersionValueType = 7;
// The texts the test properties print before they fail.
const char kIreqText[] = "Testing IREQ support";

// The text of an answer of the libraries in the server's code page, converted.
Kesh::UString converted(const char* text) { return native_text(text); }

}  // namespace

OxaActivityProps::OxaActivityProps(const SUM_Activity& activity) : activity_(activity) {}

OxaActivityProps::~OxaActivityProps() = default;

SUM_ActivityBase OxaActivityProps::get_sum_activity_base() { return activity_; }

// Merges the ids of this class with the base's on the first call and keeps the result for all
// instances. put_prop also consults this set when it checks for an absent value.
const std::set<int32_t>& OxaActivityProps::supported_properties() const {
  static const std::set<int32_t> ids = [this] {
    std::set<int32_t> own = {Tag::WQ_STREAM,
                             Tag::WQ_IS_INTEGRATION_ACTIVITY,
                             Tag::WQ_LATEST_VERSION_LIST,
                             Tag::WQ_NAME_RESOLVER_VIEW,
                             Tag::WQ_HAS_CHECKOUTS,
                             Tag::TEAM_ACTIVITY_VERSION_LIST,
                             Tag::TEAM_ACTIVITY_CHECKOUT_LIST,
                             Tag::WQ_BOUND_WQ_ACTIVITY,
                             Tag::WQ_BOUND_ZR_RECORD,
                             Tag::WQ_HEADLINE,
                             Tag::WQ_ID,
                             Tag::WQ_ID_SELECTOR,
                             Tag::TEAMPVT_TESTONLY_NOT_FOUND_EXCEPTION,
                             Tag::TEAMPVT_TESTONLY_INTERNAL_ERROR_EXCEPTION,
                             Tag::TEAMPVT_TESTONLY_IMPLEMENTATION_ERROR_EXCEPTION,
                             Tag::TEAMPVT_TESTONLY_REQUEST_FAILED_EXCEPTION,
                             Tag::TEAMPVT_TESTONLY_PROPERTY_NOT_CURRENTLY_AVAILABLE_EXCEPTION,
                             Tag::TEAMPVT_TESTONLY_IREQ_EXCEPTION};
    const std::set<int32_t>& base = OxaActivityBaseProps::supported_properties();
    own.insert(base.begin(), base.end());
    return own;
  }();
  return ids;
}

SUM_VersionList OxaActivityProps::get_change_set() {
  WqStatus status("OxaActivityProps::get_change_set");
  // No library call has been made at this point, so the status raised for a null activity is 0.
  if (activity_.is_null()) {
    status.status = 0;
    status.raise(__FILE__, __LINE__);
  }
  // An activity without a change set gives an empty list and not a failure. The callers rely on
  // this to answer with an empty resource list.
  SUM_VersionList versions;
  bool has = false;
  WQRPC_CHECK(status, activity_.has_change_set(&has));
  if (has) {
    int incomplete = 0;
    WQRPC_CHECK(status, activity_.change_set(versions, &incomplete));
  }
  return versions;
}

// Asks each version in turn whether it is checked out and keeps the others in change set order.
// One failed query fails the whole list.
SUM_VersionList OxaActivityProps::fetch_version_list() {
  WqStatus status("OxaactivityProps::fetch_version_list");
  SUM_VersionList checked_in;
  for (const SUM_Version& version : get_change_set()) {
    bool checked_out = false;
    WQRPC_CHECK(status, version.is_checked_out(&checked_out));
    if (!checked_out) checked_in.append(version);
  }
  return checked_in;
}

// Groups the versions by element and lets each group name its latest. For example, versions a1,
// b1, a2 of elements a and b give the groups a {a1, a2} and b {b1}, and so two results, a's first.
// An empty input gives an empty result.
SUM_VersionList OxaActivityProps::version_list_to_latest(const SUM_VersionList& versions) {
  WqStatus status("OxaActivityProps::version_list_to_latest");
  // One group per element, in the order the elements first occur.
  std::vector<SUM_ChangeSetElement> groups;
  for (const SUM_Version& version : versions) {
    SUM_Element element;
    WQRPC_CHECK(status, version.element(element));
    // The pointer is looked up afresh for each version, because emplace_back may move the groups
    // and leave an older pointer dangling. The search is linear, so the cost grows with versions
    // times elements.
    SUM_ChangeSetElement* group = nullptr;
    for (SUM_ChangeSetElement& g : groups)
      if (g.element() == element) group = &g;
    if (group == nullptr) {
      groups.emplace_back(element);
      group = &groups.back();
    }
    group->add_version(version);
  }
  SUM_VersionList latest;
  for (const SUM_ChangeSetElement& group : groups) {
    SUM_Version version;
    WQRPC_CHECK(status, group.latest_version(version));
    latest.append(version);
  }
  return latest;
}

void OxaActivityProps::record_version_list(FetchPropResponses& sink, const SUM_VersionList& versions) {
  // An empty list is recorded as an empty value of the list type, without opening a list.
  if (versions.is_empty()) {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
    return;
  }
  sink.start_list_property_values(kVersionValueType);
  for (const SUM_Version& version : versions) sink.record_vob_object(version);
  sink.end_list_property_values();
}

// Turns each checkout into a pair of view uuid and path within that view. The view comes from the
// checkout record of the version, so the checkouts of one activity may lie in different views.
void OxaActivityProps::fetch_checkout_list(FetchPropResponses& sink) {
  WqStatus status("OxaActivityProps::fetch_checkout_list");
  const SUM_VersionList versions = get_change_set();
  // This tests the whole change set, not just the checkouts. A change set with only checked-in
  // versions passes, and the list is then opened and closed without entries.
  if (versions.is_empty()) {
    sink.record_empty(Tag::MPT_RESOURCE_LIST);
    return;
  }
  sink.start_list_property_values(PVT_VIEW_RESIDENT_OBJECT);
  for (const SUM_Version& version : versions) {
    bool checked_out = false;
    WQRPC_CHECK(status, version.is_checked_out(&checked_out));
    if (!checked_out) continue;
    vob_ckout_info_t checkout;
    WQRPC_CHECK(status, vob_ver_get_ckout_info(version.vob(), version.dbid(), &checkout));
    SUM_View holder;
    WQRPC_CHECK(status, SUM_View::construct_from_uuid(SUM_Uuid(checkout.view), holder));
    // A checkout whose view does not validate is left out, and the remaining ones are still
    // listed.
    if (holder.validate() != 1) continue;
    View view(holder);
    const SUM_Uuid uuid = view.uuid();
    // The path is worked out relative to the view that holds the checkout, so the handle pairs
    // that view with the version.
    FsoHandle handle(holder, ViewFsoHandle(version));
    const SUM_String path = view.view_relative_path(handle);
    sink.record_view_resident_object(uuid.uuid(), native_text(path.string()));
  }
  sink.end_list_property_values();
}

// Searches the views of the stream in two passes. A failure to get the stream raises, but a
// failure to get its views counts as having none and gives an empty resource.
void OxaActivityProps::fetch_name_resolver_view(FetchPropResponses& sink) {
  WqStatus status("OxaActivityProps::fetch_prop");
  SUM_Stream stream;
  WQRPC_CHECK(status, activity_.stream(stream));
  SUM_ViewIter* raw = nullptr;
  if (stream.views(raw) != 0 || raw == nullptr) {
    sink.record_empty(Tag::MPT_RESOURCE);
    return;
  }
  // Takes ownership of the iterator, so it is deleted on every way out, including an exception
  // from the sink.
  std::unique_ptr<SUM_ViewIter> views(raw);
  SUM_View found;
  // First a valid view of the current user, then any valid view.
  for (views->start(); !views->at_end() && found.is_null(); views->advance()) {
    bool mine = false;
    const SUM_View view = views->current();
    // A failed ownership query counts as not mine and is not raised; the second pass can still
    // pick that view.
    if (view.owned_by_me(&mine) == 0 && mine && view.validate() == 1) found = view;
  }
  // When the first pass has found a view, this loop ends at once because found is no longer null.
  for (views->start(); !views->at_end() && found.is_null(); views->advance())
    if (views->current().validate() == 1) found = views->current();
  if (found.is_null()) {
    sink.record_empty(Tag::MPT_RESOURCE);
  } else {
    sink.record_view(found);
  }
}

// Prints the text that belongs to the id, then raises the matching kind of failure. Ids without a
// case are treated as the request-failed test.
void OxaActivityProps::raise_test_failure(int32_t prop_id) {
  WqStatus status("OxaActivityProps::fetch_prop");
  const char* text = nullptr;
  switch (prop_id) {
    case Tag::TEAMPVT_TESTONLY_IMPLEMENTATION_ERROR_EXCEPTION:
      text = "Testing implementation error exception";
      break;
    case Tag::TEAMPVT_TESTONLY_INTERNAL_ERROR_EXCEPTION: text = "Testing internal error exception"; break;
    case Tag::TEAMPVT_TESTONLY_NOT_FOUND_EXCEPTION: text = "Testing not found error exception"; break;
    case Tag::TEAMPVT_TESTONLY_PROPERTY_NOT_CURRENTLY_AVAILABLE_EXCEPTION:
      text = "Testing property currently not available exception";
      break;
    default: text = "Testing request failed exception"; break;
  }
  // Printed while status is in scope. Only the implementation error passes the text on directly;
  // the other failures are given the redirector of status.
  imsg_print(IMSG_KIND_ERROR, text, IMSG_NO_CATALOGUE);
  // The cases have no break because each call leaves by an exception, as the noreturn declaration
  // of this method requires.
  switch (prop_id) {
    case Tag::TEAMPVT_TESTONLY_IMPLEMENTATION_ERROR_EXCEPTION:
      TavRpc::ImplementationErrorException::raise(converted(text));
    case Tag::TEAMPVT_TESTONLY_INTERNAL_ERROR_EXCEPTION:
      TavRpc::InternalErrorException::raise(redirected_messages(status.redirector()));
    case Tag::TEAMPVT_TESTONLY_NOT_FOUND_EXCEPTION:
      raise_failure(REASON_NOT_FOUND, 0, Kesh::UMessage::nil, &status.redirector());
    case Tag::TEAMPVT_TESTONLY_PROPERTY_NOT_CURRENTLY_AVAILABLE_EXCEPTION:
      raise_failure(REASON_PROPERTY_FAILED, kRequestFailed, Kesh::UMessage::nil, &status.redirector());
    default: raise_call_failure(status.method_name(), kRequestFailed, &status.redirector());
  }
}

void OxaActivityProps::fetch_prop(FetchPropResponses& sink, int32_t prop_id) {
  WqStatus status("OxaActivityProps::fetch_prop");
  switch (prop_id) {
    case Tag::WQ_HAS_CHECKOUTS: {
      bool answer = false;
      WQRPC_CHECK(status, activity_.has_checkouts(&answer));
      sink.record_bool(answer);
      return;
    }
    case Tag::WQ_IS_INTEGRATION_ACTIVITY: {
      int answer = 0;
      int unused = 0;
      WQRPC_CHECK(status, activity_.is_integration_activity(&answer, &unused));
      // Only an answer of exactly 1 counts as true; any other value is recorded as false.
      sink.record_bool(answer == 1);
      return;
    }
    case Tag::WQ_LATEST_VERSION_LIST:
      record_version_list(sink, version_list_to_latest(fetch_version_list()));
      return;
    case Tag::WQ_NAME_RESOLVER_VIEW: fetch_name_resolver_view(sink); return;
    case Tag::WQ_STREAM: {
      SUM_Stream stream;
      WQRPC_CHECK(status, activity_.stream(stream));
      sink.record_vob_object(stream);
      return;
    }
    case Tag::TEAM_ACTIVITY_CHECKOUT_LIST: fetch_checkout_list(sink); return;
    case Tag::TEAM_ACTIVITY_VERSION_LIST: record_version_list(sink, fetch_version_list()); return;
    case Tag::WQ_BOUND_WQ_ACTIVITY: sink.record_vob_object(SUM_Activity(activity_)); return;
    // These three ids share a case because each depends on whether the stream is enabled. The
    // state needs nothing more and returns before the bound record is read.
    case Tag::WQ_BOUND_ZR_RECORD:
    case Tag::WQ_ZR_OXA_INTEGRATION_STATE:
    case Tag::WQ_ID_SELECTOR: {
      SUM_Stream stream;
      WQRPC_CHECK(status, activity_.stream(stream));
      bool enabled = false;
      WQRPC_CHECK(status, stream.is_zr_enabled(&enabled));
      if (prop_id == Tag::WQ_ZR_OXA_INTEGRATION_STATE) {
        sink.record_enum(enabled ? Tag::WQ_ZR_OXA_INTEGRATION_STATE_BOUND_WQ_ACTIVITY_ZR_RECORD_PAIR
                                 : Tag::WQ_ZR_OXA_INTEGRATION_STATE_UNBOUND_WQ_ACTIVITY);
        return;
      }
      SUM_ZREntityID record;
      // The record is filled only for an enabled stream, so the code below tests enabled again
      // before it reads any field of it.
      if (enabled) {
        record.set_null();
        WQRPC_CHECK(status, activity_.bound_zr_entity_id(record, 0));
      }
      if (prop_id == Tag::WQ_BOUND_ZR_RECORD) {
        if (enabled) {
          sink.record_zr_record(converted(record.connection_name()), converted(record.user_database_name()),
                                converted(record.entitydef_name()), converted(record.display_name()));
        } else {
          sink.record_empty(Tag::MPT_RESOURCE);
        }
        return;
      }
      std::string selector;
      // With the type "Defect", the display name "X12" and the user database "DB1" the selector is
      // "Defect/X12@DB1". The connection name is not part of it.
      if (enabled) {
        selector = std::string(record.entitydef_name()) + "/" + record.display_name() + "@" +
                   record.user_database_name();
      } else {
        SUM_String universal;
        WQRPC_CHECK(status, activity_.univ_selector(universal));
        selector = universal.string();
      }
      sink.record_ustring(converted(selector.c_str()));
      return;
    }
    case Tag::WQ_HEADLINE: {
      SUM_String title;
      WQRPC_CHECK(status, activity_.title(title));
      sink.record_native_string(title.string());
      return;
    }
    case Tag::WQ_ID: {
      SUM_String name;
      WQRPC_CHECK(status, activity_.name(name));
      sink.record_native_string(name.string());
      return;
    }
    // This test id answers normally with a fixed text, so it stays out of raise_test_failure.
    case Tag::TEAMPVT_TESTONLY_IREQ_EXCEPTION: sink.record_native_string(kIreqText); return;
    case Tag::TEAMPVT_TESTONLY_IMPLEMENTATION_ERROR_EXCEPTION:
    case Tag::TEAMPVT_TESTONLY_INTERNAL_ERROR_EXCEPTION:
    case Tag::TEAMPVT_TESTONLY_NOT_FOUND_EXCEPTION:
    case Tag::TEAMPVT_TESTONLY_PROPERTY_NOT_CURRENTLY_AVAILABLE_EXCEPTION:
    // The call does not return, so control never runs on into the default.
    case Tag::TEAMPVT_TESTONLY_REQUEST_FAILED_EXCEPTION: raise_test_failure(prop_id);
    default: OxaActivityBaseProps::fetch_prop(sink, prop_id);
  }
}

void OxaActivityProps::put_prop(TavRpc::BasePropValue& value) {
  WqStatus status("OxaActivityProps::put_prop");
  // Runs before the switch, so no case has to deal with an absent value. The second argument tells
  // whether the id is in the supported set.
  refuse_absent_value(value, supported_properties().count(value.prop_id()) != 0);
  switch (value.prop_id()) {
    case Tag::WQ_HEADLINE: {
      SUM_String headline;
      // An empty value is marked as used here and leaves headline as constructed, which is then
      // set like any other title.
      if (value.is_empty_value()) {
        value.mark_used();
      } else {
        const NativeString text(checked_put_value<Kesh::UString>(value, "PropValue<UString>"));
        // A null pointer from the conversion is replaced by an empty string before SUM_String is
        // built.
        headline = SUM_String(text.get() != nullptr ? text.get() : "");
      }
      // The failure is raised by hand and not through WQRPC_CHECK, so that it can carry the
      // catalogue message, whose argument is an empty string.
      status.status = activity_.set_title(headline, nullptr, 0);
      if (status.status != 0)
        status.raise(__FILE__, __LINE__,
                     Kesh::UMessage(wqrpc_catalogue, kProppatchFailed, Kesh::UMessage::Arg(Kesh::UString())));
      return;
    }
    case Tag::TEAMPVT_TESTONLY_IREQ_EXCEPTION: value.mark_used(); return;
    default: OxaActivityBaseProps::put_prop(value);
  }
}

}  // namespace WqRpc
