/*
 * Small helpers that turn library results and client paths into forms the facade's methods can use
 * directly. The path helpers work on plain C strings and accept both separators. The look-ups
 * start from a clean status, go from a view root to its view or stream, and put a formatted
 * message on the status when a library call fails. Arrays and strings handed back for activities
 * live in the caller's pool, so they last as long as that pool.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"

#include <cerrno>

#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/sum_view.h"

namespace wqw_wqase_internal {

namespace {

// wqw_lib texts.
enum {
  k_msg_view_config = 15,
  k_msg_view_stream = 19,
  k_msg_activity_description = 123,
  k_msg_no_arguments = 146,
};

}  // namespace

// Call it right after the failing call, before anything else can change errno. An errno of 0 still
// yields an error, so a failure is not reported as success.
int status_from_errno() {
  const int err = errno;
  return err != 0 ? tbs_errno2status(err) : WCM_STATUS_ERROR;
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// Only a component of exactly two dots counts: "a\..\b" is caught, "..." and "..a" are not. `path`
// must not be NULL.
bool has_parent_component(const char* path) {
  const char* start = path;
  while (true) {
    const char* end = start;
    while (*end != '\0' && !is_separator(*end)) {
      ++end;
    }
    if (end - start == 2 && start[0] == '.' && start[1] == '.') {
      return true;
    }
    if (*end == '\0') {
      return false;
    }
    start = end + 1;
  }
}

void to_slashes(char* path) {
  // The search resumes after the character just written, because '/' is itself a separator and
  // would be found again.
  for (char* sep = path != nullptr ? fileutl_find_pname_sep_left(path) : nullptr; sep != nullptr;
       sep = fileutl_find_pname_sep_left(sep + 1)) {
    *sep = '/';
  }
}

bool is_version_kind(uint32_t kind) { return kind == 3 || kind == 6 || kind == 8; }

bool has_attributes(uint32_t kind) {
  return (kind >= 1 && kind <= 18) || kind == 20 || kind == 24 || (kind >= 27 && kind <= 34);
}

// Differs from has_attributes in two kinds: 10 has attributes but no hyperlinks, 25 the reverse.
bool has_hyperlinks(uint32_t kind) {
  return (kind >= 1 && kind <= 9) || (kind >= 11 && kind <= 18) || kind == 20 || kind == 24 || kind == 25 ||
         (kind >= 27 && kind <= 34);
}

const char* entry_text(rgy_entry_t entry, int field) {
  const char* text = nullptr;
  return rgy_getstring_from_entry_const(entry, field, &text) == 0 ? text : nullptr;
}

// True means the caller must stop; with arguments present the status is left alone.
bool refuse_missing_args(const char* rpcargs, WCM_Status& status) {
  if (rpcargs != nullptr && rpcargs[0] != '\0') {
    return false;
  }
  status.set_status(WCM_STATUS_ERROR);
  status.format(wqw_lib(), k_msg_no_arguments, "WQW_WQase");
  return true;
}

bool view_from_viewroot(const char* root, SUM_View& view, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "view_from_viewroot");
  status.set_ok();
  if (!status.set_status(SUM_View::construct_from_view_root(SUM_String(root), view))) {
    status.format(wqw_lib(), k_msg_view_config, root != nullptr ? root : "", status.strerror());
    return false;
  }
  return true;
}

bool stream_from_viewroot(const char* root, SUM_Stream& stream, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "stream_from_viewroot");
  status.set_ok();
  SUM_View view;
  // The stream is asked for only when the view was built; a failure of either step gets the same
  // message.
  if (!status.set_status(SUM_View::construct_from_view_root(SUM_String(root), view)) ||
      !status.set_status(view.stream(stream))) {
    status.format(wqw_lib(), k_msg_view_stream, root != nullptr ? root : "", status.strerror());
    return false;
  }
  return true;
}

void get_activity_names_titles(WCM_MemPool& pool, const SUM_ActivityList& list, char**& names, char**& titles,
                               int& count, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_activity_names_titles");
  status.set_ok();
  names = nullptr;
  titles = nullptr;
  count = 0;
  if (list.is_empty()) {
    return;
  }
  const unsigned int size = static_cast<unsigned int>(sizeof(char*) * static_cast<size_t>(list.count()));
  names = static_cast<char**>(pool.calloc(size));
  titles = static_cast<char**>(pool.calloc(size));
  for (const SUM_Activity& activity : list) {
    SUM_String name, title;
    if (!status.set_status(activity.name(name)) || !status.set_status(activity.title(title))) {
      status.format(wqw_lib(), k_msg_activity_description, status.strerror());
      return;
    }
    names[count] = pool.strdup(name.string());
    titles[count] = pool.strdup(title.string());
    // Counted only once both strings are stored, so if the third of five activities fails, `count`
    // is 2 and those two pairs are usable.
    ++count;
  }
}

std::string any_name(const SUM_NamedObject& object) {
  SUM_String name;
  object.any_name(name);
  return name.string();
}

std::string any_name(const SUM_View& view) {
  SUM_String name;
  view.any_name(name);
  return name.string();
}

}  // namespace wqw_wqase_internal
