// Signals taken by a thread of their own: the orderly stop takes locks and reports, which a signal handler
// must not do.
#ifndef TAVCOMMON_SIGNAL_THREAD_H
#define TAVCOMMON_SIGNAL_THREAD_H

namespace TavCommon {

// Blocks SIGINT and SIGHUP, and SIGTERM and SIGABRT as well when `all_signals`, in the calling thread, and
// starts a thread that waits for them and runs `handler` with the signal number. Must run before any other
// thread exists, so that every later thread inherits the blocked set and no signal is delivered elsewhere.
// False, after "<program>: cannot start the thread that takes signals: <reason>" on standard error (the
// program named by program_name), when the thread cannot be started: the signals would never be taken. The
// thread ends as the process's exit begins: a signal then runs no handler.
bool install_signal_thread(const char* program, bool all_signals, void (*handler)(int signum));

}  // namespace TavCommon

#endif
