/*
 * Writes files of known content, streams them through marshall and splits the bytes back into
 * items to compare. The helper stream_items follows the same ending rule as the writer: an item
 * shorter than the chunk size, or an error item, closes the stream. The tests also cover a file
 * that cannot be opened, a stream with too little room and the life of a temporary file.
 */
#include "server/tav/zrrpc/records/file_marshaller.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using zrrpc_test::XdrReader;

// The items of a chunk stream: the data of each data item, or "error:<reason>:<message>" for an error item.
std::vector<std::string> stream_items(const std::string& bytes, int chunk_size, bool* at_end) {
  std::vector<std::string> items;
  XdrReader reader(bytes);
  // The guard bounds the loop when a faulty stream never ends in a short item.
  for (int guard = 0; guard < 1000 && !reader.failed(); ++guard) {
    if (reader.u32() != 0) {
      int reason = reader.i32();
      items.push_back("error:" + std::to_string(reason) + ":" + reader.string());
      break;
    }
    // A count followed by that many opaque bytes has the same XDR form as a string, padding
    // included, so one string read takes the rest of a data item.
    const std::string data = reader.string();
    items.push_back(data);
    if (static_cast<int>(data.size()) < chunk_size) {
      break;
    }
  }
  *at_end = reader.at_end() && !reader.failed();
  return items;
}

TEST(FileMarshaller, StreamsAFileInChunksEndedByAShorterOne) {
  struct Case {
    const char* what;
    std::string content;
    int chunk_size;
    std::vector<std::string> items;
  };
  // With a chunk size of 1 only a read of no bytes is short, so three bytes give four items.
  const Case cases[] = {
      {"empty file", "", 4, {""}},
      {"ten bytes by four", "0123456789", 4, {"0123", "4567", "89"}},
      {"eight bytes by four", "01234567", 4, {"0123", "4567", ""}},
      {"smaller than a chunk", std::string("a\0b", 3), 64, {std::string("a\0b", 3)}},
      {"one byte chunks", "xyz", 1, {"x", "y", "z", ""}},
  };
  for (const Case& c : cases) {
    zrrpc_test::TempPath file("marshalled");
    FILE* out = fopen(file.path().c_str(), "wb");
    ASSERT_NE(out, nullptr);
    fwrite(c.content.data(), 1, c.content.size(), out);
    // Closing flushes the buffered bytes; marshall opens the file by its path and could otherwise
    // miss them.
    fclose(out);
    ZrRpc::FileMarshaller marshaller(ZrRpc::utext(file.path()));
    bool ok = false;
    const std::string bytes =
        zrrpc_test::encode_with([&](XDR* xdrs) { return marshaller.marshall(xdrs, c.chunk_size); }, &ok);
    EXPECT_TRUE(ok) << c.what;
    bool at_end = false;
    EXPECT_EQ(stream_items(bytes, c.chunk_size, &at_end), c.items) << c.what;
    EXPECT_TRUE(at_end) << c.what;
  }
}

TEST(FileMarshaller, MissingFileGivesOneErrorItemAndAnEndedReply) {
  ZrRpc::FileMarshaller marshaller(ZrRpc::utext("/nonexistent/dir/attachment.bin"));
  bool ok = false;
  const std::string bytes =
      zrrpc_test::encode_with([&](XDR* xdrs) { return marshaller.marshall(xdrs, 8); }, &ok);
  EXPECT_TRUE(ok);
  bool at_end = false;
  std::vector<std::string> items = stream_items(bytes, 8, &at_end);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0], "error:40:TXLSV0769E Internal Error: Could not read attachment");
}

TEST(FileMarshaller, BrokenStreamAndMadeFiles) {
  // A reply that runs out of room is broken off.
  zrrpc_test::TempPath file("marshalled");
  FILE* out = fopen(file.path().c_str(), "wb");
  fputs("0123456789abcdef", out);
  fclose(out);
  ZrRpc::FileMarshaller marshaller(ZrRpc::utext(file.path()));
  bool ok = true;
  // Each full item takes 12 bytes: 4 for the flag, 4 for the count and 4 of data. The first fits
  // in 20, the second breaks off at its data.
  zrrpc_test::encode_with([&](XDR* xdrs) { return marshaller.marshall(xdrs, 4); }, &ok, 20);
  EXPECT_FALSE(ok);

  // A marshaller without a path makes a temporary file on first use, and removes it when asked.
  ZrRpc::FileMarshaller fresh;
  const std::string path = ZrRpc::utf8_text(fresh.path());
  ASSERT_FALSE(path.empty());
  EXPECT_EQ(access(path.c_str(), F_OK), 0);
  fresh.delete_tmp_file();
  EXPECT_NE(access(path.c_str(), F_OK), 0);
  // path would make a new file here, so the test asks current_path.
  EXPECT_TRUE(fresh.current_path().empty());
}

}  // namespace
