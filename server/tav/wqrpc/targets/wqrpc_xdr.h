// The wire forms of the version-control libraries' identifiers, used by every program message:
//
//   uuid        a library uuid sent as an identifier: four XDR ints, its 16 bytes as four 32-bit words in
//               memory order (the framework's identifier form)
//   oid         a library object id, sent as the uuid it converts to (encoding only in practice)
//   dbid        a database id as two XDR unsigned ints: the id, then 0 (read and ignored on decoding)
//   VOB object  the replica oid of the object's repository, then the object's dbid (encoding only)
//
// Each returns true when every XDR step succeeded.
#ifndef WQRPC_TARGETS_WQRPC_XDR_H
#define WQRPC_TARGETS_WQRPC_XDR_H

#include "lib/tavrpcsvc/xdr/xdr.h"
#include "platform/tbs/tbs_types.h"

#include <cstdint>

class SUM_VobObject;

namespace WqRpc {

bool xdr_uuid(XDR* xdrs, tbs_uuid_t* uuid);
bool xdr_oid(XDR* xdrs, tbs_oid_t* oid);
bool xdr_dbid(XDR* xdrs, uint32_t* dbid);
// False, writing nothing, when the replica oid of the object's repository cannot be read; refused on any
// direction but encoding.
bool xdr_vob_object(XDR* xdrs, const SUM_VobObject& object);

}  // namespace WqRpc

#endif
