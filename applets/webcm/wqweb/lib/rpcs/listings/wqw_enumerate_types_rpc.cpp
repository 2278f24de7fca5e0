/*
 * Reads the arguments into the members and then lists types in the mode that the first argument
 * line chose. Replica mode fetches all types of one VOB, finds where each is defined, filters it
 * and sends a part. Element-list mode maps each element to its VOB and either runs that same
 * listing for it or looks up the one named type there. The senders read mtype_, filter_,
 * local_only_ and the element list, so the argument readers must have finished without error
 * before a sender runs. Errors travel in the shared status, not in return values alone.
 */
#include "applets/webcm/wqweb/lib/rpcs/listings/wqw_enumerate_types_rpc.h"

#include <cstdint>
#include <cstring>
#include <set>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_vobroot.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/types/vob_trigger.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_replica.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_EnumerateTypesRpc";

// wqw_rpcs texts.
enum { k_msg_no_vob = 111, k_msg_no_description = 119, k_msg_no_creation_time = 120, k_msg_type_info = 158 };
// Bits of filter_ that may be combined: 5 leaves out predefined and locked types and keeps
// obsolete ones.
enum { k_filter_predefined = 1, k_filter_obsolete = 2, k_filter_locked = 4 };
// The flag of the name look-up in element-list mode.
constexpr int k_resolve_flags = 25;

// Names are matched whole and with case by unmarshal_mtype; the code beside the name becomes
// mtype_ and is what the repository calls receive.
const struct {
  const char* name;
  int code;
} k_mtypes[] = {{"ACTIVITY", 27}, {"BRANCH", 14},  {"ELEM", 13},  {"HLINK", 16},
                {"LABEL", 20},    {"REPLICA", 18}, {"STATE", 29}, {"TRIGGER", 17}};

}  // namespace

void WQW_EnumerateTypesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  tbs_oid_t replica;
  std::memset(&replica, 0, sizeof replica);
  const Mode mode = unmarshal_args(replica);
  // The mode alone does not tell that the arguments were good: a VobUuid that does not parse still
  // gives REPLICA_MODE. The status has to be tested before the mode is used.
  if (!status()->is_ok()) return;
  if (mode == REPLICA_MODE) {
    send_response_from_replica_oid(replica);
  } else if (mode == ELEMENT_LIST_MODE) {
    send_response_from_element_list();
  }
}

// Takes the first line with next_arg, because its name is not known beforehand and decides how the
// others are read. The chosen reader then asks for the remaining lines by name. The mode is
// returned even when that reader failed.
WQW_EnumerateTypesRpc::Mode WQW_EnumerateTypesRpc::unmarshal_args(tbs_oid_t& replica) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  char* name = nullptr;
  char* value = nullptr;
  args.parser().next_arg(name, &value, *status());
  if (!status()->is_ok()) return NO_MODE;
  if (std::strcmp(name, "VobUuid") == 0) {
    unmarshal_args_with_replica_uuid(args, value, replica);
    return REPLICA_MODE;
  }
  if (std::strcmp(name, "ViewUuid") == 0) {
    unmarshal_args_with_view_uuid(args, value);
    return ELEMENT_LIST_MODE;
  }
  // A first line that chooses no mode lists nothing.
  wqw_refuse_argument(*status(), name);
  return NO_MODE;
}

// Turns the uuid text into the oid form that send_response_from_replica_oid expects, and stops
// before the other lines if the text is no uuid. This is the only reader that sets details_ from
// the request.
void WQW_EnumerateTypesRpc::unmarshal_args_with_replica_uuid(WQW_RpcArgs& args, const char* value,
                                                             tbs_oid_t& replica) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args_with_replica_uuid");
  tbs_uuid_t uuid;
  if (!status()->set_status(tbs_str_to_uuid(value, &uuid))) return;
  tbs_uuid_to_oid(&uuid, &replica);
  details_ = args.flag("FetchDetails");
  unmarshal_mtype(args);
  unmarshal_filter_args(args);
}

// Finds the view and its root first, because each Elem line is turned into a path with the help of
// that root. type_name_ stays a plain pointer that is read after args is gone, so its text must
// live longer than args.
void WQW_EnumerateTypesRpc::unmarshal_args_with_view_uuid(WQW_RpcArgs& args, const char* value) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args_with_view_uuid");
  SUM_Uuid uuid;
  SUM_View view;
  SUM_String root;
  if (!status()->set_status(SUM_Uuid::construct_from_string(value, uuid)) ||
      !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status()->set_status(view.view_root(root))) {
    return;
  }
  // The member keeps its own copy, since root ends with this method.
  view_root_ = root.string();
  unmarshal_mtype(args);
  type_name_ = args.text_lines("TypeName");
  unmarshal_filter_args(args);
  const int count = args.count("NumElems", 1);
  // The args.ok() test ends the loop at the first failed read instead of trying the rest of the
  // announced lines.
  for (int i = 0; i < count && args.ok(); ++i) {
    char path[1024];
    if (args.view_path("Elem", view_root_.c_str(), path)) elements_.emplace_back(path);
  }
  // A name that names its VOB (or is a selector) would look in another VOB than the element's; no type's
  // own name holds either character.
  if (args.ok() && type_name_ != nullptr && std::strpbrk(type_name_, "@:") != nullptr)
    args.invalid("TypeName");
}

