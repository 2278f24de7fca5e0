/*
 * Runs the find-merge command inside the server process for one request and turns what it reports
 * into response parts. Arguments are read into members first; run_findmerge then builds the
 * command's record from them and calls the command within a CommandScope. The command answers
 * through static functions that reach the operation by g_current: candidates go to on_candidate,
 * printed text to capture. Both work on current_, the item being collected, whose part is written
 * when another element starts, when the command closes the element, or after the command returns.
 * Text captured with no current item ends up in the request's status.
 */
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_find_merge_candidates_rpc.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_names.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/fileutl.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_findmerge.h"
#include "platform/vcstore/cmd/cmd_ls.h"
#include "platform/vcstore/cmd/cmd_resolve_obj.h"
#include "platform/vcstore/vob/types/vob_eltype.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace {

const char k_class[] = "WQW_FindMergeCandidatesRpc";

// The operation the command's callback and the capture procedures report to. One request runs at a time in
// a process, so one pointer serves; it is set for the time of the command.
WQW_FindMergeCandidatesRpc* g_current = nullptr;

// The constant words of the command's record.
enum { k_print_flags = 12, k_merge_flags = 5, k_candidate_mode = 2 };
const char k_null_device[] = "/dev/null";
const char k_heap_area_line[] = "*** Only a non-heap AREA may be passed to CMD_INIT_ARGS_PREFIX.\n";

// The words sent in the ElementMergeType header. A value outside the four cases gives "<Unknown>",
// so a candidate is reported even then.
const char* merge_type_text(int type) {
  switch (type) {
    case VOB_MERGE_AUTO: return "Auto";
    case VOB_MERGE_USER: return "User";
    case VOB_MERGE_NEVER: return "Never";
    case VOB_MERGE_COPY: return "Copy";
    default: return "<Unknown>";
  }
}

// The results of the directory changes are not looked at: the command answers for a wrong one.
void change_directory(const char* path) {
  if (::chdir(path) != 0) return;
}

// The command's surroundings for its run: the current operation, the output procedures and the working
// directory, put back however the run ends.
class CommandScope {
 public:
  CommandScope(WQW_FindMergeCandidatesRpc* operation, const char* view_root) {
    // The capture procedures ignore their user pointer and find the operation here, so this is set
    // before they are installed; without it they would drop the text.
    g_current = operation;
    // Must come before the set below, which replaces the procedures; the destructor hands the same
    // array and user pointer back.
    imsg_get_redirect_procs(saved_procs_, IMSG_KIND_COUNT, &saved_user_);
    // One slot per message kind, so the order is fixed by the library's kind numbers: slots 0 and
    // 1 report notes, 4 and 5 warnings, 6 and 7 errors, and the others are suppressed. If the
    // kinds grow, a slot without an entry here would be null.
    imsg_output_proc_t capture[IMSG_KIND_COUNT] = {WQW_FindMergeCandidatesRpc::find_merge_capture_note,
                                                   WQW_FindMergeCandidatesRpc::find_merge_capture_note,
                                                   imsg_append_proc_suppress,
                                                   imsg_append_proc_suppress,
                                                   WQW_FindMergeCandidatesRpc::find_merge_capture_warning,
                                                   WQW_FindMergeCandidatesRpc::find_merge_capture_warning,
                                                   WQW_FindMergeCandidatesRpc::find_merge_capture_error,
                                                   WQW_FindMergeCandidatesRpc::find_merge_capture_error,
                                                   imsg_append_proc_suppress,
                                                   imsg_append_proc_suppress,
                                                   imsg_append_proc_suppress};
    imsg_set_redirect_procs(capture, IMSG_KIND_COUNT, operation);
    // Read before the directory changes. The destructor goes back only if this succeeded, since
    // cwd_ holds no usable path otherwise.
    have_cwd_ = fileutl_getcwd(cwd_, sizeof cwd_) == 0;
    // The command finds the view of relative names from here; a failure shows in its own result.
    change_directory(view_root);
  }
  // g_current is cleared last, so that a message printed while the capture procedures are still
  // installed finds its operation.
  ~CommandScope() {
    if (have_cwd_) change_directory(cwd_);
    imsg_set_redirect_procs(saved_procs_, IMSG_KIND_COUNT, saved_user_);
    g_current = nullptr;
  }
  // A copy would put the saved state back twice, the second time over whatever had been installed
  // since.
  CommandScope(const CommandScope&) = delete;
  CommandScope& operator=(const CommandScope&) = delete;

