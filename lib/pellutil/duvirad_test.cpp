/*
 * Tests the time, error-code, sysconf, UUID, file and version calls of the duvirad header from
 * outside, by results and side effects. Checks that need fresh process state go through run_child,
 * which starts this program again with k_child_flag naming one check. In that run the initialiser
 * of k_child_run hands the name to check, and the number it returns tells the parent test which
 * condition failed, 0 meaning none. The file tests share a fixture that gives each one a directory
 * of its own.
 */
#include "lib/pellutil/duvirad.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lib/pellutil/run_self.h"

namespace {

// Widens the seconds before multiplying, so the product cannot overflow where time_t is 32 bits.
// One second and 5 microseconds give 1000005.
int64_t micros(const timeval& tv) { return int64_t(tv.tv_sec) * 1000000 + tv.tv_usec; }

// Some behaviour is fixed on first use for the whole process (forced platform, zone cache), so it is
// checked in a fresh run of this test program: with KESH_DUVIRAD_CHILD set, the program runs that one
// check before any test and exits with 0 when it holds.
const char k_child_flag[] = "KESH_DUVIRAD_CHILD";

// Each failure has its own number: 2 for the call, 3 for the offset, 4 for the daylight flag.
// KESH_EXPECT_WEST must be set, as its value goes straight to atoi.
int check_zone() {
  timeval tv;
  struct timezone tz;
  if (duvirad_gettimeofday(&tv, &tz) != 0) return 2;
  if (tz.tz_minuteswest != std::atoi(std::getenv("KESH_EXPECT_WEST"))) {
    std::fprintf(stderr, "minutes west %d\n", tz.tz_minuteswest);
    return 3;
  }
  time_t now = tv.tv_sec;
  tm local;
  localtime_r(&now, &local);
  // Uses the second of the stamp itself, so a daylight change between two clock readings cannot
  // upset the comparison. A negative tm_isdst, meaning unknown, counts as no daylight time.
  return tz.tz_dsttime == (local.tm_isdst > 0 ? 1 : 0) ? 0 : 4;
}

// Needs a process that has taken no stamp yet, since the first one must fall on a whole
// millisecond. After a stamp of 5000, both 5001 and 6000 pass, while 5002 returns 3.
int check_millisecond_clock() {
  timeval first;
  duvirad_gettimeofday(&first, nullptr);
  if (first.tv_usec % 1000 != 0) return 2;
  int64_t last = micros(first);
  for (int i = 0; i < 1000; ++i) {
    timeval tv;
    duvirad_gettimeofday(&tv, nullptr);
    int64_t now = micros(tv);
    // Either a new millisecond, or the last stamp plus one within the same one.
    if (!(now == last + 1 || (now > last && now % 1000 == 0))) return 3;
    last = now;
  }
  return 0;
}

int check(const std::string& name) {
  return name == "zone" ? check_zone() : name == "clock" ? check_millisecond_clock() : 1;
}

// Evaluated during static initialisation, ahead of main, which lets a child do its check before
// the test runner starts.
const int k_child_run = kesh_test::child_check(k_child_flag, check);

int run_child(const std::string& check, const std::vector<std::string>& extra_env) {
  std::vector<std::string> env = extra_env;
  env.push_back(std::string(k_child_flag) + "=" + check);
  return kesh_test::run_self(env);
}

// Each thread appends only to its own inner vector, and the outer one has its full size
// beforehand, so the threads need no lock.
TEST(DuviradTime, StampsAreStrictlyIncreasingAcrossEightThreads) {
  constexpr int threads = 8, per_thread = 20000;
  std::vector<std::vector<int64_t>> stamps(threads);
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&stamps, t] {
      stamps[t].reserve(per_thread);
      for (int i = 0; i < per_thread; ++i) {
        timeval tv;
        // A failed ASSERT leaves only this lambda: one thread stops early and the test goes on
        // with the stamps gathered so far.
        ASSERT_EQ(duvirad_gettimeofday(&tv, nullptr), 0);
        ASSERT_GE(tv.tv_usec, 0);
        ASSERT_LT(tv.tv_usec, 1000000);
        stamps[t].push_back(micros(tv));
      }
    });
  }
  for (auto& t : pool) t.join();
  std::vector<int64_t> all;
  for (const auto& s : stamps) {
    // Order within a thread has to be checked here, because the sort below loses which thread a
    // stamp came from.
    for (size_t i = 1; i < s.size(); ++i) ASSERT_LT(s[i - 1], s[i]);
    all.insert(all.end(), s.begin(), s.end());
  }
  std::sort(all.begin(), all.end());
  EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two threads got the same stamp";
  // The stamps run ahead of the clock by at most the number of calls made.
  timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  int64_t real = int64_t(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
  // With all 160000 calls made, the stamps may lead the clock by 0.16 seconds. The lower bound
  // leaves 10 seconds for a slow machine between the last stamp and this reading.
  EXPECT_LE(all.back(), real + int64_t(all.size()));
  EXPECT_GT(all.back(), real - 10 * 1000000);
}

