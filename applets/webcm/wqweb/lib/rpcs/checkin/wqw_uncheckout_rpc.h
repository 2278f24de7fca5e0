// "WQW_WQase::uncheckout_rpc": undoes the checkouts of a list of files and folders of a view, one item after
// another, and sends each item's restored copy-area state (its contents only when the client's version is
// not the restored one) through the follow-up download. Arguments: ViewUuid, SeriesId (at most 50
// characters are kept), SeriesIsFirst, SeriesIsLast, NumItems (0 or -1: none), then per item BeginItem,
// Scope (relative to the view root), CurVerId (the version the client holds; not an id: none) and EndItem.
//
// A request may be one of a series the client splits a long selection into: its first item is announced to
// the libraries as the series' first when SeriesIsFirst, its last as the series' last when SeriesIsLast;
// the first request of a longer series answers the series id in a part "SeriesId" before item 0's parts.
// A failing item does not stop the others; the request then ends with 1001 and wqw_rpcs 14. Every Scope is
// checked against the view root before anything is undone.
#ifndef WQWEB_RPCS_WQW_UNCHECKOUT_RPC_H
#define WQWEB_RPCS_WQW_UNCHECKOUT_RPC_H

#include <memory>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/cmd/cmd_change_batch.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_utl_series.h"

class WQW_UncheckoutRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::uncheckout_rpc"; }
  void send_response_body() override;

 private:
  struct Item {
    const char* path;          // relative to the view root, "/" separators
    tbs_oid_t client_version;  // the null id when the client named none
  };

  // An item whose checkout was undone in the open chunk, answered once the chunk committed.
  struct Undone {
    size_t index;
    bool is_directory;
    bool outside_load_rules;
    uint32_t before;  // the checksum of the contents the view selected before (0: none)
    bool removed;     // the command removed the server's copy of the file (a web view's)
  };

  void unmarshal_args();
  void uncheckout_items();
  // Undoes one checkout in the chunk's batch (cmd_change_batch.h); false on failure (the status says why).
  // `undone.before` gets the checksum of the contents the view selects before; a web view's file, which is
  // not kept, is removed by the command instead of restored (`undone.removed`).
  bool uncheckout_item_at_server(const char* path, Undone& undone);
  // Commits the open chunk, then follows up each of its items in order.
  void end_chunk();
  // What follows an undone checkout once it landed: the view's caches, the item's state and contents where
  // the contents the view selects changed or the client does not hold them, a folder's names.
  void follow_item(const Undone& undone);
  void send_item_state_and_cleartext(const Item& item, bool changed);
  // The checksum of the contents the view selects at `path`, or 0 when none can be had (the cleartext's
  // failure left in the status).
  uint32_t selected_checksum(const char* path);

  SUM_View view_;
  SUM_String view_root_;
  // The id buffer is what the series call reads and may fill.
  char series_id_[VOB_UTL_SERIES_ID_MAX + 1] = {};
  bool series_is_first_ = false;
  bool series_is_last_ = false;
  std::vector<Item> items_;
  std::unique_ptr<CmdChangeBatch> batch_;
  std::vector<Undone> chunk_;
  bool any_failed_ = false;
  // Whether the view is a web view, whose server copies of the files are not kept (the client holds them).
  bool snapshot_ = false;
};

#endif  // WQWEB_RPCS_WQW_UNCHECKOUT_RPC_H
