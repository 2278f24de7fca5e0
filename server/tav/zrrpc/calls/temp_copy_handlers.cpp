/*
 * Answers two client calls by building state items from stored queries, folders, reports, report
 * formats and attachments. Both handlers trace their request, choose a branch by resource type and
 * pass back a newly allocated reply through the result pointer, while refusals leave as
 * exceptions. Work on buckets runs under the process lock, which is taken only after the session
 * has been obtained. A copy gathers its items in two lists and ties the top item to a property
 * provider, and when the object model throws, both lists are cleared before the error goes on to
 * the client.
 */
#include "server/tav/zrrpc/calls/temp_copy_handlers.h"

#include "server/tav/zrrpc/calls/property_messages.h"
#include "server/tav/zrrpc/calls/record_handlers.h"
#include "server/tav/zrrpc/calls/record_messages.h"
#include "server/tav/zrrpc/core_exceptions.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/props/queries/query_folder_props.h"
#include "server/tav/zrrpc/props/queries/query_props.h"
#include "server/tav/zrrpc/props/queries/report_format_props.h"
#include "server/tav/zrrpc/props/queries/report_props.h"
#include "server/tav/zrrpc/props/value_conversions.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/query/workspace_copies.h"
#include "server/tav/zrrpc/records/attachment.h"
#include "server/tav/zrrpc/records/attachment_folder.h"
#include "server/tav/zrrpc/records/attachment_state_item.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>
#include <vector>

#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/selector.h"
#include "lib/pellutil/tav_exception.h"