 private:
  imsg_output_proc_t saved_procs_[IMSG_KIND_COUNT] = {};
  void* saved_user_ = nullptr;
  char cwd_[1024] = {};
  bool have_cwd_ = false;
};

}  // namespace

WQW_FindMergeCandidatesRpc::WQW_FindMergeCandidatesRpc(WQW_Request* request, void* context, WCM_MemPool* pool,
                                                       WCM_Status* status, std::ostream* out,
                                                       WQW_WQase* facade)
    : WQW_AbstractRpc(request, context, pool, status, out, facade) {}

WQW_FindMergeCandidatesRpc::~WQW_FindMergeCandidatesRpc() {
  // Clears the pointer only when it is this operation's, so that destroying one object leaves
  // another's running command alone.
  if (g_current == this) g_current = nullptr;
}

const char* WQW_FindMergeCandidatesRpc::element(int i) const {
  // The range is tested on the signed index; a negative one cast first would become a huge
  // position.
  return i >= 0 && i < element_count() ? elements_[static_cast<size_t>(i)] : nullptr;
}

const char* WQW_FindMergeCandidatesRpc::activity(int i) const {
  return i >= 0 && i < activity_count() ? activities_[static_cast<size_t>(i)] : nullptr;
}

void WQW_FindMergeCandidatesRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), true)) return;
  // Drops anything the passed check may have left, so that the test after unmarshal_args speaks
  // for the reading alone.
  status()->set_status(0);
  unmarshal_args();
  if (status()->is_ok()) run_findmerge();
}

// Fills selector_ from the VerSel value; kind_ must be settled before the call, as it picks the
// form. For a branch, "rel1" becomes ".../rel1/LATEST". A label, a view and an unrecognized kind
// take the last case and keep the text unchanged.
void WQW_FindMergeCandidatesRpc::make_version_selector(const char* value) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "make_version_selector");
  if (kind_ == KIND_BRANCH) {
    selector_ = SUM_String(".../");
    selector_.append(value);
    selector_.append("/LATEST");
  } else if (kind_ == KIND_VERSION) {
    // The conversion edits its text in place and value is const, so it works on a copy. For an
    // empty value &text[0] is the terminating NUL.
    std::string text(value);
    WQW_WQase::convert_pname_to_global(&text[0]);
    selector_ = SUM_String(text.c_str());
  } else {
    selector_ = SUM_String(value);
  }
}

