// Target references resolved against the sample installation, in a user's session of the object model.
#include "server/tav/zrrpc/target_resource_arg.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/sample_logon_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace {

using ZrRpc::TargetResourceArg;
using ZrRpc::utext;

using SampleSessions = zrrpc_test::SampleLogons;

// The name of what the reference resolves to, by the resolver of its type.
std::string resolve(TargetResourceArg& target, const AdSessionPtr& session) {
  // A type without a case, such as a replica, gives a text that equals no expected name, so a
  // wrong table row fails the comparison instead of passing.
  switch (target.resource_type()) {
    case ZrRpc::RT_RECTYPE:
      return ZrRpc::utf8_text(ZrRpc::from_om_text(target.entity_def(session)->GetName()));
    case ZrRpc::RT_RECORD: {
      AdEntityPtr record = target.record(session);
      return ZrRpc::utf8_text(
          ZrRpc::from_om_text(record->GetEntityDefName() + u"/" + record->GetDisplayName()));
    }
    case ZrRpc::RT_FIELDDEF:
      return ZrRpc::utf8_text(ZrRpc::from_om_text(target.field_def(session)->GetName()));
    case ZrRpc::RT_ACTION:
      return ZrRpc::utf8_text(ZrRpc::from_om_text(target.action_def(session)->GetName()));
    case ZrRpc::RT_FORM: return ZrRpc::utf8_text(ZrRpc::from_om_text(target.form_def(session)->GetName()));
    case ZrRpc::RT_HOOK: return ZrRpc::utf8_text(ZrRpc::from_om_text(target.hook_def(session)->GetName()));
    case ZrRpc::RT_DYNAMIC_LIST:
      return ZrRpc::utf8_text(ZrRpc::from_om_text(target.list_def(session)->GetName()));
    case ZrRpc::RT_CURRENT_USER: {
      TargetResourceArg::CurrentUser user = target.current_user(session);
      return ZrRpc::utf8_text(user.login_name);
    }
    default: return "unexpected type";
  }
}

// The database id of an object of the sample, found by name, for the references by ids.
int dbid_of(int type, const char* rectype, const char* name, const AdSessionPtr& session) {
  // Suits the types that take the record type in slot 0 and the name in slot 1. Record types use
  // only slot 0 and lists only slot 1, so those two cases build their own reference.
  TargetResourceArg by_name(type, utext(rectype), utext(name));
  switch (type) {
    case ZrRpc::RT_RECTYPE: return TargetResourceArg(type, utext(rectype)).entity_def(session)->GetDbId();
    case ZrRpc::RT_RECORD: return by_name.record(session)->GetDbId();
    case ZrRpc::RT_FIELDDEF: return by_name.field_def(session)->GetDbId();
    case ZrRpc::RT_ACTION: return by_name.action_def(session)->GetDbId();
    case ZrRpc::RT_DYNAMIC_LIST:
      return TargetResourceArg(type, Kesh::UString(), utext(name)).list_def(session)->GetDbId();
    default: return -1;
  }
}

