// The change-request object model: include this one header to reach all of it.
//
// Session layer (counted objects held through ZRSmartPtr, failures thrown as ZRException):
//   ZRSession, ZRAdminSession, ZRUser, ZRGroup, ZRDatabase, ZRDatabaseDesc(s), ZREntityDef, ZREntity,
//   ZRReportDef, ZRWorkSpaceMgr, and the full-text search: ZRTextSearchDef, ZRTextSearchResult, ZRTextSearchHits,
//   ZRTextSearchHit.
// Metadata and user-data layer (handles are shared pointers named ...Ptr, definitions are borrowed raw
// pointers, failures thrown as PaMsgException):
//   AdSession, AdEntityDef, AdFieldDef, AdActionDef, AdFormDef, AdHookDef, AdListDef, AdStateDef, AdReplica,
//   AdEntity, AdFieldInfo, AdBucket, AdWorkspaceMgr, AdQueryDef, AdReportFormat, AdFolder, AdPermissionSet, AdDatabaseDesc,
//   AdMasterUser, AdMasterGroup, and the look-up functions that take a session.
// Every entry point holds the model's one re-entrant lock for its whole call.
#pragma once

#include "ad_entity.h"
#include "ad_folder.h"
#include "ad_metadata.h"
#include "ad_query_def.h"
#include "ad_report_format.h"
#include "ad_session.h"
#include "ad_workspace.h"
#include "entity_edit.h"
#include "zr_admin_session.h"
#include "zr_entity.h"
#include "zr_entity_def.h"
#include "zr_exceptions.h"
#include "zr_object.h"
#include "zr_report_def.h"
#include "zr_session.h"
#include "zr_smart_ptr.h"
#include "zr_store_config.h"
#include "zr_workspace_mgr.h"
#include "zr_types.h"
#include "text_search.h"
