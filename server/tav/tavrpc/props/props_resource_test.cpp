// The framework's provider base: its two lists, meta items, the supported set, the state part of a put and
// the dynamic names of ids it does not hold.
#include "server/tav/tavrpc/props/props_resource.h"

#include "server/tav/tavrpc/props/props_test_support.h"

#include <gtest/gtest.h>

namespace {

using tavrpc_test::fetch_reply;
using tavrpc_test::ScriptedProvider;
using tavrpc_test::words;
using tavrpc_test::XdrWriter;

constexpr int32_t kListStart = 100008, kListEnd = 100009, kName = 100010, kUnsupported = 100011;

TEST(PropsResource, AProviderOfTheFrameworkIdsListsThemAndNoPublicName) {
  XdrWriter expected;
  expected.boolean(true).i32(kListStart).i32(kName).boolean(true).i32(kListEnd);
  expected.boolean(true).i32(kListStart).i32(kName).boolean(true);
  expected.i32(kName).boolean(true).i32(656).boolean(true).i32(kName).boolean(true).i32(1103).boolean(true);
  expected.i32(kListEnd);
  expected.boolean(true).i32(kUnsupported);
  // Meta 942 answers the property itself, any other meta id is unsupported.
  expected.boolean(true).i32(kUnsupported).i32(kUnsupported);
  expected.boolean(false);
  EXPECT_EQ(words(fetch_reply(new ScriptedProvider, {{1032, {}}, {1103, {}}, {576, {}}, {576, {942, 943}}})),
            words(expected.bytes()));

  ScriptedProvider provider;
  EXPECT_TRUE(provider.is_supported(656));
  EXPECT_TRUE(provider.is_supported(1103));
  EXPECT_FALSE(provider.is_supported(1032));
  EXPECT_EQ(words(tavrpc_test::encoded([&](XDR* xdrs) { return provider.xdr_state(xdrs); })),
            words(XdrWriter().boolean(false).i32(0).bytes()));
}

TEST(PropsResource, DynamicNamesOfIdsItDoesNotHoldAreEmptyInNamespaceZero) {
  ScriptedProvider provider;
  TavRpc::DynamicPropTable table;
  table.append() = {Kesh::XmlTag::NS_TEAM, Kesh::UString(std::u16string(u"mine"))};
  provider.set_dynamic_props(table);
  EXPECT_EQ(provider.dynamic_prop_name(1000000), Kesh::UString(std::u16string(u"mine")));
  EXPECT_EQ(provider.dynamic_prop_namespace(1000000), Kesh::XmlTag::NS_TEAM);
  for (int32_t id : {999999, 1000001, -1}) {
    EXPECT_TRUE(provider.dynamic_prop_name(id).empty()) << id;
    EXPECT_EQ(provider.dynamic_prop_namespace(id), 0) << id;
    EXPECT_EQ(provider.dynamic_prop_entry(id).first, 0) << id;
  }
}

}  // namespace
