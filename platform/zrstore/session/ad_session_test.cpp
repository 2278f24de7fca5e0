/*
 * Checks what a logged-on metadata session answers about the sample installation. A SampleHome is
 * created first in each test, then the logon helper opens a session, and the look-ups run through
 * that session's handle. The expected values spell out the sample's schema, so a change to the
 * sample data has to be carried over here. Refusals are checked by message id through pa_failure.
 * The later tests cover how long a schema lives once its session handle is dropped, and who may
 * read records of a restricted type.
 */
#include "platform/zrstore/session/ad_session.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace zrstore {
namespace {

// Unwraps the session from sample_logon and hands back only the metadata session, which is what
// the look-ups under test take.
AdSessionPtr logon(const std::u16string& user, const std::u16string& userdb = u"DEFCT") {
  return sample_logon(user, userdb)->GetReal();
}

// Turns a refusal into a number that can be compared: the id of the first message of a
// PaMsgException, or 0 when the call returns normally. An exception of another type is not caught
// here and fails the test.
int pa_failure(const std::function<void()>& call) {
  try {
    call();
  } catch (const PaMsgException& e) {
    return e.GetExcpMsg().First()->GetID();
  }
  return 0;
}

// Keeps the order of the definitions, so comparing the result checks the field order as well as
// the names.
std::vector<std::u16string> names_of(const std::vector<const AdFieldDef*>& defs) {
  std::vector<std::u16string> out;
  for (const AdFieldDef* d : defs) out.push_back(d->GetName());
  return out;
}

TEST(AdSession, ReadsBackTheSchemaOfAUserDatabase) {
  SampleHome home;
  AdSessionPtr s = logon(u"alice");

  std::vector<std::u16string> types;
  // Comparing whole vectors pins the schema order and also fails on an extra or missing type.
  // Families such as AllIssues are listed among the record types.
  for (const AdEntityDef* d : GetEntityDefs(s)) types.push_back(d->GetName());
  EXPECT_EQ(types, (std::vector<std::u16string>{u"Defect", u"Incident", u"Project", u"AllIssues", u"OxaIssue",
                                                u"wq_change_set"}));

  const AdEntityDef* defect = LookupEntityDefOrFamily(s, u"Defect");
  ASSERT_NE(defect, nullptr);
  // Compares pointers, not contents: the look-ups by name and by id must answer the same
  // definition object.
  EXPECT_EQ(GetEntityDefOrFamilyById(s, defect->GetDbId()), defect);
  EXPECT_EQ(defect->GetDbName(), u"defect");
  EXPECT_EQ(defect->GetType(), zr_entity_kind::kStateful);
  EXPECT_FALSE(defect->IsFamily());
  EXPECT_EQ(defect->GetStateDefNames(),
            (std::vector<std::u16string>{u"Submitted", u"Opened", u"Resolved", u"Closed", u"Duplicate"}));
  EXPECT_EQ(defect->GetPackageNames(), std::vector<std::u16string>{u"OxaProcess"});
  EXPECT_TRUE(defect->GetAccessGroupIds().empty());

  EXPECT_EQ(names_of(defect->GetFieldDefs()),
            (std::vector<std::u16string>{u"id", u"State", u"dbid", u"record_type", u"Headline",
                                         u"Description", u"Priority", u"Platform", u"Project", u"Related",
                                         u"Attachments", u"Submit_Date", u"Effort", u"Estimate", u"Notes_Log",
                                         u"Owner", u"Phase", u"Due_Date", u"locked_by"}));
  // The list above has 19 fields; without the four system-owned ones (id, State, dbid,
  // record_type) 15 remain.
  EXPECT_EQ(defect->GetFieldDefs(AdEntityDef::kUserFields).size(), 15u);
  // A null references entry means that the field must answer no referenced record type.
  struct FieldCase {
    const char16_t* name;
    int type;
    const char16_t* references;
  } fields[] = {{u"id", zr_field_type::kId, nullptr},
                {u"State", zr_field_type::kState, nullptr},
                {u"dbid", zr_field_type::kDbId, nullptr},
                {u"record_type", zr_field_type::kRecordType, nullptr},
                {u"Headline", zr_field_type::kShortString, nullptr},
                {u"Description", zr_field_type::kMultilineString, nullptr},
                {u"Project", zr_field_type::kReference, u"Project"},
                {u"Related", zr_field_type::kReferenceList, u"Defect"},
                {u"Attachments", zr_field_type::kAttachmentList, nullptr},
                {u"Submit_Date", zr_field_type::kDateTime, nullptr},
                {u"Effort", zr_field_type::kInt, nullptr},
                {u"Estimate", zr_field_type::kFloat, nullptr},
                {u"Notes_Log", zr_field_type::kJournal, nullptr}};
  for (const FieldCase& c : fields) {
    const AdFieldDef* f = defect->LookupFieldDef(c.name);
    // Stops the test here, since the checks below dereference the field; the name is printed to
    // tell which row failed.
    ASSERT_NE(f, nullptr) << to_utf8(c.name);
    EXPECT_EQ(f->GetFieldType(), c.type);
    EXPECT_EQ(f->GetEntityDef(), defect);
    // The expected ownership is derived from the field type, so exactly these four types count as
    // system-owned.
    EXPECT_EQ(f->IsSystemOwned(), c.type == zr_field_type::kId || c.type == zr_field_type::kState ||
                                      c.type == zr_field_type::kDbId || c.type == zr_field_type::kRecordType);
    if (c.references)
      EXPECT_EQ(f->GetReferenceEntityDef()->GetName(), c.references);
    else
      EXPECT_EQ(f->GetReferenceEntityDef(), nullptr);
  }
  const AdFieldDef* headline = defect->LookupFieldDef(u"Headline");
  EXPECT_EQ(headline->GetMaxLength(), 125);
  // Requiredness depends on the state. Without a state the field's general rule is answered,
  // Closed has its own read-only rule, and Opened gives the same answer as the general rule.
  EXPECT_EQ(headline->GetRequiredness(), zr_requiredness::kMandatory);
  EXPECT_EQ(headline->GetRequiredness(u"Closed"), zr_requiredness::kReadOnly);
  EXPECT_EQ(headline->GetRequiredness(u"Opened"), zr_requiredness::kMandatory);
  EXPECT_EQ(headline->GetHelpText(), u"One line that says what is wrong.");
  EXPECT_EQ(defect->LookupFieldDef(u"Priority")->GetChoiceList()->GetName(), u"Priorities");
  EXPECT_EQ(defect->LookupFieldDef(u"headline"), nullptr) << "names are exact";

  const AdActionDef* reopen = defect->LookupActionDef(u"Reopen");
  ASSERT_NE(reopen, nullptr);
  EXPECT_EQ(reopen->GetType(), zr_action_type::kChangeState);
  EXPECT_EQ(reopen->GetSourceStateNames(), (std::vector<std::u16string>{u"Resolved", u"Closed"}));
  EXPECT_EQ(reopen->GetDestStateName(), u"Opened");
  // This overload searches by action type instead of by name.
  EXPECT_EQ(defect->LookupActionDef(zr_action_type::kSubmit)->GetName(), u"Submit");
  EXPECT_TRUE(defect->LookupActionDef(u"Import")->IsReservedForSystemUseOnly());
  EXPECT_EQ(defect->LookupActionDef(u"Delete")->GetAccessGroupIds().size(), 1u);
  EXPECT_EQ(defect->GetActionDefs().size(), 11u);

  const AdFormDef* base = defect->LookupFormDef(u"Defect_Base");
  ASSERT_NE(base, nullptr);
  EXPECT_EQ(base->GetType(), zr_form_type::kRecord);
  // Position 0 means that the layout must begin with this text, whereas the page below may stand
  // anywhere in it.
  EXPECT_EQ(base->GetLayout().find(u"<form version=\"3\""), 0u);
  EXPECT_NE(base->GetLayout().find(u"<page caption=\"Main\""), std::u16string::npos);
  EXPECT_EQ(defect->LookupFormDef(u"Defect_Submit")->GetType(), zr_form_type::kSubmit);

  const AdHookDef* stamp = defect->LookupHookDef(u"StampSubmitDate");
  ASSERT_NE(stamp, nullptr);
  EXPECT_EQ(stamp->GetTrigger(), zr_hook_trigger::kActionInitialization);
  EXPECT_EQ(stamp->GetBehavior(), zr_hook_behavior::kSetCurrentTime);
  // The hook ties an action to a field: it belongs to Submit and names Submit_Date as its target.
  EXPECT_EQ(stamp->GetActionDef()->GetName(), u"Submit");
  EXPECT_EQ(stamp->GetTargetFieldDef()->GetName(), u"Submit_Date");
  const AdHookDef* required = defect->LookupHookDef(u"HeadlineRequired");
  // This hook hangs on a field instead of an action, and its argument carries the message text.
  EXPECT_EQ(required->GetFieldDef()->GetName(), u"Headline");
  EXPECT_EQ(required->GetArgument(), u"A defect needs a headline.");
  EXPECT_EQ(defect->GetHookDefs().size(), 8u);

  const AdEntityDef* project = LookupEntityDefOrFamily(s, u"Project");
  EXPECT_EQ(project->GetType(), zr_entity_kind::kStateless);
  // A stateless type has no states, and its field list below accordingly has no State field;
  // records are told apart by the unique key Name.
  EXPECT_TRUE(project->GetStateDefs().empty());
  EXPECT_EQ(names_of(project->GetUniqueKeyFieldDefs()), std::vector<std::u16string>{u"Name"});
  EXPECT_EQ(
      names_of(project->GetFieldDefs()),
      (std::vector<std::u16string>{u"dbid", u"record_type", u"Name", u"Description", u"Lead", u"Defects"}));

  const AdEntityDef* family = LookupEntityDefOrFamily(s, u"AllIssues");
  ASSERT_NE(family, nullptr);
  EXPECT_TRUE(family->IsFamily());
  // The size is asserted first because the next line indexes the second member.
  ASSERT_EQ(family->GetFamilyMembers().size(), 2u);
  EXPECT_EQ(family->GetFamilyMembers()[1]->GetName(), u"Incident");
  EXPECT_EQ(LookupEntityDefOrFamily(s, u"Incident")->GetAccessGroupIds().size(), 1u);

  EXPECT_EQ(LookupEntityDefOrFamily(s, u"Task"), nullptr) << "record types of another user database";
  // An unknown id throws, whereas the unknown name above answers null.
  EXPECT_EQ(pa_failure([&] { GetEntityDefOrFamilyById(s, 999); }), zr_msg::kNotFound);

  const AdListDef* priorities = LookupListDef(s, u"Priorities");
  ASSERT_NE(priorities, nullptr);
  EXPECT_EQ(GetListValues(s, priorities),
            (std::vector<std::u16string>{u"1-Critical", u"2-High", u"3-Medium", u"4-Low"}));
  EXPECT_EQ(GetListDefs(s).size(), 3u);
  EXPECT_EQ(LookupListDef(s, u"Colours"), nullptr);

  // The wrapper must hold the very definition it was given, and wrapping null must give an empty
  // handle.
  ZRSmartPtr<ZREntityDef> wrapped = ZREntityDef::Build(defect);
  EXPECT_EQ(wrapped->GetName(), u"Defect");
  EXPECT_EQ(wrapped->GetReal(), defect);
  EXPECT_EQ(ZREntityDef::Build(nullptr).get(), nullptr);
}

TEST(AdSession, ADefinitionWrapperKeepsItsSchemaAlive) {
  SampleHome home;
  // Declared outside the block so that it outlives the session handle.
  ZRSmartPtr<ZREntityDef> wrapped;
  {
    // This handle ends with the block, so the checks after it reach the definition through the
    // wrapper alone.
    AdSessionPtr s = logon(u"alice");
    wrapped = ZREntityDef::Build(LookupEntityDefOrFamily(s, u"Defect"));
  }
  // If the wrapper kept just a bare pointer to the definition, these reads could touch freed
  // memory.
  EXPECT_EQ(wrapped->GetStateDefNames().size(), 5u);
  EXPECT_EQ(wrapped->GetReal()->LookupFieldDef(u"Headline")->GetMaxLength(), 125);
}

TEST(AdSession, RecordsOfARestrictedTypeNeedMembershipOfOneOfItsGroups) {
  SampleHome home;
  // A msg_id of 0 stands for a call that throws nothing.
  struct Case {
    const char16_t* user;
    int msg_id;
  } cases[] = {{u"alice", 0}, {u"admin", 0}, {u"bob", zr_msg::kMissingPrivileges}};
  for (const Case& c : cases) {
    AdSessionPtr s = logon(c.user);
    // The definitions are looked up for bob too: the restriction is on the records of the type,
    // not on its description.
    const AdEntityDef* incident = LookupEntityDefOrFamily(s, u"Incident");
    const AdEntityDef* family = LookupEntityDefOrFamily(s, u"AllIssues");
    // The same refusal is expected by name, by id and through the family, so that asking AllIssues
    // is no way round the groups of its member Incident.
    EXPECT_EQ(pa_failure([&] { GetEntity(s, incident, u"DEFCT00000004"); }), c.msg_id);
    EXPECT_EQ(pa_failure([&] { GetEntityById(s, incident, 4); }), c.msg_id);
    EXPECT_EQ(pa_failure([&] { GetEntity(s, family, u"DEFCT00000004"); }), c.msg_id);
    // Records of open types and missing records are answered alike for everyone.
    EXPECT_NE(GetEntity(s, family, u"DEFCT00000001"), nullptr);
    EXPECT_EQ(GetEntity(s, incident, u"DEFCT00000099"), nullptr);
  }
}

}  // namespace
}  // namespace zrstore
