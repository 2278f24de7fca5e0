// WQW_WQase: comparison and merge requests: common ancestors and predecessors of versions, the library's
// comparison and merge commands, merges into a checkout sent back to the client, and saved directory merges.
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_diff_merge.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_handle.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_sync_fetch.h"
#include "applets/webcm/wqweb/lib/facade/wqw_ws_vob_op_observer.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_pool_args.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args_parser.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/request/wqw_trash_folder.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "lib/mgrs/compare_merge/dcl_dir_item.h"
#include "lib/mgrs/compare_merge/dcl_source_dir.h"
#include "lib/mgrs/compare_merge/dcl_status.h"
#include "platform/vcstore/base/date_fmt.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/strutl.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_diff.h"
#include "platform/vcstore/cmd/cmd_merge.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/cmd/cmd_utl_ext_pname.h"
#include "platform/vcstore/cmd/cmd_view.h"
#include "platform/vcstore/view/copy_area_confine.h"
#include "platform/vcstore/view/sum_string_list.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/view/view_select.h"
#include "platform/vcstore/view/ws.h"
#include "platform/vcstore/vob/content/vob_utl_rectify.h"
#include "platform/vcstore/vob/vob_obj.h"

using namespace wqw_wqase_internal;

namespace {

// The banner every successful comparison of the library begins with.
const char k_diff_banner[] = "****************";

// wqw_lib texts.
enum {
  // Numbers of texts in the wqw_lib() catalogue, passed to status.format with the arguments each
  // text takes. They must match the catalogue, so a new entry takes the number of its text there
  // and the order here has no meaning.
  k_msg_compare = 2,
  k_msg_checkout_status = 6,
  k_msg_not_a_version = 48,
  k_msg_merge_needs_checkout = 149,
  k_msg_upload_copy = 150,
  k_msg_to_missing = 168,
  k_msg_from_missing = 169,
  k_msg_post_command_update = 250,
  k_msg_view_tag = 20,
  k_msg_merge_hyperlink = 75,
  k_msg_no_ddiff_file = 170,
  k_msg_no_predecessor = 174,
  k_msg_invalid_argument = 46,
};

// Texts of the libraries' own catalogue.
enum { k_tbs_unable_to_access = 18, k_tbs_file_too_large = 140 };
// The buffer fileutl_cp copies an upload with.
constexpr size_t k_copy_buffer = 40960;

// A full path for a client path, or none (status and message set by the join).
bool full_path(const char* root, const char* path, char (&out)[k_path_size], WCM_Status& status) {
  // A null path goes through text_or_empty first, so an absent client argument is joined like an
  // empty one.
  return WQW_WQase::get_view_pname(root, text_or_empty(path), out, status);
}

}  // namespace

// Resolves both paths to version ids, has the vob search for their common ancestor, and writes it
// to `out` as a version-extended path. With /trunk/dev/1 branched from /trunk/1, the pair
// /trunk/dev/1 and /trunk/2 gives /trunk/1. Once /trunk/dev/1 is merged into /trunk/3, that pair
// gives /trunk/dev/1 itself. `out` is emptied at the start, so the early returns leave it empty.
void WQW_WQase::find_ancestor(char path1[1024], char path2[1024], char out[1024], WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "find_ancestor");
  status.clear();
  out[0] = '\0';
  vob_vob_h_t vob = nullptr;
  vob_vob_h_t other_vob = nullptr;
  vob_dbid_t versions[2] = {0, 0};
  vob_dbid_t ancestor = 0;
  if (!status.set_status(
          cmd_resolve_obj_long(path1, 0, 0, &vob, &versions[0], nullptr, nullptr, 0, nullptr)) ||
      !status.set_status(
          cmd_resolve_obj_long(path2, 0, 0, &other_vob, &versions[1], nullptr, nullptr, 0, nullptr))) {
    return;
  }
  // The ancestor search takes one vob handle and two ids, and an id has a meaning only inside its
  // own vob. Paths from two vobs are therefore refused before the search.
  if (other_vob != vob) {
    status.set_status(TBS_ST_INVALID);
    return;
  }
  if (!status.set_status(vob_ver_find_anc_ver(vob, versions, 2, 1, &ancestor))) {
    return;
  }
  // The answer is named after path1, so the order of the arguments decides whose file name it
  // carries. merge_versions passes its "to" path first for that reason.
  status.set_status(cmd_utl_get_vob_ext_pname(path1, vob, ancestor, 1, 1, k_path_size, out));
}

