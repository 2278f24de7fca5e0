// Commits that meet another writer of the same record or name: an edit read before another session or
// process stored, deleted or took away what it refers to is refused with the commit refusal and stores
// nothing; on the server, a commit that waits for another connection's transaction gets the same answers
// as one that came after it, and so does making a user of a login name another process has just taken.
#include "platform/storecommon/pg_db.h"
#include "platform/storecommon/store_text.h"
#include "platform/zrstore/metadata/ad_list_mgr.h"
#include "platform/zrstore/records/entity_delete.h"
#include "platform/zrstore/records/entity_edit.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/store/zr_store_config.h"
#include "platform/zrstore/workspace/ad_folder.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace zrstore {
namespace {

using storecommon::PgDb;

const std::u16string kStale =
    u"The record DEFCT00000003 was changed or deleted since it was read: revert the edit and make it again.";

// The refusal a commit answers: its message id and text; id 0 when it stored the record.
std::pair<int, std::u16string> commit_answer(const AdEntityPtr& record) {
  try {
    record->Commit();
    return {0, std::u16string()};
  } catch (const PaMsgException& e) {
    return {e.GetExcpMsg().First()->GetID(), e.GetExcpMsg().First()->GetText()};
  }
}

class ConcurrentCommit : public ::testing::Test {
 protected:
  AdSessionPtr logon() { return sample_logon(u"alice")->GetReal(); }
  static const AdEntityDef* type(const AdSessionPtr& s, const char16_t* name) {
    return LookupEntityDefOrFamily(s, name);
  }
  static AdEntityPtr defect(const AdSessionPtr& s, const char16_t* name) {
    return GetEntity(s, type(s, u"Defect"), name);
  }
  static const AdActionDef* action(const AdSessionPtr& s, const char16_t* name) {
    return type(s, u"Defect")->LookupActionDef(std::u16string(name));
  }
  // Opens an edit of DEFCT00000003 in the session's record and sets its headline.
  static void edit_headline(const AdSessionPtr& s, const AdEntityPtr& record, const char16_t* headline) {
    EditEntity(s, record, action(s, u"Modify"));
    ASSERT_TRUE(record->SetFieldValue(u"Headline", headline, 1).empty());
  }
};

TEST_F(ConcurrentCommit, AnEditReadBeforeAnotherWriterStoredIsRefusedAndStoresNothing) {
  struct Case {
    const char* what;
    // What the other session does between this session's read and its commit.
    std::function<void(ConcurrentCommit&, const AdSessionPtr&)> meanwhile;
    bool record_remains;
    size_t related_after;  // references left in the record's Related
  };
  const Case cases[] = {
      {"another session stored an edit of it",
       [](ConcurrentCommit&, const AdSessionPtr& other) {
         AdEntityPtr theirs = defect(other, u"DEFCT00000003");
         edit_headline(other, theirs, u"Theirs");
         EXPECT_EQ(commit_answer(theirs).first, 0);
       },
       true, 2},
      {"another session deleted a record it refers to",
       [](ConcurrentCommit&, const AdSessionPtr& other) {
         EXPECT_EQ(DeleteEntity(other, defect(other, u"DEFCT00000002"), action(other, u"Delete")), u"");
       },
       true, 1},
      {"another session deleted it",
       [](ConcurrentCommit&, const AdSessionPtr& other) {
         EXPECT_EQ(DeleteEntity(other, defect(other, u"DEFCT00000003"), action(other, u"Delete")), u"");
       },
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SampleHome home;
    AdSessionPtr mine = logon();
    AdSessionPtr other = logon();
    AdEntityPtr record = defect(mine, u"DEFCT00000003");
    c.meanwhile(*this, other);
    edit_headline(mine, record, u"Mine");
    EXPECT_EQ(commit_answer(record), std::make_pair(zr_msg::kCommitRefused, kStale));
    EXPECT_TRUE(record->IsEditable());  // the edit stays for the user to drop
    if (!c.record_remains) {
      EXPECT_EQ(GetEntity(other, type(other, u"Defect"), u"DEFCT00000003"), nullptr);
      continue;
    }
    // Nothing of the refused edit was stored: neither its values nor a history entry.
    AdEntityPtr stored = defect(other, u"DEFCT00000003");
    const size_t history = stored->GetHistory().size();
    EXPECT_NE(stored->GetFieldValue(u"Headline")->GetValue(), u"Mine");
    // Read again, the record shows the other's change and takes the edit.
    record->Revert();
    EXPECT_EQ(record->GetFieldValue(u"Headline")->GetValue(), stored->GetFieldValue(u"Headline")->GetValue());
    EXPECT_EQ(record->GetFieldValue(u"Related")->GetValueAsList().size(), c.related_after);
    edit_headline(mine, record, u"Mine");
    EXPECT_EQ(commit_answer(record).first, 0);
    stored = defect(other, u"DEFCT00000003");
    EXPECT_EQ(stored->GetFieldValue(u"Headline")->GetValue(), u"Mine");
    EXPECT_EQ(stored->GetHistory().size(), history + 1);
    EXPECT_EQ(stored->GetFieldValue(u"Related")->GetValueAsList().size(), c.related_after);
  }
}

// A connection of another process to the user database DEFCT of the home's installation on the server.
std::unique_ptr<PgDb> other_process_connection(const std::string& home) {
  std::string conninfo;
  if (!zr_store_read_pg_setting(home, conninfo)) throw std::runtime_error("the home names no database");
  std::unique_ptr<PgDb> db = PgDb::connect(conninfo, "SET search_path TO zr_installation");
  storecommon::PgStmt schema(*db, "SELECT file FROM userdb WHERE name = 'DEFCT'");
  if (!schema.step()) throw std::runtime_error("no user database DEFCT");
  db->exec_script(("SET search_path TO " + schema.utf8(0)).c_str());
  return db;
}

// Whether a connection of the database waits for a lock another transaction holds.
bool someone_waits_for_a_lock(PgDb& db) {
  storecommon::PgStmt s(db,
                        "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND "
                        "wait_event_type = 'Lock'");
  return s.step() && s.int64(0) > 0;
}

// The answer of a call that changes a set of values: the values stored afterwards, joined by blanks.
std::pair<int, std::u16string> stored_values(const std::vector<std::u16string>& values) {
  std::u16string text;
  for (const std::u16string& value : values) text += (text.empty() ? u"" : u" ") + value;
  return {0, text};
}

std::pair<int, std::u16string> refusal_of(const std::function<void()>& call) {
  try {
    call();
    return {0, std::u16string()};
  } catch (const PaMsgException& e) {
    return {e.GetExcpMsg().First()->GetID(), e.GetExcpMsg().First()->GetText()};
  } catch (const ZRException& e) {
    return {e.GetMsgId(), e.GetErrorString()};
  }
}

TEST_F(ConcurrentCommit, ACallThatWaitsForAnotherProcessGetsTheAnswerOfOneThatCameAfter) {
  if (!TestHome::on_postgres())
    GTEST_SKIP() << "another process's transaction is held open on the server only";
  struct Case {
    const char* what;
    // Run by the other process, as the store runs it, in a transaction left open while this one calls.
    const char* other_sql;
    // What this process does with its sessions: the refusal it gets, or what it then finds stored.
    std::function<std::pair<int, std::u16string>(const AdSessionPtr& alice, const AdSessionPtr& admin)> call;
    std::pair<int, std::u16string> answer;
    // Optionally, a query of the other process afterwards and the one text it must give.
    const char* check_sql = nullptr;
    const char* checked = nullptr;
    // Optionally, what the other runs once this process waits for it: a row this process holds, so that the
    // two wait for each other and the server gives this process's transaction up (the other waits longer
    // before it looks for such a deadlock).
    const char* then_sql = nullptr;
  };
  const Case cases[] = {
      {"the other stores an edit of the record",
       "UPDATE entity SET lock_version = lock_version + 1 WHERE name = 'DEFCT00000003'",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         AdEntityPtr r = defect(s, u"DEFCT00000003");
         edit_headline(s, r, u"Mine");
         return commit_answer(r);
       },
       {zr_msg::kCommitRefused, kStale}},
      {"the other stores a record of the same name",
       "INSERT INTO entity(entity_def_id, name) SELECT id, 'Intranet' FROM entity_def WHERE name = 'Project'",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         AdEntityPtr r = BuildEntity(s, type(s, u"Project"));
         EXPECT_TRUE(r->SetFieldValue(u"Name", u"Intranet", 1).empty());
         return commit_answer(r);
       },
       {zr_msg::kCommitRefused, u"A record of type Project named Intranet exists already."}},
      {"the other makes a user of the same login",
       "INSERT INTO zr_installation.zr_user(dbset_id, login, password_hash, position) SELECT id, 'erin', '', "
       "99 FROM zr_installation.dbset WHERE name = 'SAMPL'",
       [](const AdSessionPtr&, const AdSessionPtr&) {
         ZRSmartPtr<ZRAdminSession> admin = ZRAdminSession::Build();
         admin->Logon(u"admin", u"sample-admin", u"SAMPL");
         return refusal_of([&] { admin->CreateUser(u"erin"); });
       },
       {zr_msg::kLoginInUse, u"The login name erin is in use."}},
      {"the other adds the same member to a list",
       "SELECT id FROM list_def WHERE name = 'Platforms' FOR NO KEY UPDATE; INSERT INTO list_value(list_id, "
       "position, value) SELECT l.id, (SELECT max(position) + 1 FROM list_value v WHERE v.list_id = l.id), "
       "'Plan9' FROM list_def l WHERE l.name = 'Platforms'",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         return refusal_of([&] { AdListMgr::Get(s)->LookupList(u"Platforms")->AddMember(u"Plan9"); });
       },
       {zr_msg::kInvalidArgument, u"Plan9 is a member of the list Platforms already."}},
      {"the other replaces the members of a list",
       "SELECT id FROM list_def WHERE name = 'Priorities' FOR NO KEY UPDATE; DELETE FROM list_value WHERE "
       "list_id = (SELECT id FROM list_def WHERE name = 'Priorities'); INSERT INTO list_value(list_id, "
       "position, value) SELECT id, 7, 'Theirs' FROM list_def WHERE name = 'Priorities'",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         std::shared_ptr<AdList> list = AdListMgr::Get(s)->LookupList(u"Priorities");
         list->SetMembers({u"Mine"});
         return stored_values(list->GetMembers());
       },
       {0, u"Mine"}},
      {"the other replaces the mail settings of the set",
       "SELECT id FROM zr_installation.dbset WHERE name = 'SAMPL' FOR NO KEY UPDATE; DELETE FROM "
       "zr_installation.mail_setting; INSERT INTO zr_installation.mail_setting(dbset_id, position, value) "
       "SELECT id, 7, 'theirs=1' FROM zr_installation.dbset WHERE name = 'SAMPL'",
       [](const AdSessionPtr&, const AdSessionPtr& admin) {
         EXPECT_EQ(ZRMailMsg::Build(admin)->SetMailNotificationSettings({u"mine=1"}), 1);
         return stored_values(ZRMailMsg::Build(admin)->GetMailNotificationSettings());
       },
       {0, u"mine=1"}},
      {"the other replaces the permissions of a folder",
       "SELECT id FROM bucket WHERE parent_id IS NULL AND name = 'Public Queries' FOR NO KEY UPDATE; DELETE "
       "FROM bucket_permission WHERE bucket_id = (SELECT id FROM bucket WHERE parent_id IS NULL AND name = "
       "'Public Queries'); INSERT INTO bucket_permission(bucket_id, group_id, permission) SELECT id, 999, 1 "
       "FROM bucket WHERE parent_id IS NULL AND name = 'Public Queries'",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         AdFolderPtr folder =
             AdFolder::LookupFolderFromBucket(GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0));
         folder->SetPermission(1, zr_permission::kNoAccess);
         folder->CommitPermissions();
         std::vector<std::u16string> stored;
         for (const auto& entry : folder->GetPermissionSet()->GetPermissions())
           stored.push_back(decimal(entry.first) + u":" + decimal(entry.second));
         return stored_values(stored);
       },
       {0, u"1:1 2:3"}},  // group 1 as this process set it, group 2 as the sample has it
      {"the other adds an attachment to the same record",
       "SELECT id FROM entity WHERE name = 'DEFCT00000002' FOR NO KEY UPDATE; INSERT INTO "
       "attachment(entity_id, "
       "field_id, file_name, size, content, position) SELECT e.id, f.id, 'theirs.txt', 0, '', (SELECT "
       "coalesce(max(position), 0) + 1 FROM attachment a WHERE a.entity_id = e.id AND a.field_id = f.id) "
       "FROM "
       "entity e JOIN field_def f ON f.entity_def_id = e.entity_def_id AND f.name = 'Attachments' WHERE "
       "e.name "
       "= 'DEFCT00000002'",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         const std::string file = zr_store_home() + "/mine.txt";
         std::ofstream(file) << "mine";
         return std::make_pair(0, defect(s, u"DEFCT00000002")->AddAttachment(u"Attachments", file, u""));
       },
       {0, u""},
       "SELECT string_agg(a.file_name || ':' || a.position, ' ' ORDER BY a.position, a.file_name) FROM "
       "attachment a JOIN entity e ON e.id = a.entity_id WHERE e.name = 'DEFCT00000002'",
       "theirs.txt:1 mine.txt:2"},
      {"the other holds a record the commit refers to and then waits for the record",
       "SELECT id FROM entity WHERE name = 'DEFCT00000001' FOR UPDATE",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         AdEntityPtr r = defect(s, u"DEFCT00000003");
         edit_headline(s, r, u"Mine again");
         return commit_answer(r);
       },
       {zr_msg::kCommitRefused, kStale},
       nullptr,
       nullptr,
       "UPDATE entity SET lock_version = lock_version + 1 WHERE name = 'DEFCT00000003'"},
      {"the other holds the record a delete takes and then waits for a record referring to it",
       "SELECT id FROM entity WHERE name = 'DEFCT00000002' FOR UPDATE",
       [](const AdSessionPtr& s, const AdSessionPtr&) {
         return refusal_of([&] { DeleteEntity(s, defect(s, u"DEFCT00000002"), action(s, u"Delete")); });
       },
       {0, u""},
       "SELECT count(*) FROM entity WHERE name = 'DEFCT00000002'",
       "0",
       "UPDATE entity SET lock_version = lock_version + 1 WHERE name = 'DEFCT00000003'"},
  };
  // The cases change different rows of one installation.
  SampleHome home;
  AdSessionPtr alice = logon();
  AdSessionPtr admin = sample_logon(u"admin")->GetReal();
  std::unique_ptr<PgDb> watcher = other_process_connection(home.path());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::unique_ptr<PgDb> other = other_process_connection(home.path());
    other->exec_script("SET deadlock_timeout = '60s'");
    other->exec_script("BEGIN");
    other->exec_script(c.other_sql);
    std::pair<int, std::u16string> answer;
    std::thread caller([&] { answer = c.call(alice, admin); });
    // The call reaches the row or name the other transaction holds and waits there; bounded, so that a call
    // that never waits fails the test instead of hanging it.
    bool waited = false;
    for (int i = 0; i < 30000 && !waited; ++i) {
      waited = someone_waits_for_a_lock(*watcher);
      if (!waited) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Returns once the server gave this process's transaction up and the other got the row.
    if (c.then_sql != nullptr) other->exec_script(c.then_sql);
    other->exec_script("COMMIT");
    caller.join();
    EXPECT_TRUE(waited);
    EXPECT_EQ(answer, c.answer);
    if (c.check_sql != nullptr) {
      storecommon::PgStmt check(*other, c.check_sql);
      ASSERT_TRUE(check.step());
      EXPECT_EQ(check.utf8(0), c.checked);
    }
  }
}

}  // namespace
}  // namespace zrstore
