#include "lib/tavrpcsvc/xdr/xdr_rec.h"

#include <arpa/inet.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lib/tavrpcsvc/svc/svc_log.h"

namespace {

constexpr uint32_t kLastFragment = 0x80000000u;

struct RecStream {
  void *tcp_handle;
  // Output.
  ks_xdrrec_io_fn writeit;
  ks_xdrrec_gather_fn gather;  // null: every fragment leaves from the buffer
  char *out_base;
  char *out_finger;
  char *out_boundry;
  char *frag_header;  // where the header of the fragment being filled goes
  bool frag_sent;     // a fragment of the current record has left already
  // Input.
  ks_xdrrec_io_fn readit;
  unsigned in_size;
  char *in_base;
  size_t in_mapped;  // bytes of the mapping in_base is, 0 when in_base comes from malloc
  char *in_finger;
  char *in_boundry;
  long long fbtbc;  // bytes of the current fragment not yet consumed
  bool last_frag;
  unsigned sendsize;
  unsigned recvsize;
  // Non-blocking assembly.
  bool nonblock;
  bool in_haveheader;
  uint32_t in_header;
  unsigned in_hdrlen;
  unsigned in_reclen;
  unsigned in_received;
  unsigned in_maxrec;
  bool in_complete;  // a whole record is buffered (and perhaps being decoded)
  bool in_ready;     // ... and not yet handed to the get operations
  // The most bytes of the record being assembled that are held (0: all, until the keep function has been
  // asked), and the bytes of it read and dropped past them.
  ks_xdrrec_keep_fn keep;
  bool in_keep_asked;
  unsigned in_keep;
  unsigned in_dropped;
  // Bytes read past the record being assembled (the start of the next calls), taken before the socket is
  // read again. One read then usually brings a record mark and its record together.
  char *ahead;
  unsigned ahead_pos;
  unsigned ahead_len;
  bool drained;  // the last read of the socket got less than it asked for: nothing more had arrived
  // Bytes one assembly may still read from the socket before it leaves the rest for the next one.
  unsigned reads_left;
  // Told of each change of the input buffer's size; may refuse a growth.
  ks_xdrrec_resize_fn resize_watch;
  // Sticky failures: once the connection failed, every later get or put fails too.
  bool in_failed;
  bool out_failed;
};

RecStream *rec_of(XDR *xdrs) { return static_cast<RecStream *>(xdrs->x_private); }

// The input buffer resized to `size` bytes (and the four spare ones), its leading bytes kept; null when no
// memory. A buffer of a large record is a mapping of its own with huge pages advised, grown by moving its
// pages: a page fault may cost far more than the bytes it brings (tens of microseconds on some virtual
// machines), and growing by copying would fault every page of each larger buffer again. A 64 MiB record
// then takes tens of faults instead of tens of thousands.
constexpr size_t kMapFrom = 4u << 20;
constexpr size_t kHugePage = 2u << 20;

char *resize_input(RecStream *r, size_t size) {
  const size_t bytes = size + sizeof(uint32_t);
  const size_t kept = std::min(bytes, static_cast<size_t>(r->in_size) + sizeof(uint32_t));
  if (bytes < kMapFrom) {
    if (r->in_mapped == 0) return static_cast<char *>(std::realloc(r->in_base, bytes));
    char *fresh = static_cast<char *>(std::malloc(bytes));
    if (!fresh) return nullptr;
    std::memcpy(fresh, r->in_base, kept);
    munmap(r->in_base, r->in_mapped);
    r->in_mapped = 0;
    return fresh;
  }
  const size_t length = (bytes + kHugePage - 1) & ~(kHugePage - 1);
  void *mapped = r->in_mapped != 0
                     ? mremap(r->in_base, r->in_mapped, length, MREMAP_MAYMOVE)
                     : mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return nullptr;
  madvise(mapped, length, MADV_HUGEPAGE);  // advice only
  if (r->in_mapped == 0) {
    std::memcpy(mapped, r->in_base, kept);
    std::free(r->in_base);
  }
  r->in_mapped = length;
  return static_cast<char *>(mapped);
}

void free_input(RecStream *r) {
  if (r->in_mapped != 0) {
    munmap(r->in_base, r->in_mapped);
  } else {
    std::free(r->in_base);
  }
  r->in_base = nullptr;
  r->in_mapped = 0;
}

unsigned fix_buf_size(unsigned s) {
  if (s < 100) s = 4000;
  return (s + 3u) & ~3u;
}

bool flush_out(RecStream *r, bool eor) {
  uint32_t len = static_cast<uint32_t>(r->out_finger - r->frag_header - sizeof(uint32_t));
  uint32_t header = htonl(len | (eor ? kLastFragment : 0u));
  std::memcpy(r->frag_header, &header, sizeof header);
  int total = static_cast<int>(r->out_finger - r->out_base);
  r->out_finger = r->out_base + sizeof(uint32_t);
  r->frag_header = r->out_base;
  if (r->writeit(r->tcp_handle, r->out_base, total) != total) {
    r->out_failed = true;
    return false;
  }
  return true;
}

bool fill_input_buf(RecStream *r) {
  if (r->nonblock || r->in_failed) return false;
  // Refill so that the data keeps its alignment modulo 4, which lets inline hand out word pointers.
  unsigned shift = static_cast<unsigned>(reinterpret_cast<uintptr_t>(r->in_boundry) % sizeof(uint32_t));
  char *where = r->in_base + shift;
  int n = r->readit(r->tcp_handle, where, static_cast<int>(r->in_size));
  if (n <= 0) {
    r->in_failed = true;
    return false;
  }
  r->in_finger = where;
  r->in_boundry = where + n;
  return true;
}

bool get_input_bytes(RecStream *r, char *addr, unsigned len) {
  while (len > 0) {
    unsigned current = static_cast<unsigned>(r->in_boundry - r->in_finger);
    if (current == 0) {
      if (!fill_input_buf(r)) return false;
      continue;
    }
    if (current > len) current = len;
    std::memcpy(addr, r->in_finger, current);
    r->in_finger += current;
    addr += current;
    len -= current;
  }
  return true;
}

bool set_input_fragment(RecStream *r) {
  uint32_t header;
  if (!get_input_bytes(r, reinterpret_cast<char *>(&header), sizeof header)) return false;
  header = ntohl(header);
  if (header == 0) {
    r->in_failed = true;
    return false;
  }
  r->fbtbc = header & ~kLastFragment;
  r->last_frag = (header & kLastFragment) != 0;
  return true;
}

bool skip_input_bytes(RecStream *r, long long cnt) {
  while (cnt > 0) {
    long long current = r->in_boundry - r->in_finger;
    if (current == 0) {
      if (!fill_input_buf(r)) return false;
      continue;
    }
    if (current > cnt) current = cnt;
    r->in_finger += current;
    cnt -= current;
  }
  return true;
}

bool_t rec_getbytes(XDR *xdrs, char *addr, unsigned len) {
  RecStream *r = rec_of(xdrs);
  if (r->in_failed) return 0;
  while (len > 0) {
    if (r->fbtbc == 0) {
      if (r->last_frag || r->nonblock) return 0;
      if (!set_input_fragment(r)) return 0;
      continue;
    }
    unsigned current = r->fbtbc < len ? static_cast<unsigned>(r->fbtbc) : len;
    if (!get_input_bytes(r, addr, current)) return 0;
    addr += current;
    r->fbtbc -= current;
    len -= current;
  }
  return 1;
}

bool_t rec_getlong(XDR *xdrs, int32_t *lp) {
  RecStream *r = rec_of(xdrs);
  uint32_t w;
  if (r->fbtbc >= 4 && r->in_boundry - r->in_finger >= 4 && !r->in_failed) {
    std::memcpy(&w, r->in_finger, sizeof w);
    r->in_finger += sizeof w;
    r->fbtbc -= sizeof w;
  } else if (!rec_getbytes(xdrs, reinterpret_cast<char *>(&w), sizeof w)) {
    return 0;
  }
  *lp = static_cast<int32_t>(ntohl(w));
  return 1;
}

bool_t rec_putlong(XDR *xdrs, const int32_t *lp) {
  RecStream *r = rec_of(xdrs);
  if (r->out_failed) return 0;
  if (r->out_finger + sizeof(int32_t) > r->out_boundry) {
    r->frag_sent = true;
    if (!flush_out(r, false)) return 0;
  }
  uint32_t w = htonl(static_cast<uint32_t>(*lp));
  std::memcpy(r->out_finger, &w, sizeof w);
  r->out_finger += sizeof w;
  return 1;
}

// Fragments sent by one gathered write at most.
constexpr unsigned kGatherFragments = 64;

// Sends the buffered fragment completed by the first bytes of `addr`, then every further whole fragment of
// `addr` that more bytes follow, straight from `addr`, a few dozen fragments to a write; the rest, never more
// than a fragment, is copied into the emptied buffer. The same fragments as the buffer would make: one is
// sent when it is full and another byte is to be written. For a run longer than the room in the buffer.
bool put_gathered(RecStream *r, const char *addr, unsigned len) {
  const unsigned whole = static_cast<unsigned>(r->out_boundry - r->out_base) - sizeof(uint32_t);
  unsigned room = static_cast<unsigned>(r->out_boundry - r->out_finger);
  uint32_t marks[kGatherFragments];
  iovec pieces[2 * kGatherFragments];
  int count = 0;
  unsigned fragments = 0;
  uint32_t header = htonl(static_cast<uint32_t>(r->out_boundry - r->frag_header - sizeof(uint32_t)));
  std::memcpy(r->frag_header, &header, sizeof header);
  pieces[count++] = iovec{r->out_base, static_cast<size_t>(r->out_finger - r->out_base)};
  pieces[count++] = iovec{const_cast<char *>(addr), room};
  addr += room;
  len -= room;
  fragments++;
  r->frag_sent = true;
  r->out_finger = r->out_base + sizeof(uint32_t);
  r->frag_header = r->out_base;
  for (;;) {
    const bool more = len > whole;
    if (fragments == kGatherFragments || (!more && count > 0)) {
      long long total = 0;
      for (int i = 0; i < count; i++) total += static_cast<long long>(pieces[i].iov_len);
      if (r->gather(r->tcp_handle, pieces, count) != total) {
        r->out_failed = true;
        return false;
      }
      count = 0;
      fragments = 0;
    }
    if (!more) break;
    marks[fragments] = htonl(whole);
    pieces[count++] = iovec{&marks[fragments], sizeof(uint32_t)};
    pieces[count++] = iovec{const_cast<char *>(addr), whole};
    addr += whole;
    len -= whole;
    fragments++;
  }
  std::memcpy(r->out_finger, addr, len);
  r->out_finger += len;
  return true;
}

bool_t rec_putbytes(XDR *xdrs, const char *addr, unsigned len) {
  RecStream *r = rec_of(xdrs);
  if (r->out_failed) return 0;
  if (r->gather != nullptr && len > static_cast<unsigned>(r->out_boundry - r->out_finger))
    return put_gathered(r, addr, len);
  while (len > 0) {
    if (r->out_finger == r->out_boundry) {
      r->frag_sent = true;
      if (!flush_out(r, false)) return 0;
    }
    unsigned current = static_cast<unsigned>(r->out_boundry - r->out_finger);
    if (current > len) current = len;
    std::memcpy(r->out_finger, addr, current);
    r->out_finger += current;
    addr += current;
    len -= current;
  }
  return 1;
}

unsigned rec_getpos(XDR *) { return static_cast<unsigned>(-1); }

bool_t rec_setpos(XDR *, unsigned) { return 0; }

int32_t *rec_inline(XDR *xdrs, unsigned len) {
  RecStream *r = rec_of(xdrs);
  char *p = nullptr;
  switch (xdrs->x_op) {
    case XDR_ENCODE:
      if (!r->out_failed && r->out_finger + len <= r->out_boundry) {
        p = r->out_finger;
        if (reinterpret_cast<uintptr_t>(p) % sizeof(int32_t) != 0) return nullptr;
        r->out_finger += len;
      }
      break;
    case XDR_DECODE:
      if (!r->in_failed && len <= r->fbtbc && r->in_finger + len <= r->in_boundry) {
        p = r->in_finger;
        if (reinterpret_cast<uintptr_t>(p) % sizeof(int32_t) != 0) return nullptr;
        r->fbtbc -= len;
        r->in_finger += len;
      }
      break;
    case XDR_FREE: break;
  }
  return reinterpret_cast<int32_t *>(p);
}

void rec_destroy(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  if (!r) return;
  std::free(r->out_base);
  free_input(r);
  std::free(r->ahead);
  std::free(r);
  xdrs->x_private = nullptr;
}

// The rest of the record is known only once its last fragment has begun (always, for an assembled record,
// whose dropped bytes are part of it).
long long rec_remaining(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  if (r->nonblock) return r->fbtbc + r->in_dropped;
  return r->last_frag ? r->fbtbc : -1;
}

const xdr_ops kRecOps = {rec_getlong, rec_putlong, rec_getbytes, rec_putbytes, rec_getpos,
                         rec_setpos,  rec_inline,  rec_destroy,  rec_remaining};

bool_t dead_getlong(XDR *, int32_t *) { return 0; }
bool_t dead_putlong(XDR *, const int32_t *) { return 0; }
bool_t dead_getbytes(XDR *, char *, unsigned) { return 0; }
bool_t dead_putbytes(XDR *, const char *, unsigned) { return 0; }
int32_t *dead_inline(XDR *, unsigned) { return nullptr; }
void dead_destroy(XDR *) {}
long long dead_remaining(XDR *) { return 0; }

const xdr_ops kDeadOps = {dead_getlong, dead_putlong, dead_getbytes, dead_putbytes, rec_getpos,
                          rec_setpos,   dead_inline,  dead_destroy,  dead_remaining};

}  // namespace