// Resolves the path to a version id, asks the vob for the version before it, and names the answer
// after `path`. The first version on a branch leads back to its branch point: /trunk/dev/0 gives
// /trunk/1 when the branch was made there. diff_versions uses this when the client names no second
// version.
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
  const int code = vob_ver_get_pred_ver(vob, version, &predecessor);
  // A missing predecessor can show up as a "not found" code or as success with id 0. Both become
  // the same readable error, as for /trunk/0. Other failure codes fall through to the test below
  // and keep their own status.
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

// Runs the library's diff command and picks its result out of the captured message text, since the
// command prints its comparison and does not return it. On success `*output` is a string owned by
// the pool, and on failure it stays null. The success path does not reset `status` itself, so a
// caller reusing a status that holds an error clears it first.
void WQW_WQase::diff(const char* view_root, const char* path, const char* other_path, bool option,
                     WCM_MemPool& pool, char** output, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "diff");
  *output = nullptr;
  // A null or an empty second path asks for a comparison with the predecessor. The command then
  // gets one path with `predecessor` set, otherwise two paths without it.
  const bool with_other = other_path != nullptr && other_path[0] != '\0';
  char first[k_path_size] = {};
  char second[k_path_size] = {};
  if (!full_path(view_root, path, first, status) ||
      (with_other && !full_path(view_root, other_path, second, status))) {
    return;
  }
  const char* paths[2] = {first, second};
  cmd_diff_args_t args{};
  args.kind = CMD_DIFF_KIND;
  args.area = pool.get_area();
  args.paths = paths;
  args.count = with_other ? 2 : 1;
  args.predecessor = with_other ? 0 : 1;
  args.output = option ? 4 : 5;
  // Text left by an earlier command would stand in front of the banner and make a good comparison
  // look like a failure, so the capture is emptied before the command runs.
  clear_msg_text();
  int code = cmd_diff(&args);
  // Code 1033 does not count as a failure here. The check of the text below still decides whether
  // a comparison was really made.
  if (code == 1033) {
    code = 0;
  }
  const char* text = msg_text(OUTPUT_ALL, pool);
  // One is taken off because sizeof counts the terminating zero. The test thus asks whether the
  // text starts with the banner, not whether it equals it.
  const bool banner = text != nullptr && std::strncmp(text, k_diff_banner, sizeof k_diff_banner - 1) == 0;
  // A zero code is not enough: text without the banner is a message, not a comparison. Two equal
  // versions print "Files are identical" and end here as an error. No text at all stays a success
  // and gives an empty string.
  if (code == 0 && text != nullptr && text[0] != '\0' && !banner) {
    code = WCM_STATUS_ERROR;
  }
  if (code == 0) {
    *output = pool.strdup(text != nullptr ? text : "");
  } else {
    // The message names the paths as the client sent them, not the joined full paths, and the
    // library's own text follows it.
    status.set_status(code);
    status.format(wqw_lib(), k_msg_compare, path, with_other ? other_path : "predecessor");
    status.add_text(text);
  }
  clear_msg_text();
}

// Records that `from_path` was merged into `to_path` without touching file contents: with
// `no_data` set, the merge command makes just the hyperlink. Hence `to_path` may be a checked-in
// version. Both paths are joined to the view root first, and one that fails there stops the call
// before the command runs.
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
  // The same mode merge_rpc picks when the client sends no comment.
  args.comment_mode = 2;
  args.option = CMD_MERGE_OPTION_AUTOMATIC;
  if (!status.set_status(cmd_merge(&args))) {
    status.format(wqw_lib(), k_msg_merge_hyperlink, text_or_empty(from_path), text_or_empty(to_path));
  }
}

