/*
 * Describes each requested path of a web view by combining what the copy area has loaded with what
 * the config spec selects now. unmarshal_args validates the whole operand list first, so a bad
 * scope stops the request before any part is written. send_response_body then calls describe_file
 * per scope and writes a part before going on to the next. describe_file resolves the path, asks
 * is_frozen, looks up the view records and the checkout, and turns oids into text with
 * version_string. These methods report failure through the shared request status, which their
 * callers test before using a result.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_describe_files_rpc.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/view/view_ws_commit.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_DescribeFilesRpc";

// "wqw_rpcs" texts.
enum {
  k_msg_slink_text = 55,
  k_msg_dbid = 56,
  k_msg_version_id = 57,
  k_msg_slink_target = 62,
  k_msg_frozen_lookup = 63,
  k_msg_unfrozen_lookup = 64,
};

constexpr int k_object_slink = 7;
constexpr int k_record_directory = 2;

// Copies 16 raw bytes, so it relies on tbs_oid_t being at least that large; version_string makes
// the reverse copy.
SUM_Oid oid_of(const tbs_oid_t& oid) {
  unsigned char bytes[16];
  std::memcpy(bytes, &oid, sizeof bytes);
  return SUM_Oid(bytes);
}

// A view-server handle, released on every way out.
class ViewHandle {
 public:
  ViewHandle(const SUM_View& view, WCM_Status& status) : code_(view.handle(&handle_)) {
    status.set_status(code_);
  }
  ~ViewHandle() {
    if (handle_ != nullptr) view_free_handle(handle_);
  }
  // A copy would free the same handle a second time.
  ViewHandle(const ViewHandle&) = delete;
  ViewHandle& operator=(const ViewHandle&) = delete;
  view_handle_t get() const { return handle_; }
  int code() const { return code_; }

 private:
  // Must stay declared before code_. Members are initialized in declaration order: handle_ becomes
  // null, then code_'s initializer calls view.handle, which fills it. In the other order the null
  // would overwrite the handle just obtained.
  view_handle_t handle_ = nullptr;
  int code_;
};

}  // namespace

void WQW_DescribeFilesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  status()->set_status(0);
  unmarshal_args();
  if (!status()->is_ok()) return;
  for (const char* scope : scopes_) {
    WQW_FsoDescription description{};
    describe_file(scope, description);
    int operand_status = 0;
    // describe_file maps the not-found results of resolving a scope to this one code. Clearing the
    // status lets the loop go on, and the code travels in this operand's part instead; another
    // failure leaves the method before a part is made.
    if (status()->status() == WCM_STATUS_NOT_FOUND_NO_ERRNO) {
      status()->clear();
      operand_status = WCM_STATUS_NOT_FOUND_NO_ERRNO;
    } else if (!status()->is_ok()) {
      return;
    }
    WQW_ResultPart part("OperandDescription");
    part.add_header("OperandScope", scope);
    part.add_header_int("OperandStatus", operand_status);
    description.marshal(part, false);
    write_part(part, false);
  }
}

void WQW_DescribeFilesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  const char* uuid_text = args.text("ViewUuid");
  if (!args.ok() || !status()->set_status(tbs_str_to_uuid(uuid_text, &view_uuid_))) return;
  if (!status()->set_status(SUM_View::construct_from_uuid(SUM_Uuid(view_uuid_), view_)) ||
      !status()->set_status(view_.view_root(view_root_))) {
    return;
  }
  // The 3 matches the lines read per operand: the begin marker, Scope and the end marker.
  const int count = args.count("NumOperands", 3);
  for (int i = 0; i < count && args.ok(); ++i) {
    args.marker("BeginOperand");
    char* scope = args.text("Scope");
    args.marker("EndOperand");
    if (!args.ok()) return;
    // A scope must stay in the view: ".." or a link leading out is refused before anything is named.
    if (wqw_path_leaves_view(view_root_.string(), scope)) {
      wqw_refuse_argument(*status(), "Scope");
      return;
    }
    // A scope longer than the conversion's buffer is no scope of a view: refused, not described as the
    // conversion's "buffer-too-small".
    if (pname_to_backslashes_in_place(scope) != scope) {
      args.invalid("Scope");
      return;
    }
    // The pointer is kept after args is gone, so the text has to outlive that reader.
    scopes_.push_back(scope);
  }
}

bool WQW_DescribeFilesRpc::is_frozen(const char* lookup_path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_frozen");
  char folder[1024];
  char leaf[1024];
  if (!status()->set_status(fileutl_strip_leaf(lookup_path, folder, sizeof folder, leaf, sizeof leaf))) {
    return false;
  }
  // A path with a single component, such as "src", has no folder part; "." then stands for the
  // view root in the query.
  if (folder[0] == '\0') std::strcpy(folder, ".");
  ViewHandle handle(view_, *status());
  if (!status()->is_ok()) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("SUM_View::handle() failed : %s : %s\n", lookup_path, status()->strerror());
    }
    return false;
  }
  int answer = 0;
  if (!status()->set_status(view_ws_is_frozen_object(handle.get(), folder, leaf, &answer))) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("view_ws_is_frozen_object failed for: %s : %s\n", lookup_path, status()->strerror());
    }
    return false;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1))
    trace.writeTrace("%s is_frozen: %d\n", lookup_path, answer);
  // An answer other than 1 counts as not frozen.
  return answer == 1;
}

// Works in two steps, oid to dbid within `vob` and then dbid to id text, each with its own message
// on failure. `which` serves the trace lines alone and does not affect the result.
char* WQW_DescribeFilesRpc::version_string(vob_vob_h_t vob, const SUM_Oid& oid, const char* scope,
                                           const char* which) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "version_string");
  tbs_oid_t id;
  std::memcpy(&id, oid.bytes(), sizeof id);
  vob_dbid_t dbid = 0;
  if (!status()->set_status(vob_obj_oid_to_dbid(vob, &id, &dbid))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_dbid, scope, status()->strerror());
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("vob_obj_oid_to_dbid (%s version string) failed : %s : %s\n", which, scope,
                       status()->strerror());
    }
    return nullptr;
  }
  char text[1024];
  if (!status()->set_status(vob_ver_get_idstr(vob, dbid, sizeof text, text))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_version_id, scope, status()->strerror());
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("vob_ver_get_idstr (%s version string) failed : %s : %s\n", which, scope,
                       status()->strerror());
    }
    return nullptr;
  }
  WQW_WQase::convert_pname_to_global(text);
  return WQW_RPC_STRDUP(*pool(), text, *status());
}

void WQW_DescribeFilesRpc::describe_file(const char* scope, WQW_FsoDescription& description) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "describe_file");
  const char* root = view_root_.string();
  WQW_WsHandle area(root, *status());
  if (area.get() == nullptr) return;
  char lookup[1024];
  char full[1024];
  // The view look-ups take the path relative to the root, so the leading separator is dropped:
  // "\src\a.c" becomes "src\a.c" and, after conversion, "src/a.c". An empty scope has nothing to
  // drop and stays empty.
  if (strutl_cpy_buf(lookup, scope[0] != '\0' ? scope + 1 : scope, sizeof lookup) != 0) {
    status()->set_status(WCM_STATUS_PATH_TOO_LONG);
    return;
  }
  WQW_WQase::convert_pname_to_global(lookup);
  if (!WQW_WQase::get_view_pname(root, scope, full, *status())) return;
  // Starts as the operand's own path, so it holds a path even if the link look-up below writes
  // nothing to it.
  char target[1024];
  std::memcpy(target, full, sizeof target);

  WQW_WQase::VobObjectInfo info;
  WQW_WQase::resolve_vob_obj(full, true, info, *status());
  if (!status()->is_ok()) {
    // A scope that names nothing is reported with its operand.
    if (status()->is_not_found()) status()->set_status(WCM_STATUS_NOT_FOUND_NO_ERRNO);
    return;
  }
  const bool slink = info.kind == k_object_slink;
  const bool frozen = is_frozen(lookup);
  // A false from is_frozen can also mean failure; the status tells the two apart.
  if (!status()->is_ok()) return;

  if (slink) {
    vob_vob_h_t target_vob = nullptr;
    // A failure here adds a message but does not return: the link's own text is read next either
    // way, and that call's result is what set_status stores.
    const int code =
        cmd_utl_lookup_slink(full, &target_vob, nullptr, nullptr, nullptr, sizeof target, target);
    if (code != 0) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_slink_target, full, tbs_strerror(code));
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
        trace.writeTrace("cmd_utl_lookup_slink failed : %s : %s\n", full, tbs_strerror(code));
      }
    }
    char text[1024];
    if (!status()->set_status(vob_slink_get_text(info.vob, info.dbid, sizeof text, text))) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_slink_text, scope, status()->strerror());
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
        trace.writeTrace("cvob_slink_get_text failed : %s : %s\n", scope, status()->strerror());
      }
      return;
    }
    description.slink_text = WQW_RPC_STRDUP(*pool(), text, *status());
    if (description.slink_text == nullptr) return;
  }

  view_attr_t unfrozen;
  unsigned unfrozen_flags = 0;
  int unfrozen_rule = -1;
  // The fifth argument separates the two look-ups: 1 here asks for the version the rules select
  // now, 0 further down for the loaded one. The third is 1 for a link, so the record describes
  // what the link leads to.
  if (!status()->set_status(ws_lookup_ext(area.get(), lookup, slink ? 1 : 0, 1, 1, &unfrozen, &unfrozen_flags,
                                          &unfrozen_rule))) {
    status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_unfrozen_lookup, lookup, status()->strerror());
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("ws_lookup_ext (follow, unfrozen) failed : %s : %s\n", lookup, status()->strerror());
    }
    return;
  }
  // Null with a good status means not checked out. For a link the question is put for its target.
  WQW_FsoDescription::Checkout* checkout =
      facade()->describe_checkout(slink ? target : full, view_, *pool(), *status());
  if (!status()->is_ok()) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
      trace.writeTrace("checkout test failed : %s : %s\n", full, status()->strerror());
    }
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
    trace.writeTrace("checked out : %s\n", checkout != nullptr ? "yes" : "no");
    trace.writeTrace("exists: %s : %d\n", full, 1);
  }
  view_attr_t frozen_record;
  unsigned frozen_flags = 0;
  int frozen_rule = -1;
  // With a checkout this look-up is skipped, so frozen_record stays unfilled and must not be read,
  // and frozen_rule stays -1.
  if (checkout == nullptr) {
    if (!status()->set_status(ws_lookup_ext(area.get(), lookup, slink ? 1 : 0, 1, 0, &frozen_record,
                                            &frozen_flags, &frozen_rule))) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_frozen_lookup, lookup, status()->strerror());
      if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) {
        trace.writeTrace("ws_lookup_ext (follow, frozen) failed : %s : %s\n", lookup, status()->strerror());
      }
      return;
    }
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1)) trace.writeTrace("%s: is_frozen: %d\n", lookup, frozen);
  }
  // Guards the reads of frozen_record. A frozen path without a checkout takes element, times, size
  // and kind from the loaded version; a frozen path with a checkout takes them from the unfrozen
  // record.
  const bool use_frozen = frozen && checkout == nullptr;
  description.unfrozen_version_oid = oid_of(unfrozen.version);
  if (use_frozen) description.frozen_version_oid = oid_of(frozen_record.version);
  const view_attr_t& record = use_frozen ? frozen_record : unfrozen;
  description.element_oid = oid_of(record.element);
  description.mtime = WQW_WQase::round_time(record.mtime, record.mtime_usec);
  description.time2 = WQW_WQase::round_time(record.time2, record.time2_usec);
  description.size = record.size;
  description.is_dir = record.kind == k_record_directory;

  // The version the view selects now, from its id: the path itself resolves to what the copy area loaded,
  // which stands in only when the rules select no version.
  if (description.unfrozen_version_oid.is_null()) {
    char text[1024];
    if (!status()->set_status(vob_ver_get_idstr(info.vob, info.dbid, sizeof text, text))) {
      status()->format(_wqw_rpcs_lib_msg_table_adr(), k_msg_version_id, scope, status()->strerror());
      return;
    }
    WQW_WQase::convert_pname_to_global(text);
    description.unfrozen_version = WQW_RPC_STRDUP(*pool(), text, *status());
  } else {
    description.unfrozen_version =
        version_string(info.vob, description.unfrozen_version_oid, scope, "unfrozen");
  }
  if (description.unfrozen_version == nullptr) return;
  if (use_frozen) {
    // Equal oids share one pool text, which saves a second look-up.
    description.frozen_version =
        description.frozen_version_oid == description.unfrozen_version_oid
            ? description.unfrozen_version
            : version_string(info.vob, description.frozen_version_oid, scope, "frozen");
    if (description.frozen_version == nullptr) return;
  }

  // A status of its own, so that failing to get a handle costs the rule text but not the operand's
  // description.
  WCM_Status handle_status;
  ViewHandle handle(view_, handle_status);
  if (handle_status.is_ok()) {
    char rule[1024];
    // A formatting failure just leaves the rule unset. For a frozen path with a checkout the rule
    // number is still -1, but the block below replaces whatever came out.
    if (view_spec_rule_format(handle.get(), frozen ? frozen_rule : unfrozen_rule, 1, 1, sizeof rule, nullptr,
                              rule) == 0) {
      WQW_WQase::convert_pname_to_global(rule);
      description.config_spec_rule = WQW_RPC_STRDUP(*pool(), rule, *status());
    }
  }
  // Has to come last, since it overwrites values set above. A checkout reports its predecessor as
  // the unfrozen version and, for a frozen path, as the frozen one too: with predecessor "/main/3"
  // both read "/main/3". Those frozen fields were left empty earlier because use_frozen is false
  // here. The rule points at a string literal, so it must not be modified later.
  if (checkout != nullptr) {
    description.config_spec_rule = const_cast<char*>("CHECKEDOUT");
    description.checkout = checkout;
    description.unfrozen_version_oid = checkout->predecessor_oid;
    description.unfrozen_version = checkout->predecessor_version;
    if (frozen) {
      description.frozen_version_oid = checkout->predecessor_oid;
      description.frozen_version = checkout->predecessor_version;
    }
  }
}
