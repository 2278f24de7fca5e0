// XDR stream handle and the filter family (RFC 4506).
//
// A filter encodes, decodes or frees one value depending on the stream's direction and returns 1 on success,
// 0 on failure. The filters keep their published names; they have C++ linkage, so they never collide with a
// system ONC RPC library that a program may also load.
#ifndef TAVRPCSVC_XDR_H
#define TAVRPCSVC_XDR_H

#include <sys/time.h>
#include <cstdint>
#include <cstdio>

typedef int bool_t;
typedef int enum_t;

enum xdr_op { XDR_ENCODE = 0, XDR_DECODE = 1, XDR_FREE = 2 };

constexpr unsigned BYTES_PER_XDR_UNIT = 4;
// The largest count or length a filter accepts when the caller gives no limit of its own.
constexpr unsigned LASTUNSIGNED = ~0u;

inline unsigned ks_xdr_rndup(unsigned n) { return (n + BYTES_PER_XDR_UNIT - 1) & ~(BYTES_PER_XDR_UNIT - 1); }

struct XDR;

// Stream operations, in this order. x_remaining is ours: how many bytes are left in the current record
// (memory: the buffer), or -1 when the stream cannot know yet; the filters use it to refuse counts that the
// input cannot hold before they allocate anything.
struct xdr_ops {
  bool_t (*x_getlong)(XDR *, int32_t *);
  bool_t (*x_putlong)(XDR *, const int32_t *);
  bool_t (*x_getbytes)(XDR *, char *, unsigned);
  bool_t (*x_putbytes)(XDR *, const char *, unsigned);
  unsigned (*x_getpostn)(XDR *);
  bool_t (*x_setpostn)(XDR *, unsigned);
  int32_t *(*x_inline)(XDR *, unsigned);
  void (*x_destroy)(XDR *);
  long long (*x_remaining)(XDR *);
};

struct XDR {
  xdr_op x_op;
  const xdr_ops *x_ops;
  void *x_public;
  void *x_private;
  char *x_base;
  unsigned x_handy;
};

// Every filter is called through this type; filters with more arguments than the object are called directly.
typedef bool_t (*xdrproc_t)(XDR *, void *);

template <class T>
inline xdrproc_t ks_xdrproc(bool_t (*filter)(XDR *, T *)) {
  return reinterpret_cast<xdrproc_t>(filter);
}

inline bool_t XDR_GETLONG(XDR *x, int32_t *v) { return x->x_ops->x_getlong(x, v); }
inline bool_t XDR_PUTLONG(XDR *x, const int32_t *v) { return x->x_ops->x_putlong(x, v); }
inline bool_t XDR_GETBYTES(XDR *x, char *b, unsigned n) { return x->x_ops->x_getbytes(x, b, n); }
inline bool_t XDR_PUTBYTES(XDR *x, const char *b, unsigned n) { return x->x_ops->x_putbytes(x, b, n); }
inline unsigned XDR_GETPOS(XDR *x) { return x->x_ops->x_getpostn(x); }
inline bool_t XDR_SETPOS(XDR *x, unsigned p) { return x->x_ops->x_setpostn(x, p); }
inline int32_t *XDR_INLINE(XDR *x, unsigned n) { return x->x_ops->x_inline(x, n); }
inline void XDR_DESTROY(XDR *x) {
  if (x->x_ops && x->x_ops->x_destroy) x->x_ops->x_destroy(x);
}
inline long long XDR_REMAINING(XDR *x) { return x->x_ops->x_remaining ? x->x_ops->x_remaining(x) : -1; }

// Counted opaque data with a limit of 1024 bytes.
constexpr unsigned MAX_NETOBJ_SZ = 1024;
struct netobj {
  unsigned n_len;
  char *n_bytes;
};

struct xdr_discrim {
  int value;
  xdrproc_t proc;
};

bool_t xdr_void(XDR *, void *);
bool_t xdr_int(XDR *, int *);
bool_t xdr_u_int(XDR *, unsigned *);
bool_t xdr_long(XDR *, long *);
bool_t xdr_u_long(XDR *, unsigned long *);
bool_t xdr_int32_t(XDR *, int32_t *);
bool_t xdr_u_int32_t(XDR *, uint32_t *);
bool_t xdr_short(XDR *, short *);
bool_t xdr_u_short(XDR *, unsigned short *);
bool_t xdr_int16_t(XDR *, int16_t *);
bool_t xdr_u_int16_t(XDR *, uint16_t *);
bool_t xdr_char(XDR *, char *);
bool_t xdr_u_char(XDR *, unsigned char *);
bool_t xdr_bool(XDR *, bool_t *);
bool_t xdr_enum(XDR *, enum_t *);
bool_t xdr_int64_t(XDR *, int64_t *);
bool_t xdr_u_int64_t(XDR *, uint64_t *);
bool_t xdr_hyper(XDR *, long long *);
bool_t xdr_u_hyper(XDR *, unsigned long long *);
bool_t xdr_longlong_t(XDR *, long long *);
bool_t xdr_u_longlong_t(XDR *, unsigned long long *);
bool_t xdr_float(XDR *, float *);
bool_t xdr_double(XDR *, double *);
bool_t xdr_timeval(XDR *, struct timeval *);
bool_t xdr_opaque(XDR *, char *bytes, unsigned count);
bool_t xdr_bytes(XDR *, char **pointer, unsigned *length, unsigned max);
bool_t xdr_netobj(XDR *, netobj *);
bool_t xdr_string(XDR *, char **pointer, unsigned max);
bool_t xdr_wrapstring(XDR *, char **pointer);
bool_t xdr_array(XDR *, char **pointer, unsigned *count, unsigned max, unsigned element_size,
                 xdrproc_t element);
bool_t xdr_vector(XDR *, char *base, unsigned count, unsigned element_size, xdrproc_t element);
bool_t xdr_reference(XDR *, char **pointer, unsigned size, xdrproc_t proc);
bool_t xdr_pointer(XDR *, char **pointer, unsigned size, xdrproc_t proc);
bool_t xdr_union(XDR *, enum_t *discriminant, char *unionp, const xdr_discrim *arms, xdrproc_t default_arm);
void xdr_free(xdrproc_t proc, void *object);

#endif  // TAVRPCSVC_XDR_H
