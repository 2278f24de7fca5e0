/*
 * Tests the refusals of getResource and the settings kept by the base provider, using a null login
 * session throughout. Targets are made as a request makes them, by decoding wire bytes, so the
 * choice between handle and reference comes from the decoded form.
 */
#include "server/tav/zrrpc/props/props_resource.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using zrrpc_test::decode_with;
using zrrpc_test::XdrWriter;

// A target of `type` by names (one name in every slot the type carries), or by state handle naming nothing.
ZrRpc::TargetResourceArg make_target(int type, bool by_handle) {
  ZrRpc::TargetResourceArg target;
  target.set_resource_type(type);
  // The leading word picks the form: 3 is followed by a state handle, 1 by names. Four names are
  // written whatever the type.
  std::string wire = by_handle ? XdrWriter().u32(3).raw(zrrpc_test::none_handle()).bytes()
                               : XdrWriter().u32(1).string("a").string("b").string("c").string("d").bytes();
  decode_with(wire, [&](XDR* xdrs) { return target.xdr(xdrs); });
  return target;
}

TEST(PropsResource, GetResourceRefusesTypesWithoutProvider) {
  const std::string unknown = "TXLSV1093E Unknown or unsupported ZR core object type";
  struct Case {
    int type;
    bool by_handle;
    std::string text;
  };
  // The codes sit at the edges of the accepted range, 29 to 48: one below, one above, and 33 as
  // the gap inside it.
  const Case cases[] = {
      {0, false, unknown},
      {28, false, unknown},
      {33, false, unknown},
      {49, false, unknown},
      // A report format by handle is refused, though the same type by name has a provider.
      {39, true, unknown},
      {47, true, unknown},
  };
  for (const Case& c : cases) {
    ZrRpc::TargetResourceArg target = make_target(c.type, c.by_handle);
    ZrRpc::DynamicPropNames names;
    // A null session is enough because getResource refuses these types before it checks the
    // session.
    try {
      std::unique_ptr<ZrRpc::PropsResource> provider(
          ZrRpc::PropsResource::getResource(nullptr, names, target, c.type));
      ADD_FAILURE() << "type " << c.type << " gave a provider";
    } catch (const ZrRpc::ZRImplementationErrorException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40) << c.type;
      EXPECT_EQ(ZrRpc::utf8_text(e.msg()), c.text) << c.type;
    }
  }
}

TEST(PropsResource, KeepsACopyOfTheDynamicNamesAndItsSettings) {
  ZrRpc::DynamicPropNames names;
  // The first appended name gets id 1000000, the next would get 1000001.
  names.append() = {Kesh::XmlTag::ns_lookup_abbreviation(ZrRpc::utext("FLD:")), ZrRpc::utext("Severity")};
  ZrRpc::PropsResource provider(nullptr);
  provider.dynamic_props(names);
  // Emptying the source shows that the provider holds its own table; if it only referred to this
  // one, the look-ups below would find no entry.
  names.clear();
  EXPECT_EQ(ZrRpc::utf8_text(provider.dynamic_prop_name(1000000)), "Severity");
  EXPECT_EQ(provider.dynamic_prop_namespace(1000000),
            Kesh::XmlTag::ns_lookup_abbreviation(ZrRpc::utext("FLD:")));
  // Only one name was sent, so this id has no entry and falls back to the shared empty one.
  EXPECT_EQ(provider.dynamic_prop_namespace(1000001), Kesh::XmlTag::NO_NS);
  EXPECT_TRUE(provider.dynamic_prop_name(1000001).empty());

  EXPECT_TRUE(provider.supports_prop(ZrRpc::PROP_REPO_URI));
  // The base answers a fetch of this id in fetch_common_prop but leaves it out of supported_props,
  // so supports_prop is no test of what can be fetched.
  EXPECT_FALSE(provider.supports_prop(ZrRpc::PROP_ALL_PUBLIC_PROPERTY_NAMES));
  provider.set_fetch_option(3);
  provider.set_option(4);
  EXPECT_EQ(provider.fetch_option(), 3);
  EXPECT_EQ(provider.option(), 4);
}

}  // namespace
