/*
 * Cuts a source path to what follows its last slash before logging, so "a/b/node.cpp" is recorded
 * as "node.cpp"; a null path becomes an empty name, which keeps strrchr valid.
 */
#include "applets/webcm/wqweb/lib/rpcs/vtree/vtree_int_error.h"

#include <cstring>

#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/tbs_status.h"

namespace {

// The libraries' "internal error detected" text.
constexpr int k_tbs_internal_error = 35;

}  // namespace

void vtree_log_int_error(const char* file, int line) {
  const char* name = file != nullptr ? file : "";
  const char* slash = std::strrchr(name, '/');
  tbs_log_int_error(WQW_Trace::WQRC, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_internal_error,
                    slash != nullptr ? slash + 1 : name, line);
}
