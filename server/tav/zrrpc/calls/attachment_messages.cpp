/*
 * Decodes the requests of the attachment procedures and encodes the reply to an upload. An upload
 * is written to a temporary file while it is decoded; what goes wrong with that file is kept in
 * the arguments for the handler, while a malformed stream fails the decode. The arguments own the
 * file until take_upload is called. The other requests resolve their target later, when the
 * handler or the reply asks for it.
 */
#include "server/tav/zrrpc/calls/attachment_messages.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <vector>

#include "lib/pellutil/fileutl.h"
#include "lib/pellutil/umessage.h"
#include "server/tav/common/xdr_block_reader.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/records/record_state_item.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

namespace ZrRpc {

namespace {

// "TXLSV0805E The name for the attachment is invalid"
constexpr int MSG_INVALID_ATTACHMENT_NAME = 101;

}  // namespace

// Names that merely contain dots pass: ".profile" and "a..b" are accepted, while "..." is refused
// like "." and "..".
bool is_plain_file_name(const Kesh::UString& name) {
  const unsigned length = name.length();
  if (length == 0) {
    return false;
  }
  bool only_dots = true;
  for (unsigned i = 0; i < length; ++i) {
    const UChar c = name[i];
    if (c == u'/' || c == u'\\' || c == u'\0' || c == u':') {
      return false;
    }
    if (c != u'.') {
      only_dots = false;
    }
  }
  return !only_dots;
}

// filename_ is empty when the name was refused or no temporary path could be made, and then there
// is nothing to delete.
MakeAttachmentArgs::~MakeAttachmentArgs() {
  if (!upload_taken_ && !filename_.empty()) {
    Kesh::Fileutl::delete_tmp_file(filename_);
  }
}

// The target comes first on the wire; if it cannot be read, the upload is not touched and no file
// is made.
bool_t MakeAttachmentArgs::xdr_operation(XDR* xdrs) { return GenericOpArgs::xdr(xdrs) && xdr_upload(xdrs); }

Kesh::UString MakeAttachmentArgs::arm_uri() {
  if (!login_session_ptr()) {
    return Kesh::UString();
  }
  return target().arm_uri(ad_session_or_null());
}

std::string MakeAttachmentArgs::trace_string() {
  return SessionArg::trace_string() + " :: " + GenericOpArgs::trace_string() +
         " :: name:" + utf8_text(name_) + " :: comment:" + utf8_text(comment_) +
         " :: size:" + std::to_string(size_) + " :: filename:" + utf8_text(filename_);
}

void MakeAttachmentArgs::refuse_name() {
  upload_failed_ = true;
  // An error already stored is kept, so the first cause is the one reported.
  if (!upload_error_) {
    upload_error_.reset(new Kesh::TAVException(Kesh::TAVException::REASON_BAD_REQUEST,
                                               Kesh::UMessage(zrrpc_catalogue, MSG_INVALID_ATTACHMENT_NAME)));
  }
}

bool_t MakeAttachmentArgs::xdr_upload(XDR* xdrs) {
  // Requests are read and not written here: freeing succeeds without work and encoding fails.
  if (xdrs->x_op != XDR_DECODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  if (!xdr_ustring(xdrs, &name_) || !xdr_ustring(xdrs, &comment_) || !xdr_int(xdrs, &chunk_size_)) {
    return 0;
  }
  // A declared size of 0 passes, but then read_chunks accepts nothing except the closing zero
  // count, which makes an empty upload.
  if (chunk_size_ < 0 || chunk_size_ > MAX_UPLOAD_CHUNK_BYTES) {
    upload_failed_ = true;
    return 0;
  }
  // The client's name is only ever the last segment of a path inside a directory made for this upload: a
  // name that is not one plain file name is refused before any file is made, and the file is made
  // exclusively, owner-only.
  std::FILE* file = nullptr;
  if (!is_plain_file_name(name_)) {
    refuse_name();
  } else {
    try {
      filename_ = Kesh::Fileutl::create_tmp_file(name_, ATTACHMENT_TMP_GROUP);
    } catch (const Kesh::TAVException& failure) {
      // The exception ends with the catch block, so a clone is kept for the handler to raise.
      upload_error_.reset(failure.clone());
      upload_failed_ = true;
    }
    if (!upload_failed_) {
      // O_EXCL makes the open fail if the path already exists, so no existing file or link is
      // written through.
      const int fd =
          ::open(filename_.utf8_str().std_str().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      file = fd < 0 ? nullptr : ::fdopen(fd, "wb");
      if (file == nullptr) {
        // fdopen failed, so the descriptor is still owned here and must be closed.
        if (fd >= 0) {
          ::close(fd);
        }
        refuse_name();
      }
    }
  }
  // Called with a null file too: the chunks are then read and dropped, so the client gets a proper
  // error reply.
  bool_t read = read_chunks(xdrs, file);
  // fclose writes out what is still buffered, so a full disk may show up only here.
  if (file != nullptr && std::fclose(file) != 0) {
    upload_failed_ = true;
  }
  if (!read) {
    upload_failed_ = true;
  }
  return read;
}

bool_t MakeAttachmentArgs::read_chunks(XDR* xdrs, std::FILE* file) {
  // A chunk goes to the file from where the stream holds it: a call is buffered whole before it is decoded,
  // and a copy of a chunk of up to 16 MiB would double the memory of the upload. A stream that cannot hand
  // the bytes out in place gives them through a buffer of at most kPieceBytes.
  constexpr unsigned kPieceBytes = 64 * 1024;
  std::vector<char> buffer;
  for (;;) {
    int count = 0;
    if (!xdr_int(xdrs, &count)) {
      return 0;
    }
    if (count == 0) {
      return 1;
    }
    if (count < 0 || count > chunk_size_) {
      return 0;
    }
    const long long remaining = XDR_REMAINING(xdrs);
    // Stops at once when the chunk claims more than the stream holds; a negative value gives no
    // limit to check against.
    if (remaining >= 0 && count > remaining) {
      return 0;
    }
    // The chunks are read to the end even after a failure, so that the stream stays in step.
    if (file != nullptr && !upload_failed_ && count > INT_MAX - size_) {
      upload_failed_ = true;  // the size no longer fits its 32-bit field
    }
    // Counts the bytes really written; after a short write the later pieces are skipped but still
    // read from the stream.
    const auto store = [&](const char* bytes, unsigned length) {
      if (file != nullptr && !upload_failed_) {
        size_t written = std::fwrite(bytes, 1, length, file);
        size_ += static_cast<int>(written);
        if (written < length) {
          upload_failed_ = true;
        }
      }
    };
    const unsigned length = static_cast<unsigned>(count);
    // XDR pads opaque bytes to a multiple of four: 5 bytes take up 8.
    const unsigned padded = ks_xdr_rndup(length);
    if (const char* in_place = TavCommon::xdr_bytes_in_place(xdrs, length)) {
      store(in_place, length);
      continue;
    }
    if (buffer.empty()) {
      buffer.resize(kPieceBytes);
    }
    // A chunk of 150000 bytes goes through in pieces of 65536, 65536 and 18928.
    for (unsigned done = 0; done < length;) {
      const unsigned piece = std::min(kPieceBytes, length - done);
      if (!XDR_GETBYTES(xdrs, buffer.data(), piece)) {
        return 0;
      }
      store(buffer.data(), piece);
      done += piece;
    }
    // The padding is read to reach the next count and is not stored.
    if (padded > length && !XDR_GETBYTES(xdrs, buffer.data(), padded - length)) {
      return 0;
    }
  }
}

bool_t GetArgs::xdr_operation(XDR* xdrs) {
  if (!GenericOpArgs::xdr(xdrs) || !xdr_int(xdrs, &chunk_size_)) {
    return 0;
  }
  return chunk_size_ >= 1 && chunk_size_ <= MAX_TRANSFER_CHUNK_BYTES;
}

Kesh::UString GetArgs::arm_uri() {
  if (!login_session_ptr()) {
    return Kesh::UString();
  }
  return target().arm_uri(ad_session_or_null());
}

std::string GetArgs::trace_string() {
  return SessionArg::trace_string() + " :: " + GenericOpArgs::trace_string();
}

Attachment* GetArgs::attachment() {
  if (is_state_item()) {
    return &checked_cast<AttachmentStateItem>(state_item().get(), "AttachmentStateItem")->attachment();
  }
  return target().attachment(ad_session());
}

AdEntityPtr GetArgs::record() {
  if (is_state_item()) {
    return checked_cast<RecordStateItem>(state_item().get(), "RecordStateItem")->entity();
  }
  return target().record(ad_session());
}

AdBucketPtr GetArgs::bucket() {
  if (is_state_item()) {
    return checked_cast<QueryItemStateItem>(state_item().get(), "QueryItemStateItem")->bucket();
  }
  return target().bucket(ad_session());
}

Kesh::UString ResolveAttachmentArgs::arm_uri() {
  if (!login_session_ptr()) {
    return Kesh::UString();
  }
  return target().arm_uri(ad_session_or_null());
}

std::string ResolveAttachmentArgs::trace_string() {
  return SessionArg::trace_string() + " :: " + GenericOpArgs::trace_string();
}

bool_t MakeAttachmentResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  // xdr_state_handle takes the address of a StateItemPtr, and item_ has the derived type, hence
  // the copy.
  StateItemPtr handle = item_;
  if (!xdr_state_handle(xdrs, &handle)) {
    return 0;
  }
  const Attachment& attachment = item_->attachment();
  const AdEntityPtr& record = attachment.folder().entity();
  // Without a record the type and name are sent as empty strings, so the reply keeps its four
  // strings.
  Kesh::UString record_type = record ? from_om_text(record->GetEntityDefName()) : Kesh::UString();
  Kesh::UString record_name = record ? from_om_text(record->GetDisplayName()) : Kesh::UString();
  Kesh::UString field_name = attachment.folder().name();
  Kesh::UString name = attachment.name();
  return xdr_ustring(xdrs, &record_type) && xdr_ustring(xdrs, &record_name) &&
         xdr_ustring(xdrs, &field_name) && xdr_ustring(xdrs, &name);
}

}  // namespace ZrRpc
