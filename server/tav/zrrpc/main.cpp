/*
 * Passes the command line on; start_rpc_program's result becomes the exit status.
 */
#include "server/tav/zrrpc/zrrpc_server.h"

int main(int argc, char** argv) { return start_rpc_program(argc, argv); }