// Applies a directory merge the client has already decided. The items of the request become a
// listing, the listing is saved to a temporary file, vob_utl_rectify_dir brings the directory in
// line with that file, and handle_dir_merge_sync then sends the changed contents back. All items
// are read and checked before the directory is touched, so one bad item refuses the whole request.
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
    // The two markers are read to step over them and their values are dropped. Status is tested
    // once, after the whole group, and before the values are put to use.
    wqw_pool_arg(args, "BeginDirItem", pool, status);
    const char* name = wqw_pool_arg(args, "Name", pool, status);
    const char* kind = wqw_pool_arg(args, "Kind", pool, status);
    const char* time = wqw_pool_arg(args, "Time", pool, status);
    const char* user = wqw_pool_arg(args, "User", pool, status);
    const char* slink = wqw_pool_arg(args, "Slink", pool, status);
    const char* oid = wqw_pool_arg(args, "Oid", pool, status);
    wqw_pool_arg(args, "EndDirItem", pool, status);
    if (!status.is_ok()) {
      return;
    }
    // The copy area's metadata folder is no name a client may give, here as in every path.
    if (vcstore::names_area_metadata(text_or_empty(name))) {
      status.set_status(WCM_STATUS_TEXT_TOO_LONG);
      status.format(wqw_lib(), k_msg_invalid_argument, name);
      return;
    }
    int64_t when = 0;
    date_str_to_time(time, &when);
    DCL_DirItem item;
    std::string link = text_or_empty(slink);
    // The link text is stored with backslashes: "../lib/a" becomes "..\lib\a".
    for (char& c : link) {
      if (c == '/') {
        c = '\\';
      }
    }
    // The 64-bit time is passed as its low and its high 32 bits. A value of 4294967301 gives 5 and
    // 1. The cast to unsigned before the shift keeps the split well defined for a negative time as
    // well.
    item.set(text_or_empty(name), WQW_DiffMerge::str_to_dir_item_type(kind), text_or_empty(user),
             static_cast<uint32_t>(static_cast<uint64_t>(when)),
             static_cast<uint32_t>(static_cast<uint64_t>(when) >> 32), link);
    item.oid = text_or_empty(oid);
    listing.append_item(item);
  }
  char tag[256] = {};
  // The rectify call below wants the view by its tag, while the request names it by uuid, so the
  // tag is looked up from the view root.
  if (!status.set_status(cmd_utl_get_view_tag(root.string(), 0, sizeof tag, tag))) {
    status.format(wqw_lib(), k_msg_view_tag, root.string(), status.strerror());
    return;
  }
  char file[1024] = {};
  // Made in the process's trash folder, which the next start sweeps when this server ends at once.
  const std::string temporary_folder = WQW_TrashFolder::folder();
  FILE* made = fileutl_tmpfile_ext(temporary_folder.empty() ? nullptr : temporary_folder.c_str(), "ddiff",
                                   ".txt", file, sizeof file);
  if (made == nullptr) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_no_ddiff_file);
    return;
  }
  // Creating the file served to reserve its name. The listing is written and read back by path, so
  // this handle is closed before the save opens the file.
  std::fclose(made);
  imsg_output_proc_t saved[IMSG_KIND_COUNT] = {};
  void* saved_user = nullptr;
  // The message redirection is noted before the save and put back after it, so that whatever the
  // save does to it does not last into the steps below.
  imsg_get_redirect_procs(saved, IMSG_KIND_COUNT, &saved_user);
  DCL_Status saved_status;
  listing.save(saved_status, file, 0);
  imsg_set_redirect_procs(saved, IMSG_KIND_COUNT, saved_user);
  if (!saved_status.is_ok()) {
    status.set_status(saved_status.code());
    status.add_text(saved_status.text().c_str());
    // From the moment the file exists, each way out has to remove it: here when the save fails,
    // and below right after the rectify call, whatever its code.
    fileutl_rm(file, 0);
    return;
  }
  // The observer covers both the rectify call and the synchronisation. It is taken down by the
  // restore call at the end, so no return may be added between install and restore without
  // restoring first.
  WQW_WsVobOpObserver observer(this, accepts_compressed, response, pool, status);
  observer.install();
  const int code = vob_utl_rectify_dir(pool.get_area(), file, directory, tag);
  fileutl_rm(file, 0);
  if (code != 0) {
    status.set_status(code);
    status.add_text("LIB ERROR: Unable to rectify merge.\n");
    status.add_text(status.strerror());
  } else {
    // Messages the rectify call left behind must not be mixed with the outcome of the
    // synchronisation, so both the capture and the status start afresh.
    clear_msg_text();
    status.clear();
    handle_dir_merge_sync(root.string(), directory, accepts_compressed, response, pool, status);
  }
  observer.restore();
}

