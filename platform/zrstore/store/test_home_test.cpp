// The test homes put the store where the run says: in SQLite files, or on the tests' PostgreSQL cluster when
// TAV_TEST_BACKEND=postgres, so that a run on the cluster never falls back to the files unnoticed.
#include "platform/zrstore/store/test_home.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace zrstore {
namespace {

TEST(TestHome, TheSampleAndABuiltInstallationLiveWhereTheRunSays) {
  const bool on_postgres = TestHome::on_postgres();
  SampleHome sample;
  TestHome built;
  built.build("<installation><dbset name='S'><userdb name='U'/></dbset></installation>");
  const TestHome* homes[] = {&sample, &built};
  for (const TestHome* home : homes) {
    EXPECT_EQ(std::filesystem::exists(home->path() + "/installation.pg"), on_postgres) << home->path();
    EXPECT_EQ(std::filesystem::exists(home->path() + "/installation.zrdb"), !on_postgres) << home->path();
  }
  zr_store_set_home(sample.path());
  EXPECT_EQ(sample_logon(u"alice")->GetUserLoginName(), u"alice");
}

}  // namespace
}  // namespace zrstore
