/*
 * Encodes, decodes and frees C values as XDR data, one function serving all three directions
 * according to the stream's x_op. Scalars travel as one or two 32-bit words; counted data is a
 * length word followed by padded bytes or by elements run through a caller's filter. Decoding into
 * a null pointer allocates memory that a later free pass releases, and a free pass works on memory
 * without touching the stream. Counts from the wire are checked against the caller's limit and the
 * rest of the record before memory is taken; where the stream cannot tell, memory grows with the
 * data.
 */
#include "lib/tavrpcsvc/xdr/xdr.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "lib/tavrpcsvc/svc/svc_log.h"

namespace {

const char kPadding[BYTES_PER_XDR_UNIT] = {0, 0, 0, 0};

// When a stream cannot tell how much of the record is left (a record-marked connection that is still
// receiving), a large count is read into a buffer that grows with the data actually received, so a count
// from the wire never makes us allocate more than about twice what the peer really sent.
constexpr unsigned kGrowthStep = 64 * 1024;

// 1 when `bytes` can still be read from the record, 0 when it certainly cannot, -1 when the stream does not
// know.
int fits_in_record(XDR *xdrs, unsigned long long bytes) {
  long long left = XDR_REMAINING(xdrs);
  if (left < 0) return -1;
  return bytes <= static_cast<unsigned long long>(left) ? 1 : 0;
}

bool_t put_word(XDR *xdrs, uint32_t v) {
  int32_t w = static_cast<int32_t>(v);
  return XDR_PUTLONG(xdrs, &w);
}

// Leaves *v untouched when the stream fails.
bool_t get_word(XDR *xdrs, uint32_t *v) {
  int32_t w;
  if (!XDR_GETLONG(xdrs, &w)) return 0;
  *v = static_cast<uint32_t>(w);
  return 1;
}

// Reads `count` data bytes and their padding into a new buffer of count + extra zeroed bytes, growing it as
// the data arrives. Returns null (and frees what it had) when the data or the memory runs out.
char *read_growing(XDR *xdrs, unsigned count, unsigned extra, const char *who) {
  unsigned long long total = static_cast<unsigned long long>(count) + extra;
  unsigned long long have = 0;
  char *buf = nullptr;
  unsigned done = 0;
  while (done < count) {
    // At most 64 KiB is requested per pass, so a false count costs little before the stream runs
    // dry. With count 200000 and extra 1 the buffer goes 65536, 131072, then 200001 bytes, where
    // doubling is capped by the total.
    unsigned piece = count - done < kGrowthStep ? count - done : kGrowthStep;
    if (done + piece + 0ull > have) {
      unsigned long long want = have ? have * 2 : kGrowthStep;
      if (want > total) want = total;
      if (want < done + piece + 0ull) want = done + piece;
      char *grown = static_cast<char *>(std::realloc(buf, want));
      if (!grown) {
        ks_svc_log("%s: out of memory", who);
        // A failed realloc leaves the old block allocated, so it is released here.
        std::free(buf);
        return nullptr;
      }
      buf = grown;
      have = want;
    }
    if (!XDR_GETBYTES(xdrs, buf + done, piece)) {
      std::free(buf);
      return nullptr;
    }
    done += piece;
  }
  // The loop sizes the buffer for data only, so the extra bytes may still lack room: count 131072
  // with extra 1 leaves the loop with 131072 bytes and needs one more.
  if (have < total) {
    char *grown = static_cast<char *>(std::realloc(buf, total ? total : 1));
    if (!grown) {
      ks_svc_log("%s: out of memory", who);
      std::free(buf);
      return nullptr;
    }
    buf = grown;
  }
  std::memset(buf + count, 0, extra);
  // The outer modulo turns a pad of 4 into 0: count 5 gives 3, count 8 gives 0. The padding must
  // be consumed or the next item would start at the wrong byte.
  unsigned pad = (BYTES_PER_XDR_UNIT - count % BYTES_PER_XDR_UNIT) % BYTES_PER_XDR_UNIT;
  char crud[BYTES_PER_XDR_UNIT];
  if (pad && !XDR_GETBYTES(xdrs, crud, pad)) {
    std::free(buf);
    return nullptr;
  }
  return buf;
}

// Decodes `count` opaque bytes into a new buffer of count + extra zeroed bytes; null on failure.
char *decode_new_buffer(XDR *xdrs, unsigned count, unsigned extra, const char *who) {
  // The padded length is computed in 64 bits, since rounding up a count near the 32-bit maximum
  // would wrap to a small number and pass the check.
  int fits = fits_in_record(xdrs, (count + 3ull) & ~3ull);
  if (fits == 0) return nullptr;
  // With an unknown remainder, counts up to 64 KiB are still allocated at once; only larger ones
  // are grown piece by piece.
  if (fits < 0 && count > kGrowthStep) return read_growing(xdrs, count, extra, who);
  char *buf = static_cast<char *>(std::calloc(1, static_cast<size_t>(count) + extra));
  if (!buf) {
    ks_svc_log("%s: out of memory", who);
    return nullptr;
  }
  if (!xdr_opaque(xdrs, buf, count)) {
    std::free(buf);
    return nullptr;
  }
  return buf;
}

}  // namespace