// Looks the text up in k_mtypes. A text that matches no row, such as "branch" in lower case, sets
// WCM_STATUS_ERROR and leaves mtype_ as it was. The args.ok() test must stay ahead of the loop,
// which hands text to strcmp.
void WQW_EnumerateTypesRpc::unmarshal_mtype(WQW_RpcArgs& args) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_mtype");
  const char* text = args.text("MType");
  if (!args.ok()) return;
  for (const auto& m : k_mtypes) {
    if (std::strcmp(m.name, text) == 0) {
      mtype_ = m.code;
      return;
    }
  }
  status()->set_status(WCM_STATUS_ERROR);
}

void WQW_EnumerateTypesRpc::unmarshal_filter_args(WQW_RpcArgs& args) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_filter_args");
  filter_ = args.integer("FetchFilter");
  local_only_ = args.flag("FetchLocalonly");
}

// Runs the tests whose bit is set, in table order, and stops at the first that says yes or fails.
// With filter_ 6 the predefined test is passed over, is_obsolete is asked, and is_locked is asked
// only if the type is not obsolete.
bool WQW_EnumerateTypesRpc::filtered_out(const SUM_VobObject& type, const char* name) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "filtered_out");
  const struct {
    int bit;
    const char* why;
  } tests[] = {
      {k_filter_predefined, "WELL KNOWN"}, {k_filter_obsolete, "OBSOLETE"}, {k_filter_locked, "LOCKED"}};
  for (const auto& t : tests) {
    if ((filter_ & t.bit) == 0) continue;
    int answer = 0;
    const int code = t.bit == k_filter_predefined ? vob_obj_is_predefined(type.vob(), type.dbid(), &answer)
                     : t.bit == k_filter_obsolete ? type.is_obsolete(&answer)
                                                  : type.is_locked(&answer);
    // A failed test also answers true, so the type is not sent; the caller has to look at the
    // status to tell this from a real match.
    if (!status()->set_status(code)) return true;
    if (answer != 0) {
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("%s is %s...skipping", name, t.why);
      return true;
    }
  }
  return false;
}

// Fetches all ids and names in one call and then handles them one at a time: settle the defining
// VOB, filter, send. Element-list mode calls this too, once per VOB. An error in the middle ends
// the listing, with the earlier parts already sent.
void WQW_EnumerateTypesRpc::send_response_from_replica_oid(const tbs_oid_t& replica) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_from_replica_oid");
  const void* rpcs = _wqw_rpcs_lib_msg_table_adr();
  SUM_Vob vob;
  int code = SUM_Vob::construct_from_oid(replica, 1, vob);
  if (code != 0) {
    status()->format(rpcs, k_msg_no_vob);
    status()->set_status(code);
    return;
  }
  vob_dbid_t* ids = nullptr;
  char** names = nullptr;
  int count = 0;
  if (!status()->set_status(cmd_utl_get_types(pool()->get_area(), vob.handle(), mtype_,
                                              local_only_ ? CMD_UTL_TYPES_LOCAL_ONLY : 0, &ids, &names,
                                              &count))) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    const char* name = names[i];
    // These start as the listed VOB and its own id. For a global type both are replaced together,
    // and the steps after that use only this pair.
    vob_vob_h_t where = vob.handle();
    vob_dbid_t dbid = ids[i];
    if (dbid == 0) {
      // A global type: reported where it is defined.
      vob_dbid_t local = 0;
      code = vob_type_lookup(where, mtype_, name, &local);
      // If the name exists in this VOB, the search goes on from that local type. Any failure of
      // the look-up, not just a missing name, falls back to searching for the global type by name.
      code = code != 0 ? vob_utl_find_global_type(name, mtype_, where, 1, &where, &dbid)
                       : vob_type_find_gtype(where, local, &where, &dbid);
      if (code != 0) {
        status()->format(rpcs, k_msg_type_info, "finding global type", name);
        status()->set_status(code);
        return;
      }
      // A look-up that reports success but gives no id ends the listing, since the object built
      // below needs a real id.
      if (dbid == 0) {
        status()->format(rpcs, k_msg_type_info, "null dbid", name);
        status()->set_status(WCM_STATUS_ERROR);
        return;
      }
    }
    SUM_Vob defining;
    tbs_oid_t defining_oid;
    // The oid comes from where and not from the replica argument, so that the Uuid and Dbid of a
    // part belong to the same VOB.
    if (!status()->set_status(SUM_Vob::construct_from_handle(where, defining)) ||
        !status()->set_status(defining.replica_oid(defining_oid))) {
      return;
    }
    char oid_text[TBS_UUID_STR_SIZE];
    tbs_oid_to_dstr(&defining_oid, oid_text);
    const SUM_VobObject type(where, dbid);
    if (filtered_out(type, name)) {
      // With a bad status the true came from a failed test and ends the listing; otherwise the
      // type is merely left out.
      if (!status()->is_ok()) return;
      continue;
    }
    WQW_ResultPart part("TypeFound");
    part.add_header("Name", name);
    part.add_header("Uuid", oid_text);
    part.add_header_ulong("Dbid", dbid);
    if (details_) send_type_details(type, part);
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}

