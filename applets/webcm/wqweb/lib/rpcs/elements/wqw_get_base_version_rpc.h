// "WQW_WQase::get_base_version_rpc": the closest common ancestor of two versions of an element, over
// predecessors and merge arrows. Arguments: ViewUuid; ElemPath (optional: the element below the view root);
// two version descriptions, each one of
//   VersionSelector=<selector>        a version by selector; without ElemPath the first one names the element
//   VersionTag=<version id>           the element's version of that id ("\trunk\3")
//   Oid=<uuid>, CheckedOut=, Hijacked= the version the view selects
// then Loaded twice (optional in effect). An element is needed before a description by tag or by the view's
// selection: without ElemPath or a first VersionSelector the request is refused (1001, "Missing RPC
// argument" naming ElemPath). Part "VersionExtendedPathname" with the ancestor's version-extended path.
#ifndef WQWEB_RPCS_WQW_GET_BASE_VERSION_RPC_H
#define WQWEB_RPCS_WQW_GET_BASE_VERSION_RPC_H

#include "applets/webcm/wqweb/lib/facade/wqw_wqase.h"
#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"

class WQW_GetBaseVersionRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  static const char* rpc_name() { return "WQW_WQase::get_base_version_rpc"; }
  void send_response_body() override;

  // One of the two versions of a request.
  struct VersionDescription {
    char* tag;  // the version id after the separator, NULL when absent
    unsigned char uuid[16];
    bool checked_out;
    bool hijacked;
    bool loaded;
    char* selector;  // NULL when absent
  };

 private:
  void unmarshal_args(SUM_View& view, char*& element_path, VersionDescription* versions);
  static void get_common_ancestor_pathname(WQW_WQase& facade, const SUM_View& view, char* element_path,
                                           VersionDescription* versions, char (&result)[1024],
                                           WCM_MemPool& pool, WCM_Status& status);
  void marshal_response(const char* result);
};

#endif  // WQWEB_RPCS_WQW_GET_BASE_VERSION_RPC_H
