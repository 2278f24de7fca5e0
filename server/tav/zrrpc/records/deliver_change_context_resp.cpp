/*
 * Runs the request's operations one after another while the reply is being encoded, and writes
 * each result to the XDR stream as soon as its operation is done. xdr() drives the loop, perform()
 * picks the step and its lock by the operation's kind, and a step that succeeds ends in one of the
 * write_ functions. TRUE goes before each result and FALSE after the last, so no count is needed
 * in advance. The first failure ends the run with an error result; nothing here takes back the
 * operations that were completed before it.
 */
#include "server/tav/zrrpc/records/deliver_change_context_resp.h"

#include "server/tav/zrrpc/records/attachment.h"

#include "server/tav/common/arm_calls.h"
#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/exception_encoder.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/props/property_value_marshalling_exception.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/records/attachment_state_item.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/records/record_validation.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>
#include <string>

#include "lib/pellutil/arm/arm_application.h"
#include "lib/pellutil/arm/arm_buffer.h"
#include "lib/pellutil/arm/arm_per_thread_operation_stack.h"
#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

namespace {

const char kRunLabel[] = "DeliverChangeContextResp::xdr";

// "TXLSV0757E Unexpected server error during deliver of temporary record: %s"
constexpr int MSG_DELIVER_RECORD_FAILED = 53;
// "TXLSV0778E Cannot get dynamic list definitions"
constexpr int MSG_NO_LIST = 74;
// "TXLSV0792E Could not edit list: %s"
constexpr int MSG_LIST_EDIT_FAILED = 88;
// "TXLSV0796E Insufficient privilege: %s"
constexpr int MSG_INSUFFICIENT_PRIVILEGE = 92;
// The same number as the reason for a locked database, so the reason alone does not tell the two
// refusals apart.
constexpr int REASON_PRIVILEGE = 31;
// "TXLSV0999E The attempt to save the record failed; got: %s"
constexpr int MSG_SAVE_FAILED = 149;
// A commit the object model refused with its message 14008.
constexpr int REASON_COMMIT_REFUSED = 49;

void trace_step(const char* step, DeliverOperation& op) {
  ZRRPC_TRACE(1, "DeliverChangeContextResp::%s: (%s)", step, op.to_string().c_str());
}

// The state item an operation names, checked to be of the class the step needs: a handle that names no
// live item (none, unknown, consumed earlier in the run or deleted meanwhile) is "Invalid Pointer".
template <class Item>
std::shared_ptr<Item> live_item(const StateItemPtr& item, const char* name) {
  if (!item) {
    raise_invalid_pointer();
  }
  // static_pointer_cast does not check the type, so the checked cast has to come first. The
  // pointer returned shares ownership, which keeps the item alive for the caller after consume()
  // has unregistered it.
  checked_cast<Item>(item.get(), name);
  return std::static_pointer_cast<Item>(item);
}

// A target held by handle must still name a registered item when the operation is performed.
void check_live_target(GenericOpArgs& target) {
  // A target that is not held by handle passes straight through. The registry's entry is compared
  // with the held item itself, so an oid that now leads to a different item is refused as well as
  // one that leads nowhere.
  if (target.is_state_item()) {
    StateItemPtr held = target.target().held_item();
    if (!held || find_pointer_entry(held->oid()) != held) {
      raise_invalid_pointer();
    }
  }
}

// Consuming an item: its handle leaves the registry; the item goes with the caller's last reference.
void consume(const StateItemPtr& item) { remove_pointer_entry(item->oid()); }

// Only the first message decides how a failure is classified. Without messages the result is -1,
// which cannot match the commit refusal 14008, so such a failure gets the general treatment.
int first_message_id(const PaMsgException& e) {
  const ExcpMsg& messages = e.GetExcpMsg();
  return messages.GetCount() > 0 && messages.First() != nullptr ? messages.First()->GetID() : -1;
}

}  // namespace

// ---- result writers

void DeliverChangeContextResp::write_error_result(const Kesh::TAVException& exception) {
  // The order is the wire format: TRUE for "another result follows", then the kind that tells the
  // reader how to decode the rest, then the body. The other writers start the same way.
  bool more = true;
  enum_t kind = RESULT_ERROR;
  if (!xdr_cpp_bool(xdrs_, &more) || !xdr_enum(xdrs_, &kind) || !xdr_exception(xdrs_, &exception)) {
    raise_marshalling_error();
  }
}