void ks_xdrrec_create(XDR *xdrs, unsigned sendsize, unsigned recvsize, void *tcp_handle,
                      ks_xdrrec_io_fn readit, ks_xdrrec_io_fn writeit) {
  xdrs->x_ops = &kDeadOps;
  xdrs->x_private = nullptr;
  xdrs->x_public = nullptr;
  xdrs->x_base = nullptr;
  xdrs->x_handy = 0;
  xdrs->x_op = XDR_ENCODE;
  RecStream *r = static_cast<RecStream *>(std::calloc(1, sizeof(RecStream)));
  if (!r) {
    ks_svc_log("ks_xdrrec_create: out of memory");
    return;
  }
  r->sendsize = sendsize = fix_buf_size(sendsize);
  r->recvsize = recvsize = fix_buf_size(recvsize);
  r->out_base = static_cast<char *>(std::malloc(sendsize));
  if (!r->out_base) {
    ks_svc_log("ks_xdrrec_create: out of memory");
    std::free(r);
    return;
  }
  // Four spare bytes let a refill shift its data to keep the alignment modulo 4.
  r->in_base = static_cast<char *>(std::malloc(recvsize + sizeof(uint32_t)));
  if (!r->in_base) {
    ks_svc_log("ks_xdrrec_create: out of memory");
    std::free(r->out_base);
    std::free(r);
    return;
  }
  r->in_size = recvsize;
  r->tcp_handle = tcp_handle;
  r->readit = readit;
  r->writeit = writeit;
  r->out_finger = r->out_base + sizeof(uint32_t);
  r->out_boundry = r->out_base + sendsize;
  r->frag_header = r->out_base;
  r->frag_sent = false;
  r->in_finger = r->in_boundry = r->in_base;
  r->fbtbc = 0;
  r->last_frag = true;
  xdrs->x_ops = &kRecOps;
  xdrs->x_private = r;
}

