// Service mode: zrrpc installs itself as the service "ZRRPC_Chart_Server" of the service control manager,
// removes itself, and runs as that service.
#ifndef ZRRPC_SERVICE_MODE_H
#define ZRRPC_SERVICE_MODE_H

namespace ZrRpc {

// Sets the service port from every "-port" of the command line; a missing or refused value ends the
// process with -1 after its message.
void parse_service_port(int argc, char** argv);
int service_port();

void install_service(int argc, char** argv);
void remove_service();
void print_usage();
// The server's main (start_rpc_program), which the service runs with its own command line; the server sets
// it before it reads its options.
using ServiceProgram = int (*)(int argc, char** argv);
void set_service_program(ServiceProgram program);
// Runs the service dispatcher; returns when the service has stopped, or at once outside the manager.
void start_service_dispatcher();

void service_main(int argc, char** argv);
void service_control_handler(unsigned control);

}  // namespace ZrRpc

#endif
