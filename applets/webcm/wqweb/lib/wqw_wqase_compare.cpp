// WQW_WQase: comparison and merge requests: common ancestors and predecessors of versions, the library's
// comparison and merge commands, merges into a checkout sent back to the client, and saved directory merges.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "applets/webcm/wqweb/lib/wqw_diff_merge.h"
#include "applets/webcm/wqweb/lib/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "applets/webcm/wqweb/lib/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/wqw_ws_vob_op_observer.h"
#include "lib/mgrs/compare_merge/dcl_dir_item.h"
#include "lib/mgrs/compare_merge/dcl_source_dir.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "platform/vcstore/cmd_diff.h"
#include "platform/vcstore/cmd_merge.h"
#include "platform/vcstore/cmd_resolve_obj.h"
#include "platform/vcstore/cmd_utl_ext_pname.h"
#include "platform/vcstore/cmd_view.h"
#include "platform/vcstore/date_fmt.h"
#include "platform/vcstore/fileutl.h"
#include "platform/vcstore/imsg.h"
#include "platform/vcstore/strutl.h"
#include "platform/vcstore/sum_view.h"
#include "platform/vcstore/tbs_status.h"
#include "platform/vcstore/vob_obj.h"
#include "platform/vcstore/vob_utl_rectify.h"

namespace {

// The class name handed to each WQW_Trace in this file, next to the method's own name.
const char k_class[] = "WQW_WQase";
// The same 1024 as the array parameters of find_ancestor and find_predecessor. full_path takes its
// buffer as a reference to an array of this size, so a buffer of another length does not compile.
constexpr size_t k_path_size = 1024;
// The banner every successful comparison of the library begins with.
const char k_diff_banner[] = "****************";

// wqw_lib texts.
enum {
  k_msg_compare = 2,
  k_msg_view_tag = 20,
  k_msg_merge_hyperlink = 75,
  k_msg_no_ddiff_file = 170,
  k_msg_no_predecessor = 174,
};

const void* wqw_lib() { return _wqw_lib_lib_msg_table_adr(); }

// Lets an absent client argument be joined to a path, stored in a std::string or formatted into a
// message as "".
const char* text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// A full path for a client path, or none (status and message set by the join).
bool full_path(const char* root, const char* path, char (&out)[k_path_size], WCM_Status& status) {
  return WQW_WQase::get_view_pname(root, text_or_empty(path), out, status);
}

}  // namespace

// On success out holds a version-extended path built on path1. On failure out stays "" and the
// status tells why.
void WQW_WQase::find_ancestor(char path1[1024], char path2[1024], char out[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "find_ancestor");
  status.clear();
  out[0] = '\0';
  vob_vob_h_t vob = nullptr;
  vob_vob_h_t other_vob = nullptr;
  vob_dbid_t versions[2] = {0, 0};
  vob_dbid_t ancestor = 0;
  // The || stops at the first failure, so the second path is not resolved and the status keeps the
  // first path's code.
  if (!status.set_status(
          cmd_resolve_obj_long(path1, 0, 0, &vob, &versions[0], nullptr, nullptr, 0, nullptr)) ||
      !status.set_status(
          cmd_resolve_obj_long(path2, 0, 0, &other_vob, &versions[1], nullptr, nullptr, 0, nullptr))) {
    return;
  }
  // The search below takes one vob handle for both version ids, so versions from two vobs cannot
  // be passed to it together.
  if (other_vob != vob) {
    status.set_status(TBS_ST_INVALID);
    return;
  }
  if (!status.set_status(vob_ver_find_anc_ver(vob, versions, 2, 1, &ancestor))) {
    return;
  }
  // path1 only lends the element's name here: with hello.c^^/trunk/dev/1 and hello.c^^/trunk/2 the
  // answer is hello.c^^/trunk/1.
  status.set_status(cmd_utl_get_vob_ext_pname(path1, vob, ancestor, 1, 1, k_path_size, out));
}

void WQW_WQase::find_predecessor(char path[1024], char out[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "find_predecessor");
  status.clear();
  out[0] = '\0';
  vob_vob_h_t vob = nullptr;
  vob_dbid_t version = 0;
  vob_dbid_t predecessor = 0;
  if (!status.set_status(cmd_resolve_obj_long(path, 0, 0, &vob, &version, nullptr, nullptr, 0, nullptr))) {
    return;
  }
  // The code is kept out of the status at first, because having no predecessor can show in two
  // ways: as "not found", or as success with id 0. Both get the same message, which the first
  // version of an element, such as /trunk/0, runs into. Other failures keep their own code.
  const int code = vob_ver_get_pred_ver(vob, version, &predecessor);
  if (code == TBS_ST_NOT_FOUND || (code == 0 && predecessor == 0)) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_no_predecessor, path);
    return;
  }
  if (!status.set_status(code)) {
    return;
  }
  status.set_status(cmd_utl_get_vob_ext_pname(path, vob, predecessor, 0, 1, k_path_size, out));
}