void DeliverChangeContextResp::write_text_result(const Kesh::UString& id, const Kesh::UString& text) {
  bool more = true;
  enum_t kind = RESULT_TEXT;
  // The XDR routine works through a pointer to a string it may modify, so the const arguments are
  // copied first.
  Kesh::UString id_copy = id;
  Kesh::UString text_copy = text;
  if (!xdr_cpp_bool(xdrs_, &more) || !xdr_enum(xdrs_, &kind) || !xdr_ustring(xdrs_, &id_copy) ||
      !xdr_ustring(xdrs_, &text_copy)) {
    raise_marshalling_error();
  }
}

void DeliverChangeContextResp::write_dbid_result(int dbid, const Kesh::UString& text) {
  write_text_result(to_ustring(dbid), text);
}

void DeliverChangeContextResp::write_record_result(int record_type_dbid, int record_dbid,
                                                   const Kesh::UString& text) {
  // Both ids travel as one text: record type 5 and record 42 give "5/42".
  write_text_result(to_ustring(record_type_dbid) + utext("/") + to_ustring(record_dbid), text);
}

void DeliverChangeContextResp::write_deleted_items_result(const ItemList& items) {
  bool more = true;
  enum_t kind = RESULT_DELETED_ITEMS;
  // The count goes ahead of the pairs because this result holds a list of its own inside the outer
  // TRUE/FALSE sequence.
  int count = static_cast<int>(items.size());
  if (!xdr_cpp_bool(xdrs_, &more) || !xdr_enum(xdrs_, &kind) || !xdr_int(xdrs_, &count)) {
    raise_marshalling_error();
  }
  for (const auto& item : items) {
    enum_t type = item.first;
    Kesh::UString dbid = to_ustring(item.second);
    if (!xdr_enum(xdrs_, &type) || !xdr_ustring(xdrs_, &dbid)) {
      raise_marshalling_error();
    }
  }
}

void DeliverChangeContextResp::write_attachment_result(const Attachment& attachment) {
  const AdEntityPtr& record = attachment.folder().entity();
  // A folder without a record is written with 0 for both ids instead of failing. Attachment 9 in
  // folder 7 of record 42, type 5, gives "5/42/7/9"; without the record it gives "0/0/7/9".
  const int record_type_dbid = record ? record->GetEntityDef()->GetDbId() : 0;
  const int record_dbid = record ? record->GetDbId() : 0;
  write_text_result(to_ustring(record_type_dbid) + utext("/") + to_ustring(record_dbid) + utext("/") +
                        to_ustring(attachment.folder().dbid()) + utext("/") + to_ustring(attachment.dbid()),
                    Kesh::UString());
}

// ---- the run

