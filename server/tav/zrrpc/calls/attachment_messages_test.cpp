#include "server/tav/zrrpc/calls/attachment_messages.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "lib/pellutil/fileutl.h"
#include "lib/tavrpcsvc/xdr/xdr_rec.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::XdrWriter;

bool file_exists(const std::string& path) {
  struct stat info;
  return !path.empty() && stat(path.c_str(), &info) == 0;
}

std::string base_name(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

TEST(MakeAttachmentUpload, ChunksGoToAnOwnerOnlyFileNamedAfterTheAttachmentInAFolderOfItsOwn) {
  struct Case {
    const char* what;
    std::string name;
    int chunk_size;
    std::vector<std::string> chunks;
    bool decodes;
    bool upload_failed;
    std::string content;  // what the kept file holds, when the upload succeeded
    bool refused_name;    // message 101 is held and no file was ever made
  };
  const Case cases[] = {
      {"three chunks", "notes.txt", 4, {"abc", "defg", "h"}, true, false, "abcdefgh", false},
      {"no chunk", "empty.bin", 16, {}, true, false, "", false},
      {"binary bytes",
       std::string("a b.dat"),
       8,
       {std::string("\0\1\2\3\4", 5)},
       true,
       false,
       std::string("\0\1\2\3\4", 5),
       false},
      {"chunk longer than declared", "long.txt", 2, {"abc"}, false, true, "", false},
      {"parent traversal", "../escape.txt", 4, {"abcd", "ef"}, true, true, "", true},
      {"absolute name", "/tmp/escape.txt", 4, {"x"}, true, true, "", true},
      {"sub folder", "sub/escape.txt", 4, {"x"}, true, true, "", true},
      {"backslash", "..\\escape.txt", 4, {"x"}, true, true, "", true},
      {"drive", "c:escape.txt", 4, {"x"}, true, true, "", true},
      {"dot dot", "..", 4, {"x"}, true, true, "", true},
      {"dot", ".", 4, {}, true, true, "", true},
      {"empty name", "", 4, {"x"}, true, true, "", true},
  };
  for (const Case& c : cases) {
    XdrWriter wire;
    wire.string(c.name).string("a comment").i32(c.chunk_size);
    for (const std::string& chunk : c.chunks) {
      wire.i32(static_cast<int32_t>(chunk.size())).raw(chunk);
      wire.raw(std::string((4 - chunk.size() % 4) % 4, '\0'));
    }
    wire.i32(0);
    std::string path;
    {
      ZrRpc::MakeAttachmentArgs args;
      unsigned used = 0;
      bool decoded = decode_with(
          wire.bytes(), [&](XDR* xdrs) { return args.xdr_upload(xdrs); }, &used);
      EXPECT_EQ(decoded, c.decodes) << c.what;
      EXPECT_EQ(args.upload_failed(), c.upload_failed) << c.what;
      path = utf8_text(args.filename());
      if (c.decodes) {
        // Even a refused upload reads every chunk, so the stream stays in step.
        EXPECT_EQ(used, wire.bytes().size()) << c.what;
        // The name is kept as data (shown here up to an embedded NUL, where text output stops).
        EXPECT_EQ(utf8_text(args.name()), c.name.substr(0, c.name.find('\0'))) << c.what;
        EXPECT_EQ(utf8_text(args.comment()), "a comment") << c.what;
      }
      if (c.refused_name) {
        EXPECT_TRUE(path.empty()) << c.what;
        ASSERT_NE(args.upload_error(), nullptr) << c.what;
        EXPECT_EQ(args.upload_error()->tav_reason_code(), 4) << c.what;
        EXPECT_EQ(utf8_text(args.upload_error()->msg()), "TXLSV0805E The name for the attachment is invalid")
            << c.what;
      }
      if (!c.upload_failed) {
        EXPECT_EQ(args.upload_error(), nullptr) << c.what;
        EXPECT_EQ(args.size(), static_cast<int>(c.content.size())) << c.what;
        EXPECT_EQ(zrrpc_test::read_file(path), c.content) << c.what;
        EXPECT_TRUE(file_exists(path)) << c.what;
        EXPECT_EQ(base_name(path), c.name) << c.what;
        struct stat file_info, folder_info;
        ASSERT_EQ(stat(path.c_str(), &file_info), 0) << c.what;
        ASSERT_EQ(stat(path.substr(0, path.size() - c.name.size() - 1).c_str(), &folder_info), 0) << c.what;
        EXPECT_EQ(file_info.st_mode & 0777, 0600u) << c.what;
        EXPECT_EQ(folder_info.st_mode & 0777, 0700u) << c.what;
        // The handler takes a good upload's file for the state item that keeps it.
        args.take_upload();
      }
    }
    // A failed upload leaves no file behind; a good one stays once the handler took it.
    EXPECT_EQ(file_exists(path), !c.upload_failed) << c.what;
    if (!c.upload_failed) {
      Kesh::Fileutl::delete_tmp_file(ZrRpc::utext(path));
    }
  }
  // A name holding a zero byte makes the request undecodable before any file is made.
  XdrWriter wire;
  wire.string(std::string("a\0b", 3))
      .string("a comment")
      .i32(4)
      .i32(1)
      .raw("x")
      .raw(std::string(3, '\0'))
      .i32(0);
  ZrRpc::MakeAttachmentArgs args;
  EXPECT_FALSE(decode_with(wire.bytes(), [&](XDR* xdrs) { return args.xdr_upload(xdrs); }));
  EXPECT_EQ(args.upload_error(), nullptr);
  EXPECT_TRUE(utf8_text(args.filename()).empty());
}

TEST(MakeAttachmentUpload, TwoUploadsOfOneNameGoToTwoFolders) {
  const std::string wire = XdrWriter().string("same.txt").string("").i32(4).i32(0).bytes();
  ZrRpc::MakeAttachmentArgs first, second;
  ASSERT_TRUE(decode_with(wire, [&](XDR* xdrs) { return first.xdr_upload(xdrs); }));
  ASSERT_TRUE(decode_with(wire, [&](XDR* xdrs) { return second.xdr_upload(xdrs); }));
  EXPECT_NE(utf8_text(first.filename()), utf8_text(second.filename()));
  EXPECT_EQ(base_name(utf8_text(first.filename())), base_name(utf8_text(second.filename())));
  Kesh::Fileutl::delete_tmp_file(first.filename());
  Kesh::Fileutl::delete_tmp_file(second.filename());
  EXPECT_FALSE(file_exists(utf8_text(first.filename())));
}

TEST(MakeAttachmentUpload, BadChunkSizesFailBeforeAnythingIsAllocated) {
  struct Case {
    const char* what;
    std::string wire;
  };
  const Case cases[] = {
      {"negative chunk size", XdrWriter().string("a.txt").string("").i32(-1).i32(0).bytes()},
      {"chunk size past the limit", XdrWriter().string("a.txt").string("").i32(0x7FFFFFFF).i32(0).bytes()},
      {"negative count", XdrWriter().string("a.txt").string("").i32(8).i32(-4).bytes()},
      // A count within the declared size but beyond the bytes of the request.
      {"count past the request", XdrWriter().string("a.txt").string("").i32(1 << 20).i32(1 << 20).bytes()},
      {"no end of chunks",
       XdrWriter().string("a.txt").string("").i32(4).i32(2).raw(std::string("ab\0\0", 4)).bytes()},
      {"cut before the chunk size", XdrWriter().string("a.txt").string("").bytes()},
  };
  for (const Case& c : cases) {
    std::string path;
    {
      ZrRpc::MakeAttachmentArgs args;
      EXPECT_FALSE(decode_with(c.wire, [&](XDR* xdrs) { return args.xdr_upload(xdrs); })) << c.what;
      path = utf8_text(args.filename());
    }
    EXPECT_FALSE(file_exists(path)) << c.what;
  }
}

// Decodes `bytes` as one record of a blocking record stream that reads 4000 bytes at a time: a stream that
// holds only part of a large chunk at once, so that its bytes come in pieces.
bool decode_from_record(const std::string& bytes, const std::function<bool_t(XDR*)>& read) {
  struct Source {
    std::string wire;
    size_t at = 0;
    static int next(void* source, char* into, int length) {
      Source* s = static_cast<Source*>(source);
      const size_t n = std::min(static_cast<size_t>(length), s->wire.size() - s->at);
      if (n == 0) return -1;
      std::memcpy(into, s->wire.data() + s->at, n);
      s->at += n;
      return static_cast<int>(n);
    }
  } source;
  const uint32_t mark = htonl(static_cast<uint32_t>(bytes.size()) | 0x80000000u);
  source.wire.assign(reinterpret_cast<const char*>(&mark), 4);
  source.wire += bytes;
  XDR xdrs;
  ks_xdrrec_create(&xdrs, 4000, 4000, &source, Source::next, nullptr);
  xdrs.x_op = XDR_DECODE;
  // Moves the stream to the start of the record, as a client does before it reads a reply.
  const bool_t result = ks_xdrrec_skiprecord(&xdrs) && read(&xdrs);
  XDR_DESTROY(&xdrs);
  return result != 0;
}

// Chunks of every size reach the file whole, taken where the stream holds them or in pieces when it holds
// only part of them, and the stream stays in step for what follows the upload.
TEST(MakeAttachmentUpload, LargeChunksReachTheFileWholeFromAnyStream) {
  std::string content;
  for (int i = 0; content.size() < 400000; ++i) content += std::to_string(i * 7919) + ",";
  const std::vector<size_t> sizes = {70003, 5, 200001, 65536, 1};
  XdrWriter wire;
  wire.string("big.bin").string("").i32(200004);
  size_t at = 0;
  for (size_t size : sizes) {
    wire.string(content.substr(at, size));
    at += size;
  }
  wire.i32(0).i32(4242);
  const std::string expected = content.substr(0, at);
  for (bool in_record : {false, true}) {
    ZrRpc::MakeAttachmentArgs args;
    int32_t after = 0;
    const auto read = [&](XDR* xdrs) { return args.xdr_upload(xdrs) && xdr_int(xdrs, &after); };
    EXPECT_TRUE(in_record ? decode_from_record(wire.bytes(), read) : decode_with(wire.bytes(), read))
        << in_record;
    EXPECT_FALSE(args.upload_failed()) << in_record;
    EXPECT_EQ(after, 4242) << in_record;
    EXPECT_EQ(args.size(), static_cast<int>(expected.size())) << in_record;
    EXPECT_TRUE(zrrpc_test::read_file(utf8_text(args.filename())) == expected) << in_record;
    Kesh::Fileutl::delete_tmp_file(args.filename());
  }
}

TEST(MakeAttachmentArgs, WholeRequestOfThreeChunksWithItsText) {
  // Correlator, no session, locale, wtid; the attachment folder by names; then the upload.
  const std::string header =
      XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("en_US").i32(0x2b).bytes();
  const std::string folder =
      XdrWriter().u32(45).u32(1).string("Defect").string("DEFCT00000001").string("Attachments").bytes();
  const std::string wire = header + folder +
                           XdrWriter()
                               .string("crash.log")
                               .string("trace")
                               .i32(4)
                               .i32(4)
                               .raw("abcd")
                               .i32(3)
                               .raw(std::string("efg\0", 4))
                               .i32(1)
                               .raw(std::string("h\0\0\0", 4))
                               .i32(0)
                               .bytes();
  std::string path;
  {
    ZrRpc::MakeAttachmentArgs args;
    unsigned used = 0;
    ASSERT_TRUE(decode_with(
        wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used));
    EXPECT_EQ(used, wire.size());
    EXPECT_EQ(args.resource_type(), 45);
    EXPECT_FALSE(args.upload_failed());
    EXPECT_EQ(args.size(), 8);
    path = utf8_text(args.filename());
    EXPECT_EQ(args.trace_string(), "wtid:2b :: no session :: target_resource_arg:(" +
                                       args.target().trace_string() +
                                       ") :: name:crash.log :: comment:trace :: size:8 :: filename:" + path);
    EXPECT_NE(args.trace_string().find("rectype(Defect)"), std::string::npos);
    args.take_upload();
  }
  // A good upload's file that the handler took outlives the arguments.
  struct stat info;
  ASSERT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_size, 8);
  unlink(path.c_str());

  // A target whose type cannot be read fails before the upload: no file is made.
  ZrRpc::MakeAttachmentArgs bad;
  EXPECT_FALSE(decode_with(header + XdrWriter().u32(0).bytes(), [&](XDR* xdrs) { return bad.xdr(xdrs); }));
  EXPECT_TRUE(bad.filename().empty());
}

}  // namespace
