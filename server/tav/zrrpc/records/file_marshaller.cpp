/*
 * Copies a file into an XDR stream chunk by chunk through one buffer. marshall opens the file
 * through open, which asks path for a name and so may create a temporary file first. Failures to
 * make, open or read the file become an error item and still count as a written reply, while a bad
 * chunk size, a failed buffer allocation or a failed XDR call on a data item returns 0.
 */
#include "server/tav/zrrpc/records/file_marshaller.h"

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <memory>
#include <new>

#include "lib/pellutil/fileutl.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"

namespace ZrRpc {

namespace {

constexpr const char* kMethod = "FileMarshaller::marshall";
// A read that failed in the middle of the file.
constexpr int REASON_READ_FAILED = 69;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

}  // namespace

const Kesh::UString& FileMarshaller::path() {
  if (path_.empty()) {
    path_ = Kesh::Fileutl::create_tmp_file(0);
  }
  return path_;
}

std::FILE* FileMarshaller::open() { return std::fopen(utf8_text(path()).c_str(), "rb"); }

bool_t FileMarshaller::marshall(XDR* xdrs, int chunk_size) {
  std::unique_ptr<std::FILE, FileCloser> file;
  // open can throw as well as answer null: making the temporary file may raise before fopen runs.
  try {
    file.reset(open());
  } catch (const Kesh::TAVException& failure) {
    return xdr_error_reply(kMethod, xdrs, &failure);
  }
  if (!file) {
    ZRInternalErrorException failure(utext("Could not read attachment"), nullptr);
    return xdr_error_reply(kMethod, xdrs, &failure);
  }
  if (chunk_size < 1 || chunk_size > MAX_TRANSFER_CHUNK_BYTES) {
    return 0;
  }
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[chunk_size]);
  if (!buffer) {
    return 0;
  }
  // A file whose size is a multiple of the chunk size ends with a read of no bytes: the closing empty item.
  for (;;) {
    // fread gives fewer bytes than asked only at the end of the file or on an error, so a short
    // count without an error marks the last item. Ten bytes by four read as 4, 4 and 2.
    const size_t count = std::fread(buffer.get(), 1, static_cast<size_t>(chunk_size), file.get());
    if (count < static_cast<size_t>(chunk_size) && std::ferror(file.get()) && !std::feof(file.get())) {
      Kesh::TAVException failure(REASON_READ_FAILED, Kesh::UMessage());
      return xdr_error_reply(kMethod, xdrs, &failure);
    }
    bool more = false;
    int n = static_cast<int>(count);
    if (!xdr_cpp_bool(xdrs, &more) || !xdr_int(xdrs, &n)) {
      return 0;
    }
    if (n > 0 && !xdr_opaque(xdrs, buffer.get(), static_cast<unsigned>(n))) {
      return 0;
    }
    if (n < chunk_size) {
      return 1;
    }
  }
}

void FileMarshaller::delete_tmp_file() {
  if (!path_.empty()) {
    Kesh::Fileutl::delete_tmp_file(path_);
    path_ = Kesh::UString();
  }
}

}  // namespace ZrRpc
