// The reply of compare_baselines (procedure 14), paged through a state item. The comparison of the two
// streams or baselines is computed on the first call, while this reply is encoded, and kept in a
// CompareBaselinesStateItem; each call sends at most `max_items` entries and the state handle, the empty
// handle once everything is sent (the item is then removed and destroyed).
//
// Reply (the reply writes its own flag): TRUE and the exception; or FALSE, the entries, the handle.
//   activities (mask 0x1):  per entry TRUE, FALSE, the activity (repository object), the change kind minus
//                           one (enum), and with mask 0x10 its version list; then FALSE
//   versions (0x10 alone):  per version TRUE and a version item; then FALSE (an entry's versions may span
//                           replies)
//   version list:           per version TRUE and a version item; then FALSE (never split)
//   version item:           FALSE, 22 (file version) or 19 (directory version) as an enum, the version; or
//                           TRUE and the exception of reason 17, message 39, when its element cannot be read
// With neither bit, nothing comes between the flag and the handle.
//
// Refusals with reason 40: a `max_items` below 1 (nothing could ever be sent), a resumed call whose handle
// names no comparison.
#ifndef WQRPC_MESSAGES_COMPARE_BASELINES_RESP_H
#define WQRPC_MESSAGES_COMPARE_BASELINES_RESP_H

#include "platform/vcstore/oxa/sum_baseline_diff.h"
#include "server/tav/tavrpc/state_item.h"
#include "server/tav/tavrpc/xdr_object.h"
#include "server/tav/wqrpc/messages/integration/compare_baselines_args.h"

#include <map>
#include <utility>
#include <vector>

namespace WqRpc {

class CompareBaselinesResp : public TavRpc::XdrObject {
 public:
  class CompareBaselinesStateItem : public TavRpc::StateItem {
   public:
    BaselineDiffList diffs;
    int position = 0;
    int version_position = 0;
    int mask = 0;
    int max_items = 0;
    // The repositories the differences name, by the handle they were read with: a handle lives only as long
    // as the call that opened it, so each reply opens the repositories afresh by their replica oids.
    std::vector<std::pair<vob_vob_h_t, tbs_oid_t>> repositories;
  };

  // The arguments outlive the reply (the dispatcher destroys them after the reply is sent).
  explicit CompareBaselinesResp(CompareBaselinesArgs& args) : args_(args) {}
  // Encoding only; false when an XDR write failed.
  bool_t xdr(XDR* xdrs) override;

  // Computes the comparison into the item; failures raise (message 39).
  void init(CompareBaselinesStateItem& item);
  bool encode_activities(XDR* xdrs, CompareBaselinesStateItem& item);
  bool encode_all_versions(XDR* xdrs, CompareBaselinesStateItem& item);
  bool encode_versions(XDR* xdrs, const BaselineDiff& diff);
  bool encode_version(XDR* xdrs, const SUM_Version& version);

  int count() const { return count_; }

 private:
  // The object with the handle this reply opened for its repository (the null object when none could be).
  SUM_VobObject live(const SUM_VobObject& object) const;

  CompareBaselinesArgs& args_;
  int count_ = 0;
  std::map<vob_vob_h_t, vob_vob_h_t> live_;
};

}  // namespace WqRpc

#endif
