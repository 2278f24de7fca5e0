// get (procedure 19) through the real program over a site of its own, after a login: the contents of file
// versions and view-resident files in chunks, the chunk-size bounds, and the failures a client sees.
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/oxa/vob_oxa.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/tools/site_builder.h"
#include "platform/vcstore/tools/site_fixture.h"
#include "platform/vcstore/view/checkout_test_support.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_model.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "server/tav/wqrpc/wqrpc_site_test_support.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <vector>

namespace {

using wqrpc_test::RpcConnection;
using wqrpc_test::RpcReply;
using wqrpc_test::ServerProcess;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

constexpr uint32_t kResolvePathname = 10;
constexpr uint32_t kGet = 19;
// The bound itself, 16777216 bytes, is still accepted; one more is refused.
constexpr int32_t kChunkMax = 16 * 1024 * 1024;

// All forty characters differ, so a lost, repeated or swapped chunk shows in the joined text. The
// string is put into the fixture's XML unescaped and must therefore hold no markup characters.
const char* const kForty = "0123456789abcdefghijKLMNOPQRSTUVWXYZ!?-+";

// The raw string is interrupted once to splice in kForty, which keeps the file's contents and the
// expected bytes the same. The protection of secret.txt matters to the refusal tests: mode 0640
// with owner bob and group integrators leaves out alice, who is only in developers.
std::string fixture() {
  return std::string(R"(<?xml version="1.0" encoding="UTF-8"?>
<site realm="FILES" default-region="main">
  <region name="main" comment="The only region"/>
  <group name="developers"/>
  <group name="integrators"/>
  <group name="vcsadmins"/>
  <user login="admin" full-name="Site Administrator" password="sample-admin" group="vcsadmins"
        administrator="true"/>
  <user login="alice" full-name="Alice Developer" password="sample-alice" group="developers"/>
  <user login="bob" full-name="Bob Developer" password="sample-bob" group="developers" groups="integrators"/>
  <vob tag="\files" kind="plain" owner="admin" group="developers" mode="0775" public="true" comment="Files">
    <element path="empty.txt" kind="file"><version><contents></contents></version></element>
    <element path="forty.txt" kind="file"><version><contents>)") +
         kForty + R"(</contents></version></element>
    <element path="secret.txt" kind="file" owner="bob" group="integrators" mode="0640">
      <version><contents>bob's notes</contents></version>
    </element>
    <element path="dir" kind="directory"/>
  </vob>
  <view tag="alice_files" owner="alice" kind="web">
    <load scope="files"/>
  </view>
</site>
)";
}

// Built at the first use and then shared by the tests of this process, each of which works on its
// own SiteHomeCopy of it.
const wqrpc_test::BuiltSite& built_site() {
  static wqrpc_test::BuiltSite site(fixture());
  return site;
}

// A get reply taken apart. The flags start out false, so a reply that breaks off early cannot pass
// for a complete one: at_end is set only when the reader has consumed everything without failing.
struct Chunked {
  bool leading_false = false;
  std::vector<std::string> chunks;
  bool failed = false;  // ended with the failure item
  int32_t reason = 0;
  std::string message;
  bool at_end = false;
};

// A get reply: FALSE, then chunks until one shorter than the chunk size, or the failure item.
Chunked read_chunks(const std::string& results, int32_t chunk_size) {
  Chunked c;
  XdrReader in(results);
  c.leading_false = in.u32() == 0;
  // A reply cut short makes the reader fail, which ends the loop here instead of collecting chunks
  // for ever.
  while (!in.failed()) {
    // Each item starts with a word of its own: 1 announces the failure item, and another value a
    // chunk. Chunks already read are kept when a failure follows them.
    if (in.u32() == 1) {
      c.failed = true;
      c.reason = in.i32();
      c.message = in.string();
      // The failure item closes with the words -1, 0 and 0. The comparisons short-circuit, so a
      // wrong word leaves the rest unread and at_end false.
      const bool tail = in.i32() == -1 && in.i32() == 0 && in.i32() == 0;
      c.at_end = tail && in.at_end() && !in.failed();
      return c;
    }
    c.chunks.push_back(in.string());
    // Only a chunk below the chunk size marks the end; no closing word follows it. 40 bytes in
    // chunks of 20 therefore arrive as 20, 20 and 0, the empty chunk being what tells the client
    // to stop.
    if (static_cast<int32_t>(c.chunks.back().size()) < chunk_size) break;
  }
  c.at_end = in.at_end() && !in.failed();
  return c;
}

