/*
 * Captures both output streams around the logging and version calls to check where each line goes,
 * its exact form and that errno survives.
 */
#include "lib/tavrpcsvc/svc/svc_log.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <regex>
#include <string>

namespace {

TEST(RuntimeDiagnostics, LinesGoToStandardErrorAndTheVersionLineToStandardOutput) {
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  ks_svc_log("svc_enablecache: %s %s", "cache already enabled", " ");
  // Set by hand so that the error text appended to the next line is known.
  errno = ECONNRESET;
  ks_svc_log_syserr("ks_svc_run: - select failed");
  EXPECT_EQ(errno, ECONNRESET);
  int n = libtavrpcsvc_print_verid();
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "svc_enablecache: cache already enabled  \n"
            "ks_svc_run: - select failed: Connection reset by peer\n");
  EXPECT_EQ(n, static_cast<int>(out.size()));
  // The 12-character name is padded to 33 columns, which gives 21 spaces, and the format adds one
  // more: 22. The day may begin with a space, as __DATE__ pads days below 10.
  EXPECT_TRUE(std::regex_match(
      out, std::regex("libtavrpcsvc {22}[0-9.]+ \\([A-Z][a-z]{2} [ 0-9]{2} [0-9]{4} [0-9:]{8}\\)\n")))
      << out;
}

}  // namespace
