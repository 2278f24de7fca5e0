// fetch_props and put_props on the domain server (target type 49, marshal kind 0) through the real program,
// after a login: the answered properties, the framework's lists and meta items, unknown ids, the refused
// puts and the requests that cannot be decoded.
#include "platform/vcstore/site/credutl.h"
#include "server/tav/wqrpc/props/props_wire_test_support.h"

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

using wqrpc_test::error_body;
using wqrpc_test::fetch_props_arguments;
using wqrpc_test::GARBAGE_ARGS;
using wqrpc_test::kFetchProps;
using wqrpc_test::kPutProps;
using wqrpc_test::PropAsk;
using wqrpc_test::put_props_arguments;
using wqrpc_test::string_value;
using wqrpc_test::target_record;
using wqrpc_test::words;
using wqrpc_test::XdrWriter;

constexpr int32_t kDomainServer = 49;
// Marshal kind 0 with no body: the domain server needs no name, so the same target serves all the
// tests.
const std::string kDomain = target_record(0);

// The type numbers that lead a value on the wire. kListStart and kListEnd bracket a list, and
// kUnsupported stands alone with no value after it.
constexpr int32_t kString = 100001, kEmpty = 100002, kListStart = 100008, kListEnd = 100009, kName = 100010,
                  kUnsupported = 100011;

// The domain server's supported ids, ascending, and those outside the private namespace.
const std::vector<int32_t> kSupported = {65,   577,  579,  581,  656,  660, 663,
                                         1061, 1063, 1103, 1141, 1142, 1146};
// kSupported without 577, 656 and 1103. A change to the provider's set has to be made in both
// lists, in ascending order, as the replies are compared word by word.
const std::vector<int32_t> kPublic = {65, 579, 581, 660, 663, 1061, 1063, 1141, 1142, 1146};

// Writes a list of property names as the server sends it. The ids 65 and 579 give 100008, 100010,
// 1, then 100010, 1, 65, 1, then 100010, 1, 579, 1, and last 100009. The TRUE after each id
// announces that something follows, be it another name or the list end.
XdrWriter& name_list(XdrWriter& out, const std::vector<int32_t>& ids) {
  out.i32(kListStart).i32(kName).boolean(true);
  for (int32_t id : ids) out.i32(kName).boolean(true).i32(id).boolean(true);
  return out.i32(kListEnd);
}

class DomainServerOverTheWire : public wqrpc_test::PropsOverTheWire {
 protected:
  // LANG differs from the "EN_US" fallback, so the answer shows that the variable was read. The
  // group text has a leading, a doubled and a trailing separator, which must all vanish from the
  // list.
  std::vector<std::string> environment() const override {
    return {"LANG=fr_FR.UTF-8", "WIQMAR_GROUPS=;writers;;readers;"};
  }
  // The product's version file, of two lines.
  void prepare_site(wqrpc_test::SampleSite& site) override {
    const std::string folder = site.home() + "/product/install";
    // The parent folder comes first, as mkdir makes one level at a time. The path has to match
    // what the provider opens: the product folder followed by "/install/version".
    mkdir((site.home() + "/product").c_str(), 0700);
    mkdir(folder.c_str(), 0700);
    // The stream is a temporary, closed at the end of the statement, so the file is complete when
    // this method returns.
    std::ofstream(folder + "/version") << "7.1.2\nbuild 45\n";
  }
};

