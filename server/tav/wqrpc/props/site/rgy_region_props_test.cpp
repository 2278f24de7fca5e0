// The registry providers through the real program, after a login: a region's tag lists (250 VOB tags cross
// the registry's batches of 100), a region without tags, an unknown region, a VOB tag's fields, a VOB tag
// seen as a folder of a view, and a target kind without a provider. In process: a registry failure while
// a list is being written.
#include "server/tav/wqrpc/props/site/rgy_region_props.h"
#include "platform/vcstore/base/vcs_error.h"
#include "platform/vcstore/base/vcstore_config.h"
#include "platform/vcstore/site/site_db.h"
#include "platform/vcstore/site/site_registry.h"
#include "platform/vcstore/view/sum_view.h"
#include "server/tav/tavrpc/tavrpc_test_support.h"
#include "server/tav/wqrpc/props/fetch_props_iter.h"
#include "server/tav/wqrpc/props/props_wire_test_support.h"
#include "server/tav/wqrpc/targets/target_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

using wqrpc_test::error_body;
using wqrpc_test::fetch_props_arguments;
using wqrpc_test::kFetchProps;
using wqrpc_test::kPutProps;
using wqrpc_test::put_props_arguments;
using wqrpc_test::string_value;
using wqrpc_test::target_record;
using wqrpc_test::words;
using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;

// Target types name the kind of object asked about; the marshal kinds below number the record that
// identifies it. The two don't match: a VOB tag is target type 3 but travels as marshal kind 11.
constexpr int32_t kRegion = 1, kVobTag = 3, kVobTagAsDirectory = 4, kPool = 26;
constexpr int32_t kMarshalVobTagEntry = 11, kMarshalRegion = 13, kMarshalTagPair = 14;
// These numbers open a value on the wire and say what follows. A list is a start item, its
// elements and an end item.
constexpr int32_t kString = 100001, kEmpty = 100002, kListStart = 100008, kListEnd = 100009,
                  kUnsupported = 100011, kError = 100013;
// More than two batches of 100, so the listing needs at least a third read.
constexpr int kManyTags = 250;

// Three padded digits, as in t007, keep the names in the same order by text as by number.
std::string tag_name(int i) {
  char name[16];
  std::snprintf(name, sizeof name, "t%03d", i);
  return name;
}

// The site's copy gains 250 VOB tags in the sample region (and, among them, one entry whose tag is not in
// the backslash form, which no listing shows) and the region "bare" without any.
void add_many_tags(wqrpc_test::SampleSite& site) {
  // Connections are closed before the home changes, and again after the writes, so that none stays
  // open on a home that is no longer set.
  vcstore::close_site_connections();
  vcstore::set_home(site.home());
  {
    // The inner block holds the site lock over the whole run of inserts and lets go of it before
    // the connections are closed.
    std::lock_guard<std::recursive_mutex> lock(vcstore::site_mutex());
    vcstore::add_region("bare", "");
    for (int i = 0; i < kManyTags; ++i) {
      // Goes in after t149 and before t150, so a listing that stopped at an entry without a usable
      // tag would lose the tags after it.
      if (i == 150) {
        vcstore::VobRecord odd;
        odd.tag = "plain_name";
        odd.region = "sample";
        odd.replica_uuid = vcstore::new_uuid_text();
        odd.family_uuid = vcstore::new_uuid_text();
        odd.storage = "vobs/plain_name";
        vcstore::insert_vob(odd);
      }
      vcstore::VobRecord record;
      // Stored with a backslash; the listing gives it back with a slash, so \t007 is expected as
      // /t007.
      record.tag = "\\" + tag_name(i);
      record.region = "sample";
      record.replica_uuid = vcstore::new_uuid_text();
      record.family_uuid = vcstore::new_uuid_text();
      record.storage = "vobs/" + tag_name(i);
      vcstore::insert_vob(record);
    }
  }
  vcstore::close_site_connections();
  vcstore::set_home(std::string());
}

std::string region_target(const std::string& region) {
  return target_record(kMarshalRegion, XdrWriter().string(region).bytes());
}

