#include "lib/tavrpcsvc/xdr/xdr_rec.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lib/tavrpcsvc/rpc_msg.h"

#if defined(__SANITIZE_ADDRESS__)
// From the sanitizer runtime's allocator interface.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace {

using Bytes = std::vector<uint8_t>;

// Both ends of a byte connection in memory. Reads hand out at most `piece` bytes at a time; once the input
// is used up a blocking read fails (the peer closed) and a non-blocking one answers "nothing yet", unless
// `closed` is set.
struct Channel {
  Bytes input;
  size_t pos = 0;
  size_t piece = 1u << 20;
  bool nonblocking = false;
  bool closed = false;
  Bytes output;
  int writes = 0;
  int reads = 0;

  static int read(void *h, char *buf, int len) {
    Channel *c = static_cast<Channel *>(h);
    c->reads++;
    size_t left = c->input.size() - c->pos;
    if (left == 0) return c->nonblocking && !c->closed ? 0 : -1;
    size_t n = std::min({left, c->piece, static_cast<size_t>(len)});
    std::memcpy(buf, c->input.data() + c->pos, n);
    c->pos += n;
    return static_cast<int>(n);
  }
  static int write(void *h, char *buf, int len) {
    Channel *c = static_cast<Channel *>(h);
    c->output.insert(c->output.end(), buf, buf + len);
    c->writes++;
    return len;
  }
};

void put_header(Bytes &b, uint32_t len, bool last) {
  uint32_t h = htonl(len | (last ? 0x80000000u : 0u));
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&h);
  b.insert(b.end(), p, p + 4);
}

void put_word(Bytes &b, uint32_t w) {
  w = htonl(w);
  const uint8_t *p = reinterpret_cast<const uint8_t *>(&w);
  b.insert(b.end(), p, p + 4);
}

uint32_t word_at(const Bytes &b, size_t at) {
  uint32_t w;
  std::memcpy(&w, b.data() + at, 4);
  return ntohl(w);
}

// A record split into fragments of the given data sizes.
Bytes fragmented(const Bytes &data, std::vector<size_t> sizes) {
  Bytes out;
  size_t at = 0;
  for (size_t i = 0; i < sizes.size(); i++) {
    put_header(out, static_cast<uint32_t>(sizes[i]), i + 1 == sizes.size());
    out.insert(out.end(), data.begin() + static_cast<long>(at),
               data.begin() + static_cast<long>(at + sizes[i]));
    at += sizes[i];
  }
  return out;
}

struct RecStream {
  XDR x;
  Channel ch;
  RecStream(unsigned send, unsigned recv) {
    ks_xdrrec_create(&x, send, recv, &ch, Channel::read, Channel::write);
  }
  ~RecStream() { XDR_DESTROY(&x); }
  // Assembles until the record is whole, or nothing more is there: one assembly reads at most a mebibyte.
  bool getrec_whole(xprt_stat *stat) {
    for (;;) {
      if (ks_xdrrec_getrec(&x, stat)) return true;
      if (*stat == XPRT_DIED || ch.pos == ch.input.size()) return false;
    }
  }
};

TEST(XdrRecordStream, LongRecordLeavesInFragmentsOfTheSendSize) {
  RecStream s(8192, 8192);
  s.x.x_op = XDR_ENCODE;
  std::vector<char> data(10000, 'd');
  ASSERT_TRUE(XDR_PUTBYTES(&s.x, data.data(), 10000));
  EXPECT_EQ(s.ch.writes, 1);  // the first full fragment has left already
  ASSERT_TRUE(ks_xdrrec_endofrecord(&s.x, 1));
  ASSERT_EQ(s.ch.output.size(), 10000u + 8u);
  EXPECT_EQ(word_at(s.ch.output, 0), 8188u);
  EXPECT_EQ(word_at(s.ch.output, 4 + 8188), 0x80000000u | 1812u);
}

TEST(XdrRecordStream, ShortRecordsMayWaitInTheBufferUntilSentAtOnce) {
  RecStream s(400, 400);
  s.x.x_op = XDR_ENCODE;
  int v = 5;
  ASSERT_TRUE(xdr_int(&s.x, &v));
  ASSERT_TRUE(ks_xdrrec_endofrecord(&s.x, 0));
  EXPECT_EQ(s.ch.writes, 0);
  v = 6;
  ASSERT_TRUE(xdr_int(&s.x, &v));
  ASSERT_TRUE(ks_xdrrec_endofrecord(&s.x, 1));
  EXPECT_EQ(s.ch.writes, 1);
  Bytes want;
  put_header(want, 4, true);
  put_word(want, 5);
  put_header(want, 4, true);
  put_word(want, 6);
  EXPECT_EQ(s.ch.output, want);
}

TEST(XdrRecordStream, SizesBelowOneHundredBecomeTheDefault) {
  RecStream s(10, 10);
  s.x.x_op = XDR_ENCODE;
  std::vector<char> data(3000, 'x');
  ASSERT_TRUE(XDR_PUTBYTES(&s.x, data.data(), 3000));
  EXPECT_EQ(s.ch.writes, 0);  // 4000 bytes of room, not 10
}