// Reads both values before adding either header, so a failure leaves the part without Description
// as well as without CreatedOn.
bool WQW_EnumerateTypesRpc::send_type_details(const SUM_VobObject& type, WQW_ResultPart& part) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_type_details");
  SUM_String description;
  int64_t created = 0;
  int code = type.description(description);
  if (code != 0) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_description);
    status()->set_status(code);
    return false;
  }
  code = type.creation_time(&created);
  if (code != 0) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_creation_time);
    status()->set_status(code);
    return false;
  }
  part.add_header("Description", description.string());
  // The value goes out as a signed 32-bit number: 2147483647 is unchanged, 2147483648 becomes
  // -2147483648.
  part.add_header_int("CreatedOn", static_cast<int32_t>(static_cast<uint32_t>(created & 0xffffffff)));
  return true;
}

// Goes from element to VOB root to replica. Without a type name it hands the replica to the
// listing above; with one it looks in the VOB itself first and then for a global type, and sends
// at most one part per VOB.
void WQW_EnumerateTypesRpc::send_response_from_element_list() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_from_element_list");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  std::set<std::string> vobs_done;
  // A null name and an empty one are treated alike.
  const bool all_types = type_name_ == nullptr || type_name_[0] == '\0';
  const int selector_kind = vob_utl_mtype_to_objsel_kind(mtype_);
  for (const std::string& element : elements_) {
    char vob_root[1024];
    if (!status()->set_status(cmd_utl_get_vobroot_dir(element.c_str(), sizeof vob_root, vob_root))) return;
    // The root directory is the key and is entered before any look-up, so a VOB that lacks the
    // type is not searched again for its next element.
    if (!vobs_done.insert(vob_root).second) continue;
    cmd_utl_replica_info_t* info = nullptr;
    if (!status()->set_status(cmd_utl_get_replica_info(vob_root, pool()->get_area(), &info))) return;
    if (all_types) {
      // Details are never sent in this mode; a failure here does not end the walk.
      details_ = false;
      send_response_from_replica_oid(info->replica_oid);
      // This status is the exception and ends the walk at once.
      if (status()->status() == 1055) return;
      continue;
    }
    // A kind without a selector word names no type of this VOB.
    vob_vob_h_t found_vob = nullptr;
    vob_dbid_t found = 0;
    // A selector kind of 0 becomes "not found" without a call. The global search below excludes it
    // as well, so such a VOB ends at the continue.
    int code = selector_kind == 0 ? TBS_ST_NOT_FOUND
                                  : vob_resolve_general(type_name_, selector_kind, info->vob, k_resolve_flags,
                                                        &found_vob, &found, 0, nullptr, nullptr, 0, nullptr);
    // Starts as this VOB's replica and is replaced only when the type turns out to be defined in
    // another VOB.
    tbs_oid_t where = info->replica_oid;
    if (code == TBS_ST_NOT_FOUND && selector_kind != 0) {
      // A global type of the administration repositories above, which the VOB may use: reported where it is
      // defined, as the listing of a VOB's types reports it.
      if (vob_utl_find_global_type(type_name_, mtype_, info->vob, 1, &found_vob, &found) != 0) continue;
      SUM_Vob defining;
      if (!status()->set_status(SUM_Vob::construct_from_handle(found_vob, defining)) ||
          !status()->set_status(defining.replica_oid(where))) {
        return;
      }
      // Clears the "not found" of the first search, which would otherwise make the next test drop
      // the type just found.
      code = 0;
    }
    if (code == TBS_ST_NOT_FOUND) continue;
    // Whatever is neither success nor "not found" ends the listing; parts for earlier VOBs have
    // already gone out.
    if (!status()->set_status(code)) return;
    char oid_text[TBS_UUID_STR_SIZE];
    WQW_ResultPart part("TypeFound");
    part.add_header("Name", type_name_);
    part.add_header("Uuid", tbs_oid_to_dstr(&where, oid_text));
    part.add_header_ulong("Dbid", found);
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}
