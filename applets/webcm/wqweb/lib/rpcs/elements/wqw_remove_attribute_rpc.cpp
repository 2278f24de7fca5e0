/*
 * Takes an attribute of one type off one object by turning the request's arguments into a single
 * cmd_rmattr call. send_response_body first lets unmarshal_args fill the members, and
 * removeAttribute runs only if the status is still good after that. The object is held either as a
 * path (element_path_ with pathname_ set to 1) or as a selector (selector_ with pathname_ left 0),
 * and removeAttribute picks between them by that flag alone. Nothing is written to the response
 * here beyond what ends up in the status.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_remove_attribute_rpc.h"

#include "applets/webcm/wqweb/lib/facade/wqw_cmd_area.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/properties/wqw_get_vob_properties_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/cmd/cmd_rmattr.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "platform/vcstore/vob/vob_selector.h"

#include <string>

namespace {

const char k_class[] = "WQW_RemoveAttributeRpc";

// A path of the repositories' namespace ("<tag>\<path>", separators made "\"); false for one that climbs
// with "..". Leading separators go: such a path is never looked up on the host.
bool namespace_path(const char* elem, std::string& out) {
  // A null argument becomes an empty path, which the test below turns down like one made of
  // separators only.
  std::string path = elem != nullptr ? elem : "";
  for (char& c : path)
    if (c == '/') c = '\\';
  // "//tag/dir" has become "\\tag\dir" by now; the first other character is at 2, so two
  // characters go and "tag\dir" is left. With no other character at all the whole text is erased.
  const size_t start = path.find_first_not_of('\\');
  path.erase(0, start == std::string::npos ? path.size() : start);
  // The added separators let one search find ".." at the start, in the middle or at the end.
  // "a\.." is framed as "\a\..\" and refused, while a name that merely contains dots, such as
  // "a..b", passes.
  const std::string framed = "\\" + path + "\\";
  if (path.empty() || framed.find("\\..\\") != std::string::npos) return false;
  out = path;
  return true;
}

}  // namespace

WQW_RemoveAttributeRpc::~WQW_RemoveAttributeRpc() = default;

void WQW_RemoveAttributeRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) removeAttribute();
}

void WQW_RemoveAttributeRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* type_name = args.text("TypeName");
  if (!args.ok()) return;
  type_name_ = SUM_String(type_name);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1))
    trace.writeTrace("Attribute type selector is %s", type_name);
  version_string_ = SUM_String(args.optional_text("VersionString"));
  recurse_ = args.flag("Recurse") ? 1 : 0;
  comment_ = SUM_String(args.text_lines("Comment"));
  const char* view_uuid = args.optional_text("ViewUuid");
  if (!args.ok()) return;
  // The root has to be known before Elem is read, since a path given with a view is joined to it.
  // Any failing step leaves its code in the status, which keeps removeAttribute from running.
  if (view_uuid != nullptr) {
    SUM_Uuid uuid;
    SUM_View view;
    if (!status()->set_status(SUM_Uuid::construct_from_string(view_uuid, uuid)) ||
        !status()->set_status(SUM_View::construct_from_uuid(uuid, view)) ||
        !status()->set_status(view.view_root(view_root_))) {
      return;
    }
  }
  const char* element = args.optional_text("Elem");
  if (!args.ok()) return;
  if (element != nullptr) {
    std::string path;
    if (view_uuid != nullptr) {
      // Below the view's root only: ".." or a link leading out is refused by the checked join.
      char joined[1024];
      if (!WQW_WQase::get_view_pname(view_root_.string(), element, joined, *status())) return;
      path = joined;
      // Both ways of reading Elem end with "\" separators, so the command sees one form of path.
      for (char& c : path)
        if (c == '/') c = '\\';
    } else if (!namespace_path(element, path)) {
      wqw_refuse_argument(*status(), "Elem");
      return;
    }
    // From here the object is a path: pathname_ makes removeAttribute use element_path_, and
    // returning now leaves Selector unread.
    element_path_ = SUM_String(path.c_str());
    pathname_ = 1;
    return;
  }
  const char* selector = args.text("Selector");
  if (!args.ok()) return;
  selector_ = SUM_String(selector);
  int kind = 0;
  char name[1024];
  char other[1024];
  // The selector is parsed only to learn its kind. selector_ already holds the text as given, so a
  // kind other than a repository uuid returns with a good status and that text goes to the command
  // unchanged; a parse failure returns with its code set.
  if (!status()->set_status(
          vob_utl_parse_objsel(selector, 0, &kind, sizeof name, name, sizeof other, other)) ||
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
          vob_utl_create_objsel(VOB_OBJSEL_VOB, tag.string(), nullptr, sizeof by_tag, by_tag)))
    return;
  // Replaces the uuid form stored above. If the look-up or the rebuilding failed, the uuid form is
  // still in selector_, but the failed status keeps it from being used.
  selector_ = SUM_String(by_tag);
}

void WQW_RemoveAttributeRpc::removeAttribute() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "removeAttribute");
  wqw_check_cmd_area(*pool());
  // The command takes an array of names, and this local is that array of one. It points into a
  // member's text, so neither may change or go away before cmd_rmattr returns.
  const char* name = pathname_ != 0 ? element_path_.string() : selector_.string();
  const bool has_comment = comment_.length() != 0;
  cmd_rmattr_args_t command{};
  command.kind = CMD_RMATTR_KIND;
  command.area = pool()->get_area();
  command.names = &name;
  command.count = 1;
  command.pname = pathname_;
  command.version = version_string_.length() != 0 ? version_string_.string() : nullptr;
  command.attr_type = type_name_.string();
  command.recurse = recurse_;
  command.comment = has_comment ? comment_.string() : nullptr;
  // The mode hangs on the same test as the comment pointer and must stay in step with it: 5 goes
  // with a text, 2 with a null comment.
  command.comment_mode = has_comment ? 5 : 2;
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1))
    trace.writeTrace("Attribute type name is %s", type_name_.string());
  status()->set_status(cmd_rmattr(&command));
}