bool_t DeliverChangeContextResp::xdr(XDR* xdrs) {
  // Only encoding does any work. Freeing reports success without touching the operations, and
  // decoding is refused. Nothing marks the operations as done, so encoding the same reply a second
  // time would run them again.
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  // The write_ functions take no stream argument, so this must be set before the first operation
  // runs.
  xdrs_ = xdrs;
  Kesh::ArmBuffer buffer(false);
  bool started = false;
  // Clearing the flag makes this harmless when no transaction is open, so both the inner and the
  // outer handlers can call it without stopping one transaction twice.
  auto stop_failed = [&](const Kesh::TAVException& failure) {
    if (started) {
      TavCommon::arm_stop_call_failed(failure);
      started = false;
    }
  };
  // Writes the error result of a failed operation; the run then ends with the final FALSE.
  auto fail = [&](const Kesh::TAVException& failure) {
    // The result is written before the measurement is stopped. If the writing raises a
    // PropertyValueMarshallingException, the outer handler still finds `started` set and closes
    // the transaction there.
    trace_exception(kRunLabel, failure);
    write_error_result(failure);
    stop_failed(failure);
  };
  try {
    // Two levels are needed: the inner one turns a failed operation into an error result, while
    // the outer one handles a failure of the encoding itself, including one raised by fail()
    // inside an inner handler.
    try {
      for (DeliverChangeContextArgs::OpIter it = args_.ops_begin(); it != args_.ops_end(); ++it) {
        DeliverOperation& op = **it;
        // Operations are measured only when ARM is switched on and this thread is already inside a
        // local operation. The buffer has to be complete before start_transaction() reads it.
        if (Kesh::ArmApplication::level() != 0 && Kesh::ArmPerThreadOperationStack::doing_local_operation()) {
          buffer.add_buffer(args_.arm_user(), false, op.arm_transaction_id());
          op.add_arm_data(buffer);
          // A negative return leaves `started` false: the operation still runs, just unmeasured,
          // and no stop call is made for it.
          started = Kesh::ArmPerThreadOperationStack::start_transaction(op.arm_transaction_id(), &buffer,
                                                                        true) >= 0;
        }
        perform(op);
        if (started) {
          Kesh::ArmPerThreadOperationStack::stop_transaction(ARM_STATUS_GOOD, nullptr);
          started = false;
        }
        // Emptied after each operation so that the next one does not report this one's data.
        buffer.clear();
      }
    } catch (const PropertyValueMarshallingException&) {
      // This type is itself a TAVException, so its handler must stand before the general one;
      // otherwise an encoding failure would be answered with an error result on a stream that can
      // no longer be relied on.
      throw;
    } catch (const Kesh::TAVException& failure) {
      fail(failure);
    } catch (const PaMsgException& failure) {
      // The object model's own failures that no step converts end the run like any other.
      fail(ZRInternalErrorException(core_exception_text(failure), nullptr));
    } catch (const ZRException& failure) {
      fail(ZRInternalErrorException(core_exception_text(failure), nullptr));
    }
  } catch (const PropertyValueMarshallingException& failure) {
    trace_exception(kRunLabel, failure);
    stop_failed(failure);
    // The stream may end in the middle of a value, so no closing FALSE is written and the encoding
    // as a whole is reported as failed.
    return 0;
  }
  // Reached both after a complete run and after an error result, so the reader finds the same end
  // mark in either case.
  bool more = false;
  return xdr_cpp_bool(xdrs, &more);
}

void DeliverChangeContextResp::perform(DeliverOperation& op) {
  // The casts below are unchecked: kind() alone vouches for the class, so a new kind needs a
  // matching operation class here. Query steps hold the process lock and list edits hold a lock of
  // their own, each until the step has also written its result. Record and attachment steps run
  // without a lock taken here.
  switch (op.kind()) {
    case 0:
    case 1: {
      Kesh::CriticalSection hold(process_lock());
      make_query_object(static_cast<MakeQueryOperation&>(op));
      break;
    }
    case 2:
    case 3: {
      Kesh::CriticalSection hold(process_lock());
      modify_query_object(static_cast<ModifyQueryOperation&>(op));
      break;
    }
    case 4: {
      Kesh::CriticalSection hold(process_lock());
      delete_query_object(static_cast<DeleteQueryOperation&>(op));
      break;
    }
    case 5:
    case 6: perform_record_op(static_cast<RecordOperation&>(op)); break;
    case 7: delete_record(static_cast<DeleteRecordOperation&>(op)); break;
    case 8: make_attachment(static_cast<MakeModifyAttachmentOperation&>(op)); break;
    case 9: modify_attachment(static_cast<MakeModifyAttachmentOperation&>(op)); break;
    case 10: delete_attachment(static_cast<DeleteAttachmentOperation&>(op)); break;
    case 11: {
      Kesh::CriticalSection hold(dynamic_list_lock());
      modify_dynamic_list(static_cast<ModifyDynamicListOperation&>(op));
      break;
    }
    default: raise_internal_error(utext("Unknown operation"), nullptr);
  }
}

// ---- records

void DeliverChangeContextResp::delete_record(DeleteRecordOperation& op) {
  trace_step("delete_record", op);
  check_live_target(op.record_target());
  const AdSessionPtr session = args_.ad_session();
  try {
    AdEntityPtr record = op.record(session);
    const AdActionDef* action = op.action_def(session);
    // The ids are read while the record still exists, because the result can only be written after
    // the deletion.
    const int record_type_dbid = record->GetEntityDef()->GetDbId();
    const int record_dbid = record->GetDbId();
    DeleteEntity(session, record, action);
    write_record_result(record_type_dbid, record_dbid, Kesh::UString());
  } catch (const PaMsgException& e) {
    // A delete the object model refused as a commit is refused (another server holds the record) is
    // answered as that commit is: the client may try again.
    if (first_message_id(e) == zr_msg::kCommitRefused)
      raise_from_core_exception(e, REASON_COMMIT_REFUSED, zrrpc_catalogue, MSG_DELIVER_RECORD_FAILED,
                                Kesh::UMessage::Arg::nil);
    raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_DELIVER_RECORD_FAILED,
                                       Kesh::UMessage::Arg::nil);
  }
}

