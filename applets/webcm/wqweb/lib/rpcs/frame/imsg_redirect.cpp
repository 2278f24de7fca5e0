/*
 * Puts chosen output procedures in front of those already installed and passes the remaining kinds
 * of message on to them, with the user value they expect.
 */
#include "applets/webcm/wqweb/lib/rpcs/frame/imsg_redirect.h"

// A procedure receives only the user value and the text, not its slot, so each slot needs its own
// instance with the number compiled in.
template <int N>
void ImsgRedirect::forward(void* user, char* text) {
  auto* redirect = static_cast<ImsgRedirect*>(user);
  if (redirect->saved_[N] != nullptr) redirect->saved_[N](redirect->saved_user_, text);
}

ImsgRedirect::ImsgRedirect(void* operation) : operation_(operation), saved_user_(nullptr) {
  imsg_get_redirect_procs(saved_, IMSG_KIND_COUNT, &saved_user_);
  static const imsg_output_proc_t forwards[IMSG_KIND_COUNT] = {forward<0>, forward<1>, forward<2>, forward<3>,
                                                               forward<4>, forward<5>, forward<6>, forward<7>,
                                                               forward<8>, forward<9>, forward<10>};
  // A slot that was empty stays empty instead of getting a forwarder with nothing to call.
  for (int i = 0; i < IMSG_KIND_COUNT; ++i) procs_[i] = saved_[i] != nullptr ? forwards[i] : nullptr;
}

ImsgRedirect::~ImsgRedirect() { imsg_set_redirect_procs(saved_, IMSG_KIND_COUNT, saved_user_); }

void ImsgRedirect::set_proc(int index, imsg_output_proc_t proc) {
  if (index < 0 || index >= IMSG_KIND_COUNT) return;
  procs_[index] = proc;
  imsg_set_redirect_procs(procs_, IMSG_KIND_COUNT, this);
}
