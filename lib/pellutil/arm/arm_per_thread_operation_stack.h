// Kesh::ArmPerThreadOperationStack: per thread, the ARM correlator the client sent with the current call (the
// base correlator) and a stack of the transactions started on the thread, so that a transaction started
// inside another becomes its child.
//
// A thread's block is made by its first get_base_correlator; it holds the base correlator and a chain of
// nodes (start handle and current correlator of one transaction) that only grows: a push uses the node after
// the current one, making it when missing, and a pop leaves its node for reuse. A block is touched only by
// its own thread. It is freed when a thread started through thr_create ends; on other threads it lives until
// the process ends.
#ifndef KESH_ARM_PER_THREAD_OPERATION_STACK_H
#define KESH_ARM_PER_THREAD_OPERATION_STACK_H

#include "platform/arm4/arm4.h"

namespace Kesh {

class ArmBuffer;

class ArmPerThreadOperationStack {
 public:
  // The calling thread's base correlator, made on first use; the request decoder writes the client's
  // correlator bytes into it. Null when ARM is off.
  static arm_correlator_t* get_base_correlator();
  // Called when a request's correlator argument goes; the block stays with the thread.
  static void release_base_correlator();

  // Starts a transaction of the type as a child of the current one (or of the base correlator when none is
  // current) and pushes it when the agent accepts it. ARM_UNAVAILABLE when ARM is off or the thread has no
  // block.
  static arm_error_t start_transaction(const arm_id_t& tran_id, const ArmBuffer* buffer,
                                       bool correlator_in_process);
  // Pops the current transaction, whatever the agent answers, and stops it with the status. ARM_UNAVAILABLE
  // when ARM is off, the thread has no block or no transaction is current.
  static arm_error_t stop_transaction(arm_tran_status_t status, const ArmBuffer* buffer);

  static bool doing_local_operation();
  // The current transaction's start handle, or 0.
  static arm_tran_start_handle_t current_local_operation();
  // The current transaction's correlator, or null.
  static const arm_correlator_t* current_local_correlator();

 private:
  friend class ArmApplication;
  // Makes the thread key of the blocks once; false when no key can be had.
  static bool make_key();
};

}  // namespace Kesh

#endif  // KESH_ARM_PER_THREAD_OPERATION_STACK_H