// ---- attachments

void DeliverChangeContextResp::make_attachment(MakeModifyAttachmentOperation& op) {
  trace_step("make_attachment", op);
  // Both handles are resolved before make(), so a dead attachment or record handle stops the step
  // before anything is created.
  std::shared_ptr<AttachmentStateItem> item =
      live_item<AttachmentStateItem>(op.attachment_item(), "AttachmentStateItem");
  std::shared_ptr<RecordStateItem> record_item =
      live_item<RecordStateItem>(op.record_item(), "RecordStateItem");
  Attachment& attachment = item->attachment();
  attachment.make();
  // The content file now goes with the record: it is deleted once the record is stored or abandoned.
  const Kesh::UString content = item->take_content_file_path();
  // An empty path means there is no file to pass on to the record.
  if (!content.empty()) {
    record_item->add_temp_file(content);
  }
  // Comes after make(), so a failure there leaves the handle registered. The local `item` keeps
  // the state item alive, and `attachment` can therefore still be read for the result.
  consume(item);
  write_attachment_result(attachment);
}

void DeliverChangeContextResp::modify_attachment(MakeModifyAttachmentOperation& op) {
  trace_step("modify_attachment", op);
  std::shared_ptr<AttachmentStateItem> item =
      live_item<AttachmentStateItem>(op.attachment_item(), "AttachmentStateItem");
  Attachment& attachment = item->attachment();
  // Only the description is changed here; unlike make_attachment(), this step needs no record item
  // and moves no content file.
  attachment.modify_description();
  consume(item);
  write_attachment_result(attachment);
}

void DeliverChangeContextResp::delete_attachment(DeleteAttachmentOperation& op) {
  trace_step("delete_attachment", op);
  check_live_target(op.attachment_target());
  Attachment* attachment = op.attachment(args_.ad_session());
  // The ids are written as they were before the deletion.
  const Attachment before = *attachment;
  attachment->remove();
  write_attachment_result(before);
}

// ---- dynamic lists

void DeliverChangeContextResp::modify_dynamic_list(ModifyDynamicListOperation& op) {
  trace_step("modify_dynamic_list", op);
  const AdSessionPtr session = args_.ad_session();
  const AdListDef* list_def = op.list_def(session);
  std::shared_ptr<AdList> list = AdListMgr::Get(session)->LookupList(list_def->GetName());
  if (!list) {
    raise_internal_error(Kesh::UMessage(zrrpc_catalogue, MSG_NO_LIST));
  }
  try {
    // With remove_all the single removals are not looked at, and additions follow in both cases. A
    // list of a and b with remove_all and c to add ends up as just c. Because removal comes first,
    // a value named in both sets is present at the end.
    if (op.remove_all()) {
      list->SetMembers(std::vector<std::u16string>());
    } else {
      for (auto it = op.values_to_remove_begin(); it != op.values_to_remove_end(); ++it) {
        list->DeleteMember(om_text(*it));
      }
    }
    for (auto it = op.values_to_add_begin(); it != op.values_to_add_end(); ++it) {
      list->AddMember(om_text(*it));
    }
  } catch (const PaMsgException& e) {
    // A refusal for lack of rights gets its own reason and message so that the client can tell it
    // from other edit failures, which are reported as internal errors.
    if (first_message_id(e) == zr_msg::kListEditDenied) {
      raise_from_core_exception(e, REASON_PRIVILEGE, zrrpc_catalogue, MSG_INSUFFICIENT_PRIVILEGE,
                                Kesh::UMessage::Arg::nil);
    }
    raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_LIST_EDIT_FAILED, Kesh::UMessage::Arg::nil);
  }
  write_dbid_result(list_def->GetDbId(), Kesh::UString());
}

}  // namespace ZrRpc

