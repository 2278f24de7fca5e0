// WQW_WQase: copy-area paths, config specs split into version and load rules, load-rule scopes, and the
// request methods through which a client reaches its copy area.
#include <cstdio>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_pool_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"

using namespace wqw_wqase_internal;

namespace {

// The path of an object in a view as oid_to_pname_rpc asks for it: version-extended, and an element the view
// does not see named by a version.
constexpr unsigned k_oid_pname_flags = 0xb02;

// wqw_lib texts.
enum {
  k_msg_view_cspec = 16,
  k_msg_view_info = 17,
  k_msg_vob_root = 23,
  k_msg_invalid_argument = 46,
  k_msg_call_failed = 49,
  k_msg_vob_pname = 102,
  k_msg_oxa_view = 140,
  k_msg_user_rules = 175,
  k_msg_area_identity = 206,
};

// The load scopes of an open copy area, released when the object goes; none when the area cannot be opened
// or read (the status says why).
class AreaScopes {
 public:
  // Scopes are read only if the area opened. After a failed read both fields are reset, so the
  // destructor has nothing to free.
  AreaScopes(const char* root, WCM_Status& status) : area_(root, status) {
    if (status.is_ok() && !status.set_status(ws_get_scopes(area_.get(), &scopes_, &count_))) {
      scopes_ = nullptr;
      count_ = 0;
    }
  }
  // The body runs before `area_` is destroyed, so the scopes are freed while the area handle is
  // still held.
  ~AreaScopes() {
    if (scopes_ != nullptr) {
      ws_free_scopes(scopes_, count_);
    }
  }
  // Copying is barred because two objects would free the same scope array.
  AreaScopes(const AreaScopes&) = delete;
  AreaScopes& operator=(const AreaScopes&) = delete;

  ws_handle_t handle() const { return area_.get(); }
  char** scopes() const { return scopes_; }
  int count() const { return count_; }

 private:
  WQW_WsHandle area_;
  char** scopes_ = nullptr;
  int count_ = 0;
};

// Writes a part "RpcResult" with `body` and the headers already added to `part`.
void write_result(WQW_RpcResponse& response, WQW_MultipartData& part) { response.write_part(part, true); }

}  // namespace

// Cuts the view root off the front of `path` in place. With a root of "/views/a",
// "/views/a/vob1/f" becomes "/vob1/f". An empty root, or a path that is not at or below the root,
// leaves `path` unchanged.
void WQW_WQase::strip_viewroot(const char* root, char* path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "strip_viewroot");
  if (root != nullptr && root[0] != '\0' && path != nullptr && fileutl_pname_equal_or_parent(root, path)) {
    strutl_slide_tail(path, std::strlen(root));
  }
}

// Measures the path with strlen, so the embedded-NUL test of the longer overload cannot trigger
// from here. Callers that know the received length should pass it to that overload.
bool WQW_WQase::get_view_pname(const char* root, const char* relative, char out[1024], WCM_Status& status) {
  return get_view_pname(root, relative, relative != nullptr ? std::strlen(relative) : 0, out, status);
}

// Joins a client's relative path to the view root and returns true only if the result may be used.
// On refusal `out` is empty and the status carries a message naming the path; on success the
// status is not touched. WCM_STATUS_TEXT_TOO_LONG marks a forbidden path, WCM_STATUS_PATH_TOO_LONG
// one that does not fit in 1024 bytes.
bool WQW_WQase::get_view_pname(const char* root, const char* relative, size_t relative_length, char out[1024],
                               WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_pname");
  out[0] = '\0';
  const char* rel = relative != nullptr ? relative : "";
  const bool have_root = root != nullptr && root[0] != '\0';
  int refusal = 0;
  // A NUL inside the given length would make the checks and the join see only the front of what
  // the client sent. These tests look at the relative part alone, before it is joined.
  if (std::memchr(rel, '\0', relative_length) != nullptr || has_parent_component(rel) ||
      vcstore::names_area_metadata(rel)) {
    refusal = WCM_STATUS_TEXT_TOO_LONG;
  } else {
    // A "/" is added only when `rel` does not begin with a separator: "/views/a" with "vob1/f" or
    // with "/vob1/f" gives "/views/a/vob1/f". An empty `rel` gives "/views/a/". Without a root,
    // `rel` is copied alone.
    const bool fits = have_root ? strutl_cpy_buf(out, root, k_path_size) == 0 &&
                                      (is_separator(rel[0]) || strutl_concat(out, "/", k_path_size) == 0) &&
                                      strutl_concat(out, rel, k_path_size) == 0
                                : strutl_cpy_buf(out, rel, k_path_size) == 0;
    if (!fits) {
      refusal = WCM_STATUS_PATH_TOO_LONG;
    } else {
      to_slashes(out);
      // The containment test needs the joined path with its separators already made uniform. It is
      // skipped without a root, since there is no area to compare with.
      if (have_root && vcstore::path_leaves_copy_area(out, root)) {
        refusal = WCM_STATUS_TEXT_TOO_LONG;
      }
    }
  }
  if (refusal == 0) {
    return true;
  }
  // Clears a path that may already have been joined, so a caller cannot go on with a refused one.
  out[0] = '\0';
  status.set_status(refusal);
  status.format(wqw_lib(), k_msg_invalid_argument, rel);
  return false;
}

