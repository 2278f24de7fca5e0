/*
 * Turns the lines of a request's rpcargs into typed values. The readers go through required or
 * optional, which give a pointer into the parser's line buffer, and the value is converted or
 * copied into the pool before another read can overwrite it. They share the request's status, so a
 * failure from the parser, a copy, a library call or invalid keeps later reads from moving the
 * parser.
 */
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "platform/vcstore/view/sum_view.h"

namespace {

// "An invalid argument was used for "%s"\n"
constexpr int k_rpcs_invalid_argument = 0;

}  // namespace

WQW_RpcArgs::WQW_RpcArgs(const char* rpcargs, WCM_MemPool& pool, WCM_Status& status)
    : parser_(rpcargs != nullptr ? rpcargs : ""), pool_(pool), status_(status) {}

bool WQW_RpcArgs::ok() const { return status_.is_ok(); }

bool WQW_RpcArgs::more() { return ok() && parser_.more_args(); }

char* WQW_RpcArgs::required(const char* name) {
  if (!ok()) return nullptr;
  char* value = nullptr;
  parser_.get_arg(name, &value, status_);
  return ok() ? value : nullptr;
}

char* WQW_RpcArgs::optional(const char* name) {
  // The end is tested first because the parser would report a premature end there, which must not
  // fail an optional argument.
  if (!ok() || !parser_.more_args()) return nullptr;
  char* value = nullptr;
  bool found = false;
  parser_.get_optional_arg(name, &value, found, status_);
  return ok() && found ? value : nullptr;
}

char* WQW_RpcArgs::copy(const char* value) {
  // NULL passes through, so a failed or absent read can be chained into a copy without a test in
  // between.
  return value != nullptr ? WQW_RPC_STRDUP(pool_, value, status_) : nullptr;
}

char* WQW_RpcArgs::with_newlines(char* copy) { return copy != nullptr ? unescape_newlines(copy) : nullptr; }

char* WQW_RpcArgs::with_slashes(char* copy) {
  WQW_WQase::convert_pname_to_global(copy);
  return copy;
}

char* WQW_RpcArgs::text(const char* name) { return copy(required(name)); }
char* WQW_RpcArgs::text_lines(const char* name) { return with_newlines(copy(required(name))); }
char* WQW_RpcArgs::path(const char* name) { return with_slashes(copy(required(name))); }
void WQW_RpcArgs::marker(const char* name) { required(name); }

bool WQW_RpcArgs::flag(const char* name) { return text_is_true(required(name)); }

int WQW_RpcArgs::integer(const char* name) {
  const char* value = required(name);
  return value != nullptr ? text_to_int(value) : 0;
}

long WQW_RpcArgs::long_integer(const char* name) {
  const char* value = required(name);
  return value != nullptr ? text_to_long(value) : 0;
}

int WQW_RpcArgs::integer(const char* name, int lowest, int highest) {
  const int value = integer(name);
  // A failed read also gives 0, which may lie outside the range; leaving here keeps invalid from
  // adding a second message to the first failure.
  if (!ok()) return 0;
  if (value < lowest || value > highest) {
    invalid(name);
    return 0;
  }
  return value;
}

int WQW_RpcArgs::count(const char* name, int lines_per_item, int lowest) {
  const int value = integer(name);
  if (!ok()) return 0;
  const int per_item = lines_per_item < 1 ? 1 : lines_per_item;
  // Dividing the lines left avoids the overflow that multiplying a huge count could cause. With 7
  // lines left and 2 per item, 3 is accepted and 4 refused. Zero and negative counts are held only
  // to the lowest value.
  if (value < lowest || (value > 0 && value > parser_.lines_left() / per_item)) {
    invalid(name);
    return 0;
  }
  return value;
}

void WQW_RpcArgs::view(SUM_View& view) {
  const char* text = required("ViewUuid");
  if (text == nullptr) return;
  SUM_Uuid uuid;
  // set_status stores the library's code and answers whether it is good, so a bad uuid stops here
  // with its own code and the view is not constructed.
  if (!status_.set_status(SUM_Uuid::construct_from_string(text, uuid))) return;
  status_.set_status(SUM_View::construct_from_uuid(uuid, view));
}

void WQW_RpcArgs::view_to_change(SUM_View& view) {
  // The parameter hides the method of the same name, hence the explicit this.
  this->view(view);
  // Checked only after a good read, since the result would otherwise overwrite the code of the
  // first failure.
  if (ok()) status_.set_status(view.check_change());
}

void WQW_RpcArgs::view_root(SUM_String& root) {
  const char* text = required("ViewUuid");
  if (text != nullptr) WQW_WQase::uuid_to_viewroot(text, root, status_);
}

bool WQW_RpcArgs::view_path(const char* name, const char* root, char (&out)[1024]) {
  // Emptied first, so the caller finds a terminated string even when the argument cannot be read.
  out[0] = '\0';
  const char* relative = required(name);
  return relative != nullptr && WQW_WQase::get_view_pname(root, relative, out, status_);
}

char* WQW_RpcArgs::optional_text(const char* name) { return copy(optional(name)); }
char* WQW_RpcArgs::optional_text_lines(const char* name) { return with_newlines(copy(optional(name))); }
char* WQW_RpcArgs::optional_path(const char* name) { return with_slashes(copy(optional(name))); }

bool WQW_RpcArgs::optional_flag(const char* name, bool absent) {
  const char* value = optional(name);
  // A failed read also gives the absent value, so the result alone does not show that the argument
  // was missing.
  return value != nullptr ? text_is_true(value) : absent;
}

int WQW_RpcArgs::optional_integer(const char* name, int absent) {
  const char* value = optional(name);
  return value != nullptr ? text_to_int(value) : absent;
}

void WQW_RpcArgs::invalid(const char* name) {
  status_.set_status(WCM_STATUS_ERROR);
  status_.format(_wqw_rpcs_lib_msg_table_adr(), k_rpcs_invalid_argument, name);
}
