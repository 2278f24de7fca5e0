// The test hook that delays some change procedures: the waits a client's socket time-outs are tested with.
//
// On its first call the process reads DUVIRAD_TEST_PARM_FILE once and keeps it; without a value every call
// returns at once. When the named file exists it is read on every call, in lines of at most 256 bytes (the
// rest of a longer line is skipped): "KEY=value" sets TIMEOUT_DEFAULT, TIMEOUT_MEDIUM, TIMEOUT_LARGE or
// TIMEOUT_FOREVER to the decimal value (a key without a value reads 0); any other key is logged. A key the
// file no longer names keeps its last value. The wait goes through the stand-in's clock service, so a scaled
// clock (VCSTORE_TIME_SCALE) shortens it. Process-wide state, unguarded: one call at a time.
#ifndef WQRPC_TEST_SOCKET_TIMEOUT_H
#define WQRPC_TEST_SOCKET_TIMEOUT_H

namespace WqRpc {

enum TestTimeoutKind {
  TIMEOUT_KIND_DEFAULT = 0,
  TIMEOUT_KIND_MEDIUM = 1,
  TIMEOUT_KIND_LARGE = 2,
  TIMEOUT_KIND_FOREVER = 3
};

// Waits the time-out of the kind (1 medium, 2 large, 3 forever, anything else default) in seconds, when it is
// 1 or more.
void test_socket_timeout(int kind);

}  // namespace WqRpc

#endif
