#include "server/tav/wqrpc/post_streams.h"

#include "applets/webcm/wqweb/lib/request/wqw_response_write_error_exception.h"

#include <algorithm>

namespace WqRpc {

PostRequestStreambuf::PostRequestStreambuf(XDR* xdrs, int chunk_size)
    : xdrs_(xdrs), chunk_size_(static_cast<size_t>(chunk_size)) {
  setg(nullptr, nullptr, nullptr);
}

PostRequestStreambuf::int_type PostRequestStreambuf::underflow() {
  if (at_end_) return traits_type::eof();
  int length = 0;
  if (!xdr_int(xdrs_, &length) || length <= 0 || static_cast<size_t>(length) > chunk_size_) {
    at_end_ = true;
    return traits_type::eof();
  }
  // A call the runtime holds whole lends its bytes: the body is read where it lies, chunk by chunk.
  char* data = reinterpret_cast<char*>(XDR_INLINE(xdrs_, ks_xdr_rndup(static_cast<unsigned>(length))));
  if (data == nullptr) {
    if (buffer_.size() < chunk_size_) buffer_.resize(chunk_size_);
    if (!xdr_opaque(xdrs_, buffer_.data(), static_cast<unsigned>(length))) {
      at_end_ = true;
      return traits_type::eof();
    }
    data = buffer_.data();
  }
  setg(data, data, data + length);
  return traits_type::to_int_type(data[0]);
}

size_t PostRequestStreambuf::lend(const char** data, size_t most) {
  if (gptr() == egptr() && traits_type::eq_int_type(underflow(), traits_type::eof())) return 0;
  const size_t n = std::min(most, static_cast<size_t>(egptr() - gptr()));
  *data = gptr();
  // A chunk is at most MAX_POST_CHUNK_BYTES: the count fits an int.
  gbump(static_cast<int>(n));
  return n;
}

namespace {

// The response buffer's first size, when the chunk is larger.
constexpr size_t kFirstResponseBytes = 64 * 1024;

}  // namespace

PostResponseStreambuf::PostResponseStreambuf(XDR* xdrs, int chunk_size)
    : xdrs_(xdrs), chunk_size_(static_cast<size_t>(chunk_size)) {
  setp(nullptr, nullptr);
}

PostResponseStreambuf::~PostResponseStreambuf() {
  if (failed_) return;
  try {
    if (waiting() > 0) send_chunk();
    // An empty response still needs its one short chunk, or the client would wait for ever.
    if (last_sent_ == static_cast<long long>(chunk_size_) || last_sent_ < 0) send_chunk();
  } catch (...) {
    // The client is gone; the call ends without more. A destructor lets nothing out.
  }
}

PostResponseStreambuf::int_type PostResponseStreambuf::overflow(int_type c) {
  if (failed_) throw WQW_ResponseWriteErrorException();
  if (pptr() == epptr()) make_room();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  if (waiting() == chunk_size_) send_chunk();
  return c;
}

std::streamsize PostResponseStreambuf::xsputn(const char* text, std::streamsize count) {
  if (failed_) throw WQW_ResponseWriteErrorException();
  std::streamsize written = 0;
  while (written < count) {
    if (pptr() == epptr()) make_room();
    const std::streamsize room = std::min<std::streamsize>(epptr() - pptr(), count - written);
    std::copy(text + written, text + written + room, pptr());
    pbump(static_cast<int>(room));
    written += room;
    if (waiting() == chunk_size_) send_chunk();
  }
  return written;
}

void PostResponseStreambuf::make_room() {
  if (capacity_ == chunk_size_) {
    send_chunk();
    return;
  }
  const size_t used = waiting();
  const size_t capacity = std::min(chunk_size_, std::max(kFirstResponseBytes, capacity_ * 2));
  std::unique_ptr<char[]> grown(new char[capacity]);
  if (used > 0) std::copy(pbase(), pptr(), grown.get());
  buffer_ = std::move(grown);
  capacity_ = capacity;
  setp(buffer_.get(), buffer_.get() + capacity_);
  // A chunk is at most MAX_POST_CHUNK_BYTES: the count fits an int.
  pbump(static_cast<int>(used));
}

void PostResponseStreambuf::send_chunk() {
  bool_t more = 0;
  // A chunk is at most MAX_POST_CHUNK_BYTES: the count fits an int.
  int length = static_cast<int>(waiting());
  const bool sent = xdr_bool(xdrs_, &more) && xdr_int(xdrs_, &length) &&
                    (length == 0 || xdr_opaque(xdrs_, pbase(), static_cast<unsigned>(length)));
  setp(buffer_.get(), buffer_.get() + capacity_);
  if (!sent) {
    failed_ = true;
    throw WQW_ResponseWriteErrorException();
  }
  last_sent_ = length;
}

}  // namespace WqRpc
