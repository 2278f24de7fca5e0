/*
 * Turns stored report buckets into report definitions and back, and gives the session layer its
 * top folders, start-up queries and preference texts. A stored report names its query and format
 * by path, while a ZRReportDef holds their database ids. Reading therefore parses the XML and
 * resolves the names by climbing from the report's folder; writing climbs from each item to build
 * its path and puts the paths into new XML. ZRSession::GetWorkSpace hands out the manager once the
 * session is logged on, and the manager's workspace and preference calls work on that session.
 */
#include "platform/zrstore/workspace/zr_workspace_mgr.h"

#include "platform/storecommon/store_text.h"
#include "platform/storecommon/xml_parser_setup.h"
#include "platform/zrstore/session/session_state.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/workspace/ad_folder.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/workspace/preference_buckets.h"
#include "platform/zrstore/zr_types.h"

#include <memory>
#include <string>
#include <vector>

#include <xercesc/dom/DOM.hpp>

using zrstore::zr_entry;
using zrstore::zr_read_entry;

namespace {

namespace x = xercesc;

// Both names are as written in the definition; a missing attribute and an empty one both give an
// empty string.
struct ReportRefs {
  std::u16string query;
  std::u16string format;
};

// The names a stored report definition refers to. Definitions are the store's own XML, read without a
// document type so that nothing in them reaches outside the text.
ReportRefs read_report_refs(const std::vector<unsigned char>& content, const std::u16string& report) {
  const std::u16string unreadable = u"The stored definition of the report " + report + u" cannot be read: ";
  // The document is used only while the parser is alive; the result holds copies of the attribute
  // texts, so nothing points into the document after the return.
  zrstore::XmlParserSetup parser;
  x::DOMDocument* document = parser.parse(content.data(), content.size(), "report");
  if (!document) throw ZRException(zr_msg::kStoreFailure, unreadable + parser.failure());
  x::DOMElement* root = document->getDocumentElement();
  // Well-formed XML with another root element is refused too, rather than read as a report without
  // references.
  if (!root || std::u16string(root->getTagName()) != u"report")
    throw ZRException(zr_msg::kStoreFailure, unreadable + u"it is not a <report> element.");
  return ReportRefs{root->getAttribute(u"query"), root->getAttribute(u"format")};
}

// The database id of the item a report refers to by name: looked up below the report's folder, then below
// each folder above it; 0 when no item of an accepted type lies there.
int resolve_ref(const AdWorkspaceMgr& mgr, const AdBucketPtr& report, const std::u16string& name,
                unsigned types) {
  if (name.empty()) return 0;
  // Folders nest at most this deep in a stored workspace; the bound keeps a damaged parent chain finite.
  constexpr int kMaxDepth = 256;
  // A report without a parent has no folder to search, so the loop is skipped and the answer is 0.
  AdBucketPtr folder = report->GetParentDbId() ? mgr.LookupBucket(report->GetParentDbId()) : nullptr;
  for (int depth = 0; folder && depth < kMaxDepth; ++depth) {
    AdBucketPtr found = mgr.LookupBucketByPath(folder, name);
    // An item of the wrong type does not end the search. With a format wanted, a query of that
    // name in the report's folder is passed over and the folder above is tried next.
    if (found && found != folder && (found->GetType() & types) != 0) return found->GetDbId();
    folder = folder->GetParentDbId() ? mgr.LookupBucket(folder->GetParentDbId()) : nullptr;
  }
  return 0;
}

}  // namespace

ZRSmartPtr<ZRChartMgr> ZRWorkSpaceMgr::GetChartMgr() const {
  return ZRSmartPtr<ZRChartMgr>(new ZRChartMgr());
}

// The logon is checked here, before a manager exists, so a session that was never logged on gives
// an exception and not a manager that fails later.
ZRSmartPtr<ZRWorkSpaceMgr> ZRSession::GetWorkSpace() const {
  return zr_read_entry([&] {
    if (!real_ || !real_->state().logged_on)
      throw ZRException(zr_msg::kNotLoggedOn, u"The session is not logged on.");
    return ZRSmartPtr<ZRWorkSpaceMgr>(new ZRWorkSpaceMgr(real_));
  });
}

ZRSmartPtr<ZRReportDef> ZRWorkSpaceMgr::GetReportDefByDbId(int dbid) const {
  return zr_entry([&] {
    AdWorkspaceMgr mgr(session_);
    AdBucketPtr report = mgr.LookupBucket(dbid);
    // A folder, query or format with this id is reported as not found, just like an id that finds
    // nothing.
    if (!report || report->GetType() != zr_bucket_type::kReport)
      throw ZRException(zr_msg::kNotFound, u"No report has the database id " + zrstore::decimal(dbid) + u".");
    const ReportRefs refs = read_report_refs(report->GetContent(), report->GetName());
    ZRSmartPtr<ZRReportDef> def = ZRReportDef::Build(session_);
    def->SetName(report->GetName());
    // A report may run on a query or a chart, so both type bits are accepted. A name that resolves
    // to nothing sets the id 0 and does not fail the call, so a report whose query is gone can
    // still be opened.
    def->SetQueryDefId(resolve_ref(mgr, report, refs.query, zr_bucket_type::kQuery | zr_bucket_type::kChart),
                       1);
    def->SetReportFormatId(resolve_ref(mgr, report, refs.format, zr_bucket_type::kReportFormat), 1);
    return def;
  });
}

