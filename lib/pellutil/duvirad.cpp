#include "lib/pellutil/duvirad.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#ifndef KESHUTIL_VERSION
#define KESHUTIL_VERSION "unknown"
#endif

namespace {

struct ForcedPlatform {
  const char* name;
  int code;
};

const ForcedPlatform k_forced_platforms[] = {
    {"nt3", DUVIRAD_PLATFORM_NT3},     {"nt4", DUVIRAD_PLATFORM_NT4},       {"nt5", DUVIRAD_PLATFORM_NT5},
    {"vista", DUVIRAD_PLATFORM_VISTA}, {"win7", DUVIRAD_PLATFORM_WIN7},     {"win95", DUVIRAD_PLATFORM_WIN95},
    {"win98", DUVIRAD_PLATFORM_WIN98}, {"win32s", DUVIRAD_PLATFORM_WIN32S},
};

// The platform code, read once. Linux behaves as the current Windows family; only a forced platform
// changes the answer. A race on first use only repeats the same computation.
int platform() {
  static const int code = [] {
    const char* forced = std::getenv("SORVIK_FORCE_PLATFORM");
    if (forced != nullptr) {
      for (const ForcedPlatform& p : k_forced_platforms) {
        if (strcasecmp(forced, p.name) == 0) return p.code;
      }
    }
    return int(DUVIRAD_PLATFORM_WIN7);
  }();
  return code;
}

bool runtime_clock() { return platform() == DUVIRAD_PLATFORM_WIN32S; }

int64_t now_microseconds() {
  timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  if (runtime_clock()) return int64_t(ts.tv_sec) * 1000000 + int64_t(ts.tv_nsec / 1000000) * 1000;
  return int64_t(ts.tv_sec) * 1000000 + (int64_t(ts.tv_nsec) + 500) / 1000;
}

std::atomic<int64_t> g_last_stamp{0};

int64_t next_stamp() {
  int64_t now = now_microseconds();
  int64_t last = g_last_stamp.load();
  int64_t next;
  do {
    next = (last != 0 && now <= last) ? last + 1 : now;
  } while (!g_last_stamp.compare_exchange_weak(last, next));
  return next;
}

// The zone is read again only when the minute of the UTC calendar time has changed since the last read.
struct ZoneCache {
  std::mutex lock;
  bool filled = false;
  int year = 0, yday = 0, hour = 0, minute = 0;
  int minutes_west = 0;
  int dst = 0;
};
ZoneCache g_zone;

void current_zone(time_t now, struct timezone* tz) {
  std::lock_guard<std::mutex> guard(g_zone.lock);
  tm utc;
  if (gmtime_r(&now, &utc) != nullptr) {
    bool same_minute = g_zone.filled && utc.tm_year == g_zone.year && utc.tm_yday == g_zone.yday &&
                       utc.tm_hour == g_zone.hour && utc.tm_min == g_zone.minute;
    tm local;
    if (!same_minute && localtime_r(&now, &local) != nullptr) {
      // `timezone` holds the seconds west of UTC of standard time once the zone has been loaded.
      tzset();
      g_zone.minutes_west = int(timezone / 60);
      g_zone.dst = (local.tm_isdst > 0 && local.tm_gmtoff != -timezone) ? 1 : 0;
      g_zone.filled = true;
      g_zone.year = utc.tm_year;
      g_zone.yday = utc.tm_yday;
      g_zone.hour = utc.tm_hour;
      g_zone.minute = utc.tm_min;
    }
  }
  tz->tz_minuteswest = g_zone.minutes_west;
  tz->tz_dsttime = g_zone.dst;
}

struct ErrorMapping {
  uint32_t windows_code;
  int errno_value;
};

// Windows error codes and the errno each stands for, mapped by the errno's name since the numbers of the
// two systems differ.
const ErrorMapping k_error_table[] = {
    {1, EINVAL},   {2, ENOENT},    {3, ENOENT},   {4, EMFILE},   {5, EACCES},   {6, EBADF},
    {7, ENOMEM},   {8, ENOMEM},    {9, ENOMEM},   {10, E2BIG},   {11, ENOEXEC}, {12, EINVAL},
    {13, EINVAL},  {15, ENOENT},   {16, EACCES},  {17, EXDEV},   {18, ENOENT},  {33, EACCES},
    {53, ENOENT},  {65, EACCES},   {67, ENOENT},  {80, EEXIST},  {82, EACCES},  {83, EACCES},
    {87, EINVAL},  {89, EAGAIN},   {108, EACCES}, {109, EPIPE},  {112, ENOSPC}, {114, EBADF},
    {128, ECHILD}, {129, ECHILD},  {130, EBADF},  {131, EINVAL}, {132, EACCES}, {145, ENOTEMPTY},
    {158, EACCES}, {161, ENOENT},  {164, EAGAIN}, {167, EACCES}, {183, EEXIST}, {206, ENOENT},
    {215, EAGAIN}, {1816, ENOMEM},
};

}  // namespace

