// Product folders lie inside the home and are made owner-only; words cannot lead out of the home.
#include "platform/vcstore/base/tbs_product.h"

#include "platform/vcstore/base/test_home.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <string>

namespace {

class ProductFolders : public vcstore::TestHome {};

TEST_F(ProductFolders, EachCallGivesItsFolderInsideTheHome) {
  char buf[1024];
  struct Case {
    const char* name;
    int result;
    std::string path;
  };
  ASSERT_EQ(tbs_product_dir("web/bin", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), home_ + "/product/web/bin");
  // Without a word the base folder itself is the answer.
  ASSERT_EQ(tbs_product_dir(nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), home_ + "/product");
  ASSERT_EQ(tbs_product_config_dir("wqweb", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), home_ + "/config/wqweb");
  ASSERT_EQ(tbs_product_log_dir(buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), home_ + "/log");
  ASSERT_EQ(ks_hostdata_dir("wqweb", "obsolete_filter", buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), home_ + "/hostdata/wqweb/obsolete_filter");
  struct stat info {};
  ASSERT_EQ(stat((home_ + "/hostdata/wqweb").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  // The path of the file is handed back, but only its folder is made.
  EXPECT_NE(stat((home_ + "/hostdata/wqweb/obsolete_filter").c_str(), &info), 0);
  // A backslash in a word separates folders and comes back as "/".
  ASSERT_EQ(ks_hostdata_dir("wqweb\\users", nullptr, buf, sizeof buf), 0);
  EXPECT_EQ(std::string(buf), home_ + "/hostdata/wqweb/users");
}

TEST_F(ProductFolders, WordsThatLeaveTheHomeAreRefused) {
  char buf[1024];
  // Both separators are tried, at the start and around "..". "a/../../x" shows that a ".." is
  // refused behind an ordinary segment too.
  const char* words[] = {"..", "../x", "a/../../x", "/etc", "\\etc", "a\\..\\..\\b"};
  for (const char* w : words) {
    EXPECT_EQ(tbs_product_dir(w, buf, sizeof buf), 1072) << w;
    // The file part must obey the same rule as the word.
    EXPECT_EQ(ks_hostdata_dir("wqweb", w, buf, sizeof buf), 1072) << w;
  }
  char tiny[8];
  // The home's path with "/log" does not fit into 8 bytes; the call answers with a code instead of
  // a cut path.
  EXPECT_EQ(tbs_product_log_dir(tiny, sizeof tiny), 1084);
  EXPECT_EQ(tbs_product_comp_test(0x10), 0x10u);
}

}  // namespace
