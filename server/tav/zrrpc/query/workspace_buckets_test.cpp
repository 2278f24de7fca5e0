/*
 * Checks the workspace helpers with tables of cases, first on buckets built in memory and then
 * against the sample installation. The in-memory buckets suffice for the kind mappings, which need
 * no session. The sample tests mostly find an item by path first and then feed it to the function
 * under test, so a broken look-up makes several of them fail. The last two tests cover
 * neighbouring code that copies report definitions and turns record type selectors into
 * references.
 */
#include "server/tav/zrrpc/query/workspace_buckets.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_copies.h"
#include "server/tav/zrrpc/sample_logon_test_support.h"
#include "server/tav/zrrpc/target_resource_arg.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/selector.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;

// The bucket has a null session, so it suits only functions that read the item's own values. Its
// database id is 7, which the decimal text check below relies on.
AdBucketPtr bucket_of_type(unsigned type) {
  return std::make_shared<AdBucket>(AdSessionPtr(), 7, std::u16string(u"x"), type, 0, 1, 0, nullptr,
                                    std::vector<unsigned char>(), std::vector<std::pair<int, int>>());
}

// Expected codes and tags are written as plain numbers, so a renumbered constant fails here
// instead of changing both sides of the comparison.
TEST(WorkspaceBuckets, KindsMapToResourceTypesByValueAndToTagsByBits) {
  struct Case {
    unsigned type;
    int resource_type;
    int tag;
    bool folder;
    int reference_kind;
  };
  // In the combined rows, 0x301 holds the query bit and gets the query tag 1015, while 0x300 lacks
  // it and gets the report tag 1020. Both match no single value, so their number codes are the
  // defaults 36 and 35.
  const Case cases[] = {
      {0x1, 36, 1015, false, 35},
      {0x2, 36, 1015, false, 35},
      {0x4, 37, 1016, true, 36},
      {0x100, 38, 1020, false, 37},
      {0x200, 39, 1021, false, 38},
      {0x400, 36, 1015, false, 35},
      {0x0, 36, 1015, false, 35},
      // Several bits: the number maps fall to their last row, the tag map tests the folder bit first.
      {0x5, 36, 1016, true, 35},
      {0x301, 36, 1015, false, 35},
      {0x300, 36, 1020, false, 35},
  };
  for (const Case& c : cases) {
    AdBucketPtr bucket = bucket_of_type(c.type);
    EXPECT_EQ(ZrRpc::bucket_type_to_resource_type(c.type), c.resource_type) << c.type;
    EXPECT_EQ(ZrRpc::bucket_resource_type(bucket), c.resource_type) << c.type;
    EXPECT_EQ(static_cast<int>(ZrRpc::bucket_resource_tag(bucket)), c.tag) << c.type;
    EXPECT_EQ(ZrRpc::is_folder_bucket(&bucket), c.folder) << c.type;
    EXPECT_EQ(ZrRpc::bucket_reference_kind(bucket), c.reference_kind) << c.type;
  }
  // A handle without an item and a missing handle are separate cases, since the function takes a
  // pointer to the handle.
  AdBucketPtr empty;
  EXPECT_FALSE(ZrRpc::is_folder_bucket(&empty));
  EXPECT_FALSE(ZrRpc::is_folder_bucket(nullptr));
  EXPECT_EQ(utf8_text(ZrRpc::bucket_dbid_string(bucket_of_type(1))), "7");
  // Covers a negative number and the largest 32-bit signed value.
  EXPECT_EQ(utf8_text(ZrRpc::to_ustring(-42)), "-42");
  EXPECT_EQ(utf8_text(ZrRpc::to_ustring(2147483647)), "2147483647");
}

using SampleWorkspace = zrrpc_test::SampleLogons;