// A row with a resolved name must give that name and leave the set and database names on the
// reference. A failing row must give the reason code, the start of the message and, where stated,
// the reference as the exception's resource. The user varies because rights decide some results:
// Bob may not see Incident records.
TEST_F(SampleSessions, TargetsResolveOrFailNamingThemselves) {
  const AdSessionPtr alice = session_of("alice");
  // Looked up once and captured by reference in the rows by id, so the table does not depend on
  // how the sample numbers its record types.
  const int defect = dbid_of(ZrRpc::RT_RECTYPE, "Defect", "", alice);
  struct Case {
    const char* what;
    // A function rather than a ready reference, so that the id lookups inside some rows run in the
    // loop under that row's trace, and each row starts from a reference with nothing cached.
    std::function<TargetResourceArg()> target;
    const char* user;
    const char* resolved;  // null: fails
    // Not read for rows that resolve; -1 sends a row to the wrong-resolver check instead of the
    // ordinary failure check.
    int reason;
    const char* message;  // the failure's text
    bool names_target;    // the failure carries the reference as its resource
  };
  // The first argument is the resource type: 31 record type, 32 record, 35 field, 40 action, 41
  // form, 42 hook, 43 dynamic list and 46 current user. Names or ids then fill the slots from 0
  // upwards, so lists and the current user leave slot 0 empty or zero. The expected reasons are 53
  // for not found, 37 for a missing privilege and 40 for an internal error.
  const Case cases[] = {
      {"record type by name", [] { return TargetResourceArg(31, utext("Defect")); }, "alice", "Defect", 0, "",
       false},
      {"family by name", [] { return TargetResourceArg(31, utext("AllIssues")); }, "alice", "AllIssues", 0,
       "", false},
      {"record type by id", [&] { return TargetResourceArg(31, static_cast<unsigned>(defect), 0u); }, "alice",
       "Defect", 0, "", false},
      {"unknown record type", [] { return TargetResourceArg(31, utext("Nothing")); }, "alice", nullptr, 53,
       "TXLSV0786E Record type not found", true},
      {"record type by an unknown id", [] { return TargetResourceArg(31, 999999u, 0u); }, "alice", nullptr,
       53, "TXLSV1094E Not-found error: ", true},
      {"record by name", [] { return TargetResourceArg(32, utext("Defect"), utext("DEFCT00000001")); },
       "alice", "Defect/DEFCT00000001", 0, "", false},
      {"record by id",
       [&] {
         // The id comes from resolving the same record by name first, so the row shows that both
         // ways of locating it lead to one record.
         return TargetResourceArg(32, static_cast<unsigned>(defect),
                                  static_cast<unsigned>(dbid_of(32, "Defect", "DEFCT00000002", alice)));
       },
       "alice", "Defect/DEFCT00000002", 0, "", false},
      {"record of a family found in its second member",
       [] { return TargetResourceArg(32, utext("AllIssues"), utext("DEFCT00000004")); }, "alice",
       "Incident/DEFCT00000004", 0, "", false},
      {"unknown record", [] { return TargetResourceArg(32, utext("Defect"), utext("DEFCT09999999")); },
       "alice", nullptr, 53, "TXLSV0779E record not found", true},
      {"record of a type the user may not see",
       [] { return TargetResourceArg(32, utext("Incident"), utext("DEFCT00000004")); }, "bob", nullptr, 37,
       "TXLSV0796E Insufficient privilege: ", false},
      {"field by name", [] { return TargetResourceArg(35, utext("Defect"), utext("Headline")); }, "alice",
       "Headline", 0, "", false},
      {"field by id",
       [&] {
         return TargetResourceArg(35, static_cast<unsigned>(defect),
                                  static_cast<unsigned>(dbid_of(35, "Defect", "Owner", alice)));
       },
       "alice", "Owner", 0, "", false},
      {"unknown field names its selector",
       [] { return TargetResourceArg(35, utext("Defect"), utext("Nope")); }, "alice", nullptr, 53,
       "TXLSV0780E field definition not found: zr.field:Defect/Nope@SAMPL/DEFCT", true},
      {"action by name", [] { return TargetResourceArg(40, utext("Defect"), utext("Resolve")); }, "alice",
       "Resolve", 0, "", false},
      {"action by id",
       [&] {
         // Close is resolved by name to get its id, which action_def must then find by walking the
         // type's action definitions.
         return TargetResourceArg(40, static_cast<unsigned>(defect),
                                  static_cast<unsigned>(dbid_of(40, "Defect", "Close", alice)));
       },
       "alice", "Close", 0, "", false},
      {"unknown action", [] { return TargetResourceArg(40, utext("Defect"), utext("Fly")); }, "alice",
       nullptr, 53, "TXLSV0782E action definition not found", true},
      {"action of an unknown record type",
       [] { return TargetResourceArg(40, utext("Nothing"), utext("Open")); }, "alice", nullptr, 53,
       "TXLSV0786E Record type not found", true},
      {"form by name", [] { return TargetResourceArg(41, utext("Defect"), utext("Defect_Submit")); }, "alice",
       "Defect_Submit", 0, "", false},
      {"unknown form", [] { return TargetResourceArg(41, utext("Defect"), utext("Other")); }, "alice",
       nullptr, 53, "TXLSV0783E form definition not found", true},
      {"hook by name", [] { return TargetResourceArg(42, utext("Defect"), utext("ClearOwner")); }, "alice",
       "ClearOwner", 0, "", false},
      {"unknown hook", [] { return TargetResourceArg(42, utext("Defect"), utext("Other")); }, "alice",
       nullptr, 53, "TXLSV0784E hook definition not found", true},
      {"dynamic list by name", [] { return TargetResourceArg(43, Kesh::UString(), utext("Platforms")); },
       "alice", "Platforms", 0, "", false},
      {"dynamic list by id",
       [&] { return TargetResourceArg(43, 0u, static_cast<unsigned>(dbid_of(43, "", "Priorities", alice))); },
       "alice", "Priorities", 0, "", false},
      {"unknown dynamic list", [] { return TargetResourceArg(43, Kesh::UString(), utext("Colours")); },
       "alice", nullptr, 53, "TXLSV0785E List definition not found", true},
      {"current user by name", [] { return TargetResourceArg(46, Kesh::UString(), utext("bob")); }, "bob",
       "bob", 0, "", false},
      {"current user naming another user",
       [] { return TargetResourceArg(46, Kesh::UString(), utext("alice")); }, "bob", nullptr, 40,
       "TXLSV0811E The user is not the current logged in user", false},
      {"wrong resolver for the type",
       [] { return TargetResourceArg(ZrRpc::RT_REPLICA, utext("x"), utext("y")); }, "alice", nullptr, -1, "",
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TargetResourceArg target = c.target();
    const AdSessionPtr session = session_of(c.user);
    if (c.resolved != nullptr) {
      EXPECT_EQ(resolve(target, session), c.resolved);
      // note_context stored these during the resolution, which is why they are read from the
      // reference and not from the session.
      EXPECT_EQ(ZrRpc::utf8_text(target.dbset_name()), "SAMPL");
      EXPECT_EQ(ZrRpc::utf8_text(target.database_name()), "DEFCT");
      continue;
    }
    // The row holds a replica reference, which field_def must reject by its type before it looks
    // at the session or at the names x and y.
    if (c.reason < 0) {
      // A resolver of another type refuses the reference.
      EXPECT_THROW(target.field_def(session), ZrRpc::ZRInternalErrorException);
      continue;
    }
    try {
      resolve(target, session);
      // Reached only when nothing was thrown. It records the failure without an exception, so the
      // catch below is not entered and the loop goes on to the next row.
      ADD_FAILURE() << "resolved";
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), c.reason);
      // rfind from position 0 can match only at the start, so this is a prefix test. It lets a row
      // stop where the object model's own text begins, as after "Insufficient privilege: ".
      EXPECT_EQ(ZrRpc::utf8_text(e.msg()).rfind(c.message, 0), 0u) << ZrRpc::utf8_text(e.msg());
      EXPECT_EQ(e.resource() != nullptr, c.names_target);
      if (c.names_target && e.resource() != nullptr) {
        EXPECT_EQ(e.resource()->kind(), 1);
      }
    }
  }
}

