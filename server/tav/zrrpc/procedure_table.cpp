/*
 * Builds the table that ties each remote procedure to what serving it takes: handler, argument
 * factory and size, decoder, encoder and name. The constructor of a static object fills the rows
 * before main runs, and two accessors then give out the array and its length. A row is known only
 * by its index, so moving one changes which procedure that index reaches. Handlers, decoders and
 * encoders are stored as untyped functions, so the types within a row must be kept in step by
 * hand.
 */
#include "server/tav/zrrpc/procedure_table.h"

#include "server/tav/zrrpc/calls/attachment_handlers.h"
#include "server/tav/zrrpc/calls/attachment_messages.h"
#include "server/tav/zrrpc/calls/database_handlers.h"
#include "server/tav/zrrpc/calls/database_messages.h"
#include "server/tav/zrrpc/calls/get_resp.h"
#include "server/tav/zrrpc/calls/login.h"
#include "server/tav/zrrpc/calls/property_handlers.h"
#include "server/tav/zrrpc/calls/property_messages.h"
#include "server/tav/zrrpc/calls/query_handlers.h"
#include "server/tav/zrrpc/calls/query_messages.h"
#include "server/tav/zrrpc/calls/record_handlers.h"
#include "server/tav/zrrpc/calls/record_messages.h"
#include "server/tav/zrrpc/calls/session_handlers.h"
#include "server/tav/zrrpc/calls/temp_copy_handlers.h"
#include "server/tav/zrrpc/delete_state.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/props/fetch_props_iter.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/execute_query_resp.h"
#include "server/tav/zrrpc/query/fulltext_search.h"
#include "server/tav/zrrpc/records/deliver_change_context_handler.h"
#include "server/tav/zrrpc/records/deliver_change_context_resp.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <cstring>

