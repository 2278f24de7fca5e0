/*
 * Checks the configuration functions by calling them through their public header and comparing
 * return codes, stored bytes and sizes. Store tests share a fixture that makes a temporary
 * directory and points DUVIRAD_REGISTRY_FILE at a file in it before the test body runs, so what
 * one test writes is not seen by the next. Its helpers read, write and probe through the same
 * public functions. The product identity is state of the whole process: tests here rely on the
 * built-in one, and the variant without a product is checked in a child run of this program.
 * Tables of cases run in one store file and therefore clear their values between rounds.
 */
#include "lib/pellutil/duvirad_ntregy.h"

#include <gtest/gtest.h>

#include <unistd.h>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "lib/pellutil/run_self.h"

namespace {

// The common key is fixed on first use for the whole process, so another product identity is checked in
// a fresh run of this program: with KESH_NTREGY_CHILD set it runs that check before any test.
int check_identity_without_product() {
  // Must come before the first call that asks for a common key. With a null product the company
  // argument is not taken, so the default company stays, the product becomes empty and "V2"
  // replaces the version key.
  duvirad_ntregy_set_product_type(nullptr, nullptr, "V2");
  // 64 is DUVIRAD_NTREGY_NAME_MAX plus the terminating zero, the least room
  // duvirad_ntregy_get_product_type needs for a text.
  char company[64], product[64], version[64];
  duvirad_ntregy_get_product_type(company, product, version);
  // The checks return different numbers from 2 to 5, so the result tells which one failed; 0 is
  // success.
  if (std::string(company) != "Sorvik" || product[0] != '\0' || std::string(version) != "V2") return 2;
  // An empty product removes its whole level: the path has one backslash between company and
  // version key, not two with nothing between them.
  if (std::string(duvirad_ntregy_get_common_key()) != "\\Software\\Sorvik\\V2") return 3;
  if (std::string(duvirad_ntregy_get_common_key_mfc_style()) != "Sorvik\\V2") return 4;
  // Later changes no longer reach the keys.
  duvirad_ntregy_set_product_type("Other", "Thing", nullptr);
  // The getters above have already built the keys, so this still gives the first path although the
  // identity has been replaced.
  return std::string(duvirad_ntregy_get_common_key()) == "\\Software\\Sorvik\\V2" ? 0 : 5;
}

// A constant at namespace scope is initialised before main runs, which puts the check ahead of the
// tests that would fix the common key with the default identity. The variable's text is not used.
const int k_child_run = kesh_test::child_check(
    "KESH_NTREGY_CHILD", [](const std::string&) { return check_identity_without_product(); });

int run_child() { return kesh_test::run_self({"KESH_NTREGY_CHILD=1"}); }

// Each test works in a store file of its own.
class NtRegy : public ::testing::Test {
 protected:
  // mkdtemp replaces the six X's in place, so it needs the writable characters of `pattern`, and
  // `dir_` is copied from it only afterwards. A failed ASSERT leaves SetUp, and the test body is
  // then not run.
  void SetUp() override {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ntregy.XXXXXX";
    ASSERT_NE(mkdtemp(pattern.data()), nullptr);
    dir_ = pattern;
    // The final 1 replaces a value already in the environment, so a store file configured by the
    // caller is not used by the tests.
    setenv("DUVIRAD_REGISTRY_FILE", (dir_ + "/registry.sqlite").c_str(), 1);
  }
  void TearDown() override {
    // Unset before the directory goes, so the variable does not point into a removed directory
    // between tests.
    unsetenv("DUVIRAD_REGISTRY_FILE");
    std::system(("rm -rf '" + dir_ + "'").c_str());
  }

  // Returns the text, or the error code in angle brackets, so one string comparison covers both:
  // "<2>" means ERROR_FILE_NOT_FOUND. The buffer is zeroed and its last byte held back from the
  // call, which ends the text in every case. The remaining 8191 bytes just hold the longest list,
  // 8190 characters and its zero.
  static std::string text_param(duvirad_ntregy_param_t param) {
    char buffer[8192] = {};
    uint32_t size = sizeof buffer - 1;
    long rc = duvirad_ntregy_get_param(param, &size, buffer, nullptr);
    return rc == ERROR_SUCCESS ? std::string(buffer) : "<" + std::to_string(rc) + ">";
  }
  // A failed ASSERT returns from this helper only; the calling test records the failure and goes
  // on. ASSERT macros also need a function that returns void.
  static void set_text_param(duvirad_ntregy_param_t param, const std::string& text) {
    ASSERT_EQ(duvirad_ntregy_set_param(param, text.c_str(), nullptr), ERROR_SUCCESS);
  }
  // Opening the key is the probe, and the handle is closed again at once. An error of whatever
  // kind counts as "not there".
  static bool key_exists(reg_key_t root, const std::string& path) {
    reg_key_t key = nullptr;
    if (duvirad_ntregy_get_handle(root, path.c_str(), REG_ACCESS_READ, &key) != ERROR_SUCCESS) return false;
    duvirad_ntregy_close_key(key);
    return true;
  }

