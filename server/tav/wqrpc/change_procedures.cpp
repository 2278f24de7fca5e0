/*
 * Turns decoded arguments into calls on the version store and answers with a reply object. A
 * handler casts its arguments, resolves the targets to library objects, runs the library call and
 * keeps the code in its status record; raising from that record ends the call, so the result is
 * assigned after the checks have passed. The two label procedures share one template, and the type
 * deletions share one helper. Text converted to native form is held in locals that outlive the
 * library call, because the libraries are given bare pointers into it.
 */
#include "server/tav/wqrpc/change_procedures.h"

#include "applets/webcm/wqweb/lib/facade/wqw_common_activity.h"
#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_status.h"
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"
#include "applets/webcm/wqweb/lib/wqw_trace.h"
#include "platform/vcstore/base/sum_stg_area.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/cmd/cmd_mklabel.h"
#include "platform/vcstore/cmd/cmd_rmlabel.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/site/marlo_core_session.h"
#include "platform/vcstore/vob/sum/sum_type_objects.h"
#include "platform/vcstore/vob/tbs_pname.h"
#include "platform/vcstore/vob/types/vob_brtype.h"
#include "platform/vcstore/vob/vob_delete.h"
#include "platform/vcstore/vob/types/vob_lbtype.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_obj_change.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/messages/changes/bind_activity_args.h"
#include "server/tav/wqrpc/messages/changes/bind_activity_resp.h"
#include "server/tav/wqrpc/messages/integration/compare_baselines_args.h"
#include "server/tav/wqrpc/messages/integration/compare_baselines_resp.h"
#include "server/tav/wqrpc/messages/changes/destroy_args.h"
#include "server/tav/wqrpc/messages/changes/make_label_args.h"
#include "server/tav/wqrpc/messages/changes/make_merge_arrow_args.h"
#include "server/tav/wqrpc/messages/changes/remove_label_args.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/targets/target_types.h"
#include "server/tav/wqrpc/test_socket_timeout.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace WqRpc {

