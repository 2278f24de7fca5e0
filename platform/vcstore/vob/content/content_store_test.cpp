// Stored contents read back whole: every size, from none to more than any one read hands out, and a file
// that no longer has the size it was stored with.
#include "platform/vcstore/vob/content/content_store.h"

#include "platform/vcstore/base/vcs_error.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>

namespace {

class ContentStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/content_store_XXXXXX";
    ASSERT_NE(mkdtemp(&templ[0]), nullptr);
    storage_ = templ;
  }
  void TearDown() override {
    if (!storage_.empty()) {
      ASSERT_EQ(std::system(("chmod -R u+w '" + storage_ + "' && rm -rf '" + storage_ + "'").c_str()), 0);
    }
  }
  std::string storage_;
};

// Bytes of every value, NUL included, in a pattern that does not repeat at block sizes.
std::string bytes_of(std::size_t size) {
  std::string text(size, '\0');
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  return text;
}

TEST_F(ContentStore, AContentReadsBackAsStored) {
  for (std::size_t size : {0u, 1u, 4095u, 4096u, 65536u, 65537u, (1u << 20) + 3u, (5u << 20) + 1u}) {
    const std::string text = bytes_of(size);
    const vcstore::StoredContent c = vcstore::store_content_bytes(storage_, text);
    EXPECT_EQ(c.size, static_cast<long long>(size));
    EXPECT_EQ(vcstore::read_content(storage_, c.hash), text) << size;
  }
}

// A content file changed behind the store's back (it is read-only, but its owner may still change it):
// read as it is now, whether shorter or longer than when it was stored.
TEST_F(ContentStore, AFileOfAnotherSizeReadsAsItIsNow) {
  struct Case {
    std::size_t stored;
    std::size_t now;
  };
  const Case cases[] = {{100000, 10}, {10, 100000}, {5000, 0}, {0, 70000}};
  for (const Case& c : cases) {
    const std::string stored = bytes_of(c.stored) + std::to_string(c.now);
    const vcstore::StoredContent content = vcstore::store_content_bytes(storage_, stored);
    const std::string path = vcstore::content_path(storage_, content.hash);
    const std::string now = bytes_of(c.now);
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, now.data(), now.size()), static_cast<ssize_t>(now.size()));
    close(fd);
    EXPECT_EQ(vcstore::read_content(storage_, content.hash), now) << c.stored << " -> " << c.now;
  }
}

// A text stored again (a file checked in as it was checked out) finds its content there and writes nothing:
// the stored file stays the one it was. One whose file has lost its size is written afresh, whole.
TEST_F(ContentStore, ATextStoredAgainKeepsItsFileUnlessTheFileLostItsSize) {
  const struct {
    std::size_t size;
    bool cut;  // the stored file cut short before the text is stored again
  } cases[] = {{1, false}, {70000, false}, {70000, true}, {5, true}};
  for (const auto& c : cases) {
    const std::string text = bytes_of(c.size) + (c.cut ? "cut" : "kept");
    const std::string path =
        vcstore::content_path(storage_, vcstore::store_content_bytes(storage_, text).hash);
    if (c.cut) {
      ASSERT_EQ(chmod(path.c_str(), 0644), 0);
      ASSERT_EQ(truncate(path.c_str(), 1), 0);
    }
    struct stat before;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    const vcstore::StoredContent again = vcstore::store_content_bytes(storage_, text);
    EXPECT_EQ(again.size, static_cast<long long>(text.size()));
    EXPECT_EQ(vcstore::content_path(storage_, again.hash), path);
    struct stat after;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, !c.cut) << c.size;
    EXPECT_EQ(vcstore::read_content(storage_, again.hash), text) << c.size;
  }
}

TEST_F(ContentStore, AMissingContentIsAnError) {
  const std::string hash(64, 'a');
  try {
    vcstore::read_content(storage_, hash);
    FAIL() << "read a missing content";
  } catch (const vcstore::VcsError& e) {
    EXPECT_EQ(e.code(), 5);
  }
}

// What stands at a content's place in the store and is no regular file is read as no content, without waiting
// for a writer (a fifo) or reading through a link.
TEST_F(ContentStore, AContentThatIsNoRegularFileIsAnError) {
  const vcstore::StoredContent real = vcstore::store_content_bytes(storage_, "real\n");
  struct Case {
    const char* what;
    std::function<int(const std::string&)> make;
  } cases[] = {
      {"a link to a stored content",
       [&](const std::string& at) {
         return symlink(vcstore::content_path(storage_, real.hash).c_str(), at.c_str());
       }},
      {"a folder", [](const std::string& at) { return mkdir(at.c_str(), 0700); }},
      {"a fifo", [](const std::string& at) { return mkfifo(at.c_str(), 0600); }},
  };
  char digit = 'a';
  for (const Case& c : cases) {
    const std::string hash(64, digit++);
    const std::string folder = storage_ + "/contents/" + hash.substr(0, 2);
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
    ASSERT_EQ(c.make(folder + "/" + hash), 0) << c.what;
    try {
      vcstore::read_content(storage_, hash);
      ADD_FAILURE() << "read " << c.what;
    } catch (const vcstore::VcsError& e) {
      EXPECT_EQ(e.code(), 5) << c.what;
    }
  }
}

// A content that a process was writing when it ended stays under its temporary name until a sweep removes it;
// one whose process still runs, and a name that does not say its process, are left alone, as are the
// stored contents.
TEST_F(ContentStore, TheSweepRemovesTheHalfStoredContentsOfEndedProcessesOnly) {
  const vcstore::StoredContent kept = vcstore::store_content_bytes(storage_, "kept\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) _exit(0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string folder = storage_ + "/contents/";
  const std::string ended = folder + ".incoming-" + std::to_string(child) + "-Ab3dEf";
  const std::string running = folder + ".incoming-" + std::to_string(getpid()) + "-Ab3dEf";
  const std::string unnamed = folder + ".incoming-Ab3dEf";
  for (const std::string& path : {ended, running, unnamed}) {
    const int fd = open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
    ASSERT_GE(fd, 0) << path;
    ASSERT_EQ(write(fd, "half", 4), 4);
    close(fd);
  }
  EXPECT_EQ(vcstore::sweep_half_stored_contents(storage_), 1);
  EXPECT_NE(access(ended.c_str(), F_OK), 0);
  EXPECT_EQ(access(running.c_str(), F_OK), 0);
  EXPECT_EQ(access(unnamed.c_str(), F_OK), 0);
  EXPECT_EQ(vcstore::read_content(storage_, kept.hash), "kept\n");
  EXPECT_EQ(vcstore::sweep_half_stored_contents(storage_ + "/none"), 0);
}

}  // namespace