// Runs the real server over a private copy of the built site. A test calls start_as first, then
// builds a target and hands it to get, which sends the request and parses the reply.
// version_target asks the repository library inside the test process and needs no server, whereas
// view_file_target makes a call of its own and so needs the logged-on connection.
class GetOverTheWire : public ::testing::Test {
 protected:
  void SetUp() override {
    site_home_.reset(new wqrpc_test::SiteHomeCopy(built_site().home()));
    ASSERT_FALSE(site_home_->folder().empty());
    folder_ = site_home_->folder();
    home_ = site_home_->home();
  }
  void TearDown() override {
    // The server is shut down before the copy it works on is released.
    if (started_) server_.shut_down();
    site_home_.reset();
  }

  void start_as(const std::string& login) {
    // Set before the attempt, because the assertion below returns from this function when the
    // log-on fails, and TearDown must still shut down a server that got as far as starting.
    started_ = true;
    // start_logged_on answers an empty string on success, so a failure prints its text in the
    // comparison.
    ASSERT_EQ(wqrpc_test::start_logged_on(server_, connection_, xid_, login, {},
                                          {"VCSTORE_HOME=" + home_, "VCSTORE_TIME_SCALE=0.01"}),
              "");
  }

  // For calls the server accepts. The checks are EXPECTs, since a fatal assertion cannot be used
  // in a function that returns a value; after a failure the reply is still handed back and the
  // test goes on. Tests of refused requests call connection_ directly.
  RpcReply call(uint32_t procedure, const std::string& args) {
    RpcReply reply;
    EXPECT_TRUE(connection_.call(++xid_, procedure, args, reply)) << server_.standard_error();
    EXPECT_EQ(reply.accept_stat, wqrpc_test::SUCCESS);
    return reply;
  }

  // A file version by its repository's replica oid and its database id (marshal kind 7).
  std::string version_target(const std::string& selector, int32_t type = 22) {
    // The selector is resolved here to a repository handle and a database id. Only the replica oid
    // and the id go into the target, as the handle has a meaning in this process alone.
    vob_vob_h_t vob = nullptr;
    vob_dbid_t dbid = 0;
    int mtype = 0;
    EXPECT_EQ(
        vob_resolve_general(selector.c_str(), 0, nullptr, 0, &vob, &dbid, 0, &mtype, nullptr, 0, nullptr), 0)
        << selector;
    tbs_oid_t replica = TBS_OID_NULL;
    EXPECT_EQ(vob_ob_get_replica_oid(vob, &replica), 0);
    return XdrWriter()
        .i32(type)
        .i32(7)
        .raw(wqrpc_test::oid_words(replica))
        .u32(static_cast<uint32_t>(dbid))
        .u32(0)
        .bytes();
  }
  // A view-resident file by the file-system handle resolve_pathname answers for it (marshal kind 9).
  std::string view_file_target(const std::string& view, const std::string& path) {
    const std::string results =
        call(kResolvePathname, XdrWriter().u32(0).u32(0).string(view).string(path).boolean(false).bytes())
            .results;
    XdrReader in(results);
    EXPECT_EQ(in.u32(), 0u) << path;
    EXPECT_EQ(in.i32(), 1) << path << " is a file";
    // A client sends back the view uuid and the view library's handle, not the two oids that follow.
    constexpr size_t kHandleBytes = 56;
    // 8 bytes are the leading FALSE and the type word checked above, and 32 are the two oids left
    // out of the target. The reply must therefore hold at least 96 bytes.
    EXPECT_GE(results.size(), 8 + kHandleBytes + 32);
    return XdrWriter().i32(11).i32(9).raw(results.substr(8, kHandleBytes)).bytes();
  }
  // A view-resident file by its view's tag and its path in the view (marshal kind 10).
  static std::string view_path_target(const std::string& view, const std::string& path, int32_t type = 11) {
    // Built without asking the server, so a test can name paths and views that do not exist and
    // see how get itself judges them.
    return XdrWriter().i32(type).i32(10).u32(0).string(view).string(path).bytes();
  }
  // The chunk size is used twice: it goes into the request, and read_chunks needs the same value
  // to recognise the last chunk. The word 0 in front of the target is an empty correlator.
  Chunked get(const std::string& target, int32_t chunk_size) {
    return read_chunks(call(kGet, XdrWriter().u32(0).raw(target).i32(chunk_size).bytes()).results,
                       chunk_size);
  }