// Compares path with other_path, or with its predecessor when other_path is null or empty. On
// success *output is a string from the pool, so it must not be used after the pool is gone; on
// failure it is null.
void WQW_WQase::diff(const char* view_root, const char* path, const char* other_path, bool option,
                     WCM_MemPool& pool, char** output, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "diff");
  *output = nullptr;
  const bool with_other = other_path != nullptr && other_path[0] != '\0';
  char first[k_path_size] = {};
  char second[k_path_size] = {};
  if (!full_path(view_root, path, first, status) ||
      (with_other && !full_path(view_root, other_path, second, status))) {
    return;
  }
  // The array has two entries in both cases; count decides whether second, which is "" without
  // another path, takes part.
  const char* paths[2] = {first, second};
  cmd_diff_args_t args{};
  args.kind = CMD_DIFF_KIND;
  args.area = pool.get_area();
  args.paths = paths;
  args.count = with_other ? 2 : 1;
  args.predecessor = with_other ? 0 : 1;
  args.output = option ? 4 : 5;
  // The comparison comes back as captured message text, so text left from an earlier command must
  // go first or it would be taken for this result.
  clear_msg_text();
  int code = cmd_diff(&args);
  // Code 1033 counts as success, but its text still has to pass the banner check below.
  if (code == 1033) {
    code = 0;
  }
  const char* text = msg_text(OUTPUT_ALL, pool);
  // The size less one leaves out the terminating zero, so only the asterisks are compared and the
  // text may go on after them.
  const bool banner = text != nullptr && std::strncmp(text, k_diff_banner, sizeof k_diff_banner - 1) == 0;
  // Text without the banner is a message and not a comparison, so a success code is turned into an
  // error. No text at all stays a success and gives "".
  if (code == 0 && text != nullptr && text[0] != '\0' && !banner) {
    code = WCM_STATUS_ERROR;
  }
  if (code == 0) {
    *output = pool.strdup(text != nullptr ? text : "");
  } else {
    // The message uses the paths as the client sent them, with the word "predecessor" for a
    // missing second one; the library's own text follows it.
    status.set_status(code);
    status.format(wqw_lib(), k_msg_compare, path, with_other ? other_path : "predecessor");
    status.add_text(text);
  }
  // Keeps this comparison's text from showing up in the messages of a later call.
  clear_msg_text();
}

// Records that from_path was merged into to_path without merging contents: no_data is set, so the
// command makes just the merge hyperlink. Both paths must stay inside the view.
void WQW_WQase::set_merged(const char* view_root, const char* from_path, const char* to_path,
                           WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "set_merged");
  char from[k_path_size] = {};
  char to[k_path_size] = {};
  if (!full_path(view_root, from_path, from, status) || !full_path(view_root, to_path, to, status)) {
    return;
  }
  const char* froms[1] = {from};
  cmd_merge_args_t args{};
  args.kind = CMD_MERGE_KIND;
  args.area = pool.get_area();
  args.from = froms;
  args.from_count = 1;
  args.to = to;
  args.no_data = 1;
  args.comment_mode = 2;
  args.option = CMD_MERGE_OPTION_AUTOMATIC;
  if (!status.set_status(cmd_merge(&args))) {
    status.format(wqw_lib(), k_msg_merge_hyperlink, text_or_empty(from_path), text_or_empty(to_path));
  }
}

