// Client of the port mapper (binder version 2): its records, their filters and the port look-up.
#ifndef TAVRPCSVC_PMAP_CLNT_H
#define TAVRPCSVC_PMAP_CLNT_H

#include <netinet/in.h>

#include <cstdint>

#include "lib/tavrpcsvc/clnt/clnt.h"
#include "lib/tavrpcsvc/xdr/xdr.h"

constexpr uint32_t PMAPPROC_NULL = 0;
constexpr uint32_t PMAPPROC_SET = 1;
constexpr uint32_t PMAPPROC_UNSET = 2;
constexpr uint32_t PMAPPROC_GETPORT = 3;
constexpr uint32_t PMAPPROC_DUMP = 4;
constexpr uint32_t PMAPPROC_CALLIT = 5;

struct pmap {
  uint32_t pm_prog;
  uint32_t pm_vers;
  uint32_t pm_prot;  // 6 TCP, 17 UDP
  uint32_t pm_port;
};

struct pmaplist {
  pmap pml_map;
  pmaplist *pml_next;
};

// Program, version, protocol and port, four unsigned 32-bit words.
bool_t xdr_ks_pmap(XDR *xdrs, pmap *regs);
// A linked list, each element preceded by a boolean "more" and the list ended by false. Decoding allocates
// the elements; the free direction releases them all.
bool_t xdr_ks_pmaplist(XDR *xdrs, pmaplist **rp);
bool_t xdr_ks_pmaplist_ptr(XDR *xdrs, pmaplist **rp);

// Asks the port mapper at port 111 of the address for the port of (program, version, protocol). 0 when
// the call failed (creation status 14 with the call's error) or the program is not registered (status
// 15). The address's port is 0 afterwards.
uint16_t ks_pmap_getport(sockaddr_in *address, uint32_t prog, uint32_t vers, uint32_t protocol);

#endif  // TAVRPCSVC_PMAP_CLNT_H
