/*
 * Tries actions on a stored defect of the sample and reads the record's editable flag to see
 * whether an edit opened. Each test gets its own sample home and a session for alice, and reaches
 * records and action definitions through the session object that GetReal returns. An edit stays
 * open until it is reverted or committed, which fixes the order of the calls in the second test.
 */
#include "platform/zrstore/records/entity_edit.h"

#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace zrstore {
namespace {

class EditOnSample : public ::testing::Test {
 protected:
  void SetUp() override {
    ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
    session_ = session;
    real_ = session->GetReal();
  }
  AdEntityPtr record(const char16_t* type, const char16_t* name) {
    return GetEntity(real_, LookupEntityDefOrFamily(real_, type), name);
  }
  const AdActionDef* action(const char16_t* type, const char16_t* name) {
    return LookupEntityDefOrFamily(real_, type)->LookupActionDef(std::u16string(name));
  }

  // Declared first so that it is destroyed last, after both session pointers have been released.
  SampleHome home_;
  ZRSmartPtr<ZRSession> session_;
  AdSessionPtr real_;
};

TEST_F(EditOnSample, OnlyModifyAndLegalStateChangesOpenAnEdit) {
  struct Case {
    const char* what;
    const char16_t* record;  // a Defect
    const char16_t* action_type;
    const char16_t* action;
    bool opens;
  };
  const Case cases[] = {
      {"modify", u"DEFCT00000001", u"Defect", u"Modify", true},
      {"change from a source state", u"DEFCT00000001", u"Defect", u"Resolve", true},
      {"change from another state", u"DEFCT00000001", u"Defect", u"Close", false},
      {"submit makes records, it edits none", u"DEFCT00000001", u"Defect", u"Submit", false},
      {"delete", u"DEFCT00000001", u"Defect", u"Delete", false},
      {"action of another record type", u"DEFCT00000001", u"Incident", u"Close", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Fetched anew for each case: the first two cases leave their edits open, and a record already
    // being edited would be refused whatever the action.
    AdEntityPtr r = record(u"Defect", c.record);
    ASSERT_NE(r, nullptr);
    const AdActionDef* a = action(c.action_type, c.action);
    ASSERT_NE(a, nullptr);
    if (c.opens) {
      EditEntity(real_, r, a);
      EXPECT_TRUE(r->IsEditable());
    } else {
      EXPECT_THROW(EditEntity(real_, r, a), PaMsgException);
      EXPECT_FALSE(r->IsEditable());
    }
  }
}

TEST_F(EditOnSample, RevertEndsTheEditAndASecondEditWaitsForIt) {
  AdEntityPtr r = record(u"Defect", u"DEFCT00000001");
  const AdActionDef* modify = action(u"Defect", u"Modify");
  EditEntity(real_, r, modify);
  // The first edit is still open, so even a legal action is refused until Revert closes it.
  EXPECT_THROW(EditEntity(real_, r, modify), PaMsgException);
  r->Revert();
  EXPECT_FALSE(r->IsEditable());
  EXPECT_EQ(r->GetStateName(), u"Opened");
  EditEntity(real_, r, modify);
  EXPECT_TRUE(r->IsEditable());
  EXPECT_THROW(EditEntity(real_, AdEntityPtr(), modify), PaMsgException);
  EXPECT_THROW(EditEntity(AdSessionPtr(), r, modify), PaMsgException);
}

}  // namespace
}  // namespace zrstore