// The tests of this fixture run over the sample site with the added tags and the region "bare".
class RegistryOverTheWire : public wqrpc_test::PropsOverTheWire {
 protected:
  void prepare_site(wqrpc_test::SampleSite& site) override { add_many_tags(site); }
};

// The region holds 253 entries: the sample's 2, the 250 added and plain_name. The reply lists 252
// of them.
TEST_F(RegistryOverTheWire, AVobTagListCrossesTheBatchesAndLeavesOutEntriesWithoutATag) {
  XdrWriter expected;
  // The first false says the call as a whole did not fail. After that a true stands before each
  // item and a false after the last one, which is why each element below ends by writing the true
  // for its successor.
  expected.boolean(false).boolean(true).i32(kListStart).i32(2).boolean(true);
  expected.i32(2).string("/sample").string("sample").boolean(true);
  expected.i32(2).string("/samplepvob").string("sample").boolean(true);
  // Runs from /t000 to /t249 without a gap, which also shows that no tag is lost or repeated where
  // one batch meets the next.
  for (int i = 0; i < kManyTags; ++i)
    expected.i32(2).string("/" + tag_name(i)).string("sample").boolean(true);
  expected.i32(kListEnd).boolean(false);
  EXPECT_EQ(words(results(kFetchProps, fetch_props_arguments(kRegion, region_target("sample"), {{223, {}}}))),
            words(expected.bytes()));
}

// The answers come in the order of the request, 215 before 1061. View tags appear without the
// leading slash that VOB tags have.
TEST_F(RegistryOverTheWire, ARegionAnswersItsViewTagsItsNameAndAnEmptyValueForNoTags) {
  XdrWriter expected;
  expected.boolean(false).boolean(true).i32(kListStart).i32(5).boolean(true);
  for (const char* view :
       {"alice_Sample_dev", "Sample_Integration", "bob_base", "alice_snapshot", "bob_dynamic"}) {
    expected.i32(5).string(view).string("sample").boolean(true);
  }
  expected.i32(kListEnd);
  expected.boolean(true).i32(kString).string("sample");
  expected.boolean(false);
  EXPECT_EQ(words(results(kFetchProps,
                          fetch_props_arguments(kRegion, region_target("sample"), {{215, {}}, {1061, {}}}))),
            words(expected.bytes()));

  // Both lists of the region without tags are a single empty item carrying 967, with no list start
  // or end around it.
  const std::string bare = XdrWriter()
                               .boolean(false)
                               .boolean(true)
                               .i32(kEmpty)
                               .i32(967)
                               .boolean(true)
                               .i32(kEmpty)
                               .i32(967)
                               .boolean(false)
                               .bytes();
  EXPECT_EQ(words(results(kFetchProps,
                          fetch_props_arguments(kRegion, region_target("bare"), {{223, {}}, {215, {}}}))),
            words(bare));
}

// Here the failure belongs to the call: the reply opens with 1 and the error body follows at once,
// with no item for the requested property 1061.
TEST_F(RegistryOverTheWire, UnknownObjectsAndKindsWithoutAProviderAreRefusedBeforeAnyProperty) {
  struct Case {
    const char* what;
    int32_t type;
    std::string target;
    int32_t reason;
    // Only the start of the message is compared, so text after it may differ.
    std::string message_start;
  };
  // The first two targets are of a known kind but name nothing that exists, giving reason 53; the
  // pool fails on its kind, giving reason 40.
  const Case cases[] = {
      {"unknown region", kRegion, region_target("nowhere"), 53,
       "TXLSV0841E 'TXLSV0583E VOB not found: 'nowhere'"},
      {"unknown VOB tag", kVobTag,
       target_record(kMarshalVobTagEntry, XdrWriter().string("/nothere").string("sample").bytes()), 53,
       "TXLSV0841E 'TXLSV0583E VOB not found: '/nothere'"},
      {"storage pool", kPool, target_record(0), 40,
       "TXLSV0816E Unknown or unsupported Wiqmar core object type"},
  };
  for (const Case& c : cases) {
    XdrReader in(results(kFetchProps, fetch_props_arguments(c.type, c.target, {{1061, {}}})));
    EXPECT_EQ(in.u32(), 1u) << c.what;
    EXPECT_EQ(in.i32(), c.reason) << c.what;
    const std::string message = in.string();
    EXPECT_EQ(message.substr(0, c.message_start.size()), c.message_start) << c.what << ": " << message;
    // An error body ends with -1, 0 and 0. The check for the end of the data then shows that
    // nothing was written after it.
    EXPECT_EQ(in.i32(), -1) << c.what;
    EXPECT_EQ(in.i32(), 0) << c.what;
    EXPECT_EQ(in.i32(), 0) << c.what;
    EXPECT_TRUE(in.at_end() && !in.failed()) << c.what;
  }
}

