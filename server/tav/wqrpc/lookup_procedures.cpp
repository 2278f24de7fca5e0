/*
 * Answers the lookup calls: listing VOBs and views, resolving paths, tags and identifiers, testing
 * whether a type is visible, and a few small calls such as resuming a suspended interaction. A
 * procedure that succeeds stores a new reply object in *result and returns true; generic_resume is
 * the exception and returns false without a reply. Failures leave as exceptions, mostly through
 * WqStatus::raise or the View. A tag or identifier that the registry does not hold is no failure:
 * the reply then carries the name that was asked for. Paths and names become native bytes before a
 * library sees them, and library text is converted back for the reply.
 */
#include "server/tav/wqrpc/lookup_procedures.h"

#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/rgy.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/vob_admin.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "platform/vcstore/vob/types/vob_type.h"
#include "server/tav/tavrpc/ireq_handler.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/idle_sweep.h"
#include "server/tav/wqrpc/messages/listings/get_all_views_resp.h"
#include "server/tav/wqrpc/messages/listings/get_all_vobs_args.h"
#include "server/tav/wqrpc/messages/listings/get_all_vobs_resp.h"
#include "server/tav/wqrpc/messages/get_args.h"
#include "server/tav/wqrpc/messages/get_resp.h"
#include "server/tav/wqrpc/messages/listings/get_wq_region_resp.h"
#include "server/tav/wqrpc/messages/ireq_resume_args.h"
#include "server/tav/wqrpc/messages/listings/is_type_visible_args.h"
#include "server/tav/wqrpc/messages/listings/is_type_visible_resp.h"
#include "server/tav/wqrpc/messages/resolve/resolve_pathname_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_pathname_resp.h"
#include "server/tav/wqrpc/messages/resolve/resolve_view_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_view_resp.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_object_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_object_resp.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_resp.h"
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_args.h"
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_resp.h"
#include "server/tav/wqrpc/native_path.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/props/prop_value_types.h"
#include "server/tav/wqrpc/registry/registry_walk.h"
#include "server/tav/wqrpc/registry/view_tag_entry.h"
#include "server/tav/wqrpc/registry/vob_tag_entry.h"
#include "server/tav/wqrpc/views/view.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <memory>
#include <string>

