/*
 * Tests how ZRWorkSpaceMgr reads stored reports, through a real logon to a store. One test uses
 * the sample installation; the others build a small installation from XML whose public folder
 * holds the query "Q" and the items of the test. Expected ids are looked up by path at run time
 * through public_id, so the tests do not depend on the order in which ids are given out. They
 * cover names that resolve, names that resolve to nothing, ids that are not reports and
 * definitions that cannot be read.
 */
#include "platform/zrstore/workspace/zr_workspace_mgr.h"

#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <string>

namespace zrstore {
namespace {

// Widens byte by byte, which is right for ASCII only; paths with other characters would need a
// real UTF-8 conversion.
std::u16string u16(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// The database id of the public item at a path below the public folder.
int public_id(const AdSessionPtr& s, const std::string& path) {
  AdBucketPtr top = GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0);
  AdBucketPtr bucket = s->GetWorkspaceMgr()->LookupBucketByPath(top, u16(path));
  // A missing item gives -1 and not 0, because 0 is what an unresolved reference gives; a mistyped
  // path in a test then cannot pass as a match.
  return bucket ? bucket->GetDbId() : -1;
}

// An installation of one user, "u" with the password "p", whose public folder holds the query "Q" and
// `public_items`.
std::string one_user_installation(const std::string& public_items) {
  // The items are pasted in after "Q" inside the same folder, so they are its siblings. The
  // subscription ties the user "u" to the database "U" that one_user_logon names.
  return "<installation><dbset name='S'><userdb name='U'>"
         "<record-type name='T'><state name='A'/><field name='F' type='short-string'/></record-type>"
         "<workspace><folder name='Public Queries' top='public'>"
         "<query name='Q' record-type='T'><![CDATA[<query-def primary='T'/>]]></query>" +
         public_items +
         "</folder></workspace>"
         "</userdb><user login='u' password='p'><subscription userdb='U'/></user></dbset></installation>";
}

ZRSmartPtr<ZRSession> one_user_logon() {
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  session->WebUserLogon(u"u", u"p", u"h", u"h", u"U", u"S");
  return session;
}

TEST(ZRWorkSpaceMgr, ReportDefinitionsOfTheSample) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = ZRSession::Build();
  EXPECT_THROW(session->GetWorkSpace(), ZRException) << "not logged on";
  session->WebUserLogon(u"alice", u"sample-alice", u"h", u"h", u"DEFCT", u"SAMPL");
  AdSessionPtr s = session->GetReal();
  ZRSmartPtr<ZRWorkSpaceMgr> workspace = session->GetWorkSpace();

  // The report names its query from the folder above its own and its format from its own folder.
  ZRSmartPtr<ZRReportDef> def = workspace->GetReportDefByDbId(public_id(s, "Reports/Open Defects Report"));
  EXPECT_EQ(def->GetName(), u"Open Defects Report");
  EXPECT_EQ(def->GetQueryDefId(), public_id(s, "All Defects"));
  EXPECT_EQ(def->GetReportFormatId(), public_id(s, "Reports/Defect Summary"));

  // These are a query, a folder and a report format. They show that GetReportDefByDbId checks the
  // type of the item and not just that the id exists.
  for (const char* other : {"All Defects", "Reports", "Reports/Defect Summary"}) {
    try {
      workspace->GetReportDefByDbId(public_id(s, other));
      ADD_FAILURE() << other << " taken as a report";
    } catch (const ZRException& e) {
      EXPECT_EQ(e.GetMsgId(), zr_msg::kNotFound) << other;
    }
  }
  EXPECT_THROW(workspace->GetReportDefByDbId(99999), ZRException);
}

TEST(ZRWorkSpaceMgr, ReferencesThatFindNothingGiveIdZero) {
  TestHome home;
  home.build(one_user_installation(
      "<folder name='Sub'>"
      "<report name='Wrong kinds' record-type='T'><![CDATA[<report query='Sub/Fmt' format='Q'/>]]></report>"
      "<report name='By path' record-type='T'><![CDATA[<report query='../Q' format='Fmt'/>]]></report>"
      "<report name='Nothing named' record-type='T'><![CDATA[<report/>]]></report>"
      "<report name='Not XML' record-type='T'>report of Q</report>"
      "<report-format name='Fmt'>%F%</report-format>"
      "</folder>"));
  ZRSmartPtr<ZRSession> session = one_user_logon();
  AdSessionPtr s = session->GetReal();
  ZRSmartPtr<ZRWorkSpaceMgr> workspace = session->GetWorkSpace();
  struct Case {
    const char* report;
    int query;   // -1: the query "Q"
    int format;  // -1: the format "Sub/Fmt"
  };
  // In "Wrong kinds" the query name "Sub/Fmt" is found from the public folder but is a format, and
  // the format name "Q" is a query, so both ids are 0. In "By path" the name "../Q" finds nothing,
  // as the search climbs by itself and the path is not meant to, while "Fmt" lies in the report's
  // own folder. "Nothing named" has neither attribute.
  const Case cases[] = {
      {"Sub/Wrong kinds", 0, 0},
      {"Sub/By path", 0, -1},
      {"Sub/Nothing named", 0, 0},
  };
  for (const Case& c : cases) {
    ZRSmartPtr<ZRReportDef> def = workspace->GetReportDefByDbId(public_id(s, c.report));
    EXPECT_EQ(def->GetQueryDefId(), c.query == -1 ? public_id(s, "Q") : c.query) << c.report;
    EXPECT_EQ(def->GetReportFormatId(), c.format == -1 ? public_id(s, "Sub/Fmt") : c.format) << c.report;
  }
  // Content that is no XML at all must fail the call; the id 0 is kept for readable definitions
  // whose names find nothing.
  try {
    workspace->GetReportDefByDbId(public_id(s, "Sub/Not XML"));
    ADD_FAILURE() << "a definition that is not XML";
  } catch (const ZRException& e) {
    EXPECT_EQ(e.GetMsgId(), zr_msg::kStoreFailure);
  }
}

// A stored definition that names an outside file is refused as unreadable; nothing of the file is read
// into the definition.
TEST(ZRWorkSpaceMgr, DefinitionNamingAnOutsideEntityIsRefused) {
  TestHome home;
  // The format "Q" is a plain name, so the entity in the query attribute is what this case turns
  // on. The whole definition must fail, not come back with an empty query.
  home.build(one_user_installation(
      "<report name='Outside' record-type='T'><![CDATA[<!DOCTYPE report ["
      "<!ENTITY x SYSTEM 'file:///etc/hostname'>]><report query='&x;' format='Q'/>]]></report>"));
  ZRSmartPtr<ZRSession> session = one_user_logon();
  ZRSmartPtr<ZRWorkSpaceMgr> workspace = session->GetWorkSpace();
  try {
    workspace->GetReportDefByDbId(public_id(session->GetReal(), "Outside"));
    ADD_FAILURE() << "a definition with an outside entity was read";
  } catch (const ZRException& e) {
    EXPECT_EQ(e.GetMsgId(), zr_msg::kStoreFailure);
  }
}

}  // namespace
}  // namespace zrstore
