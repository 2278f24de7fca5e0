// The settings that the program's own options (program_hooks.h) give the login.
#ifndef WQRPC_PROGRAM_SETTINGS_H
#define WQRPC_PROGRAM_SETTINGS_H

namespace WqRpc {

struct ProgramSettings {
  bool no_login = false;  // -nologin N: true when N is 1
  bool debug = false;     // -debug
};

ProgramSettings& program_settings();

}  // namespace WqRpc

#endif
