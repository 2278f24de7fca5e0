// The operations of a deliver_change_context request, one object per entry of its list, chosen by the entry's
// kind code (0 to 11). Each decodes its own body, prints itself for the traces and names the ARM transaction
// that times it.
//
// Bodies by kind, in wire order (string: byte count and UTF-8 bytes; handle: state handle; target: resource
// type and the reference of that type):
//   0, 1   MakeQueryOperation            string parent, string name, handle item, enum type, bool overwrite
//   2, 3   ModifyQueryOperation          handle item, enum type
//   4      DeleteQueryOperation          target, bool recursive
//   5, 6   RecordOperation               handle item
//   7      DeleteRecordOperation         target record, target action
//   8, 9   MakeModifyAttachmentOperation handle rec_item, then handle item (the attachment)
//   10     DeleteAttachmentOperation     target
//   11     ModifyDynamicListOperation    target, int n and n strings to remove (n = -1: remove all, no
//   strings),
//                                        int m and m strings to add
//
// A handle member keeps only the identifier the handle carried: the item is looked up in the handle
// registry when the operation is performed, so an item consumed by an earlier operation of the run, or
// deleted since the request was read, is not found then.
#ifndef ZRRPC_DELIVER_OPERATION_H
#define ZRRPC_DELIVER_OPERATION_H

#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/arm4/arm4.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/state_item.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace Kesh {
class ArmBuffer;
}

namespace ZrRpc {

// A state handle as an operation keeps it.
class DeliverHandle {
 public:
  // Decodes the handle's identifier (nil for the form for none) and takes the item it names for the call
  // (take_pointer_entry); any other direction fails, and so does an item another call kept.
  bool_t xdr(XDR* xdrs);
  // The item registered under the identifier now, or null.
  StateItemPtr item() const;
  // The dense text of the identifier of a registered item, else "NULL".
  std::string text() const;

 private:
  Kesh::Oid oid_;
};

class DeliverOperation : public XdrObject {
 public:
  explicit DeliverOperation(int kind) : kind_(kind) {}

  // Decodes the body; any other direction fails.
  bool_t xdr(XDR* xdrs) override = 0;
  // Adds nothing: no operation carries data of its own for its ARM transaction.
  virtual void add_arm_data(Kesh::ArmBuffer& buffer);
  // The id of the ARM transaction type that times the operation.
  virtual const arm_id_t& arm_transaction_id() const = 0;
  // "op:<kind>"; subclasses put their fields in front of it.
  virtual std::string to_string();

  int kind() const { return kind_; }

 private:
  int kind_;
};

// Makes the operation object of a kind code with nothing decoded yet; null for a code outside 0 to 11.
std::unique_ptr<DeliverOperation> make_deliver_operation(int kind);

// Kinds 0 and 1: a new query, folder or report under a parent folder, from a query item.
class MakeQueryOperation : public DeliverOperation {
 public:
  explicit MakeQueryOperation(int kind) : DeliverOperation(kind) {}
  bool_t xdr(XDR* xdrs) override;
  const arm_id_t& arm_transaction_id() const override;
  // "parant:<parent> :: name:<name> :: item:<item> :: type:<type> :: overwite:<T|F> :: op:<kind>"; the
  // labels are spelt as log readers search for them.
  std::string to_string() override;

  Kesh::UString parent() const { return parent_; }
  Kesh::UString name() const { return name_; }
  StateItemPtr item() const { return item_.item(); }
  int item_type() const { return item_type_; }
  bool overwrite() const { return overwrite_; }

 private:
  Kesh::UString parent_;
  Kesh::UString name_;
  DeliverHandle item_;
  int item_type_ = 0;
  bool overwrite_ = false;
};

// Kinds 2 and 3: a changed query, folder or report, from its query item.
class ModifyQueryOperation : public DeliverOperation {
 public:
  explicit ModifyQueryOperation(int kind) : DeliverOperation(kind) {}
  bool_t xdr(XDR* xdrs) override;
  const arm_id_t& arm_transaction_id() const override;
  // "item:<item> :: type:<type> :: op:<kind>".
  std::string to_string() override;

  StateItemPtr item() const { return item_.item(); }
  int item_type() const { return item_type_; }

 private:
  DeliverHandle item_;
  int item_type_ = 0;
};

// Kind 4: a stored query, folder or report to delete.
class DeleteQueryOperation : public DeliverOperation {
 public:
  DeleteQueryOperation() : DeliverOperation(4) {}
  bool_t xdr(XDR* xdrs) override;
  const arm_id_t& arm_transaction_id() const override;
  // "query:(<target>) :: recursive:<T|F> :: op:4)", the closing parenthesis included.
  std::string to_string() override;