TEST(XdrRecordStream, AbandonedRecordLeavesNothingBehind) {
  RecStream s(400, 400);
  s.x.x_op = XDR_ENCODE;
  int v = 1;
  ASSERT_TRUE(xdr_int(&s.x, &v));
  EXPECT_TRUE(ks_xdrrec_abandon_record(&s.x));
  v = 2;
  ASSERT_TRUE(xdr_int(&s.x, &v));
  ASSERT_TRUE(ks_xdrrec_endofrecord(&s.x, 1));
  Bytes want;
  put_header(want, 4, true);
  put_word(want, 2);
  EXPECT_EQ(s.ch.output, want);

  std::vector<char> big(1000, 'b');
  ASSERT_TRUE(XDR_PUTBYTES(&s.x, big.data(), 1000));
  EXPECT_FALSE(ks_xdrrec_abandon_record(&s.x));  // a fragment has left: the peer holds a cut-off record
}

// How a blocking stream reads records laid out in fragments, whatever pieces the bytes arrive in.
struct ReadCase {
  const char *name;
  Bytes wire;
  size_t piece;
  bool decodes;
  std::vector<uint32_t> words;
};

TEST(XdrRecordStream, ReadsWordsAcrossFragmentsAndPieces) {
  Bytes data;
  for (uint32_t w : {1u, 2u, 3u, 0xDEADBEEFu}) put_word(data, w);
  Bytes zero_header;
  put_header(zero_header, 0, false);
  put_word(zero_header, 1);
  Bytes empty_last = fragmented(data, {16});
  empty_last[3] = 16;
  empty_last[0] = 0;  // not last
  put_header(empty_last, 0, true);
  Bytes whole = fragmented(data, {16});
  const ReadCase cases[] = {
      {"one fragment", fragmented(data, {16}), 1u << 20, true, {1, 2, 3, 0xDEADBEEF}},
      {"fragments cutting words", fragmented(data, {3, 6, 1, 6}), 1u << 20, true, {1, 2, 3, 0xDEADBEEF}},
      {"one byte at a time", fragmented(data, {5, 11}), 1, true, {1, 2, 3, 0xDEADBEEF}},
      {"empty last fragment", empty_last, 7, true, {1, 2, 3, 0xDEADBEEF}},
      {"header of zero", zero_header, 1u << 20, false, {1}},
      {"record cut short", Bytes(whole.begin(), whole.end() - 3), 1u << 20, false, {1, 2, 3, 0xDEADBEEF}},
  };
  for (const ReadCase &c : cases) {
    SCOPED_TRACE(c.name);
    RecStream s(100, 100);
    s.ch.input = c.wire;
    s.ch.piece = c.piece;
    s.x.x_op = XDR_DECODE;
    ASSERT_TRUE(ks_xdrrec_skiprecord(&s.x));
    bool ok = true;
    for (uint32_t want : c.words) {
      uint32_t got = 0;
      ok = ok && xdr_u_int32_t(&s.x, &got) && got == want;
    }
    EXPECT_EQ(ok, c.decodes);
  }
}

TEST(XdrRecordStream, RecordEndsAtItsLastFragmentAndTheNextOneFollows) {
  RecStream s(100, 100);
  Bytes a, b;
  put_word(a, 7);
  put_word(a, 8);
  put_word(b, 9);
  s.ch.input = fragmented(a, {8});
  Bytes second = fragmented(b, {4});
  s.ch.input.insert(s.ch.input.end(), second.begin(), second.end());
  s.x.x_op = XDR_DECODE;
  ASSERT_TRUE(ks_xdrrec_skiprecord(&s.x));
  int v = 0;
  ASSERT_TRUE(xdr_int(&s.x, &v));
  EXPECT_EQ(v, 7);
  EXPECT_FALSE(ks_xdrrec_eof(&s.x));  // the second record is buffered already
  ASSERT_TRUE(ks_xdrrec_skiprecord(&s.x));
  ASSERT_TRUE(xdr_int(&s.x, &v));
  EXPECT_EQ(v, 9);
  EXPECT_FALSE(xdr_int(&s.x, &v));  // past the end of the record
  EXPECT_TRUE(ks_xdrrec_eof(&s.x));
}

TEST(XdrRecordStream, CountFromTheWireDoesNotAllocateWhatThePeerNeverSends) {
  // A string that claims almost 2 GB, in a fragment that is not the last one, followed by the end of input:
  // decoding fails after reading what there is, without ever asking for the claimed size.
  RecStream s(100, 100);
  Bytes data;
  put_word(data, 0x7FFFFFF0);
  for (int i = 0; i < 100; i++) put_word(data, 0x41414141);
  s.ch.input = fragmented(data, {data.size(), 0});
  s.ch.input.resize(s.ch.input.size() - 4);  // drop the final header: the record never ends
  s.x.x_op = XDR_DECODE;
  ks_xdrrec_skiprecord(&s.x);
  char *p = nullptr;
  EXPECT_FALSE(xdr_wrapstring(&s.x, &p));
  EXPECT_EQ(p, nullptr);

  // The same count inside the last fragment is refused from the fragment's length alone.
  RecStream t(100, 100);
  t.ch.input = fragmented(data, {data.size()});
  t.x.x_op = XDR_DECODE;
  ks_xdrrec_skiprecord(&t.x);
  EXPECT_FALSE(xdr_wrapstring(&t.x, &p));
  EXPECT_EQ(p, nullptr);
  EXPECT_LT(t.ch.pos, t.ch.input.size());  // refused without reading the rest of the record
}

