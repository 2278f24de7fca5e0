/*
 * Compresses and uncompresses gzip data in blocks, so memory use does not grow with the file. Both
 * ways of uncompressing share inflate_into, which pulls input through a read function: one reads a
 * whole file from its descriptor, the other a byte range with pread. The functions that take paths
 * open both files, keep the first error and remove the output if the work fails; the one that
 * takes descriptors leaves opening, closing and clean-up to its caller.
 */
#include "platform/vcstore/base/wqgzip.h"

#include "platform/vcstore/base/file_io.h"
#include "platform/vcstore/base/path_text.h"
#include "platform/vcstore/base/tbs_status.h"
#include "platform/vcstore/base/vcs_fail.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>
#include <cerrno>
#include <vector>

namespace {

constexpr unsigned kChunk = 65536;

// Reads the next input of an inflate: up to `size` bytes, 0 at the end, -1 with errno.
using ReadFn = ssize_t (*)(void* source, unsigned char* buffer, size_t size);

// Inflates one gzip member read through `read` into `out`, through the two halves of `ibuf`/`obuf`. 0 or a
// result code; *total receives the bytes written.
int inflate_into(ReadFn read, void* source, int out, uint64_t limit, unsigned char* ibuf, size_t isize,
                 unsigned char* obuf, size_t osize, uint64_t* total) {
  *total = 0;
  z_stream z{};
  // 16 + MAX_WBITS: the gzip wrapper only.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return TBS_ST_OUT_OF_MEMORY;
  int code = 0;
  int zrc = Z_OK;
  bool input_done = false;
  while (code == 0 && zrc != Z_STREAM_END) {
    // New input is read only once zlib has used up the last block, since the read overwrites ibuf
    // from its start.
    if (z.avail_in == 0 && !input_done) {
      const ssize_t got = read(source, ibuf, isize);
      if (got < 0) {
        code = tbs_errno2status(errno);
        break;
      }
      input_done = got == 0;
      z.next_in = ibuf;
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = obuf;
    z.avail_out = static_cast<uInt>(osize);
    zrc = inflate(&z, Z_NO_FLUSH);
    // Z_BUF_ERROR only means that this call could make no progress. While more input may come it
    // is no failure; after the end of input it means the member was cut short.
    if (zrc != Z_OK && zrc != Z_STREAM_END && !(zrc == Z_BUF_ERROR && !input_done)) {
      code = zrc == Z_MEM_ERROR ? TBS_ST_OUT_OF_MEMORY : TBS_ST_INVALID;  // corrupt or cut short
      break;
    }
    const size_t produced = osize - z.avail_out;
    // Comparing with what is left avoids an overflow of the sum, and cannot wrap because *total
    // never passes limit. With limit 299999 and 262144 bytes written, 37855 may follow, so a block
    // of 37856 stops here before any of it is written.
    if (produced > limit - *total) {
      code = TBS_ST_FILE_TOO_LARGE;
      break;
    }
    if (!vcstore::write_all(out, obuf, produced)) {
      code = tbs_errno2status(errno ? errno : EIO);
      break;
    }
    *total += produced;
    if (zrc != Z_STREAM_END && input_done && z.avail_in == 0 && produced == 0) code = TBS_ST_INVALID;
  }
  inflateEnd(&z);
  return code;
}

ssize_t read_whole_file(void* source, unsigned char* buffer, size_t size) {
  return vcstore::read_some(*static_cast<int*>(source), buffer, size);
}

int uncompress_file(const char* compressed, const char* plain, uint64_t limit) {
  if (int code = vcstore::fail_point("wqgzip_file_uncompress")) return code;
  int in, out;
  if (int code = vcstore::open_copy_pair(compressed, plain, 0600, in, out)) return code;
  std::vector<unsigned char> ibuf(kChunk), obuf(kChunk);
  uint64_t total = 0;
  int code = inflate_into(read_whole_file, &in, out, limit, ibuf.data(), ibuf.size(), obuf.data(),
                          obuf.size(), &total);
  close(in);
  // A failed close can be the first sign of a failed write, so it counts as an error, but it does
  // not replace an earlier code.
  if (close(out) != 0 && code == 0) code = tbs_errno2status(errno);
  if (code != 0) unlink(vcstore::slash_path(plain).c_str());
  return code;
}

// A range of a descriptor, read in place.
struct Range {
  int fd;
  uint64_t offset;
  uint64_t left;
};

// Returns 0 only when the whole range has been read. The request is cut to the bytes left, so
// input never runs on into whatever follows the range in the file.
ssize_t read_range(void* source, unsigned char* buffer, size_t size) {
  Range& r = *static_cast<Range*>(source);
  if (r.left < size) size = static_cast<size_t>(r.left);
  if (size == 0) return 0;
  ssize_t got;
  do {
    got = pread(r.fd, buffer, size, static_cast<off_t>(r.offset));
  } while (got < 0 && errno == EINTR);
  if (got == 0) {
    // A plain 0 would look like the regular end of the range, so an early end of file is turned
    // into a read error.
    errno = EIO;  // the range reaches past the end of its file
    return -1;
  }
  if (got > 0) {
    r.offset += static_cast<uint64_t>(got);
    r.left -= static_cast<uint64_t>(got);
  }
  return got;
}

}  // namespace

extern "C" {

int wqgzip_file_compress(const char* plain, const char* compressed) {
  if (int code = vcstore::fail_point("wqgzip_file_compress")) return code;
  int in, out;
  if (int code = vcstore::open_copy_pair(plain, compressed, 0600, in, out)) return code;
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 16 + MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    close(in);
    close(out);
    return TBS_ST_OUT_OF_MEMORY;
  }
  std::vector<unsigned char> ibuf(kChunk), obuf(kChunk);
  int code = 0;
  // The read that returns 0 bytes still makes one pass, with Z_FINISH, which writes the rest of
  // the stream and the gzip trailer. An empty file therefore becomes a valid gzip file too.
  for (bool done = false; !done && code == 0;) {
    ssize_t got = vcstore::read_some(in, ibuf.data(), ibuf.size());
    if (got < 0) {
      code = tbs_errno2status(errno);
      break;
    }
    done = got == 0;
    z.next_in = ibuf.data();
    z.avail_in = static_cast<uInt>(got);
    // A full output buffer may mean that deflate holds more, so it is called again until it leaves
    // room; only then is the input used up and ibuf free for the next read. The break on a failed
    // write leaves just this inner loop, and the outer one then ends because code is set.
    do {
      z.next_out = obuf.data();
      z.avail_out = kChunk;
      deflate(&z, done ? Z_FINISH : Z_NO_FLUSH);
      if (!vcstore::write_all(out, obuf.data(), kChunk - z.avail_out)) {
        code = tbs_errno2status(errno ? errno : EIO);
        break;
      }
    } while (z.avail_out == 0);
  }
  deflateEnd(&z);
  close(in);
  if (close(out) != 0 && code == 0) code = tbs_errno2status(errno);
  if (code != 0) unlink(vcstore::slash_path(compressed).c_str());
  return code;
}

int wqgzip_file_uncompress(const char* compressed, const char* plain) {
  // The largest value serves as no limit.
  return uncompress_file(compressed, plain, UINT64_MAX);
}

int wqgzip_file_uncompress_limited(const char* compressed, const char* plain, uint64_t limit) {
  return uncompress_file(compressed, plain, limit);
}

int wqgzip_fd_uncompress_range(int in, uint64_t offset, uint64_t size, int out, uint64_t limit, void* buffer,
                               size_t buffer_size, uint64_t* written) {
  uint64_t total = 0;
  int code = 0;
  if (buffer == nullptr || buffer_size < 2) {
    code = TBS_ST_INVALID;
  } else if (!(code = vcstore::fail_point("wqgzip_fd_uncompress_range"))) {
    Range range{in, offset, size};
    unsigned char* half = static_cast<unsigned char*>(buffer);
    // An odd size gives the extra byte to the output half: 64 splits into 32 and 32, 65 into 32
    // and 33. Below 2 the input half would be empty.
    const size_t isize = buffer_size / 2;
    code =
        inflate_into(read_range, &range, out, limit, half, isize, half + isize, buffer_size - isize, &total);
  }
  // Reached on refusal as well, so the caller then gets 0 rather than an unset count.
  if (written != nullptr) *written = total;
  return code;
}

}  // extern "C"
