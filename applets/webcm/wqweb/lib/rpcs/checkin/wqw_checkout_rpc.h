// "WQW_WQase::checkout_rpc": checks out elements of a web view for a client and sends, for each element
// checked out, its new copy-area state, with its contents when the client's copy cannot serve.
//
// Arguments: ViewUuid, NonlatestOption, UseHijack, Unreserved, FallbackToUnreserved, NotMasterOk,
// CheckReplicationOnServer, SeriesId (50 characters kept), SeriesIsFirst, SeriesIsLast, NumItems, then per
// item BeginItem, Scope, CurVerId, IsHijacked, Comment, Activity, EndItem.
//
// Before each checkout: the client's version (CurVerId) must be the one the view has (else 100010 and
// "wqw_rpcs" 128, the whole request stops); a hijacked file is not replaced by a checkout from another
// version under UseHijack ("wqw_rpcs" 9, the item is skipped); NonlatestOption 1 and 4 refuse a checkout from
// a loaded version the view no longer selects (100009 and 127; option 1 first describes both versions in a
// "CheckoutLoadedNotLatest" part), option 3 checks out the latest version; a client that sends no version
// turns the request to option 3 from that item on. With CheckReplicationOnServer an item of a repository
// without replicas turns NotMasterOk off from that item on. A request that starts a series and does not end
// it sends its id in a "SeriesId" part. Failed checkouts mark the request failed and the rest go on; at the
// end the status is the last failure's code (100019 when the branch would have been made here, 100020 with
// 189 when its branch type is mastered elsewhere, else 1001) with "wqw_rpcs" 10.
#ifndef WQWEB_RPCS_WQW_CHECKOUT_RPC_H
#define WQWEB_RPCS_WQW_CHECKOUT_RPC_H

#include <memory>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_file_stamp.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_CheckoutRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::checkout_rpc"; }
  void send_response_body() override;

  // One element to check out; texts live in the request pool.
  struct Item {
    char* scope;       // relative to the view root, "/" separators
    char* cur_ver_id;  // the client's version id text, possibly empty
    bool hijacked;
    char* activity;  // selector with "\" separators, possibly empty
    char* comment;
  };

 private:
  // A replica met while CheckReplicationOnServer is set.
  struct ReplicaEntry {
    tbs_uuid_t uuid;
    bool replicated;
  };

  // A checked-out item whose answer waits for its chunk to commit.
  struct CheckedOut {
    size_t index;
    std::string view_path;
    std::unique_ptr<WQW_FileStamp> stamp;  // a file's stamp before the checkout
    bool has_view_version;                 // the client holds the version checked out
    // The command wrote the file, as the chunk's batch committed, with the very text stamped: it is known
    // unchanged (a batched item has no trigger to change it).
    bool written_as_stamped = false;
  };

  void unmarshal_args();
  void checkout_items();
  // Commits the open chunk, then answers each of its items in order; the status code stays as it was.
  void end_chunk();
  // Sends the item's new state (and contents where the client's copy cannot serve).
  void answer_item(const CheckedOut& item);
  // False when the whole request stops (the status says why).
  bool check_replication(const WQW_WQase::VobObjectInfo& object);
  // Leaves the status not good (100009 with 127, or 1001 with 184, or a library failure) when the loaded
  // version must not be checked out.
  void checkout_needs_update(const char* view_root, const char* item_path,
                             const WQW_WQase::VobObjectInfo& object, bool describe);
  // The version the view's rules select now at the path (0 when none).
  vob_dbid_t get_unfrozen_version(const char* view_root, const char* item_path,
                                  const WQW_WQase::VobObjectInfo& object);
  // The failure code of a checkout that failed, with "wqw_rpcs" 189 when the branch type is mastered
  // elsewhere.
  int checkout_failure_code(const WQW_CoAct& co_act, const WQW_WQase::VobObjectInfo& object,
                            const char* view_path);

  char series_id_[51] = "";
  bool series_is_first_ = false;
  bool series_is_last_ = false;

  SUM_View view_;
  std::string root_;
  int nonlatest_option_ = 0;
  bool use_hijack_ = false;
  bool unreserved_ = false;
  bool fallback_to_unreserved_ = false;
  bool not_master_ok_ = false;
  bool check_replication_on_server_ = false;
  std::vector<Item> items_;
  std::vector<ReplicaEntry> replicas_;
  // The chunk of items checked out in one batch (cmd_change_batch.h), and its items.
  std::unique_ptr<CmdChangeBatch> batch_;
  std::vector<CheckedOut> chunk_;
  bool failed_ = false;
  bool hijack_merge_problem_ = false;
};

#endif  // WQWEB_RPCS_WQW_CHECKOUT_RPC_H
