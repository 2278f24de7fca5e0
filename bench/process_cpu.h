// The processor time another process has spent, as the benches read it for a server they started: its
// processor time per call or per row over a stretch of calls is the difference of two readings, in clock
// ticks (steps of 10 ms) or in nanoseconds.
#ifndef BENCH_PROCESS_CPU_H
#define BENCH_PROCESS_CPU_H

#include <time.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace bench {

// The processor time (user and system) of process `pid` so far, in clock ticks; -1 when it cannot be read.
inline long cpu_ticks(int pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  const size_t end_of_name = text.rfind(')');
  if (end_of_name == std::string::npos) return -1;
  std::istringstream fields(text.substr(end_of_name + 2));
  std::string field;
  // After the name: state is field 3; utime and stime are fields 14 and 15.
  for (int i = 3; i < 14 && fields >> field; ++i) {
  }
  long utime = 0, stime = 0;
  if (!(fields >> utime >> stime)) return -1;
  return utime + stime;
}

// The processor time of process `pid` so far (all its threads, ended ones too), in nanoseconds; -1 when it
// cannot be read.
inline long long cpu_ns(int pid) {
  clockid_t clock;
  timespec ts;
  if (clock_getcpuclockid(pid, &clock) != 0 || clock_gettime(clock, &ts) != 0) return -1;
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// The processor time of process `pid` and of its children that run now, in clock ticks (a server whose
// connections are processes of their own).
inline long family_cpu_ticks(int pid) {
  long total = cpu_ticks(pid);
  const std::string parent = std::to_string(pid);
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream status(entry.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.compare(0, 5, "PPid:") != 0) continue;
      std::istringstream ppid(line.substr(5));
      std::string value;
      if (ppid >> value && value == parent) {
        const long ticks = cpu_ticks(std::stoi(name));
        if (ticks > 0) total += ticks;
      }
      break;
    }
  }
  return total;
}

// The processor time of the calling process so far, in nanoseconds.
inline long long own_cpu_ns() {
  timespec ts;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

// Clock ticks in microseconds.
inline double ticks_to_us(long ticks) {
  return static_cast<double>(ticks) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

}  // namespace bench

#endif  // BENCH_PROCESS_CPU_H