namespace {

// Positions in wqrpc_catalogue, not the digits of the message ids: 48 yields TXLSV0630E. Clients
// see these texts, so a changed number sends a different message without any compile error.
enum ChangeMessage {
  MSG_DESTROY_FAILED = 31,        // "TXLSV0613E Destroy failed: '%s'"
  MSG_MAKE_LABEL_FAILED = 48,     // "TXLSV0630E Make label failed: '%s'"
  MSG_MAKE_LABEL_NO_TYPE = 51,    // "TXLSV0633E Make label failed, missing labeltype name."
  MSG_REMOVE_LABEL_FAILED = 52,   // "TXLSV0634E Remove label failed: '%s'"
  MSG_REMOVE_LABEL_NO_TYPE = 53,  // "TXLSV0635E Remove label failed, missing labeltype name."
  MSG_MAKE_LABEL_NO_VIEW = 58,    // "TXLSV0640E Make label failed, missing view tag name."
  MSG_REMOVE_LABEL_NO_VIEW = 59,  // "TXLSV0641E Remove label failed, missing view tag name."
  MSG_MERGE_ARROW_FAILED = 71,    // "TXLSV0839E Creation of merge arrow failed: '%s'."
  MSG_BIND_FAILED = 80,           // "TXLSV0863E Error binding activity: '%s'"
  MSG_BIND_VIEW_UNREADABLE = 82,  // "TXLSV0865E Error binding activity; cannot determine if view ..."
};

Kesh::UMessage message(int index) { return Kesh::UMessage(wqrpc_catalogue, index); }

// The argument fills the '%s' of the catalogue text. Library failures pass an empty string, which
// gives texts such as "Destroy failed: ''".
Kesh::UMessage message(int index, const Kesh::UString& argument) {
  return Kesh::UMessage(wqrpc_catalogue, index, Kesh::UMessage::Arg(argument));
}

// Constructing a std::string from a null pointer is undefined behaviour, so a null text becomes
// the empty one.
std::string text_or_empty(const char* text) { return text != nullptr ? text : ""; }

// An event record of the identity in force, with the comment given.
int current_event(stg_area_t area, const char* comment, vob_event_info_t& event) {
  std::memset(&event, 0, sizeof event);
  const int status = vob_event_info_get_curr(0, area, &event);
  // The record borrows the caller's pointer, so the comment must stay alive until the library call
  // that takes the event has returned. With a null comment the field keeps what the library put
  // there.
  if (status == 0 && comment != nullptr) event.comment = const_cast<char*>(comment);
  return status;
}

// The deletion of a branch, hyperlink or label type: an event record of now, then the call with `all` set.
typedef int (*TypeDelete)(vob_vob_h_t, vob_dbid_t, int, int, const vob_event_info_t*);
int delete_type(const SUM_VobObject& type, TypeDelete call) {
  // The event record is filled with the help of this area, so the area is kept in scope until the
  // deletion has returned.
  SUM_StgArea area;
  vob_event_info_t event;
  if (int status = current_event(area.area(), nullptr, event)) return status;
  // The first 1 is the `all` argument: objects of the type go with it, so a label type that is
  // still attached to a version can be deleted.
  return call(type.vob(), type.dbid(), 1, 0, &event);
}

// What the two label commands share: the arguments they are built from and the messages they fail with.
struct LabelRequest {
  // Borrowed from the arguments object of the running call; the request does not own it.
  GenericOpArgs* target = nullptr;
  Kesh::UString view_tag;
  Kesh::UString label_type_name;
  Kesh::UString comment;
  // The three message numbers are picked for making or removing before label_path runs, so that
  // function can refuse a request without knowing which command it serves.
  int failed_message = 0;
  int no_type_message = 0;
  int no_view_message = 0;
};

// The path and version id the label command is given; a status for library failures.
int label_path(WqStatus& status, const LabelRequest& request, std::string& path, std::string& version_id) {
  // Two ways of failing leave this function: library codes are returned for the caller to report,
  // while a request that cannot be served raises here with its own message.
  const int type = request.target->type();
  if (type == ARG_VIEW_RESIDENT_DIRECTORY || type == ARG_VIEW_RESIDENT_FILE ||
      type == ARG_VIEW_RESIDENT_SLINK) {
    // An object in a view brings its own path, so no view tag is asked for. The version id stays
    // empty, and the command then works on the version the view shows.
    Kesh::UString resident;
    request.target->target().view_resident_object(resident);
    NativeString native(resident);
    path = text_or_empty(native.get());
    return 0;
  }
  if (type != ARG_DIRECTORY_VERSION && type != ARG_FILE_VERSION) {
    // Nothing else has a path the command could take.
    status.status = TBS_ST_INVALID;
    // The type number goes into the text to tell the client what was sent: a file element gives
    // 'target type 21 has no pathname'.
    status.raise(__FILE__, __LINE__,
                 message(request.failed_message, Kesh::UString(L"target type ") +
                                                     Kesh::UString(std::to_wstring(type).c_str()) +
                                                     Kesh::UString(L" has no pathname")));
  }
  if (request.view_tag.empty()) {
    // No library call has failed at this point, so the code is 0 and the message alone explains
    // the refusal. Raising ends the call even with a zero code.
    status.status = 0;
    status.raise(__FILE__, __LINE__, message(request.no_view_message));
  }
  SUM_View view;
  {
    // The converted tag is needed just for this lookup. The code for an unknown view goes back to
    // the caller, which reports it with the general failure message.
    NativeString tag(request.view_tag);
    if (int code = SUM_View::construct_from_tag(tag.get(), view)) return code;
  }
  SUM_Version version;
  request.target->target().version(version, false);
  SUM_Element element;
  if (int code = version.element(element)) return code;
  SUM_String element_path;
  if (int code = element.pathname(view, 0, element_path)) return code;
  // tbs_strip_ver_ext_chars edits its argument in place, so it gets a writable copy. The + 1 takes
  // the terminating zero along, without which the strip and the assignment below would run past
  // the end of the buffer.
  std::vector<char> stripped(element_path.string(),
                             element_path.string() + std::strlen(element_path.string()) + 1);
  tbs_strip_ver_ext_chars(stripped.data());
  path = stripped.data();
  char id[1024];
  if (int code = vob_ver_get_idstr(version.vob(), version.dbid(), sizeof id, id)) return code;
  version_id = id;
  return 0;
}

// True when the replica id could be read. The merge handler treats a repository whose id is
// unreadable like a foreign one and refuses the arrow.
bool replica_of(vob_vob_h_t vob, tbs_oid_t& out) { return vob_ob_get_replica_oid(vob, &out) == 0; }

}  // namespace

