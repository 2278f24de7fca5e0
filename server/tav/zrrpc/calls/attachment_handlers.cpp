/*
 * Answers the three attachment procedures. Each handler gets its typed request from
 * traced_request, does its work and leaves a new reply object in *result. The bytes of an
 * attachment are not moved here: an upload was already written to its temporary file while the
 * arguments were decoded.
 */
#include "server/tav/zrrpc/calls/attachment_handlers.h"

#include "server/tav/zrrpc/calls/attachment_messages.h"
#include "server/tav/zrrpc/calls/get_resp.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/server_diagnostics.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>

namespace ZrRpc {

bool zrrpc_get(XdrObject* arguments, XdrObject** result) {
  auto* request = traced_request<GetArgs>(arguments, "GetArgs", "zrrpc_get");
  *result = new GetResp(*request);
  return true;
}

bool zrrpc_make_attachment(XdrObject* arguments, XdrObject** result) {
  auto* request =
      traced_request<MakeAttachmentArgs>(arguments, "MakeAttachmentArgs", "zrrpc_make_attachment");
  // Decoding records a failed upload instead of stopping, so it must be checked before the file is
  // used for an attachment.
  if (request->upload_failed()) {
    if (request->upload_error() != nullptr) {
      Kesh::TAVException::raise(*request->upload_error());
    }
    // A short write leaves no error of its own: the file could not take the content.
    raise_internal_error(utext("The uploaded content could not be stored"), nullptr);
  }
  AttachmentFolder* folder = request->attachment_folder();
  Attachment attachment(*folder, request->name(), 0);
  attachment.set_size(request->size());
  attachment.set_description(request->comment());
  attachment.set_content_file_path(request->filename());
  attachment.make();
  std::shared_ptr<AttachmentStateItem> item = std::make_shared<AttachmentStateItem>(attachment);
  // Done once the state item exists: if an earlier step throws, the arguments still own the file
  // and delete it.
  request->take_upload();
  *result = new MakeAttachmentResp(item);
  return true;
}

bool zrrpc_resolve_attachment(XdrObject* arguments, XdrObject** result) {
  auto* request =
      traced_request<ResolveAttachmentArgs>(arguments, "ResolveAttachmentArgs", "zrrpc_resolve_attachment");
  // The returned pointer is not needed; the call is made for the error it raises when the
  // reference does not resolve.
  request->attachment();
  *result = new XdrVoid();
  return true;
}

}  // namespace ZrRpc
