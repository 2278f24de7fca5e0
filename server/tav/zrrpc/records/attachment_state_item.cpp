/*
 * Ties an attachment's content file to the life of the item: the path is fetched once at
 * construction, and an empty path tells the destructor there is nothing to delete.
 */
#include "server/tav/zrrpc/records/attachment_state_item.h"

#include "lib/pellutil/fileutl.h"

namespace ZrRpc {

AttachmentStateItem::AttachmentStateItem(const Attachment& attachment)
    : attachment_(attachment), content_file_path_(attachment_.content_file_path()) {}

AttachmentStateItem::~AttachmentStateItem() {
  if (!content_file_path_.empty()) {
    Kesh::Fileutl::delete_tmp_file(content_file_path_);
  }
}

Kesh::UString AttachmentStateItem::take_content_file_path() {
  Kesh::UString path = content_file_path_;
  // Clearing the path keeps the destructor from deleting a file that now belongs to the caller. A
  // second call returns an empty path.
  content_file_path_ = Kesh::UString();
  return path;
}

}  // namespace ZrRpc
