/*
 * Checks that a dynamic property name is found under 1000000 plus its place in the order of
 * appending, and that counting, finding and fetching by id agree on which ids are present.
 */
#include "server/tav/zrrpc/props/dynamic_prop_table.h"

#include <gtest/gtest.h>

#include <climits>
#include <stdexcept>
#include <string>

#include "server/tav/common/text_xdr.h"

namespace {

TEST(DynamicPropTable, IdsFollowTheOrderOfAppendAndOthersAreMissing) {
  ZrRpc::DynamicPropTable table;
  table.append() = {Kesh::XmlTag::NS_FLD, Kesh::UString(std::u16string(u"Severity"))};
  table.append() = {Kesh::XmlTag::NS_CTG, Kesh::UString(std::u16string(u"Owner"))};
  table.append() = {Kesh::XmlTag::NS_ZR, Kesh::UString(std::u16string(u"Dropped"))};
  // Dropping the last of three names leaves 1000000 and 1000001 in use, so 1000002 has to read as
  // missing below.
  table.drop_last();
  ASSERT_EQ(table.size(), 2u);

  struct Case {
    int id;
    bool present;
    Kesh::XmlTag::NsId ns;
    const char* name;
  };
  // Ids on both sides of the valid range are probed; taking 1000000 from INT_MIN would overflow an
  // int.
  const Case cases[] = {
      {1000000, true, Kesh::XmlTag::NS_FLD, "Severity"},
      {1000001, true, Kesh::XmlTag::NS_CTG, "Owner"},
      {1000002, false, Kesh::XmlTag::NO_NS, ""},
      {999999, false, Kesh::XmlTag::NO_NS, ""},
      {0, false, Kesh::XmlTag::NO_NS, ""},
      {-1, false, Kesh::XmlTag::NO_NS, ""},
      {INT_MIN, false, Kesh::XmlTag::NO_NS, ""},
      {INT_MAX, false, Kesh::XmlTag::NO_NS, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(table.count(c.id), c.present ? 1u : 0u);
    const ZrRpc::DynamicPropTable::Entry* entry = table.find(c.id);
    // Stops the test on a mismatch, before a null entry could be dereferenced.
    ASSERT_EQ(entry != nullptr, c.present);
    if (c.present) {
      EXPECT_EQ(entry, &table.at(c.id));
      EXPECT_EQ(entry->first, c.ns);
      EXPECT_EQ(TavCommon::utf8_text(entry->second), c.name);
    } else {
      EXPECT_THROW(table.at(c.id), std::out_of_range);
    }
  }
  table.clear();
  EXPECT_TRUE(table.empty());
  EXPECT_EQ(table.find(1000000), nullptr);
}

}  // namespace