// Looks up the VOB prefix of a path that starts at the VOB, not at a view root. One leading
// separator is dropped first, so "/vob1/f" and "vob1/f" are looked up alike.
void WQW_WQase::get_vob_root(const char* path, char root[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_vob_root");
  const char* rest = path != nullptr ? path : "";
  if (is_separator(rest[0])) {
    ++rest;
  }
  if (!status.set_status(vob_utl_lookup_vob_prefix(rest, k_path_size, root, nullptr, nullptr, 0, nullptr, 0,
                                                   nullptr, 0, nullptr, 0, nullptr))) {
    status.format(wqw_lib(), k_msg_vob_root, path, status.strerror());
  }
}

// The result depends on `view_root`. When it is given, `path` starts at the VOB and `out` is the
// VOB root alone. When it is null or empty, `path` is a full path in a copy area and `out` is the
// area root followed by the VOB root.
void WQW_WQase::get_vob_root(const char* view_root, const char* path, char out[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_vob_root");
  char vob_root[k_path_size] = {};
  if (view_root == nullptr || view_root[0] == '\0') {
    char area_root[k_path_size] = {};
    const char* rest = nullptr;
    split_view_vob_pname(path, area_root, &rest, status);
    if (!status.is_ok()) {
      status.format(wqw_lib(), k_msg_vob_pname, path, status.strerror());
      return;
    }
    // `rest` points into `path` just behind the area root, which is the form the two-argument
    // look-up expects.
    get_vob_root(rest, vob_root, status);
    if (!status.is_ok()) {
      return;
    }
    // Skips a leading separator of the VOB root because one was just added: "/views/a" and "/vob1"
    // give "/views/a/vob1", not a doubled slash.
    if (strutl_cpy_buf(out, area_root, k_path_size) != 0 || strutl_concat(out, "/", k_path_size) != 0 ||
        strutl_concat(out, vob_root + (is_separator(vob_root[0]) ? 1 : 0), k_path_size) != 0) {
      status.set_status(WCM_STATUS_PATH_TOO_LONG);
      return;
    }
  } else {
    get_vob_root(path, vob_root, status);
    if (!status.is_ok()) {
      return;
    }
    strutl_cpy_buf(out, vob_root, k_path_size);
  }
  to_slashes(out);
}

// Splits a full path into the copy-area root and the remainder. `*rest` is not a copy: it points
// into `path`, is valid only as long as `path` is, and keeps its leading separator. `*rest` is set
// only on success.
void WQW_WQase::split_view_vob_pname(const char* path, char root[1024], const char** rest,
                                     WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "split_view_vob_pname");
  // The snapshot test reports into its own status, so a failing test and a negative answer both
  // reach the caller as the same code.
  WCM_Status check;
  if (path == nullptr || !is_snapshot_path(path, check) || !check.is_ok()) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  ws_handle_t handle = nullptr;
  if (!status.set_status(ws_get_handle(path, 1, &handle))) {
    return;
  }
  // The name is copied out before the handle it was obtained from is freed.
  const int code = strutl_cpy_buf(root, ws_get_pname(handle), k_path_size);
  ws_free_handle(handle);
  if (code != 0) {
    status.set_status(WCM_STATUS_PATH_TOO_LONG);
    return;
  }
  // Makes sure the root really is a prefix of `path`; otherwise stepping over its length would
  // land at an unrelated place or past the end.
  if (!fileutl_pname_equal_or_parent(root, path)) {
    status.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  *rest = path + std::strlen(root);
}

// Appends "/." to a path, but ahead of a version extension if there is one. If s_ext_string were
// "@@", "/vob1@@/main/2" would become "/vob1/.@@/main/2", while plain "/vob1" becomes "/vob1/.".
void WQW_WQase::fix_vob_root_path(const char* path, char out[1024]) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "fix_vob_root_path");
  char copy[k_path_size] = {};
  strutl_cpy_buf(copy, path != nullptr ? path : "", sizeof copy);
  out[0] = '\0';
  // strstr finds an empty string at the very start, which would put "/." in front of the whole
  // path; so an empty s_ext_string counts as no extension.
  const char* ext = s_ext_string[0] != '\0' ? std::strstr(copy, s_ext_string) : nullptr;
  if (ext == nullptr) {
    strutl_cpy_buf(out, copy, k_path_size);
    strutl_concat(out, "/.", k_path_size);
    return;
  }
  strutl_ncpy_buf(out, copy, static_cast<size_t>(ext - copy), k_path_size);
  strutl_concat(out, "/.", k_path_size);
  strutl_concat(out, ext, k_path_size);
}

