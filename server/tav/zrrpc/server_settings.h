// Process-wide settings of zrrpc: written once by start-up on the main thread before any worker exists, and
// only read afterwards, so they need no lock.
#ifndef ZRRPC_SERVER_SETTINGS_H
#define ZRRPC_SERVER_SETTINGS_H

namespace ZrRpc {

struct ServerSettings {
  int port = 0;                 // only the low 16 bits are used; 0 = any free port
  int worker_count = 0;         // 0 = the runtime's own default
  int arm_level = 0;            // 0 to 3, 0 = off
  bool signal_handlers = true;  // cleared by -no_sig_handler: then only SIGINT is handled
  bool just_exit = false;
  int test_crash = 0;
  int on_error = 0;            // 1 = abort the process, 2 = pass the fault on, other = abandon the call
  int win_crash_handler = -1;  // every bit set
  bool verbose = false;
  int crash_dump_level = 0;
  int max_crash_dump_count = 10;
  bool upfront_record_ref_validation = false;
  int state_item_wait_ms = 10000;  // how long a call waits for a state item that another call uses
};

// The one instance; start-up writes it, everything else reads it.
ServerSettings& server_settings();

bool just_exit_requested();
int on_error_mode();
int win_crash_handler_bits();
int crash_dump_level();
int max_crash_dump_count();
bool upfront_record_ref_validation_enabled();

}  // namespace ZrRpc

#endif