// Fills the members run_findmerge works from. It returns early at the first failure and leaves the
// lists partly filled; the caller tests the status before it runs the command, so such lists are
// not used.
void WQW_FindMergeCandidatesRpc::unmarshal_args() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  SUM_View view;
  args.view(view);
  SUM_String root;
  if (!args.ok() || !status()->set_status(view.view_root(root))) return;
  // root ends with this function, while view_root_ is needed until the command has run, hence the
  // copy in the request's pool.
  view_root_ = WQW_RPC_STRDUP(*pool(), root.string(), *status());
  if (view_root_ == nullptr) return;
  // Only "0" is false for these two.
  const char* dir_only = args.optional_text("DirOnly");
  dir_only_ = dir_only != nullptr && std::strcmp(dir_only, "0") != 0;
  const char* follow = args.optional_text("Follow");
  follow_ = follow != nullptr && std::strcmp(follow, "0") != 0;
  const char* kind = args.text("SelKind");
  if (!args.ok()) return;
  const struct {
    const char* word;
    int kind;
  } kinds[] = {{"Br", KIND_BRANCH},
               {"Lb", KIND_LABEL},
               {"Vs", KIND_VERSION},
               {"Vw", KIND_VIEW},
               {"Ac", KIND_ACTIVITIES}};
  // A word that matches no entry leaves kind_ at KIND_NONE, which is not an error here.
  for (const auto& k : kinds) {
    if (std::strcmp(kind, k.word) == 0) kind_ = k.kind;
  }
  if (kind_ == KIND_ACTIVITIES) {
    // The lists grow with the lines read, so that a missing line is the reader's own failure.
    const int count = args.integer("NumActs");
    // A count of zero or less gives an empty list, and run_findmerge then returns without calling
    // the command.
    for (int i = 0; i < count && args.ok(); ++i) {
      char* act = args.text("Act");
      if (!args.ok()) return;
      pname_to_backslashes_in_place(act);
      // The list keeps the pointer itself, not a copy, so the argument text has to stay in place
      // until the command has run.
      activities_.push_back(act);
    }
    return;
  }
  const char* selector = args.text("VerSel");
  if (!args.ok()) return;
  make_version_selector(selector);
  const int count = args.integer("NumElems");
  // With a count of 0 elements_ stays empty, which is a valid request: run_findmerge then sets all
  // instead of passing names.
  for (int i = 0; i < count && args.ok(); ++i) {
    const char* value = args.text("Elem");
    if (!args.ok()) return;
    // The path must stay in the view: ".." or a link leading out is refused before anything is named.
    if (wqw_path_leaves_view(view_root_, value)) {
      wqw_refuse_argument(*status(), "Elem");
      return;
    }
    // The buffer is reused for each path, so the list gets a pool copy; storing joined itself
    // would leave dangling pointers.
    char joined[1024];
    if (!WQW_WQase::get_view_pname(view_root_, value, joined, *status())) return;
    char* copy = WQW_RPC_STRDUP(*pool(), joined, *status());
    if (copy == nullptr) return;
    elements_.push_back(copy);
  }
}

// Builds the record, runs the command and settles the status from three things: the command's
// return code, the text captured outside items, and the highest severity captured.
void WQW_FindMergeCandidatesRpc::run_findmerge() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "run_findmerge");
  // Zeroed, so that the fields the chosen branch below does not set, such as all, from_view or
  // from_selector, stay 0 or null.
  cmd_findmerge_args_t command{};
  command.kind = CMD_FINDMERGE_KIND;
  command.area = pool()->get_area();
  if (command.area == STG_HEAP_AREA) {
    // Standard output carries the server's handshake alone.
    std::fputs(k_heap_area_line, stderr);
  }
  if (kind_ == KIND_ACTIVITIES) {
    // No activities means nothing to look for, and the status stays ok. An empty element list
    // differs: it widens the search.
    if (activities_.empty()) return;
    // The record borrows the vector's storage, so activities_ must not change until the command
    // returns; the same holds for elements_ below.
    command.names = activities_.data();
    command.name_count = activity_count();
    command.activities = 1;
  } else {
    if (!elements_.empty()) {
      command.names = elements_.data();
      command.name_count = element_count();
    } else {
      command.all = 1;
    }
    // Only the view kind uses from_view. Branch, label, version and KIND_NONE share from_selector,
    // in the form make_version_selector gave them.
    if (kind_ == KIND_VIEW) {
      command.from_view = selector_.string();
    } else {
      command.from_selector = selector_.string();
    }
  }
  auto* options = static_cast<unsigned char*>(pool()->calloc(16));
  if (options == nullptr) {
    WQW_RPC_INTERNAL_ERROR(*status());
    return;
  }
  command.options = options;
  command.log_merges = 1;
  command.follow = follow_ ? 1 : 0;
  command.directories_only = dir_only_ ? 1 : 0;
  command.candidate_mode = k_candidate_mode;
  command.merge_flags = k_merge_flags;
  // Anything the command logs is discarded; the results come through the callback and the capture
  // procedures instead.
  command.log_file = k_null_device;
  command.print_flags = k_print_flags;
  command.callback = find_merge_candidate_callback;
  int code = 0;
  {
    CommandScope scope(this, view_root_);
    code = cmd_findmerge(&command);
    // An item is normally written when the next one starts or the element is closed. One still
    // open when the command returns has neither ahead of it, and would be lost without this.
    if (current_) {
      write_merge_item(current_.get());
      current_.reset();
    }
  }
  if (message_text_.length() == 0) {
    // A failure that printed nothing outside the items still fails the request.
    if (code != 0) {
      status()->set_status(code);
      status()->add_text(tbs_strerror(code));
    }
    return;
  }
  status()->add_text(message_text_.string());
  if (code != 0) {
    status()->add_text("\n");
    status()->add_text(tbs_strerror(code));
  }
  // Relies on the severities rising from note to warning to error. With text captured, a code of 0
  // gives 0 for a warning but WCM_STATUS_ERROR for an error, while notes give 0 even if the code
  // is not 0. The severity is the highest of the whole run, messages inside items included.
  if (message_severity_ <= WQW_MergeItem::MSG_NOTE) {
    status()->set_status(0);
  } else if (message_severity_ == WQW_MergeItem::MSG_WARNING) {
    status()->set_status(code);
  } else {
    status()->set_status(code != 0 ? code : WCM_STATUS_ERROR);
  }
}

