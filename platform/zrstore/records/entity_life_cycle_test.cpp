// The edit life cycle of records on the sample: new records, field changes with their refusals, flags and
// notifications, validation, commit with its history entry, duplicates, hooks and the record look-ups.
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/metadata/ad_metadata_mgr.h"
#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/query/ad_query_def.h"
#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/records/entity_edit.h"
#include "platform/zrstore/records/history_log.h"
#include "platform/zrstore/records/zr_entity.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zrstore {
namespace {

// Gives each test its own sample home with alice logged on. A test may call logon again to go on
// as another user; the helpers read real_ at each call, so records have to be fetched again
// afterwards to belong to the new session.
class LifeCycle : public ::testing::Test {
 protected:
  void SetUp() override { logon(u"alice"); }
  void logon(const char16_t* user) {
    session_ = sample_logon(user);
    real_ = session_->GetReal();
  }
  const AdEntityDef* type(const char16_t* name) { return LookupEntityDefOrFamily(real_, name); }
  AdEntityPtr record(const char16_t* name, const char16_t* type_name = u"Defect") {
    return GetEntity(real_, type(type_name), name);
  }
  const AdActionDef* action(const char16_t* name, const char16_t* type_name = u"Defect") {
    return type(type_name)->LookupActionDef(std::u16string(name));
  }
  // Keeps the order of the set, so the comparisons with expected lists also check the order in
  // which fields were changed.
  static std::vector<std::u16string> names(const AdFieldInfoSetPtr& set) {
    std::vector<std::u16string> out;
    for (int i = 0; i < set->GetLength(); ++i) out.push_back(set->GetItem(i)->GetName());
    return out;
  }

  // Members are destroyed in reverse order, so the home outlives the sessions opened on it.
  SampleHome home_;
  ZRSmartPtr<ZRSession> session_;
  AdSessionPtr real_;
};

// Collects the notifications of a record: field names in the order they came.
void collect(AdEntity*, AdFieldInfoPtr field, void* context) {
  // The context is the untyped pointer given at registration. It must point to a vector of exactly
  // this type that lives as long as the callback can fire.
  static_cast<std::vector<std::u16string>*>(context)->push_back(field->GetName());
}

// A record that was never stored has the database id 0 and is editable at once, under Submit,
// without a call to EditEntity.
TEST_F(LifeCycle, ANewRecordStartsWithItsDefaultsAndNeedsItsMandatoryFields) {
  AdEntityPtr r = BuildEntity(real_, type(u"Defect"));
  EXPECT_TRUE(r->IsEditable());
  EXPECT_EQ(r->GetDbId(), 0);
  EXPECT_EQ(r->GetActionDef(), action(u"Submit"));
  EXPECT_EQ(r->GetActionType(), 1);
  EXPECT_EQ(r->GetFieldValue(u"Priority")->GetValue(), u"3-Medium");
  EXPECT_EQ(r->GetFieldValue(u"Submit_Date")->GetValueStatus(), AdFieldInfo::kHasValue);
  // Values filled in by default count as changes of the latest set-value step but not of the
  // action, so the action's own list is still empty below.
  EXPECT_EQ(names(r->GetFieldValuesUpdatedThisSetValue()),
            (std::vector<std::u16string>{u"Priority", u"Submit_Date"}));
  EXPECT_EQ(r->GetFieldValuesUpdatedThisAction()->GetLength(), 0);
  // Headline is mandatory and has no default, which makes it the one invalid field of a fresh
  // defect.
  EXPECT_EQ(names(r->GetInvalidFieldValues()), std::vector<std::u16string>{u"Headline"});
  EXPECT_EQ(r->GetFieldValue(u"Headline")->GetValidationStatus(), AdFieldInfo::kInvalid);
  EXPECT_EQ(r->GetFieldValue(u"Headline")->GetMessageText(), u"The field 'Headline' needs a value.");
  EXPECT_FALSE(r->Validate().empty());
  // Validate reports the problem as text, whereas Commit throws. The exception is caught by hand
  // because its message id is checked too.
  try {
    r->Commit();
    FAIL() << "an invalid record was stored";
  } catch (const PaMsgException& e) {
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kCommitRefused);
  }
  // AllIssues serves as a search scope in a later test, where it leads to a Defect; no record can
  // be built of it.
  EXPECT_THROW(BuildEntity(real_, type(u"AllIssues")), PaMsgException);
}

