// A result part of a web operation: Content-ID the part's name, the frame's default content type (plain text,
// labelled with its character set), no description, and an empty body unless one is given. The operation
// adds its headers in the order its wire format gives (add_header_bool writes 1 or 0, integers go in
// decimal), then writes the part with WQW_RpcResponse::write_part, flushing only where the operation's
// client must see the part before the operation goes on:
//
//   WQW_ResultPart part("RpcResult");
//   part.add_header_string("ViewTag", tag);
//   part.add_header_bool("IsOxaView", is_oxa);
//   write_part(part, false);
//
// Parts reach the client in the order written, before the "Status" part.
#ifndef WQWEB_RPCS_WQW_RESULT_PART_H
#define WQWEB_RPCS_WQW_RESULT_PART_H

#include <cstdint>

#include "applets/webcm/wqweb/lib/request/wqw_multipart_data.h"

class WQW_ResultPart : public WQW_MultipartData {
 public:
  explicit WQW_ResultPart(const char* name) : WQW_MultipartData(name, nullptr, nullptr, "", 0) {}
  // `body` (not owned) must live until the part is written.
  WQW_ResultPart(const char* name, const char* body, int64_t length)
      : WQW_MultipartData(name, nullptr, nullptr, body, length) {}
};

#endif  // WQWEB_RPCS_WQW_RESULT_PART_H
