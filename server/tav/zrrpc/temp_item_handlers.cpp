/*
 * Answers a request for a temporary item: the arguments are cast and traced, then the target's
 * resource type picks the maker. Records have their own; other types are offered to the workspace
 * copier, and one it does not take ends in an exception.
 */
#include "server/tav/zrrpc/temp_item_handlers.h"

#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/record_handlers.h"
#include "server/tav/zrrpc/record_messages.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/temp_copy_handlers.h"

#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

constexpr int kReasonInvalidType = 31;

}  // namespace

bool zrrpc_create_temp(XdrObject* arguments, XdrObject** result) {
  CreateTempArgs* request = checked_cast<CreateTempArgs>(arguments, "CreateTempArgs");
  trace_handler_info("zrrpc_create_temp", request->trace_string());
  switch (request->target().resource_type()) {
    case RT_RECORD: *result = zrrpc_create_temp_record(*request); return true;
    default:
      // A null reply means the type was not taken; *result is then left untouched before the
      // throw.
      if (XdrObject* reply = create_temp_workspace_item(*request)) {
        *result = reply;
        return true;
      }
      server_trace(0, "Info: zrrpc_create_temp(invalid arg type!)");
      throw Kesh::TAVException(kReasonInvalidType, Kesh::UMessage::nil, nullptr, nullptr,
                               Kesh::TAVException::TAV_LOG_INFO);
  }
}

}  // namespace ZrRpc
