// The wire form of post as a client writes and reads it, without a test framework (the fuzz driver uses it
// too): the call's arguments, the body in chunks, the chunked response joined, the code of its Status part.
#ifndef WQRPC_WQRPC_POST_WIRE_H
#define WQRPC_WQRPC_POST_WIRE_H

#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <cctype>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

namespace wqrpc_test {

using Variables = std::vector<std::pair<std::string, std::string>>;

inline std::string chunk(const std::string& bytes) {
  return XdrWriter()
      .i32(static_cast<int32_t>(bytes.size()))
      .raw(bytes)
      .raw(std::string((4 - bytes.size() % 4) % 4, '\0'))
      .bytes();
}

inline std::string post_arguments(int32_t chunk_size, const Variables& variables,
                                  const std::vector<std::string>& body) {
  XdrWriter out;
  out.u32(0).i32(chunk_size).i32(static_cast<int32_t>(variables.size()));
  for (const auto& v : variables) out.string(v.first).string(v.second);
  for (const std::string& piece : body) out.raw(chunk(piece));
  out.i32(0);
  return out.bytes();
}

// A body cut into chunks of at most `size` bytes, as a client sends it.
inline std::vector<std::string> pieces(const std::string& body, size_t size) {
  std::vector<std::string> out;
  for (size_t at = 0; at < body.size(); at += size) out.push_back(body.substr(at, size));
  return out;
}

// The response of a post: its chunks joined, after checking that every chunk but the last is full.
struct PostResponse {
  bool ok = false;
  std::string text;
  std::vector<size_t> chunk_sizes;
};

inline PostResponse read_post_reply(const RpcReply& reply, int32_t chunk_size) {
  PostResponse response;
  XdrReader in(reply.results);
  if (in.u32() != 0) return response;  // an error reply
  while (!in.failed()) {
    if (in.u32() != 0) return response;
    std::string piece = in.string();
    response.chunk_sizes.push_back(piece.size());
    response.text += piece;
    if (static_cast<int32_t>(piece.size()) < chunk_size) break;
  }
  response.ok = !in.failed() && in.at_end();
  return response;
}

inline Variables get(const std::string& query) {
  return {{"REQUEST_METHOD", "GET"}, {"QUERY_STRING", query}};
}

inline std::string url_encoded(const std::string& text) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '.' || c == '_' || c == '-') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// The code of the response's "Status" part, or -1 when there is none.
inline long status_code(const std::string& response) {
  const size_t part = response.find("Content-ID: Status\r\n");
  const size_t line = part == std::string::npos ? part : response.find("\r\nStatus: ", part);
  return line == std::string::npos ? -1 : std::strtol(response.c_str() + line + 10, nullptr, 10);
}

}  // namespace wqrpc_test

#endif