namespace ZrRpc {

namespace {

// Indexes run from 0 to 30. A procedure added at index 31 needs this raised to 32 as well, or its
// init call would write past the end of the array.
constexpr unsigned kProcedureCount = 31;

// Has to stay above g_fill_table: objects of one source file are initialised in the order they are
// defined, so the rows exist before the constructor fills them.
ProcedureEntry g_table[kProcedureCount];

struct FillTable {
  // Each row names its argument type three times, in the factory, the size and the decoder, and
  // the three must agree. The compiler accepts a mismatch, because make_args and decode_args have
  // the same signature for every type; it would show only at run time, when the decoder's downcast
  // is refused through raise_bad_cast.
  FillTable() {
    // The one row without handler, factory or decoder: code that walks the table must test these
    // for null before calling them. The reply is encoded by xdr_void, which writes no bytes.
    g_table[0].init(nullptr, nullptr, 0, nullptr, ks_xdrproc(xdr_void), "ping");
    // The last template argument of encode_result is LeadingFlag. It is false here and in rows 7,
    // 13 and 22, and true in the other rows that use encode_result; it is part of the reply's
    // encoding, so it cannot be changed on the server alone.
    g_table[1].init(zrrpc_shutdown, make_args<XdrVoid>, sizeof(XdrVoid), decode_args<XdrVoid>,
                    encode_result<XdrVoid, false>, "shutdown");
    g_table[2].init(zrrpc_delete_state, make_args<DeleteStateArgs>, sizeof(DeleteStateArgs),
                    decode_args<DeleteStateArgs>, encode_result<DeleteStateResp, true>, "delete_state");
    // The encoder names the type of the handler's result, here an iterator class and not a Resp
    // one. Nothing at compile time ties it to what the handler really returns, so change both
    // together.
    g_table[3].init(zrrpc_fetch_props, make_args<FetchPropsArgs>, sizeof(FetchPropsArgs),
                    decode_args<FetchPropsArgs>, encode_result<FetchPropsIter, true>, "fetch_props");
    g_table[4].init(zrrpc_put_props, make_args<PutPropsArgs>, sizeof(PutPropsArgs), decode_args<PutPropsArgs>,
                    encode_result<PutPropsIter, true>, "put_props");
    g_table[5].init(zrrpc_login, make_args<LoginArgs>, sizeof(LoginArgs), decode_args<LoginArgs>,
                    encode_result<LoginResp, true>, "login");
    g_table[6].init(zrrpc_resolve_type, make_args<ResolveTypeArg>, sizeof(ResolveTypeArg),
                    decode_args<ResolveTypeArg>, encode_result<ResolveTypeResp, true>, "resolve_type");
    // Row 22 encodes the same result type with the same flag, so a change to how ExecuteQueryResp
    // is encoded reaches both procedures.
    g_table[7].init(zrrpc_execute_query, make_args<ExecuteQueryArgs>, sizeof(ExecuteQueryArgs),
                    decode_args<ExecuteQueryArgs>, encode_result<ExecuteQueryResp, false>, "execute_query");
    g_table[8].init(zrrpc_mkresource, make_args<CreateResourceArgs>, sizeof(CreateResourceArgs),
                    decode_args<CreateResourceArgs>, encode_result<CreateResourceResp, true>, "mkresource");
    g_table[9].init(zrrpc_create_temp, make_args<CreateTempArgs>, sizeof(CreateTempArgs),
                    decode_args<CreateTempArgs>, encode_result<CreateTempResp, true>, "create_temp");
    g_table[10].init(zrrpc_deliver_change_context, make_args<DeliverChangeContextArgs>,
                     sizeof(DeliverChangeContextArgs), decode_args<DeliverChangeContextArgs>,
                     encode_result<DeliverChangeContextResp, true>, "deliver_change_context");
    // XdrVoid as a result with the flag set, unlike shutdown, which encodes XdrVoid without it.
    // Rows 12, 15 and 29 follow the same pattern.
    g_table[11].init(zrrpc_validate_action, make_args<ValidateActionArgs>, sizeof(ValidateActionArgs),
                     decode_args<ValidateActionArgs>, encode_result<XdrVoid, true>, "validate_action");
    g_table[12].init(zrrpc_validate_record_props, make_args<ValidateRecordPropsArgs>,
                     sizeof(ValidateRecordPropsArgs), decode_args<ValidateRecordPropsArgs>,
                     encode_result<XdrVoid, true>, "validate_record_props");
    // The name differs from the handler's: look for get_attachment where the table's name is
    // shown, and for zrrpc_get in the code.
    g_table[13].init(zrrpc_get, make_args<GetArgs>, sizeof(GetArgs), decode_args<GetArgs>,
                     encode_result<GetResp, false>, "get_attachment");
    g_table[14].init(zrrpc_make_attachment, make_args<MakeAttachmentArgs>, sizeof(MakeAttachmentArgs),
                     decode_args<MakeAttachmentArgs>, encode_result<MakeAttachmentResp, true>,
                     "make_attachment");
    g_table[15].init(zrrpc_resolve_attachment, make_args<ResolveAttachmentArgs>,
                     sizeof(ResolveAttachmentArgs), decode_args<ResolveAttachmentArgs>,
                     encode_result<XdrVoid, true>, "resolve_attachment");
    g_table[16].init(zrrpc_fire_hook, make_args<FireHookArgs>, sizeof(FireHookArgs),
                     decode_args<FireHookArgs>, encode_result<FireHookResp, true>, "fire_hook");
    g_table[17].init(zrrpc_fire_script_alias, make_args<FireScriptAliasArgs>, sizeof(FireScriptAliasArgs),
                     decode_args<FireScriptAliasArgs>, encode_result<FireScriptAliasResp, true>,
                     "fire_script_alias");
    g_table[18].init(zrrpc_get_all_dbsets, make_args<GetAllDbSetsArgs>, sizeof(GetAllDbSetsArgs),
                     decode_args<GetAllDbSetsArgs>, encode_result<GetAllDbSetsResp, true>, "get_all_dbsets");
    g_table[19].init(zrrpc_get_rec_family_info, make_args<GetRecFamilyInfoArgs>, sizeof(GetRecFamilyInfoArgs),
                     decode_args<GetRecFamilyInfoArgs>, encode_result<GetRecFamilyInfoResp, true>,
                     "get_rec_family_info");
    g_table[20].init(zrrpc_copy_query, make_args<CopyQueryArgs>, sizeof(CopyQueryArgs),
                     decode_args<CopyQueryArgs>, encode_result<CopyQueryResp, true>, "copy_query");
    g_table[21].init(zrrpc_get_folder_descendents, make_args<GetFolderDescendentsArgs>,
                     sizeof(GetFolderDescendentsArgs), decode_args<GetFolderDescendentsArgs>,
                     encode_result<GetFolderDescendentsResp, true>, "get_folder_descendents");
    // Takes arguments of its own but answers with the result type of execute_query in row 7, flag
    // included.
    g_table[22].init(zrrpc_get_my_activity_list, make_args<ZrGetMyActivityListArgs>,
                     sizeof(ZrGetMyActivityListArgs), decode_args<ZrGetMyActivityListArgs>,
                     encode_result<ExecuteQueryResp, false>, "zr_get_my_activity_list");
    g_table[23].init(zrrpc_find_record, make_args<FindRecordArgs>, sizeof(FindRecordArgs),
                     decode_args<FindRecordArgs>, encode_result<FindRecordResp, true>, "find_record");
    g_table[24].init(zrrpc_get_oplog_entries, make_args<GetOplogEntriesArgs>, sizeof(GetOplogEntriesArgs),
                     decode_args<GetOplogEntriesArgs>, encode_result<GetOplogEntriesResp, true>,
                     "get_oplog_entries");
    g_table[25].init(zrrpc_execute_fulltext_search, make_args<ExecuteFullTextSearchArgs>,
                     sizeof(ExecuteFullTextSearchArgs), decode_args<ExecuteFullTextSearchArgs>,
                     encode_result<ExecuteFullTextSearchIter, true>, "execute_fulltext_search");
    g_table[26].init(zrrpc_upgrade_databases, make_args<UpgradeDatabasesArgs>, sizeof(UpgradeDatabasesArgs),
                     decode_args<UpgradeDatabasesArgs>, encode_result<UpgradeDatabasesResp, true>,
                     "upgrade_databases");
    // The names of this row and the next carry the zrrpc_ prefix that the other rows leave out, so
    // a search by name has to include it.
    g_table[27].init(zrrpc_get_userdb_description, make_args<GetUserDbDescriptionArgs>,
                     sizeof(GetUserDbDescriptionArgs), decode_args<GetUserDbDescriptionArgs>,
                     encode_result<GetUserDbDescriptionResp, true>, "zrrpc_get_userdb_description");
    g_table[28].init(zrrpc_get_accessible_databases, make_args<GetAccessibleDatabasesArgs>,
                     sizeof(GetAccessibleDatabasesArgs), decode_args<GetAccessibleDatabasesArgs>,
                     encode_result<GetAccessibleDatabasesResp, true>, "zrrpc_get_accessible_databases");
    g_table[29].init(zrrpc_revert_record, make_args<RevertRecordArgs>, sizeof(RevertRecordArgs),
                     decode_args<RevertRecordArgs>, encode_result<XdrVoid, true>, "revert_record");
    // Index 30 is the last one that kProcedureCount allows.
    g_table[30].init(zrrpc_create_user, make_args<CreateUserArgs>, sizeof(CreateUserArgs),
                     decode_args<CreateUserArgs>, encode_result<CreateUserResp, true>, "create_user");
  }
};

// Exists only for its constructor's effect. The order of initialisation between source files is
// not fixed, so a static object elsewhere that reads the table in its own constructor may find the
// rows still unfilled.
const FillTable g_fill_table;

}  // namespace

// Overwrites every field listed here, so calling it again on a row replaces the earlier entry
// completely.
void ProcedureEntry::init(procedure_handler_t handler_, args_factory_t factory_, size_t args_size_,
                          xdrproc_t decoder_, xdrproc_t encoder_, const char* name_) {
  handler = handler_;
  factory = factory_;
  args_size = args_size_;
  decoder = decoder_;
  encoder = encoder_;
  name = name_;
  // Every row starts with arm_transaction cleared. A value put there must be set after init, which
  // would wipe it.
  memset(arm_transaction, 0, sizeof arm_transaction);
}

// Gives the table itself, not a copy, and the pointer carries no length. Compare an index with
// procedure_table_size() before using it: 30 is the last valid one, 31 is already outside.
ProcedureEntry* procedure_table() { return g_table; }

unsigned procedure_table_size() { return kProcedureCount; }

}  // namespace ZrRpc