// Sorts the lines of a config spec into load rules and everything else, keeping their order and
// indentation. "element * LATEST\n  load /vob1" gives the version rules "element * LATEST\n" and
// the load rules "  load /vob1\n". If a buffer cannot be had, both outputs stay as they were.
void WQW_WQase::config_spec_user_text(WCM_MemPool& pool, SUM_String& spec, SUM_String& version_rules,
                                      SUM_String& load_rules) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "config_spec_user_text");
  const char* text = spec.string();
  const size_t length = spec.length();
  // Either buffer may receive the whole spec, so each has room for all of it plus an added newline
  // and the terminator.
  char* versions = pool.charalloc(static_cast<unsigned>(length + 2));
  char* loads = pool.charalloc(static_cast<unsigned>(length + 2));
  if (versions == nullptr || loads == nullptr) {
    return;
  }
  size_t version_end = 0;
  size_t load_end = 0;
  size_t start = 0;
  while (start < length) {
    const char* newline = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
    // `end` lies behind the newline, so the newline is copied with its line.
    const size_t end = newline != nullptr ? static_cast<size_t>(newline - text) + 1 : length;
    size_t first = start;
    while (first < end && (text[first] == ' ' || text[first] == '\t')) {
      ++first;
    }
    // Blanks are skipped only for this test. It compares just the first four characters, so any
    // line whose text begins with "load" goes to the load rules.
    const bool is_load = end - first >= 4 && std::strncmp(text + first, "load", 4) == 0;
    char* target = is_load ? loads : versions;
    size_t& target_end = is_load ? load_end : version_end;
    std::memcpy(target + target_end, text + start, end - start);
    target_end += end - start;
    // Only a last line without a newline comes here. Ending it with one lets get_view_load_scopes,
    // which reads up to each newline, see that line too.
    if (newline == nullptr) {
      target[target_end++] = '\n';
    }
    start = end;
  }
  versions[version_end] = '\0';
  loads[load_end] = '\0';
  version_rules.assign(versions);
  load_rules.assign(loads);
}

namespace {

// The load rules (or the version rules) of a view's config spec as a pool copy, or NULL.
char* view_rules(const char* tag, bool want_load_rules, WCM_MemPool& pool, WCM_Status& status) {
  SUM_View view;
  SUM_String spec;
  if (!status.set_status(SUM_View::construct_from_tag(tag, view)) ||
      !status.set_status(view.config_spec(spec))) {
    status.format(wqw_lib(), k_msg_view_cspec, tag, status.strerror());
    return nullptr;
  }
  bool is_oxa = false;
  if (!status.set_status(view.is_sum_view_by_vob(&is_oxa))) {
    status.format(wqw_lib(), k_msg_oxa_view, tag, status.strerror());
    return nullptr;
  }
  SUM_String version_rules;
  SUM_String load_rules;
  // Views for which is_sum_view_by_vob answers true have their spec split by SUM_Stream; the
  // others use the line-by-line split above. The caller gets the same pair of texts either way.
  if (is_oxa) {
    if (!status.set_status(SUM_Stream::config_spec_user_text(spec, version_rules, load_rules))) {
      status.format(wqw_lib(), k_msg_user_rules, tag, status.strerror());
      return nullptr;
    }
  } else {
    WQW_WQase::config_spec_user_text(pool, spec, version_rules, load_rules);
  }
  // The rules are held by local strings, so the result must be a pool copy to survive the return.
  return pool.strdup(want_load_rules ? load_rules.string() : version_rules.string());
}

}  // namespace

