/*
 * Answers a property request for one repository. The arguments are first turned into a SUM_Vob,
 * its tag into a selector, and the selector into the object info that several of the groups are
 * read from. No group may run before unmarshal_args has succeeded, because the senders rely on the
 * members it fills. The general, tag and replica groups are gathered here, while custom
 * properties, lock and mastership are handed to WQW_PropertyGroups. The request's status steers
 * the flow: a group that leaves it failed keeps the later ones from being sent, and parts already
 * written stay in the response.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_vob_properties_rpc.h"

#include <string>

#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_replica.h"

namespace {

const char k_class[] = "WQW_GetVobPropertiesRpc";

// Bits of WhichCategories, which can be combined. The replicas bit is tested apart from the
// others, after the table in sendVobProperties, because that group also depends on the repository
// being replicated.
enum {
  k_general = 0x01,
  k_tag = 0x02,
  k_custom = 0x04,
  k_lock = 0x08,
  k_mastership = 0x10,
  k_replicas = 0x20,
};
enum { k_event_create = 1 };
// Fields of a VOB tag entry.
enum {
  k_fld_global_path = 2,
  k_fld_host = 3,
  k_fld_access = 6,
  k_fld_options = 7,
  k_fld_tag = 10,
  k_fld_comment = 11
};

}  // namespace

// The mask starts at 0, so no group is selected until unmarshal_args has reached its last step.
WQW_GetVobPropertiesRpc::WQW_GetVobPropertiesRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                                 WCM_Status* status, std::ostream* out, WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade), object_info_(), mask_(0) {}

// Goes from the uuid text to the view, from the view to its root, and from root and path to one
// joined name, whose object gives the repository handle. The first failing step returns its code.
// `view` is filled early, so it may be set even when the path then fails to resolve.
int WQW_GetVobPropertiesRpc::process_elem_scope(WQW_WQase&, const char* path, const char* view_uuid,
                                                SUM_Vob& vob, SUM_View& view) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "process_elem_scope");
  SUM_Uuid uuid;
  SUM_String root;
  if (int code = SUM_Uuid::construct_from_string(view_uuid, uuid)) return code;
  if (int code = SUM_View::construct_from_uuid(uuid, view)) return code;
  if (int code = view.view_root(root)) return code;
  char joined[1024];
  // A status of its own takes the facade's errors, and just the code is handed on to the caller.
  WCM_Status own;
  if (!WQW_WQase::get_view_pname(root.string(), path, joined, own)) return own.status();
  WQW_WQase::VobObjectInfo info;
  WQW_WQase::resolve_vob_obj(joined, true, info, own);
  if (!own.is_ok()) return own.status();
  return SUM_Vob::construct_from_handle(info.vob, vob);
}

// A view whose root cannot be found is not refused here: the probe status is dropped and the
// answer is false. The caller goes on to process_elem_scope, which meets the bad uuid again and
// returns its code.
bool WQW_GetVobPropertiesRpc::refuse_scope_leaving_view(const char* view_uuid, const char* scope,
                                                        WCM_Status& status) {
  SUM_String root;
  WCM_Status probe;
  WQW_WQase::uuid_to_viewroot(view_uuid, root, probe);
  if (!probe.is_ok() || !wqw_path_leaves_view(root.string(), scope)) return false;
  wqw_refuse_argument(status, "Scope");
  return true;
}

int WQW_GetVobPropertiesRpc::process_vob_uuid(const char* uuid_text, SUM_Vob& vob) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "process_vob_uuid");
  tbs_uuid_t uuid;
  if (int code = tbs_str_to_uuid(uuid_text, &uuid)) return code;
  tbs_oid_t oid;
  tbs_uuid_to_oid(&uuid, &oid);
  return SUM_Vob::construct_from_oid(oid, 1, vob);
}

// Fills vob_, selector_, object_info_ and mask_ in that order, each step needing the one before it
// to have succeeded. An early return leaves the reason in the status, which send_response_body
// tests.
void WQW_GetVobPropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* scope = args.optional_text("Scope");
  if (!args.ok()) return;
  if (scope != nullptr) {
    const char* view_uuid = args.text("ViewUuid");
    if (!args.ok()) return;
    // This must stay ahead of process_elem_scope, which would otherwise resolve a path outside the
    // view.
    if (refuse_scope_leaving_view(view_uuid, scope, *status())) return;
    // Needed as an output argument; the view itself is not used afterwards.
    SUM_View view;
    if (!status()->set_status(process_elem_scope(*facade(), scope, view_uuid, vob_, view))) return;
  } else {
    const char* vob_uuid = args.text("VobUuid");
    if (!args.ok() || !status()->set_status(process_vob_uuid(vob_uuid, vob_))) return;
  }
  // Both ways of naming the repository meet here, so from now on it makes no difference which one
  // the request used.
  SUM_String tag;
  if (!status()->set_status(vob_.tag(tag))) return;
  // A tag "/vobs/src" gives the selector "vob:/vobs/src", which names the repository object itself
  // and not an element in it.
  selector_ = SUM_String("vob:");
  selector_.append(tag.string());
  WQW_WQase::resolve_vob_obj(selector_.string(), false, object_info_, *status());
  if (!status()->is_ok()) return;
  mask_ = args.integer("WhichCategories");
}

void WQW_GetVobPropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  // Cleared again so that nothing check_rpcargs may have left in the status is taken for a failure
  // of the arguments.
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) sendVobProperties();
}

void WQW_GetVobPropertiesRpc::sendVobProperties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sendVobProperties");
  // The order of this table is the order of the groups in the response, whatever the order of the
  // bits in the request. A mask of 0x09 sends the general group and then the lock group.
  const struct {
    int bit;
    void (WQW_GetVobPropertiesRpc::*send)();
  } groups[] = {
      {k_general, &WQW_GetVobPropertiesRpc::send_general_properties},
      {k_tag, &WQW_GetVobPropertiesRpc::send_tag_properties},
      {k_custom, &WQW_GetVobPropertiesRpc::send_custom_properties},
      {k_lock, &WQW_GetVobPropertiesRpc::send_lock_properties},
      {k_mastership, &WQW_GetVobPropertiesRpc::send_mastership_properties},
  };
  for (const auto& group : groups) {
    if ((mask_ & group.bit) == 0) continue;
    (this->*group.send)();
    if (!status()->is_ok()) return;
  }
  bool replicated = false;
  // The replication query stands first in the condition so that it runs even when the replicas bit
  // is clear. Testing the mask first would hide a failure of the query from the client.
  if (status()->set_status(vob_.is_replicated(&replicated)) && (mask_ & k_replicas) != 0 && replicated) {
    send_replicas_properties();
  }
}

// Creation event, tag and schema version are all fetched before the part is built, so a failure
// sends no half-filled group.
void WQW_GetVobPropertiesRpc::send_general_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_general_properties");
  vob_event_info_t creation;
  SUM_String tag;
  int schema = 0;
  if (!status()->set_status(vob_obj_find_event(object_info_.vob, object_info_.dbid, k_event_create,
                                               pool()->get_area(), &creation)) ||
      !status()->set_status(vob_.tag(tag)) ||
      !status()->set_status(vob_ob_get_schema_version(vob_.handle(), &schema))) {
    return;
  }
  WQW_ResultPart part("GeneralProps");
  WQW_PropertyGroups::add_creation_headers(
      part, tag.string(), vob_utl_mtype_to_str(static_cast<int>(object_info_.kind)), creation);
  part.add_header_long("DbSchemaVersion", schema);
  WQW_PropertyGroups::write(*this, part, *status());
}

// Looks the tag up in the default region and copies the entry's fields into one part. The registry
// entry and the cursor belong to this method and have to be released on each way out once the
// look-up has run.
void WQW_GetVobPropertiesRpc::send_tag_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_tag_properties");
  SUM_String tag;
  const char* region = nullptr;
  if (!status()->set_status(vob_.tag(tag)) || !status()->set_status(rgy_get_default_region(&region))) return;
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t entry = nullptr;
  int found = 0;
  const int code =
      rgy_findbystring_entry(RGY_VOB_TAG, 0, region, k_fld_tag, tag.string(), &cursor, 1, &entry, &found);
  if (code != 0 || found == 0) {
    // A tag the default region does not know is no failure: the group is left out.
    if (cursor != nullptr) rgy_close_cursor(&cursor);
    // With code 0 and nothing found the status stays good and the next group follows; any other
    // code becomes the status and ends the response.
    status()->set_status(code);
    return;
  }
  // The positions matter: values[i] belongs to fields[i], so the global path is values[3] and the
  // comment values[4]. A change of order here must be made in the headers below as well.
  const int fields[] = {k_fld_host, k_fld_access, k_fld_options, k_fld_global_path, k_fld_comment};
  const char* values[5] = {};
  for (int i = 0; i < 5; ++i) {
    // A field the entry lacks is passed over and the loop goes on; any other error ends it.
    if (!status()->set_status(rgy_getstring_from_entry_const(entry, fields[i], &values[i])) &&
        !status()->is_not_found()) {
      break;
    }
  }
  WQW_ResultPart part("VobTag");
  // "Not found" may still be in the status when the last field was missing, for instance in an
  // entry without a comment, so it does not count as a failure here.
  const bool failed = !status()->is_ok() && !status()->is_not_found();
  if (!failed) {
    // The entry's texts live as long as it: the part takes copies.
    char host_path[1024] = "";
    // The look-up below gets the tag without its first character: "/vobs/src" goes in as
    // "vobs/src". The length test keeps the pointer inside the text when the tag is empty.
    char root[1024];
    tbs_uuid_t family;
    tbs_uuid_t replica;
    char host[64];
    char global_path[1024];
    char tag_region[1024];
    // Only the host path is used; a repository the look-up does not find leaves it empty.
    vob_utl_lookup_vob_prefix(tag.string() + (tag.length() > 0 ? 1 : 0), sizeof root, root, &family, &replica,
                              sizeof host, host, sizeof global_path, global_path, sizeof host_path, host_path,
                              sizeof tag_region, tag_region);
    part.add_header_string("Tag", tag);
    part.add_header("Region", region);
    part.add_header("Host", values[0]);
    part.add_header("HostPath", host_path);
    part.add_header("GlobalPath", values[3]);
    part.add_header("MountAccess", values[1]);
    part.add_header("MountOptions", values[2]);
    part.add_header("Description", values[4]);
  }
  // Released before the test of `failed`, so that both outcomes give up the entry and the cursor.
  rgy_delete_entry(entry);
  if (cursor != nullptr) rgy_close_cursor(&cursor);
  if (failed) return;
  // Clears a "not found" left by a missing field, which would otherwise stop the groups that
  // follow.
  status()->set_status(0);
  WQW_PropertyGroups::write(*this, part, *status());
}

void WQW_GetVobPropertiesRpc::send_custom_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_custom_properties");
  // send_custom takes a writable name, so it gets a copy from the pool instead of the text inside
  // selector_.
  char* name = WQW_RPC_STRDUP(*pool(), selector_.string(), *status());
  if (name == nullptr) return;
  WQW_PropertyGroups::send_custom(*this, *facade(), object_info_, name, "CustomAttrTypeValue", "CustomHLink",
                                  *pool(), *status());
}

void WQW_GetVobPropertiesRpc::send_lock_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_lock_properties");
  WQW_PropertyGroups::send_lock(*this, *facade(), object_info_, "LockProps", "LockExcludedUser", *pool(),
                                *status());
}

void WQW_GetVobPropertiesRpc::send_mastership_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_mastership_properties");
  WQW_PropertyGroups::send_mastership(*this, *facade(), object_info_, "Mastership", *status());
}

// The library returns two parallel arrays, so dbids[i] and names[i] describe the same replica.
// They are obtained with the pool's area, and nothing is freed here.
void WQW_GetVobPropertiesRpc::send_replicas_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_replicas_properties");
  vob_dbid_t* dbids = nullptr;
  char** names = nullptr;
  int count = 0;
  if (!status()->set_status(
          cmd_utl_get_replicas(pool()->get_area(), vob_.handle(), &dbids, &names, &count))) {
    return;
  }
  for (int i = 0; i < count; ++i) {
    int deleted = 0;
    if (!status()->set_status(vob_replica_is_deleted(vob_.handle(), dbids[i], &deleted))) continue;
    WQW_ResultPart part("Replicas");
    part.add_header("ReplicaName", names[i]);
    part.add_header("ReplicaDeleted", deleted != 0 ? "true" : "false");
    if (!WQW_PropertyGroups::write(*this, part, *status())) return;
  }
}