namespace ZrRpc {

// ---- workspace items

void DeliverChangeContextResp::collect_bucket_tree(const AdBucketPtr& bucket, ItemList& list) {
  // The item itself goes in first, then the items below it, depth first. An empty folder or a
  // single query therefore gives a list of one, and callers test size() > 1 to find out whether a
  // folder has contents.
  list.push_back(std::make_pair(bucket_resource_type(bucket), bucket->GetDbId()));
  if (!is_folder_bucket(&bucket)) {
    return;
  }
  std::vector<unsigned> children;
  folder_child_bucket_ids(bucket, ~0u, children);
  AdWorkspaceMgrPtr workspace = args_.ad_session()->GetWorkspaceMgr();
  for (unsigned id : children) {
    AdBucketPtr child = workspace->GetBucket(static_cast<int>(id));
    // A child id that no longer leads to a bucket is left out of the list.
    if (child) {
      collect_bucket_tree(child, list);
    }
  }
}

}  // namespace ZrRpc

namespace ZrRpc {

namespace {

// "TXLSV0734E The query resource with name '%s' already exists"
constexpr int MSG_QUERY_EXISTS = 30;
// "TXLSV0735E Failed to deliver query resource '%s'; got error: '%s'"
constexpr int MSG_QUERY_DELIVER_FAILED = 31;
// "TXLSV0738E Illegal to DELETE a non-empty queryfolder"
constexpr int MSG_FOLDER_NOT_EMPTY = 34;
// "TXLSV0741E Problem deleting query definition/folder: %s"
constexpr int MSG_DELETE_FAILED = 37;
// "TXLSV0781E query object not found: %s"
constexpr int MSG_QUERY_OBJECT_NOT_FOUND = 77;
constexpr int REASON_EXISTS = 73;
constexpr int REASON_NOT_EMPTY = 51;
// Every kind of workspace item: queries, charts, folders, reports and report formats.
constexpr unsigned kAnyItem = 0x307;

[[noreturn]] void raise_folder_not_empty() {
  raise_reason(REASON_NOT_EMPTY, Kesh::UMessage(zrrpc_catalogue, MSG_FOLDER_NOT_EMPTY));
}

// Runs a query, folder or report change: the object model's failures become message 31 naming `what`.
template <class Body>
void deliver_query_resource(const Kesh::UString& what, Body body) {
  try {
    body();
  } catch (const Kesh::TAVException&) {
    // Errors already in the protocol's own form, such as "already exists", pass through with their
    // reason and text. Without this handler first, one that also matched a later handler would be
    // wrapped in the general message.
    throw;
  } catch (const ZRException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_QUERY_DELIVER_FAILED,
                                       Kesh::UMessage::Arg(what));
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_QUERY_DELIVER_FAILED,
                                       Kesh::UMessage::Arg(what));
  }
}

}  // namespace

