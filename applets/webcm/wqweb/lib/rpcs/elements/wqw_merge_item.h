// One candidate element of a find-merge request, while the command reports it: the element path (below the
// view root, as the view sees it; it names the version a merge would go to and identifies the item), the
// version-extended names of the version to merge from and of the base, the element's and the replica's oids,
// the merge type ("Auto", "User", "Never", "Copy", "<Unknown>"), the folder, in-component and trivial flags,
// the checkout type (0 none, 1 reserved, 2 unreserved) and the messages printed about it, with their
// highest severity (-1 none, 0 note, 1 warning, 2 error). Texts are appended as printed, nothing between
// them.
#ifndef WQWEB_RPCS_WQW_MERGE_ITEM_H
#define WQWEB_RPCS_WQW_MERGE_ITEM_H

#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_ob.h"

class WQW_WQase;

class WQW_MergeItem {
 public:
  enum MessageType { MSG_NONE = -1, MSG_NOTE = 0, MSG_WARNING = 1, MSG_ERROR = 2 };

  WQW_MergeItem(const char* view_root, const char* element_path, int is_dir, WQW_WQase* facade,
                const char* merge_type);
  virtual ~WQW_MergeItem() = default;
  WQW_MergeItem(const WQW_MergeItem&) = delete;
  WQW_MergeItem& operator=(const WQW_MergeItem&) = delete;

  // Fills the versions, flags and ids from one report of the command. A step that fails appends the
  // libraries' text of its code as an error and the next step goes on.
  void Update(vob_vob_h_t vob, vob_dbid_t element, vob_dbid_t to, vob_dbid_t from, vob_dbid_t base,
              int trivial);

  // Each raises the message type to at least its severity.
  void append_note(const char* text) { append(text, MSG_NOTE); }
  void append_warning(const char* text) { append(text, MSG_WARNING); }
  void append_error(const char* text) { append(text, MSG_ERROR); }
  void append(const char* text, int severity);

  const SUM_String& view_root() const { return view_root_; }
  const SUM_String& element_path() const { return element_path_; }
  const SUM_String& from_version() const { return from_version_; }
  const SUM_String& base_version() const { return base_version_; }
  const SUM_String& element_oid() const { return element_oid_; }
  const SUM_String& replica_oid() const { return replica_oid_; }
  const SUM_String& element_merge_type() const { return merge_type_; }
  int is_dir() const { return is_dir_; }
  int is_in_component() const { return in_component_; }
  int is_trivial() const { return trivial_; }
  int checkout_type() const { return checkout_type_; }
  int message_type() const { return message_type_; }
  const SUM_String& message_text() const { return message_text_; }

 private:
  // The version-extended name of `version` of the element.
  bool version_name(vob_vob_h_t vob, vob_dbid_t version, SUM_String& out);

  WQW_WQase* facade_;
  SUM_String view_root_;
  SUM_String element_path_;
  SUM_String from_version_;
  SUM_String base_version_;
  SUM_String element_oid_;
  SUM_String replica_oid_;
  SUM_String merge_type_;
  int is_dir_;
  int in_component_ = 0;
  int trivial_ = 1;
  int checkout_type_ = 0;
  int message_type_ = MSG_NONE;
  SUM_String message_text_;
};

#endif  // WQWEB_RPCS_WQW_MERGE_ITEM_H
