/*
 * Lists the repositories in which a label type can be used. The selector is resolved to a label
 * type, whose scope decides the list: its own repository alone, or an administration repository
 * with everything found below it. The collected repositories are then converted to registry tags,
 * the tags to directory entries, and each entry is written as one part. A failing step leaves its
 * code in the status, and later steps are skipped.
 */
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_labeltype_properties_rpc.h"

#include <set>
#include <vector>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_property_groups.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_admin.h"

namespace {

const char k_class[] = "WQW_GetLabeltypePropertiesRpc";
// wqw_rpcs text of a VOB whose object cannot be had.
constexpr int k_msg_no_vob_object = 118;
// The only bit that is tested; a mask without it gives an empty body and a status of 0.
constexpr int k_category_voblist = 0x01;

}  // namespace

void WQW_GetLabeltypePropertiesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  if (!status()->set_status(
          SUM_LabelType::construct_from_selector(selector_.string(), SUM_Vob(), 0, label_type_))) {
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Successfully created label type object");
  send_properties();
}

// Both arguments are read before ok() is asked, so one test covers them, and selector is used only
// after it has passed.
void WQW_GetLabeltypePropertiesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* selector = args.text("Selector");
  categories_ = args.integer("WhichCategories");
  if (args.ok()) selector_.assign(selector);
}

void WQW_GetLabeltypePropertiesRpc::send_properties() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_properties");
  if ((categories_ & k_category_voblist) != 0) send_voblist();
}

// Builds the full repository list before writing anything, so a failure during the walk sends no
// parts.
void WQW_GetLabeltypePropertiesRpc::send_voblist() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_voblist");
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  int globalness = VOB_TYPE_SCOPE_NONE;
  if (!status()->set_status(vob_type_get_globalness(label_type_.vob(), label_type_.dbid(), &globalness)))
    return;
  if (tracing) trace.writeTrace("Successfully checked globalness");
  SUM_Vob vob;
  if (!status()->set_status(SUM_Vob::construct_from_handle(label_type_.vob(), vob))) return;
  SUM_VobList vobs;
  if (globalness == VOB_TYPE_SCOPE_NONE) {
    if (tracing) trace.writeTrace("Local type");
    vobs.append(vob);
  } else {
    // A global type, or a repository's local copy of one: every repository of the hierarchy can use it.
    if (tracing) trace.writeTrace("Global type");
    bool is_admin = false;
    if (!status()->set_status(vob.is_admin_vob(&is_admin))) return;
    // Starts as a copy of the type's own repository, which is already right when that one is the
    // administration repository; otherwise admin_vob replaces it.
    SUM_Vob admin = vob;
    if (is_admin) {
      if (tracing) trace.writeTrace("Is admin vob");
    } else if (!status()->set_status(vob.admin_vob(1, admin))) {
      return;
    }
    vobs.append(admin);
    // Every repository below the administration repository can use the type: the clients of each
    // administration repository met are walked in turn, so a hierarchy of three levels lists all of them.
    std::vector<SUM_Vob> pending{admin};
    // Handles already listed. Without this set a repository reached by two routes would be listed
    // twice, and a cycle of links would keep the walk from ending.
    std::set<vob_vob_h_t> seen{admin.handle()};
    // Breadth-first walk by index, because push_back in the body may move the vector's storage and
    // would invalidate iterators. If A has clients B and C, and B has client D, pending grows from
    // A to A, B, C, D, and the loop ends after D adds nothing.
    for (size_t next = 0; next < pending.size(); ++next) {
      vob_dbid_t object = 0;
      if (!status()->set_status(pending[next].wk_obj(VOB_WK_VOB_OBJECT, &object))) {
        // The status already holds the failure; this call supplies the message for it.
        status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_vob_object);
        return;
      }
      std::vector<SUM_VobObject> clients;
      // Clients are found through the administration hyperlinks attached to the repository's own
      // object, which is why that object was looked up first.
      if (!status()->set_status(SUM_VobObject(pending[next], object)
                                    .hyperlinked_objects(VOB_WK_ADMIN_VOB_HLTYPE, 0, clients))) {
        return;
      }
      for (const SUM_VobObject& client : clients) {
        // insert reports false in second for a handle already present, so that client is skipped.
        if (!seen.insert(client.vob()).second) continue;
        if (tracing) trace.writeTrace("adding a vob");
        SUM_Vob client_vob;
        if (!status()->set_status(SUM_Vob::construct_from_handle(client.vob(), client_vob))) return;
        // The client goes on both lists: vobs is the answer, pending makes its own clients get
        // visited later.
        vobs.append(client_vob);
        pending.push_back(client_vob);
      }
    }
  }
  WQW_WQase::VobTagEntry* tags = nullptr;
  int count = 0;
  facade()->get_vob_tag_list_for_lbtype(*pool(), vobs, &tags, count, *status());
  // No tags is a valid result: the response has no parts and the status stays ok.
  if (!status()->is_ok() || count == 0) return;
  WQW_WQase::DirEntry* entries = nullptr;
  SUM_String root("");
  facade()->get_directories_for_vobs(count, tags, root, *pool(), &entries, *status());
  if (!status()->is_ok() || entries == nullptr) return;
  // count comes from the tag list and also bounds entries, which was made from those tags. The
  // first failed write ends the loop.
  for (int i = 0; i < count && status()->is_ok(); ++i) send_one_vob(entries[i]);
}

void WQW_GetLabeltypePropertiesRpc::send_one_vob(const WQW_WQase::DirEntry& entry) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_one_vob");
  WQW_ResultPart part("SubDirectory");
  part.add_header("SubDirectory", entry.name);
  // The description adds its headers to the same part, after the tag.
  entry.description.marshal(part, false);
  WQW_PropertyGroups::write(*this, part, *status());
}