void ks_xdrrec_set_gather(XDR *xdrs, ks_xdrrec_gather_fn gather) {
  if (RecStream *r = rec_of(xdrs)) r->gather = gather;
}

bool_t ks_xdrrec_endofrecord(XDR *xdrs, bool_t sendnow) {
  RecStream *r = rec_of(xdrs);
  if (!r || r->out_failed) return 0;
  if (!sendnow && !r->frag_sent && r->out_finger + sizeof(uint32_t) < r->out_boundry) {
    uint32_t len = static_cast<uint32_t>(r->out_finger - r->frag_header - sizeof(uint32_t));
    uint32_t header = htonl(len | kLastFragment);
    std::memcpy(r->frag_header, &header, sizeof header);
    r->frag_header = r->out_finger;
    r->out_finger += sizeof(uint32_t);
    return 1;
  }
  r->frag_sent = false;
  return flush_out(r, true);
}

bool_t ks_xdrrec_abandon_record(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  if (!r) return 0;
  r->out_finger = r->frag_header + sizeof(uint32_t);
  bool clean = !r->frag_sent;
  r->frag_sent = false;
  return clean;
}

bool_t ks_xdrrec_skiprecord(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  if (!r) return 0;
  if (r->nonblock) {
    // An assembled record lies whole in the buffer; what was read beyond it waits for the next assembly.
    r->in_finger = r->in_boundry;
    r->fbtbc = 0;
    r->in_dropped = 0;
    r->last_frag = false;
    return 1;
  }
  while (r->fbtbc > 0 || !r->last_frag) {
    if (!skip_input_bytes(r, r->fbtbc)) return 0;
    r->fbtbc = 0;
    if (!r->last_frag && !set_input_fragment(r)) return 0;
  }
  r->last_frag = false;
  return 1;
}

