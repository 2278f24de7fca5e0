/*
 * Starts the trigger program with one question and waits for it, polling a request file and
 * passing it to a registered procedure on the same thread. The listener's setter fills one
 * process-wide Registration, which hand_over consults at every poll and once more after the wait
 * has ended.
 */
#include "platform/vcstore/vob/types/vob_cb_trig.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/vcstore/base/vcs_clock.h"

extern char** environ;

namespace {

constexpr int k_failure = 1001;
constexpr size_t k_file_size = 1024;

struct Registration {
  vob_cb_trig_action_proc_t proc = nullptr;
  char file[k_file_size] = {};
  int interval_ms = 0;
};

Registration& registration() {
  static Registration r;
  return r;
}

// lstat does not follow links, so a symbolic link counts as present even when its target is
// missing.
bool file_present(const char* file) {
  struct stat st;
  return file[0] != '\0' && lstat(file, &st) == 0;
}

// The registered procedure on the registered file, when both are there and the file exists.
void hand_over(int action) {
  const Registration& r = registration();
  if (r.proc != nullptr && file_present(r.file)) {
    char file[k_file_size];
    std::memcpy(file, r.file, sizeof file);  // the procedure may register anew
    r.proc(action, file);
  }
}

const char* trigger_program() {
  const char* program = std::getenv("VCSTORE_TRIGGER_PROGRAM");
  return program != nullptr && *program != '\0' ? program : VCSTORE_TRIGGER_PROGRAM_DEFAULT;
}

}  // namespace

extern "C" {

int vob_cb_trig_action_listener_set(vob_cb_trig_action_proc_t proc, const char* file, int interval_ms) {
  Registration& r = registration();
  // Cleared before the checks, so a rejected call also drops the earlier registration.
  r = Registration();
  if (proc == nullptr || file == nullptr) {
    return 0;
  }
  // The terminator needs a byte: 1023 characters fit, 1024 do not.
  if (std::strlen(file) >= k_file_size || interval_ms < 1) {
    return k_failure;
  }
  r.proc = proc;
  std::strcpy(r.file, file);
  r.interval_ms = interval_ms;
  return 0;
}

int vob_cb_trig_run(const char* question, int* exit_status) {
  const char* program = trigger_program();
  char* argv[] = {const_cast<char*>(program), const_cast<char*>(question != nullptr ? question : ""),
                  nullptr};
  pid_t pid = 0;
  if (posix_spawn(&pid, program, nullptr, nullptr, argv, environ) != 0) {
    return k_failure;
  }
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    // A result of 0 means the program still runs; an interrupted wait goes round again.
    if (done == pid || (done < 0 && errno != EINTR)) {
      break;
    }
    hand_over(VOB_CB_TRIG_ACTION_REQUEST);
    // Read after the hand-over, so a procedure that registers anew changes the very next sleep.
    // Without a registration 500 applies, a sleep of 0.5.
    const int interval = registration().interval_ms > 0 ? registration().interval_ms : 500;
    vcstore_sleep(interval / 1000.0);
  }
  hand_over(VOB_CB_TRIG_ACTION_LEFT_BEHIND);
  // A program that exits with 3 gives 3; one killed by signal 9 gives 137.
  if (exit_status != nullptr) {
    *exit_status =
        WIFEXITED(status) ? WEXITSTATUS(status) : 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
  }
  return 0;
}

}  // extern "C"