TEST_F(SampleWorkspace, PathsFindItemsAndItemsGiveTheirPathsBack) {
  struct Case {
    const char* user;
    const char* path;
    const char* found;  // the item's name; null: nothing
    // The expected return value, compared even for rows where nothing is found.
    bool personal;
    const char* path_name;  // bucket_path_name of what was found
  };
  // The rows without a result fail at different points: "Shared Queries" is rejected at the first
  // segment, while "No Such Query" passes it and fails in the look-up below the top folder.
  const Case cases[] = {
      {"alice", "Public Queries", "Public Queries", false, "Public Queries"},
      {"alice", "Public Queries/All Defects", "All Defects", false, "Public Queries/All Defects"},
      {"alice", "/Public Queries/All Defects", "All Defects", false, "Public Queries/All Defects"},
      {"alice", "Public Queries/Reports/Defect Summary", "Defect Summary", false,
       "Public Queries/Reports/Defect Summary"},
      {"alice", "Personal Queries/My Defects", "My Defects", true, "Personal Queries/My Defects"},
      {"bob", "Personal Queries/Drafts/Bob's Query", "Bob's Query", true,
       "Personal Queries/Drafts/Bob's Query"},
      // Escapes are removed from the whole path before it is split.
      {"alice", "Public Queries%/Reports/Defect Summary", "Defect Summary", false,
       "Public Queries/Reports/Defect Summary"},
      {"alice", "Public Queries/No Such Query", nullptr, false, ""},
      {"alice", "Shared Queries/All Defects", nullptr, false, ""},
      {"alice", "", nullptr, false, ""},
      // A reader of the public folder names its queries by path; one who may not read it does not: the
      // refusal is traced, nothing is found.
      {"bob", "Public Queries/All Defects", "All Defects", false, "Public Queries/All Defects"},
      {"nora", "Public Queries/All Defects", nullptr, false, ""},
      {"alice", "Public Queries/Old Query", nullptr, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.user) + " " + c.path);
    const AdSessionPtr session = session_of(c.user);
    // Starts with an item in the handle, so the rows that expect nothing also prove that the
    // look-up clears it.
    AdBucketPtr found = bucket_of_type(1);
    const bool personal = ZrRpc::find_bucket_by_path(session, utext(c.path), found);
    EXPECT_EQ(personal, c.personal);
    if (c.found == nullptr) {
      EXPECT_FALSE(found);
      continue;
    }
    ASSERT_TRUE(found);
    EXPECT_EQ(utf8_text(ZrRpc::from_om_text(found->GetName())), c.found);
    // Compares the path built back from the item, which need not equal the input: a leading "/"
    // and the "%" of the escaped separator are gone.
    EXPECT_EQ(utf8_text(ZrRpc::bucket_path_name(session, found)), c.path_name);
  }
}

