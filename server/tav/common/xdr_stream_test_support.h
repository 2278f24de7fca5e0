// Decoding streams for tests of readers that take bytes where they lie in a stream's buffer: memory at an
// aligned or a shifted address, memory that never hands its buffer out (every read goes word by word), and a
// record stream whose fragments and reads end where the test says.
#ifndef TAVCOMMON_XDR_STREAM_TEST_SUPPORT_H
#define TAVCOMMON_XDR_STREAM_TEST_SUPPORT_H

#include <arpa/inet.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "lib/tavrpcsvc/xdr/xdr_rec.h"

namespace tavcommon_test {

inline void put_word(std::string& out, uint32_t w) {
  w = htonl(w);
  out.append(reinterpret_cast<const char*>(&w), 4);
}

// The input of a record stream, handed out in reads of at most `piece` bytes.
struct Feed {
  std::string bytes;
  size_t at = 0;
  size_t piece = 0;
  static int read(void* handle, char* buffer, int length) {
    Feed* f = static_cast<Feed*>(handle);
    size_t n = std::min({static_cast<size_t>(length), f->piece, f->bytes.size() - f->at});
    if (n == 0) return -1;
    std::memcpy(buffer, f->bytes.data() + f->at, n);
    f->at += n;
    return static_cast<int>(n);
  }
  static int write(void*, char*, int length) { return length; }
};

// A record cut into fragments of `fragment` bytes (the last may be shorter).
inline std::string as_record(const std::string& data, size_t fragment) {
  std::string out;
  for (size_t at = 0; at < data.size(); at += fragment) {
    const size_t n = std::min(fragment, data.size() - at);
    put_word(out, static_cast<uint32_t>(n) | (at + n == data.size() ? 0x80000000u : 0u));
    out += data.substr(at, n);
  }
  return out;
}

// How a memory stream holds its bytes.
enum class MemoryKind { kAligned, kShifted, kWordByWord };

inline const char* kind_name(MemoryKind kind) {
  switch (kind) {
    case MemoryKind::kAligned: return "aligned memory";
    case MemoryKind::kShifted: return "unaligned memory";
    case MemoryKind::kWordByWord: return "memory read word by word";
  }
  return "";
}

// A memory stream decoding a copy of `bytes`.
class MemoryStream {
 public:
  MemoryStream(const std::string& bytes, MemoryKind kind)
      : words_(bytes.size() / 4 + 1), shifted_(bytes.size() + 1) {
    char* at = reinterpret_cast<char*>(words_.data());
    if (kind == MemoryKind::kShifted) {
      at = shifted_.data() + 1;
    }
    std::memcpy(at, bytes.data(), bytes.size());
    xdrmem_create(&xdrs_, at, static_cast<unsigned>(bytes.size()), XDR_DECODE);
    if (kind == MemoryKind::kWordByWord) {
      ops_ = *xdrs_.x_ops;
      ops_.x_inline = [](XDR*, unsigned) -> int32_t* { return nullptr; };
      xdrs_.x_ops = &ops_;
    }
  }
  MemoryStream(const MemoryStream&) = delete;
  MemoryStream& operator=(const MemoryStream&) = delete;

  XDR* xdrs() { return &xdrs_; }

 private:
  std::vector<int32_t> words_;
  std::vector<char> shifted_;
  xdr_ops ops_{};
  XDR xdrs_{};
};

// A record stream decoding `data` sent as one record in fragments of `fragment` bytes, read in pieces of at
// most `piece` bytes into a buffer of `receive_size`.
class RecordStream {
 public:
  RecordStream(const std::string& data, size_t fragment, size_t piece, unsigned receive_size) {
    feed_.bytes = as_record(data, fragment);
    feed_.piece = piece;
    ks_xdrrec_create(&xdrs_, 400, receive_size, &feed_, Feed::read, Feed::write);
    xdrs_.x_op = XDR_DECODE;
    started_ = ks_xdrrec_skiprecord(&xdrs_) != 0;
  }
  RecordStream(const RecordStream&) = delete;
  RecordStream& operator=(const RecordStream&) = delete;
  ~RecordStream() { XDR_DESTROY(&xdrs_); }

  // Whether the record's first fragment header was read.
  bool started() const { return started_; }
  XDR* xdrs() { return &xdrs_; }

 private:
  Feed feed_;
  XDR xdrs_{};
  bool started_ = false;
};

}  // namespace tavcommon_test

#endif
