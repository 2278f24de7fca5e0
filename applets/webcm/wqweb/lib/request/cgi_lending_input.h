// A request body's source that can lend its bytes where they lie, so that an upload goes from there to its
// file without a copy through a buffer of the reader's. A body stream whose buffer implements it is read
// through it; any other is read with std::istream::read.
#ifndef CGI_LENDING_INPUT_H
#define CGI_LENDING_INPUT_H

#include <cstddef>

class cgi_lending_input {
 public:
  virtual ~cgi_lending_input() = default;
  // Points `data` at up to `most` next bytes of the body and counts them as read; how many (0 at the end).
  // The bytes stay valid until the stream is read again.
  virtual size_t lend(const char** data, size_t most) = 0;
};

#endif
