/*
 * Ties the shared ARM helpers to this server's name and procedure table: start-up registers each
 * row's arm_transaction, and a call is later timed through that same field of its row.
 */
#include "server/tav/zrrpc/arm_instrumentation.h"

#include "server/tav/zrrpc/arm_registrars.h"
#include "server/tav/zrrpc/procedure_table.h"

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

const char* program_name() { return "zrrpc"; }

arm_error_t register_arm(Kesh::arm_level_t level, ProcedureEntry* table, unsigned size) {
  // The registrars are made before the program starts; naming them here keeps them in the program.
  (void)arm_delivery_registrars();
  arm_error_t rc = TavCommon::arm_register_application(level, Kesh::UString(program_name(), "UTF-8"));
  if (rc < 0) {
    return rc;
  }
  // A failure at row 3 leaves rows 0 to 2 registered, skips the rest and returns before the
  // application instance is started; nothing is undone here.
  for (unsigned i = 0; i < size; ++i) {
    rc = TavCommon::arm_register_transaction(Kesh::UString(table[i].name, "UTF-8"), table[i].arm_transaction);
    if (rc < 0) {
      return rc;
    }
  }
  return TavCommon::arm_start_application();
}

arm_error_t register_arm(Kesh::arm_level_t level) {
  return register_arm(level, procedure_table(), procedure_table_size());
}

bool start_arm_transaction(XdrObject* arguments, const ProcedureEntry& row) {
  return TavCommon::arm_start_call(arguments, row.arm_transaction);
}

// No handle is passed, so this must run on the worker that started the call.
void stop_arm_transaction_good() { TavCommon::arm_stop_call_good(); }

void stop_arm_transaction_failed(const Kesh::TAVException& exception) {
  TavCommon::arm_stop_call_failed(exception);
}

// Hides the base start, so callers holding this type pass a row.
bool ArmCallScope::start(XdrObject* arguments, const ProcedureEntry& row) {
  return TavCommon::ArmCallScope::start(arguments, row.arm_transaction);
}

}  // namespace ZrRpc