bool_t ks_xdrrec_eof(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  if (!r) return 1;
  if (r->nonblock) {
    r->in_finger = r->in_boundry;
    r->fbtbc = 0;
    r->in_dropped = 0;
    return 1;
  }
  while (r->fbtbc > 0 || !r->last_frag) {
    if (!skip_input_bytes(r, r->fbtbc)) return 1;
    r->fbtbc = 0;
    if (!r->last_frag && !set_input_fragment(r)) return 1;
  }
  return r->in_finger == r->in_boundry;
}

void ks_xdrrec_set_keep(XDR *xdrs, ks_xdrrec_keep_fn keep) {
  if (RecStream *r = rec_of(xdrs)) r->keep = keep;
}

void ks_xdrrec_set_resize_watch(XDR *xdrs, ks_xdrrec_resize_fn watch) {
  if (RecStream *r = rec_of(xdrs)) r->resize_watch = watch;
}

bool_t ks_xdrrec_setnonblock(XDR *xdrs, int maxrec) {
  RecStream *r = rec_of(xdrs);
  if (!r) return 0;
  r->nonblock = true;
  r->in_maxrec = maxrec > 0 ? static_cast<unsigned>(maxrec) : r->recvsize;
  r->in_complete = true;  // the next assembly starts a fresh record
  return 1;
}

