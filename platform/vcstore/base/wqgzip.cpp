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

int uncompress_file(const char* compressed, const char* plain, uint64_t limit) {
  if (int code = vcstore::fail_point("wqgzip_file_uncompress")) return code;
  int in, out;
  if (int code = vcstore::open_copy_pair(compressed, plain, 0600, in, out)) return code;
  z_stream z{};
  // 16 + MAX_WBITS: the gzip wrapper only.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) {
    close(in);
    close(out);
    return TBS_ST_OUT_OF_MEMORY;
  }
  std::vector<unsigned char> ibuf(kChunk), obuf(kChunk);
  uint64_t total = 0;
  int code = 0;
  int zrc = Z_OK;
  bool input_done = false;
  while (code == 0 && zrc != Z_STREAM_END) {
    if (z.avail_in == 0 && !input_done) {
      ssize_t got = vcstore::read_some(in, ibuf.data(), ibuf.size());
      if (got < 0) {
        code = tbs_errno2status(errno);
        break;
      }
      input_done = got == 0;
      z.next_in = ibuf.data();
      z.avail_in = static_cast<uInt>(got);
    }
    z.next_out = obuf.data();
    z.avail_out = kChunk;
    zrc = inflate(&z, Z_NO_FLUSH);
    if (zrc != Z_OK && zrc != Z_STREAM_END && !(zrc == Z_BUF_ERROR && !input_done)) {
      code = zrc == Z_MEM_ERROR ? TBS_ST_OUT_OF_MEMORY : TBS_ST_INVALID;  // corrupt or cut short
      break;
    }
    size_t produced = kChunk - z.avail_out;
    total += produced;
    if (total > limit) {
      code = TBS_ST_FILE_TOO_LARGE;
      break;
    }
    if (!vcstore::write_all(out, obuf.data(), produced)) code = tbs_errno2status(errno ? errno : EIO);
    if (zrc != Z_STREAM_END && input_done && z.avail_in == 0 && produced == 0) code = TBS_ST_INVALID;
  }
  inflateEnd(&z);
  close(in);
  if (close(out) != 0 && code == 0) code = tbs_errno2status(errno);
  if (code != 0) unlink(vcstore::slash_path(plain).c_str());
  return code;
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
  for (bool done = false; !done && code == 0;) {
    ssize_t got = vcstore::read_some(in, ibuf.data(), ibuf.size());
    if (got < 0) {
      code = tbs_errno2status(errno);
      break;
    }
    done = got == 0;
    z.next_in = ibuf.data();
    z.avail_in = static_cast<uInt>(got);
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
  return uncompress_file(compressed, plain, UINT64_MAX);
}

int wqgzip_file_uncompress_limited(const char* compressed, const char* plain, uint64_t limit) {
  return uncompress_file(compressed, plain, limit);
}

}  // extern "C"
