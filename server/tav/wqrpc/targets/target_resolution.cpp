// The resolution of a target into the libraries' objects: the repository handle, the view, the repository
// object and its typed forms, the context, the file-system handle.
#include "server/tav/wqrpc/targets/target_resource_arg.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/views/view.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <string>

namespace WqRpc {

namespace {

// Also set by this code itself, when a look-up succeeds but yields nothing or a name does not fit
// the libraries' buffers, so that these cases take the same path as a library's own not-found.
constexpr int kNotFound = 1002;

[[noreturn]] void refuse(const char* text) {
  TavRpc::InternalErrorException::raise(Kesh::UString(Kesh::Utf8String(std::string(text))));
}

// The codes treated as an absent object, for which a quiet caller gets a null object instead of an
// exception. vob() does not use this test: it compares with 1002 alone.
bool is_not_found(int status) { return status == 1002 || status == 1003 || status == 1005 || status == 1052; }

Kesh::UMessage message(int index, const Kesh::UString& argument) {
  return Kesh::UMessage(wqrpc_catalogue, index, Kesh::UMessage::Arg(argument));
}

// How a repository object of each type is found by name.
enum class NameLookup { obj_resolve, activity, sum_activity, sum_baseline, short_hlink, replica };

// One row drives the look-up by name: `type` finds the row, `lookup` picks the library call, and
// `mtype` or `wk` goes into that call where it takes one. `mtype` also becomes the target's
// mtype_.
struct ObjectKind {
  int type;
  int mtype;
  int wk;  // the well-known object of the Oxa look-up; 0 for none
  NameLookup lookup;
};

// For example, a name of type ARG_STREAM goes to vob_resolve_sum_activity with wk 36, and one of
// type ARG_LABEL_TYPE to vob_obj_resolve with mtype 20. Activities, components, folders, projects
// and streams share mtype 28, so mtype alone cannot tell them apart.
const ObjectKind kObjectKinds[] = {
    {ARG_ACTIVITY, 28, 18, NameLookup::activity},
    {ARG_BASELINE, 33, 0, NameLookup::sum_baseline},
    {ARG_COMPONENT, 28, 38, NameLookup::sum_activity},
    {ARG_FOLDER, 28, 34, NameLookup::sum_activity},
    {ARG_PROJECT, 28, 35, NameLookup::sum_activity},
    {ARG_STREAM, 28, 36, NameLookup::sum_activity},
    {ARG_ATTRIBUTE_TYPE, 15, 0, NameLookup::obj_resolve},
    {ARG_BRANCH_TYPE, 14, 0, NameLookup::obj_resolve},
    {ARG_DIRECTORY_ELEMENT, 2, 0, NameLookup::obj_resolve},
    {ARG_DIRECTORY_VERSION, 3, 0, NameLookup::obj_resolve},
    {ARG_ELEMENT_TYPE, 13, 0, NameLookup::obj_resolve},
    {ARG_FILE_ELEMENT, 5, 0, NameLookup::obj_resolve},
    {ARG_FILE_VERSION, 8, 0, NameLookup::obj_resolve},
    {ARG_HYPERLINK_TYPE, 16, 0, NameLookup::obj_resolve},
    {ARG_HYPERLINK, 10, 0, NameLookup::short_hlink},
    {ARG_LABEL_TYPE, 20, 0, NameLookup::obj_resolve},
    {ARG_POOL, 12, 0, NameLookup::obj_resolve},
    {ARG_TRIGGER_TYPE, 17, 0, NameLookup::obj_resolve},
    {ARG_REPLICA, 24, 0, NameLookup::replica},
    {ARG_BRANCH, 11, 0, NameLookup::obj_resolve},
};

// Null for a type without a row, such as ARG_VOB or ARG_VIEW, which vob_object() then refuses.
const ObjectKind* object_kind(int type) {
  for (const ObjectKind& k : kObjectKinds) {
    if (k.type == type) return &k;
  }
  return nullptr;
}

// `text` in the server code page for a library call, or null when its code-page form does not fit the
// libraries' 1024-byte buffers (such a text names nothing).
const char* library_text(const Kesh::UString& text) { return native_cstr(text); }

}  // namespace

// Finds the replica's OID by the way the target was addressed: through the registry for a tag or a
// family OID, or straight from the record. Library failures come back as a status for vob() to
// raise; only a record that names no VOB raises here.
int TargetResourceArg::replica_of_record(tbs_oid_t& replica) {
  const Kesh::UString* tag = nullptr;
  // The record holds one kind at a time, so at most one of these tests sets `tag`.
  if (auto* r = record<VobTagRecord>()) tag = &r->tag;
  if (auto* r = record<NameRecord>()) tag = &r->tag;
  if (tag != nullptr) {
    const char* region = nullptr;
    if (int status = rgy_get_default_region(&region)) return status;
    const char* text = library_text(*tag);
    if (text == nullptr) return kNotFound;
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    int count = 0;
    int status = rgy_findbystring_entry(RGY_VOB_TAG, 0, region, 10, text, &cursor, 1, &entry, &count);
    // A successful call can still find nothing; without this step the null entry would be read
    // below.
    if (status == 0 && count == 0) status = kNotFound;
    tbs_uuid_t uuid;
    if (status == 0) status = rgy_getuuid_from_entry_fast(entry, 16, &uuid);
    // The UUID is in a local by now, so the entry can go. The test is on the count, not the
    // status, so that the entry is also released when reading its UUID failed.
    if (count > 0) rgy_delete_entry(entry);
    rgy_close_cursor(&cursor);
    if (status == 0) tbs_uuid_to_oid(&uuid, &replica);
    return status;
  }
  if (auto* r = record<FamilyOidRecord>()) {
    const char* region = nullptr;
    if (int status = rgy_get_default_region(&region)) return status;
    // The family OID is not itself the answer: it finds the registry's VOB object entry, and the
    // UUID read from that entry becomes the replica's OID.
    const tbs_uuid_t family = r->oid;
    rgy_cursor_t cursor = nullptr;
    rgy_entry_t entry = nullptr;
    int count = 0;
    int status = rgy_findbyuuid_entry(RGY_VOB_OBJECT, 0, region, 15, &family, &cursor, 1, &entry, &count);
    if (status == 0 && count == 0) status = kNotFound;
    tbs_uuid_t uuid;
    if (status == 0) status = rgy_getuuid_from_entry_fast(entry, 16, &uuid);
    if (count > 0) rgy_delete_entry(entry);
    rgy_close_cursor(&cursor);
    if (status == 0) tbs_uuid_to_oid(&uuid, &replica);
    return status;
  }
  // These records already hold the OID, so no registry call is made. An OidsRecord has a second
  // one, object_oid, which vob_object() uses.
  const Kesh::Oid* oid = nullptr;
  if (auto* r = record<ReplicaOidRecord>()) oid = &r->oid;
  if (auto* r = record<DbidRecord>()) oid = &r->oid;
  if (auto* r = record<OidsRecord>()) oid = &r->oid;
  if (oid == nullptr) {
    refuse(("marshal kind " + std::to_string(marshal_kind_) + " names no VOB, so vob() illegal").c_str());
  }
  replica = static_cast<tbs_oid_s>(*oid);
  return 0;
}

// Opens the repository handle on first use and keeps it in vob_handle_ for later calls. A failure
// is not kept, so the next call tries again.
vob_vob_h_t TargetResourceArg::vob() {
  WqStatus status("TargetResourceArg::vob");
  if (type_ == ARG_VIEW) refuse("type is ARG_VIEW, so vob() illegal");
  if (vob_handle_ != nullptr) return vob_handle_;
  if (type_ == ARG_VOB) mtype_ = 1;
  tbs_oid_t replica;
  status.status = replica_of_record(replica);
  vob_vob_h_t handle = nullptr;
  if (status.status == 0) status.status = vob_ob_replica_oid_to_vobh(&replica, &handle);
  // Only status 1002 gets the program's own message; other failures are raised with the status
  // alone.
  if (status.status == kNotFound)
    status.raise(__FILE__, __LINE__, message(MSG_VOB_NOT_FOUND, Kesh::UString()));
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  vob_handle_ = handle;
  return vob_handle_;
}

// Resolves the view once, by tag or by UUID, and then gives the kept one. The view is built in a
// local and stored only after success, so a failed attempt leaves view_ null for the next call.
void TargetResourceArg::view(SUM_View& out) {
  WqStatus status("TargetResourceArg::view");
  if (type_ != ARG_VIEW) refuse("type is not ARG_VIEW, so view() illegal");
  if (view_.is_null()) {
    SUM_View view;
    if (auto* r = record<ViewTagRecord>()) {
      const char* tag = library_text(r->tag);
      status.status = tag == nullptr ? kNotFound : SUM_View::construct_from_tag(tag, view);
    } else if (auto* r = record<ViewUuidRecord>()) {
      status.status = SUM_View::construct_from_uuid(SUM_Uuid(static_cast<tbs_uuid_s>(r->oid)), view);
    } else {
      refuse("Attempt to use unsupported method of addressing a view");
    }
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    view_ = view;
  }
  out = view_;
}

// Resolves the target to an object in its VOB and stores the object's id in dbid_. `quiet` turns
// only an absent object into a null `out`; a VOB that vob() cannot open and other library errors
// still raise. The handle is kept between calls, but a name is looked up again each time.
void TargetResourceArg::vob_object(SUM_VobObject& out, bool quiet) {
  WqStatus status("TargetResourceArg::vob_object");
  out = SUM_VobObject();
  const ObjectKind* kind = object_kind(type_);
  if (kind == nullptr) refuse("type a VOB object");
  // Comes before the name is converted: vob() may convert a tag through the same native_cstr,
  // whose result need not outlive the next conversion.
  vob_vob_h_t handle = vob();
  mtype_ = kind->mtype;
  // Names the library call last tried, so that a failure other than not-found is reported against
  // it.
  const char* call = "";
  // Starts from the id the target holds; the DbidRecord branch below keeps it and only checks that
  // the object exists.
  vob_dbid_t found = dbid_;
  if (auto* r = record<NameRecord>()) {
    const char* name = library_text(r->name);
    if (name == nullptr) {
      status.status = kNotFound;
    } else {
      switch (kind->lookup) {
        // The call depends on the kind of VOB: in one of VOB_TYPE_PROJECT the name is resolved
        // with the row's wk, 18; elsewhere vob_resolve_activity is used, which takes none.
        case NameLookup::activity: {
          call = "vob_ob_get_vob_type";
          int vob_type = 0;
          status.status = vob_ob_get_vob_type(handle, &vob_type);
          // Leaves the switch while `call` still names the type query, so the error is reported
          // against that call.
          if (status.status != 0) break;
          if (vob_type != VOB_TYPE_PROJECT) {
            call = "vob_resolve_activity";
            status.status = vob_resolve_activity(handle, name, 1, &found);
          } else {
            call = "vob_resolve_sum_activity";
            status.status = vob_resolve_sum_activity(handle, kind->wk, name, 1, &found);
          }
          break;
        }
        case NameLookup::sum_activity:
          call = "vob_resolve_sum_activity";
          status.status = vob_resolve_sum_activity(handle, kind->wk, name, 1, &found);
          break;
        case NameLookup::sum_baseline:
          call = "vob_resolve_sum_baseline";
          status.status = vob_resolve_sum_baseline(handle, name, 1, &found);
          break;
        case NameLookup::short_hlink:
          call = "vob_resolve_short_hlink";
          status.status = vob_resolve_short_hlink(handle, name, 1, &found);
          break;
        case NameLookup::replica:
          call = "vob_resolve_replica";
          status.status = vob_resolve_replica(handle, name, 1, &found);
          break;
        case NameLookup::obj_resolve:
          call = "vob_obj_resolve";
          status.status = vob_obj_resolve(handle, name, kind->mtype, &found);
          break;
      }
    }
  } else if (record<DbidRecord>() != nullptr) {
    call = "vob_obj_exists";
    int exists = 0;
    status.status = vob_obj_exists(handle, dbid_, &exists);
    // Absence arrives as a flag with status 0, so it is turned into 1002 to reach the common
    // not-found handling below.
    if (status.status == 0 && !exists) status.status = kNotFound;
  } else if (auto* r = record<OidsRecord>()) {
    call = "vob_obj_oid_to_dbid";
    // The record's `oid` has already chosen the VOB, through vob(); object_oid chooses the object
    // within it.
    const tbs_oid_t object_oid = static_cast<tbs_oid_s>(r->object_oid);
    status.status = vob_obj_oid_to_dbid(handle, &object_oid, &found);
  }
  if (status.status == 0) {
    dbid_ = static_cast<uint32_t>(found);
    out = SUM_VobObject(handle, dbid_);
    return;
  }
  // For example, status 1003 returns quietly with the null `out` set at the top, or raises
  // MSG_VOB_OBJECT_NOT_FOUND when `quiet` is false.
  if (is_not_found(status.status)) {
    if (quiet) return;
    status.raise(__FILE__, __LINE__, message(MSG_VOB_OBJECT_NOT_FOUND, Kesh::UString()));
  }
  raise_call_failure(status.method_name(), status.status, &status.redirector(), call);
}

// The common step of the typed accessors. A wrong type raises even when `quiet` is set, and before
// any library call; false means that the object is null, as after a quiet miss.
bool TargetResourceArg::typed_object(bool accepted, const char* refusal, SUM_VobObject& object, bool quiet) {
  if (!accepted) refuse(refusal);
  vob_object(object, quiet);
  return !object.is_null();
}

namespace {

// The typed object of a resolution: the object converted, or a null object of the class.
template <class T>
T typed(const SUM_VobObject& object, bool found) {
  // T needs a constructor from handle and id, and a default one whose value stands for nothing
  // found.
  return found ? T(object.vob(), object.dbid()) : T();
}

}  // namespace

// Shows the pattern of the typed accessors: test the type, resolve through vob_object(), then
// overwrite `out` with the typed or the null object. If the resolution raises, `out` keeps its old
// value. A project given by name is looked up with wk 35.
void TargetResourceArg::project(SUM_Project& out, bool quiet) {
  SUM_VobObject o;
  const bool found =
      typed_object(type_ == ARG_PROJECT, "trying to resolve non-project into project", o, quiet);
  out = typed<SUM_Project>(o, found);
}

void TargetResourceArg::stream(SUM_Stream& out, bool quiet) {
  SUM_VobObject o;
  const bool found = typed_object(type_ == ARG_STREAM, "trying to resolve non-stream into stream", o, quiet);
  out = typed<SUM_Stream>(o, found);
}

// The library call behind this one depends on the type of the VOB; see the activity case in
// vob_object().
void TargetResourceArg::activity(SUM_Activity& out, bool quiet) {
  SUM_VobObject o;
  const bool found =
      typed_object(type_ == ARG_ACTIVITY, "trying to resolve non-activity into activity", o, quiet);
  out = typed<SUM_Activity>(o, found);
}

void TargetResourceArg::folder(SUM_Folder& out, bool quiet) {
  SUM_VobObject o;
  const bool found = typed_object(type_ == ARG_FOLDER, "trying to resolve non-folder into folder", o, quiet);
  out = typed<SUM_Folder>(o, found);
}

// Names go to vob_resolve_sum_baseline, which takes no wk, hence the 0 in the baseline row.
void TargetResourceArg::baseline(SUM_Baseline& out, bool quiet) {
  SUM_VobObject o;
  const bool found =
      typed_object(type_ == ARG_BASELINE, "trying to resolve non-baseline into baseline", o, quiet);
  out = typed<SUM_Baseline>(o, found);
}

// Resolves the target itself as a component; component_context() resolves the one given as a
// target's context.
void TargetResourceArg::component(SUM_Component& out, bool quiet) {
  SUM_VobObject o;
  const bool found =
      typed_object(type_ == ARG_COMPONENT, "trying to resolve non-component into component", o, quiet);
  out = typed<SUM_Component>(o, found);
}

void TargetResourceArg::branch_type(SUM_BranchType& out, bool quiet) {
  SUM_VobObject o;
  const bool found =
      typed_object(type_ == ARG_BRANCH_TYPE, "trying to resolve non-branchtype into branchtype", o, quiet);
  out = typed<SUM_BranchType>(o, found);
}

void TargetResourceArg::hyperlink_type(SUM_NamedObject& out, bool quiet) {
  SUM_VobObject o;
  const bool found = typed_object(type_ == ARG_HYPERLINK_TYPE,
                                  "trying to resolve non-hyperlink type into hyperlink type", o, quiet);
  out = typed<SUM_NamedObject>(o, found);
}

void TargetResourceArg::label_type(SUM_LabelType& out, bool quiet) {
  SUM_VobObject o;
  const bool found =
      typed_object(type_ == ARG_LABEL_TYPE, "trying to resolve non-labeltype into labeltype", o, quiet);
  out = typed<SUM_LabelType>(o, found);
}

// Accepts both version types, but the target's own type still decides the look-up by name: mtype 3
// for a directory version, 8 for a file version.
void TargetResourceArg::version(SUM_Version& out, bool quiet) {
  SUM_VobObject o;
  const bool found = typed_object(type_ == ARG_DIRECTORY_VERSION || type_ == ARG_FILE_VERSION,
                                  "trying to resolve non-version into version", o, quiet);
  out = typed<SUM_Version>(o, found);
}

// As with versions, the exact type matters: a name is looked up with mtype 2 for a directory
// element and 5 for a file element.
void TargetResourceArg::element(SUM_Element& out, bool quiet) {
  SUM_VobObject o;
  const bool found = typed_object(type_ == ARG_DIRECTORY_ELEMENT || type_ == ARG_FILE_ELEMENT,
                                  "trying to resolve non-element into element", o, quiet);
  out = typed<SUM_Element>(o, found);
}

// Resolves the component given as the target's context. `quiet` gives a null component when there
// is no such context or the component is not found; an unsupported record or a VOB that cannot be
// opened still raises.
void TargetResourceArg::component_context(SUM_Component& out, bool quiet) {
  WqStatus status("TargetResourceArg::component_context");
  if (context_type_ != ARG_COMPONENT || !context_) {
    if (!quiet) refuse("context type is not ARG_COMPONENT, so component_context() illegal");
    out = SUM_Component();
    return;
  }
  vob_dbid_t dbid = 0;
  if (auto* r = context_->record<NameRecord>()) {
    // The name is sought in this target's VOB; the context supplies only the name. The handle is
    // taken before the conversion for the same reason as in vob_object().
    vob_vob_h_t handle = vob();
    const char* name = library_text(r->name);
    // 38 is the wk of the ARG_COMPONENT row in kObjectKinds, so the two must change together.
    status.status = name == nullptr ? kNotFound : vob_resolve_sum_activity(handle, 38, name, 1, &dbid);
  } else if (context_->record<DbidRecord>() != nullptr) {
    // An id needs no look-up, so the status stays 0 and the failure handling below concerns names
    // only.
    dbid = context_->dbid_;
  } else {
    refuse("Attempt to use unsupported method of addressing a component");
  }
  // A look-up that failed names no component (rather than the object of id 0).
  if (status.status != 0) {
    if (is_not_found(status.status)) {
      if (quiet) {
        out = SUM_Component();
        return;
      }
      status.raise(__FILE__, __LINE__, message(MSG_VOB_OBJECT_NOT_FOUND, Kesh::UString()));
    }
    raise_call_failure(status.method_name(), status.status, &status.redirector(), "vob_resolve_sum_activity");
  }
  SUM_VobObject object(vob(), dbid);
  if (!object.is_null()) out = SUM_Component(object.vob(), object.dbid());
}

// Resolves the context view, by UUID only. Unlike view() it keeps nothing, so each call builds the
// view again. `quiet` covers a missing view context, not a view that cannot be constructed.
void TargetResourceArg::view_context(SUM_View& out, bool quiet) {
  WqStatus status("TargetResourceArg::view_context");
  if (context_type_ != ARG_VIEW || !context_) {
    if (!quiet) refuse("context type is not ARG_VIEW, so view_context() illegal");
    out = SUM_View();
    return;
  }
  const ViewUuidRecord* r = context_->record<ViewUuidRecord>();
  if (r == nullptr) refuse("Attempt to use unsupported method of addressing a view");
  const SUM_Uuid uuid(static_cast<tbs_uuid_s>(r->oid));
  status.status = SUM_View::construct_from_uuid(uuid, out);
  if (status.status != 0) {
    // The message carries the UUID as text, the only name the context gives for the view.
    SUM_String text;
    uuid.string(text);
    status.raise(__FILE__, __LINE__, message(MSG_VIEW_NOT_FOUND, ustring_from_native(text.string())));
  }
}

// Copies out the handle by which the target was addressed. A target addressed by path is refused;
// view_resident_object() resolves that form itself.
void TargetResourceArg::fso_handle(FsoHandle& out) {
  if (!is_view_resident_type(type_)) {
    refuse("trying to resolve incompatible resource into view resident file system object");
  }
  const FsoHandle* handle = record<FsoHandle>();
  if (handle == nullptr)
    refuse("a view resident object addressed by path has no handle, so fso_handle() illegal");
  out = *handle;
}

namespace {

// The object a view path names, which must be of the kind its target type says (else status 0 and the
// program message naming its path in the view: reason 71). Symbolic links are not followed: a link is no
// file. The path goes through the view's checked join, so it cannot lead out of the view.
FsoHandle handle_at_view_path(int type, const TargetResourceArg::ViewPathRecord& record) {
  WqStatus status("TargetResourceArg::view_resident_object");
  // Built before the path is examined, because the refusals below are raised through the view. The
  // test for a zero character precedes any conversion, since a C string ends at its first zero and
  // the rest of the path would be lost unnoticed.
  View view(record.view);
  // A path the libraries' buffers cannot hold names nothing; no library call sees it.
  if (record.path.find(static_cast<UChar>(0)) != Kesh::UString::npos) view.raise_not_found(record.path);
  std::string path;
  {
    // The text is copied into `path` while `native` still exists; a null conversion becomes an
    // empty path.
    NativeString native(record.path);
    path = native.get() != nullptr ? native.get() : "";
  }
  // Leaves room for the terminator: 1023 bytes pass, 1024 are refused.
  if (path.size() >= 1024) view.raise_not_found(record.path);
  // The length test above covers only the first form of the path; the form converted here has its
  // own test for fit.
  const char* converted = native_cstr(native_path_from_cstr(path.c_str()));
  if (converted == nullptr) view.raise_not_found(record.path);
  path = converted;
  FsoHandle handle;
  // resolve_path takes a buffer for link text; nothing here reads it, because a link is judged by
  // its own type.
  char link_text[1024];
  view.resolve_path(path.c_str(), false, handle, link_text);
  // A type that is neither directory nor file counts as a link, so the caller must have tested
  // is_view_resident_type() first, as view_resident_object() does.
  const int kind = type == ARG_VIEW_RESIDENT_DIRECTORY ? FSO_DIRECTORY
                   : type == ARG_VIEW_RESIDENT_FILE    ? FSO_FILE
                                                       : FSO_SLINK;
  // For example, a link found for ARG_VIEW_RESIDENT_FILE is an FSO_SLINK, not an FSO_FILE, and
  // raises MSG_NOT_A_FILE.
  if (handle.fso_type() != kind) {
    const int index = kind == FSO_DIRECTORY ? MSG_NOT_A_DIRECTORY
                      : kind == FSO_FILE    ? MSG_NOT_A_FILE
                                            : MSG_NOT_A_SLINK;
    status.status = 0;
    status.raise(__FILE__, __LINE__,
                 message(index, native_path_from_cstr(handle.view_relative_path().string())));
  }
  return handle;
}

}  // namespace

// Gives the path name of a view-resident object. A target addressed by path is resolved anew on
// each call and its kind is checked; one that holds a handle uses it as it is, with no check of
// the kind.
void TargetResourceArg::view_resident_object(Kesh::UString& out) {
  if (!is_view_resident_type(type_))
    refuse("trying to resolve non-view resident object into view resident object");
  if (const ViewPathRecord* by_path = record<ViewPathRecord>()) {
    FsoHandle handle = handle_at_view_path(type_, *by_path);
    SUM_String path;
    handle.pathname(path);
    out = ustring_from_native(path.string());
    return;
  }
  FsoHandle handle;
  // Raises when the record holds no handle either, so `handle` is filled once pathname() is
  // called.
  fso_handle(handle);
  SUM_String path;
  handle.pathname(path);
  out = ustring_from_native(path.string());
}

}  // namespace WqRpc