TEST(XdrRecordStream, LargeStringAcrossManyFragmentsStillDecodes) {
  RecStream s(100, 100);
  std::string text(200000, 'q');
  Bytes data;
  put_word(data, static_cast<uint32_t>(text.size()));
  data.insert(data.end(), text.begin(), text.end());
  std::vector<size_t> sizes(data.size() / 1000, 1000);
  sizes.push_back(data.size() % 1000);
  s.ch.input = fragmented(data, sizes);
  s.x.x_op = XDR_DECODE;
  ks_xdrrec_skiprecord(&s.x);
  char *p = nullptr;
  ASSERT_TRUE(xdr_wrapstring(&s.x, &p));
  EXPECT_EQ(std::string(p), text);
  std::free(p);
}

// Non-blocking assembly: status after each piece, and the whole record once it is complete.
TEST(XdrRecordStream, NonBlockingAssemblyWaitsForTheWholeRecord) {
  Bytes data;
  for (uint32_t w = 1; w <= 10; w++) put_word(data, w);
  Bytes wire = fragmented(data, {13, 27});
  RecStream s(100, 100);
  s.ch.nonblocking = true;
  ASSERT_TRUE(ks_xdrrec_setnonblock(&s.x, 1000));
  xprt_stat stat = XPRT_IDLE;
  size_t fed = 0;
  bool complete = false;
  while (!complete) {
    ASSERT_LT(fed, wire.size()) << "record never completed";
    s.ch.input.push_back(wire[fed++]);
    complete = ks_xdrrec_getrec(&s.x, &stat);
    if (!complete) {
      ASSERT_EQ(stat, XPRT_MOREREQS) << "after byte " << fed;
    }
  }
  EXPECT_EQ(fed, wire.size());
  s.x.x_op = XDR_DECODE;
  for (uint32_t w = 1; w <= 10; w++) {
    uint32_t got;
    ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
    EXPECT_EQ(got, w);
  }
  uint32_t extra;
  EXPECT_FALSE(xdr_u_int32_t(&s.x, &extra));
  // Nothing more has arrived: the next assembly is idle, not dead.
  EXPECT_FALSE(ks_xdrrec_getrec(&s.x, &stat));
  EXPECT_EQ(stat, XPRT_IDLE);
}

// Two calls sent back to back arrive in one read; the second is served from what was read ahead, and once a
// read came back short the check after a call reads nothing more.
TEST(XdrRecordStream, RecordsThatArriveTogetherNeedOneRead) {
  RecStream s(100, 100);
  s.ch.nonblocking = true;
  ASSERT_TRUE(ks_xdrrec_setnonblock(&s.x, 1000));
  for (uint32_t rec = 1; rec <= 2; rec++) {
    Bytes data;
    for (uint32_t w = 0; w < 3; w++) put_word(data, rec * 10 + w);
    Bytes wire = fragmented(data, {12});
    s.ch.input.insert(s.ch.input.end(), wire.begin(), wire.end());
  }
  xprt_stat stat = XPRT_IDLE;
  for (uint32_t rec = 1; rec <= 2; rec++) {
    SCOPED_TRACE(rec);
    if (rec == 2) {
      ASSERT_TRUE(ks_xdrrec_assemble_arrived(&s.x, &stat));
    }
    ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
    s.x.x_op = XDR_DECODE;
    for (uint32_t w = 0; w < 3; w++) {
      uint32_t got = 0;
      ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
      EXPECT_EQ(got, rec * 10 + w);
    }
    uint32_t extra;
    EXPECT_FALSE(xdr_u_int32_t(&s.x, &extra));
  }
  EXPECT_EQ(s.ch.reads, 1);
  // The read was short, so the check after the call does not read again.
  EXPECT_FALSE(ks_xdrrec_assemble_arrived(&s.x, &stat));
  EXPECT_EQ(stat, XPRT_IDLE);
  EXPECT_EQ(s.ch.reads, 1);
  // A record cut by the read-ahead: the rest is read when the caller asks after a wake-up.
  Bytes data;
  put_word(data, 99);
  Bytes wire = fragmented(data, {4});
  s.ch.input.insert(s.ch.input.end(), wire.begin(), wire.begin() + 6);
  EXPECT_FALSE(ks_xdrrec_getrec(&s.x, &stat));
  EXPECT_EQ(stat, XPRT_MOREREQS);
  s.ch.input.insert(s.ch.input.end(), wire.begin() + 6, wire.end());
  ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
  s.x.x_op = XDR_DECODE;
  uint32_t got = 0;
  ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
  EXPECT_EQ(got, 99u);
}

