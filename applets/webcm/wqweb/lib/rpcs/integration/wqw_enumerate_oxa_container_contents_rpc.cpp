/*
 * Lists what lies below a container of a repository, one part for each object sent. A dbid of 0
 * starts at the root folder; another value is classified by its type and handed to the listing for
 * that kind. The listing methods fetch the children and drop obsolete ones, and send_one_result
 * classifies each object again to choose the part and its headers. Failures are recorded on the
 * request's shared status, while objects that are merely skipped leave it alone.
 */
#include "applets/webcm/wqweb/lib/rpcs/integration/wqw_enumerate_oxa_container_contents_rpc.h"

#include <cstdint>
#include <memory>

#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/request/wqw_req_args.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_result_part.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_rpc_args.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/oxa/sum_object_iter.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_oid.h"
#include "platform/vcstore/vob/types/vob_mtype.h"

namespace {

const char k_class[] = "WQW_EnumerateOxaContainerContentsRpc";
enum { k_msg_no_description = 119, k_msg_no_creation_time = 120 };
enum { KIND_NONE = 0, KIND_FOLDER = 1, KIND_PROJECT = 2, KIND_STREAM = 3, KIND_ACTIVITY = 4 };

const void* rpcs() { return _wqw_rpcs_lib_msg_table_adr(); }

// Dbids and times go out as signed 32-bit decimals.
int signed_dbid(vob_dbid_t dbid) { return static_cast<int>(static_cast<int32_t>(dbid)); }

}  // namespace

// Clears the result first, so text that cannot be parsed leaves a default-built repository and not
// the one the caller had there before.
int vob_from_oid_text(const char* text, SUM_Vob& out) {
  out = SUM_Vob();
  SUM_Oid oid;
  if (int code = SUM_Oid::construct_from_string(text, oid)) return code;
  return SUM_Vob::construct_from_oid(oid.oid(), 1, out);
}

// Compares the object's type with the dbid this repository gives each well-known type, so the
// repository passed must be the one that holds the object. A type that cannot be looked up is
// passed over and the next one tried. KIND_NONE stands both for a failed type read and for a type
// outside the table.
int classify_oxa_object(const SUM_VobObject& object, const SUM_Vob& vob) {
  vob_dbid_t type = 0;
  if (object.type(&type) != 0) return KIND_NONE;
  static const struct {
    int wk;
    int kind;
  } k_kinds[] = {{VOB_WKTYPE_FOLDER, KIND_FOLDER},
                 {VOB_WKTYPE_PROJECT, KIND_PROJECT},
                 {VOB_WKTYPE_STREAM, KIND_STREAM},
                 {VOB_WKTYPE_ACTIVITY, KIND_ACTIVITY}};
  for (const auto& k : k_kinds) {
    vob_dbid_t wk = 0;
    if (vob.wk_obj(k.wk, &wk) == 0 && wk == type) return k.kind;
  }
  return KIND_NONE;
}

// The dbid comes from the request and may name anything, so the metatype is checked before the
// type is compared. SUM_ActivityBase serves here only as a handle on a repository and dbid,
// whatever the object's real kind.
int classify_oxa_container(const SUM_Vob& vob, vob_dbid_t dbid) {
  SUM_ActivityBase object(vob, dbid);
  int mtype = 0;
  if (object.is_null() || object.metatype(&mtype) != 0 || mtype != VOB_MTYPE_OXA_OBJECT) return KIND_NONE;
  return classify_oxa_object(object, vob);
}

void WQW_EnumerateOxaContainerContentsRpc::send_response_body() {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_response_body");
  status()->set_status(0);
  if (!check_rpcargs(status(), false)) return;
  const char* uuid = nullptr;
  bool recurse = false;
  long dbid = 0;
  if (!unmarshal_args(uuid, recurse, dbid)) return;
  SUM_Vob vob;
  if (!status()->set_status(vob_from_oid_text(uuid, vob))) return;
  // A request without a Dbid line also arrives here, as dbid keeps its starting value of 0.
  if (dbid == 0) {
    get_top_level_folders_and_projects(vob);
  } else {
    get_oxa_container_contents(vob, static_cast<vob_dbid_t>(dbid), recurse);
  }
}

// The arguments after Uuid may be left off from the end, and the caller's starting values then
// stand. A request with only Uuid and RecurseSubstreams sets recurse, finds no more lines and
// leaves dbid at 0, so it lists the top level. Dbid and Flags are each optional by name as well,
// so one can be given without the other.
bool WQW_EnumerateOxaContainerContentsRpc::unmarshal_args(const char*& uuid, bool& recurse, long& dbid) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "unmarshal_args");
  WQW_RpcArgs args(request()->rpcargs(), *pool(), *status());
  uuid = args.text("Uuid");
  if (args.ok() && args.more()) {
    recurse = args.flag("RecurseSubstreams");
    if (args.ok() && args.more()) {
      if (const char* text = args.optional_text("Dbid")) dbid = text_to_long(text);
      if (const char* text = args.optional_text("Flags")) flags_ = text_to_int(text);
    }
  }
  return args.ok();
}

