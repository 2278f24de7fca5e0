// What a fuzz run watches of the server it drives: its open descriptors and resident memory, read from /proc,
// so that a run fails on growth and not only on a crash; and room for the descriptors of a flood of
// connections in the tests.
#ifndef TAVRPCSVC_PROCESS_RESOURCES_H
#define TAVRPCSVC_PROCESS_RESOURCES_H

#include <sys/resource.h>
#include <sys/types.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

// The process's open descriptors, resident memory and its peak (KiB); -1 each when they cannot be read.
struct Resources {
  long descriptors = -1;
  long resident_kib = -1;
  long peak_kib = -1;
};

inline Resources resources_of(pid_t pid) {
  Resources r;
  std::error_code error;
  long n = 0;
  for (auto it = std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
       !error && it != std::filesystem::directory_iterator(); it.increment(error))
    ++n;
  if (!error) r.descriptors = n;
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0) r.resident_kib = std::atol(line.c_str() + 6);
    if (line.compare(0, 6, "VmHWM:") == 0) r.peak_kib = std::atol(line.c_str() + 6);
  }
  return r;
}

// Makes room for `wanted` descriptors in this process and the servers it starts; false when it cannot.
inline bool room_for_descriptors(rlim_t wanted) {
  rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) != 0) return false;
  if (rl.rlim_cur >= wanted) return true;
  if (rl.rlim_max != RLIM_INFINITY && rl.rlim_max < wanted) return false;
  rl.rlim_cur = wanted;
  return setrlimit(RLIMIT_NOFILE, &rl) == 0;
}

#endif  // TAVRPCSVC_PROCESS_RESOURCES_H
