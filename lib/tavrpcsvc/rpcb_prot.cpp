#include "lib/tavrpcsvc/rpcb_prot.h"

#include <cstdlib>

namespace {

// A stream that only counts what is encoded into it: the length of indirect-call arguments is written before
// the arguments, and a record stream cannot go back to fill it in afterwards.
bool_t count_putlong(XDR *x, const int32_t *) {
  x->x_handy += BYTES_PER_XDR_UNIT;
  return 1;
}
bool_t count_putbytes(XDR *x, const char *, unsigned n) {
  x->x_handy += n;
  return 1;
}
bool_t count_get(XDR *, int32_t *) { return 0; }
bool_t count_getbytes(XDR *, char *, unsigned) { return 0; }
unsigned count_getpos(XDR *x) { return x->x_handy; }
bool_t count_setpos(XDR *, unsigned) { return 0; }
int32_t *count_inline(XDR *, unsigned) { return nullptr; }
void count_destroy(XDR *) {}

const xdr_ops kCountOps = {count_get,    count_putlong, count_getbytes, count_putbytes, count_getpos,
                           count_setpos, count_inline,  count_destroy,  nullptr};

// How many bytes the filter encodes the object into; false when it cannot encode it.
bool encoded_size(xdrproc_t proc, void *object, unsigned *size) {
  XDR x{};
  x.x_op = XDR_ENCODE;
  x.x_ops = &kCountOps;
  if (!proc(&x, object)) return false;
  *size = x.x_handy;
  return true;
}

}  // namespace

bool_t xdr_ks_rpcb(XDR *xdrs, rpcb *objp) {
  return xdr_u_int32_t(xdrs, &objp->r_prog) && xdr_u_int32_t(xdrs, &objp->r_vers) &&
         xdr_string(xdrs, &objp->r_netid, LASTUNSIGNED) && xdr_string(xdrs, &objp->r_addr, LASTUNSIGNED) &&
         xdr_string(xdrs, &objp->r_owner, LASTUNSIGNED);
}

bool_t xdr_ks_rpcblist_ptr(XDR *xdrs, rpcblist_ptr *rp) {
  // Iterative, so that a long list from the wire cannot exhaust the stack.
  if (xdrs->x_op == XDR_FREE) {
    rp__list *node = *rp;
    while (node) {
      rp__list *next = node->rpcb_next;
      xdr_ks_rpcb(xdrs, &node->rpcb_map);
      std::free(node);
      node = next;
    }
    *rp = nullptr;
    return 1;
  }
  rpcblist_ptr *link = rp;
  for (;;) {
    bool_t more = *link != nullptr;
    if (!xdr_bool(xdrs, &more)) return 0;
    if (!more) return 1;
    if (xdrs->x_op == XDR_DECODE) {
      *link = static_cast<rp__list *>(std::calloc(1, sizeof(rp__list)));
      if (!*link) return 0;
    }
    if (!xdr_ks_rpcb(xdrs, &(*link)->rpcb_map)) return 0;
    link = &(*link)->rpcb_next;
  }
}

bool_t xdr_ks_rpcb_rmtcallargs(XDR *xdrs, rpcb_rmtcallargs *objp) {
  if (xdrs->x_op != XDR_ENCODE) return 0;
  unsigned size = 0;
  if (!encoded_size(objp->xdr_args, objp->args_ptr, &size)) return 0;
  return xdr_u_int32_t(xdrs, &objp->prog) && xdr_u_int32_t(xdrs, &objp->vers) &&
         xdr_u_int32_t(xdrs, &objp->proc) && xdr_u_int(xdrs, &size) && objp->xdr_args(xdrs, objp->args_ptr);
}

bool_t xdr_ks_rpcb_rmtcallres(XDR *xdrs, rpcb_rmtcallres *objp) {
  if (!xdr_string(xdrs, &objp->addr, LASTUNSIGNED)) return 0;
  if (xdrs->x_op == XDR_FREE) return 1;
  if (xdrs->x_op == XDR_ENCODE && !encoded_size(objp->xdr_res, objp->results_ptr, &objp->resultslen))
    return 0;
  if (!xdr_u_int(xdrs, &objp->resultslen)) return 0;
  if (xdrs->x_op == XDR_DECODE) {
    long long left = XDR_REMAINING(xdrs);
    if (left >= 0 && objp->resultslen > left) return 0;
  }
  return objp->xdr_res(xdrs, objp->results_ptr);
}

bool_t xdr_ks_netbuf(XDR *xdrs, netbuf *objp) {
  if (!xdr_u_int(xdrs, &objp->maxlen)) return 0;
  char *buf = static_cast<char *>(objp->buf);
  // The bytes may not exceed maxlen; a decoded buffer is allocated to the length the peer sent.
  bool_t ok = xdr_bytes(xdrs, &buf, &objp->len, objp->maxlen);
  objp->buf = buf;
  if (ok && xdrs->x_op == XDR_DECODE) objp->maxlen = objp->len;
  return ok;
}