void WQW_EnumerateOxaContainerContentsRpc::get_top_level_folders_and_projects(const SUM_Vob& vob) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_top_level_folders_and_projects");
  SUM_Folder root;
  if (!status()->set_status(SUM_Folder::root_folder(vob, root))) return;
  // The root is sent directly, without the obsolete test its children go through, and the true
  // argument gives it the "RootFolder" part.
  send_one_result(vob, root, true);
  get_subfolders(vob, root);
  get_projects(vob, root);
}

void WQW_EnumerateOxaContainerContentsRpc::get_oxa_container_contents(const SUM_Vob& vob, vob_dbid_t dbid,
                                                                      bool recurse) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_oxa_container_contents");
  switch (classify_oxa_container(vob, dbid)) {
    case KIND_FOLDER: {
      const SUM_Folder folder(vob, dbid);
      get_subfolders(vob, folder);
      get_projects(vob, folder);
      break;
    }
    case KIND_PROJECT: get_project_streams(vob, SUM_Project(vob, dbid), recurse); break;
    case KIND_STREAM: {
      const SUM_Stream stream(vob, dbid);
      // The flags are tested one by one and matter for streams only. With none of them set, a
      // stream answers with no parts and a good status.
      if (flags_ & CHILD_STREAMS) get_substreams(vob, stream, recurse);
      if (flags_ & CHILD_ACTIVITIES) get_activities(vob, stream);
      if (flags_ & CHILD_BASELINES) get_baselines(vob, stream);
      break;
    }
    // An activity ends here too, along with an unknown or unreadable dbid, as it has no children
    // to list.
    default: status()->set_status(WCM_STATUS_ERROR); break;
  }
}

// An object whose obsolete state cannot be read is treated like an obsolete one: it is left out,
// the status is not changed and the listing goes on.
template <class T>
void WQW_EnumerateOxaContainerContentsRpc::send_unless_obsolete(const SUM_Vob& vob, const T& object) {
  bool obsolete = false;
  if (object.is_obsolete(&obsolete) != 0 || obsolete) return;
  send_one_result(vob, object, false);
}

void WQW_EnumerateOxaContainerContentsRpc::get_subfolders(const SUM_Vob& vob, const SUM_Folder& folder) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_subfolders");
  SUM_FolderIter* raw = nullptr;
  // On failure the iterator may or may not have been set; deleting a null pointer does nothing, so
  // both cases are covered. After success the unique_ptr owns it and frees it on each way out.
  if (!status()->set_status(folder.subfolders(raw))) {
    delete raw;
    return;
  }
  std::unique_ptr<SUM_FolderIter> children(raw);
  // The iterator has to be started before at_end and current are used.
  if (!status()->set_status(children->start())) return;
  for (; !children->at_end(); children->advance()) send_unless_obsolete(vob, children->current());
}

// Follows the same ownership and start order as get_subfolders; a change to one usually belongs in
// the other.
void WQW_EnumerateOxaContainerContentsRpc::get_projects(const SUM_Vob& vob, const SUM_Folder& folder) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_projects");
  SUM_ProjectIter* raw = nullptr;
  if (!status()->set_status(folder.projects(raw))) {
    delete raw;
    return;
  }
  std::unique_ptr<SUM_ProjectIter> children(raw);
  if (!status()->set_status(children->start())) return;
  for (; !children->at_end(); children->advance()) send_unless_obsolete(vob, children->current());
}

void WQW_EnumerateOxaContainerContentsRpc::get_project_streams(const SUM_Vob& vob, const SUM_Project& project,
                                                               bool recurse) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_project_streams");
  SUM_Stream integration;
  // The integration stream is fetched apart from the development streams and goes out first. If it
  // cannot be found, the development streams are not listed either.
  if (!status()->set_status(project.default_integration_stream(integration))) return;
  send_unless_obsolete(vob, integration);
  SUM_StreamList streams;
  if (!status()->set_status(project.devstreams(streams, recurse ? 1 : 0))) return;
  for (const SUM_Stream& stream : streams) send_unless_obsolete(vob, stream);
}

void WQW_EnumerateOxaContainerContentsRpc::get_substreams(const SUM_Vob& vob, const SUM_Stream& stream,
                                                          bool recurse) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_substreams");
  SUM_StreamList streams;
  // However deep the streams returned lie, they go out as one flat run, and a "Stream" part has no
  // header that names its parent.
  if (!status()->set_status(stream.streams(streams, recurse ? 1 : 0))) return;
  for (const SUM_Stream& child : streams) send_unless_obsolete(vob, child);
}

