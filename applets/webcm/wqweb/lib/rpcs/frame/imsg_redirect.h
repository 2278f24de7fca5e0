// ImsgRedirect: a scoped replacement of the message layer's 11 output procedures (imsg.h). Made for an
// operation, it saves the table in force and its user value; set_proc puts one procedure into its working
// table and installs the whole table; its end installs the saved table and user value again, so procedures
// others installed come back exactly as they were.
//
// The table has one user value for every slot, so while the working table is installed that value is the
// redirect itself: a procedure set here finds its operation through operation(), and a slot left alone
// reaches the procedure saved in it with the user value that procedure was installed with.
#ifndef WQWEB_RPCS_IMSG_REDIRECT_H
#define WQWEB_RPCS_IMSG_REDIRECT_H

#include "platform/vcstore/base/imsg.h"

class ImsgRedirect {
 public:
  explicit ImsgRedirect(void* operation);
  virtual ~ImsgRedirect();
  ImsgRedirect(const ImsgRedirect&) = delete;
  ImsgRedirect& operator=(const ImsgRedirect&) = delete;

  // Slot `index` (0 to 10) of the working table; another index changes nothing.
  void set_proc(int index, imsg_output_proc_t proc);
  void* operation() const { return operation_; }
  // The operation of the redirect a procedure received as its user value.
  static void* operation_of(void* user) {
    return user != nullptr ? static_cast<ImsgRedirect*>(user)->operation_ : nullptr;
  }

 private:
  template <int N>
  static void forward(void* user, char* text);

  void* operation_;
  imsg_output_proc_t saved_[IMSG_KIND_COUNT];
  void* saved_user_;
  imsg_output_proc_t procs_[IMSG_KIND_COUNT];
};

#endif  // WQWEB_RPCS_IMSG_REDIRECT_H
