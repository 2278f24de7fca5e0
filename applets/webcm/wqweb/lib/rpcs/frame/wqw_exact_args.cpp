/*
 * Reads argument lines strictly in sequence: text fetches the next line, compares its name with
 * the expected one and copies the value into the pool, and the other readers convert what text
 * returns. The caller's status is shared by all reads and is also what stops them, so a run of
 * reads can be checked once at the end.
 */
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_exact_args.h"

#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "platform/vcstore/base/imsg.h"

#include <cstring>

namespace {

// "wqw_rpcs" 34: another argument than the one expected; "wqw_lib" 179: no line for the argument.
enum { k_msg_unexpected_arg = 34, k_msg_problem_parsing = 179 };

}  // namespace

WQW_ExactArgs::WQW_ExactArgs(const char* rpcargs, WCM_MemPool& pool, WCM_Status& status)
    : parser_(rpcargs), pool_(pool), status_(status) {}

bool WQW_ExactArgs::ok() const { return status_.is_ok(); }

char* WQW_ExactArgs::text(const char* name) {
  // The status is not reset here, so a failure left in it by earlier work blocks even the first
  // read.
  if (!ok()) return nullptr;
  char* line_name = nullptr;
  char* value = nullptr;
  parser_.next_arg(line_name, &value, status_);
  if (!ok()) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_problem_parsing, name);
    return nullptr;
  }
  if (line_name == nullptr || std::strcmp(line_name, name) != 0) {
    status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_unexpected_arg, name,
                   line_name != nullptr ? line_name : "");
    status_.set_status(WCM_STATUS_ERROR);
    return nullptr;
  }
  // A null value becomes an empty string, so NULL from this method means failure and nothing else.
  return WQW_RPC_STRDUP(pool_, value != nullptr ? value : "", status_);
}

char* WQW_ExactArgs::text_lines(const char* name) {
  char* value = text(name);
  return value != nullptr ? unescape_newlines(value) : nullptr;
}

int WQW_ExactArgs::integer(const char* name) {
  const char* value = text(name);
  // 0 can be a real value or a failed read; only ok tells them apart.
  return value != nullptr ? text_to_int(value) : 0;
}

long WQW_ExactArgs::long_integer(const char* name) {
  const char* value = text(name);
  return value != nullptr ? text_to_long(value) : 0;
}