namespace {

constexpr unsigned kAheadSize = 8192;
// The most bytes one assembly reads from the socket. A client that keeps its socket full (a long record in
// tiny fragments, say) gets no more of the loop at a time than this: the rest waits in the socket, which the
// loop sees ready again in its next turn, after the other clients.
constexpr unsigned kMostReadPerAssembly = 1u << 20;

// Up to `len` bytes of what has arrived: first the bytes read ahead, then the socket (0 when nothing is
// there, when `may_read` is false, or when this assembly has read its share). A small request reads a whole
// read-ahead buffer's worth.
int pull(RecStream *r, char *dst, unsigned len, bool may_read) {
  if (r->ahead_pos == r->ahead_len && may_read) {
    if (r->reads_left == 0) {
      r->drained = false;  // more may be waiting
      return 0;
    }
    if (len < kAheadSize && !r->ahead) r->ahead = static_cast<char *>(std::malloc(kAheadSize));
    if (len >= kAheadSize || !r->ahead) {
      int n = r->readit(r->tcp_handle, dst, static_cast<int>(len));
      r->drained = n >= 0 && static_cast<unsigned>(n) < len;
      if (n > 0) r->reads_left -= std::min(r->reads_left, static_cast<unsigned>(n));
      return n;
    }
    int n = r->readit(r->tcp_handle, r->ahead, static_cast<int>(kAheadSize));
    r->drained = n >= 0 && static_cast<unsigned>(n) < kAheadSize;
    if (n <= 0) return n;
    r->reads_left -= std::min(r->reads_left, static_cast<unsigned>(n));
    r->ahead_pos = 0;
    r->ahead_len = static_cast<unsigned>(n);
  }
  unsigned n = std::min(len, r->ahead_len - r->ahead_pos);
  if (n > 0) std::memcpy(dst, r->ahead + r->ahead_pos, n);
  r->ahead_pos += n;
  return static_cast<int>(n);
}

// The bytes of the record being assembled that are held: all of them, or as many as the keep function
// allowed.
unsigned held_length(const RecStream *r) {
  return r->in_keep > 0 && r->in_keep < r->in_reclen ? r->in_keep : r->in_reclen;
}

// The most bytes the input buffer may grow to for the record being assembled: as many as the keep function
// allows, the record's whole length once its last fragment has been announced, else the largest record.
unsigned growth_limit(const RecStream *r) {
  unsigned limit = r->in_maxrec;
  if (r->in_keep > 0 && r->in_keep < limit) limit = r->in_keep;
  if (r->in_haveheader && (r->in_header & kLastFragment) != 0 && r->in_reclen < limit) limit = r->in_reclen;
  return limit;
}

// Makes room for `needed` bytes of the record being assembled. The buffer doubles, so that a record costs
// the same whatever its fragments (growing to each fragment announced would copy a record in 4-byte
// fragments once for every four of its bytes); it grows only when the bytes that arrived fill it, so it
// never holds more than twice what came, and never a length a record mark merely claims. False when the
// watch refused the growth or no memory was left.
bool grow_input(RecStream *r, unsigned needed) {
  if (needed <= r->in_size) return true;
  const unsigned long long size =
      std::min<unsigned long long>(growth_limit(r), std::max<unsigned long long>(2ull * r->in_size, needed));
  if (r->resize_watch && !r->resize_watch(r->tcp_handle, r->in_size, static_cast<size_t>(size))) return false;
  char *grown = resize_input(r, static_cast<size_t>(size));
  if (!grown) {
    // The watch was told of a growth that did not happen: the size it knows goes back.
    if (r->resize_watch) r->resize_watch(r->tcp_handle, static_cast<size_t>(size), r->in_size);
    ks_svc_log("ks_xdrrec_getrec: out of memory");
    return false;
  }
  r->in_base = grown;
  r->in_size = static_cast<unsigned>(size);
  return true;
}

// The input buffer back to the receive size; false, with the buffer unchanged, when it could not shrink.
bool shrink_input(RecStream *r) {
  char *shrunk = resize_input(r, r->recvsize);
  if (!shrunk) return false;
  const size_t from = r->in_size;
  r->in_base = shrunk;
  r->in_size = r->recvsize;
  if (r->resize_watch) r->resize_watch(r->tcp_handle, from, r->in_size);
  return true;
}

// Starts the assembly of a fresh record; a buffer grown for a large record goes back to the receive size.
void start_record(RecStream *r) {
  r->in_complete = false;
  r->in_haveheader = false;
  r->in_hdrlen = 0;
  r->in_reclen = 0;
  r->in_received = 0;
  r->in_keep_asked = false;
  r->in_keep = 0;
  r->in_dropped = 0;
  if (r->in_size > r->recvsize) shrink_input(r);
  r->in_finger = r->in_boundry = r->in_base;
  r->fbtbc = 0;
}

// Bytes dropped in one piece past what a record holds.
constexpr unsigned kDropSize = 16384;

// Asks the keep function once about the record being assembled; it never takes back what is held already.
void ask_keep(RecStream *r) {
  r->in_keep_asked = true;
  const unsigned keep = r->keep(r->tcp_handle, r->in_base, r->in_received);
  r->in_keep = keep > 0 && keep < r->in_received ? r->in_received : keep;
}

// Takes in one pass the fragments that lie whole among the bytes read ahead, that are not a record's last and
// that fit the buffer as it is: a record in tiny fragments (a mark for every four bytes) then costs about
// what its bytes cost, not a trip through the general steps for each mark and each body. Anything else (a
// last fragment, one that needs the buffer to grow or a keep function's answer, a mark to refuse) is left to
// the general steps.
void take_whole_fragments_ahead(RecStream *r) {
  unsigned left = r->ahead_len - r->ahead_pos;
  if (left < sizeof(uint32_t) || r->in_haveheader || r->in_hdrlen != 0 ||
      (r->keep && (!r->in_keep_asked || r->in_keep != 0)))
    return;
  const char *ahead = r->ahead + r->ahead_pos;
  while (left >= sizeof(uint32_t)) {
    uint32_t header;
    std::memcpy(&header, ahead, sizeof header);
    header = ntohl(header);
    const unsigned fraglen = header & ~kLastFragment;
    if ((header & kLastFragment) != 0 || fraglen == 0 || fraglen > left - sizeof header ||
        fraglen > r->in_size - r->in_received || r->in_reclen + fraglen > r->in_maxrec)
      break;
    std::memcpy(r->in_base + r->in_received, ahead + sizeof header, fraglen);
    r->in_reclen += fraglen;
    r->in_received += fraglen;
    ahead += sizeof header + fraglen;
    left -= static_cast<unsigned>(sizeof header) + fraglen;
  }
  r->ahead_pos = r->ahead_len - left;
}

bool fail_assembly(RecStream *r, xprt_stat *statp) {
  r->in_failed = true;
  *statp = XPRT_DIED;
  return false;
}

// Reads what has arrived of the next record without blocking; true once the whole record is buffered.
// Assembles as much of the next record as has arrived; true once it is whole. It returns false only with the
// read-ahead bytes used up, so a caller that then waits on the socket misses nothing. Without `may_read` the
// socket is read only when the last read may have left something there.
bool assemble(RecStream *r, xprt_stat *statp, bool may_read) {
  if (r->in_failed) return fail_assembly(r, statp);
  if (r->in_ready) return true;
  if (r->in_complete) start_record(r);
  r->reads_left = kMostReadPerAssembly;
  for (;;) {
    take_whole_fragments_ahead(r);
    if (!r->in_haveheader) {
      int n = pull(r, reinterpret_cast<char *>(&r->in_header) + r->in_hdrlen,
                   static_cast<unsigned>(sizeof(uint32_t) - r->in_hdrlen), may_read || !r->drained);
      if (n < 0) return fail_assembly(r, statp);
      if (n == 0) {
        *statp = r->in_hdrlen == 0 && r->in_reclen == 0 ? XPRT_IDLE : XPRT_MOREREQS;
        return false;
      }
      r->in_hdrlen += static_cast<unsigned>(n);
      if (r->in_hdrlen < sizeof(uint32_t)) {
        *statp = XPRT_MOREREQS;
        return false;
      }
      r->in_header = ntohl(r->in_header);
      unsigned fraglen = r->in_header & ~kLastFragment;
      // in_reclen and fraglen are below 2^31 each, so the sum cannot wrap.
      if (fraglen == 0 || fraglen > r->in_maxrec || r->in_reclen + fraglen > r->in_maxrec)
        return fail_assembly(r, statp);
      r->in_reclen += fraglen;
      r->in_haveheader = true;
    }
    while (r->in_received + r->in_dropped < r->in_reclen) {
      int n;
      if (r->in_received < held_length(r)) {
        if (r->in_received == r->in_size && !grow_input(r, r->in_received + 1))
          return fail_assembly(r, statp);
        unsigned room = std::min(r->in_size, held_length(r)) - r->in_received;
        // The keep function is asked as soon as the head is in, before more is read for it.
        if (r->keep && !r->in_keep_asked && r->in_received < KS_XDRREC_KEEP_HEAD)
          room = std::min(room, KS_XDRREC_KEEP_HEAD - r->in_received);
        n = pull(r, r->in_base + r->in_received, room, may_read || !r->drained);
        if (n > 0) r->in_received += static_cast<unsigned>(n);
      } else {
        char dropped[kDropSize];
        n = pull(r, dropped, std::min<unsigned>(kDropSize, r->in_reclen - r->in_received - r->in_dropped),
                 may_read || !r->drained);
        if (n > 0) r->in_dropped += static_cast<unsigned>(n);
      }
      if (n < 0) return fail_assembly(r, statp);
      if (n == 0) {
        *statp = XPRT_MOREREQS;
        return false;
      }
      if (r->keep && !r->in_keep_asked && r->in_received >= KS_XDRREC_KEEP_HEAD) ask_keep(r);
    }
    r->in_haveheader = false;
    r->in_hdrlen = 0;
    if (r->in_header & kLastFragment) {
      if (r->keep && !r->in_keep_asked) ask_keep(r);
      r->in_finger = r->in_base;
      r->in_boundry = r->in_base + r->in_received;
      r->fbtbc = r->in_received;
      r->last_frag = true;
      r->in_complete = true;
      r->in_ready = true;
      return true;
    }
  }
}

}  // namespace