void DeliverChangeContextResp::make_query_object(MakeQueryOperation& op) {
  trace_step("make_query_object", op);
  const AdSessionPtr session = args_.ad_session();
  const Kesh::UString parent_path = op.parent();
  const Kesh::UString what = parent_path + utext("/") + op.name();
  int new_dbid = 0;
  // The body works on this function's variables by reference, which is how new_dbid gets out for
  // the result written below.
  deliver_query_resource(what, [&] {
    AdWorkspaceMgrPtr workspace = session->GetWorkspaceMgr();
    AdBucketMgr buckets(session);
    AdBucketPtr parent;
    // One call gives two answers: the folder through `parent`, and whether the path lies in the
    // personal area, which decides the owner further down.
    const bool personal = find_bucket_by_path(session, parent_path, parent);
    if (!parent) {
      throw ZRNotFoundException(nullptr,
                                Kesh::UMessage(zrrpc_catalogue, MSG_QUERY_OBJECT_NOT_FOUND,
                                               Kesh::UMessage::Arg(parent_path), Kesh::UMessage::Arg::nil));
    }
    const std::u16string name = om_text(op.name());
    // The search covers all kinds, so a new query also clashes with a folder or chart of the same
    // name under this parent.
    AdBucketPtr existing = buckets.GetBucketByName(parent, name, parent->GetUserId(), kAnyItem, nullptr);
    if (existing && !op.overwrite()) {
      raise_reason(REASON_EXISTS, Kesh::UMessage(zrrpc_catalogue, MSG_QUERY_EXISTS, Kesh::UMessage::Arg(what),
                                                 Kesh::UMessage::Arg::nil));
    }
    // Everything that can be checked is checked before an item being overwritten goes: the new item's
    // source, and that the old item is no folder with items in it.
    std::shared_ptr<QueryItemStateItem> item = std::static_pointer_cast<QueryItemStateItem>(op.item());
    checked_cast<QueryItemStateItem>(item.get(), "QueryItemStateItem");
    // An item that brings its content ready-made needs no definition, so the two checks below
    // apply only to the others. A folder needs none either.
    const bool raw = item->has_content();
    if (!raw && op.item_type() == RT_REPORT && item->report_def() == nullptr) {
      raise_internal_error(utext("No report definition"), nullptr);
    }
    if (!raw && op.item_type() != RT_REPORT && op.item_type() != RT_QUERY_FOLDER && !item->query_def()) {
      raise_internal_error(utext("No query definition"), nullptr);
    }
    if (existing) {
      ItemList below;
      // The list includes the old item itself: an empty folder gives 1 and may be replaced, while
      // a folder holding one query gives 2 and is refused, even with overwrite set.
      collect_bucket_tree(existing, below);
      if (below.size() > 1) {
        raise_folder_not_empty();
      }
      // The old item goes before the new one is built, so the two never share the name within the
      // folder.
      buckets.DeleteBucket(existing);
    }
    // Items outside the personal area are built with owner 0.
    const int owner = personal ? session->GetSessionUserId() : 0;
    AdBucketPtr made;
    if (raw) {
      // The content is passed on as it is, with its length, and the definition argument stays
      // null.
      made = workspace->BuildBucket(owner, name, static_cast<unsigned>(item->kind()), 0, parent, nullptr,
                                    item->content(), item->content_length());
    } else if (op.item_type() == RT_QUERY_FOLDER) {
      made = workspace->BuildBucket(owner, name, 4, 0, parent, nullptr, nullptr, 0);
      AdFolderPtr folder = AdFolder::LookupFolderFromBucket(made);
      // Permissions are set and committed only if the item carries a set; otherwise the new folder
      // keeps what BuildBucket() gave it.
      if (item->permission_set() && folder) {
        folder->SetPermissions(item->permission_set());
        folder->CommitPermissions();
      }
    } else if (op.item_type() == RT_REPORT) {
      // Reports go through the login session's workspace, which returns the id directly; `made`
      // stays null on this path.
      ZRSmartPtr<ZRReportDef> report = item->report_def();
      new_dbid = args_.login_session().session()->GetWorkSpace()->InsertNewReportDef(
          report->GetName(), parent->GetDbId(), report);
    } else {
      made = workspace->BuildBucket(owner, name, static_cast<unsigned>(item->kind()), 0, parent,
                                    item->query_def()->GetPrimaryEntity(), item->query_def());
      // The start-up mark is set by id on the new bucket, ahead of the common Update() below.
      if (item->is_startup()) {
        buckets.SetStartUpBit(made->GetDbId());
      }
    }
    // Skipped for a report, whose id is already in new_dbid.
    if (made) {
      made->Update();
      new_dbid = made->GetDbId();
    }
    // The last step inside the body, so after any earlier failure the item is still registered
    // under its handle.
    consume(item);
  });
  write_dbid_result(new_dbid, Kesh::UString());
}

void DeliverChangeContextResp::modify_query_object(ModifyQueryOperation& op) {
  trace_step("modify_query_object", op);
  const AdSessionPtr session = args_.ad_session();
  StateItemPtr held = op.item();
  QueryItemStateItem* item = checked_cast<QueryItemStateItem>(held.get(), "QueryItemStateItem");
  AdBucketPtr bucket = item->bucket();
  // An item without a bucket was never stored in the workspace, so there is nothing to modify.
  if (!bucket) {
    raise_internal_error(utext("The item is not stored"), nullptr);
  }
  // Read once up front: the start-up calls, the report update and the result all use this id.
  const int dbid = bucket->GetDbId();
  deliver_query_resource(bucket_path_name(session, bucket), [&] {
    switch (op.item_type()) {
      case RT_QUERY: {
        AdBucketMgr buckets(session);
        bucket->PutQueryDef(item->query_def());
        // The stored mark is reduced to true or false and changed only if it differs. A marked
        // query whose item also says start-up compares true with true and makes no call; if the
        // item says otherwise, the mark is cleared.
        if ((buckets.IsQueryStartUp(dbid) != 0) != item->is_startup()) {
          if (item->is_startup()) {
            buckets.SetStartUpBit(dbid);
          } else {
            buckets.ClearStartUpBit(dbid);
          }
        }
        bucket->Update();
        break;
      }
      case RT_QUERY_FOLDER: {
        // For a folder only its permissions are committed; its name and contents are not touched.
        AdFolderPtr folder = AdFolder::LookupFolderFromBucket(bucket);
        if (folder) {
          folder->CommitPermissions();
        }
        break;
      }
      case RT_REPORT:
        args_.login_session().session()->GetWorkSpace()->UpdateReportDef(dbid, item->report_def());
        break;
      default: break;
    }
    // As when making an item, the handle is given up only after the change has gone through.
    consume(held);
  });
  write_dbid_result(dbid, Kesh::UString());
}

