// A counted buffer of bytes: the form in which the runtime passes socket addresses.
#ifndef TAVRPCSVC_NETBUF_H
#define TAVRPCSVC_NETBUF_H

struct netbuf {
  unsigned maxlen;
  unsigned len;
  void *buf;
};

#endif  // TAVRPCSVC_NETBUF_H
