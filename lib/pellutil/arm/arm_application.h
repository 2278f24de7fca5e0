// Kesh::ArmApplication: reports a server's calls to an ARM 4.0 agent (Application Response Measurement, Open
// Group C binding) loaded at run time. Registration loads the agent, registers the application and one
// transaction type per OperationRegistrar, and start_application starts the application instance; the
// per-thread transactions themselves go through Kesh::ArmPerThreadOperationStack.
//
// ARM is off (level 0) until register_application succeeds with a level above 0, and is switched off again
// for good by a failed transaction registration or a failed start_application. When ARM is off, or a piece it
// needs is missing, every operation answers ARM_UNAVAILABLE at once without touching the agent. Nothing
// raises: every failure is a negative result, the agent's own results are passed through.
//
// Registration runs once on the main thread before any worker; the statics are read without a lock
// afterwards.
#ifndef KESH_ARM_APPLICATION_H
#define KESH_ARM_APPLICATION_H

#include <vector>

#include "lib/pellutil/arm/arm_buffer.h"
#include "lib/pellutil/ustring.h"
#include "platform/arm4/arm4.h"

namespace Kesh {

// The instrumentation level; 0 is off and any value above 0 is on.
typedef int arm_level_t;

class ArmApplication {
 public:
  static constexpr arm_error_t ARM_UNAVAILABLE = -21000;

  // Names one operation type of a server. Servers make them as static objects; each adds itself to
  // g_registrars and gets its transaction id (op_id) when the application is registered.
  class OperationRegistrar {
   public:
    explicit OperationRegistrar(const UString& name);
    // Releases the name only: the list entry stays.
    virtual ~OperationRegistrar();

    const UString& name() const { return name_; }
    arm_id_t& op_id() { return op_id_; }
    const arm_id_t& op_id() const { return op_id_; }
    operator const arm_id_t&() const { return op_id_; }

    // Lets an operation type add identity sub-buffers to its registration; the base adds none.
    virtual void user_data(ArmBuffer& buffer) const;

   private:
    UString name_;
    arm_id_t op_id_;
  };

  typedef std::vector<OperationRegistrar*> registrars_t;

  static arm_level_t g_level;
  static arm_id_t g_app_id;
  static arm_app_start_handle_t g_app_handle;
  // Every registrar made so far, in order of construction; made with the first one and never freed.
  static registrars_t* g_registrars;

  // Level 0: answers 0 and changes nothing. Otherwise loads the agent (logging "Failed to load ARM runtime.
  // ARM is disabled." on the "Kesh" logger when it cannot), registers the application under the name and then
  // every registrar's transaction, and answers the last agent result or ARM_UNAVAILABLE.
  static arm_error_t register_application(arm_level_t level, const UString& name,
                                          const ArmBuffer* buffer = nullptr);
  // Starts the application instance; empty group or instance texts are passed as null. A failure switches ARM
  // off.
  static arm_error_t start_application(const ArmBuffer* buffer, const UString& group,
                                       const UString& instance);
  // Registers one transaction type under a fresh input id; the agent's id goes to op_id. A failure switches
  // ARM off.
  static arm_error_t register_transaction(const char* name, arm_int32_t flags, const arm_buffer4_t* buffer,
                                          arm_id_t& op_id);
  static arm_error_t get_arrival_time(arm_arrival_time_t& arrival_time);
  // Needs only the agent, not ARM on: it explains the result of a failed registration too.
  static arm_error_t get_error_message(arm_charset_t charset, arm_error_t code, arm_message_buffer_t message);

  static arm_level_t level() { return g_level; }
  static const arm_id_t& app_id() { return g_app_id; }
  static arm_app_start_handle_t app_handle() { return g_app_handle; }

 private:
  static bool on();
};

}  // namespace Kesh

#endif  // KESH_ARM_APPLICATION_H
