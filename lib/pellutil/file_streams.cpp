#include "lib/pellutil/file_streams.h"

namespace Kesh {

namespace {

void release(std::filebuf*& buffer) {
  if (buffer != nullptr) {
    buffer->close();
    delete buffer;
    buffer = nullptr;
  }
}

}  // namespace

template <class Stream, std::ios_base::openmode Direction>
FileStream<Stream, Direction>::~FileStream() {
  release(buffer_);
}

// The standard file buffer maps the mode (without `ate`) onto the fourteen valid combinations of in, out,
// trunc, app and binary, fails for any other, and with `ate` moves to the end, closing the file when it
// cannot.
template <class Stream, std::ios_base::openmode Direction>
void FileStream<Stream, Direction>::open(const UString& path, int mode) {
  release(buffer_);
  buffer_ = new std::filebuf;
  buffer_->open(path.utf8_str().std_str(), static_cast<std::ios_base::openmode>(mode) | Direction);
  Stream::rdbuf(buffer_);
}

template <class Stream, std::ios_base::openmode Direction>
bool FileStream<Stream, Direction>::is_open() const {
  return buffer_ != nullptr && buffer_->is_open();
}

template <class Stream, std::ios_base::openmode Direction>
void FileStream<Stream, Direction>::close() {
  if (buffer_ != nullptr) buffer_->close();
}

template class FileStream<std::istream, std::ios_base::in>;
template class FileStream<std::ostream, std::ios_base::out>;

}  // namespace Kesh
