/*
 * Maps each procedure number of the program to the functions and settings that serve it. Small
 * constexpr builders turn a handler, an argument class and a reply class into one row, and the
 * table lines the rows up so that position alone carries the number. Within a row the factory
 * makes the argument object, the decoder fills it, the handler takes it and hands back a reply
 * object, and the encoder writes that reply. The interaction kind in the row is read back here to
 * tell the resume calls, whose arguments have a bound of their own, from the rest.
 */
#include "server/tav/wqrpc/procedure_table.h"

#include "server/tav/tavrpc/props/property_procedures.h"
#include "server/tav/tavrpc/props/put_props_iter.h"
#include "server/tav/wqrpc/change_procedures.h"
#include "server/tav/wqrpc/login.h"
#include "server/tav/wqrpc/login_args.h"
#include "server/tav/wqrpc/lookup_procedures.h"
#include "server/tav/wqrpc/make_resource.h"
#include "server/tav/wqrpc/messages/changes/bind_activity_args.h"
#include "server/tav/wqrpc/messages/changes/bind_activity_resp.h"
#include "server/tav/wqrpc/messages/integration/compare_baselines_args.h"
#include "server/tav/wqrpc/messages/integration/compare_baselines_resp.h"
#include "server/tav/wqrpc/messages/changes/destroy_args.h"
#include "server/tav/wqrpc/messages/fetch_props_args.h"
#include "server/tav/wqrpc/messages/listings/get_all_views_args.h"
#include "server/tav/wqrpc/messages/listings/get_all_views_resp.h"
#include "server/tav/wqrpc/messages/listings/get_all_vobs_args.h"
#include "server/tav/wqrpc/messages/listings/get_all_vobs_resp.h"
#include "server/tav/wqrpc/messages/get_args.h"
#include "server/tav/wqrpc/messages/get_resp.h"
#include "server/tav/wqrpc/messages/listings/get_wq_region_args.h"
#include "server/tav/wqrpc/messages/listings/get_wq_region_resp.h"
#include "server/tav/wqrpc/messages/ireq_resume_args.h"
#include "server/tav/wqrpc/messages/listings/is_type_visible_args.h"
#include "server/tav/wqrpc/messages/listings/is_type_visible_resp.h"
#include "server/tav/wqrpc/messages/changes/make_label_args.h"
#include "server/tav/wqrpc/messages/changes/make_merge_arrow_args.h"
#include "server/tav/wqrpc/messages/changes/make_resource_args.h"
#include "server/tav/wqrpc/messages/changes/make_resource_resp.h"
#include "server/tav/wqrpc/messages/put_props_args.h"
#include "server/tav/wqrpc/messages/changes/remove_label_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_pathname_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_pathname_resp.h"
#include "server/tav/wqrpc/messages/resolve/resolve_view_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_view_resp.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_object_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_object_resp.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_resp.h"
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_args.h"
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_resp.h"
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

// The factory, the size and the decoder have to name the same class, because decode_args casts the
// object it is given to that class and raises the bad-cast exception for anything else. The
// encoder treats the handler's reply the same way, so login has to hand back a LoginResp.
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

// With the kind IREQ_NONE this row takes no part in the exchange of questions and answers, which
// is why the table holds no resume row for post.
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

// The row holds what lookup_entry gives with own_flag false. Since encode_flagged writes the
// leading FALSE itself, ResolvePathnameResp has to carry the result alone; a flag of its own would
// reach the client as the first field of the result.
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

// A row of a look-up procedure: its handler, its argument class and its reply; the reply writes its own
// leading flag when `own_flag` is set.
template <class Args, class Resp, bool own_flag>
constexpr TavRpc::ProcedureEntry lookup_entry(bool (*handler)(XdrObject*, XdrObject**), const wchar_t* name) {
  // The template argument settles the encoder at compile time. With own_flag true, as for GetResp,
  // encode_plain leaves the flag to the reply; with false, as for GetAllVobsResp, encode_flagged
  // puts it in front. A wrong value shifts the whole reply for the client, as the flag is then
  // either missing or sent twice.
  return {handler,
          TavCommon::make_args<Args>,
          sizeof(Args),
          decode_args<Args>,
          own_flag ? encode_plain<Resp> : encode_flagged<Resp>,
          name,
          {},
          TavRpc::IREQ_NONE,
          0};
}

