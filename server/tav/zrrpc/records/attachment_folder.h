// One attachment-list field of one record, and the look-up of its attachments.
//
// The object model keeps the attachments of such a field as entry texts, one per attachment, made of lines:
// the attachment's dbid, its stored name (which may carry a directory path before the file name), its size in
// bytes (may be empty) and, after a third line feed, its description (line feeds included). The whole entry
// text is also what names the attachment towards the object model.
#ifndef ZRRPC_ATTACHMENT_FOLDER_H
#define ZRRPC_ATTACHMENT_FOLDER_H

#include <memory>
#include <string>
#include <vector>

#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class Attachment;

class AttachmentFolder {
 public:
  // Keeps its own handle on the record.
  AttachmentFolder(const AdEntityPtr& record, const Kesh::UString& field_name, int field_dbid);
  AttachmentFolder(const AttachmentFolder& other) = default;
  AttachmentFolder& operator=(const AttachmentFolder& other) = default;
  virtual ~AttachmentFolder();

  // "AttachmentFolder: (rec:<record description or NULL> :: name:<field> :: dbid:<field dbid>)".
  virtual std::string trace_string() const;

  const Kesh::UString& name() const { return name_; }
  int dbid() const { return dbid_; }
  const AdEntityPtr& entity() const { return entity_; }

  // The three makers of attachments are defined in attachment.cpp, beside the class they make.
  //
  // The field's attachments in entry order, each named by its stored name without the directory path.
  // An entry whose numbers do not parse raises ZRImplementationErrorException "Error converting string to
  // ulong".
  std::vector<Attachment> list_attachments() const;
  // The entry text of the attachment with that dbid, or an empty text. An entry whose dbid does not parse
  // raises ZRInternalErrorException "Error converting string to dbid".
  Kesh::UString entry_by_dbid(int attachment_dbid) const;
  // The entry text whose stored name is `file_name`, or ends in a backslash followed by it; else empty.
  Kesh::UString entry_by_name(const Kesh::UString& file_name) const;

  // A new attachment of this folder for the entry with that dbid (its stored name as it is), or null.
  std::unique_ptr<Attachment> attachment_by_id(int attachment_dbid) const;
  // A new attachment of this folder for the entry of that file name (named `file_name`), or null.
  std::unique_ptr<Attachment> attachment_by_name(const Kesh::UString& file_name) const;

 private:
  std::vector<Kesh::UString> entries() const;

  AdEntityPtr entity_;
  Kesh::UString name_;
  int dbid_;
};

// The parts of an entry text.
struct AttachmentEntry {
  Kesh::UString dbid_text;
  Kesh::UString stored_name;
  Kesh::UString size_text;
  bool has_description = false;
  Kesh::UString description;
};

AttachmentEntry split_attachment_entry(const Kesh::UString& entry);

// Whether an entry's stored name is `file_name`: equal to it, or ending in a backslash followed by it (a
// stored path whose file name it is).
bool stored_name_matches(const Kesh::UString& stored_name, const Kesh::UString& file_name);

// The text after the last platform path separator (AdEnvironment::Slash), or the whole text without one.
Kesh::UString without_directory(const Kesh::UString& path);

// Reads an entry's number: decimal digits after optional white space, nothing else, no sign. False when the
// text is not such a number or does not fit 32 bits.
bool parse_entry_number(const Kesh::UString& text, int* value);

}  // namespace ZrRpc

#endif
