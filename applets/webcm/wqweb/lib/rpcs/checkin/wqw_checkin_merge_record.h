// The "CheckinMergeInputRecord" part of the check-in operations: what a client needs to merge the latest
// version of an element's branch into its checkout before the check-in can go on. Headers in order:
//   CheckinMergeBaseVersion   the version-extended path of the checkout's predecessor
//   CheckinMergeFromVersion   the version-extended path of the branch's latest version
//   CheckinCreatorOfLatest    the creator of that latest version
//   CheckinMergeItemScope     the item's scope as sent (the atomic check-in only)
//   ElementMergeType          "Auto", "User", "Never" or "Copy": the merge type of the element's type
#ifndef WQWEB_RPCS_WQW_CHECKIN_MERGE_RECORD_H
#define WQWEB_RPCS_WQW_CHECKIN_MERGE_RECORD_H

class SUM_View;
class WCM_MemPool;
class WCM_Status;
class WQW_RpcResponse;
class WQW_WQase;

// The merge type's word (values 0 to 3; another value gives "Auto").
const char* wqw_merge_type_text(int merge_type);

// Writes the part for the element at `scope` below the view root; a failure of any step leaves its status
// and writes nothing. With `item_scope` the header CheckinMergeItemScope carries it.
void wqw_write_merge_input_record(WQW_WQase& facade, WQW_RpcResponse& response, const SUM_View& view,
                                  const char* view_root, const char* scope, const char* item_scope,
                                  WCM_MemPool& pool, WCM_Status& status);

#endif  // WQWEB_RPCS_WQW_CHECKIN_MERGE_RECORD_H
