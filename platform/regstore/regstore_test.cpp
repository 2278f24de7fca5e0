/*
 * Runs the public calls of the store against a real SQLite file and checks their return codes,
 * sizes and order. The fixture points DUVIRAD_REGISTRY_FILE at a path in a new directory before
 * each test, so the roots lead to a store that does not exist yet. The tests then build their keys
 * from the roots through create(), read values back through query(), and close their handles
 * themselves. Because the setting belongs to the whole process, tests of this fixture cannot run
 * side by side in threads of one process.
 */
#include "platform/regstore/regstore.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Each test gets a store file of its own in a fresh directory.
class RegStore : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/regstore.XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs the writable string, which
    // afterwards holds the real path.
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The directory "sub" is not made here, so the first write has to make the parent directory as
    // well as the file.
    file_ = dir_ + "/sub/registry.sqlite";
    setenv("DUVIRAD_REGISTRY_FILE", file_.c_str(), 1);
  }
  void TearDown() override {
    unsetenv("DUVIRAD_REGISTRY_FILE");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Gives back a handle with all rights, which the caller must close. On failure it is null and
  // the test goes on, since EXPECT does not stop it.
  reg_key_t create(reg_key_t parent, const char* path) {
    reg_key_t key = nullptr;
    EXPECT_EQ(reg_create_key(parent, path, REG_ACCESS_ALL, &key), ERROR_SUCCESS) << path;
    return key;
  }

  // Asks twice, first for the size alone and then for the data in a buffer of exactly that size.
  // Any error of the first call reads as "<missing>", not only an absent value.
  static std::string query(reg_key_t key, const char* name, uint32_t* type = nullptr) {
    uint32_t size = 0;
    if (reg_query_value(key, name, type, nullptr, &size) != ERROR_SUCCESS) return "<missing>";
    std::string data(size, '\0');
    EXPECT_EQ(reg_query_value(key, name, type, data.data(), &size), ERROR_SUCCESS);
    return data;
  }

  std::string dir_, file_;
};

