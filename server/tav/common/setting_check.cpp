#include "server/tav/common/setting_check.h"

#include "server/tav/common/handshake.h"

#include <cstdio>
#include <string>
#include <vector>

#include "platform/envsettings/env_setting.h"

namespace TavCommon {

bool settings_usable(const char* program) {
  const char* name = program_name(program);
  const std::vector<std::string> refusals = envsettings::refused_settings();
  for (const std::string& refusal : refusals) std::fprintf(stderr, "%s: %s\n", name, refusal.c_str());
  std::fflush(stderr);
  return refusals.empty();
}

}  // namespace TavCommon