// A row of a change procedure: the libraries may ask the client a question while its handler runs. The
// reply writes its own leading flag when `own_flag` is set.
template <class Args, class Resp, bool own_flag>
constexpr TavRpc::ProcedureEntry change_entry(bool (*handler)(XdrObject*, XdrObject**), const wchar_t* name) {
  // The kind is the one value that differs from lookup_entry. Each procedure built here also has a
  // resume row in the table, for example destroy at 11 and destroy_resume at 26, so a new change
  // procedure calls for one too.
  return {handler,
          TavCommon::make_args<Args>,
          sizeof(Args),
          decode_args<Args>,
          own_flag ? encode_plain<Resp> : encode_flagged<Resp>,
          name,
          {},
          TavRpc::IREQ_IN_HANDLER,
          0};
}

// A resume procedure: no reply of its own on success.
constexpr TavRpc::ProcedureEntry resume_entry(const wchar_t* name) {
  // The resume rows differ from each other in name alone. The plain encoder puts no flag ahead of
  // the empty XdrVoid result. largest_arguments looks for IREQ_RESUME, so with another kind here
  // the bound on the answer's size would no longer apply.
  return {generic_resume,
          TavCommon::make_args<IreqResumeArgs>,
          sizeof(IreqResumeArgs),
          decode_args<IreqResumeArgs>,
          encode_plain<XdrVoid>,
          name,
          {},
          TavRpc::IREQ_RESUME,
          0};
}

