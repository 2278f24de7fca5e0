/*
 * Turns one request into a single cmd_mkattr call that attaches an attribute to one object.
 * send_response_body checks the arguments, lets unmarshal_args store them in the members, and runs
 * applyAttribute only while the status is good. The object is named either by a path, held in
 * element_path_ with by_path_ set, or by selector_. An Elem argument takes precedence, and
 * Selector is then not read.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_apply_attribute_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_vob_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/cmd/cmd_mkattr.h"
#include "platform/vcstore/vob/vob_selector.h"

namespace {

const char k_class[] = "WQW_ApplyAttributeRpc";

}  // namespace

void WQW_ApplyAttributeRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) applyAttribute();
}

void WQW_ApplyAttributeRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  type_name_ = args.text("TypeName");
  if (!args.ok()) return;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1))
    trace.writeTrace("Attribute type selector is %s", type_name_);
  // has_value_ keeps an absent Value apart from an empty one, since value_ is an empty string in
  // both cases.
  const char* value = args.optional_text("Value");
  if (value != nullptr) {
    value_ = SUM_String(value);
    has_value_ = true;
  }
  version_string_ = args.optional_text("VersionString");
  default_ = args.flag("Default");
  recurse_ = args.flag("Recurse");
  replace_ = args.flag("Replace");
  comment_ = args.text_lines("Comment");
  const char* view_uuid = args.optional_text("ViewUuid");
  if (!args.ok()) return;
  // Without ViewUuid the root stays empty, the containment test below is skipped, and Elem is
  // joined to that empty root.
  if (view_uuid != nullptr) {
    WQW_WQase::uuid_to_viewroot(view_uuid, view_root_, *status());
    if (!status()->is_ok()) return;
  }
  const char* element = args.optional_text("Elem");
  if (!args.ok()) return;
  if (element != nullptr) {
    // A path below a view must stay in it: ".." or a link leading out is refused before anything is named.
    if (view_uuid != nullptr && wqw_path_leaves_view(view_root_.string(), element)) {
      wqw_refuse_argument(*status(), "Elem");
      return;
    }
    char joined[1024];
    if (!WQW_WQase::get_view_pname(view_root_.string(), element, joined, *status())) return;
    // joined ends with this call while applyAttribute reads the path later, hence the copy in the
    // pool.
    element_path_ = WQW_RPC_STRDUP(*pool(), joined, *status());
    by_path_ = true;
    return;
  }
  selector_ = args.text("Selector");
  if (!args.ok()) return;
  int kind = 0;
  char name[1024];
  char vob_tag[1024];
  // A selector that does not parse, or is of another kind, is no error here: it goes to the
  // command as sent. For a repository uuid, name holds the uuid text, process_vob_uuid finds the
  // repository, and its tag makes the new selector.
  if (vob_utl_parse_objsel(selector_, 0, &kind, sizeof name, name, sizeof vob_tag, vob_tag) != 0 ||
      kind != VOB_OBJSEL_VOBUUID) {
    return;
  }
  // A repository named by its uuid reaches the command by its tag.
  SUM_Vob vob;
  SUM_String tag;
  if (!status()->set_status(WQW_GetVobPropertiesRpc::process_vob_uuid(name, vob)) ||
      !status()->set_status(vob.tag(tag))) {
    return;
  }
  char by_tag[1024];
  if (!status()->set_status(
          vob_utl_create_objsel(VOB_OBJSEL_VOB, tag.string(), nullptr, sizeof by_tag, by_tag))) {
    return;
  }
  selector_ = WQW_RPC_STRDUP(*pool(), by_tag, *status());
}

void WQW_ApplyAttributeRpc::applyAttribute() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "applyAttribute");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("Attribute type name is %s", type_name_);
  const char* name = by_path_ ? element_path_ : selector_;
  cmd_mkattr_args_t command{};
  command.kind = CMD_MKATTR_KIND;
  command.area = pool()->get_area();
  command.names = &name;
  command.count = 1;
  command.pname = by_path_ ? 1 : 0;
  command.attr_type = type_name_;
  // Default wins over a Value that was also sent. An empty Value still counts as sent, whereas an
  // empty version or comment below is passed as null, just like an absent one.
  command.value = !default_ && has_value_ ? value_.string() : nullptr;
  command.version = version_string_ != nullptr && version_string_[0] != '\0' ? version_string_ : nullptr;
  command.use_default = default_ ? 1 : 0;
  command.recurse = recurse_ ? 1 : 0;
  command.replace = replace_ ? 1 : 0;
  command.comment = comment_ != nullptr && comment_[0] != '\0' ? comment_ : nullptr;
  status()->set_status(cmd_mkattr(&command));
}