// Each case turns the target into the kind of object its type calls for and leaves the library's
// code in the status record; the single check after the switch reports them all.
bool destroy(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::destroy");
  DestroyArgs* args = checked_args_cast<DestroyArgs>(arguments, "DestroyArgs");
  // Converted once and kept for the whole handler, because the cases pass the bare pointer on.
  NativeString comment(args->comment());
  TargetResourceArg& target = args->target();
  switch (args->type()) {
    case ARG_ACTIVITY: {
      SUM_Activity activity;
      target.activity(activity, false);
      status.status = activity.destroy(nullptr, comment.get(), 0);
      break;
    }
    case ARG_COMPONENT: {
      SUM_Component component;
      target.component(component, false);
      status.status = component.destroy(nullptr, comment.get(), SUM_ProjectList());
      break;
    }
    case ARG_FOLDER: {
      SUM_Folder folder;
      target.folder(folder, false);
      status.status = folder.destroy(nullptr, comment.get(), 0);
      break;
    }
    case ARG_PROJECT: {
      SUM_Project project;
      target.project(project, false);
      status.status = project.destroy(nullptr, comment.get(), 0);
      break;
    }
    case ARG_STREAM: {
      SUM_Stream stream;
      target.stream(stream, false);
      status.status = stream.destroy(nullptr, comment.get(), 0);
      break;
    }
    case ARG_BRANCH_TYPE: {
      SUM_BranchType type;
      target.branch_type(type, false);
      status.status = delete_type(type, vob_brtype_delete);
      break;
    }
    case ARG_HYPERLINK_TYPE: {
      SUM_NamedObject type;
      target.hyperlink_type(type, false);
      status.status = delete_type(type, vob_hltype_delete);
      break;
    }
    case ARG_LABEL_TYPE: {
      SUM_LabelType type;
      target.label_type(type, false);
      status.status = delete_type(type, vob_lbtype_delete);
      break;
    }
    case ARG_DIRECTORY_ELEMENT:
    case ARG_FILE_ELEMENT: {
      SUM_Element element;
      target.element(element, false);
      SUM_StgArea area;
      vob_event_info_t event;
      // Passing "" for a missing comment makes current_event set the field in either case, so the
      // element's event does not depend on what the record held before.
      status.status = current_event(area.area(), comment.get() != nullptr ? comment.get() : "", event);
      // Runs only with a complete event record; otherwise the first failure code is kept and
      // nothing is deleted.
      if (status.status == 0) status.status = vob_elem_delete(element.vob(), element.dbid(), 0, &event);
      break;
    }
    // Types without a case, such as a single hyperlink, end here: nothing has been touched and the
    // call fails with the general destroy message.
    default: status.status = TBS_ST_ERROR; break;
  }
  if (status.status != 0) status.raise(__FILE__, __LINE__, message(MSG_DESTROY_FAILED, Kesh::UString()));
  *result = new TavCommon::XdrVoid();
  return true;
}

bool compare_baselines(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::compare_baselines");
  WQW_Trace trace(WQW_Trace::WQRC, "WqRpc", "compare_baselines");
  CompareBaselinesArgs* args = checked_args_cast<CompareBaselinesArgs>(arguments, "CompareBaselinesArgs");
  if (trace.shouldTrace(WQW_Trace::TRACE_LEVEL_4))
    trace.writeTrace("state from args = %d %p ", args->state() ? 1 : 0,
                     static_cast<void*>(args->state().get()));
  // The delay comes before the reply object exists. As the comparison runs during encoding, after
  // this handler has returned, its failures do not pass through the status record above.
  test_socket_timeout(TIMEOUT_KIND_LARGE);
  *result = new CompareBaselinesResp(*args);
  return true;
}

