#include "server/tav/zrrpc/records/attachment.h"

#include "server/tav/zrrpc/core_exceptions.h"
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
// "TXLSV0772E Cannot make the attachment: %s"
constexpr int MSG_CANNOT_MAKE_ATTACHMENT = 68;
// "TXLSV0973E Cannot modify the attachment: %s"
constexpr int MSG_CANNOT_MODIFY_ATTACHMENT = 138;

// The record of the folder; a folder without one cannot be changed.
const AdEntityPtr& changeable_record(const AttachmentFolder& folder, int message) {
  if (!folder.entity()) {
    throw ZRInternalErrorException(Kesh::UMessage(
        zrrpc_catalogue, message, Kesh::UMessage::Arg(utext("no record")), Kesh::UMessage::Arg::nil));
  }
  return folder.entity();
}

// Runs one attachment change of the object model: its exception becomes the internal error and a refusal
// text a reason-40 exception, both with the message of `message`.
template <class Change>
void change_attachment(const AttachmentFolder& folder, int message, Change change) {
  const AdEntityPtr& record = changeable_record(folder, message);
  std::u16string refusal;
  try {
    refusal = change(*record, om_text(folder.name()));
  } catch (const PaMsgException& e) {
    raise_internal_from_core_exception(e, zrrpc_catalogue, message, Kesh::UMessage::Arg::nil);
  }
  if (!refusal.empty()) {
    throw Kesh::TAVException(
        Kesh::TAVException::REASON_INTERNAL_ERROR,
        Kesh::UMessage(zrrpc_catalogue, message, Kesh::UMessage::Arg(from_om_text(refusal)),
                       Kesh::UMessage::Arg::nil),
        nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO);
  }
}

// Fills size and description of an attachment from the parts of its entry; the entry text becomes its name
// towards the object model.
void fill_from_entry(Attachment& attachment, const Kesh::UString& entry, const AttachmentEntry& parts) {
  attachment.set_zr_name_id(entry);
  int size = 0;
  if (!parts.size_text.empty() && !parse_entry_number(parts.size_text, &size)) {
    throw ZRImplementationErrorException(utext("Error converting string to ulong"));
  }
  attachment.set_size(size);
  if (parts.has_description) {
    attachment.set_description(parts.description);
  }
}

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
    // The entry text names the attachment: an upload made under a name the record already has keeps the
    // dbid 0 and is found by it all the same.
    record->LoadAttachment(om_text(folder_->name()), om_text(zr_name_id_), utf8_text(path));
  } catch (const PaMsgException& e) {
    throw ZRInternalErrorException(Kesh::UMessage(zrrpc_catalogue, MSG_CANNOT_LOAD_ATTACHMENT,
                                                  Kesh::UMessage::Arg(from_om_text(e.GetMessageText())),
                                                  Kesh::UMessage::Arg::nil));
  }
}

void Attachment::make() {
  Kesh::UString entry;
  if (dbid_ != 0) {
    entry = folder_->entry_by_dbid(dbid_);
  } else if (!name_.empty()) {
    entry = folder_->entry_by_name(name_);
  }
  if (!entry.empty()) {
    zr_name_id_ = entry;
    modify_description();
    return;
  }
  const Kesh::UString path = content_file_path();
  change_attachment(*folder_, MSG_CANNOT_MAKE_ATTACHMENT, [&](AdEntity& record, const std::u16string& field) {
    return record.AddAttachment(field, utf8_text(path), om_text(description_));
  });
  // The object model names the new entry after the file's own name. Should none be found, the dbid stays
  // 0 and the attachment is still made.
  std::unique_ptr<Attachment> made = folder_->attachment_by_name(without_directory(path));
  if (made) {
    dbid_ = made->dbid();
  }
}

void Attachment::modify_description() {
  change_attachment(
      *folder_, MSG_CANNOT_MODIFY_ATTACHMENT, [&](AdEntity& record, const std::u16string& field) {
        return record.EditAttachmentDescription(field, om_text(zr_name_id_), om_text(description_));
      });
  // The entry text ends in the description, so it changed with it: later changes name the entry by the new
  // text.
  const AttachmentEntry parts = split_attachment_entry(zr_name_id_);
  const Kesh::UString line_feed = utext("\n");
  zr_name_id_ = parts.dbid_text + line_feed + parts.stored_name + line_feed + parts.size_text + line_feed +
                description_;
}

void Attachment::remove() {
  change_attachment(*folder_, MSG_CANNOT_MAKE_ATTACHMENT, [&](AdEntity& record, const std::u16string& field) {
    return record.DeleteAttachment(field, om_text(zr_name_id_));
  });
}

bool_t Attachment::marshall_content(XDR* xdrs, int chunk_size) { return content_.marshall(xdrs, chunk_size); }

void Attachment::delete_content_file() {
  if (zr_name_id_.empty()) {
    return;
  }
  content_.delete_tmp_file();
}

// The folder makes its attachments here, beside the class it makes.

std::vector<Attachment> AttachmentFolder::list_attachments() const {
  std::vector<Attachment> attachments;
  for (const Kesh::UString& entry : entries()) {
    const AttachmentEntry parts = split_attachment_entry(entry);
    int dbid = 0;
    if (!parse_entry_number(parts.dbid_text, &dbid)) {
      throw ZRImplementationErrorException(utext("Error converting string to ulong"));
    }
    attachments.emplace_back(*this, without_directory(parts.stored_name), dbid);
    fill_from_entry(attachments.back(), entry, parts);
  }
  return attachments;
}

std::unique_ptr<Attachment> AttachmentFolder::attachment_by_id(int attachment_dbid) const {
  const Kesh::UString entry = entry_by_dbid(attachment_dbid);
  if (entry.empty()) {
    return nullptr;
  }
  const AttachmentEntry parts = split_attachment_entry(entry);
  std::unique_ptr<Attachment> attachment(new Attachment(*this, parts.stored_name, attachment_dbid));
  fill_from_entry(*attachment, entry, parts);
  return attachment;
}

std::unique_ptr<Attachment> AttachmentFolder::attachment_by_name(const Kesh::UString& file_name) const {
  const Kesh::UString entry = entry_by_name(file_name);
  if (entry.empty()) {
    return nullptr;
  }
  const AttachmentEntry parts = split_attachment_entry(entry);
  int dbid = 0;
  if (!parse_entry_number(parts.dbid_text, &dbid)) {
    throw ZRImplementationErrorException(utext("Error converting string to ulong"));
  }
  std::unique_ptr<Attachment> attachment(new Attachment(*this, file_name, dbid));
  fill_from_entry(*attachment, entry, parts);
  return attachment;
}

}  // namespace ZrRpc
