/*
 * Registers the application and its transactions with ARM and times calls on the calling thread's
 * operation stack. Negative results count as failures, other values as success. The caller keeps a
 * transaction's id as raw bytes and hands them back to start a transaction of that type.
 * ArmCallScope wraps the start and, when it is destroyed, stops as failed a transaction that is
 * still current.
 */
#include "server/tav/common/arm_calls.h"

#include "server/tav/common/arm_correlator_arg.h"

#include <cstring>

#include "lib/pellutil/arm/arm_buffer.h"
#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"
#include "lib/pellutil/tav_exception.h"

namespace TavCommon {

namespace {

using Kesh::ArmApplication;
using Kesh::ArmPerThreadOperationStack;

// The agent's text for a failed registration step is asked for, as the agent may log its own side, and not
// written anywhere.
arm_error_t failed(arm_error_t rc) {
  arm_message_buffer_t message;
  ArmApplication::get_error_message(ARM_CHARSET_UTF8, rc, message);
  return rc;
}

}  // namespace

arm_error_t arm_register_application(Kesh::arm_level_t level, const Kesh::UString& name) {
  Kesh::ArmBuffer buffer(true);
  buffer.add_buffer();
  arm_error_t rc = ArmApplication::register_application(level, name, &buffer);
  return rc < 0 ? failed(rc) : rc;
}

arm_error_t arm_register_transaction(const Kesh::UString& name, unsigned char (&id_out)[ARM_ID_BYTES]) {
  arm_id_t id;
  std::memset(&id, 0, sizeof id);
  arm_error_t rc =
      ArmApplication::register_transaction(Kesh::ArmBuffer::pool_string(name), ARM_FLAG_NONE, nullptr, id);
  if (rc < 0) {
    return failed(rc);
  }
  static_assert(sizeof id_out == sizeof id, "a row holds one ARM id");
  // Reached only on success, so a failed registration leaves the caller's bytes as they were.
  std::memcpy(id_out, &id, sizeof id);
  return rc;
}

arm_error_t arm_start_application() {
  arm_error_t rc = ArmApplication::start_application(nullptr, Kesh::UString(), Kesh::UString());
  return rc < 0 ? failed(rc) : rc;
}

bool arm_start_call(XdrObject* arguments, const unsigned char (&row_id)[ARM_ID_BYTES]) {
  if (ArmApplication::level() == 0) {
    return false;
  }
  Kesh::ArmBuffer buffer(false);
  arm_arrival_time_t arrival = 0;
  const bool arrival_known = ArmApplication::get_arrival_time(arrival) >= 0;
  // Only calls whose header carried the client's correlator are timed: the transaction hangs under it.
  ArmCorrelatorArg* header = dynamic_cast<ArmCorrelatorArg*>(arguments);
  // The cast gives null for null arguments and for other argument types; the correlator is null
  // until decoding has filled it, so decoding must come first.
  if (header == nullptr || header->correlator() == nullptr) {
    return false;
  }
  if (arrival_known) {
    buffer.add_buffer(arrival);
  }
  const Kesh::UString user = header->arm_user();
  if (!user.empty()) {
    arm_id_t no_id;
    std::memset(&no_id, 0, sizeof no_id);
    buffer.add_buffer(user, false, no_id);
  }
  header->add_arm_context(buffer);
  arm_id_t id;
  std::memcpy(&id, row_id, sizeof id);
  return ArmPerThreadOperationStack::start_transaction(id, &buffer, true) >= 0;
}

// Names no transaction but acts on the calling thread's stack, so it must run on the thread that
// started the call.
void arm_stop_call_good() { ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_GOOD, nullptr); }

void arm_stop_call_failed(const Kesh::TAVException& exception) {
  Kesh::ArmBuffer buffer(false);
  buffer.add_buffer(exception.msg());
  ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_FAILED, &buffer);
}

ArmCallScope::~ArmCallScope() {
  // Once a reply path has stopped the transaction, the current operation is no longer handle_, so
  // nothing is stopped twice.
  if (started_ && ArmPerThreadOperationStack::current_local_operation() == handle_) {
    ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_FAILED, nullptr);
  }
}

bool ArmCallScope::start(XdrObject* arguments, const unsigned char (&id)[ARM_ID_BYTES]) {
  started_ = arm_start_call(arguments, id);
  if (started_) {
    // Read at once, while the transaction just started is still the current one.
    handle_ = ArmPerThreadOperationStack::current_local_operation();
  }
  return started_;
}

}  // namespace TavCommon
