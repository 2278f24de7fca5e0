// The sample server of the wire tests serves its installation where the run says: from SQLite files, or
// from a copy of the template database on the tests' cluster when TAV_TEST_BACKEND=postgres, so that the
// second run of the wire tests never falls back to the files unnoticed.
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

TEST(SampleServerHome, TheRealServerServesTheSampleFromWhereTheRunSays) {
  const bool on_postgres = zrstore::TestHome::on_postgres();
  zrrpc_test::SampleServerProcess server;
  ASSERT_TRUE(server.started()) << server.standard_error();
  bool files = false;
  for (const auto& entry : std::filesystem::directory_iterator(server.home()))
    files = files || entry.path().extension() == ".zrdb";
  EXPECT_EQ(files, !on_postgres);
  EXPECT_EQ(std::filesystem::exists(server.home() + "/installation.pg"), on_postgres);
  // The home holds nothing else the server could serve, so that a logon answered is one from there.
  EXPECT_EQ(server.login({"SAMPL/DEFCT", "alice", "sample-alice"}).size(), 16u);
}

}  // namespace