namespace {

// A version path from the client joined to the view root; an empty value stays empty.
bool version_path(const char* root, const char* value, char (&out)[k_path_size], WCM_Status& status) {
  if (value == nullptr || value[0] == '\0') {
    // The empty string is kept as a signal. diff_versions answers it by looking for the
    // predecessor, and merge_versions by finding the ancestor for an empty base, while it refuses
    // an empty "to" or "from".
    out[0] = '\0';
    return true;
  }
  return full_path(root, value, out, status);
}

// "ToVersion", "FromVersion" and "BaseVersion" joined to the view root.
bool read_merge_versions(WQW_ReqArgsParser& args, const char* root, char (&to)[k_path_size],
                         char (&from)[k_path_size], char (&base)[k_path_size], WCM_MemPool& pool,
                         WCM_Status& status) {
  // All three are read before status is looked at, and none is joined unless all the reads went
  // well.
  const char* to_text = wqw_pool_arg(args, "ToVersion", pool, status);
  const char* from_text = wqw_pool_arg(args, "FromVersion", pool, status);
  const char* base_text = wqw_pool_arg(args, "BaseVersion", pool, status);
  return status.is_ok() && version_path(root, to_text, to, status) &&
         version_path(root, from_text, from, status) && version_path(root, base_text, base, status);
}

// The cleartext files of the versions named, released with the object.
class Cleartexts {
 public:
  explicit Cleartexts(WQW_WQase& facade) : facade_(facade) {}
  // Handles go back to the facade that gave them out, so the facade must outlive this object. The
  // files must stay until the engine has run, which is why callers declare the object before the
  // engine.
  ~Cleartexts() {
    for (void* handle : handles_) {
      facade_.free_cleartext(handle);
    }
  }
  // A copy would hold the same handles and release them a second time.
  Cleartexts(const Cleartexts&) = delete;
  Cleartexts& operator=(const Cleartexts&) = delete;
  // Adds the cleartext of `version`: false with the status set when it has none.
  bool add(const char* version, WCM_Status& status) {
    void* handle = nullptr;
    // The view root is empty because the versions given here are full paths already.
    const char* path = facade_.get_cleartext("", version, &handle, status);
    if (path == nullptr || !status.is_ok()) {
      return false;
    }
    handles_.push_back(handle);
    paths_.push_back(path);
    return true;
  }
  // Lists a file that belongs to somebody else, such as an upload. No handle is kept for it, so
  // the destructor leaves it alone, and handles_ can be shorter than paths_.
  void add_file(const char* path) { paths_.push_back(path); }
  // The paths stand in the order they were added. The engine takes them by position, so callers
  // add them in the order of the versions given to its constructor.
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  WQW_WQase& facade_;
  std::vector<void*> handles_;
  std::vector<std::string> paths_;
};

// The part of `path` below its copy-area root, "" when there is none.
std::string view_relative(const char* path) {
  char root[k_path_size];
  const char* rest = nullptr;
  // A local status, so that a path that cannot be split yields "" without spoiling the caller's
  // status.
  WCM_Status split;
  WQW_WQase::split_view_vob_pname(path, root, &rest, split);
  return split.is_ok() && rest != nullptr ? rest : "";
}

}  // namespace