// All four items are found, so the failing rows come from loading the definition and not from the
// look-up.
TEST_F(SampleWorkspace, QueryDefinitionsLoadFromQueriesAndChartsOnly) {
  const AdSessionPtr alice = session_of("alice");
  struct Case {
    const char* path;
    bool loads;
  };
  const Case cases[] = {
      {"Public Queries/All Defects", true},
      {"Public Queries/Defects by Priority", true},
      {"Public Queries/Reports", false},
      {"Public Queries/Reports/Open Defects Report", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    AdBucketPtr bucket;
    ZrRpc::find_bucket_by_path(alice, utext(c.path), bucket);
    ASSERT_TRUE(bucket);
    AdQueryDefPtr def;
    try {
      ZrRpc::bucket_query_def(bucket, def);
      // Fails when a definition loads that should have been refused; the catch block holds the
      // matching check for a refusal that was not expected.
      EXPECT_TRUE(c.loads);
      ASSERT_TRUE(def);
      EXPECT_EQ(def->GetDbId(), bucket->GetDbId());
    } catch (const ZrRpc::ZRInternalErrorException& e) {
      EXPECT_FALSE(c.loads);
      EXPECT_EQ(e.tav_reason_code(), 40);
      // Searching backwards from position 0 can match only at the start, so this checks the prefix
      // and leaves the object model's own text open.
      EXPECT_EQ(utf8_text(e.msg()).rfind("TXLSV0709E Cannot load query definition from bucket: ", 0), 0u)
          << utf8_text(e.msg());
    }
  }
}

TEST_F(SampleWorkspace, FolderChildIdsFollowTheMask) {
  const AdSessionPtr alice = session_of("alice");
  AdBucketPtr top;
  ZrRpc::find_bucket_by_path(alice, utext("Public Queries"), top);
  ASSERT_TRUE(top);
  struct Case {
    unsigned mask;
    std::vector<std::string> names;
  };
  // The mask 775 is 0x307, the sum of all five type bits (1 + 2 + 4 + 256 + 512). Items inside
  // "Reports" are missing even there, because only direct children are listed.
  const Case cases[] = {
      {775, {"All Defects", "Defects by Priority", "Reports", "All Issues"}},
      {0x4, {"Reports"}},
      {0x1, {"All Defects", "All Issues"}},
      {0x100, {}},
  };
  for (const Case& c : cases) {
    std::vector<unsigned> ids{99};  // appended to, never cleared
    ZrRpc::folder_child_bucket_ids(top, c.mask, ids);
    std::vector<std::string> names;
    // Begins at 1 to step over the 99 put in beforehand, which is no item of the folder.
    for (size_t i = 1; i < ids.size(); ++i) {
      names.push_back(utf8_text(
          ZrRpc::from_om_text(alice->GetWorkspaceMgr()->GetBucket(static_cast<int>(ids[i]))->GetName())));
    }
    EXPECT_EQ(ids[0], 99u);
    EXPECT_EQ(names, c.names) << c.mask;
  }
}

TEST_F(SampleWorkspace, FolderSelectorNamesAQueryFolderOfTheSessionsDatabase) {
  const AdSessionPtr alice = session_of("alice");
  // One path names a query and the other a folder; both must give a query-folder selector, as the
  // item's kind plays no part.
  for (const char* path : {"Public Queries/All Defects", "Public Queries/Reports"}) {
    AdBucketPtr bucket;
    ZrRpc::find_bucket_by_path(alice, utext(path), bucket);
    ASSERT_TRUE(bucket);
    // Parsing the text back lets each part be checked without fixing how the selector is written.
    Kesh::Selector selector(ZrRpc::bucket_folder_selector(bucket));
    EXPECT_TRUE(selector.is_object_id_selector()) << path;
    EXPECT_EQ(selector.resource_type(), Kesh::XmlTag::RES_ZR_QUERYFOLDER) << path;
    EXPECT_EQ(selector.provider_domain(), Kesh::Selector::DOMAIN_ZR) << path;
    EXPECT_EQ(utf8_text(selector.object_name()), std::to_string(bucket->GetDbId())) << path;
    EXPECT_EQ(utf8_text(selector.repository_name()), "SAMPL/DEFCT") << path;
  }
}

TEST_F(SampleWorkspace, ReportCopyTakesTheLastSegmentAndTheSourcesIds) {
  // The qualified call gives the session type that copy_report_def takes, while GetReal supplies
  // the object-model session needed for the look-up.
  ZRSmartPtr<ZRSession> alice = zrstore::SampleInstallationTest::session_of(u"alice");
  ZRSmartPtr<ZRReportDef> source = ZRReportDef::Build();
  // The two ids differ, so a copy that swapped them would be noticed.
  source->SetReportFormatId(11, 1);
  source->SetQueryDefId(12, 1);
  AdBucketPtr parent;
  ZrRpc::find_bucket_by_path(alice->GetReal(), utext("Public Queries/Reports"), parent);
  ASSERT_TRUE(parent);
  // Runs the copy once without a parent and once with one; the item's bucket must then be empty or
  // the given parent.
  const AdBucketPtr* const parents[] = {nullptr, &parent};
  for (const AdBucketPtr* given : parents) {
    std::unique_ptr<ZrRpc::QueryItemStateItem> item(
        ZrRpc::copy_report_def(alice, source, utext("Public Queries/Reports/Copy"), given));
    ASSERT_NE(item->report_def().get(), nullptr);
    // The copy has to be an object of its own, since it gets a new name while the source remains
    // in use for the next round.
    EXPECT_NE(item->report_def().get(), source.get());
    // The definition takes only the last segment as its name, whereas the item keeps the full
    // path.
    EXPECT_EQ(item->report_def()->GetName(), u"Copy");
    EXPECT_EQ(item->report_def()->GetReportFormatId(), 11);
    EXPECT_EQ(item->report_def()->GetQueryDefId(), 12);
    EXPECT_EQ(utf8_text(item->name()), "Public Queries/Reports/Copy");
    EXPECT_EQ(item->kind(), ZrRpc::QueryItemStateItem::KIND_REPORT);
    EXPECT_EQ(item->bucket(), given ? parent : AdBucketPtr());
  }
}

TEST_F(SampleWorkspace, RecordTypeSelectorsBecomeReferencesOfTheLoginsRepository) {
  ZrRpc::LoginSession login(zrstore::sample_logon(u"alice"), utext("SAMPL/DEFCT"), Kesh::UString());
  struct Case {
    const char* what;
    Kesh::Selector selector;
    int reason;  // 0: accepted
    std::string message;
    std::string target;  // kind|first
  };
  // A target of "1|Defect" is a reference by name and "2|12" one by database id. The last row
  // differs from the first only in its database, so its refusal can come only from the repository.
  const Case cases[] = {
      {"by name",
       Kesh::Selector(Kesh::Selector::NS_RECORD, utext("Defect"), Kesh::Selector::DOMAIN_ZR,
                      utext("SAMPL/DEFCT")),
       0, "", "1|Defect"},
      {"by id",
       Kesh::Selector(Kesh::XmlTag::RES_ZR_RECTYPE, utext("12"), Kesh::Selector::DOMAIN_ZR,
                      utext("SAMPL/DEFCT")),
       0, "", "2|12"},
      {"id that is no number",
       Kesh::Selector(Kesh::XmlTag::RES_ZR_RECTYPE, utext("x1"), Kesh::Selector::DOMAIN_ZR,
                      utext("SAMPL/DEFCT")),
       40, "", ""},
      {"another database of the server",
       Kesh::Selector(Kesh::Selector::NS_RECORD, utext("Defect"), Kesh::Selector::DOMAIN_ZR,
                      utext("SAMPL/TASKS")),
       4, "TXLSV0732E Repository of referenced field, ", ""},
  };
  for (const Case& c : cases) {
    try {
      std::unique_ptr<ZrRpc::TargetResourceArg> target(ZrRpc::selector_to_target(login, c.selector));
      // Reached only when no exception was thrown, so a selector that should have been refused
      // fails here.
      EXPECT_EQ(c.reason, 0) << c.what;
      EXPECT_EQ(target->resource_type(), ZrRpc::RT_RECTYPE) << c.what;
      // The reference holds either ids or names, so the text is read from the side that is in use.
      const std::string first =
          target->is_by_dbids() ? target->first_id_text() : utf8_text(target->first_name());
      EXPECT_EQ(std::to_string(target->marshall_kind()) + "|" + first, c.target) << c.what;
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), c.reason) << c.what;
      // Compares only as many characters as the expected message has, so a row can give just the
      // beginning.
      EXPECT_EQ(utf8_text(e.msg()).substr(0, c.message.size()), c.message) << c.what;
      // The repository refusal must also name the login's repository, which shows that the second
      // message argument is filled in.
      if (c.reason == 4) {
        EXPECT_NE(utf8_text(e.msg()).find("should be 'SAMPL/DEFCT'"), std::string::npos)
            << utf8_text(e.msg());
      }
    }
  }
}

}  // namespace