  std::unique_ptr<wqrpc_test::SiteHomeCopy> site_home_;
  std::string folder_, home_;
  ServerProcess server_;
  bool started_ = false;
  RpcConnection connection_;
  // Raised before each call, so that every request of a test carries a number of its own.
  uint32_t xid_ = 0;
};

TEST_F(GetOverTheWire, ContentsComeInChunksEndingWithAShortOne) {
  start_as("alice");
  const std::string forty = kForty;
  // The sizes in the table below are worked out for exactly forty bytes.
  ASSERT_EQ(forty.size(), 40u);
  struct Case {
    const char* file;
    int32_t chunk_size;
    // The expected length of each chunk in order. A file whose size is a multiple of the chunk
    // size ends with a 0, so 40 bytes give {40, 0} at a chunk size of 40 but just {40} at 41.
    std::vector<size_t> sizes;
  } cases[] = {
      {"empty.txt", 8, {0}},          {"empty.txt", kChunkMax, {0}},
      {"forty.txt", 20, {20, 20, 0}},  // exactly two chunks
      {"forty.txt", 16, {16, 16, 8}},  // two and a half
      {"forty.txt", 40, {40, 0}},     {"forty.txt", 41, {40}},
      {"forty.txt", kChunkMax, {40}},
  };
  enum Address { kVersion, kViewHandle, kViewPath };
  // Every case runs through all three ways to address the file, which must give the same chunks.
  for (Address address : {kVersion, kViewHandle, kViewPath}) {
    for (const Case& c : cases) {
      const std::string in_view = std::string("files/") + c.file;
      const std::string target = address == kViewHandle ? view_file_target("alice_files", in_view)
                                 : address == kViewPath
                                     ? view_path_target("alice_files", in_view)
                                     : version_target(std::string("\\files\\") + c.file + "^^/trunk/1");
      const Chunked got = get(target, c.chunk_size);
      const std::string what = std::string(c.file) + " by " + std::to_string(c.chunk_size) +
                               (address == kViewHandle ? " in view"
                                : address == kViewPath ? " by view path"
                                                       : "");
      // The parse is checked apart from the sizes: a reply with bytes left over after the short
      // chunk fails here even when its chunks are right.
      EXPECT_TRUE(got.leading_false && !got.failed && got.at_end) << what << ": " << got.message;
      std::vector<size_t> sizes;
      std::string joined;
      for (const std::string& chunk : got.chunks) {
        sizes.push_back(chunk.size());
        joined += chunk;
      }
      EXPECT_EQ(sizes, c.sizes) << what;
      EXPECT_EQ(joined, std::string(c.file) == "empty.txt" ? std::string() : forty) << what;
    }
  }
  // One byte a chunk: forty chunks of one byte, then the empty one.
  const Chunked bytes = get(version_target("\\files\\forty.txt^^/trunk/1"), 1);
  // Fatal, because the next lines index chunks 39 and 40.
  ASSERT_EQ(bytes.chunks.size(), 41u);
  EXPECT_EQ(bytes.chunks[39], "+");
  EXPECT_EQ(bytes.chunks[40], "");
}

