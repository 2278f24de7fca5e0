// ARM timing both servers share: the registration of the application and of one transaction type per row of
// a procedure table (each row keeps its 16-byte transaction id), and the timing of one call as a transaction
// of its row on the calling thread's operation stack: started once the arguments are decoded, stopped good
// after the result reply, or failed with the message text after the error reply of a server exception.
//
// Only calls whose arguments are an ArmCorrelatorArg that carried the client's correlator are timed; the
// call's transaction is a child of that correlator, and names the caller's user and the request's target
// when the arguments give them.
#ifndef TAVCOMMON_ARM_CALLS_H
#define TAVCOMMON_ARM_CALLS_H

#include "server/tav/common/xdr_object.h"

#include "lib/pellutil/arm/arm_application.h"
#include "lib/pellutil/ustring.h"
#include "platform/arm4/arm4.h"

namespace Kesh {
class TAVException;
}

namespace TavCommon {

// The size of the transaction id a table row keeps.
constexpr unsigned ARM_ID_BYTES = 16;

// Registers the application `name` at `level` with a buffer holding the character-set sub-buffer. A failed
// step fetches the agent's error text without showing it (the server runs on untimed) and answers the
// negative result.
arm_error_t arm_register_application(Kesh::arm_level_t level, const Kesh::UString& name);
// Registers one transaction type; its id goes to `id`.
arm_error_t arm_register_transaction(const Kesh::UString& name, unsigned char (&id)[ARM_ID_BYTES]);
// Starts the application instance (no buffer, empty group and instance names).
arm_error_t arm_start_application();

// Starts the call's transaction of type `id` when ARM is on and the arguments carried a correlator; true
// when one was started.
bool arm_start_call(XdrObject* arguments, const unsigned char (&id)[ARM_ID_BYTES]);
// Stops the call's transaction: good, or failed with the exception's message text as diagnostic detail.
void arm_stop_call_good();
void arm_stop_call_failed(const Kesh::TAVException& exception);

// The dispatcher's hold on one call's transaction: whatever path a call leaves by without a reply path having
// stopped its transaction, the transaction is stopped as failed, so that the thread's next call is not timed
// as its child.
class ArmCallScope {
 public:
  ArmCallScope() : started_(false), handle_(0) {}
  ~ArmCallScope();
  ArmCallScope(const ArmCallScope&) = delete;
  ArmCallScope& operator=(const ArmCallScope&) = delete;

  // arm_start_call, remembering the transaction.
  bool start(XdrObject* arguments, const unsigned char (&id)[ARM_ID_BYTES]);

 private:
  bool started_;
  arm_tran_start_handle_t handle_;
};

}  // namespace TavCommon

#endif