// The cases run in order on one record, so a refused value must leave the one accepted before it:
// Effort takes 12, refuses x and still reads 12 at the end.
TEST_F(LifeCycle, ChangesAreRefusedWithAReason) {
  AdEntityPtr r = BuildEntity(real_, type(u"Defect"));
  struct Case {
    const char16_t* field;
    const char16_t* value;
    bool accepted;
  };
  const Case cases[] = {
      {u"Headline", u"Crash", true},
      {u"Effort", u"12", true},
      {u"Effort", u"x", false},
      {u"Estimate", u"2.5e1", true},
      {u"Estimate", u"two", false},
      {u"Priority", u"1-Critical", true},
      {u"Priority", u"9-Never", false},  // outside the closed list
      {u"Platform", u"Plan 9", true},    // the open list takes anything
      {u"Project", u"Website", true},
      {u"Project", u"Nowhere", false},  // names no record
      {u"Submit_Date", u"2024-05-06 07:08:09", true},
      {u"Submit_Date", u"tomorrow", false},
      {u"State", u"Opened", false},  // read-only
      {u"Attachments", u"a.txt", false},
      {u"No_Such_Field", u"x", false},
  };
  for (const Case& c : cases) {
    // Copies the name character by character into a narrow string for the trace, which loses
    // nothing because the field names are plain ASCII.
    SCOPED_TRACE(std::string(c.field, c.field + std::char_traits<char16_t>::length(c.field)));
    // SetFieldValue returns the reason for a refusal, so an empty string means that the value was
    // accepted.
    EXPECT_EQ(r->SetFieldValue(c.field, c.value, 1).empty(), c.accepted);
  }
  EXPECT_EQ(r->GetFieldValue(u"Effort")->GetValue(), u"12");
  // A reference is set by the record's name but kept as an id: Website resolves to 6, and the
  // refused Nowhere has not disturbed it.
  EXPECT_EQ(r->GetRefFieldDbIds(u"Project"), std::vector<std::u16string>{u"6"});
  EXPECT_EQ(r->GetFieldReferencedEntityDefName(u"Project"), u"Project");
  EXPECT_FALSE(record(u"DEFCT00000001")->SetFieldValue(u"Headline", u"x", 1).empty());  // not editable
  EXPECT_FALSE(r->AddFieldValue(u"Headline", u"x", 1).empty());                         // a single value
  // Related holds several values: 2 and 3 are added and 2 is removed, so removing 2 again is
  // refused and the ids end as 3 alone.
  EXPECT_TRUE(r->AddFieldValue(u"Related", u"DEFCT00000002", 1).empty());
  EXPECT_TRUE(r->AddFieldValue(u"Related", u"DEFCT00000003", 1).empty());
  EXPECT_TRUE(r->DeleteFieldValue(u"Related", u"DEFCT00000002", 1).empty());
  EXPECT_FALSE(r->DeleteFieldValue(u"Related", u"DEFCT00000002", 1).empty());
  EXPECT_EQ(r->GetRefFieldDbIds(u"Related"), std::vector<std::u16string>{u"3"});
}

TEST_F(LifeCycle, EachChangedFieldIsNotifiedOnceWithTheChangesItsHooksMade) {
  AdEntityPtr r = BuildEntity(real_, type(u"Defect"));
  std::vector<std::u16string> seen;
  // Every field reports into the same vector, so its order shows the sequence across fields. The
  // callbacks keep a pointer to seen until they are cleared.
  for (const std::u16string& name : r->GetFieldNames()) r->SetFieldUpdateCallback(name, collect, &seen, 0);
  ASSERT_TRUE(r->SetFieldValue(u"Headline", u"Crash", 1).empty());
  EXPECT_EQ(seen, std::vector<std::u16string>{u"Headline"});
  AdFieldInfoPtr headline = r->GetFieldValue(u"Headline");
  EXPECT_TRUE(headline->ValueChangedThisSetValue());
  // The validity changes along with the value because the empty mandatory field was invalid
  // before.
  EXPECT_TRUE(headline->ValidityChangedThisSetValue());
  EXPECT_EQ(headline->GetValidationStatus(), AdFieldInfo::kValid);

  seen.clear();
  // Starts a new group without ending the action. Headline was set earlier, so it stays out of the
  // group's list but remains in the action's: the group holds Priority and Owner, the action all
  // three.
  r->BeginNewFieldUpdateGroup();
  ASSERT_TRUE(r->SetFieldValue(u"Priority", u"2-High", 1).empty());
  EXPECT_EQ(seen, (std::vector<std::u16string>{u"Priority", u"Owner"}));  // the hook set the owner
  EXPECT_EQ(r->GetFieldValue(u"Owner")->GetValue(), u"alice");
  EXPECT_EQ(names(r->GetFieldValuesUpdatedThisGroup()), (std::vector<std::u16string>{u"Priority", u"Owner"}));
  EXPECT_EQ(names(r->GetFieldValuesUpdatedThisAction()),
            (std::vector<std::u16string>{u"Headline", u"Priority", u"Owner"}));
  EXPECT_FALSE(r->GetFieldValue(u"Headline")->ValueChangedThisGroup());
  EXPECT_TRUE(r->GetFieldValue(u"Headline")->ValueChangedThisAction());

  seen.clear();
  ASSERT_TRUE(r->SetFieldValue(u"Priority", u"2-High", 1).empty());  // the same value changes nothing
  EXPECT_TRUE(seen.empty());
  // With the callbacks gone the next change still succeeds, but it leaves seen empty.
  r->ClearAllFieldUpdateCallbacks();
  ASSERT_TRUE(r->SetFieldValue(u"Priority", u"4-Low", 1).empty());
  EXPECT_TRUE(seen.empty());
}