// A version of most of a MiB, sent many fragments to a write, comes whole and in order whatever the chunk
// size: a multiple of a fragment's data, an odd size, or more than the whole file.
TEST_F(GetOverTheWire, ALongVersionComesWholeInItsChunks) {
  // 716923 bytes, a length that none of the chunk sizes below divides evenly.
  std::string bytes(700 * 1024 + 123, '\0');
  // The fixed seed gives the same bytes on each run, so a failure can be repeated.
  std::mt19937 random(55);
  for (char& c : bytes) c = static_cast<char>(random());
  long long version = 0;
  {
    // The lock covers the handle, the record reference taken from it and the write. The enclosing
    // block releases it before the idle handles are closed and the server is started.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vob_vob_h_t vob = nullptr;
    ASSERT_EQ(vob_ob_tag_to_vobh("\\files", &vob), 0);
    const vcstore::VobRecord& r = vcstore::vob_handle_record(vob);
    // The new version goes onto the main branch of forty.txt. The id returned is all the test
    // needs to address it later.
    version = vcstore::add_text_version(r, vcstore::main_branch(r, vcstore::element_by_path(r, "forty.txt")),
                                        bytes);
  }
  // Comes after the block, when this process no longer uses the handle it wrote through, and
  // before the server starts on the same site.
  vob_ob_close_idle();
  start_as("alice");
  // The first version's target with the new version's database id.
  const std::string target = version_target("\\files\\forty.txt^^/trunk/1").substr(0, 24) +
                             XdrWriter().u32(static_cast<uint32_t>(version)).u32(0).bytes();
  for (int32_t chunk_size : {64 * 1024, 1001, 5 * 1024 * 1024}) {
    const Chunked got = get(target, chunk_size);
    EXPECT_TRUE(got.leading_false && !got.failed && got.at_end) << chunk_size << ": " << got.message;
    std::string joined;
    for (size_t i = 0; i < got.chunks.size(); i++) {
      // Each chunk but the last must be full, since a short one in the middle would end the
      // contents early for a client.
      if (i + 1 < got.chunks.size()) {
        EXPECT_EQ(got.chunks[i].size(), static_cast<size_t>(chunk_size)) << i;
      }
      joined += got.chunks[i];
    }
    // The division rounds down and the closing short chunk adds one: 10 full chunks of 65536 and
    // one of 61563 make 11, chunks of 1001 make 717, and 5 MiB gives a single chunk.
    EXPECT_EQ(got.chunks.size(), bytes.size() / static_cast<size_t>(chunk_size) + 1) << chunk_size;
    // Compared as a condition, so that a mismatch reports the length and does not print some 700
    // KiB of random bytes.
    EXPECT_TRUE(joined == bytes) << chunk_size << ": " << joined.size() << " bytes came";
  }
}

TEST_F(GetOverTheWire, FailuresEndTheReplyWithTheirItem) {
  start_as("alice");
  // The message is a beginning that the real one must start with. The first two cases name the
  // same directory version and differ only in the type word: 19 finds the object but has no
  // contents to give (40), while 22 contradicts what the id names (71).
  struct Case {
    const char* what;
    std::string target;
    int32_t reason;
    std::string message;
  } cases[] = {
      {"a directory version", version_target("\\files\\dir^^/trunk/0", 19), 40,
       "TXLSV0814E Internal error: Target type not supported for this operation"},
      {"a version type given for a folder", version_target("\\files\\dir^^/trunk/0"), 71, "TXLSV0841E '"},
      {"a file alice may not read", version_target("\\files\\secret.txt^^/trunk/1"), 31,
       "TXLSV1015E User does not have permission to open file."},
  };
  for (const Case& c : cases) {
    const Chunked got = get(c.target, 64);
    EXPECT_TRUE(got.leading_false) << c.what;
    EXPECT_TRUE(got.failed && got.at_end) << c.what;
    // These failures come before any contents, so the failure item directly follows the leading
    // FALSE.
    EXPECT_TRUE(got.chunks.empty()) << c.what;
    EXPECT_EQ(got.reason, c.reason) << c.what << ": " << got.message;
    EXPECT_EQ(got.message.compare(0, c.message.size(), c.message), 0) << c.what << ": " << got.message;
  }
  // The same file in alice's view is refused too: the right is checked where the contents are opened.
  const Chunked in_view = get(view_file_target("alice_files", "files/secret.txt"), 64);
  EXPECT_TRUE(in_view.failed);
  EXPECT_EQ(in_view.reason, 31);
}