TEST_F(DomainServerOverTheWire, AnswersItsPropertiesTheFrameworkListsAndMetaItemsInRequestOrder) {
  // Eight requests, and so eight answers, each led by TRUE, between an opening FALSE and a closing
  // one. 1103 brings the full list of ids and 1032 the public one. The ids are mixed on purpose:
  // an unsupported one must not shift or stop the others.
  const std::string reply = results(kFetchProps, fetch_props_arguments(kDomainServer, kDomain,
                                                                       {{1146, {}},
                                                                        {131, {}},
                                                                        {1103, {}},
                                                                        {1032, {}},
                                                                        {224, {}},
                                                                        {1146, {942, 943}},
                                                                        {4242, {}},
                                                                        {576, {}}}));
  XdrWriter expected;
  expected.boolean(false);
  expected.boolean(true).i32(kString).string("\\");
  expected.boolean(true).i32(kString).string("fr_FR.UTF-8");
  name_list(expected.boolean(true), kSupported);
  name_list(expected.boolean(true), kPublic);
  // Only "writers" and "readers" are left of the five pieces in WIQMAR_GROUPS. The element type
  // comes once after the list start and again before each string.
  expected.boolean(true)
      .i32(kListStart)
      .i32(kString)
      .boolean(true)
      .i32(kString)
      .string("writers")
      .boolean(true)
      .i32(kString)
      .string("readers")
      .boolean(true)
      .i32(kListEnd);
  // Two meta items were asked of 1146, so one answer carries two results: the value for 942, then
  // unsupported for 943. No TRUE stands between them, as it belongs to the property and not to the
  // item.
  expected.boolean(true).i32(kString).string("\\").i32(kUnsupported);
  // First the unknown id 4242, then 576, which is in neither list of supported ids.
  expected.boolean(true).i32(kUnsupported);
  expected.boolean(true).i32(kUnsupported);
  expected.boolean(false);
  EXPECT_EQ(words(reply), words(expected.bytes()));
}

TEST_F(DomainServerOverTheWire, AFetchOfNothingIsFalseAloneAndTheServersOwnSettingsAreValues) {
  // With no properties the opening FALSE, which says the request did not fail, is followed at once
  // by the FALSE that ends the answers.
  EXPECT_EQ(words(results(kFetchProps, fetch_props_arguments(kDomainServer, kDomain, {}))),
            words(XdrWriter().boolean(false).boolean(false).bytes()));
  // The server runs with this process's primary group.
  const char* group = credutl_getgrsid(credutl_getgsid());
  XdrWriter expected;
  expected.boolean(false);
  // A region has a value type of its own, 0, and is not sent as kString; the name is the sample
  // site's default region.
  expected.boolean(true).i32(0).string("sample");
  expected.boolean(true).i32(kString).string("7.1.2\nbuild 45\n");
  expected.boolean(true);
  if (group != nullptr) {
    expected.i32(kString).string(group);
  } else {
    // The test also holds where the group has no name: the provider then sends the empty value,
    // whose second word, 966, is the MPT:resource type.
    expected.i32(kEmpty).i32(966);
  }
  expected.boolean(false);
  EXPECT_EQ(words(results(kFetchProps,
                          fetch_props_arguments(kDomainServer, kDomain, {{65, {}}, {1063, {}}, {225, {}}}))),
            words(expected.bytes()));
}

TEST_F(DomainServerOverTheWire, RefusesEveryPutValueByValueInOrder) {
  // One known id and one unknown: 1146 is supported but cannot be written, which gives reason 9,
  // while 4242 gives 64. The second outcome shows that the first refusal does not end the put.
  const std::string values = string_value(1146, "/") + string_value(4242, "x");
  XdrWriter expected;
  expected.boolean(false).boolean(true).boolean(true);
  error_body(expected, 9, "");
  expected.boolean(true).boolean(true);
  error_body(expected, 64, "");
  // FALSE ends the outcomes; the FALSE and 0 after it are the empty state part.
  expected.boolean(false).boolean(false).i32(0);
  EXPECT_EQ(words(results(kPutProps, put_props_arguments(kDomainServer, kDomain, 2, values))),
            words(expected.bytes()));
}

TEST_F(DomainServerOverTheWire, AnAtomicPutOfTwoValuesIsRefusedWhole) {
  const std::string values = string_value(1146, "/") + string_value(4242, "x");
  XdrWriter expected;
  // The opening TRUE marks the request as failed as a whole: one error body follows, with no
  // outcome per value and no state part, so neither value's own reason appears.
  error_body(expected.boolean(true), 54, "TXLSV0813E Cannot do atomic setting of multiple properties.");
  EXPECT_EQ(words(results(kPutProps, put_props_arguments(kDomainServer, kDomain, 2, values, true))),
            words(expected.bytes()));
  // One value goes through an atomic put like any other.
  XdrWriter single;
  error_body(single.boolean(false).boolean(true).boolean(true), 9, "").boolean(false).boolean(false).i32(0);
  EXPECT_EQ(words(results(kPutProps,
                          put_props_arguments(kDomainServer, kDomain, 1, string_value(1146, "/"), true))),
            words(single.bytes()));
}