TEST(XdrRecordStream, NonBlockingAssemblyRefusesBadHeaders) {
  struct Case {
    const char *name;
    Bytes wire;
    bool closed;
  };
  Bytes small(8, 1);
  Bytes big(1001, 2);
  Bytes zero;
  put_header(zero, 0, true);
  Bytes cut = fragmented(small, {8});
  cut.resize(6);
  const Case cases[] = {
      {"record over the largest size", fragmented(big, {1001}), false},
      {"fragments adding up over the largest size", fragmented(big, {600, 401}), false},
      {"fragment of length zero", zero, false},
      {"peer closed inside the record", cut, true},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    RecStream s(100, 100);
    s.ch.nonblocking = true;
    s.ch.closed = c.closed;
    s.ch.input = c.wire;
    ks_xdrrec_setnonblock(&s.x, 1000);
    xprt_stat stat = XPRT_IDLE;
    EXPECT_FALSE(ks_xdrrec_getrec(&s.x, &stat));
    EXPECT_EQ(stat, XPRT_DIED);
  }
}

// One step of writing records: a word, a run of bytes (of the given length) or the end of a record (sent at
// once or allowed to wait in the buffer).
struct PutStep {
  enum Kind { Word, Run, End, EndAtOnce } kind;
  unsigned length;
};

// What a record stream sends for `steps` with send size `send`, with gathered writes or without; `writes`
// counts the writes.
Bytes sent_for(const std::vector<PutStep> &steps, unsigned send, bool gathered, int *writes = nullptr) {
  struct Gathering {
    static int gather(void *h, iovec *pieces, int count) {
      Channel *c = static_cast<Channel *>(h);
      int total = 0;
      for (int i = 0; i < count; i++) {
        const char *p = static_cast<const char *>(pieces[i].iov_base);
        c->output.insert(c->output.end(), p, p + pieces[i].iov_len);
        total += static_cast<int>(pieces[i].iov_len);
      }
      c->writes++;
      return total;
    }
  };
  RecStream s(send, send);
  if (gathered) ks_xdrrec_set_gather(&s.x, Gathering::gather);
  s.x.x_op = XDR_ENCODE;
  uint32_t next = 0;
  for (const PutStep &step : steps) {
    switch (step.kind) {
      case PutStep::Word: {
        int32_t w = static_cast<int32_t>(next++);
        EXPECT_TRUE(XDR_PUTLONG(&s.x, &w));
        break;
      }
      case PutStep::Run: {
        std::string run(step.length, '\0');
        for (char &c : run) c = static_cast<char>(next++ * 131u >> 3);
        EXPECT_TRUE(XDR_PUTBYTES(&s.x, run.data(), step.length));
        break;
      }
      case PutStep::End: EXPECT_TRUE(ks_xdrrec_endofrecord(&s.x, 0)); break;
      case PutStep::EndAtOnce: EXPECT_TRUE(ks_xdrrec_endofrecord(&s.x, 1)); break;
    }
  }
  if (writes != nullptr) *writes = s.ch.writes;
  return s.ch.output;
}

// Long runs sent straight from the caller's bytes make the very fragments the buffer makes: runs that fill
// the room left exactly, end on a fragment's end, start unaligned, follow a short record still buffered, or
// span more fragments than one gathered write takes.
TEST(XdrRecordStream, GatheredRunsLeaveInTheSameFragmentsAsBufferedOnes) {
  using S = PutStep;
  const unsigned kSend = 128;  // 124 bytes of data a fragment
  const std::vector<std::vector<PutStep>> cases = {
      {{S::Word, 0}, {S::Run, 1000}, {S::EndAtOnce, 0}},
      {{S::Run, 3}, {S::Word, 0}, {S::Run, 500}, {S::Word, 0}, {S::EndAtOnce, 0}},
      {{S::Run, 124}, {S::Run, 1}, {S::EndAtOnce, 0}},
      {{S::Run, 124}, {S::Run, 124}, {S::EndAtOnce, 0}},
      {{S::Word, 0}, {S::Run, 120 + 124 * 3}, {S::EndAtOnce, 0}},
      {{S::Word, 0}, {S::Run, 120 + 124 * 3 + 1}, {S::EndAtOnce, 0}},
      {{S::Word, 0}, {S::End, 0}, {S::Word, 0}, {S::Run, 5000}, {S::EndAtOnce, 0}},
      {{S::Run, 124 * 64 * 2 + 7}, {S::EndAtOnce, 0}},
      {{S::Run, 124 * 65}, {S::EndAtOnce, 0}},
      {{S::Run, 124 * 65 + 1},
       {S::Word, 0},
       {S::Run, 300},
       {S::Run, 301},
       {S::EndAtOnce, 0},
       {S::Run, 999},
       {S::EndAtOnce, 0}},
  };
  for (size_t i = 0; i < cases.size(); i++) {
    SCOPED_TRACE("case " + std::to_string(i));
    EXPECT_EQ(sent_for(cases[i], kSend, true), sent_for(cases[i], kSend, false));
  }
  // Random mixes of the same.
  std::mt19937 random(7);
  for (int round = 0; round < 200; round++) {
    std::vector<PutStep> steps;
    for (int n = static_cast<int>(random() % 12); n >= 0; n--) {
      const unsigned pick = random() % 10;
      if (pick < 3) steps.push_back({S::Word, 0});
      if (pick >= 3 && pick < 8) steps.push_back({S::Run, static_cast<unsigned>(random() % 3000)});
      if (pick == 8) steps.push_back({S::End, 0});
      if (pick == 9) steps.push_back({S::EndAtOnce, 0});
    }
    steps.push_back({S::EndAtOnce, 0});
    SCOPED_TRACE("round " + std::to_string(round));
    ASSERT_EQ(sent_for(steps, kSend, true), sent_for(steps, kSend, false));
  }
  // And in fewer writes: a run of 40 fragments leaves in one.
  int gathered = 0;
  int buffered = 0;
  sent_for({{S::Run, 124 * 40}, {S::EndAtOnce, 0}}, kSend, true, &gathered);
  sent_for({{S::Run, 124 * 40}, {S::EndAtOnce, 0}}, kSend, false, &buffered);
  EXPECT_EQ(gathered, 2);
  EXPECT_EQ(buffered, 40);
}

