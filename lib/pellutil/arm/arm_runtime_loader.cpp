/*
 * Opens the agent library and resolves its entry points into static pointers that the other ARM
 * classes call through. The library handle is stored last, so loaded() turns true only after every
 * pointer has been filled in. A failed attempt clears the pointers and leaves the handle null,
 * which lets a later call try again.
 */
#include "lib/pellutil/arm/arm_runtime_loader.h"

#include <dlfcn.h>

#include <mutex>
#include <string>

#include "lib/pellutil/arm/arm_application.h"
#include "lib/pellutil/log_adaptor.h"

namespace Kesh {

const char* const ArmRuntimeLoader::LIBRARY_NAME = "libarm4.so";

void* ArmRuntimeLoader::s_library = nullptr;
decltype(&::arm_register_application) ArmRuntimeLoader::s_register_application = nullptr;
decltype(&::arm_start_application) ArmRuntimeLoader::s_start_application = nullptr;
decltype(&::arm_start_transaction) ArmRuntimeLoader::s_start_transaction = nullptr;
decltype(&::arm_stop_transaction) ArmRuntimeLoader::s_stop_transaction = nullptr;
decltype(&::arm_register_transaction) ArmRuntimeLoader::s_register_transaction = nullptr;
decltype(&::arm_get_error_message) ArmRuntimeLoader::s_get_error_message = nullptr;
decltype(&::arm_get_arrival_time) ArmRuntimeLoader::s_get_arrival_time = nullptr;

namespace {

void log_failure(const std::string& text, int line) {
  if (Log::LogAdaptor::logger_kesh != nullptr) {
    Log::LogAdaptor::logger_kesh->error(text.c_str(), __FILE__, "ArmRuntimeLoader::load_runtime", line);
  }
}

// F is deduced from the static pointer passed in, so each symbol gets its declared signature. A
// missing symbol leaves that pointer null.
template <typename F>
bool look_up(void* library, const char* name, F& entry) {
  entry = reinterpret_cast<F>(dlsym(library, name));
  return entry != nullptr;
}

}  // namespace

arm_error_t ArmRuntimeLoader::load_runtime() {
  static std::mutex& lock = *new std::mutex;
  std::lock_guard<std::mutex> hold(lock);
  // A repeated call returns here, so the library is not opened a second time.
  if (s_library != nullptr) {
    return 0;
  }
  // RTLD_NOW makes unresolved functions fail here rather than in a later agent call; RTLD_LOCAL
  // keeps the agent's symbols from resolving references in libraries loaded afterwards.
  void* library = dlopen(LIBRARY_NAME, RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) {
    log_failure("LoadLibrary failed to load libarm4.dll", __LINE__);
    return ArmApplication::ARM_UNAVAILABLE;
  }
  // The chain stops at the first failure and names it. If arm_stop_transaction is missing, the
  // three pointers before it are already set, so the failure path has to clear them too.
  const char* missing = nullptr;
  if (!look_up(library, "arm_register_application", s_register_application)) {
    missing = "arm_register_application";
  } else if (!look_up(library, "arm_start_application", s_start_application)) {
    missing = "arm_start_application";
  } else if (!look_up(library, "arm_start_transaction", s_start_transaction)) {
    missing = "arm_start_transaction";
  } else if (!look_up(library, "arm_stop_transaction", s_stop_transaction)) {
    missing = "arm_stop_transaction";
  } else if (!look_up(library, "arm_register_transaction", s_register_transaction)) {
    missing = "arm_register_transaction";
  } else if (!look_up(library, "arm_get_error_message", s_get_error_message)) {
    missing = "arm_get_error_message";
  } else if (!look_up(library, "arm_get_arrival_time", s_get_arrival_time)) {
    missing = "arm_get_arrival_time";
  }
  if (missing != nullptr) {
    log_failure(std::string("GetProcAddress failed attempting to load: ") + missing, __LINE__);
    dlclose(library);
    // Once the library is closed these addresses may no longer be mapped, so none may be left
    // behind.
    s_register_application = nullptr;
    s_start_application = nullptr;
    s_start_transaction = nullptr;
    s_stop_transaction = nullptr;
    s_register_transaction = nullptr;
    s_get_error_message = nullptr;
    s_get_arrival_time = nullptr;
    return ArmApplication::ARM_UNAVAILABLE;
  }
  s_library = library;
  return 0;
}

}  // namespace Kesh
