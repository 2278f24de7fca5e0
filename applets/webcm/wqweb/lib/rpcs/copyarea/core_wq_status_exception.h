// CoreWqStatusException: a failed call into the version-control libraries, as CoreWqStatus::raise_error
// throws it: the call's status, the messages the libraries printed meanwhile, and where it happened.
#ifndef WQWEB_RPCS_CORE_WQ_STATUS_EXCEPTION_H
#define WQWEB_RPCS_CORE_WQ_STATUS_EXCEPTION_H

#include <string>

class CoreWqStatusException {
 public:
  CoreWqStatusException(int status, std::string imsg_text, std::string method, std::string file, int line);
  virtual ~CoreWqStatusException() = default;
  CoreWqStatusException(const CoreWqStatusException&) = default;
  CoreWqStatusException& operator=(const CoreWqStatusException&) = default;

  int status() const { return status_; }
  const std::string& imsg_text() const { return imsg_text_; }
  const std::string& method() const { return method_; }
  const std::string& file() const { return file_; }
  int line() const { return line_; }

  // Six lines, each but the last ended by a newline:
  //   Unexpected core WQ error in method <method>
  //     File: <file>
  //     Line: <line>
  //     Status: <status> (<the libraries' text for it>)
  //    IMSG text:
  //   <the collected messages>
  std::string describe() const;

 private:
  int status_;
  std::string imsg_text_;
  std::string method_;
  std::string file_;
  int line_;
};

#endif  // WQWEB_RPCS_CORE_WQ_STATUS_EXCEPTION_H
