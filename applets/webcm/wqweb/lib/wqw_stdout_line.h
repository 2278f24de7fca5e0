// A line on standard output that never makes the process wait. A server's standard output is its launcher's
// handshake pipe; after the handshake the only text written there is the view-state digest's count line.
// A launcher that stops reading must neither stall nor end the server, so the line is dropped whole when the
// pipe has no room for it, when nobody reads it any more, or when standard output is closed.
#ifndef WQWEB_WQW_STDOUT_LINE_H
#define WQWEB_WQW_STDOUT_LINE_H

#include <string>

// True when the whole text went out; false when it was dropped. Texts up to the pipe's atomic size (4096
// bytes) go out whole or not at all.
bool wqw_write_stdout_line(const std::string& text);

#endif  // WQWEB_WQW_STDOUT_LINE_H
