// One attachment of a record's attachment-list field, with a temporary file for its content.
//
// An attachment read from the record knows its entry text (zr_name_id), by which the object model loads its
// content; one built from an upload has none, and its content file is the upload's file. Destroying an
// attachment never removes its content file: delete_content_file and the state items that own it do.
#ifndef ZRRPC_ATTACHMENT_H
#define ZRRPC_ATTACHMENT_H

#include "server/tav/zrrpc/records/attachment_folder.h"
#include "server/tav/zrrpc/records/file_marshaller.h"

#include <memory>
#include <string>

#include "lib/pellutil/ustring.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace ZrRpc {

class Attachment {
 public:
  // A copy of the folder, the name and the dbid (0 for one not yet in the record); size 0, no description.
  Attachment(const AttachmentFolder& folder, const Kesh::UString& name, int dbid);
  // Every member, with a copy of its own of the folder.
  Attachment(const Attachment& other);
  Attachment& operator=(const Attachment& other);
  virtual ~Attachment();

  // "Attachment: (name:%s :: dbid:%d :: size:%d :: description:%s :: zr_name_id:%s)".
  virtual std::string trace_string() const;

  const AttachmentFolder& folder() const { return *folder_; }
  const Kesh::UString& name() const { return name_; }
  int dbid() const { return dbid_; }
  int size() const { return size_; }
  void set_size(int size) { size_ = size; }
  const Kesh::UString& description() const { return description_; }
  void set_description(const Kesh::UString& description) { description_ = description; }
  const Kesh::UString& zr_name_id() const { return zr_name_id_; }
  void set_zr_name_id(const Kesh::UString& entry) { zr_name_id_ = entry; }

  // The content file's path; a new temporary file on first use when there is none.
  Kesh::UString content_file_path();
  void set_content_file_path(const Kesh::UString& path) { content_.set_path(path); }

  // Adds the attachment to its record from its content file, or, when the record already has it (by dbid,
  // else by name), stores only its description: the content stays as it was, and the dbid too (0 when found
  // by name). A new attachment takes the dbid of the entry then found under its file's own name. Failures
  // raise reason 40 with "Cannot make the attachment: %s".
  void make();
  // Stores the description in the record's entry; failures raise reason 40 with "Cannot modify the
  // attachment: %s".
  void modify_description();
  // Deletes the attachment from the record; failures raise reason 40 with "Cannot make the attachment: %s".
  void remove();

  // Writes the stored content into the content file. Nothing for an attachment without an entry text; a
  // failure of the object model raises ZRInternalErrorException "Cannot load the attachment: %s".
  void load_content();
  // Sends the content file as a chunk stream (FileMarshaller::marshall).
  bool_t marshall_content(XDR* xdrs, int chunk_size);
  // Removes the content file that load_content filled; nothing for an attachment without an entry text,
  // whose content file belongs to whoever uploaded it.
  void delete_content_file();

 private:
  std::unique_ptr<AttachmentFolder> folder_;
  Kesh::UString name_;
  int dbid_;
  int size_;
  Kesh::UString description_;
  Kesh::UString zr_name_id_;
  FileMarshaller content_;
};

}  // namespace ZrRpc

#endif
