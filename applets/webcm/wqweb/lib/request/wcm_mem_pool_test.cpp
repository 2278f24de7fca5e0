/*
 * Checks the pool against real storage, real files and a second process. Tables of cases drive the
 * flex arrays, the growing text buffer and the string joining, with a new pool for each case. The
 * remaining tests follow a pool through free() and through its last release(), then the file lock,
 * first between a forked child and its parent and then at the limit of the lock name's length.
 */
#include "applets/webcm/wqweb/lib/request/wcm_mem_pool.h"

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/request/wcm_storage_area.h"
#include "applets/webcm/wqweb/lib/wqweb_test_support.h"

namespace {

// Reads one 32-bit word of the header kept with a flex array: 0 is the element size, 1 the
// capacity and 2 the increment, as the checks below expect.
uint32_t header_word(void* array, int word) { return wcm_flex_header(array)[word]; }

struct FlexCase {
  const char* name;
  unsigned elem_size;
  int initial_count;
  int increment;
  uint32_t capacity;  // after flex_alloc
  int index;          // then flex_ensure_room(array, index)
  bool same_pointer;
  uint32_t grown_capacity;
};

TEST(WcmMemPool, FlexArraysAllocateAndGrowByTheirIncrement) {
  // Writing at an index needs a capacity of index + 1, rounded up to the increment: index 23 with
  // increment 5 needs 24 and gets 25, and index 64 with increment 32 needs 65 and gets 96.
  const FlexCase cases[] = {
      {"empty array grows to one increment", 4, 0, 8, 0, 0, false, 8},
      {"last slot fits", 12, 64, 32, 64, 63, true, 64},
      {"one past the end grows by one increment", 12, 64, 32, 64, 64, false, 96},
      {"far past the end grows to the next multiple", 8, 10, 5, 10, 23, false, 25},
      {"initial count rounds up to the increment", 4, 10, 4, 12, 11, true, 12},
      {"increment below 1 counts as 1", 4, 10, 0, 10, 10, false, 11},
      {"negative increment counts as 1", 2, 3, -5, 3, 3, false, 4},
  };
  for (const FlexCase& c : cases) {
    SCOPED_TRACE(c.name);
    WCM_MemPool pool;
    char* array = static_cast<char*>(pool.flex_alloc(c.elem_size, c.initial_count, c.increment));
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(header_word(array, 0), c.elem_size);
    EXPECT_EQ(header_word(array, 1), c.capacity);
    // The header is expected to hold the increment after its correction to at least 1, not the
    // argument as passed.
    const uint32_t increment = c.increment < 1 ? 1 : static_cast<uint32_t>(c.increment);
    EXPECT_EQ(header_word(array, 2), increment);
    // A mark in the fourth word, which neither call is given a value for, shows further down that
    // growth carries the whole header over.
    wcm_flex_header(array)[3] = 0xC0FFEE;
    // Fills the full capacity, not just the initial count, so the comparison after growth covers
    // the rounded-up slots too. A capacity of 0 writes nothing.
    for (uint32_t i = 0; i < c.capacity * c.elem_size; ++i) {
      array[i] = static_cast<char>(i * 7);
    }

    char* grown = static_cast<char*>(pool.flex_ensure_room(array, c.index));
    ASSERT_NE(grown, nullptr);
    EXPECT_EQ(grown == array, c.same_pointer);
    EXPECT_EQ(header_word(grown, 0), c.elem_size);
    EXPECT_EQ(header_word(grown, 1), c.grown_capacity);
    EXPECT_EQ(header_word(grown, 2), increment);
    EXPECT_EQ(header_word(grown, 3), 0xC0FFEEu);
    // The old array can still be read here because growth leaves the old block in the pool.
    EXPECT_EQ(std::memcmp(grown, array, c.capacity * c.elem_size), 0);
    // The whole grown capacity is usable (ASan checks the last byte).
    grown[c.grown_capacity * c.elem_size - 1] = 1;
  }
}

struct RoomCase {
  const char* name;
  const char* text;  // NULL for no buffer
  unsigned size;
  unsigned need;
  unsigned extra;
  bool same_buffer;
  unsigned new_size;
};

TEST(WcmMemPool, EnsureRoomGrowsByTheNeedPlusSlack) {
  // A new size is the text, the need, 1 for the terminator and the slack: 0 + 20 + 1 + 256 = 277
  // without a buffer, and 0 + 1 + 1 + 4 = 6 for the empty text. The slack plays no part when the
  // text already fits.
  const RoomCase cases[] = {
      {"no buffer yet", nullptr, 0, 20, 256, false, 277},
      {"room enough", "abc", 10, 6, 256, true, 10},
      {"exactly enough", "abc", 10, 6, 0, true, 10},
      {"one byte short", "abc", 10, 7, 256, false, 267},
      {"empty text in a full buffer", "", 1, 1, 4, false, 6},
  };
  for (const RoomCase& c : cases) {
    SCOPED_TRACE(c.name);
    WCM_MemPool pool;
    char* buf = nullptr;
    if (c.text != nullptr) {
      buf = pool.charalloc(c.size);
      std::strcpy(buf, c.text);
    }
    // A copy, because ensure_room changes its size argument through a reference.
    unsigned size = c.size;
    char* result = pool.ensure_room(buf, size, c.need, c.extra);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result == buf, c.same_buffer);
    EXPECT_EQ(size, c.new_size);
    if (c.text != nullptr) {
      EXPECT_STREQ(result, c.text);
    }
    result[size - 1] = '\0';  // the whole size is the caller's
  }
}

