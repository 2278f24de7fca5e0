// ARM timing of the server's procedures. With -arm above 0 the server registers itself with the ARM agent as
// the application "zrrpc", with one transaction type per row of the procedure table and one per kind of
// change-context delivery operation, and the dispatcher times each call as a transaction of its row on the
// worker's own operation stack: started once the arguments are decoded, stopped good after the result reply,
// or failed with the message text after the error reply of a server exception.
//
// Only calls whose request header carried the client's ARM correlator are timed; the call's transaction is a
// child of that correlator, and names the caller's user and the request's target when the arguments give
// them.
#ifndef ZRRPC_ARM_INSTRUMENTATION_H
#define ZRRPC_ARM_INSTRUMENTATION_H

#include "lib/pellutil/arm/arm_application.h"
#include "platform/arm4/arm4.h"
#include "server/tav/common/arm_calls.h"
#include "server/tav/common/xdr_object.h"

namespace Kesh {
class TAVException;
}

namespace ZrRpc {

using TavCommon::XdrObject;

struct ProcedureEntry;

// "zrrpc", the application name.
const char* program_name();

// Registers the application, the registrars and every row of the table in order, then starts the application
// instance; the first failure ends the registration. Answers the last ARM result (0 or above: success). Runs
// once, on the main thread, before the service loop.
arm_error_t register_arm(Kesh::arm_level_t level, ProcedureEntry* table, unsigned size);
// The same over the server's own procedure table.
arm_error_t register_arm(Kesh::arm_level_t level);

// Starts the call's transaction when ARM is on and the arguments are a request header that carried a
// correlator; true when one was started.
bool start_arm_transaction(XdrObject* arguments, const ProcedureEntry& row);
// Stops the call's transaction: good, or failed with the exception's message text as diagnostic detail.
void stop_arm_transaction_good();
void stop_arm_transaction_failed(const Kesh::TAVException& exception);

// The dispatcher's hold on one call's transaction (the shared scope, over a row of this server's table).
class ArmCallScope : public TavCommon::ArmCallScope {
 public:
  // start_arm_transaction, remembering the transaction.
  bool start(XdrObject* arguments, const ProcedureEntry& row);
};

}  // namespace ZrRpc

#endif
