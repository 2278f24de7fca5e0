// The process-wide settings of the framework, read from the command line once, before anything else is done,
// and only read afterwards.
#ifndef TAVRPC_TAVRPC_SETTINGS_H
#define TAVRPC_TAVRPC_SETTINGS_H

namespace TavRpc {

struct TavRpcSettings {
  int port = 0;                     // only its low 16 bits are used; 0 = any free port
  const char* team_bin = nullptr;   // logger configuration directory; null = "."
  int worker_threads = 0;           // 0 = not given
  int arm_level = 0;                // 0 to 3, 0 = ARM off
  int ireq_enabled_option = 1;      // -ireq_enabled: requests enabled exactly when it is 1
  bool all_signal_handlers = true;  // cleared by -no_sig_handler: then only SIGINT is handled
  bool logger_wanted = true;        // cleared by -no_yl_logger
  bool just_exit = false;
  int test_crash = 0;
  int on_error = 0;           // 1 = abort when the program's filter chooses the framework's handler
  int win_crash_handler = 0;  // stored; nothing reads it
  bool verbose = false;
  int create_crash_dump = 0;     // stored; nothing reads it
  int max_crash_dump_count = 0;  // stored; nothing reads it
  bool ireq_enabled = true;      // -ireq_enabled, then DUVIRAD_DISABLE_IREQS
};

// The one instance: written by start-up, read by everything else.
TavRpcSettings& tavrpc_settings();

// Reads the options after the program name, left to right; an option the framework does not know is offered
// to `program_option` (the program's hook). The first refusal writes its text to standard error and answers
// false; later arguments are not read.
bool read_tavrpc_options(int argc, char** argv, bool (*program_option)(int argc, char** argv, int* index));

// Applies DUVIRAD_DISABLE_IREQS when it is set: requests are enabled exactly when its value reads (atoi) 0.
void apply_disable_ireqs_setting();

// The accessors the other framework parts use.
bool just_exit_requested();
int on_error_reaction();
bool interaction_requests_enabled();

// Writes a printf-formatted text to standard error and flushes it, only under -verbose. No line end added.
void print_verbose(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace TavRpc

#endif