// Succeeds without touching stream or object. It can stand for an xdr_union arm without data,
// where a null proc would end the table instead.
bool_t xdr_void(XDR *, void *) { return 1; }

bool_t xdr_int32_t(XDR *xdrs, int32_t *ip) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: return XDR_PUTLONG(xdrs, ip);
    case XDR_DECODE: return XDR_GETLONG(xdrs, ip);
    case XDR_FREE: return 1;
  }
  // Reached only when x_op holds none of the three directions; the other switches end in the same
  // way.
  return 0;
}

bool_t xdr_u_int32_t(XDR *xdrs, uint32_t *up) {
  switch (xdrs->x_op) {
    case XDR_ENCODE: return put_word(xdrs, *up);
    case XDR_DECODE: return get_word(xdrs, up);
    case XDR_FREE: return 1;
  }
  return 0;
}

bool_t xdr_int(XDR *xdrs, int *ip) {
  static_assert(sizeof(int) == 4, "int is 32 bits on the wire");
  return xdr_int32_t(xdrs, reinterpret_cast<int32_t *>(ip));
}

bool_t xdr_u_int(XDR *xdrs, unsigned *up) { return xdr_u_int32_t(xdrs, reinterpret_cast<uint32_t *>(up)); }

bool_t xdr_enum(XDR *xdrs, enum_t *ep) { return xdr_int(xdrs, ep); }

