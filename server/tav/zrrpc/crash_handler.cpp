#include "server/tav/zrrpc/crash_handler.h"

#include "server/tav/common/crash_faults.h"
#include "server/tav/common/process_end.h"
#include "server/tav/zrrpc/server_settings.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include <dirent.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <stdexcept>

#include "lib/pellutil/critical_section.h"
#include "platform/zrstore/store/store_lock_state.h"

namespace ZrRpc {

namespace {

// One guard on the current thread's stack. An observer frame only reports that a fault passed through it
// (the way a catch-all that rethrows would) and never takes the fault itself.
struct GuardFrame {
  sigjmp_buf jump;
  GuardFrame* previous = nullptr;
  const char* observer_text = nullptr;
};

thread_local GuardFrame* t_guard = nullptr;

std::atomic<int> g_dump_counter{0};
std::atomic<bool> g_top_level_filter{false};
std::atomic<bool> g_handlers_installed{false};

const int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};

// The texts of this file may be written from a signal handler, where stdio could already hold its lock, so
// they are formatted into a local buffer and written with one system call.
void crash_text(const char* format, ...) __attribute__((format(printf, 1, 2)));
void crash_text(const char* format, ...) {
  if (!server_settings().verbose) {
    return;
  }
  char buffer[512];
  va_list args;
  va_start(args, format);
  int n = vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  if (n > 0) {
    ssize_t ignored = ::write(STDERR_FILENO, buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
    (void)ignored;
  }
}

// Formats into a fixed buffer and writes to the dump; remembers whether every write succeeded.
class DumpWriter {
 public:
  explicit DumpWriter(int fd) : fd_(fd) {}

  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n > 0) {
      raw(buffer, std::min(static_cast<size_t>(n), sizeof buffer - 1));
    }
  }

  void raw(const char* bytes, size_t size) {
    while (size > 0) {
      ssize_t n = ::write(fd_, bytes, size);
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n <= 0) {
        ok_ = false;
        error_ = errno;
        return;
      }
      bytes += n;
      size -= static_cast<size_t>(n);
    }
  }

  // Copies a file of /proc into the dump.
  void copy_file(const char* path) {
    int in = ::open(path, O_RDONLY | O_CLOEXEC);
    if (in < 0) {
      line("(%s not readable)\n", path);
      return;
    }
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(in, buffer, sizeof buffer)) > 0) {
      raw(buffer, static_cast<size_t>(n));
    }
    ::close(in);
  }

  int fd() const { return fd_; }
  bool ok() const { return ok_; }
  int error() const { return error_; }

 private:
  int fd_;
  bool ok_ = true;
  int error_ = 0;
};

const char* signal_name(int signum) {
  switch (signum) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    default: return "signal";
  }
}

// Calls a callback for every entry name of a directory, without the allocations of opendir (this runs in
// signal handlers).
template <typename Visit>
void for_each_entry(const char* directory, Visit visit) {
  int fd = ::open(directory, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return;
  }
  alignas(8) char buffer[4096];
  for (;;) {
    long n = syscall(SYS_getdents64, fd, buffer, sizeof buffer);
    if (n <= 0) {
      break;
    }
    for (long offset = 0; offset < n;) {
      const dirent64* entry = reinterpret_cast<const dirent64*>(buffer + offset);
      visit(entry->d_name);
      offset += entry->d_reclen;
    }
  }
  ::close(fd);
}

bool is_dump_name(const char* name) {
  size_t length = strlen(name);
  return length >= 10 && strncmp(name, "zrrpc_", 6) == 0 && strcmp(name + length - 4, ".dmp") == 0;
}

int count_existing_dumps() {
  int count = 0;
  for_each_entry(".", [&](const char* name) {
    if (is_dump_name(name)) {
      ++count;
    }
  });
  return count;
}

