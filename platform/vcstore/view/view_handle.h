// What a view_ handle holds: the view's uuid and whether it shows the versions the config spec selects now
// ("unfrozen") rather than those the copy area has loaded ("frozen").
#pragma once

#include <string>

struct view_handle_s {
  std::string uuid;
  bool unfrozen = false;
};
