#include "server/tav/wqrpc/procedure_table.h"

#include "server/tav/tavrpc/props/property_procedures.h"
#include "server/tav/tavrpc/props/put_props_iter.h"
#include "server/tav/wqrpc/login.h"
#include "server/tav/wqrpc/login_args.h"
#include "server/tav/wqrpc/lookup_procedures.h"
#include "server/tav/wqrpc/messages/fetch_props_args.h"
#include "server/tav/wqrpc/messages/put_props_args.h"
#include "server/tav/wqrpc/messages/resolve_pathname_args.h"
#include "server/tav/wqrpc/messages/resolve_pathname_resp.h"
#include "server/tav/wqrpc/post.h"
#include "server/tav/wqrpc/procedure_glue.h"
#include "server/tav/wqrpc/props/fetch_props_iter.h"

namespace WqRpc {

namespace {

using TavCommon::XdrVoid;

// A row whose handler comes with a later part of the program.
constexpr TavRpc::ProcedureEntry unserved(const wchar_t* name, int32_t ireq_kind) {
  return {nullptr, nullptr, 0, nullptr, nullptr, name, {}, ireq_kind, 0};
}

constexpr TavRpc::ProcedureEntry login_entry() {
  return {login,
          TavCommon::make_args<LoginArgs>,
          sizeof(LoginArgs),
          decode_args<LoginArgs>,
          encode_flagged<LoginResp>,
          L"login",
          {},
          TavRpc::IREQ_NONE,
          0};
}

constexpr TavRpc::ProcedureEntry post_entry() {
  return {post,
          TavCommon::make_args<PostArgs>,
          sizeof(PostArgs),
          decode_args<PostArgs>,
          encode_flagged<PostResp>,
          L"post",
          {},
          TavRpc::IREQ_NONE,
          0};
}

constexpr TavRpc::ProcedureEntry resolve_pathname_entry() {
  return {resolve_pathname,
          TavCommon::make_args<ResolvePathnameArgs>,
          sizeof(ResolvePathnameArgs),
          decode_args<ResolvePathnameArgs>,
          encode_flagged<ResolvePathnameResp>,
          L"resolve_pathname",
          {},
          TavRpc::IREQ_NONE,
          0};
}

// The framework's handlers of the property procedures over the program's argument classes.
constexpr TavRpc::ProcedureEntry fetch_props_entry() {
  return {TavRpc::tavrpc_fetch_props,
          TavCommon::make_args<FetchPropsArgs>,
          sizeof(FetchPropsArgs),
          decode_args<FetchPropsArgs>,
          encode_flagged<FetchPropsIter>,
          L"fetch_props",
          {},
          TavRpc::IREQ_IN_PROP_STREAM,
          0};
}

constexpr TavRpc::ProcedureEntry put_props_entry() {
  return {TavRpc::tavrpc_put_props,
          TavCommon::make_args<PutPropsArgs>,
          sizeof(PutPropsArgs),
          decode_args<PutPropsArgs>,
          encode_flagged<TavRpc::PutPropsIter>,
          L"put_props",
          {},
          TavRpc::IREQ_IN_REPLY,
          0};
}

TavRpc::ProcedureEntry g_table[PROCEDURE_COUNT] = {
    fetch_props_entry(),                                 // 3
    put_props_entry(),                                   // 4
    login_entry(),                                       // 5
    post_entry(),                                        // 6
    unserved(L"get_all_vobs", TavRpc::IREQ_NONE),        // 7
    unserved(L"get_all_views", TavRpc::IREQ_NONE),       // 8
    unserved(L"resolve_vob_object", TavRpc::IREQ_NONE),  // 9
    resolve_pathname_entry(),                            // 10
    unserved(L"destroy", TavRpc::IREQ_IN_HANDLER),       // 11
    unserved(L"make_resource", TavRpc::IREQ_IN_REPLY),   // 12
    {free_idle_resources,
     nullptr,
     0,
     nullptr,
     encode_plain<XdrVoid>,
     L"free_idle_resources",
     {},
     TavRpc::IREQ_NONE,
     0},
    unserved(L"compare_baselines", TavRpc::IREQ_IN_HANDLER),     // 14
    unserved(L"make_label", TavRpc::IREQ_IN_HANDLER),            // 15
    unserved(L"remove_label", TavRpc::IREQ_IN_HANDLER),          // 16
    unserved(L"is_type_visible", TavRpc::IREQ_NONE),             // 17
    unserved(L"wq_get_my_activity_list", TavRpc::IREQ_NONE),     // 18
    unserved(L"get", TavRpc::IREQ_NONE),                         // 19
    unserved(L"resolve_vob", TavRpc::IREQ_NONE),                 // 20
    unserved(L"resolve_view", TavRpc::IREQ_NONE),                // 21
    unserved(L"get_wq_region", TavRpc::IREQ_NONE),               // 22
    unserved(L"make_merge_arrow", TavRpc::IREQ_IN_HANDLER),      // 23
    unserved(L"bind_activity", TavRpc::IREQ_IN_HANDLER),         // 24
    unserved(L"make_resource_resume", TavRpc::IREQ_RESUME),      // 25
    unserved(L"destroy_resume", TavRpc::IREQ_RESUME),            // 26
    unserved(L"make_label_resume", TavRpc::IREQ_RESUME),         // 27
    unserved(L"remove_label_resume", TavRpc::IREQ_RESUME),       // 28
    unserved(L"fetch_props_resume", TavRpc::IREQ_RESUME),        // 29
    unserved(L"put_props_resume", TavRpc::IREQ_RESUME),          // 30
    unserved(L"make_merge_arrow_resume", TavRpc::IREQ_RESUME),   // 31
    unserved(L"bind_activity_resume", TavRpc::IREQ_RESUME),      // 32
    unserved(L"compare_baselines_resume", TavRpc::IREQ_RESUME),  // 33
};

}  // namespace

TavRpc::ProcedureEntry* procedure_table() { return g_table; }

int procedure_count() { return PROCEDURE_COUNT; }

}  // namespace WqRpc