// Six properties are asked in one call and answered in the same order. The last, 576, comes back
// as unsupported without turning the call into an error.
TEST_F(RegistryOverTheWire, AVobTagAnswersItsEntryAndRefusesPuts) {
  const std::string target =
      target_record(kMarshalVobTagEntry, XdrWriter().string("/sample").string("sample").bytes());
  XdrWriter expected;
  expected.boolean(false);
  // The storage path lies under the site copy's home, so it is put together at run time.
  expected.boolean(true).i32(kString).string(site_.home() + "/vobs/sample");
  expected.boolean(true).i32(kString).string("A small source tree");
  expected.boolean(true).i32(kString).string("/sample");
  expected.boolean(true).i32(100006).boolean(true);
  expected.boolean(true).i32(100006).boolean(false);
  expected.boolean(true).i32(kUnsupported);
  expected.boolean(false);
  EXPECT_EQ(
      words(results(kFetchProps, fetch_props_arguments(
                                     kVobTag, target,
                                     {{89, {}}, {1044, {}}, {1061, {}}, {107, {}}, {106, {}}, {576, {}}}))),
      words(expected.bytes()));

  // Each of the two puts gets its own error body in request order: 9 for property 88 and 64 for
  // property 131. The first refusal does not keep the second from being answered.
  XdrWriter refused;
  refused.boolean(false).boolean(true).boolean(true);
  error_body(refused, 9, "").boolean(true).boolean(true);
  error_body(refused, 64, "").boolean(false).boolean(false).i32(0);
  EXPECT_EQ(words(results(kPutProps, put_props_arguments(kVobTag, target, 2,
                                                         string_value(88, "h") + string_value(131, "x")))),
            words(refused.bytes()));
}

TEST_F(RegistryOverTheWire, AVobTagAsAFolderAnswersItsViewAndAViewTagWithoutAViewIsNotFound) {
  // The view's UUID is looked up in process from the same site home, so the expected value need
  // not be written into the test. The connections are closed and the home cleared again before any
  // request is sent.
  vcstore::close_site_connections();
  vcstore::set_home(site_.home());
  SUM_View view;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_base", view), 0);
  SUM_Uuid uuid;
  ASSERT_EQ(view.uuid(uuid), 0);
  vcstore::close_site_connections();
  vcstore::set_home(std::string());
  // The UUID's 16 bytes are taken as four words in memory order, to be compared with the four
  // words of the reply.
  uint32_t uuid_words[4];
  std::memcpy(uuid_words, &uuid.uuid(), sizeof uuid_words);

  // The record names the VOB tag with its region first, then the view tag with its region; only
  // the view tag varies here.
  const auto pair = [](const std::string& view_tag) {
    return target_record(
        kMarshalTagPair,
        XdrWriter().string("/sample").string("sample").string(view_tag).string("sample").bytes());
  };
  XdrWriter expected;
  // Value type 4 is a view, sent as the four words of its UUID.
  expected.boolean(false).boolean(true).i32(4);
  for (uint32_t w : uuid_words) expected.u32(w);
  expected.boolean(false);
  EXPECT_EQ(
      words(results(kFetchProps, fetch_props_arguments(kVobTagAsDirectory, pair("bob_base"), {{746, {}}}))),
      words(expected.bytes()));

  // The missing view shows up only when the property is fetched: the call itself succeeds with 0,
  // a 1 announces an item, and that item is the error. An unknown VOB tag, by contrast, fails the
  // whole call.
  XdrReader in(results(kFetchProps, fetch_props_arguments(kVobTagAsDirectory, pair("no_view"), {{746, {}}})));
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.i32(), kError);
  EXPECT_EQ(in.i32(), 53);
  const std::string message = in.string();
  // Searched for anywhere in the text, since the message may stand inside another one.
  EXPECT_NE(message.find("TXLSV0604E View not found: 'no_view'"), std::string::npos) << message;
  EXPECT_EQ(in.i32(), -1);
  EXPECT_EQ(in.i32(), 0);
  EXPECT_EQ(in.i32(), 0);
  // The closing 0 ends the items: the error took the place of the one value asked for.
  EXPECT_EQ(in.u32(), 0u);
  EXPECT_TRUE(in.at_end() && !in.failed());
}

