// What the version-control program gives the framework (server/tav/tavrpc): its initialisation of the
// version-control libraries, its own options and client metering, its procedure table and single-threaded
// answer, its process-identity log lines, the housekeeping after each call and its exit clean-up.
//
// Metering starts on the first option the framework does not know (so a command line of framework options
// alone never starts it); a metering start that fails ends the process with 1.
#ifndef WQRPC_PROGRAM_HOOKS_H
#define WQRPC_PROGRAM_HOOKS_H

#include "server/tav/tavrpc/procedure_entry.h"
#include "server/tav/wqrpc/program_settings.h"

#include "lib/pellutil/ustring.h"

namespace WqRpc {

// The hooks, in the framework's order of first use.
bool parse_program_option(int argc, char** argv, int* index);
bool initialize_program();
int threaded_mode();
void arm_application_name(Kesh::UString& name);
void before_dispatch();
int exception_filter(unsigned code, void* record);
void log_process_identity(const char* label, const char* text);
void after_dispatch();
const char* exception_locale();
// Leaves the metering region, finishes metering and uninitialises COM when it was initialised; registered
// with the libraries' exit processing.
void on_process_exit();

// All of them for start_rpc_program.
const TavRpc::ProgramHooks& wqrpc_hooks();

}  // namespace WqRpc

#endif