// Tells whether a merge may write to `to`. Each false answer comes with a failed status, so
// callers simply return. The path is resolved first to give a name that is no version its own
// message, distinct from that for a version that is not checked out.
bool WQW_WQase::merge_target_checked_out(const char* to, WCM_Status& status) {
  VobObjectInfo info;
  resolve_vob_obj(to, true, info, status);
  if (!status.is_ok()) {
    status.format(wqw_lib(), k_msg_not_a_version, to);
    return false;
  }
  const bool checked_out = is_checked_out("", to, status);
  if (!status.is_ok()) {
    return false;
  }
  if (!checked_out) {
    // A plain "no" from is_checked_out leaves the status good, so the refusal has to be set here.
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_merge_needs_checkout, to, tbs_strerror(0));
  }
  return checked_out;
}

// Serves one request in two forms. With "IsDiff" equal to "1" it reads two versions and calls
// diff_versions; with another value it reads "to", "from" and "base" and calls merge_versions. An
// upload replaces the contents of the file being compared or merged into. The engine behind both
// calls writes its parts straight to `out`.
void WQW_WQase::get_diff_merge_rpc(const char* view_root, const char* rpcargs, const char* upload_path,
                                   std::ostream& out, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_diff_merge_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  if (response.stream_failed()) {
    return;
  }
  WQW_ReqArgsParser args(rpcargs);
  const char* is_diff = wqw_pool_arg(args, "IsDiff", pool, status);
  if (!status.is_ok()) {
    return;
  }
  const bool have_upload = upload_path != nullptr && upload_path[0] != '\0';
  if (std::strcmp(is_diff, "1") == 0) {
    char version[k_path_size];
    char other[k_path_size];
    const char* first = wqw_pool_arg(args, "Version", pool, status);
    // The same argument name is read twice on purpose of order: the first is the version shown as
    // new, the second the one it is compared with. The second may be empty.
    const char* second = wqw_pool_arg(args, "Version", pool, status);
    if (!status.is_ok() || !full_path(view_root, first, version, status) ||
        !version_path(view_root, second, other, status)) {
      return;
    }
    diff_versions(out, version, other, have_upload ? upload_path : nullptr, pool, status);
    return;
  }
  char to[k_path_size];
  char from[k_path_size];
  char base[k_path_size];
  if (!read_merge_versions(args, view_root, to, from, base, pool, status)) {
    return;
  }
  // The upload stands for the "to" file only when that file is a checkout: a checked-in copy is never
  // overwritten. The engine reads the upload itself, so that another client of the view writing the file
  // meanwhile changes nothing of this merge; the view's file takes it once the merge is written.
  if (have_upload && !merge_target_checked_out(to, status)) {
    return;
  }
  merge_versions(out, base, from, to, have_upload ? upload_path : nullptr, pool, status);
  if (!have_upload || !status.is_ok()) {
    return;
  }
  // The copy returns a code of its own. It goes into the message as text, while the status becomes
  // the general error.
  const int code = fileutl_cp(upload_path, to, k_copy_buffer);
  if (code != 0) {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_upload_copy, upload_path, to, tbs_strerror(code));
  }
}

// Chooses the two sides of a comparison and runs the engine on them. The old side is `other`, or
// the predecessor of `version` when `other` is empty; the new side is the upload if there is one,
// else `version`. An upload for a file that is not checked out is compared with the version the
// file selects. `other` belongs to the caller and is overwritten when it is worked out here.
void WQW_WQase::diff_versions(std::ostream& out, char (&version)[1024], char (&other)[1024],
                              const char* upload_path, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "diff_versions");
  status.clear();
  Cleartexts files(*this);
  bool listed = false;
  if (upload_path != nullptr) {
    const bool checked_out = is_checked_out("", version, status);
    if (!status.is_ok()) {
      return;
    }
    if (!checked_out) {
      // This replaces whatever second version the client named. If hello.c is checked in and
      // selects /trunk/5, the upload is compared with /trunk/5, not with its predecessor.
      get_ver_pname("", version, false, false, false, other, status);
      if (!status.is_ok() || !files.add(other, status)) {
        return;
      }
      files.add_file(upload_path);
      listed = true;
    }
  }
  if (!listed) {
    if (other[0] == '\0') {
      find_predecessor(version, other, status);
      if (!status.is_ok()) {
        return;
      }
    }
    if (!files.add(other, status)) {
      // Any other code is a real failure and ends the comparison. After 1071 neither side is
      // added, so the engine gets an empty file list.
      if (status.status() != 1071) {
        return;
      }
      // Folders have no cleartext: the engine compares their listings.
      status.clear_failure();
    } else if (upload_path != nullptr) {
      files.add_file(upload_path);
    } else if (!files.add(version, status)) {
      return;
    }
  }
  // Old side first, new side second, matching the order in which the files were added above.
  WQW_DiffMerge engine(out, other, version);
  engine.set_file_paths(files.paths());
  engine.run_diff(view_relative(other).c_str(), status, pool);
  if (status.is_ok()) {
    // After a good comparison, leftover messages are dropped so that they do not reach the client
    // as if something had failed. After a failure they are kept.
    clear_msg_text();
    status.clear();
  }
}

