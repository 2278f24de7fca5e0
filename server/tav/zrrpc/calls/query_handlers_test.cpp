// resolve_type, get_folder_descendents and execute_fulltext_search through the real program, against a copy
// of the sample installation.
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using zrrpc_test::ErrorBody;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrReader;
using zrrpc_test::XdrWriter;

namespace {

constexpr uint32_t kProcResolveType = 6;
constexpr uint32_t kProcGetFolderDescendents = 21;
constexpr uint32_t kProcFullTextSearch = 25;

// One server process and one login serve the whole suite, since both are static; the connection
// and its call counter belong to each test, so a broken connection does not carry over into the
// next one.
class QueryHandlersOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new zrrpc_test::SampleServerProcess();
    ASSERT_TRUE(server_->started()) << server_->standard_error();
    alice_ = new std::string(server_->login({"SAMPL/DEFCT", "alice", "sample-alice"}));
    // The login's session handle is 16 bytes long, and header() puts it into every request.
    ASSERT_EQ(alice_->size(), 16u);
  }

  static void TearDownTestSuite() {
    delete alice_;
    delete server_;
    server_ = nullptr;
  }

  void SetUp() override { ASSERT_TRUE(connection_.connect_to("127.0.0.1", server_->port())); }

  // The session header of a request: no correlator, the session handle, locale and wtid.
  static XdrWriter header() {
    // The order is the wire order: a 0 for the absent correlator, then handle, locale and wtid.
    // Procedure arguments are appended to the writer this returns.
    XdrWriter w;
    w.u32(0).raw(zrrpc_test::handle_of(*alice_)).string("en_US").i32(7);
    return w;
  }

  // The reply body of a successful call, after its "is error" flag.
  std::string call(uint32_t procedure, const std::string& arguments) {
    RpcReply reply;
    // The counter is raised before use, so a test's first call carries 101 and calls on one
    // connection have distinct ids. The checks do not abort, because a fatal assertion cannot be
    // used in a function that returns a value.
    EXPECT_TRUE(connection_.call(++xid_, procedure, arguments, reply)) << server_->standard_error();
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    return reply.results;
  }

  static zrrpc_test::SampleServerProcess* server_;
  static std::string* alice_;
  RpcConnection connection_;
  uint32_t xid_ = 100;
};

zrrpc_test::SampleServerProcess* QueryHandlersOverTheWire::server_ = nullptr;
std::string* QueryHandlersOverTheWire::alice_ = nullptr;

std::string by_path(int type, const std::string& path) { return zrrpc_test::target_by_names(type, {path}); }

TEST_F(QueryHandlersOverTheWire, ResolveTypeNamesTheKindAndBothPaths) {
  struct Case {
    int type;
    std::string path;
    int32_t tag;
  };
  // Types 36 and 37 appear twice, with items at different places in the tree, to show that the tag
  // follows the kind and not the path.
  const Case cases[] = {
      {36, "Public Queries/Defects by Priority", 1015},
      {36, "Public Queries/All Defects", 1015},
      {37, "Public Queries/Reports", 1016},
      {37, "Personal Queries", 1016},
      {38, "Public Queries/Reports/Open Defects Report", 1020},
      {39, "Public Queries/Reports/Defect Summary", 1021},
  };
  for (const Case& c : cases) {
    // The reply is read in wire order: error flag, tag, path, database id. The flag is asserted
    // fatally because after a 1 an error body follows and the later reads would make no sense.
    XdrReader in(call(kProcResolveType, header().raw(by_path(c.type, c.path)).bytes()));
    ASSERT_EQ(in.u32(), 0u) << c.path;
    EXPECT_EQ(in.i32(), c.tag) << c.path;
    EXPECT_EQ(in.string(), c.path);
    const std::string dbid = in.string();
    EXPECT_FALSE(dbid.empty());
    // The id travels as decimal text, and the second lookup converts it with stoul to address the
    // item by number.
    EXPECT_EQ(dbid.find_first_not_of("0123456789"), std::string::npos) << dbid;
    EXPECT_TRUE(in.at_end() && !in.failed());

    // The same item by its database id resolves to the same path.
    XdrReader again(call(
        kProcResolveType,
        header().raw(zrrpc_test::target_by_ids(c.type, {static_cast<uint32_t>(std::stoul(dbid))})).bytes()));
    ASSERT_EQ(again.u32(), 0u) << c.path;
    EXPECT_EQ(again.i32(), c.tag);
    EXPECT_EQ(again.string(), c.path);
  }

  // An item that does not exist fails in the resolution, and the lock is free again afterwards.
  XdrReader missing(call(kProcResolveType, header().raw(by_path(36, "Public Queries/No Such")).bytes()));
  EXPECT_EQ(missing.u32(), 1u);
  XdrReader after(call(kProcResolveType, header().raw(by_path(37, "Public Queries")).bytes()));
  EXPECT_EQ(after.u32(), 0u);
}

