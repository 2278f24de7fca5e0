// The handshake line that tells the launching process where the server listens: "port=N;pid=P;" and a line
// end, the only text a server ever writes to standard output.
#ifndef TAVCOMMON_HANDSHAKE_H
#define TAVCOMMON_HANDSHAKE_H

namespace TavCommon {

// Writes the line with the port and this process's id and flushes it, so that it is out before the first
// call can arrive.
void write_handshake(int port);

}  // namespace TavCommon

#endif
