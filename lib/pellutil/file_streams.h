// Kesh::ifstream and Kesh::ofstream: narrow-character file streams opened by a Unicode path name. Each owns
// at most one file buffer (none until the first open), installed as the stream's buffer. A failed open leaves
// a buffer over no file: it shows only as is_open being false.
#ifndef KESH_FILE_STREAMS_H
#define KESH_FILE_STREAMS_H

#include <fstream>
#include <istream>
#include <ostream>

#include "lib/pellutil/ustring.h"

namespace Kesh {

// What the two streams share: the file buffer they own and the ways of opening it. `Direction` is the bit
// every open adds to the mode it is given.
template <class Stream, std::ios_base::openmode Direction>
class FileStream : public Stream {
 public:
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;
  virtual ~FileStream();

  // A stream opened a second time first closes and releases the buffer of the first open.
  void open(const UString& path, int mode = Direction);
  void open(const UString& path, unsigned int mode) { open(path, static_cast<int>(mode)); }
  void open(const wchar_t* path, int mode = Direction) { open(UString(path), mode); }
  void open(const wchar_t* path, unsigned int mode) { open(UString(path), static_cast<int>(mode)); }
  bool is_open() const;
  void close();
  // The stream's own buffer; null before the first open.
  std::filebuf* rdbuf() const { return buffer_; }

 protected:
  FileStream() : Stream(nullptr) {}
  FileStream(const UString& path, int mode) : Stream(nullptr) { open(path, mode); }
  FileStream(const wchar_t* path, int mode) : Stream(nullptr) { open(path, mode); }

 private:
  std::filebuf* buffer_ = nullptr;
};

extern template class FileStream<std::istream, std::ios_base::in>;
extern template class FileStream<std::ostream, std::ios_base::out>;

class ifstream : public FileStream<std::istream, std::ios_base::in> {
 public:
  ifstream() = default;
  // The mode gets the bit `in` added.
  ifstream(const UString& path, int mode = std::ios_base::in) : FileStream(path, mode) {}
  ifstream(const wchar_t* path, int mode = std::ios_base::in) : FileStream(path, mode) {}
};

class ofstream : public FileStream<std::ostream, std::ios_base::out> {
 public:
  ofstream() = default;
  // The mode gets the bit `out` added.
  ofstream(const UString& path, int mode = std::ios_base::out) : FileStream(path, mode) {}
  ofstream(const wchar_t* path, int mode = std::ios_base::out) : FileStream(path, mode) {}
};

}  // namespace Kesh

#endif  // KESH_FILE_STREAMS_H
