// The handshake line that tells the launching process where the server listens: "port=N;pid=P;" and a line
// end, the only text a server ever writes to standard output; and what must run before it is written.
#ifndef TAVCOMMON_HANDSHAKE_H
#define TAVCOMMON_HANDSHAKE_H

namespace TavCommon {

// Writes the line with the port and this process's id and flushes it, so that it is out before the first
// call can arrive.
void write_handshake(int port);

// The program's name in messages: the last part of its path (argv[0]), "server" without one.
const char* program_name(const char* path);

// Starts the service loop's threads (the worker pool of threaded mode) before the handshake line, which
// tells the launcher the server serves: false, after "<program>: cannot start the N worker threads that
// serve calls: <reason>" on standard error (the program named by program_name), when they cannot all be
// started.
bool start_serving_threads(const char* program);

}  // namespace TavCommon

#endif