// In process over a copy of the sample site: the registry fails on its first or second batch of the
// sample region's VOB tags.
class RegistryFailure : public wqrpc_test::SiteHomeTest {
 protected:
  void TearDown() override {
    // Cleared before the base teardown, so the injected failure reaches neither that nor a later
    // test in this process.
    unsetenv("VCSTORE_FAIL");
    SiteHomeTest::TearDown();
  }
  // Encodes the items of a single request for property 223 without the server. The iterator gets
  // the address of the request vector, so the vector has to live until the encoding is done. The
  // result has no leading call flag and begins with the flag of the first item.
  std::string fetch_vob_tags() {
    const std::vector<TavRpc::PropRequest> requests = {{223, {}}};
    WqRpc::FetchPropsIter reply(
        new WqRpc::RgyRegionProps(Kesh::UString(Kesh::Utf8String(std::string("sample")))), &requests, 0);
    return tavrpc_test::encoded([&](XDR* xdrs) { return reply.xdr(xdrs); });
  }
};

TEST_F(RegistryFailure, ACutOffListEndsWithTheErrorItemAndItsEnd) {
  struct Case {
    const char* fail;
    // -1 means that the list was never started, so neither its start nor its end is expected.
    int listed;  // tags written before the failure
  };
  // The number after @ picks the call that fails. This site has just its own 2 VOB tags: the first
  // read delivers both and leaves the cursor open, and the second read fails.
  for (const Case& c : {Case{"rgy_get_entry@1", -1}, Case{"rgy_get_entry@2", 2}}) {
    // The last argument lets the second case overwrite the first one's setting.
    setenv("VCSTORE_FAIL", c.fail, 1);
    XdrReader in(fetch_vob_tags());
    EXPECT_EQ(in.u32(), 1u) << c.fail;
    if (c.listed >= 0) {
      EXPECT_EQ(in.i32(), kListStart) << c.fail;
      EXPECT_EQ(in.i32(), 2) << c.fail;
      EXPECT_EQ(in.u32(), 1u) << c.fail;
      for (int i = 0; i < c.listed; ++i) {
        EXPECT_EQ(in.i32(), 2);
        // The tag is read only to get past it; the region after it is checked.
        in.string();
        EXPECT_EQ(in.string(), "sample");
        EXPECT_EQ(in.u32(), 1u);
      }
    }
    // The error item stands where the next element, or the list start, would have been. Its fields
    // are the same in both cases.
    EXPECT_EQ(in.i32(), kError) << c.fail;
    EXPECT_EQ(in.i32(), 71) << c.fail;
    EXPECT_EQ(in.string().substr(0, 12), "TXLSV0841E '") << c.fail;
    EXPECT_EQ(in.i32(), -1);
    EXPECT_EQ(in.i32(), 0);
    EXPECT_EQ(in.i32(), 0);
    // A list that was started is still closed after the error, so a reader that pairs starts with
    // ends stays in step.
    if (c.listed >= 0) {
      EXPECT_EQ(in.u32(), 1u) << c.fail;
      EXPECT_EQ(in.i32(), kListEnd) << c.fail;
    }
    EXPECT_EQ(in.u32(), 0u) << c.fail;
    EXPECT_TRUE(in.at_end() && !in.failed()) << c.fail;
  }
}

}  // namespace
