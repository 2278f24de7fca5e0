/*
 * Turns decoded requests into reply objects for the workspace and query procedures. A handler
 * casts its arguments to the concrete request type, traces them, makes its own checks and stores a
 * newly allocated reply in *result, which passes to the caller. Failures leave as exceptions
 * before *result is assigned, so a true return comes with a reply. Where the reply works during
 * encoding, the checks here are the last point before output starts.
 */
#include "server/tav/zrrpc/calls/query_handlers.h"

#include "server/tav/zrrpc/calls/query_messages.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/query/execute_query_args.h"
#include "server/tav/zrrpc/query/execute_query_resp.h"
#include "server/tav/zrrpc/query/fulltext_search.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>

#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

bool zrrpc_resolve_type(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<ResolveTypeArg>(arguments, "ResolveTypeArg", "zrrpc_resolve_type");
  // Held to the end of the scope, so it covers the reply's construction, whose arguments still
  // read the bucket. An exception from the lookup also releases it.
  Kesh::CriticalSection hold(process_lock());
  AdSessionPtr session = request->ad_session();
  AdBucketPtr bucket = request->target().bucket(session);
  *result = new ResolveTypeResp(bucket_resource_tag(bucket), bucket_path_name(session, bucket),
                                bucket_dbid_string(bucket));
  return true;
}

bool zrrpc_execute_query(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<ExecuteQueryArgs>(arguments, "ExecuteQueryArgs", "zrrpc_execute_query");
  AdSessionPtr session = request->ad_session();
  const int soft = session->GetSessionSoftQueryLimit();
  const int hard = session->GetSessionHardQueryLimit();
  // A hard limit of 0 or below skips the check. Soft 500 with hard 100 is refused, while soft 100
  // with hard 100, or soft 500 with hard 0, goes on.
  if (hard > 0 && soft > hard) {
    constexpr int kMsgSoftAboveHard = 136;
    throw Kesh::TAVException(REASON_BAD_REQUEST,
                             Kesh::UMessage(zrrpc_catalogue, kMsgSoftAboveHard, Kesh::UMessage::Arg(soft),
                                            Kesh::UMessage::Arg(hard)));
  }
  *result = new ExecuteQueryResp(request);
  return true;
}

bool zrrpc_get_my_activity_list(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<ZrGetMyActivityListArgs>(arguments, "ZrGetMyActivityListArgs",
                                                          "zrrpc_get_my_activity_list");
  // Must come before the reply is built, because the reply takes its query from this same request.
  request->prepare_query();
  *result = new ExecuteQueryResp(request);
  return true;
}

bool zrrpc_get_folder_descendents(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<GetFolderDescendentsArgs>(arguments, "GetFolderDescendentsArgs",
                                                           "zrrpc_get_folder_descendents");
  AdBucketPtr bucket = request->folder();
  // Checked before the reply exists, so a wrong target is answered with an error and not with a
  // listing already begun.
  if (!is_folder_bucket(&bucket)) {
    raise_internal_error(utext("Expecting Query Folder"), nullptr);
  }
  *result = new GetFolderDescendentsResp(request->ad_session(), bucket);
  return true;
}

bool zrrpc_execute_fulltext_search(XdrObject* arguments, XdrObject** result) {
  ExecuteFullTextSearchArgs* request =
      checked_cast<ExecuteFullTextSearchArgs>(arguments, "ExecuteFullTextSearchArgs");
  // Owns the iterator while init_state can still throw; release() hands it over only after that
  // succeeded, so a failed start frees it and leaves *result untouched.
  std::unique_ptr<ExecuteFullTextSearchIter> iter(new ExecuteFullTextSearchIter());
  trace_handler_info("zrrpc_execute_fulltext_search", request->trace_string());
  iter->init_state(*request);
  *result = iter.release();
  return true;
}

}  // namespace ZrRpc