  GenericOpArgs& target() { return target_; }
  // The query, folder, report or report format to delete, resolved in the session; a missing item raises
  // ZRNotFoundException, which the deletion takes as already done.
  AdBucketPtr folder_entry(const AdSessionPtr& session) { return target_.bucket(session); }
  bool recursive() const { return recursive_; }

 private:
  GenericOpArgs target_;
  bool recursive_ = false;
};

// Kinds 5 (a new record) and 6 (an edited record): the record's state item.
class RecordOperation : public DeliverOperation {
 public:
  explicit RecordOperation(int kind) : DeliverOperation(kind) {}
  bool_t xdr(XDR* xdrs) override;
  // Kind 5 the make transaction, any other the modify transaction.
  const arm_id_t& arm_transaction_id() const override;
  // "item:<item> :: op:<kind>".
  std::string to_string() override;

  StateItemPtr item() const { return item_.item(); }

 private:
  DeliverHandle item_;
};

// Kind 7: a stored record to delete through a deletion action.
class DeleteRecordOperation : public DeliverOperation {
 public:
  DeleteRecordOperation() : DeliverOperation(7) {}
  bool_t xdr(XDR* xdrs) override;
  const arm_id_t& arm_transaction_id() const override;
  // "rec:(<record>) :: action:(<action>) :: op:7)".
  std::string to_string() override;

  AdEntityPtr record(const AdSessionPtr& session) { return record_.record(session); }
  const AdActionDef* action_def(const AdSessionPtr& session) { return action_.action_def(session); }
  GenericOpArgs& record_target() { return record_; }
  GenericOpArgs& action_target() { return action_; }

 private:
  GenericOpArgs record_;
  GenericOpArgs action_;
};

// Kinds 8 (a new attachment) and 9 (a changed attachment) of a record being edited.
class MakeModifyAttachmentOperation : public DeliverOperation {
 public:
  explicit MakeModifyAttachmentOperation(int kind) : DeliverOperation(kind) {}
  // The record's handle comes first on the wire, the attachment's second.
  bool_t xdr(XDR* xdrs) override;
  // Kind 8 the make transaction, any other the modify transaction.
  const arm_id_t& arm_transaction_id() const override;
  // "item:<attachment item> :: rec_item:<record item> :: op:<kind>".
  std::string to_string() override;

  StateItemPtr attachment_item() const { return attachment_item_.item(); }
  StateItemPtr record_item() const { return record_item_.item(); }

 private:
  DeliverHandle attachment_item_;
  DeliverHandle record_item_;
};

// Kind 10: a stored attachment to delete.
class DeleteAttachmentOperation : public DeliverOperation {
 public:
  DeleteAttachmentOperation() : DeliverOperation(10) {}
  bool_t xdr(XDR* xdrs) override;
  const arm_id_t& arm_transaction_id() const override;
  // "attach:<target> :: op:10".
  std::string to_string() override;

  GenericOpArgs& attachment_target() { return attachment_; }
  // The attachment resolved in the session; owned by the operation's target.
  Attachment* attachment(const AdSessionPtr& session) { return attachment_.attachment(session); }

 private:
  GenericOpArgs attachment_;
};

// Kind 11: values to take out of and to put into a dynamic list.
class ModifyDynamicListOperation : public DeliverOperation {
 public:
  typedef std::vector<Kesh::UString>::const_iterator ValueIter;

  ModifyDynamicListOperation() : DeliverOperation(11) {}
  // A count of -1 to remove sets remove_all and carries no values; any other negative count carries none
  // either. A count larger than the bytes left could hold fails the decode before anything is read.
  bool_t xdr(XDR* xdrs) override;
  const arm_id_t& arm_transaction_id() const override;
  // "list:(<target>) :: remove_all:<T|F> :: op:11".
  std::string to_string() override;

  const AdListDef* list_def(const AdSessionPtr& session) { return list_.target().list_def(session); }
  GenericOpArgs& list_target() { return list_; }
  bool remove_all() const { return remove_all_; }
  ValueIter values_to_remove_begin() const { return values_to_remove_.begin(); }
  ValueIter values_to_remove_end() const { return values_to_remove_.end(); }
  ValueIter values_to_add_begin() const { return values_to_add_.begin(); }
  ValueIter values_to_add_end() const { return values_to_add_.end(); }

 private:
  GenericOpArgs list_;
  bool remove_all_ = false;
  std::vector<Kesh::UString> values_to_remove_;
  std::vector<Kesh::UString> values_to_add_;
};

}  // namespace ZrRpc

#endif