  // Empty until SetUp has made the directory; TearDown deletes what it names.
  std::string dir_;
};

// Passes only while nothing in this process has set another product type before the keys are first
// built. The second form drops "\Software\" together with its leading backslash, leaving three
// levels.
TEST(NtRegyIdentity, DefaultCommonKeyHasFourLevels) {
  EXPECT_STREQ(duvirad_ntregy_get_common_key(), "\\Software\\Sorvik\\Wiqmar\\CurrentVersion");
  EXPECT_STREQ(duvirad_ntregy_get_common_key_mfc_style(), "Sorvik\\Wiqmar\\CurrentVersion");
}

TEST(NtRegyIdentity, WithoutProductTheProductLevelIsMissing) { EXPECT_EQ(run_child(), 0); }

// The rows are a sample of the table. The last one passes the count itself, one past the last
// valid parameter, which must give REG_NONE instead of reading beyond the table.
TEST(NtRegyTables, ParametersKeepTheirTypes) {
  const struct {
    duvirad_ntregy_param_t param;
    uint32_t type;
  } cases[] = {{NTREGY_SORVIK_REGY, REG_SZ},
               {NTREGY_PRODUCT_INFO_KEYS, REG_MULTI_SZ},
               {NTREGY_NO_PERSISTENT_VOB_POPUP, REG_DWORD},
               {NTREGY_PERSISTENT_VOBS, REG_SZ},
               {NTREGY_CREDMAP_ALLOWED_DOMAIN_LIST, REG_MULTI_SZ},
               {NTREGY_DOMAIN_MAPPING_ENABLED_USER, REG_DWORD},
               {NTREGY_DOMAIN_MAPPING_KEYWORD, REG_SZ},
               {NTREGY_DISABLE_UNICODE_LONG_PATH, REG_DWORD},
               {NTREGY_WQ_GROUP_IS_PRIVILEGED, REG_DWORD},
               {NTREGY_PARAM_COUNT, REG_NONE}};
  for (const auto& c : cases) EXPECT_EQ(duvirad_ntregy_get_datatype(c.param), c.type) << c.param;
  // Parameters are numbered by position, so adding or removing one shifts those after it. The
  // fixed totals make such a change show up here.
  EXPECT_EQ(int(NTREGY_PARAM_COUNT), 65);
  EXPECT_EQ(int(NTREGY_ZVFS_PARAM_COUNT), 51);
}

TEST_F(NtRegy, ValueCreatedUnderAPathWithOnlyItsFirstLevelMakesTheRest) {
  reg_key_t key = nullptr;
  // The size of a text includes its terminating zero: "1" takes 2 bytes.
  ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_LOCAL_MACHINE, "\\Top", "v", "1", 2, REG_SZ, &key),
            ERROR_SUCCESS);
  duvirad_ntregy_close_key(key);
  const uint32_t number = 42;
  // Only "\Top" exists now, so "Mid" and "Low" have to be created on the way. With a null key
  // pointer the function closes the key itself.
  ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_LOCAL_MACHINE, "\\Top\\Mid\\Low", "n", &number, 4, REG_DWORD,
                                        nullptr),
            ERROR_SUCCESS);
  EXPECT_TRUE(key_exists(REG_ROOT_LOCAL_MACHINE, "\\Top\\Mid"));
  uint32_t read = 0, size = sizeof read;
  // The two leading backslashes are skipped, so this finds the key written above. `size` goes in
  // as the room and comes back as the value's length.
  ASSERT_EQ(duvirad_ntregy_get_value(REG_ROOT_LOCAL_MACHINE, "\\\\Top\\Mid\\Low", "n", &read, &size, &key),
            ERROR_SUCCESS);
  EXPECT_EQ(read, 42u);
  EXPECT_EQ(size, 4u);
  // The open key was handed over: it can be enumerated and must be closed by the caller.
  char name[16];
  uint32_t name_size = sizeof name, type = 0;
  char data[8];
  uint32_t data_size = sizeof data;
  ASSERT_EQ(duvirad_ntregy_enum_value(key, 0, name, &name_size, &type, data, &data_size), ERROR_SUCCESS);
  EXPECT_STREQ(name, "n");
  EXPECT_EQ(type, REG_DWORD);
  // The key holds one value, at index 0; index 1 is past the end, which is reported by a code of
  // its own and not as a missing file.
  EXPECT_EQ(duvirad_ntregy_enum_value(key, 1, name, &name_size, &type, data, &data_size),
            ERROR_NO_MORE_ITEMS);
  EXPECT_EQ(duvirad_ntregy_close_key(key), ERROR_SUCCESS);
  EXPECT_EQ(duvirad_ntregy_get_handle(REG_ROOT_LOCAL_MACHINE, nullptr, REG_ACCESS_READ, &key),
            ERROR_INVALID_PARAMETER);
}

