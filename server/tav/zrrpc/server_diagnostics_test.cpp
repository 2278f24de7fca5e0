/*
 * Checks the traces by the text that reaches a log file or that the describing routines return,
 * with the categories switched through AdDiagnostic::Configure. The ServerTraces fixture sends the
 * log to a file of its own and resets the diagnostics afterwards, since both are process-wide
 * state that would otherwise carry over into the next test. Two of the tests run a table of cases,
 * each with its own settings, against that one file.
 */
#include "server/tav/zrrpc/server_diagnostics.h"

#include "platform/zrobjmodel/ad_diagnostic.h"
#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

namespace {

// Reports of one test go to a private file; every category is off again afterwards.
class ServerTraces : public ::testing::Test {
 protected:
  ServerTraces() : file_("server_diagnostics_test") {}
  void SetUp() override { ASSERT_TRUE(AdDiagnostic::SetLogFile(file_.path().c_str())); }
  // The log is turned away from the file before file_ is destroyed with the fixture.
  void TearDown() override {
    AdDiagnostic::SetLogFile(nullptr);
    AdDiagnostic::Configure(nullptr);
  }
  std::string written() const { return zrrpc_test::read_file(file_.path()); }

  zrrpc_test::TempPath file_;
};

// Adds nothing to ZRObject; it only gives the test an object with a reference count.
class Thing : public ZRObject {};

TEST_F(ServerTraces, RoutinesWriteTheirFormatsAtTheirLevels) {
  ZrRpc::ZRInternalErrorException failure(Kesh::UString(L"broken"), nullptr);
  // The lambdas capture nothing, so that they convert to plain function pointers; the exception
  // reaches them as an argument, even where a case has no use for it.
  struct Case {
    const char* settings;
    void (*trace)(const ZrRpc::ZRInternalErrorException&);
    const char* expected;  // null: nothing written
  };
  // A setting lets through its own level and those below it: 66:1 shows the level 0 trace of the
  // last row, while 66:0 drops the level 1 Start line. With 19,36 category 66 is off, so even a
  // level 0 exception is silent. The last row also passes percent signs inside an argument, which
  // must come out unchanged.
  const Case cases[] = {
      {"66:1", [](const ZrRpc::ZRInternalErrorException&) { ZrRpc::trace_request_start("fetch_props", ""); },
       "ZRRPC: Start fetch_props ()\n"},
      {"66:1", [](const ZrRpc::ZRInternalErrorException&) { ZrRpc::trace_request_finish("login", "x"); },
       "ZRRPC: Finish login (x)\n"},
      {"66:0", [](const ZrRpc::ZRInternalErrorException&) { ZrRpc::trace_request_start("fetch_props", ""); },
       nullptr},
      {"66:0",
       [](const ZrRpc::ZRInternalErrorException&) {
         ZrRpc::trace_exception_text("", "Error getting arguments...returning");
       },
       "ZRRPC: Exception: (Error getting arguments...returning)\n"},
      {"66:0", [](const ZrRpc::ZRInternalErrorException& e) { ZrRpc::trace_exception("GetResp::xdr", e); },
       "ZRRPC: Exception: (method:GetResp::xdr :: reason_code:40 :: message:TXLSV0769E Internal Error: "
       "broken)\n"},
      {"66:0",
       [](const ZrRpc::ZRInternalErrorException& e) { ZrRpc::trace_exception_with_message("m", "why", e); },
       "ZRRPC: Exception: (method:m :: msg:why :: reason_code:40 :: exception_message:TXLSV0769E Internal "
       "Error: "
       "broken)\n"},
      {"19,36", [](const ZrRpc::ZRInternalErrorException& e) { ZrRpc::trace_exception("m", e); }, nullptr},
      {"66:1",
       [](const ZrRpc::ZRInternalErrorException&) {
         ZrRpc::trace_handler_info("zrrpc_fetch_props", "a :: T");
       },
       "ZRRPC: Info: (zrrpc_fetch_props a :: T)\n"},
      {"66:1", [](const ZrRpc::ZRInternalErrorException&) { ZrRpc::server_trace(0, "%s", "100% sure %s"); },
       "ZRRPC: 100% sure %s\n"},
  };
  for (const Case& c : cases) {
    AdDiagnostic::Configure(c.settings);
    // Earlier cases have left their lines in the file, so its length before the call marks where
    // this case's output begins.
    std::string before = written();
    c.trace(failure);
    std::string added = written().substr(before.size());
    if (c.expected == nullptr) {
      EXPECT_EQ(added, "") << c.settings;
    } else {
      // Only the end is compared, so anything a report puts ahead of the expected text does not
      // matter. The size check comes first because the subtraction below is unsigned and would
      // wrap round on a shorter text.
      ASSERT_GE(added.size(), strlen(c.expected)) << c.settings;
      EXPECT_EQ(added.substr(added.size() - strlen(c.expected)), c.expected) << c.settings;
    }
  }
}

TEST_F(ServerTraces, ObjectDescriptionsShowReferenceCountsAtLevelTwo) {
  // held is the only owner, so the count shown below is 1.
  ZRSmartPtr<Thing> held(new Thing);
  std::string address = AdDiagnostic::To_Obj(held.get());
  AdDiagnostic::Configure("66:2");
  EXPECT_EQ(ZrRpc::describe_object("session", held.get()), "session(" + address + ":1ZR)");
  EXPECT_EQ(ZrRpc::describe_object("none", nullptr), "none(" + AdDiagnostic::To_Obj(nullptr) + ":0ZR)");
  EXPECT_EQ(ZrRpc::describe_object_by_name("item", held.get()), "item(" + address + ":ZR)");
  AdDiagnostic::Configure("66:1");
  EXPECT_EQ(ZrRpc::describe_object("session", held.get()), "session(" + address + ")");
  EXPECT_EQ(ZrRpc::describe_object_by_name("item", held.get()), "item(" + address + ")");
}

TEST_F(ServerTraces, CommandLineIsTracedWithThePasswordMasked) {
  const char* argv[] = {"zrrpc",   "-port", "5", "-sso_password", "averysecretpasswordofthirtybytes!",
                        "-verbose"};
  // The command line belongs to category 19, so category 66 alone must not write it.
  AdDiagnostic::Configure("66");
  ZrRpc::trace_arguments(6, argv);
  EXPECT_EQ(written(), "");
  AdDiagnostic::Configure("19");
  ZrRpc::trace_arguments(6, argv);
  std::string out = written();
  EXPECT_NE(out.find("zrprc: \"zrrpc\" \"-port\" \"5\" \"-sso_password\" \"********\" \"-verbose\"\n"),
            std::string::npos)
      << out;
  EXPECT_EQ(out.find("averysecret"), std::string::npos);
  // With the option last there is no value to mask: the loop ends when i + 1 reaches argc, before
  // it looks at the option, and the text stays as given.
  const char* last[] = {"zrrpc", "-sso_password"};
  EXPECT_EQ(ZrRpc::traced_command_line(2, last), "\"zrrpc\" \"-sso_password\"");
}

// The macro's arguments are evaluated only when the trace's level is on, and then once; its level
// expression is evaluated once either way.
TEST_F(ServerTraces, TraceMacroEvaluatesItsArgumentsOnlyWhenItsLevelIsOn) {
  struct Case {
    const char* settings;  // null: every category off
    int level;
    int evaluated;
    const char* expected;  // null: nothing written
  };
  // The third row asks for level 2 under 66:1 and must not be evaluated; the last two rows ask for
  // exactly the level that is set.
  const Case cases[] = {
      {nullptr, 0, 0, nullptr},
      {"19,36", 0, 0, nullptr},
      {"66:1", 2, 0, nullptr},
      {"66:1", 1, 1, "ZRRPC: step 1 of x\n"},
      {"66:4", 4, 1, "ZRRPC: step 1 of x\n"},
  };
  for (const Case& c : cases) {
    AdDiagnostic::Configure(c.settings);
    const std::string before = written();
    int levels = 0;
    int evaluated = 0;
    // Returns the running count, so a single evaluation prints "step 1"; a second one would show
    // in the count.
    auto argument = [&evaluated] { return ++evaluated; };
    // The parentheses keep the comma expression a single macro argument; it counts its own
    // evaluations and yields c.level.
    ZRRPC_TRACE((++levels, c.level), "step %d of %s", argument(), "x");
    EXPECT_EQ(levels, 1) << c.level;
    EXPECT_EQ(evaluated, c.evaluated) << c.level;
    const std::string added = written().substr(before.size());
    if (c.expected == nullptr) {
      EXPECT_EQ(added, "") << c.level;
    } else {
      ASSERT_GE(added.size(), strlen(c.expected)) << c.level;
      EXPECT_EQ(added.substr(added.size() - strlen(c.expected)), c.expected) << c.level;
    }
  }
}

// Covers the command line's own check as well as levels 1 and 0 of category 66.
TEST_F(ServerTraces, EverythingOffWritesNothing) {
  AdDiagnostic::Configure(nullptr);
  const char* argv[] = {"zrrpc"};
  ZrRpc::trace_arguments(1, argv);
  ZrRpc::trace_request_start("ping", "");
  ZrRpc::server_trace(0, "%s", "step");
  EXPECT_EQ(written(), "");
}

}  // namespace
