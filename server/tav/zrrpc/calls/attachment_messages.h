// Messages of the attachment procedures: get_attachment (13), make_attachment (14) and resolve_attachment
// (15). Each request reads the session header, then its target (resource type, then the reference).
//
// get_attachment adds the largest chunk the client accepts; its reply is GetResp. resolve_attachment carries
// the target alone and is answered with the empty result.
//
// An upload carries the attachment's file name, its description, the declared largest chunk size and the
// content as chunks, each an int count and that many bytes, ended by a zero count. The content goes into a
// file named after the attachment inside a fresh private temporary directory (the object model names a new
// attachment after its file); a name that is not one plain file name is refused before anything is made.
#ifndef ZRRPC_ATTACHMENT_MESSAGES_H
#define ZRRPC_ATTACHMENT_MESSAGES_H

#include <cstdint>
#include <memory>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/ustring.h"
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/records/attachment_state_item.h"
#include "server/tav/zrrpc/xdr_object.h"

namespace ZrRpc {

// The temporary-file group of uploaded attachment content.
constexpr std::uint32_t ATTACHMENT_TMP_GROUP = 14;

// The largest chunk size an upload may declare: the reader keeps one buffer of at most this size.
constexpr int MAX_UPLOAD_CHUNK_BYTES = 16 * 1024 * 1024;

// The largest call record a connection may send to the server: the biggest legitimate call is an upload of
// one chunk of the largest size with its request header, names and comment, which stay far below the MiB
// allowed for them. A larger record closes the connection.
constexpr int MAX_CALL_RECORD_BYTES = MAX_UPLOAD_CHUNK_BYTES + 1024 * 1024;

// True when `name` is a single plain file name: not empty, no path separator ("/" or "\"), no NUL, no
// drive or stream colon, and not a name made of dots alone ("." and ".." among them).
bool is_plain_file_name(const Kesh::UString& name);

// Request of make_attachment: the session header, the target (the attachment folder of the record that
// receives the attachment), then the upload.
class MakeAttachmentArgs : public SessionArg, public GenericOpArgs {
 public:
  MakeAttachmentArgs() = default;
  // The upload's temporary file goes with the arguments unless the handler took it (take_upload): a call
  // that fails anywhere leaves no file behind.
  ~MakeAttachmentArgs() override;

  // The session header; the target part is read by xdr_operation.
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  // The target, then xdr_upload.
  bool_t xdr_operation(XDR* xdrs) override;
  Kesh::UString arm_uri() override;
  std::string trace_string() override;

  // The target resolved as an attachment folder in the request's session; it stays owned by the target.
  AttachmentFolder* attachment_folder() { return target().attachment_folder(ad_session()); }
  Kesh::UString name() const { return name_; }
  Kesh::UString comment() const { return comment_; }
  Kesh::UString filename() const { return filename_; }
  // Hands the upload's file to its new owner (the state item that keeps the attachment): the arguments no
  // longer remove it.
  void take_upload() { upload_taken_ = true; }
  int size() const { return size_; }
  bool upload_failed() const { return upload_failed_; }
  // The failure to report to the client, or null.
  const Kesh::TAVException* upload_error() const { return upload_error_.get(); }

  // Reads what follows the target: name, comment, chunk size and the chunks. Failures of the temporary
  // file do not fail the decode; they are left in upload_failed and upload_error for the handler. A
  // bad chunk size, a chunk longer than the declared size or a failed read fail the decode.
  bool_t xdr_upload(XDR* xdrs);

 private:
  void refuse_name();
  bool_t read_chunks(XDR* xdrs, std::FILE* file);

  Kesh::UString name_;
  Kesh::UString comment_;
  int chunk_size_ = 0;
  Kesh::UString filename_;
  int size_ = 0;
  bool upload_failed_ = false;
  bool upload_taken_ = false;
  std::unique_ptr<Kesh::TAVException> upload_error_;
};

// Request of get_attachment: an attachment (44), a report format (39) or a record (32), then the chunk size.
class GetArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  // The target, then the chunk size, which must lie in 1..MAX_TRANSFER_CHUNK_BYTES: the reply keeps one
  // buffer of that size.
  bool_t xdr_operation(XDR* xdrs) override;
  Kesh::UString arm_uri() override;
  // "<header text> :: target_resource_arg:(<target text>)".
  std::string trace_string() override;

  int chunk_size() const { return chunk_size_; }
  int target_type() const { return resource_type(); }
  // The attachment of the AttachmentStateItem the target holds by handle, else the attachment the target
  // names, resolved in the request's session. It stays owned by the item or the target.
  Attachment* attachment();
  // The record of the RecordStateItem the target holds by handle, else the record the target names.
  AdEntityPtr record();
  // The workspace item of the QueryItemStateItem the target holds by handle (an empty handle when the item
  // is not stored), else the item the target names, resolved in the request's session.
  AdBucketPtr bucket();

 private:
  int chunk_size_ = 0;
};

// Request of resolve_attachment: the attachment (44) to resolve.
class ResolveAttachmentArgs : public SessionArg, public GenericOpArgs {
 public:
  bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
  bool_t xdr_operation(XDR* xdrs) override { return GenericOpArgs::xdr(xdrs); }
  Kesh::UString arm_uri() override;
  std::string trace_string() override;

  // The target resolved as an attachment in the request's session.
  Attachment* attachment() { return target().attachment(ad_session()); }
};

// Reply of make_attachment, after the dispatcher's FALSE: the handle of the new item, then the record type's
// name, the record's name, the attachment field's name and the attachment's name. Only encodes; sending the
// handle registers the item.
class MakeAttachmentResp : public XdrObject {
 public:
  explicit MakeAttachmentResp(const std::shared_ptr<AttachmentStateItem>& item) : item_(item) {}
  bool_t xdr(XDR* xdrs) override;

  const std::shared_ptr<AttachmentStateItem>& item() const { return item_; }

 private:
  std::shared_ptr<AttachmentStateItem> item_;
};

}  // namespace ZrRpc

#endif
