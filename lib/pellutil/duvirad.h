// duvirad: the portability functions through which the rest of the system reaches time, system limits,
// identifier generation, file opening and the mapping of Windows error codes. They follow the Unix
// convention: 0 or a handle on success, -1 with errno set on failure, unless a comment says otherwise.
//
// Case-insensitive comparison is the C library's own strcasecmp and strncasecmp (declared by <strings.h>):
// this layer defines no symbol of that name, which would shadow the C library's for the whole process.
#ifndef KESH_DUVIRAD_H
#define KESH_DUVIRAD_H

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
#include <strings.h>
#include <sys/time.h>

#ifdef __cplusplus
extern "C" {
#endif

// Platform codes. The environment variable SORVIK_FORCE_PLATFORM (read once, any case: "nt3", "nt4",
// "nt5", "vista", "win7", "win95", "win98", "win32s") forces one; only Win32s changes behaviour: the time
// functions then use the runtime's millisecond clock.
enum {
  DUVIRAD_PLATFORM_WIN32S = 1,
  DUVIRAD_PLATFORM_WIN95 = 2,
  DUVIRAD_PLATFORM_WIN98 = 4,
  DUVIRAD_PLATFORM_NT3 = 256,
  DUVIRAD_PLATFORM_NT4 = 512,
  DUVIRAD_PLATFORM_NT5 = 1024,
  DUVIRAD_PLATFORM_VISTA = 2048,
  DUVIRAD_PLATFORM_WIN7 = 4096,
};

// Error code of duvirad_tbs_uuid_gen when no identifier could be made.
enum { DUVIRAD_UUID_GEN_FAILED = 1001 };

// Seconds since 1970-01-01 UTC, also stored through the argument when given.
int64_t duvirad_unix_nt_time(int64_t* seconds);

// The time of day with microseconds. Successive results within the process are strictly increasing, also
// across threads: a call in the same microsecond as the last one gets the last stamp plus one. The zone
// output, when given, gets the minutes west of UTC of standard time and whether daylight time is in force.
// A null time output does nothing and gives 0.
int duvirad_gettimeofday(struct timeval* tv, struct timezone* tz);

// 1000 for request 2 (clock ticks per second), 2147483647 for request 4 (open-file limit), 0 otherwise.
long duvirad_sysconf(int request);

// Random bytes are not offered through this layer: always 1, nothing written.
int duvirad_sysutl_get_random_bytes(void* buffer, size_t size);

// Writes a new random (version 4) identifier of 16 bytes from the kernel's random source: 0 on success,
// DUVIRAD_UUID_GEN_FAILED when the source fails.
int duvirad_tbs_uuid_gen(unsigned char uuid[16]);

int duvirad_unix_nt_open(const char* path, int flags, int mode);
// Modes beginning with "w" create the file with owner-only permissions (0600) when it is new and empty
// it; other modes are handed to fopen. A mode text longer than 9 characters fails with EINVAL.
FILE* duvirad_unix_nt_fopen(const char* path, const char* mode);
int duvirad_unix_nt_close(int fd);
int duvirad_unix_nt_fclose(FILE* stream);

// The errno value for a Windows error code; 0 for 0, EINVAL for codes the table does not know.
int duvirad_nt_win32error2errno(uint32_t code);

// Writes "libkeshutil", the version and the build time to standard output in one line.
void libkeshutil_print_verid(void);

#ifdef __cplusplus
}
#endif

#endif
