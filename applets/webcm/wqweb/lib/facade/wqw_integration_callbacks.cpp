/*
 * Turns the notifications of a running deliver or rebase into parts of the response, into status
 * text, or both. Callbacks that report something recover the shared IntegrationCallbackData from
 * the event's user_data, build a body from a catalogue text, the event's own text or a path in the
 * target view, and pass it to the response. A missing response counts as a failed write, and a
 * failed write is answered with 1. The two preview callbacks write no part: they only add to the
 * status and answer 0. The data record must outlive the library call that triggers the callbacks.
 */
#include "applets/webcm/wqweb/lib/facade/wqw_integration_callbacks.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase_internal.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"
#include "applets/webcm/wqweb/lib/request/wqw_rpc_response.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/types/vob_eltype.h"
#include "platform/vcstore/vob/vob_hlink.h"
#include "platform/vcstore/vob/vob_obj.h"

namespace wqw_integration {

using wqw_wqase_internal::any_name;
using wqw_wqase_internal::k_class;

namespace {

// The pathname option of the element and version paths the callbacks report: with the version extension.
constexpr unsigned k_path_flags = 2818;
// Catalogue texts that become part bodies are formatted into a buffer of this size.
constexpr size_t k_body_size = 153600;
// Indexes into the wqw_lib() catalogue. The arguments passed must fit the catalogue's text: 99,
// 104, 106 and 107 are given one string, 105 and 148 none.
enum {
  k_msg_missing_versions_status = 99,
  k_msg_component_scan = 104,
  k_msg_view_update = 105,
  k_msg_cset_ok = 106,
  k_msg_cset_missing = 107,
  k_msg_view_reload = 148,
};
// The two merge states repeat numbers that merge_state_text spells out; merge_cb may replace the
// first by the second.
enum {
  k_wk_merge_type = 13,
  k_mtype_dir_version = 3,
  k_merge_state_not_needed = 1,
  k_merge_state_merged = 4
};

// The cast is unchecked: user_data must point to an IntegrationCallbackData, and the callbacks use
// the result without a null test.
const IntegrationCallbackData* data_of(void* user_data) {
  return static_cast<const IntegrationCallbackData*>(user_data);
}

// A catalogue text formatted into a body.
std::string body_text(int index, ...) {
  // On the heap because of its size, and filled with zeros, so the text is empty if nothing is
  // formatted into it.
  std::vector<char> buffer(k_body_size);
  va_list args;
  va_start(args, index);
  imsg_vsprintf(buffer.data(), buffer.size(), wqw_lib(), index, args);
  va_end(args);
  return buffer.data();
}

// The object's path in the operation's target view, version-extension characters removed, "/" separators.
std::string path_in_target_view(const IntegrationCallbackData* data, vob_vob_h_t vob, vob_dbid_t dbid) {
  // The starting text, which is used when the record has no integration to ask for a view.
  SUM_String text("<Unknown>");
  if (data->integration != nullptr) {
    SUM_FileSystemObject(vob, dbid).pathname(data->integration->op_target_view(), k_path_flags, text);
  }
  // A writable copy including the terminating NUL, because the next two calls edit the path in
  // place. The string returned ends at the first NUL, so it may be shorter than the buffer.
  std::vector<char> path(text.string(), text.string() + text.length() + 1);
  tbs_strip_ver_ext_chars(path.data());
  WQW_WQase::convert_pname_to_global(path.data());
  return path.data();
}

std::string oid_dstring(const tbs_oid_t& oid) {
  char text[TBS_UUID_DSTR_SIZE];
  return tbs_oid_to_dstr(&oid, text);
}

// "ReplicaOid", "ElementOid" and "ElementVisible" of an element.
void add_element_headers(WQW_MultipartData& part, vob_vob_h_t vob, vob_dbid_t element,
                         const std::string& path, bool with_mtype, int mtype) {
  // When the repository cannot be opened the header is still added, formatted from this
  // zero-initialized oid.
  tbs_oid_t oid{};
  SUM_Vob repository;
  if (SUM_Vob::construct_from_handle(vob, repository) == 0) {
    repository.replica_oid(oid);
  }
  part.add_header("ReplicaOid", oid_dstring(oid).c_str());
  tbs_oid_t element_oid{};
  vob_obj_get_oid(vob, element, &element_oid);
  part.add_header("ElementOid", oid_dstring(element_oid).c_str());
  // merge_cb asks for this header; sorted_files_cb passes false, and its mtype of 0 is then not
  // used.
  if (with_mtype) {
    part.add_header("Mtype", mtype == k_mtype_dir_version ? "Directory" : "File");
  }
  // The path was already stripped by path_in_target_view, so a version suffix still in it means
  // that the view does not show the element under its plain name.
  part.add_header("ElementVisible", tbs_pname_contains_version_suffix(path.c_str()) ? "0" : "1");
}

// The words are values of the "Status" header, so whoever reads the response depends on their
// spelling. Numbers without a case, such as 5, 6 and 8, give "<Unknown>".
const char* merge_state_text(int state) {
  switch (state) {
    case 0: return "NO_MERGE";
    case 1: return "MERGE_NOT_NEEDED";
    case 2: return "NEEDS_MERGE";
    case 3: return "NEEDS_NOAUTOMERGE";
    case 4: return "MERGED";
    case 7: return "MERGE_ERROR";
    case 9: return "NEVER_MERGE";
    default: return "<Unknown>";
  }
}

const char* merge_type_text(vob_vob_h_t vob, vob_dbid_t element) {
  vob_dbid_t type = 0;
  int merge = VOB_MERGE_AUTO;
  // Two lookups in a row, from the element to its type and from the type to its merge type. If
  // either fails the answer is "Auto", the same as for a value without a case.
  if (vob_obj_get_type(vob, element, &type) != 0 || vob_eltype_get_mergetype(vob, type, &merge) != 0) {
    return "Auto";
  }
  switch (merge) {
    case VOB_MERGE_USER: return "User";
    case VOB_MERGE_NEVER: return "Never";
    case VOB_MERGE_COPY: return "Copy";
    default: return "Auto";
  }
}

// "ReplicaUuid", "Dbid", "ID" and "Headline" of the activity of a checkout; nothing when one cannot be read.
void add_checkout_activity(WQW_MultipartData& part, vob_vob_h_t vob, vob_dbid_t version) {
  vob_ckout_info_t info{};
  SUM_Activity activity;
  SUM_String name, title;
  SUM_Vob repository;
  tbs_oid_t replica{};
  // The order matters: each call uses what the earlier ones filled in, and the first failure stops
  // the chain. No header is added until everything has been read, so the four headers appear
  // together or not at all.
  if (vob_ver_get_ckout_info(vob, version, &info) != 0 || info.activity[0] == '\0' ||
      SUM_Activity::construct_from_selector(info.activity, SUM_Vob(), 0, activity) != 0 ||
      activity.name(name) != 0 || activity.title(title) != 0 ||
      SUM_Vob::construct_from_handle(activity.vob(), repository) != 0 ||
      repository.replica_oid(replica) != 0) {
    return;
  }
  part.add_header_oid("ReplicaUuid", replica);
  part.add_header_uint("Dbid", static_cast<unsigned int>(activity.dbid()));
  part.add_header("ID", name.string());
  part.add_header("Headline", title.string());
}

}  // namespace

// `body` must not be null, since its length is taken here, and `value` is used only together with
// `header`. A null response answers true, like a failed write.
bool write_text_part(const IntegrationCallbackData* data, const char* name, const char* body,
                     const char* header, const char* value) {
  WQW_MultipartData part(name, wqw_mp::TEXT_PLAIN, nullptr, body, static_cast<int64_t>(std::strlen(body)));
  if (header != nullptr) {
    part.add_header(header, value);
  }
  return data->response == nullptr || data->response->write_part(part, false);
}

void deliver_progress_cb(const SUM_ProgressEvent& event, int& result) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "deliver_progress_cb");
  // The order follows event.kind, starting at 3; a name added or moved here must keep its place in
  // step with the range test below.
  static const char* const k_names[] = {"DELIVER_PREPARING_COMPONENTS", "DELIVER_PREPARING_BASELINES",
                                        "DELIVER_PREPARING_CHANGESETS", "DELIVER_EVALUATING_BASELINES",
                                        "DELIVER_COMPARING_CHANGESETS", "DELIVER_SEARCHING_ACTIVITIES",
                                        "DELIVER_ZR_ACTS_CHECK"};
  // Kind 3 gives index 0 and kind 9 gives index 6, the last of the seven names; 2 or 10 would fall
  // outside the array and gets the placeholder.
  const char* name = event.kind >= 3 && event.kind <= 9 ? k_names[event.kind - 3] : "<Unknown Identifier>";
  const char* text = event.text != nullptr ? event.text : "";
  WQW_MultipartData part(name, wqw_mp::TEXT_PLAIN, nullptr, text, static_cast<int64_t>(std::strlen(text)));
  part.add_header_int("Total", event.total);
  part.add_header_int("Current", event.current);
  const IntegrationCallbackData* data = data_of(event.user_data);
  // The conditional covers the whole "or": a missing response or a failed write gives 1, a written
  // part gives 0.
  result = data->response == nullptr || data->response->write_part(part, false) ? 1 : 0;
}