TEST(XdrRecordStream, FailedGatheredWriteFailsEveryLaterPut) {
  XDR x;
  auto failing = [](void *, char *, int) { return -1; };
  auto failing_gather = [](void *, iovec *, int) { return -1; };
  ks_xdrrec_create(&x, 128, 128, nullptr, failing, failing);
  ks_xdrrec_set_gather(&x, failing_gather);
  x.x_op = XDR_ENCODE;
  std::string run(1000, 'r');
  EXPECT_FALSE(XDR_PUTBYTES(&x, run.data(), 1000));
  int v = 1;
  EXPECT_FALSE(xdr_int(&x, &v));
  EXPECT_FALSE(ks_xdrrec_endofrecord(&x, 1));
  XDR_DESTROY(&x);
}

TEST(XdrRecordStream, FailedWriteFailsEveryLaterPut) {
  XDR x;
  auto failing = [](void *, char *, int) { return -1; };
  ks_xdrrec_create(&x, 100, 100, nullptr, failing, failing);
  x.x_op = XDR_ENCODE;
  int v = 1;
  ASSERT_TRUE(xdr_int(&x, &v));
  EXPECT_FALSE(ks_xdrrec_endofrecord(&x, 1));
  EXPECT_FALSE(xdr_int(&x, &v));
  XDR_DESTROY(&x);
}

// Random and truncated records through both kinds of assembly and the call decoder: nothing may crash,
// leak or read outside its buffers (the sanitizers watch).
TEST(XdrRecordStream, TruncatedAndRandomRecordsNeverCrashTheDecoder) {
  std::mt19937 rng(20240611);
  Bytes call;
  for (uint32_t w :
       {0x11u, 0u, 2u, 0x20031855u, 1u, 1u, 1u, 24u, 1u, 4u, 0x6d616368u, 0u, 0u, 1u, 0u, 0u, 0u})
    put_word(call, w);
  for (int round = 0; round < 3000; round++) {
    Bytes data;
    switch (round % 3) {
      case 0: data.assign(call.begin(), call.begin() + static_cast<long>(rng() % (call.size() + 1))); break;
      case 1:
        data = call;
        for (int k = 0; k < 3; k++) data[rng() % data.size()] = static_cast<uint8_t>(rng());
        break;
      default:
        data.resize(rng() % 200);
        for (uint8_t &b : data) b = static_cast<uint8_t>(rng() % 4 == 0 ? 0xFF : rng());
        break;
    }
    Bytes wire;
    if (rng() % 4 == 0) {
      wire = data;  // no record marking at all: the first word is taken as a header
    } else {
      size_t at = 0;
      while (at < data.size()) {
        size_t n = std::min<size_t>(data.size() - at, 1 + rng() % 40);
        put_header(wire, static_cast<uint32_t>(n), at + n == data.size());
        wire.insert(wire.end(), data.begin() + static_cast<long>(at),
                    data.begin() + static_cast<long>(at + n));
        at += n;
      }
      if (rng() % 3 == 0 && !wire.empty()) wire.resize(rng() % wire.size());
    }
    for (bool nonblocking : {false, true}) {
      RecStream s(100, 100);
      s.ch.input = wire;
      s.ch.piece = 1 + rng() % 16;
      s.ch.nonblocking = nonblocking;
      s.ch.closed = true;
      if (nonblocking) {
        ks_xdrrec_setnonblock(&s.x, 500);
        xprt_stat stat;
        if (!ks_xdrrec_getrec(&s.x, &stat)) continue;
      } else {
        ks_xdrrec_skiprecord(&s.x);
      }
      s.x.x_op = XDR_DECODE;
      char cred[MAX_AUTH_BYTES], verf[MAX_AUTH_BYTES];
      rpc_msg msg{};
      msg.ru.RM_cmb.cb_cred.oa_base = cred;
      msg.ru.RM_cmb.cb_verf.oa_base = verf;
      if (xdr_ks_callmsg(&s.x, &msg)) {
        char *text = nullptr;
        xdr_wrapstring(&s.x, &text);
        std::free(text);
        int *values = nullptr;
        unsigned n = 0;
        if (!xdr_array(&s.x, reinterpret_cast<char **>(&values), &n, 1u << 20, sizeof(int),
                       ks_xdrproc(xdr_int))) {
          XDR f{};
          f.x_op = XDR_FREE;
          xdr_array(&f, reinterpret_cast<char **>(&values), &n, 1u << 20, sizeof(int), ks_xdrproc(xdr_int));
        }
        std::free(values);
      }
    }
  }
}