TEST_F(LifeCycle, CommitStoresTheRecordWithAHistoryEntryThatQueriesFind) {
  AdEntityPtr r = BuildEntity(real_, type(u"Defect"));
  ASSERT_TRUE(r->SetFieldValue(u"Headline", u"Slow start", 1).empty());
  EXPECT_EQ(r->Validate(), u"");
  EXPECT_EQ(r->Commit(), u"");
  EXPECT_FALSE(r->IsEditable());
  // The id was 0 until the commit, which assigns a positive one; the display name below is built
  // from it.
  ASSERT_GT(r->GetDbId(), 0);
  EXPECT_EQ(r->GetStateName(), u"Submitted");
  // Five letters, up to ten digits of a positive int and the terminator need at most 16
  // characters. An id of 12 would give DEFCT00000012.
  char digits[16];
  std::snprintf(digits, sizeof digits, "DEFCT%08d", r->GetDbId());
  EXPECT_EQ(r->GetDisplayName(), from_utf8(digits));

  // Looked up again by name, so the checks below cover what the store returns and not the object
  // that was committed.
  AdEntityPtr stored = record(r->GetDisplayName().c_str());
  ASSERT_NE(stored, nullptr);
  EXPECT_EQ(stored->GetFieldValue(u"Headline")->GetValue(), u"Slow start");
  ASSERT_EQ(stored->GetHistory().size(), 1u);
  EXPECT_EQ(stored->GetHistory()[0].action_name, u"Submit");

  // The history is queried like a record type. Its definition and fields are found through
  // constants, and the field names are taken from the definition itself.
  const AdEntityDef* history = GetSystemEntityDef(real_, kHistoryEntityKind);
  ASSERT_NE(history, nullptr);
  AdQueryDefPtr query = BuildQueryDef(real_, history, 0);
  // Columns are numbered from 1; the same number reads the value back from the result set.
  AdQueryFieldDef* column = query->AddFieldAt(1);
  column->SetFieldPath(history->GetFieldPath(history->GetSystemFieldDef(kHistoryActionName)->GetName(), 0));
  AdFilterNode* top = query->BuildFilter(nullptr, 1, 1);
  AdFieldFilter* by_record = query->BuildFilter(
      top, history->GetFieldPath(history->GetSystemFieldDef(kHistoryRecordDbId)->GetName(), 0), 1, nullptr,
      0);
  // Limits the rows to the entries of the new record, which has just one, from its Submit. The id
  // is passed as decimal text.
  by_record->AddValue(decimal(r->GetDbId()));
  AdResultSetPtr rows = BuildResultSet(query);
  rows->Execute();
  // MoveNext returns 1 when it reaches a row and 2 past the last one, so its result cannot be used
  // as a plain true or false.
  ASSERT_EQ(rows->MoveNext(), 1);
  std::u16string action_name;
  ASSERT_TRUE(rows->GetColumnValue(1, action_name));
  EXPECT_EQ(action_name, u"Submit");
  EXPECT_EQ(rows->MoveNext(), 2);
}

