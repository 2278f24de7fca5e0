/*
 * Resolves an activity selector and writes the property groups the request's mask asks for.
 * send_response_body fills the members in order: the arguments, the activity, its two possible
 * sides (oxa_activity_ and record_) and info_; the group methods then read these members and
 * report through the shared status. A null side means the activity lacks it, and the groups bound
 * to that side are skipped. The first bad status ends the response, with earlier parts already
 * sent.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_activity_properties_rpc.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetActivityPropertiesRpc";
enum { k_msg_no_name_resolver = 157 };
// The event kind of an object's creation.
constexpr int k_event_create = 1;
// What the names of change-set versions hold.
constexpr unsigned k_pathname_flags = 0xe60;

}  // namespace

void WQW_GetActivityPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  if (!unmarshal_args()) return;
  if (selector_.length() == 0) return;
  if (!status()->set_status(WQW_CommonActivity::construct_from_selector(
          selector_.string(), activity_, view_.is_null() ? nullptr : &view_))) {
    return;
  }
  // A missing side is no error: the member is put back to null, which the later code tests, and
  // the status keeps its 0. Any other failure code ends the request.
  int code = activity_.oxa_activity(oxa_activity_);
  if (code == TBS_ST_NOT_FOUND) {
    oxa_activity_ = SUM_Activity();
  } else if (!status()->set_status(code)) {
    return;
  }
  code = activity_.zr_entity(record_);
  if (code == TBS_ST_NOT_FOUND) {
    record_.set_null();
  } else if (!status()->set_status(code)) {
    return;
  }
  // info_ describes the activity's VOB object, so it is filled only with an activity side; the
  // general, custom and lock groups read it under the same condition.
  if (!oxa_activity_.is_null() && !status()->set_status(activity_.get_vob_object(info_))) return;
  if (!oxa_activity_.is_null() || !record_.is_null()) send_activity_properties();
}

bool WQW_GetActivityPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* scope = args.text("Scope");
  if (!args.ok()) return false;
  selector_ = SUM_String(scope);
  // A given ViewUuid must parse and name a view, or the request ends before any part; left out,
  // view_ stays null and naming_view falls back to the temporary view.
  if (const char* view_uuid = args.optional_text("ViewUuid")) {
    SUM_Uuid uuid;
    if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
        !status()->set_status(SUM_View::construct_from_uuid(uuid, view_))) {
      return false;
    }
  }
  const char* mask = args.text("WhichCategories");
  if (!args.ok()) return false;
  // atoi gives 0 for text that does not start with a number, which selects no group; "6" selects 4
  // + 2, the mastership and change-set groups.
  mask_ = std::atoi(mask);
  return true;
}

void WQW_GetActivityPropertiesRpc::send_activity_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_activity_properties");
  const bool oxa = !oxa_activity_.is_null();
  const bool zr = !record_.is_null();
  // Row order is the order of the parts sent. A mask of 63 on an activity with no record runs
  // every row but the last; on a record with no activity it runs only general, mastership and the
  // record group.
  const struct {
    int bit;
    bool condition;
    void (WQW_GetActivityPropertiesRpc::*send)();
  } groups[] = {
      {CATEGORY_GENERAL, true, &WQW_GetActivityPropertiesRpc::send_general_properties},
      {CATEGORY_CHANGE_SET, oxa, &WQW_GetActivityPropertiesRpc::send_changeset_properties},
      {CATEGORY_MASTERSHIP, true, &WQW_GetActivityPropertiesRpc::send_mastership_properties},
      {CATEGORY_CUSTOM, oxa, &WQW_GetActivityPropertiesRpc::send_custom_properties},
      {CATEGORY_LOCK, oxa, &WQW_GetActivityPropertiesRpc::send_lock_properties},
      {CATEGORY_ZR, zr, &WQW_GetActivityPropertiesRpc::send_ZR_properties},
  };
  for (const auto& group : groups) {
    if ((mask_ & group.bit) == 0 || !group.condition) continue;
    (this->*group.send)();
    if (!status()->is_ok()) return;
  }
}

void WQW_GetActivityPropertiesRpc::send_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  SUM_String headline;
  SUM_String name;
  if (!status()->set_status(activity_.headline(headline)) || !status()->set_status(activity_.name(name)))
    return;
  SUM_String stream_name;
  SUM_String project_name;
  const char* kind = "";
  // Zeroed, because a record without an activity skips the event lookup and still sends these
  // fields, with CreatedOn 0.
  vob_event_info_t creation{};
  if (!oxa_activity_.is_null()) {
    SUM_Stream stream;
    SUM_Project project;
    if (!status()->set_status(oxa_activity_.stream(stream)) ||
        !status()->set_status(stream.title(stream_name)) || !status()->set_status(stream.project(project)) ||
        !status()->set_status(project.title(project_name))) {
      return;
    }
    kind = vob_utl_mtype_to_str(static_cast<int>(info_.kind));
    if (!status()->set_status(
            vob_obj_find_event(info_.vob, info_.dbid, k_event_create, pool()->get_area(), &creation))) {
      return;
    }
  }
  WQW_ResultPart part("ActGeneralProperties");
  part.add_header_string("Headline", headline);
  part.add_header_string("ID", name);
  part.add_header("Kind", kind != nullptr ? kind : "");
  part.add_header_string("StreamName", stream_name);
  part.add_header_string("ProjectName", project_name);
  part.add_header("ViewTag", "");
  part.add_header("CreatedUser", creation.user);
  part.add_header("CreatedGroup", creation.group);
  part.add_header_int64("CreatedOn", creation.time);
  // Tells which sides exist: 1 for the activity alone, 2 for the record alone, 3 for both; 0
  // cannot occur, as send_response_body stops when both are null.
  part.add_header_int("PropertyTypes", (oxa_activity_.is_null() ? 0 : 1) + (record_.is_null() ? 0 : 2));
  WQW_PropertyGroups::write(*this, part, *status());
}

// The version loop has many early returns; keeping it in a method of its own lets the removal
// follow every one of them.
void WQW_GetActivityPropertiesRpc::send_changeset_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_changeset_properties");
  send_changeset_versions();
  remove_name_resolver_view();
}

void WQW_GetActivityPropertiesRpc::send_changeset_versions() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_changeset_versions");
  bool has_change_set = false;
  if (!status()->set_status(oxa_activity_.has_change_set(&has_change_set)) || !has_change_set) return;
  SUM_VersionList versions;
  if (!status()->set_status(oxa_activity_.change_set(versions))) return;
  const char* separator = facade()->get_ver_ext_string();
  // std::string must not be built from a null pointer. An empty separator turns the split below
  // off, where find would otherwise match at position 0 of every name.
  const std::string sep = separator != nullptr ? separator : "";
  for (const SUM_Version& version : versions) {
    vob_dbid_t element_dbid = 0;
    bool checked_out = false;
    if (!status()->set_status(vob_ver_get_elem(version.vob(), version.dbid(), &element_dbid)) ||
        !status()->set_status(version.is_checked_out(&checked_out))) {
      return;
    }
    long number = 0;
    SUM_View view;
    if (checked_out) {
      // A checked-out version is named in the view that holds the checkout, whatever ViewUuid
      // says, and its number stays 0.
      vob_ckout_info_t checkout{};
      if (!status()->set_status(vob_ver_get_ckout_info(version.vob(), version.dbid(), &checkout)) ||
          !status()->set_status(SUM_View::construct_from_uuid(SUM_Uuid(checkout.view), view))) {
        return;
      }
    } else {
      if (!status()->set_status(version.version_number(&number))) return;
      if (!naming_view(view)) return;
    }
    SUM_String tag;
    SUM_Uuid view_uuid;
    SUM_Element element;
    SUM_String pathname;
    char idstr[1024] = {};
    tbs_uuid_t replica;
    if (!status()->set_status(view.tag(tag)) || !status()->set_status(view.uuid(view_uuid)) ||
        !status()->set_status(version.element(element)) ||
        !status()->set_status(element.pathname(view, k_pathname_flags, pathname)) ||
        !status()->set_status(vob_ver_get_idstr(version.vob(), version.dbid(), sizeof idstr, idstr)) ||
        !status()->set_status(vob_ob_get_replica_uuid(version.vob(), &replica))) {
      return;
    }
    // The element's name, and the version's name from the separator on.
    std::string element_name = pathname.string();
    // If the separator is "@@", a pathname "src/a.c@@" splits at 7: version_name becomes "@@",
    // element_name is cut to "src/a.c", and an idstr of "/main/3" makes the version "@@/main/3".
    // When more follows the separator, element_name keeps its full length and idstr is added to
    // that longer tail. Without a separator the version name is idstr alone.
    std::string version_name;
    const size_t at = sep.empty() ? std::string::npos : element_name.find(sep);
    if (at != std::string::npos) {
      version_name = element_name.substr(at);
      if (version_name == sep) element_name.resize(at);
    }
    version_name += idstr;
    char view_uuid_text[TBS_UUID_STR_SIZE];
    char replica_text[TBS_UUID_STR_SIZE];
    WQW_ResultPart part("ActChangeSetProperties");
    part.add_header("ElementName", element_name.c_str());
    part.add_header_ulong("ElementDbid", element.dbid());
    part.add_header("ReplicaUuid", tbs_uuid_to_str(&replica, replica_text));
    part.add_header("CheckedOut", checked_out ? "true" : "false");
    part.add_header_long("VersionNumber", checked_out ? 0 : number);
    part.add_header("VersionName", version_name.c_str());
    part.add_header_ulong("Dbid", version.dbid());
    part.add_header_string("ViewTag", tag);
    part.add_header("Uuid", tbs_uuid_to_str(&view_uuid.uuid(), view_uuid_text));
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}

// False comes back only when the stream cannot be read. A temporary view that could not be made is
// still handed out, null, with true.
bool WQW_GetActivityPropertiesRpc::naming_view(SUM_View& out) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "naming_view");
  if (!view_.is_null()) {
    out = view_;
    return true;
  }
  if (!resolver_tried_) {
    // Set before the attempt, so one request tries at most once to make the view and its versions
    // share the result.
    resolver_tried_ = true;
    SUM_Stream stream;
    if (!status()->set_status(oxa_activity_.stream(stream))) return false;
    get_name_resolver_view(stream, true, &resolver_made_, &resolver_view_, status());
    if (resolver_view_.is_null()) {
      // The first call on the missing view gives the status.
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_name_resolver);
    }
  }
  out = resolver_view_;
  return true;
}

void WQW_GetActivityPropertiesRpc::remove_name_resolver_view() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_name_resolver_view");
  // Only a view made for this request is removed; with a ViewUuid, naming_view returns before
  // resolver_made_ can be set.
  if (!resolver_made_) return;
  // Remembered before the cleanup starts: at the end a good group is put back to 0, while an
  // earlier failure is not cleared.
  const bool complete = status()->is_ok();
  SUM_String root;
  if (int code = resolver_view_.view_root(root)) {
    status()->set_status(code);
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1))
    trace.writeTrace("Removing view with root %s", root.string());
  // A status of its own keeps a failed removal out of the response, whose parts are already
  // written.
  WCM_Status removal;
  facade()->remove_view(root.string(), true, *pool(), removal);
  // resolver_tried_ stays set, so a later naming_view call would get a null view; the change-set
  // loop must remain its last user.
  resolver_made_ = false;
  resolver_view_ = SUM_View();
  if (complete) status()->set_status(0);
}

void WQW_GetActivityPropertiesRpc::send_mastership_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_mastership_properties");
  const struct {
    const char* part;
    int (WQW_CommonActivity::*read)(int&, SUM_String&, SUM_String&);
  } kinds[] = {
      {"ActOXAMastershipProperties", &WQW_CommonActivity::get_oxa_mastership_properties},
      {"ActZRMastershipProperties", &WQW_CommonActivity::get_zr_mastership_properties},
  };
  for (const auto& kind : kinds) {
    // Declared inside the loop so that values read for the activity side cannot show up in the
    // record's part.
    int replicated = 0;
    SUM_String master;
    SUM_String current;
    // A side the activity does not have is sent empty.
    (activity_.*kind.read)(replicated, master, current);
    WQW_ResultPart part(kind.part);
    part.add_header_string("CurrentReplica", current);
    part.add_header_string("MasterReplica", master);
    part.add_header("IsReplicated", replicated != 0 ? "true" : "false");
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}

void WQW_GetActivityPropertiesRpc::send_custom_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_custom_properties");
  char* name = WQW_RPC_STRDUP(*pool(), selector_.string(), *status());
  if (name == nullptr) return;
  WQW_PropertyGroups::send_custom(*this, *facade(), info_, name, "ActCustomAttrProperties", "ActCustomHlink",
                                  *pool(), *status());
}

void WQW_GetActivityPropertiesRpc::send_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_lock_properties");
  WQW_PropertyGroups::send_lock(*this, *facade(), info_, "ActLockProperties", "ActLockExcludedUser", *pool(),
                                *status());
}

void WQW_GetActivityPropertiesRpc::send_ZR_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_ZR_properties");
  std::string headline;
  // The call yields headline and owner together; only the owner is sent here, as the general group
  // takes its headline from activity_.
  std::string owner;
  // The owner goes out empty when the record cannot be read.
  CMarlo_CA_GetInfo::GetZREntityProperties(record_, headline, owner);
  WQW_ResultPart part("ActZRProperties");
  part.add_header("ZRRecordType", record_.entitydef_name());
  part.add_header("ZROwner", owner.c_str());
  WQW_PropertyGroups::write(*this, part, *status());
}