namespace WqRpc {

namespace {

// Builds a message from this program's own catalogue with one text filled in.
Kesh::UMessage program_message(int index, const Kesh::UString& argument) {
  return Kesh::UMessage(wqrpc_catalogue, index, Kesh::UMessage::Arg(argument));
}

Kesh::UString canonical_from_native(const char* text) { return canonical_path(native_path_from_cstr(text)); }

// Makes tags comparable byte by byte: "\vobs\a" and "/vobs/a" both become "/vobs/a". Both sides of
// a comparison must go through it. Case is left alone, and null gives an empty string.
std::string canonical_bytes(const char* text) {
  std::string out = text != nullptr ? text : "";
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

// The name a not-found reply shows: the tag when one was given, else the first identifier given by its
// label, else the fallback.
Kesh::UString requested_name(const Kesh::UString& tag, const wchar_t* label1, const Kesh::Oid* oid1,
                             const wchar_t* label2, const Kesh::Oid* oid2, const wchar_t* fallback) {
  // Callers pass a null identifier for one that was not given. With no tag and only a replica,
  // resolve_vob gets "replicaoid:" followed by the identifier's dense text. Whichever name is
  // chosen is put in canonical form.
  Kesh::UString name;
  if (!tag.empty()) {
    name = tag;
  } else if (oid1 != nullptr) {
    name = Kesh::UString(label1) + oid1->dense_str();
  } else if (oid2 != nullptr) {
    name = Kesh::UString(label2) + oid2->dense_str();
  } else {
    name = Kesh::UString(fallback);
  }
  return canonical_path(name);
}

}  // namespace

bool get_all_vobs(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::get_all_vobs");
  GetAllVobsArgs* args = checked_args_cast<GetAllVobsArgs>(arguments, "GetAllVobsArgs");
  SUM_View view;
  // Without a view identifier the view stays as default-constructed and is handed to the reply
  // like that. An identifier that cannot be parsed, or names no view that can be constructed,
  // raises with the library's status.
  if (!args->view_uuid().empty()) {
    SUM_Uuid uuid;
    status.status = SUM_Uuid::construct_from_string(args->view_uuid().c_str(), uuid);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
    status.status = SUM_View::construct_from_uuid(uuid, view);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
  }
  *result = new GetAllVobsResp(view);
  return true;
}

// The request carries nothing that is used here; the reply's constructor takes no arguments and
// provides the whole answer.
bool get_all_views(XdrObject* arguments, XdrObject** result) {
  (void)arguments;
  WqStatus status("WqRpc::get_all_views");
  *result = new GetAllViewsResp();
  return true;
}

bool resolve_vob_object(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::resolve_vob_object");
  ResolveVobObjectArgs* args = checked_args_cast<ResolveVobObjectArgs>(arguments, "ResolveVobObjectArgs");
  const Kesh::UString path = native_path(args->pathname());
  // A zero character inside the path would end the C string early, so "a", zero, "b" would resolve
  // as "a". Such a path is treated like one that does not convert.
  const char* converted =
      path.find(static_cast<UChar>(0)) == Kesh::UString::npos ? native_cstr(path) : nullptr;
  // A path the libraries' buffers cannot hold names nothing; no library call sees it.
  if (converted == nullptr) {
    // Set by hand, because no library call has run that could have set it. The raise does not
    // return, and the copy below depends on that, since a string must not be built from null.
    status.status = 1002;
    status.raise(__FILE__, __LINE__, program_message(MSG_VOB_OBJECT_NOT_FOUND, path));
  }
  // A copy, because the converter's buffer is reused by the next conversion.
  const std::string native = converted;
  vob_vob_h_t vob = nullptr;
  vob_dbid_t dbid = 0;
  int mtype = 0;
  // On success this fills in the VOB, the object's dbid and its mtype, which the calls below need.
  status.status =
      vob_resolve_general(native.c_str(), 0, nullptr, 1, &vob, &dbid, 0, &mtype, nullptr, 0, nullptr);
  // Whatever the library's reason, the caller sees the not-found message with the path, together
  // with the library's status.
  if (status.status != 0) status.raise(__FILE__, __LINE__, program_message(MSG_VOB_OBJECT_NOT_FOUND, path));
  tbs_oid_t oid = TBS_OID_NULL;
  status.status = vob_obj_get_oid(vob, dbid, &oid);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  // Stays 0 for every mtype but 28, and goes into the mapping to the reply's target type along
  // with the mtype.
  int well_known = 0;
  // For this mtype the kind reported can also depend on the object's type, so that type is looked
  // up. The second call runs only if the first succeeded, and one check covers both.
  if (mtype == 28) {
    vob_dbid_t type = 0;
    status.status = vob_obj_get_type(vob, dbid, &type);
    if (status.status == 0) status.status = vob_obj_find_wkobj(vob, type, &well_known);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
  }
  *result = new ResolveVobObjectResp(map_vob_mtype_to_target_types(mtype, well_known),
                                     static_cast<uint32_t>(dbid), oid);
  return true;
}

// An unknown name is an answer here, not an error: the reply holds 1 or 0. Only an empty name is
// refused.
bool is_type_visible(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::is_type_visible");
  IsTypeVisibleArgs* args = checked_args_cast<IsTypeVisibleArgs>(arguments, "IsTypeVisibleArgs");
  vob_vob_h_t vob = args->target().vob();
  const Kesh::UString name = args->type_name();
  if (name.empty()) {
    // The refusal is this program's own and not a library failure, so it is raised with status 0
    // and a message of its own.
    status.status = 0;
    status.raise(__FILE__, __LINE__, Kesh::UMessage(wqrpc_catalogue, MSG_MISSING_TYPE_NAME));
  }
  const int mtype = map_target_types_to_vob_mtype(args->type_kind());
  const char* converted =
      name.find(static_cast<UChar>(0)) == Kesh::UString::npos ? native_cstr(name) : nullptr;
  bool visible = false;
  // A name the libraries' buffers cannot hold names no type; no library call sees it.
  if (converted != nullptr) {
    const std::string native = converted;
    vob_dbid_t type = 0;
    // Status 0 means visible. Only 1002, and only for the five mtypes listed, leads to the search
    // for a global type; any other status gives 0 in the reply without raising. For example, 1002
    // with mtype 13 goes on, while 1002 with mtype 28 ends as not visible.
    const int found = vob_type_lookup(vob, mtype, native.c_str(), &type);
    if (found == 0) {
      visible = true;
    } else if (found == 1002 && (mtype == 13 || mtype == 14 || mtype == 15 || mtype == 16 || mtype == 20)) {
      vob_vob_h_t global_vob = nullptr;
      vob_dbid_t global_type = 0;
      // Only the status counts; the VOB and type found are not passed on.
      visible = vob_utl_find_global_type(native.c_str(), mtype, vob, 1, &global_vob, &global_type) == 0;
    }
  }
  *result = new IsTypeVisibleResp(visible ? 1 : 0);
  return true;
}

// The work is done by the reply's constructor, which receives the whole request. If it throws,
// *result is not assigned.
bool get_my_activity_list(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::get_my_activity_list");
  WqGetMyActivityListArgs* args =
      checked_args_cast<WqGetMyActivityListArgs>(arguments, "WqGetMyActivityListArgs");
  *result = new WqGetMyActivityListResp(*args);
  return true;
}

// Like get_my_activity_list, this leaves the work to the reply's constructor.
bool get(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::get");
  GetArgs* args = checked_args_cast<GetArgs>(arguments, "GetArgs");
  *result = new GetResp(*args);
  return true;
}

// The first registry entry that matches any of the given identifiers wins. They are alternatives:
// a tag and a family that belong to different entries are not reported as a conflict, and the
// order of the walk decides.
bool resolve_vob(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::resolve_vob");
  ResolveVobArgs* args = checked_args_cast<ResolveVobArgs>(arguments, "ResolveVobArgs");
  const char* tag = nullptr;
  // Two separate facts: the return value says whether a tag was given, and a pointer still null
  // after that means the tag could not be converted.
  const bool has_tag = args->vob_tag(tag);
  Kesh::Oid replica, family;
  const bool has_replica = args->replica_oid(replica);
  const bool has_family = args->family_oid(family);
  const Kesh::UString name = requested_name(args->tag(), L"replicaoid:", has_replica ? &replica : nullptr,
                                            L"familyoid:", has_family ? &family : nullptr, L"???vob");
  // Empty when no tag was given. That cannot match by accident, because the comparison is made
  // only when has_tag is set.
  const std::string wanted = canonical_bytes(tag);
  const char* region = nullptr;
  // A tag too long for the libraries names nothing: the registry is not asked.
  if ((has_tag && tag == nullptr) || rgy_get_default_region(&region) != 0 || region == nullptr) {
    *result = new ResolveVobResp(name);
    return true;
  }
  // Only the default region is searched. If there is none, the reply above has already said not
  // found instead of raising.
  RegistryWalk walk(RGY_VOB_TAG, region);
  rgy_entry_t raw = nullptr;
  while (walk.next(raw)) {
    VobTagEntry entry(raw);
    const char* entry_tag = entry.tag();
    const Kesh::Oid entry_replica = entry.replica_oid();
    const Kesh::Oid entry_family = entry.family_oid();
    // An entry without a tag is not compared by tag but can still match by replica or family.
    const bool match = (has_tag && entry_tag != nullptr && canonical_bytes(entry_tag) == wanted) ||
                       (has_replica && entry_replica == replica) || (has_family && entry_family == family);
    // The reply is filled from the entry and not from the request, so a lookup by family also
    // returns the tag and the replica.
    if (match) {
      *result = new ResolveVobResp(ustring_from_native(region),
                                   canonical_from_native(entry_tag != nullptr ? entry_tag : ""),
                                   entry_replica, entry_family);
      return true;
    }
  }
  *result = new ResolveVobResp(name);
  return true;
}

// The same search as resolve_vob, over view tags and with a single identifier, the uuid. Again the
// first entry that matches by either one is returned.
bool resolve_view(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::resolve_view");
  ResolveViewArgs* args = checked_args_cast<ResolveViewArgs>(arguments, "ResolveViewArgs");
  const char* tag = nullptr;
  const bool has_tag = args->view_tag(tag);
  Kesh::Oid uuid;
  const bool has_uuid = args->view_uuid(uuid);
  const Kesh::UString name =
      requested_name(args->tag(), L"uuid:", has_uuid ? &uuid : nullptr, L"", nullptr, L"???view");
  const std::string wanted = canonical_bytes(tag);
  const char* region = nullptr;
  if ((has_tag && tag == nullptr) || rgy_get_default_region(&region) != 0 || region == nullptr) {
    *result = new ResolveViewResp(name);
    return true;
  }
  RegistryWalk walk(RGY_VIEW_TAG, region);
  rgy_entry_t raw = nullptr;
  while (walk.next(raw)) {
    ViewTagEntry entry(raw);
    const char* entry_tag = entry.tag();
    const Kesh::Oid entry_uuid(entry.uuid());
    // Tag and uuid are alternatives, so an entry with another tag still matches if its uuid is the
    // one asked for.
    const bool match = (has_tag && entry_tag != nullptr && canonical_bytes(entry_tag) == wanted) ||
                       (has_uuid && entry_uuid == uuid);
    if (match) {
      *result = new ResolveViewResp(ustring_from_native(region),
                                    canonical_from_native(entry_tag != nullptr ? entry_tag : ""), entry_uuid);
      return true;
    }
  }
  *result = new ResolveViewResp(name);
  return true;
}

bool get_wq_region(XdrObject* arguments, XdrObject** result) {
  (void)arguments;
  WqStatus status("WqRpc::get_wq_region");
  // Must exist before the registry is asked, so that the messages of a failing call can be
  // collected from it for the reply.
  SUM_ImsgRedirector redirector;
  const char* region = nullptr;
  status.status = rgy_get_default_region(&region);
  // A missing region is reported inside an ordinary reply, with the flag true and the collected
  // messages, and not by raising. A null region with status 0 counts as missing too.
  if (status.status == 0 && region != nullptr) {
    *result = new GetWqRegionResp(false, ustring_from_native(region), Kesh::UString());
  } else {
    *result = new GetWqRegionResp(true, Kesh::UString(), redirected_messages(redirector));
  }
  return true;
}

bool generic_resume(XdrObject* arguments, XdrObject** result) {
  (void)result;
  WqStatus status("WqRpc::generic_resume");
  IreqResumeArgs* args = checked_args_cast<IreqResumeArgs>(arguments, "IreqResumeArgs");
  // Without a key there is nothing to find the suspended call by, so this is refused before any
  // handler is looked up.
  if (args->resume_key().empty())
    TavRpc::InternalErrorException::raise(Kesh::UString(L"Interaction response empty"));
  // The newest handler is this resume call's own; it finds the suspended call by the answer's key.
  TavRpc::IreqHandler* handler = TavRpc::IreqHandler::lookup(nullptr);
  if (handler == nullptr)
    TavRpc::InternalErrorException::raise(Kesh::UString(L"Interaction response unable to be processed"));
  handler->resume_callback(args->resume_key());
  // No reply for this call: the resumed operation answers on its transport.
  return false;
}

bool resolve_pathname(XdrObject* arguments, XdrObject** result) {
  WqStatus status("WqRpc::resolve_pathname");
  ResolvePathnameArgs* args = checked_args_cast<ResolvePathnameArgs>(arguments, "ResolvePathnameArgs");
  View view(args->view());
  FsoHandle handle;
  // There are two conversions and either can fail: the request's own, checked first, and the one
  // back to native bytes after the path has been put in its native form. raise_not_found must not
  // return, since the next line uses the pointer.
  const char* native = args->native_pathname();
  // A path the libraries' buffers cannot hold names nothing; no library call sees it.
  if (native == nullptr) view.raise_not_found(args->pathname());
  const char* converted = native_cstr(native_path_from_cstr(native));
  if (converted == nullptr) view.raise_not_found(args->pathname());
  // The conversion's buffer is reused by the next conversion: the path keeps a copy of its own.
  const std::string path = converted;
  // Filled by resolve_path and read only when the flag is set; otherwise the reply gets an empty
  // link text.
  char link_text[1024];
  view.resolve_path(path.c_str(), args->flag(), handle, link_text);
  // *result is set only once the reply is complete.
  std::unique_ptr<ResolvePathnameResp> reply(new ResolvePathnameResp(
      handle, args->flag(), args->flag() ? ustring_from_native(link_text) : Kesh::UString()));
  *result = reply.release();
  return true;
}

bool free_idle_resources(XdrObject* arguments, XdrObject** result) {
  (void)arguments;
  // The handles are closed during the call itself, so the empty reply is built only after that is
  // done.
  close_idle_handles();
  *result = new TavCommon::XdrVoid();
  return true;
}

}  // namespace WqRpc