TEST_F(LifeCycle, AnEditOfAStoredRecordIsStoredOrDropped) {
  AdEntityPtr r = record(u"DEFCT00000003");
  EditEntity(real_, r, action(u"Open"));
  ASSERT_TRUE(r->SetFieldValue(u"Headline", u"Typo on the home page", 1).empty());
  // The stored value stays readable beside the changed one while the edit is open.
  EXPECT_EQ(r->GetFieldOriginalValue(u"Headline")->GetValue(), u"Typo on the start page");
  r->Revert();
  EXPECT_EQ(r->GetFieldValue(u"Headline")->GetValue(), u"Typo on the start page");

  // After Revert the same object can be edited again; the change is repeated because the first one
  // was dropped.
  EditEntity(real_, r, action(u"Open"));
  ASSERT_TRUE(r->SetFieldValue(u"Headline", u"Typo on the home page", 1).empty());
  r->Commit();
  EXPECT_EQ(r->GetStateName(), u"Opened");
  EXPECT_EQ(r->GetFieldValue(u"Owner")->GetValue(), u"alice");  // the commit hook of Open
  // A fresh look-up shows that the new headline was stored and that the untouched Related field
  // kept both its values. The newest history entry is the last.
  AdEntityPtr again = record(u"DEFCT00000003");
  EXPECT_EQ(again->GetFieldValue(u"Headline")->GetValue(), u"Typo on the home page");
  EXPECT_EQ(again->GetFieldValue(u"Related")->GetValueAsList().size(), 2u);
  EXPECT_EQ(again->GetHistory().back().new_state, u"Opened");
}

TEST_F(LifeCycle, DuplicatesAreMarkedAndLinked) {
  AdEntityPtr original = record(u"DEFCT00000007", u"OxaIssue");
  AdEntityPtr duplicate = record(u"DEFCT00000008", u"OxaIssue");
  ASSERT_NE(duplicate, nullptr);
  EXPECT_TRUE(duplicate->IsDuplicate());
  EXPECT_FALSE(duplicate->IsOriginal());
  EXPECT_EQ(duplicate->GetOriginalId(), u"DEFCT00000007");
  EXPECT_TRUE(original->HasDuplicates());
  ASSERT_EQ(original->GetDuplicates()->size(), 1u);
  // The link names its child by record id and record type id together; 8 is DEFCT00000008.
  EXPECT_EQ(original->GetDuplicates()->at(0).GetChildEntityId(), 8);
  EXPECT_EQ(original->GetDuplicates()->at(0).GetChildEntityDefId(), type(u"OxaIssue")->GetDbId());
  // Asking a record that is no duplicate for its original throws instead of returning null, so
  // callers need to check IsDuplicate first.
  EXPECT_THROW(original->GetOriginal(), PaMsgException);

  // A duplicate of the duplicate counts among all duplicates of the original only.
  AdEntityPtr third = BuildEntity(real_, type(u"OxaIssue"));
  ASSERT_TRUE(third->SetFieldValue(u"Headline", u"Halts again", 1).empty());
  // Marking edits a stored record, so the new one has to be committed first. The mark itself then
  // takes a second commit.
  third->Commit();
  MarkEntityAsDuplicate(real_, third, duplicate, action(u"Duplicate", u"OxaIssue"), 0);
  third->Commit();
  EXPECT_TRUE(third->IsDuplicate());
  // The chain is third, then DEFCT00000008, then DEFCT00000007. The direct list of the last holds
  // one link, the full list two.
  EXPECT_EQ(original->GetDuplicates()->size(), 1u);
  EXPECT_EQ(original->GetAllDuplicates()->size(), 2u);
  UnmarkEntityAsDuplicate(real_, third, action(u"Unduplicate", u"OxaIssue"));
  third->Commit();
  EXPECT_FALSE(third->IsDuplicate());
  EXPECT_EQ(third->GetStateName(), u"Opened");

  // Duplicate is legal for this record, as the next test lists, so the first refusal comes from
  // the null original. Unduplicate is not in that list.
  AdEntityPtr typo = record(u"DEFCT00000003");
  EXPECT_THROW(MarkEntityAsDuplicate(real_, typo, AdEntityPtr(), action(u"Duplicate"), 0), PaMsgException);
  EXPECT_THROW(UnmarkEntityAsDuplicate(real_, typo, action(u"Unduplicate")), PaMsgException);
}