// Shows a three-way merge through the engine; recording a merge is the work of merge_rpc. An empty
// `base` is filled in with the common ancestor, in the caller's buffer. `to_text`, when not null,
// is a file whose contents stand in for those of `to`.
void WQW_WQase::merge_versions(std::ostream& out, char (&base)[1024], char (&from)[1024], char (&to)[1024],
                               const char* to_text, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "merge_versions");
  status.clear();
  if (to[0] == '\0') {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_to_missing);
    return;
  }
  if (from[0] == '\0') {
    status.set_status(WCM_STATUS_ERROR);
    status.format(wqw_lib(), k_msg_from_missing);
    return;
  }
  // Filled in just when the ancestor is found here. For a base the client named, the engine gets
  // null in its place.
  std::string relative;
  if (base[0] == '\0') {
    find_ancestor(to, from, base, status);
    if (!status.is_ok()) {
      return;
    }
    relative = view_relative(base);
  }
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  int kind = 0;
  if (!status.set_status(cmd_resolve_obj_long(to, 0, 0, &vob, &dbid, nullptr, &kind, 0, nullptr))) {
    return;
  }
  Cleartexts files(*this);
  // For kind 3 no cleartext is fetched and the engine receives an empty file list, the same as
  // diff_versions gives it for folders. Files are added as base, from, to, the order of the
  // engine's constructor.
  if (kind != 3) {
    if (!files.add(base, status) || !files.add(from, status)) {
      return;
    }
    if (to_text != nullptr) {
      files.add_file(to_text);
    } else if (!files.add(to, status)) {
      return;
    }
  }
  WQW_DiffMerge engine(out, base, from, to);
  engine.set_file_paths(files.paths());
  engine.run_merge(relative.empty() ? nullptr : relative.c_str(), status, pool);
  if (status.is_ok()) {
    clear_msg_text();
    status.clear();
  }
}

