// "WQW_WQase::checkin_rpc": checks in one checked-out element of a web view. A file's new contents come as
// the request's upload, which the check-in command reads itself: another client of the same view may write
// the element's file meanwhile, and the version holds this request's bytes whatever it writes. The view's
// file takes them only once the check-in landed; a refused check-in leaves it as it was. A checkout not made
// from the latest version of its branch is refused (100006, "wqw_rpcs" 28) with a "CheckinMergeInputRecord"
// part describing the merge to make. After the check-in the element's new copy-area state follows (its
// contents only when a check-in trigger changed them); a check-in that landed is answered 0 even when that
// state cannot be sent ("wqw_lib" 210 says why).
//
// Arguments: ViewUuid, UseCoComment, Comment, Activity (may be empty: the checkout stays where it is),
// Identical, Scope, SeriesId, SeriesIsFirst, SeriesIsLast, then ModifiedTime when more text follows (seconds;
// the upload takes it, and the version and the file keep it). A Scope that leaves the view, is absolute or
// passes a link is refused (1001, "wqw_rpcs" 0) before anything is written.
#ifndef WQWEB_RPCS_WQW_CHECKIN_RPC_H
#define WQWEB_RPCS_WQW_CHECKIN_RPC_H

#include <cstdint>

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"

class WQW_CheckinRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::checkin_rpc"; }
  void send_response_body() override;

 private:
  void unmarshal_args();
  void checkin();
  // 0, or the code that stops the check-in.
  int move_to_activity(const char* view_path);
  // A check-in refused after the move takes the move back: the version returns to its activity and, when the
  // move made another current activity for the view, the view to the one it had.
  void undo_move();

  char series_id_[51] = "";
  bool series_is_first_ = false;
  bool series_is_last_ = false;
  int32_t modified_time_ = 0;
  bool use_co_comment_ = false;

  SUM_View view_;
  SUM_String view_root_;
  const char* comment_ = nullptr;
  WQW_CommonActivity activity_;
  bool identical_ = false;
  const char* scope_ = nullptr;
  // The request's upload, the text of a file checked in; null without one (the view's file is read).
  const char* upload_ = nullptr;

  // What move_to_activity changed.
  struct Moved {
    bool version_moved = false;
    SUM_Version version;
    SUM_Activity from;
    SUM_Activity to;
    bool view_activity_set = false;
    SUM_Activity view_activity_before;  // null: the view had none
  } moved_;
};

#endif  // WQWEB_RPCS_WQW_CHECKIN_RPC_H
