#include "server/tav/zrrpc/arm_instrumentation.h"

#include "server/tav/zrrpc/arm_registrars.h"
#include "server/tav/zrrpc/procedure_table.h"
#include "server/tav/zrrpc/request_header.h"

#include <cstring>

#include "lib/pellutil/arm_buffer.h"
#include "lib/pellutil/arm_per_thread_operation_stack.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/ustring.h"

namespace ZrRpc {

namespace {

using Kesh::ArmApplication;
using Kesh::ArmPerThreadOperationStack;

// The agent's text for a failed registration step is asked for, as the agent may log its own side, and not
// written anywhere: the server runs on untimed.
arm_error_t failed(arm_error_t rc) {
  arm_message_buffer_t message;
  ArmApplication::get_error_message(ARM_CHARSET_UTF8, rc, message);
  return rc;
}

}  // namespace

const char* program_name() { return "zrrpc"; }

arm_error_t register_arm(Kesh::arm_level_t level, ProcedureEntry* table, unsigned size) {
  // The registrars are made before the program starts; naming them here keeps them in the program.
  (void)arm_delivery_registrars();
  Kesh::ArmBuffer buffer(true);
  buffer.add_buffer();
  arm_error_t rc =
      ArmApplication::register_application(level, Kesh::UString(program_name(), "UTF-8"), &buffer);
  if (rc < 0) {
    return failed(rc);
  }
  for (unsigned i = 0; i < size; ++i) {
    ProcedureEntry& row = table[i];
    arm_id_t id;
    std::memset(&id, 0, sizeof id);
    rc = ArmApplication::register_transaction(Kesh::ArmBuffer::pool_string(Kesh::UString(row.name, "UTF-8")),
                                              ARM_FLAG_NONE, nullptr, id);
    if (rc < 0) {
      return failed(rc);
    }
    static_assert(sizeof row.arm_transaction == sizeof id, "a row holds one ARM id");
    std::memcpy(row.arm_transaction, &id, sizeof id);
  }
  rc = ArmApplication::start_application(nullptr, Kesh::UString(), Kesh::UString());
  if (rc < 0) {
    return failed(rc);
  }
  return rc;
}

arm_error_t register_arm(Kesh::arm_level_t level) {
  return register_arm(level, procedure_table(), procedure_table_size());
}

bool start_arm_transaction(XdrObject* arguments, const ProcedureEntry& row) {
  if (ArmApplication::level() == 0) {
    return false;
  }
  Kesh::ArmBuffer buffer(false);
  arm_arrival_time_t arrival = 0;
  const bool arrival_known = ArmApplication::get_arrival_time(arrival) >= 0;
  // Only calls whose header carried the client's correlator are timed: the transaction hangs under it.
  ArmCorrelatorArg* header = dynamic_cast<ArmCorrelatorArg*>(arguments);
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
  std::memcpy(&id, row.arm_transaction, sizeof id);
  return ArmPerThreadOperationStack::start_transaction(id, &buffer, true) >= 0;
}

void stop_arm_transaction_good() { ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_GOOD, nullptr); }

void stop_arm_transaction_failed(const Kesh::TAVException& exception) {
  Kesh::ArmBuffer buffer(false);
  buffer.add_buffer(exception.msg());
  ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_FAILED, &buffer);
}

ArmCallScope::~ArmCallScope() {
  if (started_ && ArmPerThreadOperationStack::current_local_operation() == handle_) {
    ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_FAILED, nullptr);
  }
}

bool ArmCallScope::start(XdrObject* arguments, const ProcedureEntry& row) {
  started_ = start_arm_transaction(arguments, row);
  if (started_) {
    handle_ = ArmPerThreadOperationStack::current_local_operation();
  }
  return started_;
}

}  // namespace ZrRpc