struct StrcatCase {
  const char* name;
  int count;
  const char* a;
  const char* b;
  const char* c;
  const char* expected;
};

TEST(WcmMemPool, StrcatJoinsItsStringsInOrder) {
  const StrcatCase cases[] = {
      {"three with an empty one", 3, "a", "", "bc", "abc"},
      {"count zero", 0, "x", "y", "z", ""},
      {"count one ignores the rest", 1, "only", "y", "z", "only"},
      {"three full", 3, "path/", "to", "/file", "path/to/file"},
  };
  for (const StrcatCase& c : cases) {
    SCOPED_TRACE(c.name);
    WCM_MemPool pool;
    // Passes three strings in each case; the count alone decides how many are read.
    EXPECT_STREQ(pool.strcat(c.count, c.a, c.b, c.c), c.expected);
  }
}

TEST(WcmMemPool, BlocksCopyGrowAndSurviveUntilFree) {
  WCM_MemPool pool;
  char* s = pool.strdup("request");
  EXPECT_STREQ(s, "request");
  unsigned char* zeros = static_cast<unsigned char*>(pool.calloc(64));
  for (int i = 0; i < 64; ++i) {
    EXPECT_EQ(zeros[i], 0) << i;
  }
  // The old size of 8 is the seven characters of "request" and the terminator, so the copy is a
  // complete string.
  char* grown = static_cast<char*>(pool.realloc(s, 8, 4096));
  EXPECT_STREQ(grown, "request");
  EXPECT_STREQ(s, "request");  // the old block stays
  grown[4095] = 'x';
  EXPECT_NE(pool.realloc(nullptr, 0, 16), nullptr);
  EXPECT_NE(pool.get_area(), nullptr);

  // Ends the life of s, zeros and grown; nothing below may read them.
  pool.free();
  // Emptied, not ended: the pool hands out blocks again, many more than one chunk's worth.
  for (int i = 0; i < 1000; ++i) {
    char* again = pool.strdup("after free");
    ASSERT_STREQ(again, "after free");
  }
}

// A pool whose destruction the test can see.
class WatchedPool : public WCM_MemPool {
 public:
  explicit WatchedPool(bool* gone) : gone_(gone) {}
  // Runs from the `delete this` in release() because the base destructor is virtual. The flag must
  // outlive the pool.
  ~WatchedPool() override { *gone_ = true; }

 private:
  bool* gone_;
};

TEST(WcmMemPool, ReleaseDeletesThePoolWhenTheLastHolderLetsGo) {
  bool gone = false;
  WCM_MemPool* pool = new WatchedPool(&gone);
  // The count goes from 1 to 2 here, back to 1 at the first release and to 0 at the second.
  pool->addref();
  pool->release();
  EXPECT_FALSE(gone);
  pool->strdup("still usable");
  pool->release();
  EXPECT_TRUE(gone);
}

