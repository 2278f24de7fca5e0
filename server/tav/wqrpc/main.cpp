/*
 * Starts the RPC server with wqrpc's hooks and returns its result.
 */
#include "server/tav/tavrpc/tavrpc_server.h"
#include "server/tav/wqrpc/program_hooks.h"

int main(int argc, char** argv) { return TavRpc::start_rpc_program(argc, argv, WqRpc::wqrpc_hooks()); }
