// Thrown by a response stream whose host could not send the bytes written (the client went away). The
// writer stops at once; whoever made the stream catches exactly this and sends nothing more.
#ifndef WQWEB_WQW_RESPONSE_WRITE_ERROR_EXCEPTION_H
#define WQWEB_WQW_RESPONSE_WRITE_ERROR_EXCEPTION_H

#include <exception>

class WQW_ResponseWriteErrorException : public std::exception {
 public:
  const char* what() const noexcept override { return "response write failed"; }
};

#endif  // WQWEB_WQW_RESPONSE_WRITE_ERROR_EXCEPTION_H
