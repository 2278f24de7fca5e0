// A put value's payload is traced when it is read; a password is traced masked.
#include "server/tav/zrrpc/calls/property_messages.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "lib/pellutil/xmltag.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "platform/zrobjmodel/ad_diagnostic.h"

namespace {

// The log file and trace configuration are set through static calls, so they are not tied to this
// object. SetUp points them at the fixture's own temporary file, and TearDown hands both back as
// null while file_ still exists.
class PutValueTraces : public ::testing::Test {
 protected:
  PutValueTraces() : file_("put_value_trace_test") {}
  void SetUp() override {
    ASSERT_TRUE(AdDiagnostic::SetLogFile(file_.path().c_str()));
    AdDiagnostic::Configure("66:4");
  }
  void TearDown() override {
    AdDiagnostic::SetLogFile(nullptr);
    AdDiagnostic::Configure(nullptr);
  }
  std::string written() const { return zrrpc_test::read_file(file_.path()); }

  // Reads one string value of the property.
  std::string read_string_value(int prop_id, const std::string& text) {
    // The XDR stream decodes straight out of this buffer and keeps no copy, so bytes must stay
    // alive and unchanged until xdr_value returns.
    std::string bytes = zrrpc_test::XdrWriter().string(text).bytes();
    XDR xdrs;
    xdrmem_create(&xdrs, &bytes[0], static_cast<unsigned>(bytes.size()), XDR_DECODE);
    std::unique_ptr<ZrRpc::BasePropValue> value(ZrRpc::PutPropsArgs::xdr_value(&xdrs, prop_id, 100001));
    EXPECT_NE(value, nullptr);
    // A null value or one of another type gives a null pointer here, and the empty string returned
    // then fails the caller's comparison.
    auto* typed = dynamic_cast<ZrRpc::PropValue<Kesh::UString>*>(value.get());
    return typed != nullptr ? typed->value().utf8_str().std_str() : std::string();
  }

  zrrpc_test::TempPath file_;
};

TEST_F(PutValueTraces, APasswordIsReadWholeAndTracedMasked) {
  EXPECT_EQ(read_string_value(Kesh::XmlTag::ZR_AUTHENTICATOR, "s3cret-pass"), "s3cret-pass");
  EXPECT_EQ(read_string_value(Kesh::XmlTag::ZR_EMAIL, "erin@example.org"), "erin@example.org");
  const std::string log = written();
  // Absence alone would also hold for an empty log; the masked line expected next proves that the
  // password's trace was written.
  EXPECT_EQ(log.find("s3cret-pass"), std::string::npos) << log;
  EXPECT_NE(log.find("PutPropsArgs::xdr_PropValue::UString (value:********)"), std::string::npos) << log;
  EXPECT_NE(log.find("PutPropsArgs::xdr_PropValue::UString (value:erin@example.org)"), std::string::npos)
      << log;
}

}  // namespace
