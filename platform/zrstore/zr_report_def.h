// A report definition of the session layer: a name and the database ids of the report format and of the
// query definition it runs. A new definition is not stored anywhere until a workspace operation stores it.
#pragma once

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"

#include <string>

class ZRReportDef : public ZRObject {
 public:
  // A new, unnamed definition that refers to nothing yet.
  static ZRSmartPtr<ZRReportDef> Build();

  const std::u16string& GetName() const { return name_; }
  void SetName(const std::u16string& name) { name_ = name; }
  int GetReportFormatId() const { return report_format_id_; }
  int GetQueryDefId() const { return query_def_id_; }
  // The flag is accepted for the callers' sake and has no effect.
  void SetReportFormatId(int dbid, int) { report_format_id_ = dbid; }
  void SetQueryDefId(int dbid, int) { query_def_id_ = dbid; }

 private:
  ZRReportDef() = default;
  std::u16string name_;
  int report_format_id_ = 0;
  int query_def_id_ = 0;
};
