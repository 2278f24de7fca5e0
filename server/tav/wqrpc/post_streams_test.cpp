// The body and response streams of post over an XDR memory stream.
#include "server/tav/wqrpc/post_streams.h"

#include "applets/webcm/wqweb/lib/request/wqw_response_write_error_exception.h"
#include "lib/tavrpcsvc/testprogs/wire_xdr.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

namespace {

// The wire comes by value because xdrmem_create is given a writable pointer, and the copy has to
// live as long as the stream reading it. The iterators pull through underflow until it reports the
// end, so bytes behind the end mark stay out of the result.
std::string read_body(std::string wire, int chunk_size) {
  XDR xdrs;
  xdrmem_create(&xdrs, &wire[0], static_cast<unsigned>(wire.size()), XDR_DECODE);
  WqRpc::PostRequestStreambuf body(&xdrs, chunk_size);
  std::istream in(&body);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One body chunk: its length and its bytes as opaque data.
std::string chunk(const std::string& bytes) {
  // XDR fills opaque data up to a multiple of four: 5 bytes get (4 - 1) % 4 = 3 zeros, 8 bytes get
  // (4 - 0) % 4 = 0.
  return wire::XdrWriter()
      .i32(static_cast<int32_t>(bytes.size()))
      .raw(bytes)
      .raw(std::string((4 - bytes.size() % 4) % 4, '\0'))
      .bytes();
}
std::string length(int32_t value) { return wire::XdrWriter().i32(value).bytes(); }

TEST(PostRequestStream, ChunksUntilTheFirstEmptyOneOrAnOversizedOne) {
  struct Case {
    const char* name;
    std::string wire;
    std::string body;
  };
  const Case cases[] = {
      {"5, 3, 0", chunk("hello") + chunk("abc") + length(0) + chunk("tail"), "helloabc"},
      {"negative length ends", chunk("ab") + length(-1) + chunk("cd"), "ab"},
      {"chunk above the chunk size ends", chunk("ab") + chunk("123456789") + chunk("cd"), "ab"},
      {"cut short", length(4) + "ab", ""},
      {"no end mark", chunk("ab"), "ab"},
  };
  for (const Case& c : cases) EXPECT_EQ(read_body(c.wire, 8), c.body) << c.name;
}

// The chunks of a response written in one piece, as (length, bytes) pairs.
std::vector<std::string> response_chunks(const std::string& response, int chunk_size, bool byte_by_byte) {
  // A chunk costs 8 bytes of flag and length plus up to 3 of padding; the 64 cover the last chunk.
  // "ab" by 1 gets 82 bytes and needs 12 + 12 + 8 = 32.
  std::string wire(response.size() + 8 * (response.size() / static_cast<size_t>(chunk_size)) + 64, '\0');
  XDR xdrs;
  xdrmem_create(&xdrs, &wire[0], static_cast<unsigned>(wire.size()), XDR_ENCODE);
  {
    // The block ends before the position is read because the buffer's destructor sends the last
    // chunk.
    WqRpc::PostResponseStreambuf buffer(&xdrs, chunk_size);
    std::ostream out(&buffer);
    // put reaches overflow only when the buffer has no room, while write goes through xsputn; both
    // must cut the same chunks.
    if (byte_by_byte) {
      for (char c : response) out.put(c);
    } else {
      out.write(response.data(), static_cast<std::streamsize>(response.size()));
    }
    out.flush();
  }
  // Without the cut, the unused zeros would read as further empty chunks.
  wire.resize(XDR_GETPOS(&xdrs));
  wire::XdrReader in(wire);
  std::vector<std::string> chunks;
  while (!in.at_end() && !in.failed()) {
    EXPECT_EQ(in.u32(), 0u);  // FALSE before each chunk
    chunks.push_back(in.string());
  }
  return chunks;
}

TEST(PostResponseStream, FullChunksThenOneShortOne) {
  struct Case {
    std::string response;
    int chunk_size;
    std::vector<std::string> chunks;
  };
  // At 200000 the buffer grows from 65536 to 131072 and then to the chunk size; at 131072 the
  // second step is already a whole chunk.
  const Case cases[] = {
      {"0123456789", 4, {"0123", "4567", "89"}},
      {"01234567", 4, {"0123", "4567", ""}},
      {"012", 4, {"012"}},
      {"", 4, {""}},
      {"ab", 1, {"a", "b", ""}},
      // The buffer grows to a chunk as the response does.
      {std::string(450000, 'x'),
       200000,
       {std::string(200000, 'x'), std::string(200000, 'x'), std::string(50000, 'x')}},
      {std::string(131072, 'y'), 131072, {std::string(131072, 'y'), ""}},
  };
  for (const Case& c : cases) {
    for (bool byte_by_byte : {false, true}) {
      EXPECT_EQ(response_chunks(c.response, c.chunk_size, byte_by_byte), c.chunks)
          << c.response.substr(0, 16) << " by " << c.chunk_size << (byte_by_byte ? " byte by byte" : "");
    }
  }
}

TEST(PostResponseStream, AFailedSendStopsTheWriterAndSendsNothingMore) {
  std::string wire(12, '\0');  // room for one chunk of 4 bytes only
  XDR xdrs;
  xdrmem_create(&xdrs, &wire[0], static_cast<unsigned>(wire.size()), XDR_ENCODE);
  {
    WqRpc::PostResponseStreambuf buffer(&xdrs, 4);
    std::ostream out(&buffer);
    // ostream catches what the buffer throws and only sets badbit; with this mask it throws the
    // same exception again.
    out.exceptions(std::ios::badbit);
    EXPECT_THROW(out.write("0123456789", 10), WQW_ResponseWriteErrorException);
  }
  // The destructor has run by now: with failed_ set it adds nothing to the 4 + 4 + 4 bytes of the
  // first chunk.
  EXPECT_EQ(XDR_GETPOS(&xdrs), 12u);
}

}  // namespace
