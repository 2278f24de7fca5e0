/*
 * Turns one client version choice into up to three response parts: the element's folder, the
 * version's identity and, where needed, its contents. The static run resets the status and hands
 * over to the member run, which settles the element path, builds a version path below the view
 * root for the chosen mode, resolves it to a repository object and then fetches the contents. The
 * steps share element_path_, choice_ and status_. Their order matters: a selector has to become a
 * path before that path is split, and a named version has to be resolved before its predecessor
 * can be looked up.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_version_rpc.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/unix_nt.h"
#include "platform/vcstore/vob/content/vob_utl_ddiff.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_GetVersionRpc";

// The version string of a version path without a separator: the view's own checkout.
const char k_checked_out[] = "CHECKEDOUT";

// The flags of the element's path in the view: no version extension.
constexpr unsigned k_element_pname_flags = 0xE60;

// get_cs_ver_pname modes.
enum { k_cs_latest = 2, k_cs_pred = 3 };

// "wqw_rpcs" texts.
enum {
  k_msg_invalid_argument = 0,
  k_msg_premature_eof = 48,
  k_msg_operation_failed = 51,
  k_msg_no_pred = 58
};
// Texts of the libraries' own catalogue.
enum { k_tbs_access = 18, k_tbs_read = 20, k_tbs_write = 21, k_tbs_size = 25 };

// The status of contents that could not be read or sent.
constexpr int k_status_stop = 1055;

// Both kinds count, since a client's path may mix them.
bool is_separator(char c) { return c == '/' || c == '\\'; }

// What follows the separator in a version-extended path, or NULL.
const char* after_separator(const char* path, const char* separator) {
  // An empty separator must find nothing: strstr would match it at the very start and the whole
  // path would pass for a version string. With "^^", "/vob/a^^/main/3" gives "/main/3".
  const char* at = separator[0] != '\0' ? std::strstr(path, separator) : nullptr;
  return at != nullptr ? at + std::strlen(separator) : nullptr;
}

// A pool copy with every separator made "/".
char* slashed_copy(const char* text, WCM_MemPool& pool, WCM_Status& status) {
  // The conversion works in place, so it is done on a copy and the caller's text keeps its own
  // separators.
  char* copy = WQW_RPC_STRDUP(pool, text, status);
  WQW_WQase::convert_pname_to_global(copy);
  return copy;
}

// The cleartext handle or listing file of the version, released on every way out.
class Contents {
 public:
  explicit Contents(WQW_WQase& facade) : facade_(facade) {}
  // run calls just one of the two setters, so at most one of these releases has something to do.
  ~Contents() {
    if (handle_ != nullptr) facade_.free_cleartext(handle_);
    if (listing_ != nullptr) fileutl_rm(listing_, 16);
  }
  // A copy would release the same handle or remove the same file a second time.
  Contents(const Contents&) = delete;
  Contents& operator=(const Contents&) = delete;

  // Keeps the pointers as given, with no copy of the path; from here on the handle is released by
  // this object.
  void set_cleartext(const char* path, void* handle) {
    path_ = path;
    handle_ = handle;
  }
  // A listing is both the file to send and the file to remove, hence one pointer in two fields. A
  // set listing_ is also what marks the contents as a listing.
  void set_listing(const char* path) { path_ = listing_ = path; }
  const char* path() const { return path_; }
  bool is_listing() const { return listing_ != nullptr; }

 private:
  WQW_WQase& facade_;
  const char* path_ = nullptr;
  void* handle_ = nullptr;
  const char* listing_ = nullptr;
};

void print_error(const void* catalogue, int index, const char* path, const char* text) {
  imsg_print(IMSG_KIND_ERROR, catalogue, index, path, text);
}

}  // namespace

WQW_GetVersionRpc::WQW_GetVersionRpc(WQW_WQase& facade, const SUM_View& view, const char* element_path,
                                     VersionChoice& choice, WQW_RpcResponse& response, WCM_MemPool& pool,
                                     WCM_Status& status)
    : facade_(facade),
      view_(view),
      element_path_(element_path),
      choice_(choice),
      response_(response),
      pool_(pool),
      status_(status) {}

void WQW_GetVersionRpc::run(WQW_WQase& facade, const SUM_View& view, const char* element_path,
                            VersionChoice& choice, WQW_RpcResponse& response, WCM_MemPool& pool,
                            WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "run");
  // Wipes any earlier failure in the caller's status, so a caller that sends several versions has
  // to look at the status between calls.
  status.set_status(0);
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
    trace.writeTrace("elem_path is %s\n", element_path != nullptr ? element_path : "");
    // The flags are traced only for a choice without a version string, although prev also matters
    // when there is one.
    if (choice.version_string != nullptr) {
      trace.writeTrace("ver_str is %s\n", choice.version_string);
    } else {
      trace.writeTrace("flags: %d %d %d %d %d %s %s %s %s %s\n", choice.checked_out, choice.hijacked,
                       choice.prev, choice.cs_latest, choice.cs_pred, choice.checked_out ? "checkedout" : "",
                       choice.hijacked ? "hijacked" : "", choice.prev ? "prev" : "",
                       choice.cs_latest ? "cs_latest" : "", choice.cs_pred ? "cs_pred" : "");
    }
  }
  WQW_GetVersionRpc work(facade, view, element_path, choice, response, pool, status);
  work.run();
}

bool WQW_GetVersionRpc::element_suffix(const char* root, char (&suffix)[1024]) {
  return wqw_element_suffix(facade_, root, element_path_, suffix, status_);
}

// Fills the same two values a client would otherwise send, so that the rest of run need not know
// about selectors. Both are copied to the pool, because the buffers here end with this call. The
// version string is written into the caller's choice.
bool WQW_GetVersionRpc::element_from_selector(const char* root) {
  WQW_WQase::VobObjectInfo info;
  WQW_WQase::resolve_vob_obj(choice_.version_selector, false, info, status_);
  if (!status_.is_ok()) return false;
  vob_dbid_t element = 0;
  SUM_String path;
  char id[1024];
  // The calls are chained so that the first failing code stays in status_ and the later ones are
  // not made.
  if (!status_.set_status(vob_ver_get_elem(info.vob, info.dbid, &element)) ||
      !status_.set_status(SUM_Element(info.vob, element).pathname(view_, k_element_pname_flags, path)) ||
      !status_.set_status(vob_ver_get_idstr(info.vob, info.dbid, sizeof id, id))) {
    return false;
  }
  char text[1024];
  if (strutl_cpy_buf(text, path.string(), sizeof text) != 0) {
    status_.set_status(WCM_STATUS_PATH_TOO_LONG);
    return false;
  }
  // The libraries name the element from the copy-area root; the paths below are taken from the view root.
  WQW_WQase::strip_viewroot(root, text);
  const char* separator = facade_.get_ver_ext_string();
  // Cuts a separator that ends the path, because version_path and predecessor add the element
  // suffix themselves. "/vob/a^^" becomes "/vob/a"; a path with text after the separator is left
  // alone.
  char* ext = separator[0] != '\0' ? std::strstr(text, separator) : nullptr;
  if (ext != nullptr && std::strcmp(ext, separator) == 0) *ext = '\0';
  element_path_ = WQW_RPC_STRDUP(pool_, text, status_);
  choice_.version_string = WQW_RPC_STRDUP(pool_, id, status_);
  return element_path_ != nullptr && choice_.version_string != nullptr;
}

// Takes one of three routes: the activity modes ask the facade and ignore a given version string,
// a given string is joined to the element path, and otherwise the facade names the version. In
// MODE_PREV with a given string the result is still the named version itself; run steps back from
// it later through predecessor. On the facade routes version_string points into path, so it is
// valid only as long as that buffer is.
bool WQW_GetVersionRpc::version_path(const char* root, Mode mode, char (&path)[1024],
                                     const char*& version_string) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "version_path");
  const char* separator = facade_.get_ver_ext_string();
  path[0] = '\0';
  if (mode == MODE_CS_LATEST || mode == MODE_CS_PRED) {
    facade_.get_cs_ver_pname(root, element_path_, choice_.activity_selector,
                             mode == MODE_CS_LATEST ? k_cs_latest : k_cs_pred, path, status_);
    // An empty name with a good status still means that no version was found, and the caller must
    // not go on with an empty path.
    if (status_.is_ok() && path[0] == '\0') status_.set_status(WCM_STATUS_ERROR);
    if (!status_.is_ok()) {
      status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "get_cs_ver_pname");
      return false;
    }
    version_string = after_separator(path, separator);
  } else if (choice_.version_string != nullptr) {
    char suffix[1024];
    if (!element_suffix(root, suffix)) return false;
    // Joins the three pieces in the one buffer and gives up as soon as one does not fit. "/vob/a",
    // "^^" and "/main/3" make "/vob/a^^/main/3".
    if (strutl_cpy_buf(path, element_path_, sizeof path) != 0 ||
        strutl_concat(path, suffix, sizeof path) != 0 ||
        strutl_concat(path, choice_.version_string, sizeof path) != 0) {
      status_.set_status(WCM_STATUS_PATH_TOO_LONG);
      return false;
    }
    version_string = choice_.version_string;
  } else {
    facade_.get_ver_pname(root, element_path_, mode == MODE_PREV, false, false, path, status_);
    if (!status_.is_ok()) {
      status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "get_ver_pname");
      return false;
    }
    if (path[0] == '\0') {
      if (mode == MODE_PREV) {
        // The version has no predecessor.
        char plain[1024];
        // This second lookup serves only the message, to name the version that lacks a
        // predecessor. Its own status keeps a failure here out of status_; the element path then
        // stands in for the name.
        WCM_Status own;
        facade_.get_ver_pname(root, element_path_, false, false, false, plain, own);
        status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_pred,
                       own.is_ok() && plain[0] != '\0' ? plain : element_path_, "");
      } else {
        status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "get_ver_pname");
      }
      status_.set_status(WCM_STATUS_ERROR);
      return false;
    }
    version_string = after_separator(path, separator);
  }
  if (version_string == nullptr) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
      trace.writeTrace(
          "warning: failed to find version separator in version-extended path, assuming CHECKEDOUT\n");
    }
    version_string = k_checked_out;
  }
  return true;
}

// On success path, version_string and info change together and describe the same version. info is
// set last, so a failure leaves it on the named version, though path may already be partly
// rewritten.
bool WQW_GetVersionRpc::predecessor(const char* root, char (&path)[1024], const char*& version_string,
                                    WQW_WQase::VobObjectInfo& info) {
  vob_dbid_t pred = 0;
  int code = vob_ver_get_pred_ver(info.vob, info.dbid, &pred);
  // A zero id with a zero code means there is no predecessor; it is made a failure so that one
  // branch reports both cases.
  if (code == 0 && pred == 0) code = WCM_STATUS_NOT_FOUND;
  if (!status_.set_status(code)) {
    status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_no_pred, path, tbs_strerror(code));
    return false;
  }
  // The predecessor is in the same repository, so only the id differs.
  WQW_WQase::VobObjectInfo pred_info = info;
  pred_info.dbid = static_cast<uint32_t>(pred);
  char name[1024];
  facade_.get_obj_name(pred_info, root, false, false, true, name, status_);
  if (!status_.is_ok()) return false;
  // Only the version part of the facade's name is used. The front is built again from
  // element_path_, which keeps the path in the form below the view root that version_path gives.
  const char* part = after_separator(name, facade_.get_ver_ext_string());
  if (part == nullptr) {
    status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "find_version_separator");
    status_.set_status(WCM_STATUS_ERROR);
    return false;
  }
  char suffix[1024];
  if (!element_suffix(root, suffix)) return false;
  if (strutl_cpy_buf(path, element_path_, sizeof path) != 0 ||
      strutl_concat(path, suffix, sizeof path) != 0 || strutl_concat(path, part, sizeof path) != 0) {
    status_.set_status(WCM_STATUS_PATH_TOO_LONG);
    return false;
  }
  // part points into the local name buffer, so the version string is taken again from path, which
  // belongs to the caller.
  version_string = after_separator(path, facade_.get_ver_ext_string());
  info = pred_info;
  return true;
}

void WQW_GetVersionRpc::run() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "run");
  SUM_String view_root;
  if (!status_.set_status(view_.view_root(view_root))) return;
  const char* root = view_root.string();
  // The selector counts only when no element path was sent; with both, the path wins.
  if (element_path_ == nullptr && choice_.version_selector != nullptr && !element_from_selector(root)) return;
  if (element_path_ == nullptr) {
    // Neither element path nor version selector: nothing names the element.
    status_.set_status(WCM_STATUS_ERROR);
    status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_invalid_argument, "ElemPath");
    return;
  }
  // The split writes into the text, and element_path_ is needed whole further down, so it is done
  // on a copy.
  char copy[1024];
  if (strutl_cpy_buf(copy, element_path_, sizeof copy) != 0) {
    status_.set_status(WCM_STATUS_PATH_TOO_LONG);
    return;
  }
  char* last = nullptr;
  // Finds the last separator of either kind: "/vob/dir\file.c" gives the folder "/vob/dir" and the
  // leaf "file.c".
  for (char* c = copy; *c != '\0'; ++c) {
    if (is_separator(*c)) last = c;
  }
  if (last == nullptr) {
    if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4)) {
      trace.writeTrace("error: failed to find final path separator in elem_path\n");
    }
    status_.set_status(WCM_STATUS_TEXT_TOO_LONG);
    return;
  }
  *last = '\0';
  const char* leaf = last + 1;
  WQW_WQase::convert_pname_to_global(copy);
  {
    // Goes out before the version is looked up, so a client can receive this part and still get a
    // failure.
    WQW_ResultPart part("DirContext");
    part.add_header("Pname", copy);
    response_.write_part(part, false);
  }

  // The order decides when several flags are set. prev with cs_latest gives MODE_PREV, but if the
  // copy is hijacked as well, prev is passed over and the result is MODE_CS_LATEST.
  const Mode mode = choice_.prev && !choice_.hijacked ? MODE_PREV
                    : choice_.cs_latest               ? MODE_CS_LATEST
                    : choice_.cs_pred                 ? MODE_CS_PRED
                                                      : MODE_PLAIN;
  char path[1024];
  const char* version_string = nullptr;
  if (!version_path(root, mode, path, version_string)) return;
  char element_full[1024];
  char version_full[1024];
  // version_full is what gets resolved and fetched; element_full is needed only if a placeholder
  // file has to be made below.
  if (!WQW_WQase::get_view_pname(root, element_path_, element_full, status_) ||
      !WQW_WQase::get_view_pname(root, path, version_full, status_)) {
    return;
  }
  WQW_WQase::VobObjectInfo info;
  WQW_WQase::resolve_vob_obj(version_full, true, info, status_);
  if (!status_.is_ok()) {
    status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "resolve_vob_obj");
    return;
  }
  // Without a version string version_path has already obtained the predecessor from the facade,
  // and stepping back again would go one version too far. After the step version_full has to be
  // built anew, as path has changed.
  if (mode == MODE_PREV && choice_.version_string != nullptr) {
    if (!predecessor(root, path, version_string, info) ||
        !WQW_WQase::get_view_pname(root, path, version_full, status_)) {
      return;
    }
  }
  vob_dbid_t type = 0;
  if (!status_.set_status(vob_obj_get_type(info.vob, info.dbid, &type))) {
    status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "vob_obj_get_type");
    return;
  }
  char manager[256];
  if (!status_.set_status(vob_type_find_mgr_name(info.vob, type, sizeof manager, manager))) {
    status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "vob_type_get_mgr_name");
    return;
  }
  {
    WQW_ResultPart part("VersInfo");
    part.add_header("Leaf", leaf);
    part.add_header("VerId", slashed_copy(version_string, pool_, status_));
    part.add_header("VerStr", manager);
    response_.write_part(part, false);
  }
  // Catches a failed copy of the version string above before contents are fetched.
  if (!status_.is_ok()) return;

  Contents contents(facade_);
  // A separate status, because TBS_ST_NO_CLEARTEXT is an expected answer here and must not mark
  // the operation as failed.
  WCM_Status first;
  void* handle = nullptr;
  const char* cleartext = facade_.get_cleartext("", version_full, &handle, first);
  if (first.status() == TBS_ST_NO_CLEARTEXT) {
    // A folder version goes as a listing of its entries.
    const char* names[] = {path};
    const vob_dbid_t versions[] = {info.dbid};
    char** paths = nullptr;
    if (!status_.set_status(
            vob_utl_construct_ddiff_files(info.vob, pool_.get_area(), 1, names, versions, &paths))) {
      status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "vob_utl_construct_ddiff_files");
      return;
    }
    contents.set_listing(paths[0]);
  } else if (!first.is_ok()) {
    // Where nothing exists at the element's path, an empty file is made for the libraries to find, tried
    // again, and removed. An existing file is never replaced or removed, even one that cannot be read, and
    // nothing is made in a view the user may only read.
    bool made = false;
    const int readable = ::open(element_full, O_RDONLY | O_CLOEXEC);
    if (readable >= 0) {
      ::close(readable);
    } else if (WQW_WQase::view_is_changeable(root)) {
      // O_EXCL makes this fail if the name exists in any form, such as a file that could not be
      // opened for reading just above. made then stays false and the unlink below is not reached.
      const int fd = ::open(element_full, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      if (fd >= 0) {
        ::close(fd);
        made = true;
      }
    }
    if (made) {
      status_.set_status(0);
      // The outcome is examined only after the placeholder is removed, so a failed retry does not
      // leave it in the view.
      cleartext = facade_.get_cleartext("", version_full, &handle, status_);
      ::unlink(element_full);
    } else {
      // With no retry, the failure of the first attempt is the one reported.
      status_ = first;
    }
    if (!status_.is_ok()) {
      status_.format(_wqw_rpcs_lib_msg_table_adr(), k_msg_operation_failed, "get_cleartext");
      return;
    }
    contents.set_cleartext(cleartext, handle);
  } else {
    contents.set_cleartext(cleartext, handle);
  }

  // cs_latest is treated differently in the two cases: a checked-out copy with cs_latest still
  // counts as held, while a copy that is merely loaded does not, and its contents are sent.
  const bool holds_copy = (choice_.checked_out || choice_.hijacked) && !choice_.prev && !choice_.cs_pred;
  const bool holds_loaded = !choice_.checked_out && !choice_.hijacked && choice_.loaded && !choice_.prev &&
                            !choice_.cs_pred && !choice_.cs_latest;
  // Tested only after the fetch, so a version whose contents cannot be had is reported even to a
  // client that holds them.
  if (!contents.is_listing() && (holds_copy || holds_loaded)) return;
  send_contents(contents.path());
}

// The size taken here is announced with the part before the file is read, so the outcome has to be
// judged afterwards from the stream's state. Failures once sending has begun all end with
// k_status_stop, after their own text is printed.
void WQW_GetVersionRpc::send_contents(const char* path) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_contents");
  unix_nt_stat64_t st;
  errno = 0;
  if (unix_nt_stati64(path, &st) != 0) {
    const int error = errno;
    print_error(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_size, path, std::strerror(error));
    status_.set_status(tbs_errno2status(error));
    return;
  }
  // Opening a stream need not set errno, so it is cleared first; a zero afterwards means no cause
  // is known and selects the status for that case.
  errno = 0;
  std::ifstream in(path, std::ios::in | std::ios::binary);
  if (!in.is_open()) {
    const int error = errno;
    status_.set_status(error != 0 ? tbs_errno2status(error) : WCM_STATUS_NOT_FOUND_NO_ERRNO);
    print_error(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_access, path, std::strerror(error));
    return;
  }
  int read_error = 0;
  // write_part returns true on failure. The lambda ends the part's life before the stream and
  // read_error are examined.
  const bool failed = [&] {
    WQW_MultipartData part("VersData", "application/octet-stream", &in, st.size, &read_error);
    return response_.write_part(part, true);
  }();
  if (failed) {
    status_.set_status(TBS_ST_IO_ERROR);
    print_error(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_write, "RPC response stream", std::strerror(errno));
    status_.set_status(k_status_stop);
  } else if (in.fail() && !in.eof()) {
    status_.set_status(read_error != 0 ? tbs_errno2status(read_error) : TBS_ST_IO_ERROR);
    print_error(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_read, path, std::strerror(read_error));
    status_.set_status(k_status_stop);
  } else if (in.eof()) {
    // The file ended before its size: the part is shorter than it said.
    status_.set_status(WCM_STATUS_ERROR);
    imsg_print(IMSG_KIND_ERROR, _wqw_rpcs_lib_msg_table_adr(), k_msg_premature_eof, path,
               static_cast<int>(st.size));
    status_.set_status(k_status_stop);
  }
}