namespace {

ZRSmartPtr<ZRFolder> top_folder(const AdSessionPtr& session, int folder_type) {
  AdBucketPtr bucket = GetTopWorkspaceFolder(session, folder_type, 0);
  return bucket ? ZRSmartPtr<ZRFolder>(new ZRFolder(AdFolder::LookupFolderFromBucket(bucket)))
                : ZRSmartPtr<ZRFolder>();
}

// The path of an item below its top folder, names joined by "/"; empty for a missing item.
std::u16string path_below_top(const AdWorkspaceMgr& mgr, int dbid) {
  // The id 0 gives an empty path, which is stored as an empty attribute and read back by
  // resolve_ref as 0, so an unset reference survives the round trip.
  AdBucketPtr item = dbid ? mgr.LookupBucket(dbid) : nullptr;
  std::u16string path;
  // Climbs from the item and puts each name in front of the path. For "Defect Summary" in the
  // folder "Reports" the path grows from "Defect Summary" to "Reports/Defect Summary". The top
  // folder has the parent id 0 and ends the loop before its own name is added. The bound of 256
  // keeps a circular parent chain from looping forever.
  for (int depth = 0; item && item->GetParentDbId() != 0 && depth < 256; ++depth) {
    path = path.empty() ? item->GetName() : item->GetName() + u"/" + path;
    item = mgr.LookupBucket(item->GetParentDbId());
  }
  return path;
}

// The names end up inside quoted attributes, so they are escaped; a quote or ampersand in an
// item's name would otherwise break the XML that read_report_refs must parse later.
std::vector<unsigned char> report_content(const AdWorkspaceMgr& mgr, const ZRReportDef& def) {
  const std::string text = zrstore::to_utf8(
      u"<report query=\"" +
      zrstore::xml_escaped<ZRException>(path_below_top(mgr, def.GetQueryDefId()), u"report") +
      u"\" format=\"" +
      zrstore::xml_escaped<ZRException>(path_below_top(mgr, def.GetReportFormatId()), u"report") + u"\"/>");
  return std::vector<unsigned char>(text.begin(), text.end());
}

}  // namespace

ZRSmartPtr<ZRFolder> ZRWorkSpaceMgr::GetPersonalFolder() const {
  return zr_read_entry([&] { return top_folder(session_, zr_folder_type::kPersonal); });
}

ZRSmartPtr<ZRFolder> ZRWorkSpaceMgr::GetPublicFolder() const {
  return zr_read_entry([&] { return top_folder(session_, zr_folder_type::kPublic); });
}

std::vector<std::u16string> ZRWorkSpaceMgr::GetStartUpQueryDbIdList() const {
  return zr_read_entry([&] {
    const zrstore::SessionState& state = zrstore::logged_on_state(session_);
    zrstore::StoreStmt s(zrstore::session_userdb(session_).db(),
                         "SELECT bucket_id FROM startup_query WHERE user_id = ?1 ORDER BY bucket_id");
    s.bind(1, state.user.id);
    // The ids are read to the end of the statement before the first bucket lookup. The query sorts
    // them as numbers, so 9 comes before 10, an order that sorting the decimal texts would not
    // give.
    std::vector<int> ids;
    while (s.step()) ids.push_back(s.int32(0));
    AdWorkspaceMgr mgr(session_);
    std::vector<std::u16string> texts;
    for (int id : ids)
      if (mgr.LookupBucket(id)) texts.push_back(zrstore::decimal(id));
    return texts;
  });
}

std::u16string ZRWorkSpaceMgr::GetUserPreferenceBucket(int user_id, int number) const {
  return zr_read_entry([&] { return zrstore::preference_text(session_, user_id, number); });
}

// The first argument is not a user id, unlike that of GetUserPreferenceBucket; the text goes to
// the session's own user whatever is passed.
void ZRWorkSpaceMgr::SetUserPreferenceBucket(int, int number, const std::u16string& text) {
  zr_entry([&] { zrstore::store_preference(session_, number, text); });
}

int ZRWorkSpaceMgr::InsertNewReportDef(const std::u16string& name, int parent_dbid,
                                       const ZRSmartPtr<ZRReportDef>& def) const {
  return zr_entry([&] {
    AdWorkspaceMgr mgr(session_);
    // The content is complete before BuildBucket is called, so a failure in building it leaves
    // nothing stored. The vector must outlive that call, which receives only a pointer and a
    // length.
    const std::vector<unsigned char> content = report_content(mgr, *def.get());
    AdBucketPtr report = mgr.BuildBucket(0, name, zr_bucket_type::kReport, 0, mgr.GetBucket(parent_dbid),
                                         nullptr, content.data(), static_cast<int>(content.size()));
    return report->GetDbId();
  });
}

void ZRWorkSpaceMgr::UpdateReportDef(int dbid, const ZRSmartPtr<ZRReportDef>& def) const {
  zr_entry([&] {
    AdWorkspaceMgr mgr(session_);
    AdBucketPtr report = mgr.LookupBucket(dbid);
    if (!report || report->GetType() != zr_bucket_type::kReport)
      throw ZRException(zr_msg::kNotFound, u"No report has the database id " + zrstore::decimal(dbid) + u".");
    const std::vector<unsigned char> content = report_content(mgr, *def.get());
    // The name, type, parent and record type are taken from the stored report and only the content
    // is new. A name set in the definition is therefore ignored, and this call cannot rename or
    // move a report.
    AdBucket updated(report->GetSession(), report->GetDbId(), report->GetName(), report->GetType(), 0,
                     report->GetParentDbId(), 0, report->GetEntityDef(), content, {});
    updated.Update();
  });
}