TEST_F(RegStore, MissingStoreReadsAsEmptyAndIsNotCreatedByReading) {
  reg_key_t key = nullptr;
  EXPECT_EQ(reg_open_key(REG_ROOT_LOCAL_MACHINE, "Software", REG_ACCESS_READ, &key), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_query_value(REG_ROOT_CURRENT_USER, "x", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  char name[16];
  uint32_t size = sizeof name;
  EXPECT_EQ(reg_enum_key(REG_ROOT_LOCAL_MACHINE, 0, name, &size), ERROR_NO_MORE_ITEMS);
  // An empty path gives a handle to the root itself, which needs no row and so opens without a
  // store.
  ASSERT_EQ(reg_open_key(REG_ROOT_LOCAL_MACHINE, "", REG_ACCESS_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(reg_close_key(key), ERROR_SUCCESS);
  // Comes last so that it covers all the reads above.
  EXPECT_NE(access(file_.c_str(), F_OK), 0);
}

TEST_F(RegStore, StoreFileIsMadeOwnerOnlyByTheFirstWrite) {
  reg_key_t key = create(REG_ROOT_LOCAL_MACHINE, "Software");
  reg_close_key(key);
  struct stat st;
  ASSERT_EQ(stat(file_.c_str(), &st), 0);
  // The mask 0077 picks the permission bits of group and others, all of which must be clear.
  EXPECT_EQ(st.st_mode & 0077, 0u);
}

struct ValueCase {
  const char* name;
  uint32_t type;
  std::string data;
};

// Data is stored as plain bytes whatever its type, so the cases carry explicit lengths to keep
// embedded and trailing zeros. "Empty" covers data of length zero, and the case with an empty name
// covers the default value.
TEST_F(RegStore, ValuesOfEveryTypeRoundTrip) {
  const uint32_t number = 0x01020304;
  const ValueCase cases[] = {
      {"Text", REG_SZ, std::string("hello\0", 6)},
      {"Expand", REG_EXPAND_SZ, std::string("%HOME%\\x\0", 9)},
      {"Number", REG_DWORD, std::string(reinterpret_cast<const char*>(&number), 4)},
      {"BigEndian", REG_DWORD_BIG_ENDIAN, std::string("\x01\x02\x03\x04", 4)},
      {"List", REG_MULTI_SZ, std::string("a\0bc\0\0", 6)},
      {"Bytes", REG_BINARY, std::string("\0\xff\0", 3)},
      {"Empty", REG_BINARY, std::string()},
      {"", REG_SZ, std::string("default\0", 8)},
  };
  reg_key_t key = create(REG_ROOT_CURRENT_USER, "Software\\Test");
  for (const ValueCase& c : cases)
    ASSERT_EQ(reg_set_value(key, c.name, c.type, c.data.data(), uint32_t(c.data.size())), ERROR_SUCCESS)
        << c.name;
  reg_close_key(key);
  // Reopened in another spelling, which must lead to the same key, and through a new handle, so
  // the values come from the file.
  ASSERT_EQ(reg_open_key(REG_ROOT_CURRENT_USER, "software\\TEST", REG_ACCESS_READ, &key), ERROR_SUCCESS);
  for (const ValueCase& c : cases) {
    // 99 is none of the types used here, so a call that leaves the type unset is noticed.
    uint32_t type = 99;
    EXPECT_EQ(query(key, c.name, &type), c.data) << c.name;
    EXPECT_EQ(type, c.type) << c.name;
  }
  EXPECT_EQ(query(key, "TEXT"), std::string("hello\0", 6)) << "value names ignore case";
  reg_close_key(key);
}

TEST_F(RegStore, QueryReportsSizeAndRefusesTooSmallBuffers) {
  reg_key_t key = create(REG_ROOT_LOCAL_MACHINE, "K");
  ASSERT_EQ(reg_set_value(key, "v", REG_BINARY, "123456", 6), ERROR_SUCCESS);
  uint32_t size = 0, type = 0;
  EXPECT_EQ(reg_query_value(key, "v", &type, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(type, REG_BINARY);
  // Filled with a known letter to show that a value of 6 bytes leaves a buffer of 4 entirely
  // untouched instead of filling it partly.
  char small[4] = {'x', 'x', 'x', 'x'};
  size = sizeof small;
  EXPECT_EQ(reg_query_value(key, "v", nullptr, small, &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(std::string(small, 4), "xxxx");
  EXPECT_EQ(reg_query_value(key, "missing", nullptr, nullptr, &size), ERROR_FILE_NOT_FOUND);
  reg_close_key(key);
}

TEST_F(RegStore, CreateMakesMissingLevelsAndRootsAreSeparate) {
  reg_key_t first = create(REG_ROOT_LOCAL_MACHINE, "A");
  reg_close_key(first);
  // The first level differs from the existing key only in case, so it must be found and not made
  // again.
  reg_key_t deep = create(REG_ROOT_LOCAL_MACHINE, "a\\B\\c");
  ASSERT_EQ(reg_set_value(deep, "v", REG_SZ, "x", 2), ERROR_SUCCESS);
  reg_close_key(deep);
  reg_key_t key = nullptr;
  // A third spelling must reach the same key at every level.
  EXPECT_EQ(reg_open_key(REG_ROOT_LOCAL_MACHINE, "A\\b\\C", REG_ACCESS_READ, &key), ERROR_SUCCESS);
  reg_close_key(key);
  EXPECT_EQ(reg_open_key(REG_ROOT_CURRENT_USER, "A", REG_ACCESS_READ, &key), ERROR_FILE_NOT_FOUND);
  char name[8];
  uint32_t size = sizeof name;
  EXPECT_EQ(reg_enum_key(REG_ROOT_LOCAL_MACHINE, 0, name, &size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "A") << "the first spelling of a level is kept";
  size = sizeof name;
  // No second entry: "a" did not become a key beside "A".
  EXPECT_EQ(reg_enum_key(REG_ROOT_LOCAL_MACHINE, 1, name, &size), ERROR_NO_MORE_ITEMS);
}

TEST_F(RegStore, EnumerationListsKeysByNameAndValuesInCreationOrder) {
  reg_key_t key = create(REG_ROOT_CURRENT_USER, "E");
  // Made out of name order, so a listing in order of creation would fail the check below.
  for (const char* sub : {"zeta", "Alpha", "mid"}) reg_close_key(create(key, sub));
  for (const char* v : {"second", "first", "third"})
    ASSERT_EQ(reg_set_value(key, v, REG_SZ, v, uint32_t(std::strlen(v) + 1)), ERROR_SUCCESS);
  // Rewriting a value keeps its place.
  ASSERT_EQ(reg_set_value(key, "second", REG_DWORD, "\x02\0\0\0", 4), ERROR_SUCCESS);

  std::vector<std::string> keys;
  for (uint32_t i = 0;; ++i) {
    char name[32];
    uint32_t size = sizeof name;
    // `size` is set afresh in each round because the call replaces the room with the length of the
    // name.
    long rc = reg_enum_key(key, i, name, &size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    EXPECT_EQ(size, std::strlen(name));
    keys.push_back(name);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "mid", "zeta"}));

  std::vector<std::string> values;
  for (uint32_t i = 0;; ++i) {
    char name[32], data[32];
    uint32_t name_size = sizeof name, data_size = sizeof data, type = 0;
    long rc = reg_enum_value(key, i, name, &name_size, &type, data, &data_size);
    if (rc == ERROR_NO_MORE_ITEMS) break;
    ASSERT_EQ(rc, ERROR_SUCCESS);
    values.push_back(std::string(name) + ":" + std::to_string(type) + ":" + std::to_string(data_size));
  }
  // Each entry is name:type:size. "second" was rewritten as a REG_DWORD (4) of 4 bytes and is
  // still first; "first" is a REG_SZ (1) of 5 letters and the zero, so 6.
  EXPECT_EQ(values, (std::vector<std::string>{"second:4:4", "first:1:6", "third:1:6"}));

  // "Alpha" needs 6 characters with its zero, so 3 are too few.
  char tiny[3];
  uint32_t size = sizeof tiny;
  EXPECT_EQ(reg_enum_key(key, 0, tiny, &size), ERROR_MORE_DATA);
  reg_close_key(key);
}

// The order of the steps matters: C can go only after its subkey G has gone, while a value in C
// does not hold it back. The handle `child` stays open past the deletion of its key to show what
// later calls through it return.
TEST_F(RegStore, DeletingValuesAndKeys) {
  reg_key_t parent = create(REG_ROOT_LOCAL_MACHINE, "P");
  reg_key_t child = create(parent, "C");
  reg_close_key(create(child, "G"));
  ASSERT_EQ(reg_set_value(child, "v", REG_SZ, "1", 2), ERROR_SUCCESS);

  EXPECT_EQ(reg_delete_value(child, "v"), ERROR_SUCCESS);
  EXPECT_EQ(reg_delete_value(child, "v"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(reg_delete_key(parent, "C"), ERROR_ACCESS_DENIED) << "a key with subkeys stays";
  // The name may be a path, so a deeper key can be deleted from a handle further up.
  EXPECT_EQ(reg_delete_key(parent, "C\\G"), ERROR_SUCCESS);
  EXPECT_EQ(reg_delete_key(parent, "C\\G"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(reg_set_value(child, "w", REG_SZ, "2", 2), ERROR_SUCCESS);
  EXPECT_EQ(reg_delete_key(parent, "C"), ERROR_SUCCESS);
  // The key is looked for before the value, so the error tells of the deleted key and not of a
  // missing value.
  EXPECT_EQ(reg_query_value(child, "w", nullptr, nullptr, nullptr), ERROR_KEY_DELETED);
  EXPECT_EQ(reg_set_value(child, "w", REG_SZ, "2", 2), ERROR_KEY_DELETED);
  // The values went with the key: a new key of that name starts empty.
  reg_key_t again = create(parent, "C");
  EXPECT_EQ(reg_query_value(again, "w", nullptr, nullptr, nullptr), ERROR_FILE_NOT_FOUND);
  for (reg_key_t k : {parent, child, again}) reg_close_key(k);
}

TEST_F(RegStore, HandlesOpenedForReadingCannotWrite) {
  reg_close_key(create(REG_ROOT_LOCAL_MACHINE, "R"));
  reg_key_t key = nullptr;
  // REG_ACCESS_READ is 0x20019, which contains neither the bit for setting values (0x2) nor the
  // one for making subkeys (0x4).
  ASSERT_EQ(reg_open_key(REG_ROOT_LOCAL_MACHINE, "R", REG_ACCESS_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(reg_set_value(key, "v", REG_SZ, "1", 2), ERROR_ACCESS_DENIED);
  EXPECT_EQ(reg_delete_value(key, "v"), ERROR_ACCESS_DENIED);
  reg_key_t sub = nullptr;
  EXPECT_EQ(reg_create_key(key, "S", REG_ACCESS_ALL, &sub), ERROR_ACCESS_DENIED);
  reg_close_key(key);
}

TEST_F(RegStore, KeyTimeFollowsChangesOfValuesAndSubkeys) {
  reg_key_t key = create(REG_ROOT_LOCAL_MACHINE, "T");
  timespec t0, t1, t2;
  ASSERT_EQ(reg_query_key_time(key, &t0), ERROR_SUCCESS);
  // The pause of 2 ms lets the clock move on, so that the later time is strictly greater.
  usleep(2000);
  ASSERT_EQ(reg_set_value(key, "v", REG_SZ, "1", 2), ERROR_SUCCESS);
  ASSERT_EQ(reg_query_key_time(key, &t1), ERROR_SUCCESS);
  usleep(2000);
  // The new subkey marks its parent as changed, although no value of the parent was touched.
  reg_close_key(create(key, "sub"));
  ASSERT_EQ(reg_query_key_time(key, &t2), ERROR_SUCCESS);
  auto ns = [](const timespec& t) { return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec; };
  // A created key carries its time of creation, unlike a root row, which starts at 0.
  EXPECT_GT(ns(t0), 0);
  EXPECT_GT(ns(t1), ns(t0));
  EXPECT_GT(ns(t2), ns(t1));
  reg_close_key(key);
}

TEST_F(RegStore, OnlyTheLocalMachineCanBeConnected) {
  char host[256] = {};
  // The array is zeroed and one byte is held back, so the name is terminated in any case.
  gethostname(host, sizeof host - 1);
  const struct {
    const char* machine;
    long expected;
  } cases[] = {{nullptr, ERROR_SUCCESS},
               {"", ERROR_SUCCESS},
               {host, ERROR_SUCCESS},
               {"localhost", ERROR_SUCCESS},
               {"\\\\localhost", ERROR_SUCCESS},
               {"elsewhere.invalid", ERROR_BAD_NETPATH}};
  for (const auto& c : cases) {
    reg_key_t key = nullptr;
    EXPECT_EQ(reg_connect_registry(c.machine, REG_ROOT_CURRENT_USER, &key), c.expected)
        << (c.machine ? c.machine : "(none)");
    if (c.expected == ERROR_SUCCESS) {
      // The root value itself comes back, so there is no handle to close.
      EXPECT_EQ(key, REG_ROOT_CURRENT_USER);
    }
  }
}

}  // namespace