// Carries out a merge with the library's command and answers with its result. For a file the
// merged text goes back as the part "RpcResult"; for a folder its namespace changes are sent. With
// "NoData" set the merge is just recorded, and neither of these follows.
void WQW_WQase::merge_rpc(const char* upload_path, const char* rpcargs, bool accepts_compressed,
                          std::ostream& out, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "merge_rpc");
  status.set_ok();
  WQW_RpcResponse response(&pool, &status, out, this);
  WQW_ReqArgsParser args(rpcargs);
  SUM_String root;
  if (!wqw_read_view_root(args, root, status)) {
    return;
  }
  char to[k_path_size];
  char from[k_path_size];
  char base[k_path_size];
  if (!read_merge_versions(args, root.string(), to, from, base, pool, status)) {
    return;
  }
  const char* no_data_text = wqw_pool_arg(args, "NoData", pool, status);
  const char* no_arrow_text = wqw_pool_arg(args, "NoArrow", pool, status);
  const char* comment = wqw_pool_comment(args, "Comment", pool, status);
  const char* trivial_text = wqw_pool_arg(args, "TrivialMerge", pool, status);
  if (!status.is_ok()) {
    return;
  }
  const bool no_data = std::strcmp(no_data_text, "1") == 0;
  const bool no_arrow = std::strcmp(no_arrow_text, "1") == 0;
  // The upload stands for the checkout's file: the merge reads it and writes the merged text back into it,
  // and the view's file takes that text once the merge stands, so that another client of the view writing
  // the file meanwhile changes nothing of this merge, and a refused merge leaves the file as it was.
  const char* contents = nullptr;
  if (!no_data) {
    // The merged text goes into the view's file: a change of the view.
    if (!may_change_view(root.string(), status) || !merge_target_checked_out(to, status)) {
      return;
    }
    if (upload_path != nullptr && upload_path[0] != '\0') {
      contents = upload_path;
    }
  }
  WQW_WsVobOpObserver observer(this, accepts_compressed, response, pool, status);
  observer.install();
  // A status of its own, so that a failure to answer this question does not fail the request.
  WCM_Status root_check;
  if (is_vob_root("", to, root_check)) {
    // As large as each of the three paths, so a rewritten path fits when it is copied back. "to"
    // alone decides, but all three are rewritten so that they keep naming matching objects. An
    // empty base stays empty.
    char fixed[k_path_size];
    fix_vob_root_path(to, fixed);
    std::strcpy(to, fixed);
    fix_vob_root_path(from, fixed);
    std::strcpy(from, fixed);
    if (base[0] != '\0') {
      fix_vob_root_path(base, fixed);
      std::strcpy(base, fixed);
    }
  }
  const char* froms[1] = {from};
  cmd_merge_args_t merge{};
  merge.kind = CMD_MERGE_KIND;
  merge.area = pool.get_area();
  merge.from = froms;
  merge.from_count = 1;
  merge.to = to;
  // Passed on even when empty. Unlike merge_versions, this method does not look for the ancestor
  // itself.
  merge.base = base;
  merge.trivial = std::strcmp(trivial_text, "1") == 0 ? 1 : 0;
  merge.no_data = no_data ? 1 : 0;
  merge.no_arrow = no_arrow ? 1 : 0;
  // Mode 5 goes with a comment text and mode 2 with none, so mode and text have to be set
  // together.
  merge.comment_mode = comment != nullptr && comment[0] != '\0' ? 5 : 2;
  merge.comment = merge.comment_mode == 5 ? comment : nullptr;
  merge.option = CMD_MERGE_OPTION_AUTOMATIC;
  merge.contents = contents;
  // The observer is taken down by hand on each way out after install, this early return included.
  if (!status.set_status(cmd_merge(&merge))) {
    observer.restore();
    return;
  }
  struct stat st;
  if (stat(to, &st) != 0) {
    // A missing file is normal when only the arrow was wanted, since `to` may then be a version
    // name such as hello.c^^/trunk/5 with no file of that name on disk. In the other cases it is
    // reported.
    if (!(no_data && !no_arrow)) {
      // errno may be 0, or translate to 0. The fallback 1052 keeps the status from reading as
      // success in either case.
      const int code = errno != 0 ? tbs_errno2status(errno) : 1052;
      status.set_status(code != 0 ? code : 1052);
      imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_unable_to_access, to,
                 status.strerror());
    }
  } else if (S_ISDIR(st.st_mode)) {
    // A copy, because the view root is stripped in place and the full path is still needed for the
    // messages below.
    char* relative = pool.strdup(to);
    strip_viewroot(root.string(), relative);
    // The merge already stands at this point. Trouble in the follow-up is collected apart and then
    // reported under its own message, which says that the update after the command failed.
    WCM_Status local;
    const bool within = is_within_load_rule_scopes(relative + (relative[0] == '/' ? 1 : 0), root, local);
    if (!local.is_ok()) {
      status.set_status(local.status());
      status.format(wqw_lib(), k_msg_post_command_update, to, local.strerror());
    } else if (!no_data) {
      // Cuts a trailing "/." with any version after it, so that the plain folder name remains:
      // "/sample/src/.^^/trunk/2" becomes "/sample/src". A name such as "/sample/.profile" is
      // kept, because the dot there is followed by a letter.
      char* dot = std::strstr(relative, "/.");
      if (dot != nullptr && (dot[2] == '\0' || dot[2] == '/' || dot[2] == '^')) {
        *dot = '\0';
      }
      handle_namespace_changes(relative + (relative[0] == '/' ? 1 : 0), !within, accepts_compressed, response,
                               root, local, pool, true);
      if (!local.is_ok()) {
        status.set_status(local.status());
        status.format(wqw_lib(), k_msg_post_command_update, to, local.strerror());
      }
    }
  } else if (!no_data) {
    // The merged text this request made: its upload's, or the view's file.
    const char* merged = contents != nullptr ? contents : to;
    std::ifstream file(merged, std::ios::binary);
    // `st` still describes the view's file. If the upload is what gets sent, it is measured again,
    // so that the announced length fits the bytes. Comparing the pointers is enough, as `merged`
    // is either `contents` or the array `to`.
    if (!file || (merged != to && stat(merged, &st) != 0)) {
      const int code = errno != 0 ? tbs_errno2status(errno) : 1052;
      status.set_status(code != 0 ? code : 1052);
      imsg_print(IMSG_KIND_ERROR, _tbs_cmsg_tbs_msg_table_adr(), k_tbs_unable_to_access, to,
                 status.strerror());
    } else if (fileutl_chk_large_file_overflow(static_cast<int64_t>(st.st_size), to) != 0) {
      status.set_status(TBS_ST_FILE_TOO_LARGE);
      status.format(_tbs_cmsg_tbs_msg_table_adr(), k_tbs_file_too_large, to);
    } else {
      // The part receives pointers to the stream and to this variable, so both are declared ahead
      // of it and stay alive until it has been written.
      int read_error = 0;
      WQW_MultipartData part("RpcResult", wqw_mp::APPLICATION_OCTET_STREAM, &file,
                             static_cast<int64_t>(static_cast<uint32_t>(st.st_size)), &read_error);
      response.write_part(part, true);
    }
  }
  observer.restore();
}