void write_registers(DumpWriter& out, const void* context) {
#if defined(__x86_64__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  const greg_t* r = uc->uc_mcontext.gregs;
  out.line("registers:\n");
  out.line("rip=%016llx rsp=%016llx rbp=%016llx eflags=%016llx\n", (unsigned long long)r[REG_RIP],
           (unsigned long long)r[REG_RSP], (unsigned long long)r[REG_RBP], (unsigned long long)r[REG_EFL]);
  out.line("rax=%016llx rbx=%016llx rcx=%016llx rdx=%016llx\n", (unsigned long long)r[REG_RAX],
           (unsigned long long)r[REG_RBX], (unsigned long long)r[REG_RCX], (unsigned long long)r[REG_RDX]);
  out.line("rsi=%016llx rdi=%016llx r8=%016llx r9=%016llx\n", (unsigned long long)r[REG_RSI],
           (unsigned long long)r[REG_RDI], (unsigned long long)r[REG_R8], (unsigned long long)r[REG_R9]);
  out.line("r10=%016llx r11=%016llx r12=%016llx r13=%016llx\n", (unsigned long long)r[REG_R10],
           (unsigned long long)r[REG_R11], (unsigned long long)r[REG_R12], (unsigned long long)r[REG_R13]);
  out.line("r14=%016llx r15=%016llx\n", (unsigned long long)r[REG_R14], (unsigned long long)r[REG_R15]);
#else
  (void)out;
  (void)context;
#endif
}

// The words above the faulting stack pointer, read through /proc/self/mem so that an unreadable stack
// cannot fault again inside the handler.
void write_stack(DumpWriter& out, const void* context) {
#if defined(__x86_64__)
  const ucontext_t* uc = static_cast<const ucontext_t*>(context);
  uint64_t sp = static_cast<uint64_t>(uc->uc_mcontext.gregs[REG_RSP]);
  int mem = ::open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) {
    return;
  }
  uint64_t words[512];
  ssize_t n = pread(mem, words, sizeof words, static_cast<off_t>(sp));
  ::close(mem);
  out.line("stack from %016llx:\n", (unsigned long long)sp);
  for (ssize_t i = 0; i + 1 < n / 8; i += 2) {
    out.line("%016llx: %016llx %016llx\n", (unsigned long long)(sp + 8 * i), (unsigned long long)words[i],
             (unsigned long long)words[i + 1]);
  }
#else
  (void)out;
  (void)context;
#endif
}

void write_descriptors(DumpWriter& out) {
  out.line("open descriptors:\n");
  for_each_entry("/proc/self/fd", [&](const char* name) {
    if (name[0] == '.') {
      return;
    }
    char path[sizeof "/proc/self/fd/" + 256];
    char target[512];
    snprintf(path, sizeof path, "/proc/self/fd/%s", name);
    ssize_t n = readlink(path, target, sizeof target - 1);
    target[n > 0 ? n : 0] = '\0';
    out.line("%s -> %s\n", name, target);
  });
}

void write_threads(DumpWriter& out) {
  out.line("threads:\n");
  for_each_entry("/proc/self/task", [&](const char* name) {
    if (name[0] != '.') {
      out.line("%s\n", name);
    }
  });
}

void write_dump_content(DumpWriter& out, const FaultRecord* fault, bool full) {
  out.line("zrrpc crash dump\n");
  out.line("process: %d\n", static_cast<int>(getpid()));
  out.line("thread: %ld\n", static_cast<long>(syscall(SYS_gettid)));
  out.line("time: %lld\n", static_cast<long long>(time(nullptr)));
  if (fault != nullptr && fault->info != nullptr) {
    out.line("signal: %d (%s) code %d\n", fault->signum, signal_name(fault->signum), fault->info->si_code);
    out.line("fault address: %p\n", fault->info->si_addr);
  } else {
    out.line("signal: none (language exception)\n");
  }
  out.line("backtrace:\n");
  void* frames[64];
  int depth = backtrace(frames, 64);
  backtrace_symbols_fd(frames, depth, out.fd());
  out.line("memory map:\n");
  out.copy_file("/proc/self/maps");
  if (!full) {
    return;
  }
  if (fault != nullptr && fault->context != nullptr) {
    write_registers(out, fault->context);
    write_stack(out, fault->context);
  }
  write_threads(out);
  write_descriptors(out);
  out.line("process status:\n");
  out.copy_file("/proc/self/status");
}

// A fault on a thread without a taking guard ends the process with the signal's own default action, so the
// parent sees the real cause.
void end_with_default_action(int signum, const siginfo_t* info) {
  signal(signum, SIG_DFL);
  if (info == nullptr || info->si_code <= 0) {
    // Sent by kill or raise: returning would not repeat it.
    raise(signum);
  }
}

