/*
 * Sends one checked-out version as a response part, working from a checkout record that is either
 * read in the constructor or handed in by the caller. The record supplies the predecessor, the
 * reserved flag and the view; creator, comment, time and activity are read when marshal runs. A
 * failed view lookup is the one failure that makes marshal return without writing the part.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/checkout_node.h"

#include <cstdint>
#include <cstring>

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_uuid.h"

namespace {

const char k_class[] = "CheckoutNode";

}  // namespace

CheckoutNode::CheckoutNode(const SUM_Version& version, WCM_Status& status) : VersionNode(version, status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "CheckoutNode");
  // Zeroed before the read, because marshal uses the record's fields without testing
  // record_valid_.
  std::memset(&record_, 0, sizeof record_);
  if (status.set_status(vob_ver_get_ckout_info(version.vob(), version.dbid(), &record_))) {
    record_valid_ = true;
  } else {
    VTREE_INT_ERROR();
  }
}

CheckoutNode::CheckoutNode(const SUM_Version& version, const vob_ckout_info_t& record, WCM_Status& status)
    : VersionNode(version, status), record_(record), record_valid_(true) {}

CheckoutNode::~CheckoutNode() = default;

// The constructor has already reported the failed read, so an invalid record does not set the
// status again here.
vob_dbid_t CheckoutNode::get_rootward_dbid() {
  if (!record_valid_) {
    VTREE_INT_ERROR();
    return 0;
  }
  return record_.predecessor;
}

bool CheckoutNode::view_tag(std::string& tag) const {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "view_tag");
  SUM_View view;
  const int code = SUM_View::construct_from_uuid(SUM_Uuid(record_.view), view);
  // A view removed since its checkout was made is known by the record alone.
  if (code != 0 && code != WCM_STATUS_NOT_FOUND) {
    status().set_status(code);
    VTREE_INT_ERROR();
    return false;
  }
  SUM_String text;
  // Neither a view that was not found nor a tag that cannot be read is put in the status; both go
  // on to the substitute names below.
  if (code == 0 && view.tag(text) == 0 && text.length() > 0) {
    tag = text.string();
    return true;
  }
  // Host "h1" with storage "/v/a" gives "h1:/v/a"; if either one is empty, the uuid is used
  // instead.
  if (record_.view_host[0] != '\0' && record_.view_storage[0] != '\0') {
    tag = std::string(record_.view_host) + ":" + record_.view_storage;
  } else {
    char uuid[TBS_UUID_STR_SIZE];
    tag = std::string("uuid:") + tbs_uuid_to_str(&record_.view, uuid);
  }
  return true;
}

void CheckoutNode::marshal(WQW_RpcResponse& response) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "marshal");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("marshalling checkout %s", get_name());
  const unsigned long rootward = get_rootward_dbid();
  std::string creator;
  std::string comment;
  const int event_code = read_creation_event(version_, creator, comment);
  const int64_t created = read_creation_time(version_);
  std::string tag;
  // Returning here keeps the lookup's code as the last one in the status; the activity read below
  // could overwrite it.
  if (!view_tag(tag)) return;
  const std::string activity = activity_selector();
  std::string body;
  add_body(comment, event_code, body);
  WQW_ResultPart part("CheckoutNode", body.data(), static_cast<int64_t>(body.size()));
  part.add_header_ulong("Dbid", static_cast<unsigned long>(version_.dbid()));
  part.add_header_ulong("RootwardDbid", rootward);
  // Only the exact value 1 is sent as reserved.
  part.add_header_bool("IsReserved", record_.reserved == 1);
  part.add_header("Creator", creator.c_str());
  part.add_header_int64("CreationTime", created);
  part.add_header_uuid("ViewUuid", SUM_Uuid(record_.view));
  part.add_header("ViewTag", tag.c_str());
  if (!activity.empty()) part.add_header("ActivitySelector", activity.c_str());
  write_node_part(response, part);
}