// Two processes and one data file: the child holds the file's lock through read_file; the parent's write_file
// gives up after ten scaled attempts and leaves the file alone; the child's write_file with its lock id
// writes and releases, after which the parent can write again.
TEST(WcmMemPool, LockFileKeepsASecondProcessFromWriting) {
  wqweb_test::ScratchHome home;
  const std::string path = home.path() + "/session.dat";
  { std::ofstream(path) << "original"; }

  // One byte in each direction sets the order: the child reports that it holds the lock, and the
  // parent reports that its own attempt is over.
  int to_child[2];
  int to_parent[2];
  ASSERT_EQ(pipe(to_child), 0);
  ASSERT_EQ(pipe(to_parent), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    close(to_child[1]);
    close(to_parent[0]);
    int code = 0;
    {
      // The inner block ends the pool's life before _exit, which would not run its destructor.
      WCM_MemPool pool;
      int lock_id = -1;
      char* data = pool.read_file(path.c_str(), false, true, lock_id);
      // The child reports through its exit code instead of test assertions: 1 for a failed locked
      // read, 2 for a broken pipe exchange, 3 for a failed write.
      code = data == nullptr || std::strcmp(data, "original") != 0 || lock_id < 0 ? 1 : 0;
      char go = code == 0 ? 'y' : 'n';
      if (write(to_parent[1], &go, 1) != 1 || read(to_child[0], &go, 1) != 1) {
        code = 2;
      }
      if (code == 0 && !pool.write_file(path.c_str(), "from the holder", false, lock_id)) {
        code = 3;
      }
    }
    // Leaves without the exit handlers and stream flushing that the forked copy of the test
    // program would otherwise repeat.
    _exit(code);
  }
  // With its own copies of these ends closed, the parent's read returns 0 if the child dies early,
  // instead of waiting forever.
  close(to_child[0]);
  close(to_parent[1]);
  char ready = 0;
  ASSERT_EQ(read(to_parent[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'y');

  WCM_MemPool pool;
  const auto before = std::chrono::steady_clock::now();
  // The negative id makes write_file try for a lock of its own, which the child is holding.
  EXPECT_FALSE(pool.write_file(path.c_str(), "from the other", false, -1));
  const auto waited = std::chrono::steady_clock::now() - before;
  // Ten attempts, each followed by one scaled second.
  EXPECT_GE(waited, std::chrono::duration<double>(10 * wqweb_test::k_time_scale));
  EXPECT_EQ(home.read("session.dat"), "original");

  const char go = 'y';
  ASSERT_EQ(write(to_child[1], &go, 1), 1);
  int status = 0;
  // Waiting for the child to end guarantees that its write is finished before the file is read
  // below.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(home.read("session.dat"), "from the holder");

  EXPECT_TRUE(pool.write_file(path.c_str(), "free again", false, -1));
  EXPECT_EQ(home.read("session.dat"), "free again");
  close(to_child[1]);
  close(to_parent[0]);
}

// A data-file path whose lock name would not fit 1024 bytes gets no lock (and no shortened lock name).
TEST(WcmMemPool, PathTooLongForItsLockNameIsRefused) {
  wqweb_test::ScratchHome home;
  // Home, slash and filler make 1019 characters, which with ".pid" and the terminator fill the
  // 1024 bytes; the added "g" is one too many.
  const std::string fits = home.path() + "/" + std::string(1019 - home.path().size() - 1, 'f');
  const std::string too_long = fits + "g";
  WCM_MemPool pool;
  EXPECT_LT(pool.lock_file(too_long.c_str()), 0);
  EXPECT_FALSE(pool.write_file(too_long.c_str(), "x", false, -1));
  // Starts at a valid-looking id, so the negative value checked afterwards must come from
  // read_file.
  int lock_id = 7;
  EXPECT_EQ(pool.read_file(too_long.c_str(), false, true, lock_id), nullptr);
  EXPECT_LT(lock_id, 0);

  // An ordinary path takes and releases its lock, and no lock file stays behind.
  const int id = pool.lock_file((home.path() + "/d").c_str());
  EXPECT_GE(id, 0);
  pool.unlock_file((home.path() + "/d").c_str(), id);
  EXPECT_TRUE(pool.write_file((home.path() + "/d").c_str(), "data", false, -1));
  EXPECT_EQ(home.read("d"), "data");
  EXPECT_EQ(access((home.path() + "/d.pid").c_str(), F_OK), -1);
}

}  // namespace