TEST_F(NtRegy, CreateReadEnumerateDeleteRoundTrip) {
  // Written in an order that is neither the sorted one nor byte order. The listing below must
  // ignore case: comparing bytes would put "alpha" last, after "Beta" and "Gamma".
  const char* subkeys[] = {"Beta", "alpha", "Gamma"};
  for (const char* s : subkeys) {
    std::string path = std::string("\\Software\\RoundTrip\\") + s;
    ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_CURRENT_USER, path.c_str(), "Name", s,
                                          uint32_t(std::strlen(s) + 1), REG_SZ, nullptr),
              ERROR_SUCCESS);
  }
  reg_key_t key = nullptr;
  ASSERT_EQ(duvirad_ntregy_get_handle(REG_ROOT_CURRENT_USER, "\\Software\\RoundTrip", REG_ACCESS_READ, &key),
            ERROR_SUCCESS);
  std::vector<std::string> names;
  char name[32];
  // Enumeration ends at the first code other than success. Deletions wait until the loop is over,
  // because removing a subkey would move the later ones to lower indexes.
  for (uint32_t i = 0; duvirad_ntregy_enum_subkeys(key, i, name, sizeof name) == ERROR_SUCCESS; ++i)
    names.push_back(name);
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Beta", "Gamma"}));
  duvirad_ntregy_close_key(key);

  for (const char* s : subkeys) {
    std::string path = std::string("\\Software\\RoundTrip\\") + s;
    char text[16] = {};
    uint32_t size = sizeof text;
    ASSERT_EQ(duvirad_ntregy_get_value(REG_ROOT_CURRENT_USER, path.c_str(), "Name", text, &size, nullptr),
              ERROR_SUCCESS);
    EXPECT_STREQ(text, s);
    // Deleting the value leaves its key in place: the read that follows fails for the value, yet
    // the key can still be deleted after it.
    EXPECT_EQ(duvirad_ntregy_del_value(REG_ROOT_CURRENT_USER, path.c_str(), "Name"), ERROR_SUCCESS);
    EXPECT_EQ(duvirad_ntregy_get_value(REG_ROOT_CURRENT_USER, path.c_str(), "Name", text, &size, nullptr),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(duvirad_ntregy_del_key(REG_ROOT_CURRENT_USER, path.c_str()), ERROR_SUCCESS);
    EXPECT_FALSE(key_exists(REG_ROOT_CURRENT_USER, path));
  }
  // A key that is already gone gives the same code as a missing value.
  EXPECT_EQ(duvirad_ntregy_del_key(REG_ROOT_CURRENT_USER, "\\Software\\RoundTrip\\alpha"),
            ERROR_FILE_NOT_FOUND);
  // Only the last level of a path is deleted, so the parent remains even with its three subkeys
  // removed.
  EXPECT_TRUE(key_exists(REG_ROOT_CURRENT_USER, "\\Software\\RoundTrip"));
}