int action_cb(const SUM_ActionEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "action_cb");
  const IntegrationCallbackData* data = data_of(event.user_data);
  return write_text_part(data,
                         data->is_deliver ? "DELIVER_ACTION_NOTIFICATION" : "REBASE_ACTION_NOTIFICATION",
                         event.text != nullptr ? event.text : "")
             ? 1
             : 0;
}

int sorted_files_cb(const IntegrationCallbackData* data, const char* part_name,
                    const SUM_SortedEntry& entry) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sorted_files_cb");
  // Kept in a local because the part is built from its c_str(), and the string has to live until
  // the part is written.
  const std::string path = path_in_target_view(data, entry.vob, entry.element);
  WQW_MultipartData part(part_name, wqw_mp::TEXT_PLAIN, nullptr, path.c_str(),
                         static_cast<int64_t>(path.size()));
  add_element_headers(part, entry.vob, entry.element, path, false, 0);
  return data->response == nullptr || data->response->write_part(part, false) ? 1 : 0;
}

// Directories are reported before files, and the first part that cannot be written ends the whole
// list with result 1. Two empty lists give 0.
void sorted_list_cb(const SUM_SortedListEvent& event, int& result) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "sorted_list_cb");
  const IntegrationCallbackData* data = data_of(event.user_data);
  result = 0;
  for (const SUM_SortedEntry& entry : event.directories) {
    if (sorted_files_cb(data, "PREMERGE_SORTED_DIRECTORY", entry) != 0) {
      result = 1;
      return;
    }
  }
  for (const SUM_SortedEntry& entry : event.files) {
    if (sorted_files_cb(data, "PREMERGE_SORTED_FILE", entry) != 0) {
      result = 1;
      return;
    }
  }
}