TEST(DuviradTime, NullTimeOutputDoesNothing) {
  struct timezone tz = {123, 7};
  EXPECT_EQ(duvirad_gettimeofday(nullptr, &tz), 0);
  EXPECT_EQ(tz.tz_minuteswest, 123);
  EXPECT_EQ(tz.tz_dsttime, 7);
}

TEST(DuviradTime, SecondsSince1970AreStoredAndReturned) {
  int64_t before = int64_t(time(nullptr));
  // Starts at a value no current time has, so an output left unwritten would differ from the
  // returned seconds.
  int64_t out = -1;
  int64_t got = duvirad_unix_nt_time(&out);
  int64_t after = int64_t(time(nullptr));
  EXPECT_EQ(got, out);
  EXPECT_GE(got, before);
  EXPECT_LE(got, after);
  EXPECT_GE(duvirad_unix_nt_time(nullptr), got);
}

struct ZoneCase {
  const char* tz;
  int minutes_west;  // of standard time
};

// TZ strings count west as positive, like tz_minuteswest: "IST-5:30" lies 5 * 60 + 30 minutes
// east, hence -330. The offset stays that of standard time all year, so EST5EDT gives 300 in July
// too and only the flag changes.
TEST(DuviradTime, ZoneGivesStandardMinutesWestAndDaylightFlag) {
  const ZoneCase cases[] = {
      {"UTC0", 0},
      {"IST-5:30", -330},
      {"EST5EDT,M3.2.0,M11.1.0", 300},
      {"NZST-12NZDT,M9.5.0,M4.1.0/3", -720},
  };
  for (const ZoneCase& c : cases) {
    SCOPED_TRACE(c.tz);
    EXPECT_EQ(
        run_child("zone", {std::string("TZ=") + c.tz, "KESH_EXPECT_WEST=" + std::to_string(c.minutes_west)}),
        0);
  }
}

TEST(DuviradTime, ForcedWin32sUsesTheMillisecondClock) {
  EXPECT_EQ(run_child("clock", {"SORVIK_FORCE_PLATFORM=WIN32S"}), 0);
}

struct ErrorCase {
  uint32_t windows_code;
  int expected_errno;
};

TEST(DuviradErrors, WindowsCodesMapToErrnoByName) {
  const ErrorCase cases[] = {
      {0, 0},         {1, EINVAL},      {2, ENOENT},           {3, ENOENT},      {4, EMFILE},   {5, EACCES},
      {6, EBADF},     {8, ENOMEM},      {10, E2BIG},           {11, ENOEXEC},    {17, EXDEV},   {19, EACCES},
      {20, EACCES},   {36, EACCES},     {37, EINVAL},          {80, EEXIST},     {89, EAGAIN},  {109, EPIPE},
      {112, ENOSPC},  {117, EINVAL},    {128, ECHILD},         {145, ENOTEMPTY}, {183, EEXIST}, {187, EINVAL},
      {188, ENOEXEC}, {190, ENOEXEC},   {202, ENOEXEC},        {203, EINVAL},    {206, ENOENT}, {215, EAGAIN},
      {1816, ENOMEM}, {100000, EINVAL}, {0xffffffffu, EINVAL},
  };
  for (const ErrorCase& c : cases)
    EXPECT_EQ(duvirad_nt_win32error2errno(c.windows_code), c.expected_errno) << "code " << c.windows_code;
}

// Requests without an answer, the negative one included, give 0 and not the -1 of the POSIX
// sysconf.
TEST(DuviradSysconf, AnswersClockTicksAndOpenFileLimitOnly) {
  const struct {
    int request;
    long expected;
  } cases[] = {{2, 1000}, {4, 2147483647L}, {0, 0}, {1, 0}, {3, 0}, {30, 0}, {-1, 0}};
  for (const auto& c : cases) EXPECT_EQ(duvirad_sysconf(c.request), c.expected) << "request " << c.request;
}

TEST(DuviradUuid, GeneratesDistinctVersion4Identifiers) {
  std::set<std::string> seen;
  for (int i = 0; i < 1000; ++i) {
    unsigned char id[16];
    ASSERT_EQ(duvirad_tbs_uuid_gen(id), 0);
    // The version sits in the high half of byte 7 because the third field is stored low byte
    // first; in network order it would be in byte 6.
    EXPECT_EQ(id[7] >> 4, 4);
    EXPECT_EQ(id[8] >> 6, 2);
    // The explicit length keeps zero bytes inside the identifier from cutting the string short.
    seen.insert(std::string(reinterpret_cast<char*>(id), 16));
  }
  EXPECT_EQ(seen.size(), 1000u);
}

