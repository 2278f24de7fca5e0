// Record forms loaded from their stored layouts: pages, their groups, the items of each kind, and layouts
// that cannot be read.
#include "platform/zrstore/metadata/m_form.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

#include <gtest/gtest.h>

namespace {

// Runs the form tests against the sample installation, whose stored layout supplies the expected
// values below.
class MFormTest : public zrstore::SampleInstallationTest {
 protected:
  // CopyFrom takes the underlying session, so the wrapper is unwrapped here.
  static AdSessionPtr alice() { return session_of(u"alice")->GetReal(); }
};

TEST_F(MFormTest, LoadsPagesItemsAndTheValuesOfEachKind) {
  MForm form;
  ASSERT_TRUE(form.CopyFrom(u"Defect", u"Defect_Base", alice()));
  EXPECT_EQ(form.GetVersionNum(), 3);
  EXPECT_EQ(form.GetWidth(), 420);
  EXPECT_EQ(form.IsTabbedForm(), 1);
  EXPECT_EQ(form.GetDataSource(), u"Defect");
  // The reader puts items only into pages, so the form itself has none.
  EXPECT_TRUE(form.GetFormItems().empty());
  std::vector<MForm*> pages = form.GetFormList();
  ASSERT_EQ(pages.size(), 4u);
  EXPECT_EQ(pages[0]->GetCaption(), u"Main");
  EXPECT_EQ(pages[0]->GetDataSource(), u"Defect") << "a page takes the form's data source";
  EXPECT_EQ(pages[0]->IsAllUserGroups(), 1);
  EXPECT_EQ(pages[1]->IsAllUserGroups(), 0);
  EXPECT_EQ(pages[1]->GetUserGroups(), std::vector<std::u16string>{u"Managers"});

  std::vector<MFormItem*> main = pages[0]->GetFormItems();
  ASSERT_EQ(main.size(), 9u);
  // The cast also proves that the type number chose the right subclass.
  auto* headline = dynamic_cast<MFormEBox*>(main[1]);
  ASSERT_NE(headline, nullptr);
  EXPECT_EQ(headline->GetFieldSource(), u"Headline");
  // Right and bottom are computed from position plus size, so these lines check the sums rather
  // than stored attributes.
  EXPECT_EQ(headline->GetRect().right, 320);
  EXPECT_EQ(headline->GetRect().bottom, 50);
  EXPECT_EQ(headline->HasSeparateCaption(), 1);
  EXPECT_EQ(headline->GetCaptionRect().top, 22);
  EXPECT_EQ(headline->GetAutoHScroll(), 1);
  EXPECT_EQ(headline->GetContextMenuHooks().GetContextHooks(),
            (std::vector<std::u16string>{u"ClearOwner", u"Copy 50%/all"}));
  EXPECT_EQ(headline->GetContextMenuHooks().GetEntityNavigation(), 1);
  EXPECT_EQ(main[4]->GetFontScheme().GetFamilyName(), u"Arial");
  EXPECT_EQ(main[5]->GetFontScheme().GetPointSize(), 8) << "the default point size";
  // A negative selection shows that the number reader keeps the sign.
  EXPECT_EQ(dynamic_cast<MFormLBox*>(main[3])->GetSelection(), -1);
  // A bare ampersand is not allowed in XML, so this also checks that the escaped form is decoded.
  EXPECT_EQ(main[8]->GetCaption(), u"Fields marked * are required & checked");

  auto* list = dynamic_cast<MFormListControl*>(pages[3]->GetFormItems()[2]);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetColInfoArray().size(), 3u);
  EXPECT_EQ(list->GetColInfoArray()[2].GetFieldPath(false), u"Project.Name");
  // The list's own field source, "Related", is put before the column's path.
  EXPECT_EQ(list->GetColInfoArray()[2].GetCompleteFieldPath(), u"Related.Project.Name");
  auto* picker = dynamic_cast<MFormLBox*>(pages[1]->GetFormItems()[1]);
  ASSERT_NE(picker, nullptr);
  EXPECT_EQ(picker->GetWebDependentFields(), (std::vector<std::u16string>{u"Project.Name", u"Owner"}));
  auto* option = dynamic_cast<MFormOpBtn*>(pages[2]->GetFormItems()[2]);
  ASSERT_NE(option, nullptr);
  EXPECT_EQ(option->GetGrpName(), u"DueGroup");
}

// The lower-case name fails although alice is in "Managers", so case counts. An unknown group
// answers false and does not throw.
TEST_F(MFormTest, GroupMembershipIsByExactNameOfAnActiveGroup) {
  EXPECT_TRUE(alice()->IsSessionUserInGroup(u"Managers"));
  EXPECT_FALSE(alice()->IsSessionUserInGroup(u"managers"));
  EXPECT_FALSE(session_of(u"bob")->GetReal()->IsSessionUserInGroup(u"Managers"));
  EXPECT_TRUE(session_of(u"bob")->GetReal()->IsSessionUserInGroup(u"Engineers"));
  EXPECT_FALSE(alice()->IsSessionUserInGroup(u"Nobody"));
}

TEST_F(MFormTest, MissingFormsAndUnreadableLayoutsFail) {
  MForm form;
  // Gives the ID of the first message in the exception, or 0 when the load succeeds. The form is
  // shared between calls, since a failed lookup leaves it usable.
  auto id_of = [&](const std::u16string& type, const std::u16string& name) {
    try {
      form.CopyFrom(type, name, alice());
    } catch (const PaMsgException& e) {
      return e.GetExcpMsg().First()->GetID();
    }
    return 0;
  };
  EXPECT_EQ(id_of(u"Defect", u"NoSuchForm"), zr_msg::kNotFound);
  EXPECT_EQ(id_of(u"NoSuchType", u"Defect_Base"), zr_msg::kNotFound);

  // Each layout breaks one rule, and why is only a fragment of the expected reason. "1e3" is short
  // enough but has a non-digit; "-4" is a valid number that only the size check refuses; <column>
  // belongs to list controls, not to type 4.
  struct Case {
    const char16_t* layout;
    const char16_t* why;
  } cases[] = {
      {u"<form", u"line 1"},
      {u"<layout/>", u"not a <form> element"},
      {u"<form><page><item type='2' x='1e3'/></page></form>", u"which is no number"},
      {u"<form><page><item type='2' width='-4'/></page></form>", u"negative size"},
      {u"<form><page><item type='4'><column/></item></page></form>", u"unexpected <column>"},
      {u"<form><page><item type='0' pre-click-web='2'/></page></form>", u"other than 0 or 1"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(zrstore::form_layout_problem(c.layout, u"Defect").find(c.why), std::u16string::npos)
        << zrstore::to_utf8(c.layout) << ": "
        << zrstore::to_utf8(zrstore::form_layout_problem(c.layout, u"Defect"));
  }
  // An empty page is enough for a readable layout, because every form and page attribute has a
  // default.
  EXPECT_EQ(zrstore::form_layout_problem(u"<form><page/></form>", u"Defect"), u"");
}

}  // namespace
