// A report definition of the session layer: a name and the database ids of the report format and of the
// query definition it runs. A new definition is not stored anywhere until a workspace operation stores it.
#ifndef ZRSTORE_ZR_REPORT_DEF_H
#define ZRSTORE_ZR_REPORT_DEF_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/session/ad_session.h"

#include <string>

class ZRReportDef : public ZRObject {
 public:
  // A new, unnamed definition that refers to nothing yet; `session` (may be empty) is the one its query is
  // looked up in.
  static ZRSmartPtr<ZRReportDef> Build(AdSessionPtr session = AdSessionPtr());

  const std::u16string& GetName() const { return name_; }
  void SetName(const std::u16string& name) { name_ = name; }
  int GetReportFormatId() const { return report_format_id_; }
  int GetQueryDefId() const { return query_def_id_; }
  // The flag is accepted for the callers' sake and has no effect.
  void SetReportFormatId(int dbid, int) { report_format_id_ = dbid; }
  void SetQueryDefId(int dbid, int) { query_def_id_ = dbid; }
  // The name of the primary record type of the query it runs; empty without a query, a session, or a
  // query the user sees. Failures are thrown as ZRException.
  std::u16string GetEntityDefName() const;
  // 1 when it names both a query and a report format, else 0.
  int GetIsValid() const { return query_def_id_ != 0 && report_format_id_ != 0 ? 1 : 0; }

 private:
  ZRReportDef() = default;
  AdSessionPtr session_;
  std::u16string name_;
  int report_format_id_ = 0;
  int query_def_id_ = 0;
};

#endif  // ZRSTORE_ZR_REPORT_DEF_H