TEST_F(NtRegy, ReadTerminatorsStayInsideTheCallersBuffer) {
  const char list[] = "ab\0cd\0";  // a list of texts stored without its final empty text
  // Size 6 covers "ab", zero, "cd", zero and leaves out the zero the compiler adds to the literal.
  // The path also works without a leading backslash.
  ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_LOCAL_MACHINE, "K", "L", list, 6, REG_MULTI_SZ, nullptr),
            ERROR_SUCCESS);
  // Filled with 'x' to show exactly which bytes are written: 0 to 5 are the value, 6 is the added
  // zero, 7 stays untouched. The returned size remains 6 because the added zero is not counted.
  char roomy[8];
  std::memset(roomy, 'x', sizeof roomy);
  uint32_t size = sizeof roomy;
  ASSERT_EQ(duvirad_ntregy_get_value(REG_ROOT_LOCAL_MACHINE, "K", "L", roomy, &size, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(size, 6u);
  EXPECT_EQ(roomy[6], '\0') << "the list is ended";
  EXPECT_EQ(roomy[7], 'x');

  // Both members are char arrays, so `guard` follows `data` without padding, and a zero written
  // one byte too far lands in guard[0].
  struct {
    char data[6];
    char guard[2];
  } exact;
  std::memset(&exact, 'x', sizeof exact);
  size = sizeof exact.data;
  ASSERT_EQ(duvirad_ntregy_get_value(REG_ROOT_LOCAL_MACHINE, "K", "L", exact.data, &size, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(exact.guard[0], 'x') << "no zero written past a full buffer";

  // Enumeration ends its data separately from a plain read, so the full buffer is tried here as
  // well, with the guard filled again first.
  reg_key_t key = nullptr;
  ASSERT_EQ(duvirad_ntregy_get_handle(REG_ROOT_LOCAL_MACHINE, "K", REG_ACCESS_READ, &key), ERROR_SUCCESS);
  char name[4];
  uint32_t name_size = sizeof name, type = 0;
  std::memset(&exact, 'x', sizeof exact);
  size = sizeof exact.data;
  ASSERT_EQ(duvirad_ntregy_enum_value(key, 0, name, &name_size, &type, exact.data, &size), ERROR_SUCCESS);
  EXPECT_EQ(exact.guard[0], 'x');
  duvirad_ntregy_close_key(key);
}

TEST_F(NtRegy, ParametersLieUnderTheCommonKeyOfTheirRoot) {
  set_text_param(NTREGY_PRODUCT_HOME, "/opt/product");
  const uint32_t on = 1;
  ASSERT_EQ(duvirad_ntregy_set_param(NTREGY_CONNECTED, &on, nullptr), ERROR_SUCCESS);
  const std::string common = duvirad_ntregy_get_common_key();
  char text[32] = {};
  uint32_t size = sizeof text;
  EXPECT_EQ(
      duvirad_ntregy_get_value(REG_ROOT_LOCAL_MACHINE, common.c_str(), "ProductHome", text, &size, nullptr),
      ERROR_SUCCESS);
  EXPECT_STREQ(text, "/opt/product");
  // "/opt/product" has 12 characters, and the zero makes 13.
  EXPECT_EQ(size, 13u) << "a text is stored with its terminating zero";
  uint32_t number = 0;
  size = sizeof number;
  EXPECT_EQ(
      duvirad_ntregy_get_value(REG_ROOT_CURRENT_USER, common.c_str(), "Connected", &number, &size, nullptr),
      ERROR_SUCCESS);
  EXPECT_EQ(number, 1u);
  // The two roots are separate trees: the same path and value name under the local machine finds
  // nothing, because this parameter belongs to the current user.
  EXPECT_EQ(
      duvirad_ntregy_get_value(REG_ROOT_LOCAL_MACHINE, common.c_str(), "Connected", &number, &size, nullptr),
      ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(duvirad_ntregy_del_param(NTREGY_PRODUCT_HOME, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(text_param(NTREGY_PRODUCT_HOME), "<2>");
  // Names under ".invalid" are reserved and never resolve. A named machine must be the local one;
  // "localhost" below is accepted and reads the same store as a null name.
  EXPECT_EQ(duvirad_ntregy_get_param(NTREGY_CONNECTED, &size, &number, "elsewhere.invalid"),
            ERROR_BAD_NETPATH);
  EXPECT_EQ(duvirad_ntregy_get_param(NTREGY_CONNECTED, &size, &number, "localhost"), ERROR_SUCCESS);
}

TEST_F(NtRegy, ProductInfoTextIsStoredAsAListOfItsLines) {
  // Newlines end the entries and the tab is dropped as not printable, so the entries are "x" and
  // "yz".
  ASSERT_EQ(duvirad_ntregy_update_product_info_keys("x\ny\tz\n", nullptr), ERROR_SUCCESS);
  char list[32];
  uint32_t size = sizeof list;
  ASSERT_EQ(duvirad_ntregy_get_param(NTREGY_PRODUCT_INFO_KEYS, &size, list, nullptr), ERROR_SUCCESS);
  // Built with an explicit length because the list has zeros inside. The six bytes are 'x', zero,
  // 'y', 'z', zero and the zero of the closing empty text.
  EXPECT_EQ(std::string(list, size), std::string("x\0yz\0\0", 6));
}

TEST_F(NtRegy, ModificationTimeOfTheCommonKeyFollowsWrites) {
  timespec before{}, after{};
  // In a new store the common key does not exist until a parameter is written, so there is no time
  // to report.
  EXPECT_EQ(duvirad_ntregy_get_common_key_modtime(&before, nullptr), ERROR_FILE_NOT_FOUND);
  set_text_param(NTREGY_REGION, "r1");
  ASSERT_EQ(duvirad_ntregy_get_common_key_modtime(&before, nullptr), ERROR_SUCCESS);
  // Two milliseconds keep the two writes from getting the same time stamp, which the strict
  // comparison below would reject.
  usleep(2000);
  set_text_param(NTREGY_REGION, "r2");
  ASSERT_EQ(duvirad_ntregy_modtime_product_info_keys(&after, nullptr), ERROR_SUCCESS);
  EXPECT_TRUE(after.tv_sec > before.tv_sec ||
              (after.tv_sec == before.tv_sec && after.tv_nsec > before.tv_nsec));
  timespec same{};
  // No write lies between this call and the previous one, so equal times show that both functions
  // report the same key and that reading does not change its time.
  ASSERT_EQ(duvirad_ntregy_modtime_wqrgy_keys(&same, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(same.tv_sec, after.tv_sec);
  EXPECT_EQ(same.tv_nsec, after.tv_nsec);
}

TEST_F(NtRegy, GeometryRoundTripsAsFourNumbers) {
  // The negative y checks that the sign survives being stored as text; the numbers are kept in one
  // value, "Geometry", separated by spaces.
  ASSERT_EQ(duvirad_ntregy_set_app_geometry("viewer", 10, -20, 640, 480, nullptr), ERROR_SUCCESS);
  long x = 0, y = 0, w = 0, h = 0;
  ASSERT_EQ(duvirad_ntregy_get_app_geometry("viewer", &x, &y, &w, &h, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(x, 10);
  EXPECT_EQ(y, -20);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
  char text[64] = {};
  uint32_t size = sizeof text;
  ASSERT_EQ(duvirad_ntregy_get_app_param("viewer", "Geometry", &size, text, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(text, "10 -20 640 480");

  // The third word is not a number, so reading must fail as a whole with ERROR_INVALID_DATA.
  ASSERT_EQ(duvirad_ntregy_set_app_param("viewer", "Geometry", REG_SZ, "1 2 three 4", nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(duvirad_ntregy_get_app_geometry("viewer", &x, &y, &w, &h, nullptr), ERROR_INVALID_DATA);
  // The call has no length argument. The accepted types are a fixed-size number or texts that mark
  // their own end, while binary data does neither.
  EXPECT_EQ(duvirad_ntregy_set_app_param("viewer", "Raw", REG_BINARY, "x", nullptr), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(duvirad_ntregy_get_app_geometry("nobody", &x, &y, &w, &h, nullptr), ERROR_FILE_NOT_FOUND);
}

TEST_F(NtRegy, RecentViewsPutTheNewestFirstWithinTheMaximum) {
  // In the second case "a" moves to the front, giving "a,b,c", and a maximum of 2 cuts that to
  // "a,b". In the last one the new view makes six entries, so the oldest, "f", drops off the end.
  const struct {
    const char* name;
    const char* before;
    const char* tag;
    uint32_t max;  // 0: not set, the default of 5 is written
    const char* after;
  } cases[] = {
      {"moves an existing view to the front", "b,a,c", "a", 0, "a,b,c"},
      {"keeps at most the maximum", "b,a,c", "a", 2, "a,b"},
      {"starts a list", nullptr, "v", 0, "v"},
      {"default maximum is five", "b,c,d,e,f", "a", 0, "a,b,c,d,e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share one store file, so both values are cleared first. The results are ignored
    // because on the first round there is nothing to delete.
    duvirad_ntregy_del_param(NTREGY_RECENTLY_USED_VIEWS, nullptr);
    duvirad_ntregy_del_param(NTREGY_RECENTLY_USED_VIEWS_MAX_LEN, nullptr);
    if (c.before != nullptr) set_text_param(NTREGY_RECENTLY_USED_VIEWS, c.before);
    if (c.max != 0) {
      ASSERT_EQ(duvirad_ntregy_set_param(NTREGY_RECENTLY_USED_VIEWS_MAX_LEN, &c.max, nullptr), ERROR_SUCCESS);
    }
    ASSERT_EQ(duvirad_ntregy_add_to_recent_views(c.tag), ERROR_SUCCESS);
    EXPECT_EQ(text_param(NTREGY_RECENTLY_USED_VIEWS), c.after);
    uint32_t max = 0, size = sizeof max;
    // Adding a view also writes the default when no maximum was stored, so the value can be read
    // even in the cases that did not set it.
    ASSERT_EQ(duvirad_ntregy_get_param(NTREGY_RECENTLY_USED_VIEWS_MAX_LEN, &size, &max, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(max, c.max != 0 ? c.max : 5u);
  }
}

TEST_F(NtRegy, ListEntriesAreAddedAndRemovedExactly) {
  // Leaves room for a comma and 189 more characters before the limit of 8190; the tag in the last
  // case is longer. The string must outlive the table, which keeps a pointer to its characters.
  const std::string long_tag(8000, 'v');
  // An `after` of "" means the value still exists as an empty text; a deleted value would read
  // back as "<2>". Removing "B" from "a,b" succeeds and changes nothing, since tags compare with
  // case.
  const struct {
    const char* name;
    duvirad_ntregy_param_t param;
    const char* before;
    long (*edit)(const char*);
    const char* tag;
    long expected_rc;
    std::string after;
  } cases[] = {
      {"remove the last entry", NTREGY_RECENTLY_USED_VIEWS, "a,b,c", duvirad_ntregy_del_from_recent_views,
       "c", 0, "a,b"},
      {"remove the first entry", NTREGY_RECENTLY_USED_VIEWS, "a,b,c", duvirad_ntregy_del_from_recent_views,
       "a", 0, "b,c"},
      {"remove the only entry", NTREGY_PERSISTENT_VOBS, "\\vob", duvirad_ntregy_remove_persistent_vob,
       "\\vob", 0, ""},
      {"a missing tag changes nothing", NTREGY_PERSISTENT_VOBS, "a,b", duvirad_ntregy_remove_persistent_vob,
       "B", 0, "a,b"},
      {"removing a VOB without a tag empties the list", NTREGY_PERSISTENT_VOBS, "a,b",
       duvirad_ntregy_remove_persistent_vob, nullptr, 0, ""},
      {"add a VOB", NTREGY_PERSISTENT_VOBS, "a", duvirad_ntregy_add_persistent_vob, "b", 0, "a,b"},
      {"add the first VOB", NTREGY_PERSISTENT_VOBS, nullptr, duvirad_ntregy_add_persistent_vob, "a", 0, "a"},
      {"a VOB already listed is not added again", NTREGY_PERSISTENT_VOBS, "a,b",
       duvirad_ntregy_add_persistent_vob, "a", 0, "a,b"},
      {"tags compare with case", NTREGY_PERSISTENT_VOBS, "a", duvirad_ntregy_add_persistent_vob, "A", 0,
       "a,A"},
      {"a list may not grow past 8190 characters", NTREGY_PERSISTENT_VOBS, long_tag.c_str(),
       duvirad_ntregy_add_persistent_vob,
       "x234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890123456789012345678901234567890"
       "1234567890123456789012345678901234567890123456789012345678901234567890",
       ERROR_MORE_DATA, long_tag},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    duvirad_ntregy_del_param(c.param, nullptr);
    if (c.before != nullptr) set_text_param(c.param, c.before);
    EXPECT_EQ(c.edit(c.tag), c.expected_rc);
    // Checked after failures too: a refused addition must leave the old list whole, not cut or
    // partly extended.
    EXPECT_EQ(text_param(c.param), c.after);
  }
}

TEST_F(NtRegy, ServerTypeDeletionAcceptsAMissingValue) {
  // In a new store neither the value nor its key exists, and both count as already deleted.
  EXPECT_EQ(duvirad_ntregy_del_rgy_svrtype(nullptr), ERROR_SUCCESS);
  set_text_param(NTREGY_SERVER_TYPE, "server");
  EXPECT_EQ(duvirad_ntregy_del_rgy_svrtype(nullptr), ERROR_SUCCESS);
  EXPECT_EQ(text_param(NTREGY_SERVER_TYPE), "<2>");
}

TEST_F(NtRegy, RegistryPasswordIsNotKept) {
  // Given contents so that a refused read can be seen to leave the caller's buffer alone.
  char buffer[32] = "unchanged";
  EXPECT_EQ(duvirad_ntregy_set_rgy_passwd("secret", nullptr), ERROR_NOT_SUPPORTED);
  EXPECT_EQ(duvirad_ntregy_get_rgy_passwd(buffer, sizeof buffer, nullptr), ERROR_NOT_SUPPORTED);
  EXPECT_STREQ(buffer, "unchanged");
  // The refused write must not leave even an empty Security key behind.
  EXPECT_FALSE(
      key_exists(REG_ROOT_LOCAL_MACHINE, std::string(duvirad_ntregy_get_common_key()) + "\\Security"));
}

TEST_F(NtRegy, ProductTreeIsRemovedUpToSoftware) {
  const std::string common = duvirad_ntregy_get_common_key();
  set_text_param(NTREGY_REGION, "r");
  ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_LOCAL_MACHINE, (common + "\\Security").c_str(), "x", "1", 2,
                                        REG_SZ, nullptr),
            ERROR_SUCCESS);
  // A sibling of the company key. It must survive, which shows that removal climbs from Security
  // to "Sorvik" and goes no further.
  ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_LOCAL_MACHINE, "\\Software\\Neighbour", "x", "1", 2, REG_SZ,
                                        nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(duvirad_ntregy_del_wiqmar_tree(nullptr), ERROR_SUCCESS);
  // The version key goes although it still holds the Region value: subkeys stop the removal,
  // values do not.
  EXPECT_FALSE(key_exists(REG_ROOT_LOCAL_MACHINE, "\\Software\\Sorvik"));
  EXPECT_TRUE(key_exists(REG_ROOT_LOCAL_MACHINE, "\\Software\\Neighbour"));
  EXPECT_EQ(text_param(NTREGY_REGION), "<2>");
}

TEST_F(NtRegy, ProductTreeRemovalStopsAtALevelThatHoldsOtherKeys) {
  const std::string common = duvirad_ntregy_get_common_key();
  set_text_param(NTREGY_REGION, "r");
  // A second version beside the current one keeps the "Wiqmar" level in use. Removal takes the
  // current version key, stops there and still reports success; no Security key exists here
  // either.
  ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_LOCAL_MACHINE, "\\Software\\Sorvik\\Wiqmar\\OlderVersion",
                                        "x", "1", 2, REG_SZ, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(duvirad_ntregy_del_wiqmar_tree(nullptr), ERROR_SUCCESS);
  EXPECT_FALSE(key_exists(REG_ROOT_LOCAL_MACHINE, common));
  EXPECT_TRUE(key_exists(REG_ROOT_LOCAL_MACHINE, "\\Software\\Sorvik\\Wiqmar\\OlderVersion"));
}

TEST_F(NtRegy, FileSystemParametersHaveDefaultsAndInstallRules) {
  // `type` decides which expected default applies: `text` for REG_SZ, `number` for REG_DWORD. The
  // other one is a filler.
  const struct {
    duvirad_zvfs_param_t param;
    uint32_t type;
    const char* text;
    uint32_t number;
    bool installed;
  } cases[] = {
      {NTREGY_ZVFS_ACENABLED, REG_DWORD, nullptr, 1, false},
      {NTREGY_ZVFS_AUDITBUFSIZ, REG_DWORD, nullptr, 16384, true},
      {NTREGY_ZVFS_XNSUFFIX, REG_SZ, "@@", 0, false},
      {NTREGY_ZVFS_LOGDIR, REG_SZ, "\\DosDevices\\C:\\zvfslogs", 0, true},
      {NTREGY_ZVFS_DRIVE, REG_SZ, "M", 0, true},
      {NTREGY_ZVFS_VIEW_NETNAME, REG_SZ, "view", 0, true},
      {NTREGY_ZVFS_ULOGDIR, REG_SZ, "C:\\zvfslogs", 0, true},
      {NTREGY_ZVFS_QRBDWKP, REG_DWORD, nullptr, 371, true},
      {NTREGY_ZVFS_AGE_CVP_TIME_SEC, REG_DWORD, nullptr, 172800, false},
      {NTREGY_ZVFS_OTHERHASHTAB_SZ, REG_DWORD, nullptr, 0, true},
      {NTREGY_ZVFS_TOT_ALLOCATION_KUNITS, REG_DWORD, nullptr, 160000, true},
      {NTREGY_ZVFS_CTXT_ATIME_REFRESH, REG_DWORD, nullptr, 3600, false},
      {NTREGY_ZVFS_ZVFS_VIEW_ATTACH_MUP, REG_DWORD, nullptr, 0, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.param);
    EXPECT_EQ(duvirad_ntregy_get_zvfs_datatype(c.param), c.type);
    EXPECT_EQ(duvirad_ntregy_should_install_default_zvfs_param(c.param), c.installed ? 1 : 0);
    char buffer[64] = {};
    if (c.type == REG_SZ) {
      // The exact room counts the terminating zero: "M" needs 2 bytes, so 1 must be refused and 2
      // accepted.
      uint32_t exact = uint32_t(std::strlen(c.text) + 1);
      EXPECT_EQ(duvirad_ntregy_get_default_param(c.param, buffer, exact - 1), 1);
      ASSERT_EQ(duvirad_ntregy_get_default_param(c.param, buffer, exact), ERROR_SUCCESS);
      EXPECT_STREQ(buffer, c.text);
    } else {
      // A number needs all 4 bytes; with 3 nothing may be cut, and the call returns 1.
      EXPECT_EQ(duvirad_ntregy_get_default_param(c.param, buffer, 3), 1);
      uint32_t number = 0;
      ASSERT_EQ(duvirad_ntregy_get_default_param(c.param, &number, 4), ERROR_SUCCESS);
      EXPECT_EQ(number, c.number);
    }
  }
}

TEST_F(NtRegy, FileSystemParametersAreWrittenUnderTheDriverKey) {
  const uint32_t timeout = 600;
  ASSERT_EQ(duvirad_ntregy_set_zvfs_param(NTREGY_ZVFS_IDLEVIEW_TIMEOUT, &timeout, nullptr), ERROR_SUCCESS);
  ASSERT_EQ(duvirad_ntregy_set_zvfs_param(NTREGY_ZVFS_DRIVE, "Z", nullptr), ERROR_SUCCESS);
  // The two ways of writing treat this parameter differently: setting it is an error, while
  // writing its default reports success but stores nothing, as the failed read further down shows.
  EXPECT_EQ(duvirad_ntregy_set_zvfs_param(NTREGY_ZVFS_XNSUFFIX, "##", nullptr), ERROR_BAD_ARGUMENTS);
  ASSERT_EQ(duvirad_ntregy_default_zvfs_param(NTREGY_ZVFS_MAJOR, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(duvirad_ntregy_default_zvfs_param(NTREGY_ZVFS_XNSUFFIX, nullptr), ERROR_SUCCESS);

  uint32_t number = 0, size = sizeof number;
  // Reads by the full path instead of the parameter function, so that the key and value name
  // themselves are checked.
  ASSERT_EQ(duvirad_ntregy_get_value(REG_ROOT_LOCAL_MACHINE,
                                     "\\SYSTEM\\CurrentControlSet\\Services\\zvfs\\Parameters",
                                     "idleview_timeout", &number, &size, nullptr),
            ERROR_SUCCESS);
  EXPECT_EQ(number, 600u);
  size = sizeof number;
  // Buffer comes before size here, the reverse of duvirad_ntregy_get_param.
  ASSERT_EQ(duvirad_ntregy_get_zvfs_param(NTREGY_ZVFS_MAJOR, &number, &size, nullptr), ERROR_SUCCESS);
  EXPECT_EQ(number, 200u);
  char text[8] = {};
  // `size` is both room and result, so it is set again before a read into another buffer.
  size = sizeof text;
  ASSERT_EQ(duvirad_ntregy_get_zvfs_param(NTREGY_ZVFS_DRIVE, text, &size, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(text, "Z");
  size = sizeof text;
  EXPECT_EQ(duvirad_ntregy_get_zvfs_param(NTREGY_ZVFS_XNSUFFIX, text, &size, nullptr), ERROR_FILE_NOT_FOUND);
  // "Z" was stored under Parameters; the installed variant looks under InstallParameters and does
  // not fall back to the other key.
  EXPECT_EQ(duvirad_ntregy_get_installed_zvfs_param(NTREGY_ZVFS_DRIVE, text, &size, nullptr),
            ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(duvirad_ntregy_create_value(REG_ROOT_LOCAL_MACHINE,
                                        "\\SYSTEM\\CurrentControlSet\\Services\\zvfs\\InstallParameters",
                                        "drive", "Y", 2, REG_SZ, nullptr),
            ERROR_SUCCESS);
  size = sizeof text;
  ASSERT_EQ(duvirad_ntregy_get_installed_zvfs_param(NTREGY_ZVFS_DRIVE, text, &size, nullptr), ERROR_SUCCESS);
  EXPECT_STREQ(text, "Y");
  EXPECT_EQ(duvirad_ntregy_del_zvfs_param(NTREGY_ZVFS_DRIVE), ERROR_SUCCESS);
  size = sizeof text;
  // "Y" is still stored under InstallParameters, so this also shows that the normal read does not
  // fall back to the installed value.
  EXPECT_EQ(duvirad_ntregy_get_zvfs_param(NTREGY_ZVFS_DRIVE, text, &size, nullptr), ERROR_FILE_NOT_FOUND);
}

}  // namespace
