/*
 * Creates and destroys the server-side state of a workspace item, which may carry a query
 * definition, a report definition or raw bytes. Destroying a folder item also reverts its pending
 * permissions under the process lock.
 */
#include "server/tav/zrrpc/query/query_item_state_item.h"

#include "server/tav/zrrpc/process_lock.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <cstring>

#include "lib/pellutil/critical_section.h"

namespace ZrRpc {

QueryItemStateItem::QueryItemStateItem(const Kesh::UString& name, int kind)
    : QueryItemStateItem(name, AdQueryDefPtr(), AdBucketPtr(), kind) {}

QueryItemStateItem::QueryItemStateItem(const Kesh::UString& name, const AdQueryDefPtr& query_def,
                                       const AdBucketPtr& bucket, int kind)
    : query_def_(query_def),
      bucket_(bucket),
      modified_(false),
      name_(name),
      kind_(kind),
      has_content_(false),
      content_length_(0) {}

// content_ is declared before content_length_, so it already holds the array when the length is
// worked out; a null array gives length 0.
QueryItemStateItem::QueryItemStateItem(const Kesh::UString& name, int kind,
                                       std::unique_ptr<unsigned char[]> content, int content_length)
    : modified_(false),
      name_(name),
      kind_(kind),
      has_content_(true),
      content_(std::move(content)),
      content_length_(content_ && content_length > 0 ? content_length : 0) {}

QueryItemStateItem::QueryItemStateItem(const Kesh::UString& name, const ZRSmartPtr<ZRReportDef>& report_def)
    : report_def_(report_def),
      modified_(false),
      name_(name),
      kind_(KIND_REPORT),
      has_content_(false),
      content_length_(0) {}

QueryItemStateItem::~QueryItemStateItem() {
  query_def_.reset();
  if (is_folder_bucket(&bucket_)) {
    Kesh::CriticalSection hold(process_lock());
    // Destructors are noexcept by default, so an exception leaving this one would end the process.
    // The bucket is released only afterwards, because the folder is looked up through it.
    try {
      AdFolder::LookupFolderFromBucket(bucket_)->RevertPermissions();
    } catch (const PaMsgException& e) {
      // The session may have ended first; nothing is left to revert then.
      server_trace(1, "Ignoring Exception: RevertPermissions: %s",
                   utf8_text(Kesh::UString(e.GetMessageText())).c_str());
    }
  }
  bucket_.reset();
}

std::unique_ptr<unsigned char[]> QueryItemStateItem::copy_content() const {
  const int length = content_length();
  // The extra byte makes even empty content a valid array: length 0 gives a single zero byte and
  // skips the copy.
  std::unique_ptr<unsigned char[]> copy(new unsigned char[static_cast<size_t>(length) + 1]);
  if (length > 0) {
    std::memcpy(copy.get(), content_.get(), static_cast<size_t>(length));
  }
  copy[length] = 0;
  return copy;
}

}  // namespace ZrRpc