void DeliverChangeContextResp::delete_query_object(DeleteQueryOperation& op) {
  trace_step("delete_query_object", op);
  check_live_target(op.target());
  const AdSessionPtr session = args_.ad_session();
  AdBucketPtr bucket;
  try {
    // A target that is already gone is not a failure: the result is the text "-1" and the run goes
    // on with the next operation.
    bucket = op.folder_entry(session);
  } catch (const ZRNotFoundException&) {
    write_text_result(utext("-1"), Kesh::UString());
    return;
  }
  AdBucketMgr buckets(session);
  ItemList deleted;
  // The tree is gathered before the deletion, since the result must name items that can no longer
  // be looked up afterwards.
  collect_bucket_tree(bucket, deleted);
  if (is_folder_bucket(&bucket)) {
    // Without the recursive flag only an empty folder, a list of one, may go. With it the contents
    // are deleted too.
    if (!op.recursive() && deleted.size() > 1) {
      raise_folder_not_empty();
    }
    AdFolderPtr folder = AdFolder::LookupFolderFromBucket(bucket);
    if (folder) {
      folder->RevertPermissions();
    }
  } else if (buckets.IsQueryStartUp(bucket->GetDbId()) != 0) {
    // A start-up query loses its mark, and that change is saved, before the bucket is deleted.
    // Folders do not come this way.
    buckets.ClearStartUpBit(bucket->GetDbId());
    bucket->Update();
  }
  try {
    // Only PaMsgException is converted here; a ZRException travels up to xdr(), which turns it
    // into an internal error.
    buckets.DeleteBucket(bucket);
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, MSG_DELETE_FAILED, Kesh::UMessage::Arg::nil);
  }
  // The client receives the whole tree, not just the item it named, with that item first.
  write_deleted_items_result(deleted);
}

void DeliverChangeContextResp::perform_record_op(RecordOperation& op) {
  trace_step("perform_record_op", op);
  std::shared_ptr<RecordStateItem> item = live_item<RecordStateItem>(op.item(), "RecordStateItem");
  const AdEntityPtr record = item->entity();
  const AdSessionPtr session = args_.ad_session();
  // Validation comes before the commit, so bad field values are reported as such and no save is
  // attempted.
  raise_invalid_field_values(validate_record(record, session));
  std::u16string message;
  try {
    // A successful commit can return a message too; it is not treated as an error but goes to the
    // client as the text of the result.
    message = record->Commit();
  } catch (const PaMsgException& e) {
    // Message 14008 gives reason 49, and any other refusal counts as a conflict. The item has not
    // been consumed at this point, so its handle remains registered after a failed save.
    raise_from_core_exception(e,
                              first_message_id(e) == zr_msg::kCommitRefused
                                  ? REASON_COMMIT_REFUSED
                                  : Kesh::TAVException::REASON_CONFLICT,
                              zrrpc_catalogue, MSG_SAVE_FAILED, Kesh::UMessage::Arg::nil);
  }
  const Kesh::UString commit_message = from_om_text(message);
  if (!commit_message.empty()) {
    ZRRPC_TRACE(1, "DeliverChangeContextResp::perform_record_op: Entity Commit Msg: (%s)",
                utf8_text(commit_message).c_str());
  }
  const int record_type_dbid = record->GetEntityDef()->GetDbId();
  const int record_dbid = record->GetDbId();
  // Destroying the item deletes the files of the attachments delivered with the record.
  consume(item);
  // Unregistering alone would not destroy the item while this function still holds it, so its own
  // reference is dropped too. `record` is a separate pointer, and the ids were read beforehand.
  item.reset();
  write_record_result(record_type_dbid, record_dbid, commit_message);
}

}  // namespace ZrRpc