// A file named by a view and a path: the path must name a file of that view, inside it.
TEST_F(GetOverTheWire, ViewPathsNameOnlyFilesInsideTheirView) {
  start_as("alice");
  // The path that leaves the view leads by its names back to a file that exists, and is refused
  // all the same: stepping outside counts, not where the path ends. It, the absolute path and the
  // overlong one of 2006 characters get the reason and message beginning of a path that names
  // nothing. The file addressed as a directory differs from a readable target only in its type
  // word, 10 in place of 11.
  struct Case {
    const char* what;
    std::string target;
    int32_t reason;
    std::string message;
  } cases[] = {
      {"a directory", view_path_target("alice_files", "files/dir"), 71,
       "TXLSV0841E 'TXLSV0609E File system object is not a file: '"},
      {"a file addressed as a directory", view_path_target("alice_files", "files/forty.txt", 10), 40,
       "TXLSV0814E Internal error: Target type not supported for this operation"},
      {"a path that leaves the view",
       view_path_target("alice_files", "files/../../alice_files/files/forty.txt"), 53,
       "TXLSV0841E 'TXLSV0605E Object '"},
      {"an absolute path", view_path_target("alice_files", "/etc/passwd"), 53,
       "TXLSV0841E 'TXLSV0605E Object '"},
      {"a path that names nothing", view_path_target("alice_files", "files/none.txt"), 53,
       "TXLSV0841E 'TXLSV0605E Object '"},
      {"a path longer than the libraries take",
       view_path_target("alice_files", "files/" + std::string(2000, 'a')), 53,
       "TXLSV0841E 'TXLSV0605E Object '"},
      {"an unknown view", view_path_target("nobody_files", "files/forty.txt"), 53, "TXLSV0841E '"},
      {"a file alice may not read", view_path_target("alice_files", "files/secret.txt"), 31,
       "TXLSV1015E User does not have permission to open file."},
  };
  for (const Case& c : cases) {
    const Chunked got = get(c.target, 64);
    EXPECT_TRUE(got.leading_false) << c.what;
    EXPECT_TRUE(got.failed && got.at_end) << c.what;
    EXPECT_TRUE(got.chunks.empty()) << c.what;
    EXPECT_EQ(got.reason, c.reason) << c.what << ": " << got.message;
    // Compares only as many characters as the case gives, since several messages go on with text
    // that the table leaves open.
    EXPECT_EQ(got.message.compare(0, c.message.size(), c.message), 0) << c.what << ": " << got.message;
  }
}

// Those whom the element's protection lets read: its owner, and an administrator whatever the protection.
class GetAsReader : public GetOverTheWire, public ::testing::WithParamInterface<const char*> {};

// Reads the very version that is refused to alice with reason 31. Its 11 bytes are fewer than the
// chunk size of 64, so one chunk carries them and also ends the reply.
TEST_P(GetAsReader, ReadsWhatAliceMayNot) {
  start_as(GetParam());
  const Chunked got = get(version_target("\\files\\secret.txt^^/trunk/1"), 64);
  EXPECT_FALSE(got.failed) << got.message;
  ASSERT_EQ(got.chunks.size(), 1u);
  EXPECT_EQ(got.chunks[0], "bob's notes");
}

// The values are login names of the fixture: bob owns the file, and admin is neither its owner nor
// in its group.
INSTANTIATE_TEST_SUITE_P(OwnerAndAdministrator, GetAsReader, ::testing::Values("bob", "admin"));

TEST_F(GetOverTheWire, ChunkSizesOutsideTheBoundAreGarbage) {
  start_as("alice");
  const std::string target = version_target("\\files\\forty.txt^^/trunk/1");
  // Covers both sides of the range 1 to 16777216, with 0 and 16777217 as the nearest values
  // outside it. The target is a readable file, so the size alone can be the cause of the refusal.
  for (int32_t size : {0, -1, -65536, kChunkMax + 1, INT32_MAX}) {
    RpcReply reply;
    ASSERT_TRUE(connection_.call(++xid_, kGet, XdrWriter().u32(0).raw(target).i32(size).bytes(), reply));
    EXPECT_EQ(reply.accept_stat, wqrpc_test::GARBAGE_ARGS) << size;
  }
  RpcReply reply;
  // The request ends right after the target, where the chunk size should be read.
  ASSERT_TRUE(connection_.call(++xid_, kGet, XdrWriter().u32(0).raw(target).bytes(), reply));
  EXPECT_EQ(reply.accept_stat, wqrpc_test::GARBAGE_ARGS) << "no chunk size";
  // The same connection still works after six refusals; 40 bytes at a chunk size of 40 come as one
  // full chunk and the empty one.
  const Chunked got = get(target, 40);
  EXPECT_EQ(got.chunks.size(), 2u) << "the server goes on serving";
}

}  // namespace