// Brings the client's copy up to date after a directory merge. It looks the directory up in the
// copy area, works out which loaded elements cover it, and runs a synchronising fetch over those,
// with the results going into the response.
void WQW_WQase::handle_dir_merge_sync(const char* root, char path[1024], bool accept_compressed,
                                      WQW_RpcResponse& response, WCM_MemPool& pool, WCM_Status& status) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "handle_dir_merge_sync");
  char* relative = pool.strdup(path != nullptr ? path : "");
  if (relative == nullptr) {
    status.set_status(1062);
    return;
  }
  strip_viewroot(root, relative);
  const char* directory = relative[0] == '/' || relative[0] == '\\' ? relative + 1 : relative;
  WQW_WsHandle area(root, status);
  if (!status.is_ok()) {
    return;
  }
  view_attr_t attr;
  unsigned flags = 0;
  int rule = -1;
  if (!status.set_status(ws_lookup_ext(area.get(), directory, 0, 1, 0, &attr, &flags, &rule))) {
    return;
  }
  // The directory itself when the copy area has it loaded, else the load scopes that hold it.
  std::vector<const char*> elements;
  if ((flags & VIEW_NAME_FROZEN) != 0) {
    elements.push_back(directory);
  } else {
    char** scopes = nullptr;
    int count = 0;
    if (!status.set_status(ws_get_scopes(area.get(), &scopes, &count))) {
      return;
    }
    for (int i = 0; i < count; ++i) {
      // A scope counts when it is the directory itself or a parent of it: "sample" covers
      // "sample/src", whereas "sample/doc" does not.
      if (fileutl_pname_equal_or_parent(scopes[i], directory)) {
        // Copied into the pool because the list of scopes is freed right after the loop, before
        // the fetch uses the names.
        elements.push_back(pool.strdup(scopes[i]));
      }
    }
    ws_free_scopes(scopes, count);
  }
  // Nothing the client has loaded covers the directory, so there is nothing to send and the status
  // stays good.
  if (elements.empty()) {
    return;
  }
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_2)) {
    trace.writeTrace("Post dir merge: syncing elems:\n");
    for (const char* element : elements) {
      trace.writeTrace("%s", element);
    }
  }
  WQW_WsSyncFetch fetch(this, 0, root, accept_compressed, response, pool, status);
  // The fetch is handed a pointer into the vector, which must therefore not change until the run
  // is over.
  fetch.set_scopes(elements.data(), static_cast<int>(elements.size()));
  fetch.run(status);
}
