/*
 * Answers for one view tag from two registry entries: the tag's own, and the view object entry
 * found through the tag's uuid. The view type and the Oxa state both depend on the kind words,
 * these on the object entry, and that on the uuid. A failed search or an unreadable words field is
 * tried again on the next call, but an unreadable uuid is kept as nil and ends the chain until the
 * wrapper goes.
 */
#include "server/tav/wqrpc/registry/view_tag_entry.h"

#include "lib/pellutil/oid.h"
#include "platform/vcstore/base/strutl.h"

namespace WqRpc {

namespace {

constexpr size_t kText = 1024;

bool contains(const char* text, const char* word) { return strutl_find_str(text, 0, word, nullptr) == 1; }

}  // namespace

ViewTagEntry::ViewTagEntry(rgy_entry_t entry) : entry_(entry) {}

ViewTagEntry::~ViewTagEntry() { release(); }

// The read flags must go with the entries: the accessors test them before entry_, so a flag left
// set would keep answering for the deleted entry.
void ViewTagEntry::release() {
  if (entry_ != nullptr) rgy_delete_entry(entry_);
  if (object_ != nullptr) rgy_delete_entry(object_);
  entry_ = nullptr;
  object_ = nullptr;
  tag_read_ = comment_read_ = uuid_read_ = false;
  tag_.clear();
  comment_.clear();
  uuid_ = Kesh::Uuid();
  kinds_known_ = oxa_ = web_ = snapshot_ = false;
  view_type_ = VIEW_TYPE_UNKNOWN;
  oxa_state_ = OXA_STATE_UNKNOWN;
}

const char* ViewTagEntry::tag() {
  if (tag_read_) return tag_.c_str();
  if (entry_ == nullptr) return nullptr;
  char text[kText];
  // Neither a failed read nor an empty tag sets tag_read_, so the next call reads again.
  if (rgy_getstring_from_entry(entry_, 10, sizeof text, text) != 0 || text[0] == '\0') return nullptr;
  tag_ = text;
  tag_read_ = true;
  return tag_.c_str();
}

const char* ViewTagEntry::comment() {
  if (comment_read_) return comment_.c_str();
  if (entry_ == nullptr) return "";
  char text[kText];
  // Unlike the tag, a failed read is kept, as the empty text.
  comment_ = rgy_getstring_from_entry(entry_, 11, sizeof text, text) == 0 ? text : "";
  comment_read_ = true;
  return comment_.c_str();
}

Kesh::Uuid ViewTagEntry::uuid() {
  if (uuid_read_) return uuid_;
  if (entry_ == nullptr) return Kesh::Uuid();
  tbs_uuid_t uuid;
  uuid_ = rgy_getuuid_from_entry(entry_, 14, &uuid) == 0 ? Kesh::Oid(uuid).uuid() : Kesh::Uuid();
  uuid_read_ = true;
  return uuid_;
}

bool ViewTagEntry::object_entry() {
  if (object_ != nullptr) return true;
  const Kesh::Uuid view = uuid();
  if (Kesh::Oid(view).is_nil()) return false;
  const tbs_uuid_t wanted = Kesh::Oid(view);
  rgy_cursor_t cursor = nullptr;
  rgy_entry_t found = nullptr;
  int count = 0;
  const int status =
      rgy_findbyuuid_entry(RGY_VIEW_OBJECT, 0, nullptr, 14, &wanted, &cursor, 1, &found, &count);
  rgy_close_cursor(&cursor);
  if (status == 0 && count == 1) object_ = found;
  return object_ != nullptr;
}

bool ViewTagEntry::kind_words() {
  if (kinds_known_) return true;
  if (!object_entry()) return false;
  char words[kText];
  const int status = rgy_getstring_from_entry(object_, 18, sizeof words, words);
  // The flags stay false, so such a view answers as dynamic and not Oxa.
  if (status == 1002) {
    kinds_known_ = true;
    return true;
  }
  if (status != 0 || words[0] == '\0') return false;
  oxa_ = contains(words, "sumview") || contains(words, "oxaview");
  web_ = contains(words, "webview");
  // With "snapshot webview sumview", web_ and oxa_ are set and snapshot_ is not, which gives view
  // type 4 and Oxa state 3.
  snapshot_ = !web_ && contains(words, "snapshot");
  kinds_known_ = true;
  return true;
}

int ViewTagEntry::view_type() {
  if (view_type_ != VIEW_TYPE_UNKNOWN) return view_type_;
  if (!kind_words()) return VIEW_TYPE_UNKNOWN;
  view_type_ = web_ ? VIEW_TYPE_WEB : snapshot_ ? VIEW_TYPE_SNAPSHOT : VIEW_TYPE_DYNAMIC;
  return view_type_;
}

int ViewTagEntry::oxa_state() {
  if (oxa_state_ != OXA_STATE_UNKNOWN) return oxa_state_;
  if (!kind_words()) return OXA_STATE_UNKNOWN;
  oxa_state_ = oxa_ ? OXA_STATE_OXA : OXA_STATE_NOT_OXA;
  return oxa_state_;
}

}  // namespace WqRpc
