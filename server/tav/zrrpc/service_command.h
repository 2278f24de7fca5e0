// The options that the option loop does not know are offered here (the server hands service_command to
// read_options): the service-mode and single sign-on options, which end the process themselves.
#ifndef ZRRPC_SERVICE_COMMAND_H
#define ZRRPC_SERVICE_COMMAND_H

namespace ZrRpc {

// Handles the argument at `index` when it is one of the service or single sign-on options and ends the
// process; returns false, doing nothing, for any other argument.
bool service_command(int argc, char** argv, int& index);

}  // namespace ZrRpc

#endif
