// One view tag entry of the registry (entry kind 1), owned, with accessors that read a field once and keep
// it, and the view object entry (kind 0) whose view uuid (field 14) matches, found on first need and owned.
//
//   tag, comment   fields 10 and 11 (any tag that is not empty is answered)
//   uuid           field 14; nil when unreadable
//   view type      1 unknown, 2 dynamic, 3 snapshot, 4 web view      from the object entry's kind words
//   Oxa state      1 unknown, 2 not an Oxa view, 3 an Oxa view        (field 18), substring search:
//                  "sumview" or "oxaview" mark an Oxa view, "webview" a web view, "snapshot" (only without
//                  "webview") a snapshot view. While the kind words cannot be read both answer 1 and are
//                  asked again; words that are missing (1002) make the kind known with no flags.
//
// No accessor raises. Lives as long as its user; not locked (one call at a time).
#ifndef WQRPC_REGISTRY_VIEW_TAG_ENTRY_H
#define WQRPC_REGISTRY_VIEW_TAG_ENTRY_H

#include "lib/pellutil/uuid.h"
#include "platform/vcstore/site/rgy.h"

#include <string>

namespace WqRpc {

class ViewTagEntry {
 public:
  enum ViewType { VIEW_TYPE_UNKNOWN = 1, VIEW_TYPE_DYNAMIC = 2, VIEW_TYPE_SNAPSHOT = 3, VIEW_TYPE_WEB = 4 };
  enum OxaState { OXA_STATE_UNKNOWN = 1, OXA_STATE_NOT_OXA = 2, OXA_STATE_OXA = 3 };

  // Takes the entry (null: an empty wrapper).
  explicit ViewTagEntry(rgy_entry_t entry);
  ~ViewTagEntry();
  ViewTagEntry(const ViewTagEntry&) = delete;
  ViewTagEntry& operator=(const ViewTagEntry&) = delete;

  // Deletes both entries and resets the wrapper as if made without an entry.
  void release();

  // Null without a readable, non-empty tag.
  const char* tag();
  const char* comment();
  Kesh::Uuid uuid();
  int view_type();
  int oxa_state();

 private:
  // Finds the object entry when none is held yet; false when there is none.
  bool object_entry();
  // Reads the kind words until they are known; false while they are not.
  bool kind_words();

  rgy_entry_t entry_ = nullptr;
  rgy_entry_t object_ = nullptr;
  bool tag_read_ = false, comment_read_ = false, uuid_read_ = false;
  std::string tag_, comment_;
  Kesh::Uuid uuid_;
  bool kinds_known_ = false, oxa_ = false, web_ = false, snapshot_ = false;
  int view_type_ = VIEW_TYPE_UNKNOWN;
  int oxa_state_ = OXA_STATE_UNKNOWN;
};

}  // namespace WqRpc

#endif
