// The flush hook of the interaction-request channel (wqw_interaction_hooks.h): after a question part, one
// "InteractionRequest" part whose body is a keep-alive message padded with a "DUMMY" element of
// WQRC_CGI_BUFFER_SIZE - 1 "x" characters (default 136001; below 1 no filler is ever sent), which pushes the
// question through the buffers between here and the client. The filler text is built on the first call and
// kept for the process; false when it cannot be built (the next call tries again).
#ifndef WQWEB_WQW_KEEPALIVE_FLUSH_H
#define WQWEB_WQW_KEEPALIVE_FLUSH_H

class WQW_RpcResponse;

bool buffer_flush(WQW_RpcResponse* response);

#endif  // WQWEB_WQW_KEEPALIVE_FLUSH_H