void WQW_EnumerateOxaContainerContentsRpc::get_activities(const SUM_Vob& vob, const SUM_Stream& stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_activities");
  SUM_ActivityList activities;
  if (!status()->set_status(stream.activities(activities))) return;
  for (const SUM_Activity& activity : activities) send_unless_obsolete(vob, activity);
}

void WQW_EnumerateOxaContainerContentsRpc::get_baselines(const SUM_Vob& vob, const SUM_Stream& stream) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "get_baselines");
  SUM_BaselineList baselines;
  if (!status()->set_status(stream.explicit_baselines(baselines))) return;
  for (const SUM_Baseline& baseline : baselines) {
    bool obsolete = false;
    if (baseline.is_obsolete(&obsolete) != 0 || obsolete) continue;
    send_one_baseline(vob, baseline);
  }
}

void WQW_EnumerateOxaContainerContentsRpc::send_one_baseline(const SUM_Vob&, const SUM_Baseline&) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_one_baseline");
}

// The root flag takes precedence over the kind. An object of no known kind sends nothing and sets
// no status. Since write_part comes last in each branch, a name that cannot be read means no part
// for that object, not a part without a name.
void WQW_EnumerateOxaContainerContentsRpc::send_one_result(const SUM_Vob& vob, const SUM_VobObject& object,
                                                           bool root) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_one_result");
  const int kind = classify_oxa_object(object, vob);
  const SUM_ActivityBase named(object.vob(), object.dbid());
  SUM_String name;
  if (root || kind == KIND_FOLDER) {
    WQW_ResultPart part(root ? "RootFolder" : "Folder");
    if (!status()->set_status(named.name(name))) return;
    part.add_header_string("FolderName", name);
    part.add_header_int("FolderDbid", signed_dbid(object.dbid()));
    send_type_details(object, part);
    write_part(part, false);
  } else if (kind == KIND_PROJECT) {
    const SUM_Project project = SUM_Project::convert(object);
    if (project.is_null()) return;
    if (!status()->set_status(project.name(name))) return;
    WQW_ResultPart part("Project");
    part.add_header_string("ProjectName", name);
    part.add_header_int("ProjectDbid", signed_dbid(object.dbid()));
    bool single = false;
    // The header is present only when the property was read and is true, so its absence covers
    // both "no" and "could not be read". The stream headers below follow the same rule.
    if (SUM_Project::is_single_stream_project(project, &single) == 0 && single)
      part.add_header("ProjectSS", "T");
    send_type_details(object, part);
    write_part(part, false);
  } else if (kind == KIND_STREAM) {
    const SUM_Stream stream = SUM_Stream::convert(object);
    if (stream.is_null()) return;
    if (!status()->set_status(stream.name(name))) return;
    WQW_ResultPart part("Stream");
    part.add_header_string("StreamName", name);
    part.add_header_int("StreamDbid", signed_dbid(object.dbid()));
    int integration = 0;
    bool has_streams = false;
    bool has_activities = false;
    if (stream.is_integration_stream(&integration) == 0 && integration != 0) part.add_header("StreamIS", "T");
    if (stream.has_streams(&has_streams) == 0 && has_streams) part.add_header("HasStreams", "T");
    if (stream.has_activities(&has_activities) == 0 && has_activities) part.add_header("HasActivities", "T");
    send_type_details(object, part);
    write_part(part, false);
  } else if (kind == KIND_ACTIVITY) {
    SUM_String title;
    if (!status()->set_status(named.name(name)) || !status()->set_status(named.title(title))) return;
    WQW_ResultPart part("Activity");
    part.add_header_string("ActivityName", name);
    part.add_header_string("ActivityHeadline", title);
    part.add_header_int("ActivityDbid", signed_dbid(object.dbid()));
    send_type_details(object, part);
    write_part(part, false);
  }
}

// Adds the headers common to the kinds of object sent. The callers write their part whatever this
// returns: after a failed description it lacks both headers, after a failed creation time only
// CreatedOn, and the failure stays on the status.
bool WQW_EnumerateOxaContainerContentsRpc::send_type_details(const SUM_VobObject& object,
                                                             WQW_ResultPart& part) {
  WQW_Trace trace(WQW_Trace::WQRC, k_class, "send_type_details");
  SUM_String description;
  if (int code = object.description(description)) {
    status()->format(rpcs(), k_msg_no_description);
    status()->set_status(code);
    return false;
  }
  part.add_header_string("Description", description);
  int64_t created = 0;
  if (int code = object.creation_time(&created)) {
    status()->format(rpcs(), k_msg_no_creation_time);
    status()->set_status(code);
    return false;
  }
  // Keeps the low 32 bits and reads them as signed: 2147483647 goes out unchanged, while
  // 2147483648 becomes -2147483648.
  part.add_header_int("CreatedOn", static_cast<int>(static_cast<int32_t>(static_cast<uint32_t>(created))));
  return true;
}