void fault_handler(int signum, siginfo_t* info, void* context) {
  int saved_errno = errno;
  FaultRecord fault{signum, info, context};
  GuardFrame* frame = t_guard;
  while (frame != nullptr && frame->observer_text != nullptr) {
    crash_text("%s", frame->observer_text);
    frame = frame->previous;
  }
  if (frame != nullptr && on_error_filter(signum, &fault)) {
    siglongjmp(frame->jump, signum);
  }
  if (g_top_level_filter) {
    top_level_exception_filter(&fault);
  }
  end_with_default_action(signum, info);
  errno = saved_errno;
}

[[noreturn]] void unhandled_exception_handler() {
  top_level_exception_filter(nullptr);
  TavCommon::abort_process();
}

// Each thread that runs guarded work gets its own alternate signal stack, so that a stack overflow can
// still be reported; it is released with the thread.
struct AlternateStack {
  void* memory = nullptr;
  ~AlternateStack() {
    if (memory != nullptr) {
      stack_t off{};
      off.ss_flags = SS_DISABLE;
      sigaltstack(&off, nullptr);
      free(memory);
    }
  }
};

void ensure_alternate_stack() {
  static thread_local AlternateStack stack;
  if (stack.memory != nullptr) {
    return;
  }
  const size_t size = 64 * 1024;
  void* memory = malloc(size);
  if (memory == nullptr) {
    return;
  }
  stack_t alt{};
  alt.ss_sp = memory;
  alt.ss_size = size;
  if (sigaltstack(&alt, nullptr) != 0) {
    free(memory);
    return;
  }
  stack.memory = memory;
}

void install_fault_handlers() {
  if (g_handlers_installed.exchange(true)) {
    return;
  }
  // backtrace loads its unwinder on first use; doing that now keeps allocation out of the handler.
  void* frame[1];
  backtrace(frame, 1);
  ensure_alternate_stack();
  struct sigaction action {};
  action.sa_sigaction = fault_handler;
  action.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&action.sa_mask);
  for (int signum : kFaultSignals) {
    sigaction(signum, &action, nullptr);
  }
}

// What follows a handled fault: -on_error 1 ends the process so that the launcher sees a failure.
void after_handled_fault() {
  if (on_error_mode() == 1) {
    TavCommon::abort_process();
  }
}

// The locks the calling thread holds: the store lock of the object model (its entries on this thread, the
// thread's entry mark) and the server's own critical sections.
int locks_held_by_this_thread() {
  return zrstore::store_lock_state().depth + Kesh::CriticalSectionLock::held_by_this_thread();
}

// A fault abandons the work by a jump that runs no destructor: what the work held stays held, and a lock
// held for good (the store lock above all) leaves a server that answers null calls but serves no login and
// no change. Letting it go would not do either: the structure it guards may be half changed. So work that
// faulted while holding a lock ends the process with its dump, as -on_error 1 does, for its service manager
// to start it again; work that held none is abandoned as before.
void after_fault_in_work(int locks_before) {
  if (locks_held_by_this_thread() > locks_before) {
    crash_text("The faulting work held a lock: ending the process\n");
    TavCommon::abort_process();
  }
  after_handled_fault();
}

// The test failures are faults on purpose; the sanitizers must let them reach the hardware.
}  // namespace

void apply_crash_handler_bits(int bits) {
  if (bits & 0x01) {
    crash_text("Adding  SEM_FAILCRITICALERRORS...\n");
  }
  if (bits & 0x02) {
    crash_text("Adding  SEM_NOGPFAULTERRORBOX...\n");
  }
  if (bits & 0x04) {
    crash_text("Adding  SEM_NOOPENFILEERRORBOX...\n");
  }
  // The error-mode flags and the runtime-library settings keep message boxes and fault reporting away on
  // the original platform; here errors already go to standard error, so only their texts remain.
  if (bits & 0x07) {
    crash_text("Setting SEM Flags...\n");
  }
  if (bits & 0x08) {
    crash_text("Setting _set_error_mode(_OUT_TO_STDERR)...\n");
  }
  if (bits & 0x10) {
    crash_text("Setting _set_abort_behavior(0, _CALL_REPORTFAULT)...\n");
  }
  if (bits & 0x20) {
    crash_text("Setting unhandled exception filter...\n");
    g_top_level_filter = true;
    std::set_terminate(unhandled_exception_handler);
  }
  install_fault_handlers();
}

void top_level_exception_filter(const FaultRecord* fault) { write_crash_dump(fault); }