// The framework's handlers of the property procedures over the program's argument classes.
constexpr TavRpc::ProcedureEntry fetch_props_entry() {
  // No other row has the kind IREQ_IN_PROP_STREAM, so code that goes by the kind can tell this
  // procedure from put_props and make_resource, which share IREQ_IN_REPLY.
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
  // The argument class is the program's own, but the reply class belongs to the framework, as does
  // the handler that produces it. The encoder therefore has to name TavRpc::PutPropsIter, or its
  // cast would refuse the reply.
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

// make_resource: the put reply of the new object's values is written while the reply is encoded.
constexpr TavRpc::ProcedureEntry make_resource_entry() {
  // This row cannot come from change_entry, which fixes the kind to IREQ_IN_HANDLER: here the kind
  // has to cover the time after the handler has returned, when the encoder is at work.
  return {make_resource,
          TavCommon::make_args<MakeResourceArgs>,
          sizeof(MakeResourceArgs),
          decode_args<MakeResourceArgs>,
          encode_flagged<MakeResourceResp>,
          L"make_resource",
          {},
          TavRpc::IREQ_IN_REPLY,
          0};
}

// The index is the procedure number less 3, so the order of the rows is part of the protocol:
// leaving one out or swapping two would send calls to the wrong handler. A new procedure goes at
// the end, together with a larger PROCEDURE_COUNT. The row written out in full is procedure 13, at
// index 10; it takes no arguments, hence the null factory and decoder and the size 0. The array is
// not const because the ARM registration writes the transaction ids into it.
TavRpc::ProcedureEntry g_table[PROCEDURE_COUNT] = {
    fetch_props_entry(),                                                                     // 3
    put_props_entry(),                                                                       // 4
    login_entry(),                                                                           // 5
    post_entry(),                                                                            // 6
    lookup_entry<GetAllVobsArgs, GetAllVobsResp, false>(get_all_vobs, L"get_all_vobs"),      // 7
    lookup_entry<GetAllViewsArgs, GetAllViewsResp, false>(get_all_views, L"get_all_views"),  // 8
    lookup_entry<ResolveVobObjectArgs, ResolveVobObjectResp, false>(resolve_vob_object,
                                                                    L"resolve_vob_object"),  // 9
    resolve_pathname_entry(),                                                                // 10
    change_entry<DestroyArgs, XdrVoid, false>(destroy, L"destroy"),                          // 11
    make_resource_entry(),                                                                   // 12
    {free_idle_resources,
     nullptr,
     0,
     nullptr,
     encode_plain<XdrVoid>,
     L"free_idle_resources",
     {},
     TavRpc::IREQ_NONE,
     0},
    change_entry<CompareBaselinesArgs, CompareBaselinesResp, true>(compare_baselines,
                                                                   L"compare_baselines"),            // 14
    change_entry<MakeLabelArgs, XdrVoid, false>(make_label, L"make_label"),                          // 15
    change_entry<RemoveLabelArgs, XdrVoid, false>(remove_label, L"remove_label"),                    // 16
    lookup_entry<IsTypeVisibleArgs, IsTypeVisibleResp, false>(is_type_visible, L"is_type_visible"),  // 17
    lookup_entry<WqGetMyActivityListArgs, WqGetMyActivityListResp, true>(get_my_activity_list,
                                                                         L"wq_get_my_activity_list"),  // 18
    lookup_entry<GetArgs, GetResp, true>(get, L"get"),                                                 // 19
    lookup_entry<ResolveVobArgs, ResolveVobResp, true>(resolve_vob, L"resolve_vob"),                   // 20
    lookup_entry<ResolveViewArgs, ResolveViewResp, true>(resolve_view, L"resolve_view"),               // 21
    lookup_entry<GetWqRegionArgs, GetWqRegionResp, true>(get_wq_region, L"get_wq_region"),             // 22
    change_entry<MakeMergeArrowArgs, XdrVoid, false>(make_merge_arrow, L"make_merge_arrow"),           // 23
    change_entry<BindActivityArgs, BindActivityResp, true>(bind_activity, L"bind_activity"),           // 24
    resume_entry(L"make_resource_resume"),                                                             // 25
    resume_entry(L"destroy_resume"),                                                                   // 26
    resume_entry(L"make_label_resume"),                                                                // 27
    resume_entry(L"remove_label_resume"),                                                              // 28
    resume_entry(L"fetch_props_resume"),                                                               // 29
    resume_entry(L"put_props_resume"),                                                                 // 30
    resume_entry(L"make_merge_arrow_resume"),                                                          // 31
    resume_entry(L"bind_activity_resume"),                                                             // 32
    resume_entry(L"compare_baselines_resume"),                                                         // 33
};

}  // namespace

// Hands out the table itself, not a copy, so whatever is written through the pointer is seen by
// later readers. Element 0 is procedure 3.
TavRpc::ProcedureEntry* procedure_table() { return g_table; }

// The number of rows behind procedure_table(), not the highest procedure number, which is 33.
int procedure_count() { return PROCEDURE_COUNT; }

// Procedure 25 gives index 22, a resume row, and so MAX_RESUME_ARGS_BYTES; procedure 12 gives
// index 9, make_resource, and so 0. A result of 0 does not mean that the call may carry no
// arguments.
unsigned largest_arguments(uint32_t program, uint32_t version, uint32_t procedure) {
  // The table describes one version of one program; under other numbers the same procedure number
  // would say nothing about these rows.
  if (program != TavRpc::TAVRPC_PROGRAM || version != TavRpc::TAVRPC_VERSION) return 0;
  // Both ends are checked before the subtraction because the number is unsigned: procedure 2 less
  // 3 would wrap round to 4294967295 and index far outside the table. What passes is 3 to 33,
  // giving indexes 0 to 30.
  if (procedure < FIRST_PROGRAM_PROCEDURE ||
      procedure >= static_cast<uint32_t>(FIRST_PROGRAM_PROCEDURE + PROCEDURE_COUNT))
    return 0;
  // The choice goes by the row's kind and not by a range of numbers, so a resume row added later
  // gets the bound without a change here.
  return g_table[procedure - FIRST_PROGRAM_PROCEDURE].ireq_kind == TavRpc::IREQ_RESUME ? MAX_RESUME_ARGS_BYTES
                                                                                       : 0;
}

}  // namespace WqRpc
