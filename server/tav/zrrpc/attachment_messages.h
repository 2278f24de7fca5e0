// Messages of the attachment procedures: the upload of make_attachment (procedure 14).
//
// An upload carries the attachment's file name, its description, the declared largest chunk size and the
// content as chunks, each an int count and that many bytes, ended by a zero count. The content goes into a
// temporary file under a name of our own making; the client's file name is kept only as data.
#ifndef ZRRPC_ATTACHMENT_MESSAGES_H
#define ZRRPC_ATTACHMENT_MESSAGES_H

#include <cstdint>
#include <memory>
#include <string>

#include "request_header.h"
#include "tav_exception.h"
#include "ustring.h"
#include "xdr_object.h"

namespace ZrRpc {

// The temporary-file group of uploaded attachment content.
constexpr std::uint32_t ATTACHMENT_TMP_GROUP = 14;

// The largest chunk size an upload may declare: the reader keeps one buffer of at most this size.
constexpr int MAX_UPLOAD_CHUNK_BYTES = 16 * 1024 * 1024;

// True when `name` is a single plain file name: not empty, no path separator ("/" or "\"), no NUL, no
// drive or stream colon, and not a name made of dots alone ("." and ".." among them).
bool is_plain_file_name(const Kesh::UString& name);

// Request of make_attachment: the session header, the target (the attachment folder of the record that
// receives the attachment), then the upload.
class MakeAttachmentArgs : public SessionArg, public GenericOpArgs {
public:
    MakeAttachmentArgs() = default;
    // A failed upload's temporary file goes with the arguments; a good one stays for the handler.
    ~MakeAttachmentArgs() override;

    // The session header; the target part is read by xdr_operation.
    bool_t xdr(XDR* xdrs) override { return SessionArg::xdr(xdrs); }
    // The target, then xdr_upload.
    bool_t xdr_operation(XDR* xdrs) override;
    Kesh::UString arm_uri() override;
    std::string trace_string() override;

    Kesh::UString name() const { return name_; }
    Kesh::UString comment() const { return comment_; }
    Kesh::UString filename() const { return filename_; }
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
    std::unique_ptr<Kesh::TAVException> upload_error_;
};

}  // namespace ZrRpc

#endif