// Bytes held by the allocator now.
size_t allocated_bytes() {
#if defined(__SANITIZE_ADDRESS__)
  return __sanitizer_get_current_allocated_bytes();
#else
  return mallinfo2().uordblks;
#endif
}

// A record mark claiming a long record, with a few bytes behind it, takes only buffer for what arrived; the
// buffer grows with the data and the record is whole in the end.
TEST(XdrRecordStream, NonBlockingAssemblyGrowsWithTheDataNotWithTheClaim) {
  constexpr uint32_t kClaim = 64u << 20;
  RecStream s(8192, 8192);
  s.ch.nonblocking = true;
  ks_xdrrec_setnonblock(&s.x, kClaim);
  put_header(s.ch.input, kClaim, true);
  s.ch.input.resize(s.ch.input.size() + 100, 7);
  size_t before = allocated_bytes();
  xprt_stat stat = XPRT_IDLE;
  EXPECT_FALSE(ks_xdrrec_getrec(&s.x, &stat));
  EXPECT_EQ(stat, XPRT_MOREREQS);
  EXPECT_LT(allocated_bytes() - before, size_t{1} << 20) << "buffer grown toward the claimed size";
  s.ch.input.resize(4 + kClaim, 7);
  EXPECT_TRUE(s.getrec_whole(&stat));
}

// What a stream's resize watch saw: every change of the buffer (from, to), and the most it allows.
struct Resizes {
  std::vector<std::pair<size_t, size_t>> seen;
  size_t most = ~size_t{0};
};
Resizes *g_resizes = nullptr;

bool watch_resize(void *, size_t from, size_t to) {
  g_resizes->seen.emplace_back(from, to);
  return to <= g_resizes->most;
}