namespace {

// One body for both label procedures. OptionCount is the number of flags in the arguments:
// make_label carries three (replace, recurse, follow), remove_label two (recurse, follow).
template <class Args, int OptionCount>
bool run_label_command(const char* name, XdrObject* arguments, XdrObject** result, bool make) {
  WqStatus status(name);
  test_socket_timeout(TIMEOUT_KIND_MEDIUM);
  Args* args = checked_args_cast<Args>(arguments, make ? "MakeLabelArgs" : "RemoveLabelArgs");
  LabelRequest request;
  request.target = args;
  request.view_tag = args->view_tag();
  request.label_type_name = args->label_type_name();
  request.comment = args->comment();
  request.failed_message = make ? MSG_MAKE_LABEL_FAILED : MSG_REMOVE_LABEL_FAILED;
  request.no_type_message = make ? MSG_MAKE_LABEL_NO_TYPE : MSG_REMOVE_LABEL_NO_TYPE;
  request.no_view_message = make ? MSG_MAKE_LABEL_NO_VIEW : MSG_REMOVE_LABEL_NO_VIEW;
  // Checked before the target is looked at, so a request that lacks both the label type and the
  // view tag is refused for the label type.
  if (request.label_type_name.empty()) {
    status.status = 0;
    status.raise(__FILE__, __LINE__, message(request.no_type_message));
  }
  // The command record stores the pointers of these two strings, so they are declared outside the
  // branches and live until the command has returned.
  NativeString label_type(request.label_type_name);
  NativeString comment(request.comment);
  int flags[OptionCount];
  for (int i = 0; i < OptionCount; ++i) flags[i] = args->option(i) ? 1 : 0;
  std::string path, version_id;
  status.status = label_path(status, request, path, version_id);
  if (status.status == 0) {
    SUM_StgArea area;
    // A list of one name that points into `path`; the string must not be changed while a command
    // record refers to it.
    const char* names[] = {path.c_str()};
    if (make) {
      // The braces zero the fields that are not assigned below, so the command does not see stray
      // values in them.
      cmd_mklabel_args_t record{};
      record.kind = CMD_MKLABEL_KIND;
      record.area = area.area();
      record.names = names;
      record.count = 1;
      // An empty id means that the target came from a view. The command then gets null instead of
      // an empty version name.
      record.version = version_id.empty() ? nullptr : version_id.c_str();
      record.label_type = label_type.get();
      record.recurse = flags[1];
      // Both branches are compiled for both argument types. A plain flags[2] would lie outside the
      // two-element array of the remove_label instance; OptionCount - 1 is 2 for making and stays
      // in range for removing.
      record.follow = flags[OptionCount - 1];
      record.comment = comment.get();
      record.replace = flags[0];
      status.status = cmd_mklabel(&record);
    } else {
      cmd_rmlabel_args_t record{};
      record.kind = CMD_RMLABEL_KIND;
      record.area = area.area();
      record.names = names;
      record.count = 1;
      record.version = version_id.empty() ? nullptr : version_id.c_str();
      record.label_type = label_type.get();
      // Without a replace flag the positions move down by one: recurse is at 0 here and at 1 when
      // making a label.
      record.recurse = flags[0];
      record.follow = flags[1];
      record.comment = comment.get();
      status.status = cmd_rmlabel(&record);
    }
  }
  // Reports the codes of label_path and of the command alike; in the first case no command has
  // run.
  if (status.status != 0) status.raise(__FILE__, __LINE__, message(request.failed_message, Kesh::UString()));
  *result = new TavCommon::XdrVoid();
  return true;
}

}  // namespace

// The argument type and the final bool must agree: the bool picks the command, the messages and
// the meaning of each flag.
bool make_label(XdrObject* arguments, XdrObject** result) {
  return run_label_command<MakeLabelArgs, MakeLabelArgs::OPTION_COUNT>("WqRpc::make_label", arguments, result,
                                                                       true);
}

bool remove_label(XdrObject* arguments, XdrObject** result) {
  return run_label_command<RemoveLabelArgs, RemoveLabelArgs::OPTION_COUNT>("WqRpc::remove_label", arguments,
                                                                           result, false);
}

