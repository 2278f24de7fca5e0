// Reply of deliver_change_context (procedure 10). Its encoding performs the request's operations one after
// the other, in request order, each timed as its own ARM transaction, and writes one result per performed
// operation; the first failing operation writes its error as the last result and ends the run.
//
// After the dispatcher's FALSE: per performed operation TRUE, the result kind and its items, then FALSE.
//   0 error      the exception as in an error reply
//   1 text pair  string id, string text
//   2 id list    int count, then per item the resource type and its dbid as a decimal string
//
// Locks: process_lock around each query, folder or report operation (kinds 0 to 4), dynamic_list_lock around
// each dynamic-list edit (kind 11); never both. State items a step consumes leave the handle registry and
// are destroyed: the query item of kinds 0 to 3, the record item of kinds 5 and 6 and the attachment item of
// kinds 8 and 9. Effects of operations performed before a failure stay.
#ifndef ZRRPC_DELIVER_CHANGE_CONTEXT_RESP_H
#define ZRRPC_DELIVER_CHANGE_CONTEXT_RESP_H

#include "server/tav/zrrpc/records/deliver_change_context_args.h"
#include "server/tav/zrrpc/xdr_object.h"

#include <utility>
#include <vector>

#include "lib/pellutil/ustring.h"

namespace Kesh {
class TAVException;
}

namespace ZrRpc {

class DeliverChangeContextResp : public XdrObject {
 public:
  // Result kinds.
  enum { RESULT_ERROR = 0, RESULT_TEXT = 1, RESULT_DELETED_ITEMS = 2 };
  // (resource type, dbid) of an item a deletion removed.
  typedef std::vector<std::pair<int, int>> ItemList;

  // The request outlives the reply: the dispatcher frees it after the reply is sent.
  explicit DeliverChangeContextResp(DeliverChangeContextArgs& args) : args_(args) {}

  // Encodes only. False when a result could not be written (no final FALSE then).
  bool_t xdr(XDR* xdrs) override;

  // Result writers; a write the stream refuses raises PropertyValueMarshallingException.
  void write_error_result(const Kesh::TAVException& exception);
  void write_text_result(const Kesh::UString& id, const Kesh::UString& text);
  void write_dbid_result(int dbid, const Kesh::UString& text);
  // "<record type dbid>/<record dbid>".
  void write_record_result(int record_type_dbid, int record_dbid, const Kesh::UString& text);
  void write_deleted_items_result(const ItemList& items);

  // The steps: each writes its operation's one result, or raises and writes nothing.
  void make_query_object(MakeQueryOperation& op);
  void modify_query_object(ModifyQueryOperation& op);
  void delete_query_object(DeleteQueryOperation& op);
  void perform_record_op(RecordOperation& op);
  void delete_record(DeleteRecordOperation& op);
  void make_attachment(MakeModifyAttachmentOperation& op);
  void modify_attachment(MakeModifyAttachmentOperation& op);
  void delete_attachment(DeleteAttachmentOperation& op);
  void modify_dynamic_list(ModifyDynamicListOperation& op);

  // Appends the bucket, then (for a folder) every item below it, in pre-order.
  void collect_bucket_tree(const AdBucketPtr& bucket, ItemList& list);

 private:
  // Runs the step of the operation's kind under the lock the kind needs.
  void perform(DeliverOperation& op);
  void write_attachment_result(const Attachment& attachment);

  DeliverChangeContextArgs& args_;
  XDR* xdrs_ = nullptr;
};

}  // namespace ZrRpc

#endif
