/*
 * Turns the already gathered values of one baseline into a part and hands it to the response.
 * Nothing is looked up or checked here and no status is set, so the caller has to settle the
 * values beforehand.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_rpc_marshall.h"

#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"

namespace {

// Flags travel as words in this part, unlike the "1" and "0" of RebaseInProgress in the rebase
// part.
const char* true_false(bool value) { return value ? "true" : "false"; }

}  // namespace

void WQW_RpcMarshall::marshal_baseline(WQW_RpcResponse& response, const char* part_name,
                                       const SUM_String& name, int32_t dbid, const SUM_String& replica,
                                       bool is_composite, bool is_obsolete, bool is_recommended,
                                       SUM_String promotion_level, const SUM_String& component_name,
                                       int32_t component_dbid, const SUM_String& component_replica,
                                       int32_t created_on) {
  WQW_Trace trace(WQW_Trace::WQRC, "WQW_RpcMarshall", "marshal_baseline");
  WQW_ResultPart part(part_name);
  part.add_header_string("BaselineName", name);
  // Signed on purpose of the format: a dbid with the bits 0xFFFFFFFF goes out as -1, where an
  // unsigned header would show 4294967295.
  part.add_header_long("BaselineDbid", dbid);
  part.add_header_string("BaselineRepUuid", replica);
  part.add_header("IsComposite", true_false(is_composite));
  part.add_header("IsObsolete", true_false(is_obsolete));
  part.add_header("IsRecommended", true_false(is_recommended));
  part.add_header_string("PromotionLevel", promotion_level);
  part.add_header_string("ComponentName", component_name);
  part.add_header_long("ComponentDbid", component_dbid);
  part.add_header_string("ComponentRepUuid", component_replica);
  part.add_header_long("CreatedOn", created_on);
  response.write_part(part, false);
}
