#include "platform/vcstore/cmd/cmd_findmerge.h"

#include <cstdlib>
#include <cstring>

extern "C" int cmd_findmerge_co_action_handler(const char*, void*, int count, cmd_co_candidate_t* candidates,
                                               void*, void*, void*) {
  int best = -2;
  long best_number = -1;
  for (int i = 0; candidates && i < count; ++i) {
    const char* id = candidates[i].version_id;
    const char* slash = id ? std::strrchr(id, '/') : nullptr;
    if (!slash || !slash[1]) continue;
    char* end = nullptr;
    long number = std::strtol(slash + 1, &end, 10);
    if (*end != '\0' || number < 0) continue;
    if (number > best_number) {
      best_number = number;
      best = i;
    }
  }
  return best;
}