// Shows that the cache is consulted before the session is checked: the later calls pass an empty
// session, which would throw if a lookup were needed.
TEST_F(SampleSessions, AResolvedObjectIsCachedAcrossSessions) {
  TargetResourceArg field(35, utext("Defect"), utext("Headline"));
  const AdFieldDef* first = field.field_def(session_of("alice"));
  // Once cached, the object is answered without a session at all.
  EXPECT_EQ(field.field_def(AdSessionPtr()), first);

  TargetResourceArg record(32, utext("Defect"), utext("DEFCT00000001"));
  AdEntityPtr found = record.record(session_of("alice"));
  EXPECT_EQ(record.record(AdSessionPtr()), found);
  // A copy of a record reference keeps the record; a field reference resolves again.
  TargetResourceArg record_copy(record);
  EXPECT_EQ(record_copy.record(AdSessionPtr()), found);
  TargetResourceArg field_copy(field);
  // The copy starts with no cached field, so it needs a session, and the empty one makes
  // check_session throw.
  EXPECT_THROW(field_copy.field_def(AdSessionPtr()), ZrRpc::ZRInternalErrorException);
}

// Covers the checks made before a lookup: the resource type, the session and the presence of a
// locator. Each row must end in an internal error with reason code 40, and the text tells which
// check caught it.
TEST_F(SampleSessions, MissingSessionOrLocatorFailsAsAnInternalError) {
  struct Case {
    const char* what;
    std::function<void()> resolve;
    const char* text;
  };
  const Case cases[] = {
      {"record without a session",
       [] { TargetResourceArg(32, utext("Defect"), utext("DEFCT00000001")).record(AdSessionPtr()); },
       "need AdSession pointer to get AdEntity pointer"},
      {"list without a session",
       [] { TargetResourceArg(43, Kesh::UString(), utext("Platforms")).list_def(AdSessionPtr()); },
       "need AdSession pointer to get AdListDefPtr pointer"},
      {"record type of no locator",
       [] {
         // A default reference has no locator. Setting its type gets it past check_type and the
         // session gets it past check_session, so the error comes from locate_entity_def.
         TargetResourceArg target;
         target.set_resource_type(31);
         target.entity_def(session_of("alice"));
       },
       "need marshalling data to get AdEntityDef pointer"},
      {"record type asked of a record",
       [] { TargetResourceArg(32, utext("Defect")).entity_def(session_of("alice")); }, "type not RECTYPE"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      c.resolve();
      ADD_FAILURE() << "resolved";
    } catch (const ZrRpc::ZRInternalErrorException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40);
      // Searched for anywhere in the message, because the catalogue puts its own "Internal Error:
      // " prefix in front of the text.
      EXPECT_NE(ZrRpc::utf8_text(e.msg()).find(c.text), std::string::npos) << ZrRpc::utf8_text(e.msg());
    }
  }
}