TEST(DuviradUuid, RandomBytesAreNotOffered) {
  unsigned char buffer[8] = {};
  EXPECT_EQ(duvirad_sysutl_get_random_bytes(buffer, sizeof buffer), 1);
  EXPECT_EQ(std::count(buffer, buffer + 8, 0), 8);
}

class DuviradFiles : public ::testing::Test {
 protected:
  // An empty TMPDIR counts as unset. mkdtemp replaces the X characters in place, so dir_ can be
  // filled only after the call.
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/duvirad.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string path(const char* leaf) const { return dir_ + "/" + leaf; }
  // A file that cannot be opened also reads as an empty string, so an empty result does not prove
  // that the file exists.
  static std::string content(const std::string& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // The temporary stream is destroyed at the end of the statement, so the text is in the file
  // before put returns.
  static void put(const std::string& p, const std::string& text) {
    std::ofstream(p, std::ios::binary) << text;
  }

  std::string dir_;
};

struct FopenCase {
  const char* name;
  const char* existing;  // content before the open, or null for a new file
  const char* mode;
  const char* written;
  const char* expected;
};

TEST_F(DuviradFiles, FopenModesCreateEmptyOrAppend) {
  const FopenCase cases[] = {
      {"wb empties an existing file", "old content", "wb", "new", "new"},
      {"w creates a missing file", nullptr, "w", "abc", "abc"},
      {"w+b empties and allows reading", "0123456789", "w+b", "xy", "xy"},
      {"wt behaves as w", "old", "wt", "t", "t"},
      {"ab appends", "old", "ab", "+new", "old+new"},
      {"a creates a missing file", nullptr, "a", "x", "x"},
  };
  int n = 0;
  for (const FopenCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::string p = path(("f" + std::to_string(n++)).c_str());
    if (c.existing != nullptr) put(p, c.existing);
    FILE* f = duvirad_unix_nt_fopen(p.c_str(), c.mode);
    ASSERT_NE(f, nullptr) << std::strerror(errno);
    ASSERT_GE(std::fputs(c.written, f), 0);
    // Closing writes out what fputs left in the buffer, so it has to come before the content is
    // compared.
    EXPECT_EQ(duvirad_unix_nt_fclose(f), 0);
    EXPECT_EQ(content(p), c.expected);
  }
}

TEST_F(DuviradFiles, FilesCreatedForWritingAreOwnerOnly) {
  std::string p = path("private");
  FILE* f = duvirad_unix_nt_fopen(p.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  duvirad_unix_nt_fclose(f);
  struct stat st;
  ASSERT_EQ(stat(p.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

// errno is cleared before each call so that a value left by an earlier failure cannot satisfy the
// check. The bad mode is tried on a file that exists, which rules out ENOENT as the cause.
TEST_F(DuviradFiles, FopenFailuresSetErrno) {
  errno = 0;
  EXPECT_EQ(duvirad_unix_nt_fopen(path("missing").c_str(), "rb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
  put(path("present"), "x");
  errno = 0;
  EXPECT_EQ(duvirad_unix_nt_fopen(path("present").c_str(), "rb,ccs=UTF"), nullptr);
  EXPECT_EQ(errno, EINVAL);
  errno = 0;
  EXPECT_EQ(duvirad_unix_nt_fopen(path("no/such/dir").c_str(), "wb"), nullptr);
  EXPECT_EQ(errno, ENOENT);
}

TEST_F(DuviradFiles, OpenAndCloseDescriptors) {
  int fd = duvirad_unix_nt_open(path("d").c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(write(fd, "abc", 3), 3);
  EXPECT_EQ(duvirad_unix_nt_close(fd), 0);
  EXPECT_EQ(content(path("d")), "abc");
  // The stream inside content has closed again by now, so the descriptor number is unused and a
  // second close must fail.
  EXPECT_EQ(duvirad_unix_nt_close(fd), -1);
  EXPECT_EQ(errno, EBADF);
}

TEST(DuviradVersion, LineHoldsNameInThirtyThreeColumnsVersionAndBuildTime) {
  testing::internal::CaptureStdout();
  libkeshutil_print_verid();
  std::string line = testing::internal::GetCapturedStdout();
  // Keeps the fixed positions read below, index 34 and the last two characters, inside the line.
  ASSERT_GT(line.size(), 35u);
  // The 11 letters of the name are padded to 33 columns and one space follows, so the version
  // starts at index 34.
  EXPECT_EQ(line.substr(0, 34), "libkeshutil                       ");
  EXPECT_NE(line[34], ' ');
  EXPECT_EQ(line.back(), '\n');
  EXPECT_NE(line.find(" ("), std::string::npos);
  EXPECT_EQ(line[line.size() - 2], ')');
}

}  // namespace
