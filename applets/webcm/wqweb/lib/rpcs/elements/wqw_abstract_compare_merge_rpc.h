// The base of the compare and merge operations (WQW_CompareRpc, WQW_MergeRpc): they send the versions a
// client names for it to compare or merge, through WQW_GetVersionRpc, and change nothing on the server.
// Arguments (not required: an absent rpcargs reads as an empty text and fails at ViewUuid):
//   ViewUuid; ElemPath (optional: the element below the view root; a path leaving the view is refused);
//   NumItems; one version choice per item, each beginning with one of
//     Dbid=<dbid>                                  (nothing else: the version the view selects)
//     VersionSelector=<selector>, PrevFlag, CSLatestFlag, CSPredFlag, ActivitySelector (optional)
//     VersionTag=<version part> | PRED(<part>) | CS-LATEST(<part>) | CS-PRED(<part>), then ActivitySelector
//       (required after the CS forms: 1001 and "wqw_rpcs" 3 otherwise; optional after a plain part)
//     Oid=<uuid>, CheckedOut, Hijacked, PrevFlag, CSLatestFlag and CSPredFlag (optional), ActivitySelector
//       (required when a CS flag is set)
//     any other line: consumed, the choice stays empty;
//   then Loaded once per item, read with statuses of their own (the first failure ends that pass).
// Version strings and selectors keep the separators they were sent with; the element path is held in "/"
// form.
#ifndef WQWEB_RPCS_WQW_ABSTRACT_COMPARE_MERGE_RPC_H
#define WQWEB_RPCS_WQW_ABSTRACT_COMPARE_MERGE_RPC_H

#include <vector>

#include "applets/webcm/wqweb/lib/rpcs/frame/wqw_abstract_rpc.h"
#include "applets/webcm/wqweb/lib/rpcs/elements/wqw_get_version_rpc.h"

class WQW_RpcArgs;

class WQW_AbstractCompareMergeRpc : public WQW_AbstractRpc {
 public:
  using WQW_AbstractRpc::WQW_AbstractRpc;
  ~WQW_AbstractCompareMergeRpc() override = default;

 protected:
  void unmarshal_args(SUM_View& view, char*& element_path, std::vector<VersionChoice>& choices,
                      WQW_RpcArgs& args);
  // Each choice through WQW_GetVersionRpc; the first that fails ends the loop.
  void marshal_args(const SUM_View& view, const char* element_path, std::vector<VersionChoice>& choices);
  // A choice with every flag false and no texts.
  static VersionChoice empty_choice();
  // "PRED(<part>)" and the like: the part without its closing parenthesis when `value` begins with `prefix`.
  static const char* bracketed(const char* value, const char* prefix);

 private:
  void read_choice(VersionChoice& choice, WQW_RpcArgs& args);
};

#endif  // WQWEB_RPCS_WQW_ABSTRACT_COMPARE_MERGE_RPC_H