char* WQW_WQase::get_view_load_rules(const char* tag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_load_rules");
  return view_rules(tag, true, pool, status);
}

char* WQW_WQase::get_view_version_rules(const char* tag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_version_rules");
  return view_rules(tag, false, pool, status);
}

// Turns the load rules into bare scopes, one per line, without the keyword and without surrounding
// quotes. When the rules cannot be read the result is "" rather than NULL, so only the status
// tells a failure from a view with no rules.
char* WQW_WQase::get_view_load_scopes(const char* tag, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_view_load_scopes");
  const char* rules = get_view_load_rules(tag, pool, status);
  if (rules == nullptr) {
    return pool.strdup("");
  }
  std::string scopes;
  const char* start = rules;
  // Handles only text closed by a newline; anything behind the last one is not looked at.
  while (const char* newline = std::strchr(start, '\n')) {
    std::string line(start, static_cast<size_t>(newline - start));
    start = newline + 1;
    char* stripped = strutl_strip_whitespace(&line[0], 1, 0);
    // Steps over "load" and the blank after it, but not beyond the terminator when the line is
    // shorter than five characters.
    const size_t skip = std::strlen(stripped) < 5 ? std::strlen(stripped) : 5;
    char* scope = strutl_strip_whitespace(stripped + skip, 1, 1);
    size_t n = std::strlen(scope);
    // Quotes go only as a matching pair: the line load "/vob1/my dir" yields /vob1/my dir. The
    // length test keeps a lone quote from being taken as both ends.
    if (n >= 2 && (scope[0] == '"' || scope[0] == '\'') && scope[n - 1] == scope[0]) {
      scope[n - 1] = '\0';
      ++scope;
    }
    scopes += scope;
    scopes += '\n';
  }
  return pool.strdup(scopes.c_str());
}

// False can mean either that the path is outside the scopes or that the area could not be read, so
// callers need the status as well.
bool WQW_WQase::is_within_load_rule_scopes(const char* path, SUM_String& root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "is_within_load_rule_scopes");
  AreaScopes area(root.string(), status);
  if (!status.is_ok()) {
    return false;
  }
  char** scopes = area.scopes();
  const int count = area.count();
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2);
  if (tracing) {
    trace.writeTrace("Load rule count is %d", count);
    if (count > 0) {
      trace.writeTrace("Checking if %s is in %s", path, scopes[0]);
    }
  }
  // An area without scopes contains nothing, and the list search is not called for it. The search
  // answers -1 when no scope covers the path.
  const bool within = count > 0 && fileutl_pname_scoped_by_list(scopes, count, path) != -1;
  if (within && tracing) {
    trace.writeTrace("Found it");
  }
  return within;
}

