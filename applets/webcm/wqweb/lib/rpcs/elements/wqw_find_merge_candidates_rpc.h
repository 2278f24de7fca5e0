// "WQW_WQase::find_merge_candidates_rpc": which elements of a web view need a merge from a branch, a label, a
// version, another view or a set of activities, as the find-merge command reports them. Arguments:
//   ViewUuid; DirOnly and Follow (optional: true for any value but exactly "0"); SelKind ("Br" branch, "Lb"
//   label, "Vs" version, "Vw" view, "Ac" activities, compared exactly; any other value reads VerSel as a
//   selector passed as sent); with "Ac" NumActs and one Act per activity selector; otherwise VerSel (a branch
//   type name is passed as ".../<name>/LATEST", a version with its separators made "/"), NumElems and one
//   Elem per path below the view root (a path leaving the view is refused).
// Parts: one "MergeItem" per candidate element (text/plain, the messages printed about it as its body) with
// ToVersion, FromVersion, BaseVersion ("/" forms), ElementOid, ReplicaOid, IsDir, IsCmpnVOB, IsTrivial,
// CoType, MsgType and ElementMergeType, written while the command runs.
//
// While the command runs this operation is the process's current find-merge operation, and the message
// library's output procedures and the working directory (the view root) are replaced; all three are put back
// however the command ends. Messages printed outside every item end up in the Status part and settle the
// status: notes only give 0, warnings the command's code, errors the code or 1001; a command that failed
// without such a message keeps its code.
#ifndef WQWEB_RPCS_WQW_FIND_MERGE_CANDIDATES_RPC_H
#define WQWEB_RPCS_WQW_FIND_MERGE_CANDIDATES_RPC_H

#include <memory>
#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_merge_item.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"

class WQW_FindMergeCandidatesRpc : public WQW_AbstractRpc {
 public:
  enum SelectorKind {
    KIND_NONE = 0,
    KIND_BRANCH = 1,
    KIND_LABEL = 2,
    KIND_VERSION = 3,
    KIND_VIEW = 4,
    KIND_ACTIVITIES = 5
  };

  WQW_FindMergeCandidatesRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                             std::ostream* out, WQW_WQase* facade);
  ~WQW_FindMergeCandidatesRpc() override;
  static const char* rpc_name() { return "WQW_WQase::find_merge_candidates_rpc"; }
  void send_response_body() override;

  // The command's candidate callback: forwards to the current operation (none: nothing) and answers 0.
  static int find_merge_candidate_callback(const char* path, vob_vob_h_t vob, vob_dbid_t to, vob_dbid_t from,
                                           vob_dbid_t base, void* unused1, int trivial, void* unused2);
  // The message library's output procedures while the command runs, one per severity.
  static void find_merge_capture_note(void* user, char* text);
  static void find_merge_capture_warning(void* user, char* text);
  static void find_merge_capture_error(void* user, char* text);

  void on_candidate(const char* path, vob_vob_h_t vob, vob_dbid_t to, vob_dbid_t from, vob_dbid_t base,
                    int trivial);

  const char* view_root() const { return view_root_; }
  bool dir_only() const { return dir_only_; }
  bool follow() const { return follow_; }
  int selector_kind() const { return kind_; }
  bool is_view_kind() const { return kind_ == KIND_VIEW; }
  bool is_activities_kind() const { return kind_ == KIND_ACTIVITIES; }
  const SUM_String& selector() const { return selector_; }
  int element_count() const { return static_cast<int>(elements_.size()); }
  int activity_count() const { return static_cast<int>(activities_.size()); }
  // NULL outside the list.
  const char* element(int i) const;
  const char* activity(int i) const;
  WQW_MergeItem* current_item() const { return current_.get(); }
  const SUM_String& message_text() const { return message_text_; }
  int message_severity() const { return message_severity_; }

 private:
  void unmarshal_args();
  void make_version_selector(const char* value);
  void run_findmerge();
  // Makes `item` current, writing the part of the one before.
  void set_current_item(WQW_MergeItem* item);
  void write_merge_item(WQW_MergeItem* item);
  // A printed message: into the current item, else into the operation's text.
  void capture(char* text, int severity);

  const char* view_root_ = nullptr;
  bool dir_only_ = false;
  bool follow_ = false;
  int kind_ = KIND_NONE;
  SUM_String selector_;
  std::vector<const char*> elements_;
  std::vector<const char*> activities_;
  std::unique_ptr<WQW_MergeItem> current_;
  SUM_String message_text_;
  int message_severity_ = -1;
};

#endif  // WQWEB_RPCS_WQW_FIND_MERGE_CANDIDATES_RPC_H