int WQW_FindMergeCandidatesRpc::find_merge_candidate_callback(const char* path, vob_vob_h_t vob,
                                                              vob_dbid_t to, vob_dbid_t from, vob_dbid_t base,
                                                              void*, int trivial, void*) {
  // A candidate that on_candidate skips looks to the command like a handled one, because the
  // answer below does not depend on it.
  if (g_current != nullptr) g_current->on_candidate(path, vob, to, from, base, trivial);
  return 0;
}

// Assigns text by time: whatever is printed between the opening and the closing of an item is
// taken to be about that item. The severity only rises, so a note after an error leaves the error
// standing.
void WQW_FindMergeCandidatesRpc::capture(char* text, int severity) {
  if (current_) {
    current_->append(text, severity);
  } else {
    message_text_.append(text);
  }
  if (message_severity_ < severity) message_severity_ = severity;
}

void WQW_FindMergeCandidatesRpc::find_merge_capture_note(void*, char* text) {
  // Source and destination are the same buffer, so the style characters are removed in place
  // before the text is passed on. The warning and error procedures do the same.
  imsg_strip_style_chars(text, text);
  if (g_current != nullptr) g_current->capture(text, WQW_MergeItem::MSG_NOTE);
}

void WQW_FindMergeCandidatesRpc::find_merge_capture_warning(void*, char* text) {
  imsg_strip_style_chars(text, text);
  if (g_current != nullptr) g_current->capture(text, WQW_MergeItem::MSG_WARNING);
}

void WQW_FindMergeCandidatesRpc::find_merge_capture_error(void*, char* text) {
  imsg_strip_style_chars(text, text);
  if (g_current != nullptr) g_current->capture(text, WQW_MergeItem::MSG_ERROR);
}

// Takes ownership of the item. The previous one must be written before the reset, which destroys
// it. Clearing the status keeps what was left by work on single elements from counting against the
// request.
void WQW_FindMergeCandidatesRpc::set_current_item(WQW_MergeItem* item) {
  if (current_) write_merge_item(current_.get());
  current_.reset(item);
  status()->clear();
}