// Writes no part and ignores its arguments; it only sets a defined result.
void verctl_cb(void*, vob_vob_h_t, vob_dbid_t, int& result) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "verctl_cb");
  result = 0;
}

// Unlike in the other callbacks, a failed write is reported through write_failed, while result
// stays 0.
void merge_cb(const SUM_MergeEvent& event, int& result, int& write_failed) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "merge_cb");
  result = 0;
  write_failed = 0;
  const IntegrationCallbackData* data = data_of(event.user_data);
  int checked_out = 0;
  vob_ver_is_checked_out(event.vob, event.to_version, &checked_out);
  int state = event.state;
  // "Not needed" on a checked-out target may mean that the merge was already recorded. If the
  // target carries a merge hyperlink, state 1 becomes 4 and is reported as "MERGED", with the
  // version headers below. If a lookup fails, state 1 stands.
  if (state == k_merge_state_not_needed && checked_out != 0) {
    vob_dbid_t merge_type = 0;
    int has = 0;
    if (vob_ob_get_wk_obj(event.vob, k_wk_merge_type, &merge_type) == 0 &&
        vob_obj_has_hlink(event.vob, event.to_version, merge_type, 0, &has) == 0 && has != 0) {
      state = k_merge_state_merged;
    }
  }
  const std::string path = path_in_target_view(data, event.vob, event.element);
  WQW_MultipartData part(data->is_deliver ? "DELIVER_MERGE_NOTIFICATION" : "REBASE_MERGE_NOTIFICATION",
                         wqw_mp::TEXT_PLAIN, nullptr, path.c_str(), static_cast<int64_t>(path.size()));
  part.add_header("Status", merge_state_text(state));
  add_element_headers(part, event.vob, event.element, path, true, event.mtype);
  // Tests the adjusted state, so a merge recognized above gets these headers too. States such as 1
  // and 3 go without them.
  if (state == 2 || state == k_merge_state_merged) {
    // Version 0 stands for none and gives an empty header value instead of a path lookup.
    auto version_path = [&](vob_dbid_t version) {
      return version == 0 ? std::string() : path_in_target_view(data, event.vob, version);
    };
    part.add_header("FromVersion", version_path(event.from_version).c_str());
    part.add_header("ToVersion", version_path(event.to_version).c_str());
    part.add_header("BaseVersion", version_path(event.base_version).c_str());
    // When the base is the target version itself, the target has nothing of its own to combine
    // with the other side.
    part.add_header("MergeType", event.base_version == event.to_version ? "Trivial" : "NonTrivial");
  }
  part.add_header("ElementMergeType", merge_type_text(event.vob, event.element));
  part.add_header("CheckoutStatus", checked_out != 0 ? "Checked out" : "Checked in");
  if (checked_out != 0) {
    add_checkout_activity(part, event.vob, event.to_version);
  }
  write_failed = data->response == nullptr || data->response->write_part(part, false) ? 1 : 0;
}