bool make_merge_arrow(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::make_merge_arrow");
  MakeMergeArrowArgs* args = checked_args_cast<MakeMergeArrowArgs>(arguments, "MakeMergeArrowArgs");
  SUM_Version from, to;
  args->from().target().version(from, false);
  args->to().target().version(to, false);
  // The source's id means something only in its own repository: an arrow between repositories would join
  // the destination to whatever object of that id its repository holds.
  tbs_oid_t from_replica = TBS_OID_NULL, to_replica = TBS_OID_NULL;
  // Evaluated left to right, so the comparison sees two ids that were really read. Anything but
  // two equal ids is refused before an event record is made.
  if (!replica_of(from.vob(), from_replica) || !replica_of(to.vob(), to_replica) ||
      std::memcmp(&from_replica, &to_replica, sizeof from_replica) != 0) {
    status.status = TBS_ST_INVALID;
  } else {
    SUM_StgArea area;
    vob_event_info_t event;
    status.status = current_event(area.area(), "", event);
    // The library takes an array of source ids with a count, so a single local id is passed by
    // address with a count of 1.
    const vob_dbid_t source = from.dbid();
    if (status.status == 0)
      status.status = vob_ver_create_merges(to.vob(), to.dbid(), &source, 1, 0, "", &event);
  }
  if (status.status != 0) status.raise(__FILE__, __LINE__, message(MSG_MERGE_ARROW_FAILED, Kesh::UString()));
  *result = new TavCommon::XdrVoid();
  return true;
}

// The order matters: the tag and the earlier activity are read first, then the view is bound, then
// the bound activity is read back, and last the earlier state is restored if the client did not
// ask to keep the new one.
bool bind_activity(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::bind_activity");
  BindActivityArgs* args = checked_args_cast<BindActivityArgs>(arguments, "BindActivityArgs");
  SUM_View view = args->target_view();
  SUM_String tag;
  status.status = view.tag(tag);
  if (status.status != 0)
    status.raise(__FILE__, __LINE__, message(MSG_BIND_VIEW_UNREADABLE, ustring_from_native(tag.string())));
  SUM_Activity previous;
  // Read before the bind replaces it. False stands for a view without an activity, and restoring
  // then means unset_activity instead of set_activity.
  const bool had_activity = view.current_activity(previous) == 0 && !previous.is_null();
  WQW_CommonActivity wanted;
  SUM_Activity activity;
  // The activity's target lives as long as the call: its repository handle goes with it.
  GenericOpArgs target;
  if (args->is_wq_activity()) {
    target = args->activity_target();
    // Refused before the view is changed, so a wrong target such as a stream leaves the current
    // activity as it was.
    if (target.type() != ARG_ACTIVITY)
      TavRpc::InternalErrorException::raise(Kesh::UString(L"Wiqmar activity expected"));
    target.target().activity(activity, false);
    wanted = WQW_CommonActivity(activity, nullptr);
  } else {
    NativeString part1(args->zr_entity_part1());
    NativeString part2(args->zr_entity_part2());
    NativeString part3(args->zr_entity_part3());
    // Missing parts are passed as empty texts, so the entity id is not built from null pointers.
    wanted = WQW_CommonActivity(
        SUM_ZREntityID(part1.get() != nullptr ? part1.get() : "", part2.get() != nullptr ? part2.get() : "",
                       part3.get() != nullptr ? part3.get() : ""),
        nullptr);
  }
  // The bind call gets a writable copy of the tag with its terminating zero, not the string that
  // `tag` owns.
  std::vector<char> view_tag(tag.string(), tag.string() + std::strlen(tag.string()) + 1);
  WCM_MemPool pool;
  WCM_Status bind_status;
  WQW_WQase::set_current_activity_by_view_tag(view_tag.data(), wanted, pool, bind_status);
  if (bind_status.status() != 0) {
    status.status = bind_status.status();
    status.raise(__FILE__, __LINE__);
  }
  // Asked of the view again because a change-request record leaves `activity` unset. It must
  // happen before the restore, or the reply would name the earlier activity.
  SUM_Activity bound;
  status.status = view.current_activity(bound);
  if (status.status != 0) status.raise(__FILE__, __LINE__, message(MSG_BIND_FAILED, Kesh::UString()));
  if (!args->keep_view_activity()) {
    // Put the view back as it was; a view left bound otherwise is a failure the client must hear of.
    status.status = had_activity ? view.set_activity(previous) : view.unset_activity(0);
    if (status.status != 0) status.raise(__FILE__, __LINE__, message(MSG_BIND_FAILED, Kesh::UString()));
  }
  *result = new BindActivityResp(false, bound, Kesh::UString());
  return true;
}

}  // namespace WqRpc
