// "WQW_WQase::validate_copy_area_state_rpc": a client checks that its copy area still matches the server's
// idea of the web view. Arguments: ViewUuid, ViewRelPname (optional, the part of the copy area the digest
// covers), ViewStateDigest (the client's digest), then any number of NonFrozenCheckout lines (paths relative
// to the view root that the client holds as checkouts). Parts, each only when it has something to say:
//   "DetailedViewStateDigest" (application/x-gzip): the server's canonical text, gzip-compressed file to file
//       and streamed, when the digests differ (exact byte comparison);
//   "BogusNonFrozenCheckouts": the client's paths that are no checkouts of the view, one a line;
//   "MissingNonFrozenCheckouts": the view's checkouts outside the copy area's loaded objects that the client
//       did not list, one view-relative path a line, in the order of the elements' object ids.
// Every client path is checked against the view root (WQW_WQase::get_view_pname) before anything looks at it.
#ifndef WQWEB_RPCS_WQW_VALIDATE_COPY_AREA_STATE_RPC_H
#define WQWEB_RPCS_WQW_VALIDATE_COPY_AREA_STATE_RPC_H

#include <set>
#include <string>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"

class WebViewStateDigest;

class WQW_ValidateCopyAreaStateRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::validate_copy_area_state_rpc"; }
  void send_response_body() override;

 private:
  // Elements in the order of their object ids (tbs_oid_cmp).
  struct OidLess {
    bool operator()(const SUM_Element& a, const SUM_Element& b) const;
  };
  using ElementSet = std::set<SUM_Element, OidLess>;

  void unmarshal_args(SUM_View& view, std::string& relative, std::string& digest,
                      std::set<std::string>& checkouts);
  void compare_digests(WebViewStateDigest& state, const std::string& digest);
  void send_detailed_digest(WebViewStateDigest& state);
  void find_bogus_checkouts(WebViewStateDigest& state, const std::set<std::string>& checkouts);
  void send_bogus_checkouts(const std::set<std::string>& bogus);
  void find_missing_checkouts(WebViewStateDigest& state, const std::set<std::string>& checkouts);
  void send_missing_checkouts(const SUM_View& view, const ElementSet& missing);
  // The element the client path names in the view, or the null element (a path that names nothing leaves
  // the status ok).
  SUM_Element element_at(const SUM_View& view, const std::string& path);
  // The element's path relative to the view root, or "" (the failure, if any, left in the status).
  std::string view_relative_path(const SUM_View& view, const SUM_Element& element);
};

#endif  // WQWEB_RPCS_WQW_VALIDATE_COPY_AREA_STATE_RPC_H
