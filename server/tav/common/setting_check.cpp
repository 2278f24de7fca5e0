/*
 * Leaves the check to envsettings and passes its answer back, giving it only the program's name.
 */
#include "server/tav/common/setting_check.h"

#include "server/tav/common/handshake.h"

#include "platform/envsettings/env_setting.h"

namespace TavCommon {

bool settings_usable(const char* program) {
  return envsettings::report_refused_settings(program_name(program));
}

}  // namespace TavCommon
