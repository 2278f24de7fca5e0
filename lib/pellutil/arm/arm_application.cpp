/*
 * Drives the agent's registration and start calls through the entries of ArmRuntimeLoader and
 * keeps the outcome in process-wide statics. Control runs from register_application(), which loads
 * the agent and obtains g_app_id, through register_transaction() for the listed registrars, to
 * start_application(), which needs that id and fills g_app_handle. g_level gates the later
 * registration and start calls through on(). Results below 0 count as failures, while 0 and above
 * count as success.
 */
#include "lib/pellutil/arm/arm_application.h"

#include <cstring>

#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"
#include "lib/pellutil/arm/arm_runtime_loader.h"
#include "lib/pellutil/log_adaptor.h"
#include "lib/pellutil/oid.h"
#include "lib/pellutil/tav_exception.h"

namespace Kesh {

arm_level_t ArmApplication::g_level = 0;
arm_id_t ArmApplication::g_app_id = {};
arm_app_start_handle_t ArmApplication::g_app_handle = 0;
// Null by constant initialization, before any constructor runs, so static registrars in other
// source files can test it whatever order they are built in.
ArmApplication::registrars_t* ArmApplication::g_registrars = nullptr;

namespace {

// A fresh 16-byte input id for a registration; false when none can be made.
bool fresh_id(arm_id_t& id) {
  try {
    const Oid oid = Oid::gen();
    static_assert(sizeof oid.bits() == sizeof id.id_u.uint8, "an ARM id holds an Oid");
    std::memcpy(id.id_u.uint8, &oid.bits(), sizeof id.id_u.uint8);
    return true;
  } catch (const TAVException&) {
    return false;
  }
}

const arm_buffer4_t* record_of(const ArmBuffer* buffer) {
  // The conversion operator is applied to the object, so a null pointer has to be answered first.
  return buffer != nullptr ? static_cast<const arm_buffer4_t*>(*buffer) : nullptr;
}

// Texts handed to the agent at registration, which it may keep: pooled for the life of the process, null when
// empty.
const char* shared_text(const UString& text) { return text.empty() ? nullptr : ArmBuffer::pool_string(text); }

}  // namespace

ArmApplication::OperationRegistrar::OperationRegistrar(const UString& name) : name_(name), op_id_() {
  if (g_registrars == nullptr) {
    g_registrars = new registrars_t;
  }
  // Only the pointer is kept, so a registrar must still exist when register_application() walks
  // the list.
  g_registrars->push_back(this);
}

ArmApplication::OperationRegistrar::~OperationRegistrar() = default;

void ArmApplication::OperationRegistrar::user_data(ArmBuffer&) const {}

bool ArmApplication::on() { return g_level > 0 && ArmRuntimeLoader::loaded(); }

arm_error_t ArmApplication::register_application(arm_level_t level, const UString& name,
                                                 const ArmBuffer* buffer) {
  if (level <= 0) {
    return 0;
  }
  if (ArmRuntimeLoader::load_runtime() < 0) {
    if (Log::LogAdaptor::logger_kesh != nullptr) {
      Log::LogAdaptor::logger_kesh->error("Failed to load ARM runtime. ARM is disabled.", __FILE__,
                                          "ArmApplication::register_application", __LINE__);
    }
    return ARM_UNAVAILABLE;
  }
  if (!ArmPerThreadOperationStack::make_key()) {
    return ARM_UNAVAILABLE;
  }
  arm_id_t input_id;
  if (!fresh_id(input_id)) {
    return ARM_UNAVAILABLE;
  }
  arm_error_t rc = ArmRuntimeLoader::s_register_application(ArmBuffer::pool_string(name), &input_id,
                                                            ARM_FLAG_NONE, record_of(buffer), &g_app_id);
  if (rc < 0) {
    return rc;
  }
  // The level is set before the loop because register_transaction() refuses to work while on() is
  // false; a failure in the loop sets it back to 0.
  g_level = level;
  if (g_registrars != nullptr) {
    ArmBuffer scratch(true);
    for (OperationRegistrar* registrar : *g_registrars) {
      try {
        registrar->user_data(scratch);
      } catch (const TAVException&) {
        // An operation type whose own data does not fit is a failed registration like any other.
        g_level = 0;
        return ARM_UNAVAILABLE;
      }
      rc = register_transaction(ArmBuffer::pool_string(registrar->name()), ARM_FLAG_NONE, scratch,
                                registrar->op_id());
      // Without this the next registrar would also send the sub-buffers of the one before. Only
      // the blocks and private_pool_ go; texts in g_str_pool stay valid for the agent.
      scratch.clear();
      if (rc < 0) {
        g_level = 0;
        break;
      }
    }
  }
  // With no registrars this is still the result of the application's registration; otherwise it is
  // that of the last transaction tried.
  return rc;
}

arm_error_t ArmApplication::start_application(const ArmBuffer* buffer, const UString& group,
                                              const UString& instance) {
  if (!on()) {
    return ARM_UNAVAILABLE;
  }
  const arm_error_t rc = ArmRuntimeLoader::s_start_application(
      &g_app_id, shared_text(group), shared_text(instance), ARM_FLAG_NONE, record_of(buffer), &g_app_handle);
  if (rc < 0) {
    g_level = 0;
  }
  return rc;
}

arm_error_t ArmApplication::register_transaction(const char* name, arm_int32_t flags,
                                                 const arm_buffer4_t* buffer, arm_id_t& op_id) {
  if (!on()) {
    return ARM_UNAVAILABLE;
  }
  arm_id_t input_id;
  // No id means no call to the agent, yet it counts as a failed registration and switches ARM off.
  if (!fresh_id(input_id)) {
    g_level = 0;
    return ARM_UNAVAILABLE;
  }
  const arm_error_t rc =
      ArmRuntimeLoader::s_register_transaction(&g_app_id, name, &input_id, flags, buffer, &op_id);
  if (rc < 0) {
    g_level = 0;
  }
  return rc;
}

arm_error_t ArmApplication::get_arrival_time(arm_arrival_time_t& arrival_time) {
  if (!on()) {
    return ARM_UNAVAILABLE;
  }
  return ArmRuntimeLoader::s_get_arrival_time(&arrival_time);
}

arm_error_t ArmApplication::get_error_message(arm_charset_t charset, arm_error_t code,
                                              arm_message_buffer_t message) {
  if (!ArmRuntimeLoader::loaded()) {
    return ARM_UNAVAILABLE;
  }
  return ArmRuntimeLoader::s_get_error_message(charset, code, message);
}

}  // namespace Kesh
