// Result codes and their texts, system errors, the libraries' own catalogue and the internal-error log.
#include "platform/vcstore/base/tbs_status.h"

#include "platform/vcstore/base/imsg.h"
#include "platform/vcstore/base/test_home.h"
#include "platform/vcstore/base/vcs_error.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>

namespace {

// The texts are compared whole. 1002 and 1052 share "Not found", so a text cannot be turned back
// into its code, and the last two cases show that a number without a text is printed in the
// answer, sign included.
TEST(TbsStatus, EveryCodeHasItsText) {
  struct Case {
    int code;
    const char* text;
  };
  const Case cases[] = {
      {0, "Success"},
      {5, "I/O error"},
      {1001, "General failure"},
      {1002, "Not found"},
      {1003, "Not an object of a VOB"},
      {1006, "Permission denied"},
      {1007, "The copy area's record of the path disagrees with the disk"},
      {1021, "Object is locked"},
      {1033, "Done with a warning"},
      {1038, "Checkouts are in the way"},
      {1042, "Object is not mastered at this replica"},
      {1052, "Not found"},
      {1062, "Out of memory"},
      {1063, "No such group"},
      {1071, "No cleartext for a directory version"},
      {1072, "Invalid use, name or length"},
      {1077, "File too large"},
      {1084, "Path name too long"},
      {4242, "Unknown error 4242"},
      {-1, "Unknown error -1"},
  };
  for (const Case& c : cases) EXPECT_STREQ(tbs_strerror(c.code), c.text) << c.code;
}

TEST(TbsStatus, SystemErrorsBecomeCodes) {
  struct Case {
    int err;
    int code;
  };
  // EXDEV has no entry in the table and so stands for the numbers that end as 1001. The expected
  // codes are plain numbers, so a changed enum value fails here.
  const Case cases[] = {{0, 0},         {ENOENT, 1002}, {ENOTDIR, 1002},      {EACCES, 1006},
                        {EPERM, 1006},  {ENOMEM, 1062}, {ENAMETOOLONG, 1084}, {EFBIG, 1077},
                        {EINVAL, 1072}, {EIO, 5},       {EWOULDBLOCK, 1021},  {EXDEV, 1001}};
  for (const Case& c : cases) EXPECT_EQ(tbs_errno2status(c.err), c.code) << c.err;
}

TEST(TbsCatalogue, TheTextsCallersPrintAreThere) {
  auto* cat = static_cast<const imsg_catalogue_t*>(_tbs_cmsg_tbs_msg_table_adr());
  EXPECT_STREQ(cat->catalogue, "tbs");
  const int used[] = {0, 2, 18, 20, 21, 24, 25, 35, 38, 39, 46, 47, 55, 77, 82, 83, 92, 140, 158, 159, 165};
  for (int index : used) {
    // The bound is asserted, not just expected, because the next line would otherwise read beyond
    // the table.
    ASSERT_LT(index, cat->count);
    EXPECT_NE(cat->texts[index], nullptr) << index;
  }
  // Strictly ascending: a repeated id fails as well as one out of order.
  for (int i = 1; i < cat->count; ++i) EXPECT_LT(cat->ids[i - 1], cat->ids[i]);
  char buf[256];
  imsg_sprintf(buf, sizeof buf, cat, 18, "/a/b", "Not found");
  EXPECT_STREQ(buf, "Unable to access \"/a/b\": Not found\n");
  EXPECT_GT(imsg_sprintf(buf, sizeof buf, cat, 39), 0);
  // At most 127 characters, so that the text and its zero byte fit in 128 bytes.
  EXPECT_LE(std::string(cat->texts[77]).size(), 127u);
}

// The log lies under the home folder, which is fresh for each test, so a test reads only the lines
// it caused itself.
class TbsIntError : public vcstore::TestHome {
 protected:
  // A log that does not exist reads as an empty text, so a missing file shows up as a failed
  // search or count in the test.
  std::string log_text() {
    std::ifstream in(home_ + "/log/internal_errors.log");
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
};

TEST_F(TbsIntError, EachErrorIsOneLineAndErrnoStays) {
  // Set beforehand to a known value, since the file calls behind the logging could overwrite it.
  errno = EACCES;
  tbs_log_int_error("WQRC", _tbs_cmsg_tbs_msg_table_adr(), 35, "wqw_wqase.cpp", 120);
  EXPECT_EQ(errno, EACCES);
  // Here the message is given as a format, with -1 in the place of the index; the 9 after the line
  // number 7 fills its "%d". The text has a line break inside and one at its end.
  tbs_log_int_error("wqw_lib", "sync mode \"%d\".\nsecond line\n", -1, "ws_sync.cpp", 7, 9);
  std::string log = log_text();
  // Two calls must leave exactly two line breaks, although the second message brought two of its
  // own: the inner one becomes a space.
  ASSERT_EQ(std::count(log.begin(), log.end(), '\n'), 2) << log;
  std::string first = log.substr(0, log.find('\n'));
  // Keeps its closing line break, so the search below also proves that nothing follows the message
  // on its line.
  std::string second = log.substr(log.find('\n') + 1);
  EXPECT_NE(first.find(" WQRC wqw_wqase.cpp:120: Internal error detected."), std::string::npos) << first;
  EXPECT_NE(second.find(" wqw_lib ws_sync.cpp:7: sync mode \"9\". second line\n"), std::string::npos)
      << second;
  struct stat info {};
  ASSERT_EQ(stat((home_ + "/log/internal_errors.log").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// A call that fails for a reason of no result code of its own logs the call's name and the failure's text.
TEST_F(TbsIntError, AFailedCallLogsItsNameAndTheFailure) {
  // A runtime_error is neither a VcsError nor a bad_alloc, so vcs_call passes it to
  // vcs_call_failed, which logs its text.
  EXPECT_EQ(vcstore::vcs_call("some_call", []() -> int { throw std::runtime_error("database is locked"); }),
            1001);
  // An int is no std::exception: it reaches the last handler, which has no text to pass on, hence
  // "unknown failure" in the log.
  EXPECT_EQ(vcstore::vcs_call("other_call", []() -> int { throw 42; }), 1001);
  const std::string log = log_text();
  EXPECT_NE(log.find(": some_call: database is locked\n"), std::string::npos) << log;
  EXPECT_NE(log.find(": other_call: unknown failure\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("cannot be loaded"), std::string::npos) << log;
}

}  // namespace