// Rewrites the copy area's scopes without those listed in `invisible` and returns whether one was
// dropped. With scopes "/a" and "/b" and "/a" invisible, `*kept` is {"/b"}, `*kept_count` is 1 and
// the result is true. The result does not say whether the area was updated; the status does.
bool WQW_WQase::remove_newly_invisible_load_rules(char** invisible, unsigned count, const char*** kept,
                                                  int* kept_count, SUM_String& root, WCM_Status& status,
                                                  WCM_MemPool& pool) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "remove_newly_invisible_load_rules");
  AreaScopes area(root.string(), status);
  if (!status.is_ok()) {
    return false;
  }
  char** scopes = area.scopes();
  const int scope_count = area.count();
  const bool tracing = trace.shouldTrace(WQW_Trace::TRACE_LEVEL_1);
  // Room for at least one entry is requested even without scopes, so a null array here means that
  // the allocation failed and not that the list is empty.
  const char** list = static_cast<const char**>(pool.alloc(
      static_cast<unsigned>(sizeof(char*) * static_cast<size_t>(scope_count > 0 ? scope_count : 1))));
  int n = 0;
  bool dropped = false;
  for (int i = 0; list != nullptr && i < scope_count; ++i) {
    if (tracing) {
      trace.writeTrace("testing scope %s", scopes[i]);
    }
    bool keep = true;
    for (unsigned j = 0; j < count; ++j) {
      // Scopes are compared as exact text, so a different case or separator, or a scope below an
      // invisible one, does not match.
      if (std::strcmp(scopes[i], invisible[j]) == 0) {
        if (tracing) {
          trace.writeTrace("Scope became invisible: %s, breaking inner loop", scopes[i]);
        }
        keep = false;
        break;
      }
    }
    if (keep) {
      // Copied into the pool because `area` frees its own strings on return, while the caller goes
      // on using the kept list.
      list[n++] = pool.strdup(scopes[i]);
    } else {
      dropped = true;
    }
  }
  if (list == nullptr) {
    status.set_status(1062);
  } else {
    // Runs even when nothing was dropped, writing the same scopes back. `area` must still be open,
    // since its handle is the target.
    status.set_status(ws_replace_scopes(area.handle(), list, n, 1));
    *kept = list;
    *kept_count = n;
  }
  return dropped;
}

// Tells a client whether a load is running in its copy area. The answer is carried by the headers
// and the body stays empty; start time, user and process are sent only when a load is running.
void WQW_WQase::ws_sync_check_in_progress_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                              WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ws_sync_check_in_progress_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  WQW_ReqArgsParser args(rpcargs);
  SUM_String root;
  if (!wqw_read_view_root(args, root, status)) {
    return;
  }
  WQW_WsHandle area(root.string(), status);
  int state = 0;
  if (!status.is_ok() || !status.set_status(ws_ok_to_load(area.get(), &state))) {
    return;
  }
  WQW_MultipartData part(k_rpc_result, wqw_mp::TEXT_PLAIN, nullptr, "", 0);
  // Only state 1 is reported as a running load. Its details are read before a header is added, and
  // if that fails no part is written.
  if (state == 1) {
    int64_t start_time = 0;
    char who[1024] = {};
    char pid[256] = {};
    if (!status.set_status(
            ws_get_load_info(area.get(), 0, &start_time, nullptr, who, sizeof who, pid, sizeof pid))) {
      return;
    }
    part.add_header("HasSyncInProgress", "1");
    part.add_header_int64("StartTime", start_time);
    part.add_header("Who", who);
    part.add_header("Pid", pid);
  } else {
    part.add_header("HasSyncInProgress", "0");
  }
  write_result(response, part);
}

// Sends the load scopes as plain text, each ended by a newline and with its separators made
// slashes. An area without scopes gives an empty body, which is still a written result.
void WQW_WQase::ws_get_scopes_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                  WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "ws_get_scopes_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  WQW_ReqArgsParser args(rpcargs);
  SUM_String root;
  if (!wqw_read_view_root(args, root, status)) {
    return;
  }
  AreaScopes area(root.string(), status);
  if (!status.is_ok()) {
    return;
  }
  std::string body;
  for (int i = 0; i < area.count(); ++i) {
    char buffer[WQW_PNAME_BUFFER_SIZE];
    body += pname_to_slashes(area.scopes()[i], buffer);
    body += '\n';
  }
  WQW_MultipartData part(k_rpc_result, wqw_mp::TEXT_PLAIN, nullptr, body.c_str(),
                         static_cast<int64_t>(body.size()));
  write_result(response, part);
}

