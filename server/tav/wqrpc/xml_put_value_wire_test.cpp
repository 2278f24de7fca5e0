// What an XML value of put_props costs the real program, read from its peak resident size, for a view's
// configuration: entity references cost nothing (a document type is refused before anything it declares is
// read), and a large value (a long text, comment or CDATA section beside the rules) costs at most five times
// its size, the bytes of its record and its text included, and is put.
#include "server/tav/wqrpc/props/repository_props_wire_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "server/tav/common/request_memory_test_support.h"

namespace {

using namespace wqrpc_test;

constexpr int32_t kView = 5;
constexpr int32_t kConfigSpec = 60;
// The least budget of a parse, which entity references must stay within.
constexpr long long kBudgetFloor = 32ll << 20;
constexpr std::size_t kLargeValue = 4u << 20;

std::string config_spec(const tavcommon_test::XmlShape& shape) {
  return tavcommon_test::xml_document(
      shape, "w:config-spec", "<w:config-spec xmlns:w=\"http://tav.example.net/TEAM/WQ\"",
      "<w:config-spec-element>select * checkedout\nselect * latest /trunk\n</w:config-spec-element>",
      "</w:config-spec>");
}

// bob's server; the sanitizer's build keeps no freed memory aside, so that the server's peak shows what it
// holds.
class XmlPutValueOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    ASSERT_TRUE(bob_.start(
        site_, "bob",
        {"ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") + ":quarantine_size_mb=0"}));
    view_ = view_uuid_target(SiteIds(site_.home()).view_uuid("bob_base"));
  }

  SampleSite site_;
  UserServer bob_;
  std::string view_;
};

TEST_F(XmlPutValueOverTheWire, EntityReferencesAreRefusedBeforeTheyCostMemory) {
  for (const tavcommon_test::XmlShape& shape : tavcommon_test::entity_shapes()) {
    SCOPED_TRACE(shape.what);
    const tavcommon_test::PeakRise peak(bob_.pid());
    const PutOutcome outcome = bob_.put(kView, view_, {xml_value(kConfigSpec, config_spec(shape))});
    ASSERT_EQ(outcome.messages.size(), 1u);
    EXPECT_NE(outcome.messages[0].find("document type declarations are refused"), std::string::npos)
        << outcome.messages[0];
    EXPECT_GE(peak.bytes(), 0);
    EXPECT_LE(peak.bytes(), kBudgetFloor);
  }
}

TEST_F(XmlPutValueOverTheWire, ALargeValueCostsAtMostFiveTimesItsSize) {
  // What a first put makes once is made before the figures are taken.
  ASSERT_EQ(bob_.put(kView, view_, {xml_value(kConfigSpec, config_spec(tavcommon_test::long_shapes(16)[0]))})
                .reasons,
            std::vector<int32_t>{0});
  for (const tavcommon_test::XmlShape& shape : tavcommon_test::long_shapes(kLargeValue)) {
    SCOPED_TRACE(shape.what);
    const std::string value = xml_value(kConfigSpec, config_spec(shape));
    const tavcommon_test::PeakRise peak(bob_.pid());
    EXPECT_EQ(bob_.put(kView, view_, {value}).reasons, std::vector<int32_t>{0});
    EXPECT_GE(peak.bytes(), 0);
    EXPECT_LE(peak.bytes(), 5 * static_cast<long long>(value.size()));
  }
}

}  // namespace