TEST_F(LifeCycle, LegalActionsFollowTheStateAndAccessibleOnesTheUsersGroups) {
  AdActionDefSetPtr legal = GetLegalActionDefs(real_, record(u"DEFCT00000003"));
  std::vector<std::u16string> legal_names;
  for (int i = 0; i < legal->GetLength(); ++i) legal_names.push_back(legal->GetItem(i)->GetName());
  EXPECT_EQ(legal_names,
            (std::vector<std::u16string>{u"Modify", u"Open", u"Duplicate", u"Delete", u"RunChecks"}));
  // Compares pointers, so the set must hand out the very definition that the look-up by name
  // returns. Items are counted from 0, which makes Open item 1.
  EXPECT_EQ(legal->GetItem(1), action(u"Open"));  // the metadata's own definition
  EXPECT_EQ(GetLegalAccessibleActionDefNames(real_, record(u"DEFCT00000003")).size(), 5u);
  // The state of the record is the same for both users. All five legal actions are open to alice,
  // while bob loses Delete.
  logon(u"bob");
  EXPECT_EQ(GetLegalAccessibleActionDefNames(real_, record(u"DEFCT00000003")),
            (std::vector<std::u16string>{u"Modify", u"Open", u"Duplicate", u"RunChecks"}));
}

TEST_F(LifeCycle, HooksRunTheirBuiltInBehaviours) {
  AdEntityPtr r = record(u"DEFCT00000001");
  std::u16string result, error;
  // No EditEntity call comes before this: firing the hook opens the edit itself, and the cleared
  // owner is still uncommitted when the test ends.
  r->FireNamedHook(u"ClearOwner", u"ignored", result, error);
  EXPECT_TRUE(r->IsEditable());  // a stored record opens an edit for the change
  EXPECT_EQ(r->GetFieldValue(u"Owner")->GetValueStatus(), AdFieldInfo::kNoValue);
  EXPECT_THROW(r->FireNamedHook(u"DefaultPriority", u"", result, error), PaMsgException);

  FireRecordHookAlias(real_, record(u"DEFCT00000001"), action(u"RunChecks"), result, error);
  EXPECT_EQ(error, u"");
  // A failed check comes back as text in error, while firing an action such as Open through this
  // call throws.
  FireRecordHookAlias(real_, record(u"DEFCT00000003"), action(u"RunChecks"), result, error);
  EXPECT_EQ(error, u"Describe the defect before running the checks.");
  EXPECT_THROW(FireRecordHookAlias(real_, r, action(u"Open"), result, error), PaMsgException);
}

// The list of names limits the types searched, and an empty list sets no limit. The last argument
// limits them by kind: 3 finds Incident and 2 does not, though 2 finds Project.
TEST_F(LifeCycle, RecordsAreFoundByIdAndNameWithinTheirScope) {
  EXPECT_EQ(session_->GetEntityDefOfDbId(4, {}, 3)->GetName(), u"Incident");
  EXPECT_EQ(session_->GetEntityDefOfDbId(4, {}, 2), nullptr);  // Incident is stateful
  EXPECT_EQ(session_->GetEntityDefOfDbId(4, {u"Defect"}, 3), nullptr);
  EXPECT_EQ(session_->GetEntityDefOfName(u"Tavserver", {}, 2)->GetName(), u"Project");
  EXPECT_EQ(session_->GetEntityDefOfName(u"DEFCT00000002", {u"AllIssues"}, 1)->GetName(), u"Defect");
  EXPECT_EQ(session_->GetEntityByDbId(u"Defect", 2)->GetReal()->GetDisplayName(), u"DEFCT00000002");
  EXPECT_EQ(session_->GetEntity(u"Defect", u"DEFCT00000099"), nullptr);
  // The id is read from the digits of the name, so DEFCT00000002 gives 2; a name that starts with
  // TASKS throws.
  EXPECT_EQ(AdMetadataMgr::StringIdToDbId(real_, u"DEFCT00000002"), 2);
  EXPECT_THROW(AdMetadataMgr::StringIdToDbId(real_, u"TASKS00000002"), PaMsgException);
  // Both results are nonzero, so callers must compare with the exact number and not test for
  // truth.
  EXPECT_EQ(EntityExists(real_, type(u"Project"), u"Website"), 2);
  EXPECT_EQ(EntityExists(real_, type(u"Project"), u"Intranet"), 1);
  EXPECT_EQ(AdConnectionMgr::IsUserDatabaseLocked(real_->GetDbConn()), 0);
  logon(u"bob");
  try {
    // A record that the user may not see throws, unlike the missing DEFCT00000099 above, which
    // gives null.
    session_->GetEntity(u"Incident", u"DEFCT00000004");
    FAIL() << "bob saw an incident";
  } catch (const ZRException& e) {
    EXPECT_EQ(e.GetMsgId(), zr_msg::kMissingPrivileges);
  }
}

}  // namespace
}  // namespace zrstore
