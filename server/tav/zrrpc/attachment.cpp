/*
 * Keeps what is known of one attachment, with a folder object of its own, and moves the content by
 * way of a file. load_content has the folder's record write the content to the path that content_
 * gives, marshall_content passes it through the XDR stream, and delete_content_file lets the file
 * go. All three work on content_, so loading comes first and deletion last.
 */
#include "server/tav/zrrpc/attachment.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

// "TXLSV0770E Cannot load the attachment: %s"
constexpr int MSG_CANNOT_LOAD_ATTACHMENT = 66;

}  // namespace

Attachment::Attachment(const AttachmentFolder& folder, const Kesh::UString& name, int dbid)
    : folder_(new AttachmentFolder(folder)), name_(name), dbid_(dbid), size_(0) {}

Attachment::Attachment(const Attachment& other)
    : folder_(new AttachmentFolder(*other.folder_)),
      name_(other.name_),
      dbid_(other.dbid_),
      size_(other.size_),
      description_(other.description_),
      zr_name_id_(other.zr_name_id_),
      content_(other.content_) {}

Attachment& Attachment::operator=(const Attachment& other) {
  if (this != &other) {
    // The new folder is made before the old one is released, so a copy that throws leaves this
    // attachment as it was.
    folder_.reset(new AttachmentFolder(*other.folder_));
    name_ = other.name_;
    dbid_ = other.dbid_;
    size_ = other.size_;
    description_ = other.description_;
    zr_name_id_ = other.zr_name_id_;
    content_ = other.content_;
  }
  return *this;
}

Attachment::~Attachment() = default;

std::string Attachment::trace_string() const {
  return "Attachment: (name:" + utf8_text(name_) + " :: dbid:" + std::to_string(dbid_) +
         " :: size:" + std::to_string(size_) + " :: description:" + utf8_text(description_) +
         " :: zr_name_id:" + utf8_text(zr_name_id_) + ")";
}

Kesh::UString Attachment::content_file_path() { return content_.path(); }

void Attachment::load_content() {
  // Without an id the call ends normally before the record is looked at, so even a missing record
  // is not reported.
  if (zr_name_id_.empty()) {
    return;
  }
  const AdEntityPtr& record = folder_->entity();
  if (!record) {
    throw ZRInternalErrorException(Kesh::UMessage(zrrpc_catalogue, MSG_CANNOT_LOAD_ATTACHMENT,
                                                  Kesh::UMessage::Arg(utext("no record")),
                                                  Kesh::UMessage::Arg::nil));
  }
  const Kesh::UString path = content_file_path();
  try {
    // Only a PaMsgException becomes message 66, its text filling the %s; other exceptions pass to
    // the caller unchanged.
    record->LoadAttachment(dbid_, utf8_text(path));
  } catch (const PaMsgException& e) {
    throw ZRInternalErrorException(Kesh::UMessage(zrrpc_catalogue, MSG_CANNOT_LOAD_ATTACHMENT,
                                                  Kesh::UMessage::Arg(from_om_text(e.GetMessageText())),
                                                  Kesh::UMessage::Arg::nil));
  }
}

bool_t Attachment::marshall_content(XDR* xdrs, int chunk_size) { return content_.marshall(xdrs, chunk_size); }

void Attachment::delete_content_file() {
  // The same test as in load_content: an attachment that skipped the load skips the deletion too.
  if (zr_name_id_.empty()) {
    return;
  }
  content_.delete_tmp_file();
}

}  // namespace ZrRpc
