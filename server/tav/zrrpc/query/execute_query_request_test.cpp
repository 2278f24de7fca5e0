// What execute_query's request document costs the real program, read from its peak resident size: entity
// references cost nothing (a document type is refused before anything it declares is read), and a large
// request (a long text, comment or CDATA section) costs at most five times its size, the bytes of its record
// and its text included, and is served.
#include "server/tav/zrrpc/query/query_page_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "platform/zrstore/store/test_home.h"
#include "server/tav/common/request_memory_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

using zrrpc_test::Page;
using zrrpc_test::RpcReply;
using T = Kesh::XmlTag;

namespace {

constexpr uint32_t kProcExecuteQuery = 7;
// The least budget of a parse, which entity references must stay within.
constexpr long long kBudgetFloor = 32ll << 20;
constexpr std::size_t kLargeRequest = 4u << 20;

std::string ns(T::Id tag) { return ZrRpc::utf8_text(T::lookup(tag).ns()); }

class ExecuteQueryRequestOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    home_ = new zrstore::TestHome();
    home_->build(
        "<installation><dbset name=\"XRQ\"><userdb name=\"ITEMS\">"
        "<record-type name=\"Item\" kind=\"stateful\"><state name=\"New\"/>"
        "<action name=\"Submit\" type=\"submit\" to=\"New\"/></record-type><record type=\"Item\" "
        "state=\"New\"/>"
        "</userdb><user login=\"tess\" password=\"pw-tess\" subscribe-all=\"true\"/></dbset></installation>");
  }
  static void TearDownTestSuite() {
    delete home_;
    home_ = nullptr;
  }

  // A server of this test's own, started afresh; the sanitizer's build keeps no freed memory aside, so that
  // the server's peak shows what it holds.
  void SetUp() override {
    const char* sanitizer = std::getenv("ASAN_OPTIONS");
    ASSERT_TRUE(server_.start({}, {"ZRSTORE_HOME=" + home_->path(), "TZ=UTC",
                                   "ASAN_OPTIONS=" + std::string(sanitizer != nullptr ? sanitizer : "") +
                                       ":quarantine_size_mb=0"}));
    ASSERT_TRUE(server_.read_handshake()) << server_.standard_error();
    session_ = zrrpc_test::QueryServers::login(connection_, xid_, &server_, {"XRQ/ITEMS", "tess", "pw-tess"});
  }

  // A query of every item's id, in a document of the shape.
  std::string document(const tavcommon_test::XmlShape& shape) const {
    return tavcommon_test::xml_document(
        shape, "CTG:execute-query",
        "<CTG:execute-query xmlns:CTG=\"" + ns(T::CTG_DEFINITION) + "\" xmlns:TEAM=\"" + ns(T::TEAM_HREF) +
            "\"",
        "<CTG:definition><CTG:primary-record-type><TEAM:href>" +
            zrrpc_test::query_selector("XRQ/ITEMS", "Item", Kesh::Selector::NS_RECORD) +
            "</TEAM:href></"
            "CTG:primary-record-type><CTG:display-fields><CTG:column><CTG:field-path><CTG:field>"
            "<CTG:definition>" +
            zrrpc_test::query_selector("XRQ/ITEMS", "Item/id", Kesh::Selector::NS_FIELD) +
            "</CTG:definition></CTG:field></CTG:field-path></CTG:column></CTG:display-fields></"
            "CTG:definition>",
        "</CTG:execute-query>");
  }

  Page execute(const std::string& xml) {
    RpcReply reply;
    EXPECT_TRUE(
        connection_.call(++xid_, kProcExecuteQuery, zrrpc_test::first_query_call(session_, 10, xml), reply))
        << server_.standard_error();
    return zrrpc_test::read_page(reply.results);
  }

  static inline zrstore::TestHome* home_ = nullptr;
  zrrpc_test::ServerProcess server_;
  zrrpc_test::RpcConnection connection_;
  uint32_t xid_ = 100;
  std::string session_;
};

TEST_F(ExecuteQueryRequestOverTheWire, EntityReferencesAreRefusedBeforeTheyCostMemory) {
  for (const tavcommon_test::XmlShape& shape : tavcommon_test::entity_shapes()) {
    SCOPED_TRACE(shape.what);
    const tavcommon_test::PeakRise peak(server_.pid());
    const Page page = execute(document(shape));
    ASSERT_TRUE(page.error);
    EXPECT_NE(page.failure.message.find("document type declarations are refused"), std::string::npos)
        << page.failure.message;
    EXPECT_GE(peak.bytes(), 0);
    EXPECT_LE(peak.bytes(), kBudgetFloor);
  }
}

TEST_F(ExecuteQueryRequestOverTheWire, ALargeRequestCostsAtMostFiveTimesItsSize) {
  // What a first query makes once is made before the figures are taken.
  const Page first = execute(document(tavcommon_test::long_shapes(16).front()));
  ASSERT_FALSE(first.error) << first.failure.message;
  for (const tavcommon_test::XmlShape& shape : tavcommon_test::long_shapes(kLargeRequest)) {
    SCOPED_TRACE(shape.what);
    const std::string xml = document(shape);
    const tavcommon_test::PeakRise peak(server_.pid());
    const Page page = execute(xml);
    EXPECT_FALSE(page.error) << page.failure.message;
    EXPECT_EQ(page.rows.size(), 1u);
    EXPECT_GE(peak.bytes(), 0);
    EXPECT_LE(peak.bytes(), 5 * static_cast<long long>(xml.size()));
  }
}

}  // namespace