TEST_F(DomainServerOverTheWire, RequestsThatCannotBeDecodedAreGarbageArguments) {
  struct Case {
    const char* what;
    std::string args;
  };
  // A string list of no items, complete and well formed. It is cut short in the last case below
  // and sent whole at the end, where it must be accepted by the decoder.
  const std::string empty_list_value = XdrWriter().i32(1146).i32(100021).i32(0).bytes();
  // Most of these declare a count, such as 1000000 values, with far fewer bytes behind it. The
  // decoder has to refuse them as garbage arguments instead of answering for the part it could
  // read.
  const Case cases[] = {
      {"unknown value type",
       put_props_arguments(kDomainServer, kDomain, 1, XdrWriter().i32(1146).i32(100099).bytes())},
      {"value count beyond the bytes sent",
       put_props_arguments(kDomainServer, kDomain, 1000000, string_value(1, "x"))},
      {"list count beyond the bytes sent",
       put_props_arguments(kDomainServer, kDomain, 1,
                           XdrWriter().i32(1146).i32(100021).i32(50000000).bytes())},
      {"request count beyond the bytes sent",
       XdrWriter().u32(0).boolean(true).i32(kDomainServer).raw(kDomain).i32(2000000000).i32(1146).bytes()},
      {"dynamic name count beyond the bytes sent",
       XdrWriter().u32(0).boolean(true).i32(kDomainServer).raw(kDomain).i32(0).i32(0).i32(40000000).bytes()},
      {"domain flag false", XdrWriter()
                                .u32(0)
                                .boolean(false)
                                .i32(kDomainServer)
                                .raw(kDomain)
                                .i32(0)
                                .i32(0)
                                .i32(0)
                                .boolean(false)
                                .boolean(false)
                                .bytes()},
      {"a put cut short", put_props_arguments(kDomainServer, kDomain, 1, empty_list_value).substr(0, 40)},
  };
  for (const Case& c : cases) {
    // The procedure follows from how the description starts: "request", "dynamic" and "domain" go
    // to fetch, the rest to put. Rewording a case, or adding one, can therefore change which call
    // it tests.
    const uint32_t procedure = std::string(c.what).find("request") == 0 ||
                                       std::string(c.what).find("dynamic") == 0 ||
                                       std::string(c.what).find("domain") == 0
                                   ? kFetchProps
                                   : kPutProps;
    EXPECT_EQ(call(procedure, c.args).accept_stat, GARBAGE_ARGS) << c.what;
  }
  // The connection still serves: an empty string list is a value like any other.
  XdrWriter expected;
  // Sent over the same connection after all the refused requests. Reason 9 comes from the
  // provider, so the value got through decoding this time.
  error_body(expected.boolean(false).boolean(true).boolean(true), 9, "").boolean(false).boolean(false).i32(0);
  EXPECT_EQ(words(results(kPutProps, put_props_arguments(kDomainServer, kDomain, 1, empty_list_value))),
            words(expected.bytes()));
}

class DomainServerWithoutSettings : public wqrpc_test::PropsOverTheWire {
 protected:
  // Both variables are set but empty, which the provider must treat like unset ones; a check for
  // null alone would not be enough.
  std::vector<std::string> environment() const override { return {"LANG=", "WIQMAR_GROUPS="}; }
};

TEST_F(DomainServerWithoutSettings, AnswersEnUsAndAnEmptyGroupList) {
  const std::string reply =
      results(kFetchProps, fetch_props_arguments(kDomainServer, kDomain, {{131, {}}, {224, {}}}));
  // The empty group list carries 967, the MPT:resource-list type, where a single value such as the
  // primary group carries 966.
  const std::string expected = XdrWriter()
                                   .boolean(false)
                                   .boolean(true)
                                   .i32(kString)
                                   .string("EN_US")
                                   .boolean(true)
                                   .i32(kEmpty)
                                   .i32(967)
                                   .boolean(false)
                                   .bytes();
  EXPECT_EQ(words(reply), words(expected));
}

}  // namespace
