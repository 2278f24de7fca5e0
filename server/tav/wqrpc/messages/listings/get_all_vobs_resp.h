// The reply of get_all_vobs (procedure 7), after the leading FALSE: the VOB tags of the default region,
// read from the registry while the reply is encoded.
//
//   region name (text); then per tag: TRUE, flags (enum: 1 tag, +2 replica oid known, +4 family oid known),
//   the tag in the canonical form (text), the family oid, the replica oid, `incomplete` (bool: flags is not
//   7) and, when incomplete, the not-found exception carrying the messages the registry reported for the
//   entry's batch; then FALSE. A registry walk that fails part way ends instead with one more entry: TRUE,
//   0, "", two nil oids, TRUE and the internal-error exception carrying the messages of the whole listing.
//
// With a view, only the tags some "load" rule of the view's configuration loads are listed: a rule naming
// the tag itself or a path below it, never a tag that merely begins with the same characters. The encoding
// fails (a system error) when the default region or the view's configuration cannot be read.
#ifndef WQRPC_MESSAGES_GET_ALL_VOBS_RESP_H
#define WQRPC_MESSAGES_GET_ALL_VOBS_RESP_H

#include "platform/vcstore/view/sum_view.h"
#include "server/tav/tavrpc/xdr_object.h"

#include <string>
#include <vector>

namespace WqRpc {

class GetAllVobsResp : public TavRpc::XdrObject {
 public:
  // `view` null: every tag of the region.
  explicit GetAllVobsResp(const SUM_View& view) : view_(view) {}
  // Encoding only.
  bool_t xdr(XDR* xdrs) override;

  // The paths the "load" rules of a configuration name, "/" between names and none in front (rules name
  // paths from the view's root, with or without a leading separator).
  static std::vector<std::string> load_rules(const std::string& config_spec);
  // Whether some rule loads the tag ("\" or "/" between names; the leading one ignored): equals it or
  // begins with it and "/".
  static bool loaded(const std::vector<std::string>& rules, const std::string& tag);

 private:
  SUM_View view_;
  std::vector<std::string> load_rules_;
};

}  // namespace WqRpc

#endif
