// "WQW_WQase::make_baseline_rpc": makes new baselines of a stream, labels them, fires the completion trigger
// and, when asked, recommends them; answers one "Baseline" (the one-baseline part) per baseline made.
// Arguments: StreamSelector, Basename, Description, BaselineKind ("Full", so spelled, labels fully; any other
// text incrementally), RecommendBaseline ("1" recommends); "%0A" in the texts is a newline.
//
// The work runs in a temporary view of the stream, removed whichever way the request ends. Refusals, each
// 1001: a read-only stream ("wqw_rpcs" 133), a basename the project's naming scheme does not take (134) or
// needs and lacks (135), baselines not all made (138, with 139 when not all labelled either) or not all
// labelled (139). A failing pre-operation trigger fails the request and the post-operation trigger is not
// fired. Recommending sets the baselines just made, less those that another one just made depends on.
//
// The library's callbacks report each component and each labelling into the request's status; they reach
// the request through the current make-baseline operation (one request runs at a time in a process).
#ifndef WQWEB_RPCS_WQW_MAKE_BASELINE_RPC_H
#define WQWEB_RPCS_WQW_MAKE_BASELINE_RPC_H

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/oxa/sum_oxa.h"

class WQW_MakeBaselineRpc : public WQW_AbstractRpc {
 public:
  WQW_MakeBaselineRpc(WQW_Request* request, void* context, WCM_MemPool* pool, WCM_Status* status,
                      std::ostream* out, WQW_WQase* facade);
  ~WQW_MakeBaselineRpc() override;
  static const char* rpc_name() { return "WQW_WQase::make_baseline_rpc"; }
  void send_response_body() override;

  // The status of the current make-baseline request; NULL when none is under way.
  static WCM_Status* current_status();

  // The baselines of `created` that no other baseline of it depends on; `incomplete` is set when a
  // baseline's dependencies could be read only in part. False, with "wqw_rpcs" 132 and the library's code,
  // when a baseline's dependencies cannot be read.
  static bool remove_dependencies(const SUM_BaselineList& created, SUM_BaselineList& result, bool& incomplete,
                                  WCM_Status& status);

 private:
  bool unmarshal_args(SUM_Stream& stream, const char*& basename, const char*& description, const char*& kind,
                      bool& recommend);
  void make_baseline(const SUM_View& view, const char* basename, const char* description, const char* kind,
                     bool recommend, const SUM_Stream& stream, SUM_BaselineList& created);
  void send_baseline(const SUM_BaselineList& created);
  void print_baseline_list(const SUM_BaselineList& baselines);
  void remove_temporary_view(const SUM_View& view);
};

#endif  // WQWEB_RPCS_WQW_MAKE_BASELINE_RPC_H
