// The process id that staged files and notes carry: this process's own, in a child made by fork too.
#include "platform/vcstore/base/file_io.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

namespace {

// Whether `name` is a staged file name of the process `pid`.
bool staged_by(const std::string& name, long long pid) {
  const std::string start = "staged_" + std::to_string(pid) + "_";
  return name.compare(0, start.size(), start) == 0 && name.size() > start.size();
}

TEST(FileIo, StagedNamesCarryTheIdOfTheProcessThatMadeThemAfterAForkToo) {
  const long long parent = static_cast<long long>(getpid());
  ASSERT_EQ(vcstore::process_id(), parent);
  const std::string first = vcstore::staged_file_name();
  EXPECT_TRUE(staged_by(first, parent)) << first;
  EXPECT_NE(vcstore::staged_file_name(), first) << "a name given twice";
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const long long me = static_cast<long long>(getpid());
    _exit(vcstore::process_id() == me && staged_by(vcstore::staged_file_name(), me) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the child named its files by its parent's id";
  EXPECT_EQ(vcstore::process_id(), parent);
}

}  // namespace