TEST_F(QueryHandlersOverTheWire, FolderDescendentsListAFolderAndRefuseAQuery) {
  XdrReader in(call(kProcGetFolderDescendents, header().raw(by_path(37, "Public Queries/Reports")).bytes()));
  ASSERT_EQ(in.u32(), 0u);
  std::vector<int32_t> kinds;
  // A 1 announces another entry and any other value ends the list, so 1, 38, x, 1, 39, y, 0 gives
  // {38, 39}. The failed() test stops the loop on a truncated body.
  while (in.u32() == 1 && !in.failed()) {
    kinds.push_back(in.i32());
    // Unused here, but it has to be read so that the next read lands on the following flag.
    in.u32();
  }
  EXPECT_EQ(kinds, (std::vector<int32_t>{38, 39}));
  EXPECT_TRUE(in.at_end() && !in.failed());

  XdrReader refused(
      call(kProcGetFolderDescendents, header().raw(by_path(36, "Public Queries/All Defects")).bytes()));
  ASSERT_EQ(refused.u32(), 1u);
  ErrorBody e = zrrpc_test::read_error_body(refused);
  EXPECT_EQ(e.reason, 40);
  EXPECT_NE(e.message.find("Expecting Query Folder"), std::string::npos) << e.message;
}

// One page of a full-text search: the hits' record names, and the handle that ends it.
struct SearchPage {
  std::vector<std::string> hits;
  // Stays empty if the page ends without an item of kind 3.
  std::string handle;
  bool ok = true;
};

// Walks the items of one page, each led by a 1 and its kind. XDR carries no field names or item
// lengths, so even unwanted fields must be read in their exact order and type. For the same reason
// an unknown kind cannot be skipped and makes the page bad.
SearchPage read_search_page(const std::string& body) {
  SearchPage page;
  XdrReader in(body);
  if (in.u32() != 0) {
    page.ok = false;
    return page;
  }
  while (in.u32() == 1 && !in.failed()) {
    const uint32_t kind = in.u32();
    if (kind == 0) {
      in.i32();
      in.string();
    } else if (kind == 1) {
      in.string();
      // A counted list: the number comes first, then that many strings; a count of 0 reads
      // nothing.
      for (int32_t n = in.i32(); n > 0; --n) in.string();
    } else if (kind == 2) {
      in.string();
      // The second string of a hit is its record name, the only field the test compares.
      page.hits.push_back(in.string());
      in.i32();
      in.u32();
      in.u32();
      in.i32();
      in.i32();
      in.i32();
      for (int32_t n = in.i32(); n > 0; --n) in.string();
    } else if (kind == 3) {
      page.handle = in.string();
      // The handle closes the page, so no further flag is read after it.
      break;
    } else {
      page.ok = false;
      break;
    }
  }
  // Leftover bytes count as an error too, which catches a reply with more fields than this reader
  // knows.
  page.ok = page.ok && in.at_end() && !in.failed();
  return page;
}

TEST_F(QueryHandlersOverTheWire, FullTextSearchPagesToTheEnd) {
  // One hit a page: the search stays open under its handle until the last hit.
  std::string body =
      call(kProcFullTextSearch,
           header().i32(1).boolean(false).i32(0).i32(0).string("server").i32(1).i32(0).bytes());
  std::vector<std::string> hits;
  // The bound keeps a search that fails to report its end from looping forever; the two expected
  // hits at one a page need far fewer rounds.
  for (int page_number = 0; page_number < 10; ++page_number) {
    SearchPage page = read_search_page(body);
    ASSERT_TRUE(page.ok) << page_number;
    hits.insert(hits.end(), page.hits.begin(), page.hits.end());
    // Four zero bytes mark a finished search, while an open one has a 16-byte handle. The count
    // constructor is needed because a literal would end at its first zero byte.
    if (page.handle == std::string(4, '\0')) break;
    ASSERT_EQ(page.handle.size(), 16u);
    // A continuation sends true and the handle in place of the false, search text and limits of
    // the first call.
    body = call(kProcFullTextSearch,
                header().i32(1).boolean(true).raw(zrrpc_test::handle_of(page.handle)).bytes());
  }
  // The comparison covers order as well: hits are appended page by page, so a repeated, lost or
  // swapped hit between pages fails here.
  EXPECT_EQ(hits, (std::vector<std::string>{"Tavserver", "DEFCT00000001"}));
}

}  // namespace
