#include "platform/zrstore/store/name_index.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/session/ad_session.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zrstore {
namespace {

struct Named {
  std::u16string name;
  const std::u16string& GetName() const { return name; }
};

// A list of definitions by name, and the index over it.
struct IndexedList {
  explicit IndexedList(const std::vector<std::u16string>& names) {
    for (const std::u16string& name : names) owned.push_back(std::make_unique<Named>(Named{name}));
    for (const auto& def : owned) defs.push_back(def.get());
    index.build(defs);
  }
  std::vector<std::unique_ptr<Named>> owned;
  std::vector<const Named*> defs;
  NameIndex index;
};

TEST(NameIndex, FindsWhatAScanFromTheFrontFinds) {
  const std::vector<std::u16string> names = {u"Headline",
                                             u"",
                                             u"State",
                                             u"Headline",
                                             u"id",
                                             u"Due_Date",
                                             u"Dua_Date",
                                             u"Due_Datf",
                                             u"Eue_Date",
                                             u"x",
                                             u"X",
                                             u"State",
                                             u"",
                                             u"Submit_Date",
                                             u"Description",
                                             u"\u00e9t\u00e9",
                                             u"\xd800",
                                             u"Notes_Log"};
  struct Case {
    std::u16string name;
    int position;  // of the first definition of the name; -1 for none
  };
  const Case cases[] = {
      {u"Headline", 0},
      {u"", 1},
      {u"State", 2},
      {u"id", 4},
      {u"Due_Date", 5},
      {u"Dua_Date", 6},
      {u"Due_Datf", 7},
      {u"Eue_Date", 8},
      {u"x", 9},
      {u"X", 10},
      {u"Submit_Date", 13},
      {u"\u00e9t\u00e9", 15},
      {u"\xd800", 16},
      {u"Notes_Log", 17},
      {u"headline", -1},
      {u"Headlin", -1},
      {u"Headline ", -1},
      {u"Owner", -1},
      {u"I", -1},
      {u"\xdc00", -1},
      {std::u16string(u"id\0", 3), -1},
  };
  IndexedList list(names);
  ASSERT_TRUE(list.index.covers(names.size()));
  for (const Case& c : cases) {
    const Named* expected = c.position < 0 ? nullptr : list.defs[static_cast<size_t>(c.position)];
    EXPECT_EQ(list.index.find(list.defs, c.name), expected) << c.position;
    EXPECT_EQ(find_named(list.defs, c.name), expected) << c.position;
  }
}

TEST(NameIndex, AgreesWithTheScanOverListsOfEverySize) {
  // Many names sharing their length, first, middle and last characters collide in the table.
  for (size_t count : {0u, 1u, 2u, 4u, 5u, 8u, 9u, 40u, 300u}) {
    std::vector<std::u16string> names;
    for (size_t i = 0; i < count; ++i) {
      std::u16string name = u"a" + std::u16string(1, static_cast<char16_t>(u'A' + i % 7)) + u"m" +
                            std::u16string(1, static_cast<char16_t>(0x4e00 + i / 7)) + u"z";
      names.push_back(name);
      if (i % 5 == 0) names.push_back(name);  // repeated names: the first one counts
    }
    IndexedList list(names);
    EXPECT_TRUE(list.index.covers(names.size())) << count;
    EXPECT_FALSE(list.index.covers(names.size() + 1)) << count;
    for (const std::u16string& name : names)
      EXPECT_EQ(list.index.find(list.defs, name), find_named(list.defs, name)) << count;
    EXPECT_EQ(list.index.find(list.defs, u"amz"), nullptr) << count;
    EXPECT_EQ(list.index.find(list.defs, u""), nullptr) << count;
  }
}

TEST(NameIndex, ARecordTypeFindsEachOfItsFieldsAndNoOther) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
  const AdEntityDef* defect = LookupEntityDefOrFamily(session->GetReal(), u"Defect");
  ASSERT_NE(defect, nullptr);
  const std::vector<const AdFieldDef*> fields = defect->GetFieldDefs();
  ASSERT_FALSE(fields.empty());
  for (const AdFieldDef* field : fields) EXPECT_EQ(defect->LookupFieldDef(field->GetName()), field);
  for (const char16_t* missing : {u"", u"headline", u"Headline ", u"No_Such_Field"})
    EXPECT_EQ(defect->LookupFieldDef(missing), nullptr);
}

}  // namespace
}  // namespace zrstore
