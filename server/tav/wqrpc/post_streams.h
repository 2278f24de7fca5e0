// The character streams of post over the call's XDR stream, so that neither the request body nor the
// response is ever held whole.
//
// Request body: chunks, each an int length and, when it is above 0, that many bytes as opaque data; the first
// length of 0 or less, a length above the chunk size or a failed read ends the input for good.
//
// Response: chunks, each FALSE, an int n and n bytes as opaque data. A full buffer leaves at once; flushing
// sends nothing; at the end the waiting bytes leave as the last, short chunk, or one empty chunk when nothing
// waits and the last chunk was full (or none was sent), so the client stops at the first chunk shorter than
// its chunk size. A failed send throws WQW_ResponseWriteErrorException; nothing is sent after it.
#ifndef WQRPC_POST_STREAMS_H
#define WQRPC_POST_STREAMS_H

#include <istream>
#include <memory>
#include <ostream>
#include <streambuf>
#include <vector>

#include "applets/webcm/wqweb/lib/request/cgi_lending_input.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

namespace WqRpc {

// Chunk sizes a client may ask for.
constexpr int MIN_POST_CHUNK_BYTES = 1;
constexpr int MAX_POST_CHUNK_BYTES = 16 * 1024 * 1024;

// It lends its chunks (cgi_lending_input): an upload is written to its file from the call's record.
class PostRequestStreambuf : public std::streambuf, public cgi_lending_input {
 public:
  PostRequestStreambuf(XDR* xdrs, int chunk_size);
  size_t lend(const char** data, size_t most) override;

 protected:
  int_type underflow() override;

 private:
  XDR* xdrs_;
  size_t chunk_size_;
  std::vector<char> buffer_;  // a chunk, when the stream cannot lend its bytes
  bool at_end_ = false;
};

class PostResponseStreambuf : public std::streambuf {
 public:
  PostResponseStreambuf(XDR* xdrs, int chunk_size);
  // Sends what is waiting (see above), unless a send failed before.
  ~PostResponseStreambuf() override;

 protected:
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  int sync() override { return 0; }

 private:
  // With the buffer full: more room while it is below a chunk, else the chunk leaves.
  void make_room();
  void send_chunk();
  size_t waiting() const { return static_cast<size_t>(pptr() - pbase()); }

  XDR* xdrs_;
  size_t chunk_size_;
  // The bytes waiting. The buffer grows with the response up to a chunk, so that a short response takes no
  // whole chunk (up to MAX_POST_CHUNK_BYTES, which a client may ask for every call) nor clears one.
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  long long last_sent_ = -1;  // -1 until a chunk has been sent
  bool failed_ = false;
};

}  // namespace WqRpc

#endif
