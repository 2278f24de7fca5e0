// The session layer's view of the workspace: the stored reports of the session's user database as report
// definitions. Reached through ZRSession::GetWorkSpace; failures are thrown as ZRException.
#ifndef ZRSTORE_ZR_WORKSPACE_MGR_H
#define ZRSTORE_ZR_WORKSPACE_MGR_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/query/zr_chart_mgr.h"
#include "platform/zrstore/query/zr_report_def.h"
#include "platform/zrstore/session/ad_session.h"
#include "platform/zrstore/workspace/ad_folder.h"

#include <string>
#include <vector>

// A top folder of the workspace as the session layer sees it.
class ZRFolder : public ZRObject {
 public:
  explicit ZRFolder(AdFolderPtr real) : real_(std::move(real)) {}
  AdFolderPtr GetReal() const { return real_; }

 private:
  AdFolderPtr real_;
};

class ZRWorkSpaceMgr : public ZRObject {
 public:
  // The user's personal top folder and the public top folder; an empty handle when there is none.
  ZRSmartPtr<ZRFolder> GetPersonalFolder() const;
  ZRSmartPtr<ZRFolder> GetPublicFolder() const;
  // The database ids, as decimal texts, of the queries the user runs at start-up, in their order. A query
  // the user no longer sees is left out.
  std::vector<std::u16string> GetStartUpQueryDbIdList() const;
  // The text of a preference bucket of the user; empty when there is none. Only the session's own user's
  // buckets can be read (zr_msg::kMissingPrivileges otherwise).
  std::u16string GetUserPreferenceBucket(int user_id, int number) const;
  // Stores the text in the session user's preference bucket of that number, making it when needed. The
  // record type is accepted for the callers' sake (0); preference buckets belong to none.
  void SetUserPreferenceBucket(int entity_def_id, int number, const std::u16string& text);

  // The stored report with that database id as a definition: the report's name, and the database ids of the
  // query and of the report format that its stored definition <report query="..." format="..."/> names. Each
  // name is a name or a "/"-separated path, looked up in the report's own folder first and then in each
  // folder above it; a name that finds no query or chart (no report format) gives the id 0. Fails with
  // zr_msg::kNotFound when the user sees no report with that id, and with zr_msg::kStoreFailure when the
  // stored definition cannot be read.
  ZRSmartPtr<ZRReportDef> GetReportDefByDbId(int dbid) const;
  // Stores the definition as a new report named `name` in the folder `parent_dbid` at once and answers its
  // database id; the query and report format are stored by their paths below the top folder. Failures as
  // AdWorkspaceMgr::BuildBucket, as ZRException.
  int InsertNewReportDef(const std::u16string& name, int parent_dbid,
                         const ZRSmartPtr<ZRReportDef>& def) const;
  // Stores the definition's query and report format in the stored report `dbid` at once (zr_msg::kNotFound
  // when the user sees no such report; the folder above must be writable).
  void UpdateReportDef(int dbid, const ZRSmartPtr<ZRReportDef>& def) const;
  // A new, unnamed report definition of the session; stored nowhere until a workspace operation stores it.
  ZRSmartPtr<ZRReportDef> BuildReportDef() const { return ZRReportDef::Build(session_); }
  // A chart manager with the default settings (zr_chart_mgr.h).
  ZRSmartPtr<ZRChartMgr> GetChartMgr() const;

 private:
  friend class ZRSession;
  explicit ZRWorkSpaceMgr(AdSessionPtr session) : session_(std::move(session)) {}

  AdSessionPtr session_;
};

#endif  // ZRSTORE_ZR_WORKSPACE_MGR_H
