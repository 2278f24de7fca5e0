// Metering only records.
#include "platform/vcstore/base/client_meters.h"

#include <gtest/gtest.h>

namespace {

TEST(ClientMeters, CallsAreRecordedInOrder) {
  // The record belongs to the whole process and may already hold lines from other tests, so only
  // the growth from here on counts.
  size_t before = vcstore::metering_record().size();
  ASSERT_EQ(client_meters_start_program("wqrpc", 0, nullptr, 0), 0);
  client_meters_region_t main_region = client_meters_create_region("main");
  ASSERT_NE(main_region, nullptr);
  EXPECT_EQ(client_meters_enter_region(main_region), 0);
  EXPECT_EQ(client_meters_exit_region(main_region), 0);
  EXPECT_EQ(client_meters_exit_region(nullptr), 0);
  EXPECT_EQ(client_meters_finish_program(), 0);
  std::vector<std::string> lines = vcstore::metering_record();
  // Six calls add just four lines: creating the region and exiting a null region record nothing.
  ASSERT_GE(lines.size(), before + 4);
  std::vector<std::string> last(lines.end() - 4, lines.end());
  EXPECT_EQ(last, (std::vector<std::string>{"start wqrpc", "enter main", "exit main", "finish"}));
}

}  // namespace