bool on_error_filter(int code, const FaultRecord* fault) {
  (void)code;
  if (on_error_mode() == 2) {
    return false;
  }
  write_crash_dump(fault);
  return true;
}

void write_crash_dump(const FaultRecord* fault) {
  try {
    int level = crash_dump_level();
    if (level <= 0) {
      crash_text("crash dump is disabled\n");
      return;
    }
    int limit = max_crash_dump_count();
    if (limit > 0) {
      int count = count_existing_dumps();
      crash_text("Existing crash count is: %d\n", count);
      if (count >= limit) {
        crash_text(
            "Number of existing crash dumps is equal to or exceeds max limit no crash dump will be "
            "created\n");
        crash_text("Found %d, Max allowed is %d\n", count, limit);
        return;
      }
    }
    int number = ++g_dump_counter;
    char name[64];
    snprintf(name, sizeof name, "zrrpc_%d_%d.dmp", number, static_cast<int>(getpid()));
    // A dump can hold secrets from memory: owner-only, and never through a file or link planted under
    // the name.
    int fd = ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
      crash_text("CreateFile failed: %s. Error: %u \n", name, static_cast<unsigned>(errno));
      return;
    }
    if (level == 2) {
      crash_text("Using Level Two crash settings...\n");
    } else if (level == 1) {
      crash_text("Using Level One crash settings...\n");
    }
    DumpWriter out(fd);
    write_dump_content(out, fault, level == 2);
    if (out.ok()) {
      crash_text("Dump created: %s.\n", name);
    } else {
      crash_text("DumpWriteDump failed. Error: %u \n", static_cast<unsigned>(out.error()));
    }
    ::close(fd);
  } catch (...) {
  }
}

bool run_guarded(void (*work)(void*), void* context) {
  ensure_alternate_stack();
  // The frame does not save the signal mask: that costs a system call per call. The thread's mask, saved
  // once, is put back after a fault instead (the handler ran with the fault's signal blocked).
  static thread_local sigset_t thread_mask;
  static thread_local bool mask_saved = false;
  if (!mask_saved) {
    pthread_sigmask(SIG_SETMASK, nullptr, &thread_mask);
    mask_saved = true;
  }
  GuardFrame frame;
  frame.previous = t_guard;
  const int locks_before = locks_held_by_this_thread();
  if (sigsetjmp(frame.jump, 0) != 0) {
    pthread_sigmask(SIG_SETMASK, &thread_mask, nullptr);
    t_guard = frame.previous;
    after_fault_in_work(locks_before);
    return false;
  }
  t_guard = &frame;
  try {
    work(context);
  } catch (...) {
    t_guard = frame.previous;
    if (!on_error_filter(0, nullptr)) {
      throw;
    }
    after_handled_fault();
    return false;
  }
  t_guard = frame.previous;
  return true;
}

void run_test_crash(int selector) {
  run_guarded([](void* context) { test_crash(*static_cast<int*>(context)); }, &selector);
}

void test_crash(int selector) {
  crash_text("Test Crash Exec...\n");
  static const char kCaught[] = "Test Crash Exec caught Error...\n";
  GuardFrame observer;
  observer.previous = t_guard;
  observer.observer_text = kCaught;
  t_guard = &observer;
  try {
    switch (selector) {
      case 2:
        crash_text("Test TAV Error...\n");
        throw ZRInternalErrorException(Kesh::UString(L"Internal Error Test"), nullptr);
      case 3:
        // The original raised the code of its runtime's own language exceptions; here that is a language
        // exception of no server type.
        crash_text("Test Runtime Error bad...\n");
        throw std::runtime_error("Test Runtime Error bad");
      case 4:
        // An exception code that nothing knows: the nearest fault here is an illegal instruction.
        crash_text("Test Runtime Error good...\n");
        TavCommon::illegal_instruction();
      case 5:
        // A continuable exception has no counterpart; an integer division by zero is the nearest fault.
        crash_text("Test Runtime Error cont...\n");
        TavCommon::divide_by_zero();
        break;
      default:
        crash_text("Test Access Error...\n");
        TavCommon::read_null_pointer();
        break;
    }
  } catch (...) {
    t_guard = observer.previous;
    crash_text("%s", kCaught);
    throw;
  }
  t_guard = observer.previous;
}

}  // namespace ZrRpc
