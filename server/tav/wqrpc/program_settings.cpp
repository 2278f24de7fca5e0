/*
 * Holds the process's one settings object, made on first use.
 */
#include "server/tav/wqrpc/program_settings.h"

namespace WqRpc {

ProgramSettings& program_settings() {
  static ProgramSettings settings;
  return settings;
}

}  // namespace WqRpc
