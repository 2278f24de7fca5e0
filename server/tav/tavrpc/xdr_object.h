// The wire classes of the framework: the message root and the empty message, the argument bases the
// procedures share (the ARM correlator, the client context, the operation target, the interruptible part),
// and the XDR forms of texts, one-byte booleans, 64-bit integers and object identifiers.
//
// Argument objects are only ever decoded and result objects only ever encoded; the dispatcher destroys
// arguments and the result encoders delete results.
//
// Wire forms:
//   ARM correlator      unsigned length L (0: none, above 512: the decode fails), then L opaque bytes
//   text                unsigned byte length of the UTF-8 form, then the bytes as opaque data
//   one-byte boolean    an XDR boolean
//   64-bit integer      two XDR ints, high 32 bits first
//   identifier          four XDR ints: the 16 bytes as four 32-bit little-endian words in memory order
//   interruptible part  int max_items; bool resuming; when resuming, the state handle
#ifndef TAVRPC_XDR_OBJECT_H
#define TAVRPC_XDR_OBJECT_H

#include "server/tav/common/arm_correlator_arg.h"
#include "server/tav/common/context_arg.h"
#include "server/tav/common/state_item.h"
#include "server/tav/common/xdr_object.h"

#include <cstdint>

#include "lib/pellutil/oid.h"
#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace TavRpc {

using TavCommon::ArmCorrelatorArg;
using TavCommon::XdrObject;
using TavCommon::XdrVoid;

// The client's context: its locale ("en_US" until read) and time zone (empty until read). No message of the
// version-control program reads either, so they keep their initial values there.
using TavCommon::ContextArg;

// The part of a request that names the operation's target.
class GenericOpArgs {
 public:
  virtual bool_t xdr_target(XDR* xdrs) = 0;
  virtual ~GenericOpArgs() = default;
};

// The part of a request that a call may continue in pages: how many items at most, and when it continues an
// earlier call, the state item of that call (none when the handle names no registered item).
class InterruptibleArgs {
 public:
  bool_t xdr_interruptible(XDR* xdrs);

  bool resuming() const { return resuming_; }
  const TavCommon::StateItemPtr& state() const { return state_; }
  int32_t max_items() const { return max_items_; }

 private:
  bool resuming_ = false;
  TavCommon::StateItemPtr state_;
  int32_t max_items_ = 0;
};

// The text form. Decoding reads up to 1024 bytes without the heap; a length the record cannot hold fails
// before anything is allocated; the target changes only when the whole read succeeded.
bool_t xdr_ustring(XDR* xdrs, Kesh::UString* text);
// The one-byte boolean: encoding writes TRUE for any non-zero byte; decoding stores 1 exactly for TRUE.
bool_t xdr_bool_flag(XDR* xdrs, unsigned char* flag);
// The 64-bit and identifier forms; the framework only encodes with them (decoding reads them back).
bool_t xdr_hyper(XDR* xdrs, int64_t* value);
bool_t xdr_oid(XDR* xdrs, Kesh::Oid* oid);

}  // namespace TavRpc

#endif
