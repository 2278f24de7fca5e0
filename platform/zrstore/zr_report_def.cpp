/*
 * Creates empty report definitions, each already held by a counted handle.
 */
#include "platform/zrstore/zr_report_def.h"

ZRSmartPtr<ZRReportDef> ZRReportDef::Build() { return ZRSmartPtr<ZRReportDef>(new ZRReportDef()); }
