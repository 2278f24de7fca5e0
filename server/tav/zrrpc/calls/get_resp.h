// Reply of get_attachment (procedure 13): the content the target names, chosen by its resource type while the
// reply is encoded: an attachment (44), a report format's document (39) or a record as XML (32).
//
// The dispatcher writes no flag in front of it. Its body is either an error item (TRUE, then the error body)
// or FALSE followed by the content as a chunk stream (see file_marshaller.h): data items {FALSE, int n, n
// bytes} of the request's chunk size, ended by a shorter one or by an error item. A failure found while
// encoding travels inside the body, so the call itself always succeeds.
#ifndef ZRRPC_GET_RESP_H
#define ZRRPC_GET_RESP_H

#include "server/tav/zrrpc/calls/attachment_messages.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

class GetResp : public XdrObject {
 public:
  // The arguments outlive the reply: the dispatcher frees them after the reply is sent.
  explicit GetResp(GetArgs& args) : args_(args) {}

  // Encodes only; false only when an XDR primitive failed.
  bool_t xdr(XDR* xdrs) override;

  bool_t marshall_attachment(XDR* xdrs);
  bool_t marshall_report_format(XDR* xdrs);
  bool_t marshall_record_content(XDR* xdrs);

 private:
  GetArgs& args_;
};

}  // namespace ZrRpc

#endif