// The resolvers for users, groups and replicas take the login session where the others take an
// object model session. Each object found is resolved twice, by name and then by the id read from
// it, and both must give the same name.
TEST_F(SampleSessions, SetObjectsResolveThroughTheLoginSession) {
  session_of("alice");
  ZRSmartPtr<ZRSession> session = zrstore::sample_logon(u"alice");
  ZrRpc::LoginSession login(session, utext("SAMPL"), Kesh::UString());
  struct Case {
    const char* what;
    // Held by value, since no row needs an id looked up first. Resolving changes a reference, so
    // the loop works on a copy of the const row.
    TargetResourceArg target;
    const char* resolved;  // null: not found
    const char* message;
  };
  // 47, 48 and 34 are the types that the user, group and replica resolvers accept. The name goes
  // in slot 1 and slot 0 stays empty.
  const Case cases[] = {
      {"user by name", TargetResourceArg(47, Kesh::UString(), utext("bob")), "bob", ""},
      {"unknown user", TargetResourceArg(47, Kesh::UString(), utext("zed")), nullptr,
       "TXLSV0854E User not found."},
      {"group by name", TargetResourceArg(48, Kesh::UString(), utext("Managers")), "Managers", ""},
      {"unknown group", TargetResourceArg(48, Kesh::UString(), utext("Nobody")), nullptr,
       "TXLSV0855E Group not found."},
      {"replica by name", TargetResourceArg(34, Kesh::UString(), utext("lab")), "lab", ""},
      {"unknown replica", TargetResourceArg(34, Kesh::UString(), utext("moon")), nullptr,
       "TXLSV0905E Replica not found."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TargetResourceArg target = c.target;
    // Captures target by reference, so once target is replaced below, the same call resolves the
    // new reference.
    auto name = [&]() -> std::string {
      switch (target.resource_type()) {
        case ZrRpc::RT_USER:
          return ZrRpc::utf8_text(ZrRpc::from_om_text(target.user(&login)->GetLoginName()));
        case ZrRpc::RT_GROUP: return ZrRpc::utf8_text(ZrRpc::from_om_text(target.group(&login)->GetName()));
        default: return ZrRpc::utf8_text(ZrRpc::from_om_text(target.replica(&login)->GetName()));
      }
    };
    if (c.resolved != nullptr) {
      EXPECT_EQ(name(), c.resolved);
      // The same object by its database id.
      int id = 0;
      switch (target.resource_type()) {
        case ZrRpc::RT_USER: id = target.user(&login)->GetDbId(); break;
        case ZrRpc::RT_GROUP: id = target.group(&login)->GetDbId(); break;
        default: id = target.replica(&login)->GetDbId();
      }
      const std::string by_name = name();
      // The id goes in slot 1, as the name did. For users and groups this takes the path that
      // translates a master id into a name.
      target = TargetResourceArg(target.resource_type(), 0u, static_cast<unsigned>(id));
      EXPECT_EQ(name(), by_name);
      EXPECT_EQ(ZrRpc::utf8_text(target.dbset_name()), "SAMPL");
      continue;
    }
    try {
      name();
      ADD_FAILURE() << "resolved";
    } catch (const ZrRpc::ZRNotFoundException& e) {
      EXPECT_EQ(ZrRpc::utf8_text(e.msg()), c.message);
      EXPECT_NE(e.resource(), nullptr);
    }
  }
  // The reference is new, so no cached user can hide the missing login.
  EXPECT_THROW(TargetResourceArg(47, Kesh::UString(), utext("bob")).user(nullptr),
               ZrRpc::ZRInternalErrorException);

  // No name or id is set: database_desc and database check the type and take the rest from the
  // session they are given.
  TargetResourceArg userdb;
  userdb.set_resource_type(ZrRpc::RT_USERDB);
  EXPECT_EQ(ZrRpc::utf8_text(ZrRpc::from_om_text(userdb.database_desc(session)->GetDatabaseName())), "DEFCT");
  EXPECT_EQ(ZrRpc::utf8_text(userdb.dbset_name()), "SAMPL");
  EXPECT_EQ(ZrRpc::utf8_text(userdb.database_name()), "DEFCT");
  TargetResourceArg dbset;
  dbset.set_resource_type(ZrRpc::RT_DBSET);
  EXPECT_EQ(ZrRpc::utf8_text(ZrRpc::from_om_text(dbset.database(login.admin_session())->GetDatabaseName())),
            "MASTR");
}

// The database id of the workspace item at a path, or of the first item of bucket type `type` by id.
int workspace_id(const AdSessionPtr& session, const char* path, unsigned type = 0) {
  // A path takes precedence and type is then ignored. Either way of searching gives -1 when
  // nothing is found.
  if (path != nullptr) {
    AdBucketPtr bucket;
    ZrRpc::find_bucket_by_path(session, utext(path), bucket);
    return bucket ? bucket->GetDbId() : -1;
  }
  // Tries the ids 1 to 99 in turn, to reach an item by its bucket type when no path is given. An
  // item numbered 100 or above would not be seen.
  for (int id = 1; id < 100; ++id) {
    AdBucketPtr bucket = session->GetWorkspaceMgr()->LookupBucket(id);
    if (bucket && bucket->GetType() == type) {
      return id;
    }
  }
  return -1;
}

// The three users differ in their rights on the public folder, and All Defects shows the effect:
// Alice and Bob find it by path, while Nora finds it by id but not by path. Each item found is
// then asked for again with an empty session.
TEST_F(SampleSessions, WorkspaceItemsResolveByPathOrByIdAndPurgedOnesAreNotFound) {
  const AdSessionPtr alice = session_of("alice");
  const unsigned public_top = static_cast<unsigned>(workspace_id(alice, "Public Queries"));
  const unsigned personal_top = static_cast<unsigned>(workspace_id(alice, "Personal Queries"));
  const unsigned all_defects = static_cast<unsigned>(workspace_id(alice, "Public Queries/All Defects"));
  // 1024 is the bucket type that locate_bucket_by_id drops. The assertion below stops the test if
  // the sample holds no such item, since the purge row would then try only an unknown id.
  const unsigned purged = static_cast<unsigned>(workspace_id(alice, nullptr, 1024));
  ASSERT_NE(static_cast<int>(purged), -1);
  struct Case {
    const char* what;
    std::function<TargetResourceArg()> target;
    const char* user;
    const char* resolved;  // the item's name; null: fails
    int reason;
    const char* message;
  };
  // Types 36 to 39 go to the same resolver, and the type does not affect its lookup. In the
  // expected messages a slash within a path is written %/, as a plain slash separates the slots:
  // "Elsewhere/All Defects" becomes "Elsewhere%/All Defects".
  const Case cases[] = {
      {"query by path",
       [] { return TargetResourceArg(36, Kesh::UString(), utext("Public Queries/All Defects")); }, "alice",
       "All Defects", 0, ""},
      {"report format by path with a leading slash",
       [] { return TargetResourceArg(39, Kesh::UString(), utext("/Public Queries/Reports/Defect Summary")); },
       "alice", "Defect Summary", 0, ""},
      {"personal query by path",
       [] { return TargetResourceArg(36, Kesh::UString(), utext("Personal Queries/My Defects")); }, "alice",
       "My Defects", 0, ""},
      {"query by id", [&] { return TargetResourceArg(36, 0u, all_defects); }, "alice", "All Defects", 0, ""},
      {"the public top folder by id", [&] { return TargetResourceArg(37, 0u, public_top); }, "alice",
       "Public Queries", 0, ""},
      {"the personal top folder by id", [&] { return TargetResourceArg(37, 0u, personal_top); }, "alice",
       "Personal Queries", 0, ""},
      // Bob reads the public folder: he names its queries by path.
      {"public query by path as a reader",
       [] { return TargetResourceArg(36, Kesh::UString(), utext("Public Queries/All Defects")); }, "bob",
       "All Defects", 0, ""},
      // Nora may not read the public folder, so it is not opened for administration: only traced, the item
      // is still found by id.
      {"public query by id without the folder right", [&] { return TargetResourceArg(36, 0u, all_defects); },
       "nora", "All Defects", 0, ""},
      {"public query by path without the folder right",
       [] { return TargetResourceArg(36, Kesh::UString(), utext("Public Queries/All Defects")); }, "nora",
       nullptr, 53, "TXLSV0781E query object not found: zr.query:Public Queries%/All Defects@SAMPL/DEFCT"},
      {"item awaiting purge by id", [&] { return TargetResourceArg(36, 0u, purged); }, "alice", nullptr, 53,
       "TXLSV0781E query object not found: "},
      {"unknown id", [] { return TargetResourceArg(38, 0u, 99999u); }, "alice", nullptr, 53,
       "TXLSV1094E Not-found error: "},
      {"another user's personal item by id",
       [&] {
         // The id is read in Bob's session, where his personal path can be found, and resolved in
         // Alice's. GetBucket refuses it there, and the refusal is reported as not found with its
         // text wrapped.
         return TargetResourceArg(
             36, 0u, static_cast<unsigned>(workspace_id(session_of("bob"), "Personal Queries/Drafts")));
       },
       "alice", nullptr, 53, "TXLSV1094E Not-found error: "},
      {"unknown top folder",
       [] { return TargetResourceArg(36, Kesh::UString(), utext("Elsewhere/All Defects")); }, "alice",
       nullptr, 53, "TXLSV0781E query object not found: zr.query:Elsewhere%/All Defects@SAMPL/DEFCT"},
      {"record reference", [] { return TargetResourceArg(32, utext("Defect"), utext("DEFCT00000001")); },
       "alice", nullptr, 40, "TXLSV0769E Internal Error: type not QUERY"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TargetResourceArg target = c.target();
    const AdSessionPtr session = session_of(c.user);
    try {
      AdBucketPtr bucket = target.bucket(session);
      // Catches a row that should have failed but resolved; without it the next line would compare
      // the name with null.
      ASSERT_NE(c.resolved, nullptr) << "resolved";
      EXPECT_EQ(ZrRpc::utf8_text(ZrRpc::from_om_text(bucket->GetName())), c.resolved);
      // Cached: the same item again, without a session.
      EXPECT_EQ(target.bucket(AdSessionPtr()), bucket);
      EXPECT_EQ(ZrRpc::utf8_text(target.dbset_name()), "SAMPL");
    } catch (const Kesh::TAVException& e) {
      ASSERT_EQ(c.resolved, nullptr) << ZrRpc::utf8_text(e.msg());
      EXPECT_EQ(e.tav_reason_code(), c.reason);
      EXPECT_EQ(ZrRpc::utf8_text(e.msg()).rfind(c.message, 0), 0u) << ZrRpc::utf8_text(e.msg());
      // A not-found error, reason 53, carries the reference; the type error of the last row,
      // reason 40, carries none.
      EXPECT_EQ(e.resource() != nullptr, c.reason == 53);
    }
  }
  // The id is a valid one, so the missing session is what makes this fail, before a lookup is
  // tried.
  EXPECT_THROW(TargetResourceArg(36, 0u, all_defects).bucket(AdSessionPtr()),
               ZrRpc::ZRInternalErrorException);
}

}  // namespace