bool_t ks_xdrrec_assemble(XDR *xdrs, xprt_stat *statp) {
  RecStream *r = rec_of(xdrs);
  if (!r) {
    *statp = XPRT_DIED;
    return 0;
  }
  return assemble(r, statp, true);
}

bool_t ks_xdrrec_assemble_arrived(XDR *xdrs, xprt_stat *statp) {
  RecStream *r = rec_of(xdrs);
  if (!r) {
    *statp = XPRT_DIED;
    return 0;
  }
  return assemble(r, statp, false);
}

bool_t ks_xdrrec_release_record(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  if (!r || !r->nonblock || !r->in_complete || r->in_ready || r->in_size <= r->recvsize) return 0;
  if (!shrink_input(r)) return 0;
  r->in_finger = r->in_boundry = r->in_base;
  r->fbtbc = 0;
  r->in_dropped = 0;
  return 1;
}

bool_t ks_xdrrec_reread_record(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  // Before the first record nothing has been received; a released record leaves its buffer empty behind
  // the count of bytes it had received.
  if (!r || !r->nonblock || r->in_failed || !r->in_complete || r->in_ready || r->in_received == 0 ||
      r->in_boundry != r->in_base + r->in_received)
    return 0;
  r->in_finger = r->in_base;
  r->fbtbc = r->in_received;
  r->last_frag = true;
  r->in_ready = true;
  return 1;
}

bool_t ks_xdrrec_getrec(XDR *xdrs, xprt_stat *statp) {
  RecStream *r = rec_of(xdrs);
  if (!r) {
    *statp = XPRT_DIED;
    return 0;
  }
  if (!assemble(r, statp, true)) return 0;
  r->in_ready = false;
  return 1;
}

bool_t ks_xdrrec_midrecord(XDR *xdrs) {
  RecStream *r = rec_of(xdrs);
  return r && r->nonblock && !r->in_complete && (r->in_hdrlen > 0 || r->in_reclen > 0);
}

const char *ks_xdrrec_record_bytes(XDR *xdrs, unsigned *length) {
  RecStream *r = rec_of(xdrs);
  if (!r || !r->nonblock) {
    *length = 0;
    return nullptr;
  }
  // A buffer given back keeps its leading bytes: the head stays readable.
  *length = std::min(r->in_received, r->in_size);
  return r->in_base;
}

unsigned ks_xdrrec_midrecord_bytes(XDR *xdrs) {
  return ks_xdrrec_midrecord(xdrs) ? rec_of(xdrs)->in_received + rec_of(xdrs)->in_dropped : 0;
}