// Handles one report of the command; a null vob closes the current item. Several reports for one
// path update the same item. A candidate whose element or directory flag cannot be read is skipped
// without touching the status, so the others still go out.
void WQW_FindMergeCandidatesRpc::on_candidate(const char* path, vob_vob_h_t vob, vob_dbid_t to,
                                              vob_dbid_t from, vob_dbid_t base, int trivial) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "on_candidate");
  if (vob == nullptr) {
    // The command has finished reporting the element.
    if (current_) write_merge_item(current_.get());
    current_.reset();
    status()->clear();
    return;
  }
  vob_dbid_t element = 0;
  if (vob_ver_get_elem(vob, to, &element) != 0) return;
  vob_dbid_t type = 0;
  int merge_type = VOB_MERGE_AUTO;
  // The merge type is only a label in the part, so a failed lookup falls back to VOB_MERGE_AUTO
  // and keeps the candidate. It is assigned again because a failed call may have changed it.
  if (vob_obj_get_type(vob, element, &type) != 0 || vob_eltype_get_mergetype(vob, type, &merge_type) != 0) {
    merge_type = VOB_MERGE_AUTO;
  }
  int is_dir = 0;
  if (vob_obj_is_dir(vob, to, &is_dir) != 0) return;
  char root[1024] = "";
  const char* rest = nullptr;
  // Declared outside the block below because rest may still point into it when the item is built.
  char target[1024];
  // A directory can be reached through a symbolic link, and its item is then named after the
  // link's target instead of path. If path does not resolve, it is used as it stands; if the link
  // cannot be read, the candidate is skipped.
  if (is_dir) {
    int mtype = 0;
    vob_vob_h_t ignored = nullptr;
    vob_dbid_t dbid = 0;
    if (cmd_resolve_obj_long(path, 0, 0, &ignored, &dbid, nullptr, &mtype, 0, nullptr) == 0 && mtype == 7) {
      vob_vob_h_t target_vob = nullptr;
      if (cmd_utl_lookup_slink(path, &target_vob, nullptr, nullptr, nullptr, sizeof target, target) != 0)
        return;
      WQW_WQase::split_view_vob_pname(target, root, &rest, *status());
    }
  }
  // Taken for ordinary paths, and also when the link's target could not be split.
  if (rest == nullptr) WQW_WQase::split_view_vob_pname(path, root, &rest, *status());
  // A path the split cannot place keeps its whole name.
  const char* element_path = rest != nullptr ? rest : path;
  // Only the current item is compared, and by path alone. Reports for a, a, b give two items; a
  // later report for a would open a third, with a part of its own.
  if (!current_ || std::strcmp(current_->element_path().string(), element_path) != 0) {
    set_current_item(new WQW_MergeItem(root, element_path, is_dir, facade(), merge_type_text(merge_type)));
  }
  // Needed for a new item as well: its constructor gets only the path, the directory flag and the
  // merge type, while the versions come in here.
  current_->Update(vob, element, to, from, base, trivial);
}

// Sends the item but does not drop it; each caller passes current_.get() and resets current_
// afterwards. The guard tests the member, which for these callers is the same item.
void WQW_FindMergeCandidatesRpc::write_merge_item(WQW_MergeItem* item) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "write_merge_item");
  if (!current_) return;
  char buffer[WQW_PNAME_BUFFER_SIZE];
  // A reference into the item, so the item has to live until write_part is done.
  const SUM_String& text = item->message_text();
  WQW_MultipartData part("MergeItem", "text/plain", nullptr, text.string(),
                         static_cast<int64_t>(text.length()));
  // One buffer serves three conversions in turn, so each add_header must be done with its text
  // before the next call overwrites it.
  part.add_header("ToVersion", pname_to_slashes(item->element_path().string(), buffer));
  part.add_header("FromVersion", pname_to_slashes(item->from_version().string(), buffer));
  part.add_header("BaseVersion", pname_to_slashes(item->base_version().string(), buffer));
  part.add_header("ElementOid", item->element_oid().string());
  part.add_header("ReplicaOid", item->replica_oid().string());
  part.add_header_bool("IsDir", item->is_dir() != 0);
  part.add_header_bool("IsCmpnVOB", item->is_in_component() != 0);
  part.add_header_bool("IsTrivial", item->is_trivial() != 0);
  part.add_header_int("CoType", item->checkout_type());
  part.add_header_int("MsgType", item->message_type());
  part.add_header("ElementMergeType", item->element_merge_type().string());
  write_part(part, false);
}
