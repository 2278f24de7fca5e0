/*
 * Streams a file to the client while the reply is being encoded. The arguments give the chunk size
 * and the path; one buffer is then filled and written in a loop until a short read marks the end.
 * Since the leading FALSE goes out before the path is resolved, later failures are reported in the
 * stream, as a TRUE where a chunk's FALSE would stand.
 */
#include "server/tav/wqrpc/messages/get_resp.h"

#include "platform/vcstore/vob/content/vob_ver_data.h"
#include "server/tav/tavrpc/exception_encoder.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/wq_status.h"
#include "server/tav/wqrpc/wqrpc_catalogue.h"

#include "lib/pellutil/tav_exception.h"

#include <errno.h>
#include <stdio.h>

#include <memory>
#include <new>

namespace WqRpc {

namespace {

// TRUE and the exception: the reply ends with it.
bool_t write_failure(XDR* xdrs, const Kesh::TAVException& error) {
  bool_t failed = 1;
  return xdr_bool(xdrs, &failed) && TavRpc::xdr_exception(xdrs, &error);
}

struct FileCloser {
  void operator()(FILE* file) const { fclose(file); }
};

}  // namespace

bool_t GetResp::xdr(XDR* xdrs) {
  if (xdrs->x_op != XDR_ENCODE) return xdrs->x_op == XDR_FREE;
  const int chunk_size = args_.chunk_size();
  // Decoding bounds the size; a reply made from arguments that were not decoded writes nothing.
  if (chunk_size < 1 || chunk_size > GetArgs::MAX_CHUNK_SIZE) return 0;
  // Allocated before anything is written, so running out of memory fails the encoding with no
  // partial reply.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk_size]);
  if (!buffer) return 0;
  bool_t failed = 0;
  if (!xdr_bool(xdrs, &failed)) return 0;
  Kesh::UString path;
  try {
    path = args_.pathname();
  } catch (const Kesh::TAVException& error) {
    return write_failure(xdrs, error);
  }
  std::unique_ptr<FILE, FileCloser> file;
  {
    NativeString native(path);
    // Cleared so that an EACCES left by an earlier call is not taken for the reason this open
    // failed.
    errno = 0;
    file.reset(vob_ver_fopen_data(native.get() != nullptr ? native.get() : ""));
  }
  if (!file) {
    if (errno == EACCES) {
      return write_failure(
          xdrs,
          Kesh::TAVException(REASON_ACCESS_DENIED, Kesh::UMessage(wqrpc_catalogue, MSG_NO_PERMISSION_TO_OPEN),
                             nullptr, nullptr, Kesh::TAVException::TAV_LOG_INFO));
    }
    return write_failure(xdrs, TavRpc::InternalErrorException(Kesh::UString(L"Error opening file"), nullptr));
  }
  for (;;) {
    const size_t count = fread(buffer.get(), 1, static_cast<size_t>(chunk_size), file.get());
    // Tested before the chunk is written: a read cut short by an error would otherwise pass for
    // the last chunk.
    if (ferror(file.get()) && !feof(file.get())) {
      return write_failure(xdrs, Kesh::TAVException(REASON_READ_FAILED, Kesh::UMessage::nil, nullptr, nullptr,
                                                    Kesh::TAVException::TAV_LOG_INFO));
    }
    bool_t more = 0;
    int length = static_cast<int>(count);
    if (!xdr_bool(xdrs, &more) || !xdr_int(xdrs, &length)) return 0;
    if (count > 0 && !xdr_opaque(xdrs, buffer.get(), static_cast<unsigned>(count))) return 0;
    // A short chunk ends the reply: with a chunk size of 4, a 10-byte file goes out as 4, 4 and 2
    // bytes, an 8-byte file as 4, 4 and 0.
    if (count < static_cast<size_t>(chunk_size)) return 1;
  }
}

}  // namespace WqRpc