namespace ZrRpc {

namespace {

constexpr int kReasonNotAllowed = 31;
constexpr int kMsgCannotModifyItem = 111;
constexpr int kMsgCopyFailed = 103;
// Applies to the one folder_child_bucket_ids call for the source folder. The mask is not passed to
// copy_folder_tree, so changing it here does not by itself change what is picked up deeper in the
// tree.
constexpr unsigned kCopiedMask = 0x107;

// Serves queries, query folders and reports. The workspace pointer is filled for reports alone and
// used only in the last branch, so a further type routed here needs its own branch or it would
// reach a null workspace.
CreateTempResp* temp_of_bucket(CreateTempArgs& request, int type) {
  const AdSessionPtr session = request.ad_session();
  LoginSession& login = request.login_session();
  ZRSmartPtr<ZRWorkSpaceMgr> workspace;
  if (type == RT_REPORT) {
    workspace = login.session()->GetWorkSpace();
  }
  Kesh::CriticalSection hold(process_lock());
  const AdBucketPtr bucket = request.bucket(session);
  // Only reports are tested for a writable parent folder, and the test comes before any item is
  // built, so a refusal has nothing to undo. A parent id of 0 means there is no folder to look up.
  if (type == RT_REPORT && bucket->GetParentDbId() != 0) {
    const AdBucketPtr parent = session->GetWorkspaceMgr()->LookupBucket(bucket->GetParentDbId());
    if (parent && !AdFolder::LookupFolderFromBucket(parent)->IsWritable()) {
      server_trace(0, "Info: zrrpc_create_temp(the folder is not writeable!)");
      raise_reason(kReasonNotAllowed, Kesh::UMessage(zrrpc_catalogue, kMsgCannotModifyItem));
    }
  }
  const Kesh::UString name = bucket_path_name(session, bucket);
  const Kesh::UString id = bucket_dbid_string(bucket);
  StateItemPtr item;
  if (type == RT_QUERY) {
    AdQueryDefPtr stored;
    bucket_query_def(bucket, stored);
    // The state item gets the result of CopyQueryDef rather than the stored definition itself, and
    // keeps the bucket it came from. The startup mark is carried over as well, because this item
    // stands for the same query.
    auto query = std::make_shared<QueryItemStateItem>(name, CopyQueryDef(stored), bucket,
                                                      static_cast<int>(bucket->GetType()));
    query->set_startup(AdBucketMgr(session).IsQueryStartUp(bucket) != 0);
    item = query;
  } else if (type == RT_QUERY_FOLDER) {
    item = std::make_shared<QueryItemStateItem>(name, AdQueryDefPtr(), bucket,
                                                static_cast<int>(bucket->GetType()));
  } else {
    // Passing the bucket ties the report's state item to the stored report; zrrpc_copy_query
    // passes null at this place because its copy is a new item. The raw pointer returned becomes
    // owned by item.
    item.reset(
        copy_report_def(login.session(), workspace->GetReportDefByDbId(bucket->GetDbId()), name, &bucket));
  }
  return new CreateTempResp(item, name, id);
}

CreateTempResp* temp_of_attachment(CreateTempArgs& request) {
  const Attachment* attachment = request.attachment(request.ad_session());
  const AttachmentFolder& folder = attachment->folder();
  const AdEntity& record = *folder.entity();
  const AdEntityDef* type = record.GetEntityDef();
  const Kesh::UString slash = utext("/");
  // Name and id list the same four levels in the same order: record type, record, attachment
  // folder, attachment. With ids 5, 70, 8 and 9 the id is "5/70/8/9". Each name is encoded on its
  // own before joining, so the separating slashes are added unencoded; the numeric ids need no
  // encoding.
  const Kesh::UString name = Kesh::Selector::encode_segment(from_om_text(type->GetName())) + slash +
                             Kesh::Selector::encode_segment(from_om_text(record.GetDisplayName())) + slash +
                             Kesh::Selector::encode_segment(folder.name()) + slash +
                             Kesh::Selector::encode_segment(attachment->name());
  const Kesh::UString id = to_ustring(type->GetDbId()) + slash + to_ustring(record.GetDbId()) + slash +
                           to_ustring(folder.dbid()) + slash + to_ustring(attachment->dbid());
  return new CreateTempResp(std::make_shared<AttachmentStateItem>(*attachment), name, id);
}

template <class Exception>
[[noreturn]] void raise_copy_failure(CopyList& first, CopyList& second, const char* kind,
                                     const Exception& e) {
  // The copies must go first, since the last call does not return. The caller's process lock is
  // still held here, because it was taken outside the try block.
  delete_copy_items(first);
  delete_copy_items(second);
  server_trace(0, "Exception: %s is caught in zrrpc_copy_query(%s)", kind,
               utf8_text(core_exception_text(e)).c_str());
  raise_internal_from_core_exception(e, zrrpc_catalogue, kMsgCopyFailed, Kesh::UMessage::Arg());
}

}  // namespace

XdrObject* create_temp_workspace_item(CreateTempArgs& request) {
  // An administration login has no user database to copy from: both copies start with ad_session, which
  // refuses it.
  switch (request.resource_type()) {
    case RT_QUERY:
    case RT_QUERY_FOLDER:
    case RT_REPORT: return temp_of_bucket(request, request.resource_type());
    case RT_ATTACHMENT: return temp_of_attachment(request);
    default: return nullptr;
  }
}

bool zrrpc_create_temp(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<CreateTempArgs>(arguments, "CreateTempArgs", "zrrpc_create_temp");
  XdrObject* reply = request->resource_type() == RT_RECORD ? zrrpc_create_temp_record(*request)
                                                           : create_temp_workspace_item(*request);
  // A null reply stands for a type that no branch serves. The result pointer is assigned after
  // this test, so a refused call leaves it untouched.
  if (reply == nullptr) {
    server_trace(0, "Info: zrrpc_create_temp(invalid arg type!)");
    raise_reason(kReasonNotAllowed);
  }
  *result = reply;
  return true;
}

bool zrrpc_copy_query(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<CopyQueryArgs>(arguments, "CopyQueryArgs", "zrrpc_copy_query");
  const int type = request->target_type();
  // The range test relies on the four types being consecutive, 36 to 39. It also lets the final
  // else below stand for report formats without naming them.
  if (type < RT_QUERY || type > RT_REPORT_FORMAT) {
    raise_internal_error(utext("Invalid resource type"), nullptr);
  }
  // An administration login has no user database to copy in: ad_session refuses it.
  const AdSessionPtr session = request->ad_session();
  // Declared before the lists and the provider, so it is destroyed after them: on every way out
  // they are torn down with the lock still held.
  Kesh::CriticalSection hold(process_lock());
  CopyList first;
  CopyList second;
  LoginSession& login = request->login_session();
  const Kesh::UString name = request->name();
  // Owned here until the reply takes it over through release, so an exception in the try block
  // frees it.
  std::unique_ptr<PropsResource> provider;
  try {
    if (type == RT_QUERY_FOLDER) {
      StateItemPtr item = std::make_shared<QueryItemStateItem>(name, QueryItemStateItem::KIND_FOLDER);
      first.push_back(CopiedItem{name, item, RT_QUERY_FOLDER});
      const Kesh::UString source_name = request->source_name();
      // The values always go to the new folder, whatever the source is.
      provider.reset(new QueryFolderProps(&login, item));
      // A source that is itself a state item skips the walk over stored buckets; copy_state_items
      // below runs for both kinds of source and fills the second list.
      if (!request->is_state_item()) {
        const AdBucketPtr source = request->source_bucket();
        // The refresh has to precede the listing, so that the child ids come from the refreshed
        // folder.
        AdFolder::LookupFolderFromBucket(source)->Refresh(1);
        std::vector<unsigned> ids;
        folder_child_bucket_ids(source, kCopiedMask, ids);
        AdWorkspaceMgrPtr mgr = session->GetWorkspaceMgr();
        for (unsigned id : ids) {
          copy_folder_tree(*request, source_name, *mgr, mgr->GetBucket(static_cast<int>(id)), first);
        }
      }
      copy_state_items(*request, source_name, second);
    } else if (type == RT_QUERY) {
      const AdQueryDefPtr source = request->source_query_def();
      auto item = std::make_shared<QueryItemStateItem>(name, CopyQueryDef(source), AdBucketPtr(),
                                                       request->source_item_type());
      // A copy of a startup query must not become a startup query too, unlike the temporary item
      // in temp_of_bucket, which keeps the mark.
      item->set_startup(false);
      provider.reset(new QueryProps(&login, item));
      first.push_back(CopiedItem{name, item, RT_QUERY});
    } else if (type == RT_REPORT) {
      StateItemPtr item(copy_report_def(login.session(), request->source_report_def(), name, nullptr));
      provider.reset(new ReportProps(&login, item));
      first.push_back(CopiedItem{name, item, RT_REPORT});
    } else {
      const AdBucketPtr source = request->source_bucket();
      StateItemPtr item(copy_bucket_content(name, source));
      // The recorded type comes from the source bucket, not from the type in the request.
      first.push_back(CopiedItem{name, item, bucket_resource_type(source)});
      provider.reset(new ReportFormatProps(&login, item));
    }
  } catch (const PaMsgException& e) {
    raise_copy_failure(first, second, "PaMsgException", e);
  } catch (const ZRException& e) {
    raise_copy_failure(first, second, "ZRException", e);
  }
  *result = new CopyQueryResp(first, second, provider.release(), &request->values());
  return true;
}

}  // namespace ZrRpc
