// Sends the content of a file inside a reply as a stream of chunks of the size the client chose, and names
// the temporary file such content is first written to.
//
// Stream form: data items {FALSE, int n, n bytes as opaque data when n > 0}, every one but the last holding
// exactly the chunk size; the last holds the rest (n = 0 when the file is empty or its size a multiple of the
// chunk size) and ends the stream. An error item {TRUE, error body} ends the stream instead. There is no
// other end marker and no total length.
#ifndef ZRRPC_FILE_MARSHALLER_H
#define ZRRPC_FILE_MARSHALLER_H

#include "lib/tavrpcsvc/xdr/xdr.h"

#include <cstdio>

#include "lib/pellutil/ustring.h"

namespace ZrRpc {

// The largest chunk a client may ask for: the stream keeps one buffer of that size.
constexpr int MAX_TRANSFER_CHUNK_BYTES = 16 * 1024 * 1024;

class FileMarshaller {
 public:
  FileMarshaller() = default;
  explicit FileMarshaller(const Kesh::UString& path) : path_(path) {}

  // The file's path; when there is none yet, first makes a new temporary file (group 0) and keeps its path.
  // The holder owns a file made here and removes it with delete_tmp_file; destroying the marshaller does not.
  const Kesh::UString& path();
  // The path as it is, without making a file.
  const Kesh::UString& current_path() const { return path_; }
  void set_path(const Kesh::UString& path) { path_ = path; }

  // path() opened for binary reading, or null.
  std::FILE* open();

  // Writes the file as the stream. True when the stream was written, including a stream that ends with an
  // error item (a file that cannot be made, opened or read); false when an XDR primitive failed, which
  // breaks the reply off. The chunk size must lie in 1..MAX_TRANSFER_CHUNK_BYTES.
  bool_t marshall(XDR* xdrs, int chunk_size);

  // Removes the file through the temporary-file service and forgets the path.
  void delete_tmp_file();

 private:
  Kesh::UString path_;
};

}  // namespace ZrRpc

#endif
