/*
 * Labels versions of listed elements in a web view with one cmd_mklabel call and, for a replace,
 * reports which versions held the label before. unmarshal_args puts each joined path into
 * element_names_ for the command and, when replace_ is set, the resolved element into
 * element_list_. makeLabelType gathers the labelled versions of those elements before it runs the
 * command and writes the result parts after it succeeds. A failure while reading arguments keeps
 * makeLabelType from running, so it works on complete lists.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_apply_label_rpc.h"

#include <cstring>
#include <memory>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_mklabel.h"
#include "platform/vcstore/vob/vob_ob.h"

namespace {

const char k_class[] = "WQW_ApplyLabelRpc";

// "Label type "%s" could not be applied to one or more Wiqmar versions.\n"
constexpr int k_msg_label_failed = 126;

}  // namespace

void WQW_ApplyLabelRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) makeLabelType();
}

void WQW_ApplyLabelRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  args.view(view_);
  if (!args.ok() || !status()->set_status(view_.view_root(view_root_))) return;
  const char* selector = args.text("Selector");
  if (!args.ok()) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("LabelType selector is %s", selector);
  if (!status()->set_status(SUM_LabelType::construct_from_selector(selector, SUM_Vob(), 0, label_type_)))
    return;
  version_string_ = args.optional_text("VersionString");
  follow_ = args.flag("Follow");
  recurse_ = args.flag("Recurse");
  replace_ = args.flag("Replace");
  comment_ = args.text("Comment");
  const int count = args.count("NumElements", 1);
  const char* root = view_root_.string();
  for (int i = 0; i < count && args.ok(); ++i) {
    const char* value = args.text("PerElementList");
    if (!args.ok()) return;
    // The path must stay in the view: ".." or a link leading out is refused before anything is named.
    if (wqw_path_leaves_view(root, value)) {
      wqw_refuse_argument(*status(), "PerElementList");
      return;
    }
    char joined[1024];
    if (!WQW_WQase::get_view_pname(root, value, joined, *status())) return;
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Element name[%d] = %s", i, joined);
    char* name = WQW_RPC_STRDUP(*pool(), joined, *status());
    if (name == nullptr) return;
    element_names_.push_back(name);
    // The element itself is needed just to find the versions that held the label, so a plain apply
    // skips the look-ups below.
    if (!replace_) continue;
    char suffix[1024];
    if (!wqw_element_suffix(*facade(), root, value, suffix, *status())) return;
    char element_name[1024];
    // The resolver gets the joined path with the suffix appended. A result too long for the buffer
    // ends the request, since a cut-off name could resolve to another object.
    if (strutl_cpy_buf(element_name, joined, sizeof element_name) != 0 ||
        strutl_concat(element_name, suffix, sizeof element_name) != 0) {
      status()->set_status(WCM_STATUS_PATH_TOO_LONG);
      return;
    }
    WQW_WQase::VobObjectInfo info;
    WQW_WQase::resolve_vob_obj(element_name, true, info, *status());
    if (!status()->is_ok()) return;
    element_list_.append(SUM_Element(info.vob, info.element_dbid));
  }
}

// A failed look-up leaves the request status alone: the version is missing from the report, and
// the label command still runs.
bool WQW_ApplyLabelRpc::element_in_list(const SUM_Version& version) const {
  SUM_Element element;
  if (version.element(element) != 0) return false;
  return element_list_.contains(element);
}

// Creates no label type: it takes the name of the existing one and applies that label.
void WQW_ApplyLabelRpc::makeLabelType() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "makeLabelType");
  SUM_String name;
  if (!status()->set_status(label_type_.name(name))) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Label type name is %s", name.string());
  SUM_VersionList moved;
  if (replace_) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Replace is true");
    SUM_VersionIter* raw = nullptr;
    if (!status()->set_status(label_type_.labeled_versions(raw))) return;
    // Owns the iterator from here on, so each return below frees it.
    std::unique_ptr<SUM_VersionIter> versions(raw);
    if (!status()->set_status(versions->start())) return;
    for (; !versions->at_end(); versions->advance()) {
      const SUM_Version version = versions->current();
      // Gathered before the command, because afterwards the label no longer shows where it was. If
      // an element's version with dbid 40 holds the label and the command moves it to dbid 52, the
      // part carries Dbid 40. Elements that Recurse reaches below a listed folder are not in
      // element_list_ unless listed themselves.
      if (element_in_list(version)) moved.append(version);
    }
  }
  cmd_mklabel_args_t command{};
  command.kind = CMD_MKLABEL_KIND;
  command.area = pool()->get_area();
  command.names = element_names_.data();
  command.count = static_cast<int>(element_names_.size());
  command.version = version_string_;
  command.label_type = name.string();
  command.recurse = recurse_ ? 1 : 0;
  command.follow = follow_ ? 1 : 0;
  command.comment = comment_;
  command.replace = replace_ ? 1 : 0;
  if (!status()->set_status(cmd_mklabel(&command))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_label_failed, name.string());
    return;
  }
  // Without Replace the list is empty and no part is written. The labels are already attached
  // here, so a failed replica look-up ends the remaining parts but undoes nothing.
  for (const SUM_Version& version : moved) {
    tbs_uuid_t replica;
    if (!status()->set_status(vob_ob_get_replica_uuid(version.vob(), &replica))) return;
    char text[TBS_UUID_STR_SIZE];
    WQW_ResultPart part("VersionHandle");
    part.add_header("Uuid", tbs_uuid_to_str(&replica, text));
    part.add_header_ulong("Dbid", version.dbid());
    write_part(part, false);
  }
}
