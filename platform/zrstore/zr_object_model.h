// The change-request object model: include this one header to reach all of it.
//
// Session layer (counted objects held through ZRSmartPtr, failures thrown as ZRException):
//   ZRSession, ZRAdminSession, ZRUser, ZRGroup, ZRDatabase, ZRDatabaseDesc(s), ZREntityDef, ZREntity,
//   ZRReportDef, ZRWorkSpaceMgr, ZRFolder, ZRProductInfo, ZRMailMsg, and the full-text search:
//   ZRTextSearchDef, ZRTextSearchResult, ZRTextSearchHits, ZRTextSearchHit.
// Metadata and user-data layer (handles are shared pointers named ...Ptr, definitions are borrowed raw
// pointers, failures thrown as PaMsgException):
//   AdSession, AdEntityDef, AdFieldDef, AdActionDef, AdFormDef, AdHookDef, AdListDef, AdStateDef, AdReplica,
//   AdEntity, AdFieldInfo, AdBucket, AdWorkspaceMgr, AdQueryDef, AdReportFormat, AdFolder, AdPermissionSet,
//   AdDatabaseDesc, AdMasterUser, AdMasterGroup, AdMetadataMgr, AdBucketMgr (preference
//   buckets), the record forms (MForm and its items), and the look-up functions that take a session.
// Every entry point holds the model's one re-entrant lock for its whole call.
#ifndef ZRSTORE_ZR_OBJECT_MODEL_H
#define ZRSTORE_ZR_OBJECT_MODEL_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/ad_date_time.h"
#include "platform/zrstore/ad_environment.h"
#include "platform/zrstore/metadata/ad_field_path.h"
#include "platform/zrstore/metadata/ad_list_mgr.h"
#include "platform/zrstore/metadata/ad_metadata.h"
#include "platform/zrstore/metadata/ad_metadata_mgr.h"
#include "platform/zrstore/metadata/m_form.h"
#include "platform/zrstore/metadata/zr_entity_def.h"
#include "platform/zrstore/query/ad_query_def.h"
#include "platform/zrstore/query/ad_report_format.h"
#include "platform/zrstore/query/ad_result_set.h"
#include "platform/zrstore/query/text_search.h"
#include "platform/zrstore/query/zr_report_def.h"
#include "platform/zrstore/records/ad_entity.h"
#include "platform/zrstore/records/entity_delete.h"
#include "platform/zrstore/records/entity_edit.h"
#include "platform/zrstore/records/zr_entity.h"
#include "platform/zrstore/session/ad_session.h"
#include "platform/zrstore/session/zr_admin_session.h"
#include "platform/zrstore/session/zr_product_info.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/zr_store_config.h"
#include "platform/zrstore/workspace/ad_folder.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/workspace/zr_workspace_mgr.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#endif  // ZRSTORE_ZR_OBJECT_MODEL_H
