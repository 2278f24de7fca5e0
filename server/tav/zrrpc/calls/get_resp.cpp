#include "server/tav/zrrpc/calls/get_resp.h"

#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/procedure_glue.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"
#include "server/tav/zrrpc/records/content_file.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <algorithm>
#include <memory>
#include <string>

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

namespace {

// A target of a type that has no content to send.
constexpr int REASON_NO_CONTENT = 31;
// The record's XML cannot be made or converted.
constexpr int REASON_RECORD_XML = 71;
constexpr int REASON_CONVERSION = 39;
// "TXLSV0806E Error converting Unicode pathname to default character set"
constexpr int MSG_CONVERSION_FAILED = 102;

bool_t write_flag(XDR* xdrs, bool value) { return xdr_cpp_bool(xdrs, &value); }

// Bytes held in memory in the chunk stream form.
bool_t write_chunks(XDR* xdrs, const std::string& bytes, int chunk_size) {
  size_t offset = 0;
  for (;;) {
    int n = static_cast<int>(std::min<size_t>(static_cast<size_t>(chunk_size), bytes.size() - offset));
    if (!write_flag(xdrs, false) || !xdr_int(xdrs, &n)) {
      return 0;
    }
    if (n > 0 && !xdr_opaque(xdrs, const_cast<char*>(bytes.data() + offset), static_cast<unsigned>(n))) {
      return 0;
    }
    offset += static_cast<size_t>(n);
    if (n < chunk_size) {
      return 1;
    }
  }
}

}  // namespace

bool_t GetResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) {
    return xdrs->x_op == XDR_FREE ? 1 : 0;
  }
  switch (args_.target_type()) {
    case RT_ATTACHMENT: return marshall_attachment(xdrs);
    case RT_REPORT_FORMAT: return marshall_report_format(xdrs);
    case RT_RECORD: return marshall_record_content(xdrs);
    default: {
      Kesh::TAVException failure(REASON_NO_CONTENT, Kesh::UMessage());
      return xdr_error_reply("GetResp::xdr", xdrs, &failure);
    }
  }
}

bool_t GetResp::marshall_attachment(XDR* xdrs) {
  Attachment* attachment = nullptr;
  std::unique_ptr<Attachment> loaded;
  try {
    attachment = args_.attachment();
    if (args_.is_state_item() && !attachment->zr_name_id().empty()) {
      // The item's content file is its own (an upload made under a name the record already has keeps its
      // file for the delivery): the record's content goes to a file of this call instead.
      loaded.reset(new Attachment(*attachment));
      loaded->set_content_file_path(Kesh::UString());
      attachment = loaded.get();
    }
    attachment->load_content();
  } catch (const Kesh::TAVException& failure) {
    // A load that failed leaves no file of its own behind.
    if (attachment != nullptr) {
      attachment->delete_content_file();
    }
    return xdr_error_reply("GetResp::marshall_attachment", xdrs, &failure);
  }
  bool_t written = write_flag(xdrs, false) && attachment->marshall_content(xdrs, args_.chunk_size());
  // Content loaded from the record goes; an upload's file stays with its state item.
  attachment->delete_content_file();
  return written;
}

bool_t GetResp::marshall_report_format(XDR* xdrs) {
  std::unique_ptr<ContentFile> file;
  try {
    // A report format copied in the client's change context is not stored yet: it carries its layout.
    QueryItemStateItem* item = args_.is_state_item() ? checked_cast<QueryItemStateItem>(
                                                           args_.state_item().get(), "QueryItemStateItem")
                                                     : nullptr;
    if (item != nullptr && item->has_content()) {
      file.reset(new ContentFile(item->content(), item->content_length()));
    } else {
      file.reset(new ContentFile(args_.bucket()));
    }
    file->write_report();
  } catch (const Kesh::TAVException& failure) {
    if (file) {
      file->delete_tmp_file();
    }
    return xdr_error_reply("GetResp::marshall_report_format", xdrs, &failure);
  }
  const bool_t written = write_flag(xdrs, false) && file->marshall(xdrs, args_.chunk_size());
  file->delete_tmp_file();
  return written;
}

bool_t GetResp::marshall_record_content(XDR* xdrs) {
  ZRSmartPtr<ZREntity> entity;
  try {
    entity = ZREntity::Build(args_.record(), args_.login_session().session());
  } catch (const Kesh::TAVException& failure) {
    return xdr_error_reply("GetResp::marshall_record_content", xdrs, &failure);
  } catch (const ZRException& e) {
    ZRInternalErrorException failure(from_om_text(e.GetErrorString()), nullptr);
    return xdr_error_reply("GetResp::marshall_record_content", xdrs, &failure);
  }
  Kesh::UString xml;
  try {
    xml = from_om_text(entity->GetAsXML(std::vector<std::u16string>(), 0));
  } catch (const ZRException& e) {
    ZRInternalErrorException failure(REASON_RECORD_XML, from_om_text(e.GetErrorString()), nullptr);
    return xdr_error_reply("GetResp::marshall_record_content", xdrs, &failure);
  }
  bool failed = false;
  const std::string bytes = xml.std_str("DEFAULT", failed);
  if (failed || (bytes.empty() && !xml.empty())) {
    Kesh::TAVException failure(REASON_CONVERSION, Kesh::UMessage(zrrpc_catalogue, MSG_CONVERSION_FAILED));
    return xdr_error_reply("GetResp::marshall_record_content", xdrs, &failure);
  }
  return write_flag(xdrs, false) && write_chunks(xdrs, bytes, args_.chunk_size());
}

}  // namespace ZrRpc
