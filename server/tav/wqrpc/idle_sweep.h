// The housekeeping after each call: repository handles that have been idle are closed once more than 300
// seconds (on the clock service, whose setting can make its seconds pass faster) have passed since the last
// close. The first call only starts the count. Only whole seconds are compared.
#ifndef WQRPC_IDLE_SWEEP_H
#define WQRPC_IDLE_SWEEP_H

namespace WqRpc {

class IdleSweep {
 public:
  static constexpr long PERIOD_SECONDS = 300;

  // Given the clock's seconds now: true when the idle handles are due for closing (the close is then
  // counted from now).
  bool due(long now_seconds);

 private:
  bool started_ = false;
  long last_ = 0;
};

// Closes the repository handles no call uses (the idle sweep's and free_idle_resources' close): none while
// a call waits for an interaction answer, as its operation still holds the handles it took, which the
// repository library cannot tell from idle ones.
void close_idle_handles();

}  // namespace WqRpc

#endif
