// CoreWqStatus: the result of one call into the version-control libraries, as the view-state digest makes
// its calls. A function makes one on its stack under its own full name; while it exists the messages the
// libraries print are collected instead of going out. A call whose result is not 0 ends the function by
// raise_error, which writes the error's text to standard error and throws CoreWqStatusException:
//
//   CoreWqStatus st("WebViewStateDigest::fetch_mtypes");
//   st.set_status(vob_obj_get_mtypes(vob, dbids, n, mtypes));
//   if (st.status() != 0) st.raise_error(__FILE__, __LINE__);
//
// CORE_WQ_CHECK(st, call) is that pattern in one line.
#ifndef WQWEB_RPCS_CORE_WQ_STATUS_H
#define WQWEB_RPCS_CORE_WQ_STATUS_H

#include <string>

#include "platform/vcstore/base/sum_imsg_redirector.h"

class CoreWqStatus {
 public:
  explicit CoreWqStatus(const char* method);
  virtual ~CoreWqStatus() = default;
  CoreWqStatus(const CoreWqStatus&) = delete;
  CoreWqStatus& operator=(const CoreWqStatus&) = delete;

  int status() const { return status_; }
  void set_status(int status) { status_ = status; }
  const std::string& method() const { return method_; }

  // Writes "Core Wiqmar error in method <method> with status <n>(file=<file>, line=<line>)", "imsg text:"
  // and the collected messages to standard error, then throws CoreWqStatusException with them. `file` may be
  // __FILE__: only its last name is kept, so no build folder reaches a client.
  [[noreturn]] void raise_error(const char* file, int line);

 private:
  int status_ = 0;
  std::string method_;
  SUM_ImsgRedirector redirector_;
};

#define CORE_WQ_CHECK(status_object, call)             \
  do {                                                 \
    (status_object).set_status(call);                  \
    if ((status_object).status() != 0) {               \
      (status_object).raise_error(__FILE__, __LINE__); \
    }                                                  \
  } while (0)

#endif  // WQWEB_RPCS_CORE_WQ_STATUS_H