// Works in stages: find the view and the target directory, read the items into a listing, save it
// to a temporary file, rectify the directory from that file, then send the changed directory to
// the client. A failure in one stage ends the request before the next.
void WQW_WQase::new_save_dir_merge_rpc(const char* rpcargs, bool accepts_compressed,
                                       WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "new_save_dir_merge_rpc");
  status.set_ok();
  WQW_ReqArgsParser args(rpcargs);
  char* text = nullptr;
  SUM_Uuid uuid;
  SUM_View view;
  SUM_String root;
  args.get_arg("ViewUuid", &text, status);
  // Each step needs the result of the one before (text, uuid, view, root), and || stops the chain
  // at the first that fails.
  if (!status.is_ok() || !status.set_status(SUM_Uuid::construct_from_string(text, uuid)) ||
      !status.set_status(SUM_View::construct_from_uuid(uuid, view)) ||
      !status.set_status(view.view_root(root))) {
    return;
  }
  args.get_arg("ToVersion", &text, status);
  char directory[k_path_size] = {};
  if (!status.is_ok() || !full_path(root.string(), text, directory, status)) {
    return;
  }
  DCL_SourceDir listing;
  // Items arrive one group of keys at a time; the list grows with what is read.
  while (args.more_args()) {
    char* name = nullptr;
    char* kind = nullptr;
    char* time = nullptr;
    char* user = nullptr;
    char* slink = nullptr;
    char* oid = nullptr;
    char* mark = nullptr;
    // Nothing reads the values of the two marks; they only frame the item. One status check after
    // the eight keys comes before any value is used.
    args.get_arg("BeginDirItem", &mark, status);
    args.get_arg("Name", &name, status);
    args.get_arg("Kind", &kind, status);
    args.get_arg("Time", &time, status);
    args.get_arg("User", &user, status);
    args.get_arg("Slink", &slink, status);
    args.get_arg("Oid", &oid, status);
    args.get_arg("EndDirItem", &mark, status);
    if (!status.is_ok()) {
      return;
    }
    int64_t when = 0;
    date_str_to_time(time, &when);
    DCL_DirItem item;
    // The target is copied so that the parsed argument stays as it was, and its slashes are
    // turned: "../lib/a" is stored as "..\lib\a".
    std::string link = text_or_empty(slink);
    for (char& c : link) {
      if (c == '/') {
        c = '\\';
      }
    }
    // The 64-bit time goes in as two 32-bit halves, low one first: 0x100000002 is passed as 2 and
    // 1.
    item.set(text_or_empty(name), WQW_DiffMerge::str_to_dir_item_type(kind), text_or_empty(user),
             static_cast<uint32_t>(static_cast<uint64_t>(when)),
             static_cast<uint32_t>(static_cast<uint64_t>(when) >> 32), link);
    item.oid = text_or_empty(oid);
    listing.append_item(item);
  }
  char tag[256] = {};
  if (!status.set_status(cmd_utl_get_view_tag(root.string(), 0, sizeof tag, tag))) {
    status.format(wqw_lib(), k_msg_view_tag, root.string(), status.strerror());
    return;
  }
  char file[256] = {};
  FILE* made = fileutl_tmpfile_ext(nullptr, "ddiff", ".txt", file, sizeof file);
  if (made == nullptr) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_no_ddiff_file);
    return;
  }
  // Only the name is needed from here on, since the listing is saved by file name.
  std::fclose(made);
  imsg_output_proc_t saved[IMSG_KIND_COUNT] = {};
  void* saved_user = nullptr;
  // The message redirections are noted before the save and put back right after it, before its
  // result is looked at, so both outcomes go on with the routing they had.
  imsg_get_redirect_procs(saved, IMSG_KIND_COUNT, &saved_user);
  DCL_Status saved_status;
  listing.save(saved_status, file, 0);
  imsg_set_redirect_procs(saved, IMSG_KIND_COUNT, saved_user);
  // The save reports in a status type of its own, so its code and text are carried over by hand,
  // and the temporary file is removed before leaving.
  if (!saved_status.is_ok()) {
    status.set_status(saved_status.code());
    status.add_text(saved_status.text().c_str());
    fileutl_rm(file, 0);
    return;
  }
  WQW_WsVobOpObserver observer(this, accepts_compressed, response, pool, status);
  // The observer covers both the rectify and the synchronisation. There must be no return between
  // here and restore(), or it would stay installed.
  observer.install();
  const int code = vob_utl_rectify_dir(pool.get_area(), file, directory, tag);
  // The file has served its purpose once the rectify returns, so it is removed before the result
  // is checked and neither branch has to do it.
  fileutl_rm(file, 0);
  if (code != 0) {
    status.set_status(code);
    status.add_text("LIB ERROR: Unable to rectify merge.\n");
    status.add_text(status.strerror());
  } else {
    // Messages and status from the rectify are dropped so that the synchronisation reports only
    // its own.
    clear_msg_text();
    status.clear();
    handle_dir_merge_sync(root.string(), directory, accepts_compressed, response, pool, status);
  }
  observer.restore();
}
