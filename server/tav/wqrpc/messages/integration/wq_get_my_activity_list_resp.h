// The reply of wq_get_my_activity_list (procedure 18), written while it is encoded, with its own leading
// FALSE; then whether the stream's project takes part in change requests (a bool), and:
//
//   enabled:      the project's change-request connection (database set) and user database, the project's
//                 title and the stream's universal selector (four texts)
//   not enabled:  per activity of the stream owned by the current user, in the stream's order: TRUE, its
//                 name, its title (texts) and the activity as a repository object; then FALSE
//
// and the empty state handle (the list is always whole). A failure before anything past the leading FALSE
// is written gives TRUE and the exception instead, and nothing follows. Activities whose owner, name or title
// cannot be read are left out; when the current user is unknown, no activity is listed.
#ifndef WQRPC_MESSAGES_WQ_GET_MY_ACTIVITY_LIST_RESP_H
#define WQRPC_MESSAGES_WQ_GET_MY_ACTIVITY_LIST_RESP_H

#include "platform/vcstore/base/sum_imsg_redirector.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "server/tav/tavrpc/xdr_object.h"
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_args.h"

namespace WqRpc {

class WqGetMyActivityListResp : public TavRpc::XdrObject {
 public:
  // The arguments outlive the reply (the dispatcher destroys them after the reply is sent).
  explicit WqGetMyActivityListResp(WqGetMyActivityListArgs& args) : args_(args) {}
  // Encoding only; false when an XDR write failed.
  bool_t xdr(XDR* xdrs) override;

  // Write from the change-request flag to the end of their part; exceptions only before the first write.
  bool let_zr_handle_request(XDR* xdrs, const SUM_Stream& stream);
  bool generate_my_activity_list(XDR* xdrs, const SUM_Stream& stream);

 private:
  WqGetMyActivityListArgs& args_;
  // Collects the libraries' messages while the reply exists.
  SUM_ImsgRedirector redirector_;
};

}  // namespace WqRpc

#endif
