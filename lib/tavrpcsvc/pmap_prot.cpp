#include "lib/tavrpcsvc/pmap_clnt.h"

bool_t xdr_ks_pmap(XDR *xdrs, pmap *regs) {
  return xdr_u_int32_t(xdrs, &regs->pm_prog) && xdr_u_int32_t(xdrs, &regs->pm_vers) &&
         xdr_u_int32_t(xdrs, &regs->pm_prot) && xdr_u_int32_t(xdrs, &regs->pm_port);
}

// Walks the list without recursion, so a long list cannot exhaust the stack. When freeing, the next
// element is taken before xdr_reference releases the current one.
bool_t xdr_ks_pmaplist(XDR *xdrs, pmaplist **rp) {
  bool freeing = xdrs->x_op == XDR_FREE;
  pmaplist *next = nullptr;
  for (;;) {
    bool_t more = *rp != nullptr;
    if (!xdr_bool(xdrs, &more)) return 0;
    if (!more) return 1;
    pmaplist *following = freeing ? (*rp)->pml_next : nullptr;
    if (!xdr_reference(xdrs, reinterpret_cast<char **>(rp), sizeof(pmaplist), ks_xdrproc(xdr_ks_pmap)))
      return 0;
    if (freeing) {
      next = following;
      rp = &next;
    } else {
      rp = &(*rp)->pml_next;
    }
  }
}

bool_t xdr_ks_pmaplist_ptr(XDR *xdrs, pmaplist **rp) { return xdr_ks_pmaplist(xdrs, rp); }