// A record costs the same whatever its fragments and however its bytes arrive: the buffer doubles, a few
// times for a mebibyte, and only once the bytes that came fill it, so it never holds more than twice what
// came; the record reads back whole, and its buffer goes back afterwards.
TEST(XdrRecordStream, ARecordInTinyFragmentsGrowsItsBufferByDoubling) {
  constexpr uint32_t kWords = 1u << 18;  // 1 MiB
  Bytes data;
  for (uint32_t w = 0; w < kWords; w++) put_word(data, w * 7);
  struct Case {
    const char *what;
    size_t fragment;
    size_t piece;  // bytes a read hands out at most
  };
  const Case cases[] = {
      {"one fragment", data.size(), 1u << 20},
      {"4-byte fragments", 4, 1u << 20},
      {"4-byte fragments arriving 1000 bytes at a time", 4, 1000},
      {"8-byte fragments arriving 3 bytes at a time", 8, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RecStream s(8192, 8192);
    s.ch.nonblocking = true;
    s.ch.piece = c.piece;
    ks_xdrrec_setnonblock(&s.x, 4u << 20);
    Resizes resizes;
    g_resizes = &resizes;
    ks_xdrrec_set_resize_watch(&s.x, watch_resize);
    s.ch.input = fragmented(data, std::vector<size_t>(data.size() / c.fragment, c.fragment));
    xprt_stat stat = XPRT_IDLE;
    ASSERT_TRUE(s.getrec_whole(&stat));
    EXPECT_EQ(resizes.seen.size(), 7u) << "8 KiB doubled to 1 MiB";
    for (const auto &[from, to] : resizes.seen) EXPECT_LE(to, 2 * from) << from << " to " << to;
    s.x.x_op = XDR_DECODE;
    uint32_t wrong = 0;
    for (uint32_t w = 0; w < kWords; w++) {
      uint32_t got = 0;
      ASSERT_TRUE(xdr_u_int32_t(&s.x, &got)) << "word " << w;
      if (got != w * 7) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(ks_xdrrec_release_record(&s.x));
    EXPECT_EQ(resizes.seen.back(), std::make_pair(size_t{1} << 20, size_t{8192}))
        << "the watch saw it go back";
  }
}

// A growth the watch refuses ends the assembly as a dead connection does, before the buffer grows.
TEST(XdrRecordStream, AGrowthTheWatchRefusesEndsTheAssembly) {
  RecStream s(8192, 8192);
  s.ch.nonblocking = true;
  ks_xdrrec_setnonblock(&s.x, 4u << 20);
  Resizes resizes;
  resizes.most = 64u << 10;
  g_resizes = &resizes;
  ks_xdrrec_set_resize_watch(&s.x, watch_resize);
  s.ch.input = fragmented(Bytes(256u << 10, 3), {256u << 10});
  xprt_stat stat = XPRT_IDLE;
  EXPECT_FALSE(s.getrec_whole(&stat));
  EXPECT_EQ(stat, XPRT_DIED);
  ASSERT_FALSE(resizes.seen.empty());
  EXPECT_EQ(resizes.seen.back(), std::make_pair(size_t{64} << 10, size_t{128} << 10));
  EXPECT_LE(s.ch.pos, (64u << 10) + 4 + 8192) << "read on past the refusal";
  EXPECT_FALSE(ks_xdrrec_getrec(&s.x, &stat));
  EXPECT_EQ(stat, XPRT_DIED);
}

// A record that grew the buffer past the receive size gives it back once its arguments are read, and
// nothing more of it can be read; the next record arrives as usual. A record within the receive size is left
// as it is.
TEST(XdrRecordStream, ARecordGrownPastTheReceiveSizeGivesItsBufferBack) {
  constexpr uint32_t kWords = 1u << 18;  // 1 MiB
  RecStream s(8192, 8192);
  s.ch.nonblocking = true;
  ks_xdrrec_setnonblock(&s.x, 4u << 20);
  Bytes large;
  for (uint32_t w = 0; w < kWords; w++) put_word(large, w);
  put_header(s.ch.input, static_cast<uint32_t>(large.size()), true);
  s.ch.input.insert(s.ch.input.end(), large.begin(), large.end());
  Bytes small;
  put_word(small, 77);
  put_header(s.ch.input, 4, true);
  s.ch.input.insert(s.ch.input.end(), small.begin(), small.end());

  xprt_stat stat = XPRT_IDLE;
  ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
  s.x.x_op = XDR_DECODE;
  uint32_t got = 9;
  ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
  EXPECT_EQ(got, 0u);
  const size_t held = allocated_bytes();
  EXPECT_TRUE(ks_xdrrec_release_record(&s.x));
  EXPECT_GT(held - allocated_bytes(), size_t{1} << 19) << "the record's buffer stayed";
  EXPECT_FALSE(xdr_u_int32_t(&s.x, &got)) << "the released record still reads";
  EXPECT_FALSE(ks_xdrrec_release_record(&s.x)) << "released twice";

  ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
  EXPECT_FALSE(ks_xdrrec_release_record(&s.x)) << "a record within the receive size";
  ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
  EXPECT_EQ(got, 77u);
}

// Records past the size at which the buffer becomes a mapping of its own keep every byte through its growth
// (from the heap into the mapping, then by moving its pages), its release and a second growth; a small record
// between them arrives as usual.
TEST(XdrRecordStream, LargeRecordsKeepEveryByteThroughTheBuffersGrowth) {
  constexpr uint32_t kWords = 3u << 20;  // 12 MiB
  RecStream s(8192, 8192);
  s.ch.nonblocking = true;
  ks_xdrrec_setnonblock(&s.x, 16u << 20);
  auto put_large = [&](uint32_t salt) {
    Bytes large;
    for (uint32_t w = 0; w < kWords; w++) put_word(large, w ^ salt);
    put_header(s.ch.input, static_cast<uint32_t>(large.size()), true);
    s.ch.input.insert(s.ch.input.end(), large.begin(), large.end());
  };
  put_large(0);
  Bytes small;
  put_word(small, 77);
  put_header(s.ch.input, 4, true);
  s.ch.input.insert(s.ch.input.end(), small.begin(), small.end());
  put_large(0x5A5A5A5Au);

  auto read_large = [&](uint32_t salt) {
    xprt_stat stat = XPRT_IDLE;
    ASSERT_TRUE(s.getrec_whole(&stat));
    s.x.x_op = XDR_DECODE;
    uint32_t wrong = 0;
    for (uint32_t w = 0; w < kWords; w++) {
      uint32_t got = 0;
      ASSERT_TRUE(xdr_u_int32_t(&s.x, &got)) << "word " << w;
      if (got != (w ^ salt)) ++wrong;
    }
    EXPECT_EQ(wrong, 0u);
    EXPECT_TRUE(ks_xdrrec_release_record(&s.x));
  };
  read_large(0);
  xprt_stat stat = XPRT_IDLE;
  ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
  uint32_t got = 0;
  ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
  EXPECT_EQ(got, 77u);
  read_large(0x5A5A5A5Au);
}

// A record whose keep function allows fewer bytes than it carries holds only those: the rest is read and
// dropped in fragments of any size, the remaining count still covers the whole record, and reading past what
// was held fails. The next record, which the function lets be, arrives whole.
TEST(XdrRecordStream, ARecordIsHeldOnlyAsFarAsItsKeepFunctionAllows) {
  constexpr uint32_t kWords = 1u << 18;  // 1 MiB
  constexpr unsigned kHeld = 64;
  RecStream s(8192, 8192);
  s.ch.nonblocking = true;
  s.ch.piece = 1000;
  ks_xdrrec_setnonblock(&s.x, 4u << 20);
  // Records whose first word is 1 are held to kHeld bytes; the function sees the head of each record once.
  static int asked;
  asked = 0;
  ks_xdrrec_set_keep(&s.x, [](void *, const char *head, unsigned length) -> unsigned {
    asked++;
    uint32_t first;
    std::memcpy(&first, head, sizeof first);
    return length >= KS_XDRREC_KEEP_HEAD && ntohl(first) == 1 ? kHeld : 0;
  });
  Bytes large;
  for (uint32_t w = 1; w <= kWords; w++) put_word(large, w);
  const Bytes wire = fragmented(large, {10, 500000, large.size() - 500010});
  s.ch.input.insert(s.ch.input.end(), wire.begin(), wire.end());
  Bytes small;
  for (uint32_t w = 2; w <= 40; w++) put_word(small, w);
  const Bytes second = fragmented(small, {small.size()});
  s.ch.input.insert(s.ch.input.end(), second.begin(), second.end());

  const size_t before = allocated_bytes();
  xprt_stat stat = XPRT_IDLE;
  ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
  EXPECT_LT(allocated_bytes() - before, size_t{64} << 10) << "the dropped bytes were held";
  EXPECT_EQ(asked, 1);
  s.x.x_op = XDR_DECODE;
  EXPECT_EQ(XDR_REMAINING(&s.x), static_cast<long long>(large.size()));
  uint32_t got = 0;
  for (uint32_t w = 1; w <= kHeld / 4; w++) {
    ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
    EXPECT_EQ(got, w);
  }
  EXPECT_EQ(XDR_REMAINING(&s.x), static_cast<long long>(large.size() - kHeld));
  EXPECT_FALSE(xdr_u_int32_t(&s.x, &got)) << "a dropped word was read";

  ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
  EXPECT_EQ(asked, 2);
  EXPECT_EQ(XDR_REMAINING(&s.x), static_cast<long long>(small.size()));
  for (uint32_t w = 2; w <= 40; w++) {
    ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
    EXPECT_EQ(got, w);
  }
}

// A record read in part is read again from its start once put back, also one held only in part (its
// remaining count still the whole record's), and the record after it follows as usual. Only a record being
// decoded can be put back, once: not before the first record, not twice, not after its buffer went back, and
// not on a blocking stream.
TEST(XdrRecordStream, ARecordPutBackIsReadAgainFromItsStart) {
  constexpr uint32_t kWords = 1u << 16;
  RecStream s(8192, 8192);
  s.ch.nonblocking = true;
  ks_xdrrec_setnonblock(&s.x, 1u << 20);
  ks_xdrrec_set_keep(&s.x, [](void *, const char *head, unsigned length) -> unsigned {
    uint32_t first;
    std::memcpy(&first, head, sizeof first);
    return length >= KS_XDRREC_KEEP_HEAD && ntohl(first) == 1 ? 64 : 0;
  });
  Bytes small, held, large;
  for (uint32_t w = 11; w <= 20; w++) put_word(small, w);
  for (uint32_t w = 1; w <= kWords; w++) put_word(held, w);
  for (uint32_t w = 0; w < kWords; w++) put_word(large, w + 5);
  for (const Bytes *record : {&small, &held, &large}) {
    const Bytes wire = fragmented(*record, {8, record->size() - 8});
    s.ch.input.insert(s.ch.input.end(), wire.begin(), wire.end());
  }
  EXPECT_FALSE(ks_xdrrec_reread_record(&s.x)) << "nothing assembled yet";
  xprt_stat stat = XPRT_IDLE;
  uint32_t got = 0;
  auto read_twice = [&](const Bytes &record, unsigned words) {
    for (int round = 0; round < 2; round++) {
      ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
      s.x.x_op = XDR_DECODE;
      EXPECT_EQ(XDR_REMAINING(&s.x), static_cast<long long>(record.size()));
      for (unsigned w = 0; w < words; w++) {
        ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
        EXPECT_EQ(got, word_at(record, 4 * w)) << "round " << round << ", word " << w;
      }
      if (round == 0) {
        ASSERT_TRUE(ks_xdrrec_reread_record(&s.x));
        EXPECT_FALSE(ks_xdrrec_reread_record(&s.x)) << "put back twice";
      }
    }
  };
  read_twice(small, 3);
  read_twice(held, 16);
  EXPECT_FALSE(xdr_u_int32_t(&s.x, &got)) << "a dropped word was read";
  ASSERT_TRUE(ks_xdrrec_getrec(&s.x, &stat));
  ASSERT_TRUE(xdr_u_int32_t(&s.x, &got));
  EXPECT_EQ(got, 5u);
  ASSERT_TRUE(ks_xdrrec_release_record(&s.x));
  EXPECT_FALSE(ks_xdrrec_reread_record(&s.x)) << "put back after its buffer went back";

  RecStream blocking(100, 100);
  blocking.ch.input = fragmented(small, {small.size()});
  blocking.x.x_op = XDR_DECODE;
  ASSERT_TRUE(ks_xdrrec_skiprecord(&blocking.x));
  ASSERT_TRUE(xdr_u_int32_t(&blocking.x, &got));
  EXPECT_FALSE(ks_xdrrec_reread_record(&blocking.x));
}

}  // namespace
