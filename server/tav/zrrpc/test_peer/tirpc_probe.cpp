// Calls one procedure without arguments on a zrrpc server through the system's ONC RPC client library and
// prints the call's status as "status=<clnt_stat>" on standard output. Usage: zrrpc_tirpc_probe HOST PORT
// PROC where HOST is a numeric IPv4 or IPv6 address. Exit status 0 when the call got any answer, 1 otherwise.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <sys/socket.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: %s HOST PORT PROC\n", argv[0]);
    return 2;
  }
  sockaddr_storage address;
  memset(&address, 0, sizeof address);
  socklen_t length = 0;
  unsigned short port = static_cast<unsigned short>(atoi(argv[2]));
  sockaddr_in6* in6 = reinterpret_cast<sockaddr_in6*>(&address);
  sockaddr_in* in4 = reinterpret_cast<sockaddr_in*>(&address);
  if (inet_pton(AF_INET6, argv[1], &in6->sin6_addr) == 1) {
    in6->sin6_family = AF_INET6;
    in6->sin6_port = htons(port);
    length = sizeof *in6;
  } else if (inet_pton(AF_INET, argv[1], &in4->sin_addr) == 1) {
    in4->sin_family = AF_INET;
    in4->sin_port = htons(port);
    length = sizeof *in4;
  } else {
    fprintf(stderr, "not a numeric address: %s\n", argv[1]);
    return 2;
  }
  int fd = socket(address.ss_family, SOCK_STREAM, 0);
  if (fd < 0 || connect(fd, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    perror("connect");
    return 1;
  }
  netbuf remote;
  remote.maxlen = remote.len = length;
  remote.buf = &address;
  CLIENT* client = clnt_vc_create(fd, &remote, 0x20031855, 1, 0, 0);
  if (client == nullptr) {
    clnt_pcreateerror("clnt_vc_create");
    return 1;
  }
  timeval timeout = {10, 0};
  // xdr_void is declared without parameters; the generic function pointer type carries it to the call.
  xdrproc_t no_data = reinterpret_cast<xdrproc_t>(reinterpret_cast<void (*)()>(xdr_void));
  clnt_stat status =
      clnt_call(client, static_cast<rpcproc_t>(atoi(argv[3])), no_data, nullptr, no_data, nullptr, timeout);
  printf("status=%d\n", static_cast<int>(status));
  clnt_destroy(client);
  close(fd);
  return status == RPC_TIMEDOUT || status == RPC_CANTRECV || status == RPC_CANTSEND ? 1 : 0;
}
