/*
 * Keeps the process-wide settings in a function-local static, built with its defaults on first
 * use. The getters read that instance on every call, so before start-up has written a setting they
 * return its default.
 */
#include "server/tav/zrrpc/server_settings.h"

namespace ZrRpc {

ServerSettings& server_settings() {
  static ServerSettings settings;
  return settings;
}

bool just_exit_requested() { return server_settings().just_exit; }

int on_error_mode() { return server_settings().on_error; }

int win_crash_handler_bits() { return server_settings().win_crash_handler; }

int crash_dump_level() { return server_settings().crash_dump_level; }

int max_crash_dump_count() { return server_settings().max_crash_dump_count; }

bool upfront_record_ref_validation_enabled() { return server_settings().upfront_record_ref_validation; }

}  // namespace ZrRpc