// Translates object identifiers into a path within a view. The arguments are resolved in turn,
// view, then VOB, then object, and the first failure ends the request without a result part.
void WQW_WQase::oid_to_pname_rpc(const char* rpcargs, std::ostream& out, WCM_MemPool& pool,
                                 WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "oid_to_pname_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  WQW_ReqArgsParser args(rpcargs);
  char* text = nullptr;
  SUM_Uuid uuid;
  SUM_View view;
  args.get_arg("ViewUuid", &text, status);
  if (!status.is_ok() || !status.set_status(SUM_Uuid::construct_from_string(text, uuid)) ||
      !status.set_status(SUM_View::construct_from_uuid(uuid, view))) {
    return;
  }
  tbs_oid_t replica_oid;
  SUM_Vob vob;
  // `text` is reused for each argument, so each value has to be converted before the next one is
  // fetched.
  args.get_arg("ReplicaOid", &text, status);
  if (!status.is_ok() || !status.set_status(tbs_dstr_to_oid(text, &replica_oid)) ||
      !status.set_status(SUM_Vob::construct_from_oid(replica_oid, 1, vob))) {
    return;
  }
  tbs_oid_t object_oid;
  args.get_arg("FileSystemObjectOid", &text, status);
  if (!status.is_ok() || !status.set_status(tbs_dstr_to_oid(text, &object_oid))) {
    return;
  }
  SUM_String name;
  // A null object identifier stands for the VOB itself and is answered with its tag, with no
  // object look-up.
  if (tbs_oid_eq(&object_oid, &TBS_OID_NULL)) {
    if (!status.set_status(vob.tag(name))) {
      return;
    }
  } else {
    vob_dbid_t dbid = 0;
    // The object identifier has to become a database id of this VOB first, because the path
    // look-up works on that id.
    if (!status.set_status(vob_obj_oid_to_dbid(vob.handle(), &object_oid, &dbid)) ||
        !status.set_status(SUM_FileSystemObject(vob, dbid).pathname(view, k_oid_pname_flags, name))) {
      return;
    }
  }
  char path[k_path_size] = {};
  strutl_cpy_buf(path, name.string(), sizeof path);
  tbs_strip_ver_ext_chars(path);
  to_slashes(path);
  WQW_MultipartData part(k_rpc_result, wqw_mp::TEXT_PLAIN, nullptr, "", 0);
  part.add_header("Pathname", path);
  // The request flags make an element that the view does not see come back named by a version. A
  // version suffix still there after the stripping above therefore means "0", and a plain path
  // means "1".
  part.add_header("ElementVisible", tbs_pname_contains_version_suffix(path) != 1 ? "1" : "0");
  write_result(response, part);
}

// Checks that the copy area at `root` belongs to the view the client names. Failures are printed
// as messages and also left in the status, which the caller must test.
void WQW_WQase::vrfy_copy_area_uuid(const char* uuid, const char* root, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "vrfy_copy_area_uuid");
  SUM_Uuid given;
  if (!status.set_status(SUM_Uuid::construct_from_string(uuid, given))) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_view_info, root, status.strerror());
    return;
  }
  // A null identifier makes no claim about the view, so it passes without the area being looked
  // up.
  if (given.is_null()) {
    return;
  }
  SUM_View view;
  SUM_Uuid actual;
  if (!status.set_status(SUM_View::construct_from_view_root(SUM_String(root), view)) ||
      !status.set_status(view.uuid(actual))) {
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_view_info, root, status.strerror());
    return;
  }
  if (!tbs_uuid_eq(&given.uuid(), &actual.uuid())) {
    status.set_status(WCM_STATUS_ERROR);
    imsg_print(IMSG_KIND_ERROR, wqw_lib(), k_msg_area_identity, root);
  }
}

// Builds a selector such as "brtype:main@/vob1" from a type name and the tag of the object's VOB.
// If the tag cannot be read, `out` is not written.
void WQW_WQase::get_branch_type_selector(const VobObjectInfo& object, const char* branch_type, char out[1024],
                                         WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_branch_type_selector");
  char tag[k_path_size] = {};
  if (!status.set_status(vob_ob_get_tag(object.vob, 1, sizeof tag, tag))) {
    status.format(wqw_lib(), k_msg_call_failed, "vob_ob_get_tag");
    return;
  }
  const int n =
      std::snprintf(out, k_path_size, "brtype:%s@%s", branch_type != nullptr ? branch_type : "", tag);
  // snprintf returns the length the full text would need without its terminator, so 1023
  // characters fit and 1024 do not. A cut selector could name a different VOB, so it is emptied
  // rather than returned.
  if (n < 0 || static_cast<size_t>(n) >= k_path_size) {
    out[0] = '\0';
    status.set_status(WCM_STATUS_PATH_TOO_LONG);
  }
}