int rebase_preview_cfg_change_cb(const SUM_ConfigChangeEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_preview_cfg_change_cb");
  const IntegrationCallbackData* data = data_of(event.user_data);
  if (event.change->flag != 0 && data->status != nullptr) {
    // The text is a temporary that lives until the end of this statement, so its string() must not
    // be kept for later.
    data->status->add_text(event.change->text().string());
    data->status->add_text("\n");
  }
  return 0;
}

// Only state 1 leaves a line in the status; any other state passes silently.
int rebase_preview_check_csets_cb(const SUM_CheckCsetsEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_preview_check_csets_cb");
  const IntegrationCallbackData* data = data_of(event.user_data);
  if (event.state == 1 && data->status != nullptr) {
    data->status->format(wqw_lib(), k_msg_missing_versions_status, any_name(*event.change_set).c_str());
  }
  return 0;
}

int rebase_start_cfg_change_cb(const SUM_ConfigChangeEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_start_cfg_change_cb");
  const IntegrationCallbackData* data = data_of(event.user_data);
  // Held in a local because its string() is used for the part and again for the status.
  const SUM_String text = event.change->text();
  if (write_text_part(data, "REBASE_CONFIG_CHANGE", text.string())) {
    return 1;
  }
  // Reached only after the part was written. The condition is change->test(), not the flag that
  // the preview looks at, and no newline is added.
  if (data->status != nullptr && !event.change->test()) {
    data->status->add_text(text.string());
  }
  return 0;
}

int rebase_start_check_csets_cb(const SUM_CheckCsetsEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_start_check_csets_cb");
  const IntegrationCallbackData* data = data_of(event.user_data);
  const std::string name = any_name(*event.change_set);
  // State 1 picks text 107, any other state text 106; both are given the change set's name.
  const std::string body = body_text(event.state == 1 ? k_msg_cset_missing : k_msg_cset_ok, name.c_str());
  const bool failed = write_text_part(data, "REBASE_CHANGESET_SCAN", body.c_str());
  // A missing change set is also noted in the status, but only once its part has been written;
  // after a failed write the status stays as it was.
  if (!failed && event.state == 1 && data->status != nullptr) {
    data->status->format(wqw_lib(), k_msg_missing_versions_status, name.c_str());
  }
  return failed ? 1 : 0;
}

void rebase_comp_cb(const SUM_ComponentEvent& event, int& result) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_comp_cb");
  SUM_String name;
  // Stays empty when the component has no readable name, and the part is then sent with an empty
  // name. Names over 1023 characters are cut by snprintf.
  char text[1024] = "";
  if (SUM_Component(event.vob, event.component).name(name) == 0) {
    std::snprintf(text, sizeof text, "%s", name.string());
  }
  const std::string body = body_text(k_msg_component_scan, text);
  result = write_text_part(data_of(event.user_data), "REBASE_COMPONENT_SCAN", body.c_str()) ? 1 : 0;
}

int rebase_view_update_cb(const SUM_ViewUpdateEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_view_update_cb");
  const std::string body = body_text(k_msg_view_update);
  return write_text_part(data_of(event.user_data), "REBASE_VIEW_UPDATE", body.c_str()) ? 1 : 0;
}

// The body is the same in both cases; only the "Status" header tells whether a reload is needed.
int rebase_view_reload_cb(const SUM_ViewReloadEvent& event) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "rebase_view_reload_cb");
  const std::string body = body_text(k_msg_view_reload);
  return write_text_part(data_of(event.user_data), "REBASE_VIEW_RELOAD", body.c_str(), "Status",
                         event.reload_needed != 0 ? "RELOAD_NEEDED" : "RELOAD_NOT_NEEDED")
             ? 1
             : 0;
}

}  // namespace wqw_integration