// long stays 32 bits on the wire; a value that needs more fails the filter instead of being cut.
bool_t xdr_long(XDR *xdrs, long *lp) {
  int32_t w;
  switch (xdrs->x_op) {
    case XDR_ENCODE:
      // The check comes before the cast, so where long has 64 bits the value 2147483648 fails
      // instead of going out as a negative number.
      if (*lp < INT32_MIN || *lp > INT32_MAX) return 0;
      w = static_cast<int32_t>(*lp);
      return XDR_PUTLONG(xdrs, &w);
    case XDR_DECODE:
      if (!XDR_GETLONG(xdrs, &w)) return 0;
      *lp = w;
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

bool_t xdr_u_long(XDR *xdrs, unsigned long *up) {
  uint32_t w;
  switch (xdrs->x_op) {
    case XDR_ENCODE:
      if (*up > UINT32_MAX) return 0;
      return put_word(xdrs, static_cast<uint32_t>(*up));
    case XDR_DECODE:
      if (!get_word(xdrs, &w)) return 0;
      *up = w;
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

namespace {

// The narrow integer filters: one word on the wire, narrowed on decode.
template <class T>
bool_t narrow_filter(XDR *xdrs, T *p) {
  int32_t w;
  switch (xdrs->x_op) {
    // Signed types are sign-extended and unsigned ones zero-extended: int16_t -1 goes out as
    // 0xFFFFFFFF, uint16_t 65535 as 0x0000FFFF.
    case XDR_ENCODE: w = static_cast<int32_t>(*p); return XDR_PUTLONG(xdrs, &w);
    case XDR_DECODE:
      // Decoding has no range check and the cast keeps the low bits: a word of 70000 read into a
      // uint16_t gives 4464 and still succeeds.
      if (!XDR_GETLONG(xdrs, &w)) return 0;
      *p = static_cast<T>(w);
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

// The 64-bit filters: two words, high half first, so 0x0000000100000002 goes out as 1 and then 2.
// On decode *p is written only after both words have arrived.
template <class T>
bool_t wide_filter(XDR *xdrs, T *p) {
  uint32_t hi, lo;
  switch (xdrs->x_op) {
    case XDR_ENCODE: {
      uint64_t v = static_cast<uint64_t>(*p);
      return put_word(xdrs, static_cast<uint32_t>(v >> 32)) && put_word(xdrs, static_cast<uint32_t>(v));
    }
    case XDR_DECODE:
      if (!get_word(xdrs, &hi) || !get_word(xdrs, &lo)) return 0;
      *p = static_cast<T>((static_cast<uint64_t>(hi) << 32) | lo);
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

}  // namespace

bool_t xdr_short(XDR *xdrs, short *p) { return narrow_filter(xdrs, p); }
bool_t xdr_u_short(XDR *xdrs, unsigned short *p) { return narrow_filter(xdrs, p); }
bool_t xdr_int16_t(XDR *xdrs, int16_t *p) { return narrow_filter(xdrs, p); }
bool_t xdr_u_int16_t(XDR *xdrs, uint16_t *p) { return narrow_filter(xdrs, p); }
bool_t xdr_char(XDR *xdrs, char *p) { return narrow_filter(xdrs, p); }
bool_t xdr_u_char(XDR *xdrs, unsigned char *p) { return narrow_filter(xdrs, p); }

// Normalised both ways: a nonzero value goes out as 1, and a nonzero word comes in as 1.
bool_t xdr_bool(XDR *xdrs, bool_t *bp) {
  int32_t w;
  switch (xdrs->x_op) {
    case XDR_ENCODE: w = *bp ? 1 : 0; return XDR_PUTLONG(xdrs, &w);
    case XDR_DECODE:
      if (!XDR_GETLONG(xdrs, &w)) return 0;
      *bp = w ? 1 : 0;
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

bool_t xdr_int64_t(XDR *xdrs, int64_t *p) { return wide_filter(xdrs, p); }
bool_t xdr_u_int64_t(XDR *xdrs, uint64_t *p) { return wide_filter(xdrs, p); }
bool_t xdr_hyper(XDR *xdrs, long long *p) { return wide_filter(xdrs, p); }
bool_t xdr_u_hyper(XDR *xdrs, unsigned long long *p) { return wide_filter(xdrs, p); }
bool_t xdr_longlong_t(XDR *xdrs, long long *p) { return wide_filter(xdrs, p); }
bool_t xdr_u_longlong_t(XDR *xdrs, unsigned long long *p) { return wide_filter(xdrs, p); }

bool_t xdr_float(XDR *xdrs, float *fp) {
  static_assert(sizeof(float) == 4, "IEEE single");
  uint32_t w;
  switch (xdrs->x_op) {
    // memcpy carries the bit pattern, not a converted number, so 1.0f goes out as 0x3F800000.
    case XDR_ENCODE: std::memcpy(&w, fp, 4); return put_word(xdrs, w);
    case XDR_DECODE:
      if (!get_word(xdrs, &w)) return 0;
      std::memcpy(fp, &w, 4);
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

bool_t xdr_double(XDR *xdrs, double *dp) {
  static_assert(sizeof(double) == 8, "IEEE double");
  uint64_t bits;
  switch (xdrs->x_op) {
    // The 64-bit pattern goes through wide_filter, which sends the word holding sign and exponent
    // first.
    case XDR_ENCODE: std::memcpy(&bits, dp, 8); return wide_filter(xdrs, &bits);
    case XDR_DECODE:
      if (!wide_filter(xdrs, &bits)) return 0;
      std::memcpy(dp, &bits, 8);
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

bool_t xdr_timeval(XDR *xdrs, struct timeval *tv) {
  int32_t sec, usec;
  switch (xdrs->x_op) {
    case XDR_ENCODE:
      // Both fields are checked before either is written, so a value out of range leaves no
      // half-written pair in the stream.
      if (tv->tv_sec < INT32_MIN || tv->tv_sec > INT32_MAX || tv->tv_usec < INT32_MIN ||
          tv->tv_usec > INT32_MAX)
        return 0;
      sec = static_cast<int32_t>(tv->tv_sec);
      usec = static_cast<int32_t>(tv->tv_usec);
      return XDR_PUTLONG(xdrs, &sec) && XDR_PUTLONG(xdrs, &usec);
    case XDR_DECODE:
      if (!XDR_GETLONG(xdrs, &sec) || !XDR_GETLONG(xdrs, &usec)) return 0;
      tv->tv_sec = sec;
      tv->tv_usec = usec;
      return 1;
    case XDR_FREE: return 1;
  }
  return 0;
}

// Fixed-length bytes without a length word; both sides must already know cnt. Five bytes are
// followed by three of padding, zero on encode and read but not checked on decode. A zero count
// never reaches the stream.
bool_t xdr_opaque(XDR *xdrs, char *cp, unsigned cnt) {
  if (cnt == 0) return 1;
  unsigned pad = (BYTES_PER_XDR_UNIT - cnt % BYTES_PER_XDR_UNIT) % BYTES_PER_XDR_UNIT;
  char crud[BYTES_PER_XDR_UNIT];
  switch (xdrs->x_op) {
    case XDR_DECODE:
      if (!XDR_GETBYTES(xdrs, cp, cnt)) return 0;
      return pad == 0 || XDR_GETBYTES(xdrs, crud, pad);
    case XDR_ENCODE:
      if (!XDR_PUTBYTES(xdrs, cp, cnt)) return 0;
      return pad == 0 || XDR_PUTBYTES(xdrs, kPadding, pad);
    case XDR_FREE: return 1;
  }
  return 0;
}

// A length word, then the bytes. When decoding, a null *cpp asks for a new buffer; otherwise the
// caller's buffer must hold maxsize bytes, because the length is checked against nothing else.
bool_t xdr_bytes(XDR *xdrs, char **cpp, unsigned *sizep, unsigned maxsize) {
  char *sp = *cpp;
  if (!xdr_u_int(xdrs, sizep)) return 0;
  unsigned nodesize = *sizep;
  // A free pass skips the limit: xdr_u_int reads nothing then, and *sizep is only what the caller
  // left there.
  if (nodesize > maxsize && xdrs->x_op != XDR_FREE) return 0;
  switch (xdrs->x_op) {
    case XDR_DECODE:
      // An empty value leaves *cpp as it was, so a null pointer with length 0 is a valid result.
      if (nodesize == 0) return 1;
      if (sp == nullptr) {
        sp = decode_new_buffer(xdrs, nodesize, 0, "xdr_bytes");
        // decode_new_buffer has already freed its memory, and *cpp stays null.
        if (!sp) return 0;
        *cpp = sp;
        return 1;
      }
      return xdr_opaque(xdrs, sp, nodesize);
    case XDR_ENCODE: return xdr_opaque(xdrs, sp, nodesize);
    case XDR_FREE:
      std::free(sp);
      *cpp = nullptr;
      return 1;
  }
  return 0;
}

bool_t xdr_netobj(XDR *xdrs, netobj *np) { return xdr_bytes(xdrs, &np->n_bytes, &np->n_len, MAX_NETOBJ_SZ); }

// A length word, then the characters without their terminator. A decode that allocates yields a
// one-byte empty string for length 0, where xdr_bytes would leave the pointer null.
bool_t xdr_string(XDR *xdrs, char **cpp, unsigned maxsize) {
  char *sp = *cpp;
  unsigned size = 0;
  switch (xdrs->x_op) {
    case XDR_FREE:
      if (sp == nullptr) return 1;
      [[fallthrough]];
    case XDR_ENCODE:
      // A null string cannot be encoded; an empty one must be passed as "".
      if (sp == nullptr) return 0;
      {
        size_t len = std::strlen(sp);
        if (len > UINT32_MAX - 1) return 0;
        size = static_cast<unsigned>(len);
      }
      break;
    case XDR_DECODE: break;
  }
  // Writes or reads the length; in a free pass it does nothing and size keeps the strlen result.
  if (!xdr_u_int(xdrs, &size)) return 0;
  if (size > maxsize) return 0;
  // One more byte is needed for the terminator, and size + 1 would wrap to 0. This matters when
  // maxsize is LASTUNSIGNED, as in xdr_wrapstring.
  if (size == UINT32_MAX) return 0;
  switch (xdrs->x_op) {
    case XDR_DECODE:
      if (sp == nullptr) {
        sp = decode_new_buffer(xdrs, size, 1, "xdr_string");
        if (!sp) return 0;
        *cpp = sp;
        return 1;
      }
      // The caller's buffer therefore needs maxsize + 1 bytes. The terminator is placed before the
      // data is read.
      sp[size] = 0;
      return xdr_opaque(xdrs, sp, size);
    case XDR_ENCODE: return xdr_opaque(xdrs, sp, size);
    case XDR_FREE:
      std::free(sp);
      *cpp = nullptr;
      return 1;
  }
  return 0;
}

bool_t xdr_wrapstring(XDR *xdrs, char **cpp) { return xdr_string(xdrs, cpp, LASTUNSIGNED); }

// A count word, then the elements, each run through elproc. A failed decode can leave a partly
// filled array in *addrp, which the caller must release with a free pass.
bool_t xdr_array(XDR *xdrs, char **addrp, unsigned *sizep, unsigned maxsize, unsigned elsize,
                 xdrproc_t elproc) {
  char *target = *addrp;
  if (!xdr_u_int(xdrs, sizep)) return 0;
  unsigned c = *sizep;
  // Keeps c * elsize within 32 bits: with 8-byte elements at most 536870911 are accepted. The test
  // for zero avoids a division by zero.
  if (xdrs->x_op != XDR_FREE && (c > maxsize || (elsize != 0 && LASTUNSIGNED / elsize < c))) return 0;
  size_t nodesize = static_cast<size_t>(c) * elsize;

  // Decoding into a buffer of our own: an element takes at least one XDR unit on the wire, so a count the
  // rest of the record cannot hold is refused before anything is allocated.
  unsigned capacity = c;
  if (target == nullptr) {
    switch (xdrs->x_op) {
      case XDR_DECODE: {
        if (c == 0) return 1;
        int fits = fits_in_record(xdrs, static_cast<unsigned long long>(c) * BYTES_PER_XDR_UNIT);
        if (fits == 0) return 0;
        // With 24-byte elements the first block holds 65536 / 24 = 2730 of them; an element larger
        // than 64 KiB gives 0, which the next line raises to 1.
        if (fits < 0 && nodesize > kGrowthStep) capacity = elsize ? kGrowthStep / elsize : c;
        if (capacity == 0) capacity = 1;
        // Zeroed memory matters: element filters that find a null pointer allocate for themselves,
        // and a free pass after a failure meets nulls in the elements not reached.
        target = static_cast<char *>(std::calloc(capacity, elsize ? elsize : 1));
        if (!target) {
          ks_svc_log("xdr_array: out of memory");
          return 0;
        }
        *addrp = target;
        break;
      }
      case XDR_FREE: return 1;
      case XDR_ENCODE: break;
    }
  }

  bool_t stat = 1;
  for (unsigned i = 0; i < c && stat; i++) {
    if (i == capacity) {
      // Doubles without overflow and ends exactly at c: for c = 7000 the capacity goes 2730, 5460,
      // 7000.
      unsigned grown = capacity > c / 2 ? c : capacity * 2;
      char *bigger = static_cast<char *>(std::realloc(target, static_cast<size_t>(grown) * elsize));
      // The old block is still valid and still in *addrp, so a free pass can release it.
      if (!bigger) {
        ks_svc_log("xdr_array: out of memory");
        stat = 0;
        break;
      }
      // realloc does not clear the added part, and the element filters rely on zeros as in the
      // first block.
      std::memset(bigger + static_cast<size_t>(capacity) * elsize, 0,
                  static_cast<size_t>(grown - capacity) * elsize);
      // The block may have moved, so *addrp is updated at once; a later failure would otherwise
      // leave the caller a stale pointer.
      target = bigger;
      *addrp = target;
      capacity = grown;
    }
    stat = elproc(xdrs, target + static_cast<size_t>(i) * elsize);
  }
  // A free pass walks *sizep elements; after a failed growing decode only `capacity` of them exist.
  if (!stat && capacity < c) *sizep = capacity;

  // The block goes last, since the loop above needed the elements to release what they own.
  if (xdrs->x_op == XDR_FREE) {
    std::free(*addrp);
    *addrp = nullptr;
  }
  return stat;
}

// The count is not put on the wire and nothing is allocated: basep must already hold nelem
// elements.
bool_t xdr_vector(XDR *xdrs, char *basep, unsigned nelem, unsigned elemsize, xdrproc_t xdr_elem) {
  char *elptr = basep;
  for (unsigned i = 0; i < nelem; i++) {
    if (!xdr_elem(xdrs, elptr)) return 0;
    elptr += elemsize;
  }
  return 1;
}

bool_t xdr_reference(XDR *xdrs, char **pp, unsigned size, xdrproc_t proc) {
  char *loc = *pp;
  if (loc == nullptr) {
    switch (xdrs->x_op) {
      case XDR_FREE: return 1;
      case XDR_DECODE:
        // Zeroed for the same reason as in xdr_array. If proc then fails, the block stays in *pp
        // for a free pass.
        loc = static_cast<char *>(std::calloc(1, size ? size : 1));
        if (!loc) {
          ks_svc_log("xdr_reference: out of memory");
          return 0;
        }
        *pp = loc;
        break;
      case XDR_ENCODE: break;
    }
  }
  bool_t stat = proc(xdrs, loc);
  if (xdrs->x_op == XDR_FREE) {
    std::free(loc);
    *pp = nullptr;
  }
  return stat;
}

// An optional object: a boolean word says whether it follows. In a free pass xdr_bool changes
// nothing, so the pointer alone decides.
bool_t xdr_pointer(XDR *xdrs, char **objpp, unsigned obj_size, xdrproc_t xdr_obj) {
  bool_t more_data = *objpp != nullptr;
  if (!xdr_bool(xdrs, &more_data)) return 0;
  if (!more_data) {
    *objpp = nullptr;
    return 1;
  }
  return xdr_reference(xdrs, objpp, obj_size, xdr_obj);
}

// The discriminant goes first, then the first arm whose value matches. The table must end with a
// null proc; without a match or a default arm the filter fails. A free pass reads *dscmp from
// memory, so it must still name the arm that was decoded.
bool_t xdr_union(XDR *xdrs, enum_t *dscmp, char *unp, const xdr_discrim *choices, xdrproc_t dfault) {
  if (!xdr_enum(xdrs, dscmp)) return 0;
  enum_t dscm = *dscmp;
  for (; choices->proc != nullptr; choices++) {
    if (choices->value == dscm) return choices->proc(xdrs, unp);
  }
  return dfault == nullptr ? 0 : dfault(xdrs, unp);
}

// The stream has no operation table, so proc must not call a stream operation when x_op is
// XDR_FREE. The memory of objp itself is not released, only what the filter frees inside it.
void xdr_free(xdrproc_t proc, void *objp) {
  XDR x;
  std::memset(&x, 0, sizeof x);
  x.x_op = XDR_FREE;
  proc(&x, objp);
}
