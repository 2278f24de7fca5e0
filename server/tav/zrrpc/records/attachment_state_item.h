// An attachment a client holds by handle between calls: from an upload (make_attachment) until it is
// delivered to its record, or for a later download.
//
// The item owns the attachment's content file until the delivery takes it out; a file still held when the
// item dies is removed with it.
#ifndef ZRRPC_ATTACHMENT_STATE_ITEM_H
#define ZRRPC_ATTACHMENT_STATE_ITEM_H

#include "server/tav/zrrpc/records/attachment.h"
#include "server/tav/zrrpc/state_item.h"

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

class AttachmentStateItem : public StateItem {
 public:
  // Keeps a copy of the attachment and its content file's path, asking the attachment for it (which makes
  // a temporary file name when the attachment has none yet).
  explicit AttachmentStateItem(const Attachment& attachment);
  // Removes the content file unless it was taken out.
  ~AttachmentStateItem() override;

  Attachment& attachment() { return attachment_; }
  const Attachment& attachment() const { return attachment_; }
  // The content file's path, empty once taken.
  const Kesh::UString& content_file_path() const { return content_file_path_; }
  // Hands the content file over (to the record it is delivered to) and forgets it.
  Kesh::UString take_content_file_path();

 private:
  Attachment attachment_;
  Kesh::UString content_file_path_;
};

}  // namespace ZrRpc

#endif
