/*
 * Holds an object's identity in five fields and moves it between repository objects, the client's
 * wire form and the view library's handle. The constructors, xdr_decode and assign_library_handle
 * fill the fields, and the other methods work from them, reopening the repository from the replica
 * uuid when they need the object. A sender that must not fail halfway through a reply calls
 * encoded_oids first and then write, which looks nothing up. The kind is worked out on demand and
 * cached, so refilling a handle has to clear it.
 */
#include "server/tav/wqrpc/views/view_fso_handle.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/targets/wqrpc_xdr.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include <cstring>

namespace WqRpc {

namespace {

// The repository of a replica uuid, opened as the object model opens it (raised on failure).
SUM_Vob vob_of(const tbs_uuid_t& replica_uuid, WqStatus& status) {
  tbs_oid_t oid;
  tbs_uuid_to_oid(&replica_uuid, &oid);
  SUM_Vob vob;
  status.status = SUM_Vob::construct_from_oid(oid, 1, vob);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  return vob;
}

// Returns FSO_UNKNOWN instead of raising, which lets fso_type raise through its own status record.
// Metatype 7 ignores the flag, so element() recognises a link however it was named.
int kind_of(int metatype, bool version_path) {
  switch (metatype) {
    case 6:
    case 8: return version_path ? FSO_FILE_VERSION : FSO_FILE;
    case 3: return version_path ? FSO_DIRECTORY_VERSION : FSO_DIRECTORY;
    case 7: return FSO_SLINK;
    case 5: return version_path ? FSO_FILE_ELEMENT : FSO_UNKNOWN;
    case 2: return version_path ? FSO_DIRECTORY_ELEMENT : FSO_UNKNOWN;
    case 11: return version_path ? FSO_BRANCH : FSO_UNKNOWN;
    default: return FSO_UNKNOWN;
  }
}

}  // namespace

ViewFsoHandle::ViewFsoHandle() : replica_uuid(TBS_UUID_NULL) {}

ViewFsoHandle::ViewFsoHandle(const SUM_Version& version) : replica_uuid(TBS_UUID_NULL) {
  WqStatus status("ViewFsoHandle::ViewFsohandle");
  SUM_Vob vob;
  tbs_oid_t replica;
  status.status = SUM_Vob::construct_from_handle(version.vob(), vob);
  // Runs only if the repository opened, so the first failure is the one raised and `replica` is
  // never converted unfilled.
  if (status.status == 0) status.status = vob.replica_oid(replica);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  tbs_oid_to_uuid(&replica, &replica_uuid);
  dbid = static_cast<uint32_t>(version.dbid());
  SUM_Element element;
  status.status = version.element(element);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  element_dbid = static_cast<uint32_t>(element.dbid());
  int generation_number = 0;
  status.status = vob_ob_get_gen_num(version.vob(), &generation_number);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  generation = generation_number;
}

// Both dbids are stored as given, without a look-up; only the replica uuid and the generation are
// read from the repository.
ViewFsoHandle::ViewFsoHandle(const SUM_Vob& vob, uint32_t object_dbid, uint32_t element,
                             int version_path_flag)
    : replica_uuid(TBS_UUID_NULL),
      dbid(object_dbid),
      element_dbid(element),
      version_path(version_path_flag == 1) {
  WqStatus status("ViewFsoHandle::ViewFsohandle");
  tbs_oid_t replica;
  status.status = vob.replica_oid(replica);
  int generation_number = 0;
  if (status.status == 0) status.status = vob_ob_get_gen_num(vob.handle(), &generation_number);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  tbs_oid_to_uuid(&replica, &replica_uuid);
  generation = generation_number;
}

void ViewFsoHandle::vob_object(SUM_VobObject& out) const {
  WqStatus status("ViewFsoHandle::vob_object");
  out = SUM_VobObject(vob_of(replica_uuid, status), dbid);
}

void ViewFsoHandle::element(SUM_Element& out) {
  // Finding the kind can itself open the repository and raise, so an object of unknown metatype
  // never gets as far as its element.
  if (fso_type() == FSO_SLINK) return;
  WqStatus status("ViewFsoHandle::element");
  out = SUM_Element(vob_of(replica_uuid, status), element_dbid);
}

int ViewFsoHandle::fso_type() {
  // FSO_UNKNOWN doubles as the "not computed yet" mark. An unknown kind raises below and is never
  // stored, so a failed call leaves the next one to try again.
  if (fso_type_ != FSO_UNKNOWN) return fso_type_;
  WqStatus status("ViewFsoHandle::fso_type");
  SUM_VobObject object;
  vob_object(object);
  int metatype = 0;
  status.status = object.mtype(&metatype);
  if (status.status != 0) status.raise(__FILE__, __LINE__);
  const int kind = kind_of(metatype, version_path);
  if (kind == FSO_UNKNOWN) {
    status.raise(__FILE__, __LINE__, Kesh::UMessage(wqrpc_catalogue, MSG_UNKNOWN_MTYPE));
  }
  // From here on version_path no longer matters: a handle with metatype 6 first asked with the
  // flag false stays FSO_FILE (1) even if the flag is set later.
  fso_type_ = kind;
  return fso_type_;
}

ViewFsoHandle::EncodedOids ViewFsoHandle::encoded_oids() {
  WqStatus status("ViewFsoHandle::xdr_encode");
  EncodedOids oids{TBS_OID_NULL, TBS_OID_NULL};
  SUM_VobObject object;
  vob_object(object);
  if (!object.is_null()) {
    status.status = vob_obj_get_oid(object.vob(), object.dbid(), &oids.object);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
  }
  SUM_Element element;
  // The local variable hides the method of the same name, hence `this->`. For a symbolic link the
  // variable stays null and the oid stays nil.
  this->element(element);
  if (!element.is_null()) {
    status.status = vob_obj_get_oid(element.vob(), element.dbid(), &oids.element);
    if (status.status != 0) status.raise(__FILE__, __LINE__);
  }
  return oids;
}

bool_t ViewFsoHandle::write(XDR* xdrs, const EncodedOids& oids) const {
  if (xdrs->x_op != XDR_ENCODE) {
    TavRpc::InternalErrorException::raise(L"ViewFsoHandle::xdr_encode not called to encode args");
  }
  // The XDR routines take writable pointers because they also decode, so this const method hands
  // them copies.
  tbs_uuid_t uuid = replica_uuid;
  uint32_t object_dbid = dbid;
  uint32_t element = element_dbid;
  int32_t generation_number = generation;
  int32_t reserved_word = reserved;
  tbs_oid_t object_oid = oids.object;
  tbs_oid_t element_oid = oids.element;
  return xdr_uuid(xdrs, &uuid) && xdr_dbid(xdrs, &object_dbid) && xdr_dbid(xdrs, &element) &&
         xdr_int(xdrs, &generation_number) && xdr_int(xdrs, &reserved_word) && xdr_oid(xdrs, &object_oid) &&
         xdr_oid(xdrs, &element_oid);
}

bool_t ViewFsoHandle::xdr_encode(XDR* xdrs) {
  // Checked here as well as in write, so that a wrong direction is refused before encoded_oids
  // opens the repository.
  if (xdrs->x_op != XDR_ENCODE) {
    TavRpc::InternalErrorException::raise(L"ViewFsoHandle::xdr_encode not called to encode args");
  }
  return write(xdrs, encoded_oids());
}

bool_t ViewFsoHandle::xdr_decode(XDR* xdrs) {
  if (xdrs->x_op != XDR_DECODE) {
    TavRpc::InternalErrorException::raise(L"ViewFsoHandle::xdr_decode not called to decode args");
  }
  // Reading into a fresh handle leaves this one untouched when the stream ends early, and
  // assigning it whole also drops the old cached kind and version-path flag.
  ViewFsoHandle read;
  if (!xdr_uuid(xdrs, &read.replica_uuid) || !xdr_dbid(xdrs, &read.dbid) ||
      !xdr_dbid(xdrs, &read.element_dbid) || !xdr_int(xdrs, &read.generation) ||
      !xdr_int(xdrs, &read.reserved))
    return 0;
  *this = read;
  return 1;
}

view_fhandle_s ViewFsoHandle::library_handle() const {
  view_fhandle_s handle;
  std::memset(&handle, 0, sizeof handle);
  handle.vob_uuid = replica_uuid;
  handle.words[VIEW_FH_DBID] = dbid;
  handle.words[VIEW_FH_ELEMENT] = element_dbid;
  // The casts keep the bits: a generation of -1 travels as 0xFFFFFFFF and assign_library_handle
  // turns it back into -1.
  handle.words[VIEW_FH_GENERATION] = static_cast<uint32_t>(generation);
  handle.words[VIEW_FH_RESERVED] = static_cast<uint32_t>(reserved);
  return handle;
}

// Starts from an empty handle; otherwise one that had answered FSO_DIRECTORY would keep that
// cached kind after taking over a file's words.
void ViewFsoHandle::assign_library_handle(const view_fhandle_s& handle) {
  *this = ViewFsoHandle();
  replica_uuid = handle.vob_uuid;
  dbid = handle.words[VIEW_FH_DBID];
  element_dbid = handle.words[VIEW_FH_ELEMENT];
  generation = static_cast<int32_t>(handle.words[VIEW_FH_GENERATION]);
  reserved = static_cast<int32_t>(handle.words[VIEW_FH_RESERVED]);
}

}  // namespace WqRpc