extern "C" {

int64_t duvirad_unix_nt_time(int64_t* seconds) {
  int64_t now;
  if (runtime_clock()) {
    now = int64_t(time(nullptr));
  } else {
    timespec ts;
    clock_gettime(CLOCK_REALTIME, &ts);
    now = int64_t(ts.tv_sec);
  }
  if (seconds != nullptr) *seconds = now;
  return now;
}

int duvirad_gettimeofday(struct timeval* tv, struct timezone* tz) {
  if (tv == nullptr) return 0;
  int64_t stamp = next_stamp();
  tv->tv_sec = time_t(stamp / 1000000);
  tv->tv_usec = suseconds_t(stamp % 1000000);
  if (tz != nullptr) current_zone(tv->tv_sec, tz);
  return 0;
}

long duvirad_sysconf(int request) {
  switch (request) {
    case 2: return 1000;
    case 4: return 2147483647L;
    default: return 0;
  }
}

int duvirad_sysutl_get_random_bytes(void* /*buffer*/, size_t /*size*/) { return 1; }

int duvirad_tbs_uuid_gen(unsigned char uuid[16]) {
  size_t got = 0;
  while (got < 16) {
    ssize_t n = getrandom(uuid + got, 16 - got, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return DUVIRAD_UUID_GEN_FAILED;
    }
    got += size_t(n);
  }
  // Version 4 in the top bits of the third field (stored little-endian, so in byte 7) and the
  // standard variant in byte 8, as a random identifier of the UUID service carries them.
  uuid[7] = (uuid[7] & 0x0f) | 0x40;
  uuid[8] = (uuid[8] & 0x3f) | 0x80;
  return 0;
}

int duvirad_unix_nt_open(const char* path, int flags, int mode) { return open(path, flags, mode); }

FILE* duvirad_unix_nt_fopen(const char* path, const char* mode) {
  if (mode[0] == 'w') {
    int flags = O_CREAT | (std::strchr(mode, '+') != nullptr ? O_RDWR : O_WRONLY);
    int fd = duvirad_unix_nt_open(path, flags, 0600);
    if (fd < 0) return nullptr;
    // The file is emptied after it is open rather than with a truncating open flag.
    if (lseek(fd, 0, SEEK_SET) != 0 || ftruncate(fd, 0) != 0) {
      int err = errno;
      close(fd);
      errno = err;
      return nullptr;
    }
    FILE* stream = fdopen(fd, mode);
    if (stream == nullptr) {
      int err = errno;
      close(fd);
      errno = err;
    }
    return stream;
  }
  if (std::strlen(mode) > 9) {
    errno = EINVAL;
    return nullptr;
  }
  return std::fopen(path, mode);
}

int duvirad_unix_nt_close(int fd) { return close(fd); }

int duvirad_unix_nt_fclose(FILE* stream) { return std::fclose(stream); }

int duvirad_nt_win32error2errno(uint32_t code) {
  if (code == 0) return 0;
  for (const ErrorMapping& m : k_error_table) {
    if (m.windows_code == code) return m.errno_value;
  }
  if (code >= 19 && code <= 36) return EACCES;
  if (code >= 188 && code <= 202) return ENOEXEC;
  return EINVAL;
}

void libkeshutil_print_verid(void) {
  std::printf("%-*s %s (%s)\n", 33, "libkeshutil", KESHUTIL_VERSION, __DATE__ " " __TIME__);
  std::fflush(stdout);
}

}  // extern "C"
