// The SUM_ object model's view, repository, uuid and text classes, as far as the site goes: a view by tag,
// uuid or copy-area root; a repository by replica id, tag or path. Every method answers an int code; the
// objects hold only identities and read the registry at each call, so they see other processes' changes.
#ifndef VCSTORE_SUM_VIEW_H
#define VCSTORE_SUM_VIEW_H

#include "platform/tbs/tbs_types.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/vob/vob_ob.h"

#include <string>
#include <vector>

class SUM_String {
 public:
  SUM_String() = default;
  SUM_String(const char* text) : text_(text ? text : "") {}  // NOLINT: texts convert as the callers expect
  const char* string() const { return text_.c_str(); }
  size_t length() const { return text_.size(); }
  void append(const char* text) { text_ += text ? text : ""; }
  void assign(const std::string& text) { text_ = text; }
  bool operator==(const SUM_String& other) const { return text_ == other.text_; }
  // Byte order, as strcmp orders the texts.
  bool operator<(const SUM_String& other) const { return text_ < other.text_; }

 private:
  std::string text_;
};

class SUM_Uuid {
 public:
  SUM_Uuid();
  explicit SUM_Uuid(const tbs_uuid_t& uuid) : uuid_(uuid) {}
  // 0, or 1072 for a text that is no uuid (the result is then the null uuid).
  static int construct_from_string(const char* text, SUM_Uuid& out);
  // The dotted text form.
  int string(SUM_String& out) const;
  bool is_null() const;
  const tbs_uuid_t& uuid() const { return uuid_; }

 private:
  tbs_uuid_t uuid_;
};

class SUM_Stream;
class SUM_Activity;
class SUM_VobList;

class SUM_View {
 public:
  // 1002 when there is no such view; the result is then the null view.
  static int construct_from_tag(const char* tag, SUM_View& out);
  static int construct_from_uuid(const SUM_Uuid& uuid, SUM_View& out);
  // The view whose copy-area root is `root` (or holds it).
  static int construct_from_view_root(const SUM_String& root, SUM_View& out);
  // Whether the view is an Oxa view (its kind words hold "sumview").
  static int is_sum_view(const SUM_View& view, bool& answer);

  bool is_null() const { return uuid_.empty(); }
  // Deactivates the view. A view here has no server process of its own, so this only checks that the view
  // still exists (1002 otherwise); `flag` is kept for the callers.
  int end(bool flag) const;
  // Starts a dynamic view's server. A view here has no server process, so this only checks that the view
  // exists (1002 otherwise); nothing starts.
  int start() const;
  int tag(SUM_String& out, int flags = 0) const;
  int uuid(SUM_Uuid& out) const;
  int view_root(SUM_String& out) const;
  // A handle for the view_ calls, released with view_free_handle.
  int handle(view_handle_t* out) const;
  int config_spec(SUM_String& out) const;
  // Its owner or an administrator only (1006).
  int set_config_spec(const SUM_String& spec) const;
  int is_sum_view_by_vob(bool* answer) const;
  int is_sum_view_by_view(bool* answer) const;
  int is_sum_view_by_rgy(bool* answer) const;
  int is_web_view_by_rgy(bool* answer) const;
  int is_snapshot(bool* answer) const;
  int owned_by_me(bool* answer) const;
  // 0 when the identity in force may change the view (its copy area, checkouts, config spec, activity): its
  // owner or an administrator; 1006 for anyone else, who may still read it (view_change.h). The web library
  // asks before it writes into a view's copy area itself. A refusal prints its reason as an error message.
  int check_change() const;
  // The same right as a question: whether the identity in force may change the view; prints nothing.
  int may_change(bool* answer) const;
  // Whether any repository holds a checkout of this view.
  int has_checkouts(bool* answer) const;
  // The tag, or the uuid text of a view without one.
  int any_name(SUM_String& out) const;
  // The repositories the view knows: those its copy area's load scopes lie in, in scope order, each once
  // (none for a view without copy area). Replaces what `out` held.
  int known_vobs(SUM_VobList& out) const;
  // 1 when the view still exists and, for a view with a copy area, the copy area is there and names the
  // view; else 0 (a null view too).
  int validate() const;
  // An Oxa view's stream and current activity (1002 when it has none); in sum_oxa.h.
  int stream(SUM_Stream& out) const;
  int current_activity(SUM_Activity& out) const;
  // Makes the activity (of the view's stream: else 1072) the view's current activity, or leaves the view
  // without one, as its owner or an administrator (1006); `flags` and `comment` are kept for the callers.
  // set_activity is in sum_oxa.cpp, unset_activity in sum_oxa_props.cpp.
  int set_activity(const SUM_Activity& activity, const char* comment = nullptr) const;
  int unset_activity(int flags, const char* comment = nullptr) const;
  bool operator==(const SUM_View& other) const { return uuid_ == other.uuid_; }

 private:
  template <class Body>
  int read(const char* name, Body&& body) const;
  std::string uuid_;
};

class SUM_Vob {
 public:
  static int construct_from_oid(const tbs_oid_t& replica_oid, int flags, SUM_Vob& out);
  // A tag ("\sample" or "/sample"), or a path in a copy area that lies in the repository.
  static int construct_from_pname_or_tag(const char* text, int flags, SUM_Vob& out);
  static int construct_from_handle(vob_vob_h_t handle, SUM_Vob& out);

  bool is_null() const { return handle_ == nullptr; }
  vob_vob_h_t handle() const { return handle_; }
  int tag(SUM_String& out) const;
  int any_name(SUM_String& out) const { return tag(out); }
  int replica_oid(tbs_oid_t& out) const;
  int is_replicated(bool* answer) const;
  int is_sum_pvob(bool* answer) const;
  // A well-known object of the repository (vob_ob_get_wk_obj).
  int wk_obj(int wk, vob_dbid_t* dbid) const;
  // The administration repository (flag 1: the head of the hierarchy, the repository itself when it names
  // none; 0: the one it names, 1002 when none), and whether another repository names this one (vob_admin.h).
  int admin_vob(int flags, SUM_Vob& out) const;
  int is_admin_vob(bool* answer) const;

 private:
  vob_vob_h_t handle_ = nullptr;
};

// SUM_VobList: an ordered list of repositories.
class SUM_VobList {
 public:
  int count() const { return static_cast<int>(entries_.size()); }
  const SUM_Vob& at(int index) const { return entries_[static_cast<size_t>(index)]; }
  void append(const SUM_Vob& vob) { entries_.push_back(vob); }
  void clear() { entries_.clear(); }

 private:
  std::vector<SUM_Vob> entries_;
};

namespace vcstore {

class SharedText;

// What SUM_View::config_spec answers (its failures and test aid too), the text shared with the view's record
// instead of copied: a stream's view holds a rule a file.
int view_config_spec_text(const SUM_View& view, SharedText& out);

}  // namespace vcstore

#endif  // VCSTORE_SUM_VIEW_H
