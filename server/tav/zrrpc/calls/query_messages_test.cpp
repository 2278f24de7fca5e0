/*
 * Checks the query messages byte for byte against wire data built by hand with XdrWriter. The
 * request tests decode such bytes and compare the fields, the trace text and the number of bytes
 * consumed, without a login session. The reply tests log on to a sample home, look up real records
 * and workspace items, and compare the encoded hex with bytes built from the ids those objects
 * report. The home has to exist before the logon and outlive the session, which the declaration
 * order provides.
 */
#include "server/tav/zrrpc/calls/query_messages.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/zr_object_model.h"
#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::encode_object;
using zrrpc_test::hex;
using zrrpc_test::XdrWriter;

// Calls xdr_find_fields directly, so the wire starts at the is_dbid flag and has no session
// header. Both identifier forms are covered, then the ways a count or a string makes the decode
// fail.
TEST(FindRecordArgs, RecordByIdOrByNameThenModeAndLocations) {
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    std::string shown;  // is_dbid|dbid|name|find_mode|num_loc
  };
  // One location is three 4-byte units: the resource type 31, the kind 2 for database ids, and the
  // id 16. The case that claims 4 locations but carries this one has 12 bytes left where at least
  // 16 are needed, so it fails on the count alone.
  const std::string location(XdrWriter().i32(31).i32(2).u32(16).bytes());
  const Case cases[] = {
      {"by id", XdrWriter().boolean(true).i32(33017).i32(1).i32(0).bytes(), true, "T|33017||1|0"},
      {"by negative id", XdrWriter().boolean(true).i32(-2).i32(0).i32(0).bytes(), true, "T|-2||0|0"},
      // By name the id is not on the wire; it reads as 0, never as leftover memory.
      {"by name", XdrWriter().boolean(false).string("DEFCT00000001").i32(2).i32(1).raw(location).bytes(),
       true, "F|0|DEFCT00000001|2|1"},
      {"negative location count", XdrWriter().boolean(false).string("x").i32(0).i32(-1).bytes(), false, ""},
      {"location count past the limit", XdrWriter().boolean(false).string("x").i32(0).i32(4097).bytes(),
       false, ""},
      {"location count past the request",
       XdrWriter().boolean(true).i32(1).i32(0).i32(4).raw(location).bytes(), false, ""},
      {"name cut short", XdrWriter().boolean(false).u32(9).raw("abcd").bytes(), false, ""},
  };
  for (const Case& c : cases) {
    ZrRpc::FindRecordArgs args;
    unsigned used = 0;
    bool ok = decode_with(
        c.wire, [&](XDR* xdrs) { return args.xdr_find_fields(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok) << c.what;
    // After a failed decode the fields may be partly filled, so they are compared only for the
    // cases that should succeed.
    if (c.ok) {
      EXPECT_EQ(std::string(args.is_dbid() ? "T" : "F") + "|" + std::to_string(args.dbid()) + "|" +
                    utf8_text(args.name()) + "|" + std::to_string(args.find_mode()) + "|" +
                    std::to_string(args.num_loc()),
                c.shown)
          << c.what;
      // The locations stay on the stream for the target reader.
      EXPECT_EQ(c.wire.size() - used, c.wire.find(location) == std::string::npos ? 0u : location.size())
          << c.what;
    }
  }
}

// Goes through xdr, which reads the session header and then the operation part, so these cases
// also cover the loop over the locations.
TEST(FindRecordArgs, WholeRequestReadsEveryLocationAndShowsItsText) {
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    int locations;
    std::string shown;
  };
  // The header ends with the integer 9, which comes back as "wtid:9" at the front of the expected
  // trace texts.
  const std::string header = XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("en_US").i32(9).bytes();
  // The failing cases get past the count check and stop in the target reader. In the cut-short
  // one, 2 locations need at least 8 bytes and 20 are left, but the second target ends after its
  // kind, with no id to read.
  const Case cases[] = {
      {"by id, no location", header + XdrWriter().boolean(true).i32(33017).i32(1).i32(0).bytes(), true, 0,
       "wtid:9 :: no session :: is_dbid:T :: dbid:33017 :: name: :: find_mode:1 :: num_loc:0 :: locs:()"},
      {"by name, two record types",
       header + XdrWriter()
                    .boolean(false)
                    .string("DEFCT00000001")
                    .i32(2)
                    .i32(2)
                    .i32(31)
                    .i32(1)
                    .string("Defect")
                    .i32(31)
                    .i32(2)
                    .u32(16)
                    .bytes(),
       true, 2,
       "wtid:9 :: no session :: is_dbid:F :: dbid:0 :: name:DEFCT00000001 :: find_mode:2 :: num_loc:2 :: "
       "locs:((op_type(31) rectype(Defect) target_name(NULL) attachment_folder(NULL) attachment(NULL))"
       "(op_type(31) rectype(16) target_name(0) attachment_folder(0) attachment(0)))"},
      {"second location cut short",
       header + XdrWriter().boolean(true).i32(1).i32(0).i32(2).i32(31).i32(2).u32(16).i32(31).i32(2).bytes(),
       false, 0, ""},
      {"location of type 0",
       header + XdrWriter().boolean(true).i32(1).i32(0).i32(1).i32(0).i32(2).u32(1).bytes(), false, 0, ""},
  };
  for (const Case& c : cases) {
    ZrRpc::FindRecordArgs args;
    unsigned used = 0;
    bool ok = decode_with(
        c.wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (c.ok) {
      // Decoding must use up the whole request; bytes left over would mean that the reader and the
      // wire layout disagree.
      EXPECT_EQ(used, c.wire.size()) << c.what;
      EXPECT_EQ(std::distance(args.locs_begin(), args.locs_end()), c.locations) << c.what;
      EXPECT_EQ(args.trace_string(), c.shown) << c.what;
    }
  }
}

// Both requests share one layout, the session header followed by a single target. The report is
// named by path (kind 1) and the folder by database id (kind 2), so both target forms are read.
TEST(TargetRequests, ResolveTypeAndFolderDescendentsReadOneTarget) {
  const std::string header = XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("en_US").i32(1).bytes();
  const std::string report = XdrWriter().u32(38).u32(1).string("Public Queries/Reports/Open").bytes();
  const std::string folder = XdrWriter().u32(37).u32(2).u32(9).bytes();
  ZrRpc::ResolveTypeArg resolve;
  unsigned used = 0;
  ASSERT_TRUE(decode_with(
      header + report, [&](XDR* xdrs) { return resolve.xdr(xdrs); }, &used));
  EXPECT_EQ(used, header.size() + report.size());
  EXPECT_EQ(resolve.resource_type(), 38);
  EXPECT_EQ(resolve.trace_string(),
            "wtid:1 :: no session :: target_resource_arg:(" + resolve.target().trace_string() + ")");
  // No login session is attached to the request, so arm_uri takes its empty branch and never
  // resolves the target.
  EXPECT_TRUE(utf8_text(resolve.arm_uri()).empty());

  ZrRpc::GetFolderDescendentsArgs descendents;
  ASSERT_TRUE(decode_with(
      header + folder, [&](XDR* xdrs) { return descendents.xdr(xdrs); }, &used));
  EXPECT_EQ(used, header.size() + folder.size());
  EXPECT_EQ(descendents.resource_type(), 37);
  EXPECT_TRUE(utf8_text(descendents.arm_uri()).empty());
  // A header without its target fails.
  ZrRpc::GetFolderDescendentsArgs cut;
  // The header by itself decodes, so the failure comes from the missing target that must follow
  // it.
  EXPECT_FALSE(decode_with(header, [&](XDR* xdrs) { return cut.xdr(xdrs); }));
}

// The expected ids are taken from the objects themselves, so the test does not depend on the
// numbers the sample assigns.
TEST(FindRecordResp, FoundRecordTravelsByDatabaseIds) {
  // Declared before the session so that it is destroyed after it.
  zrstore::SampleHome home;
  ZRSmartPtr<ZRSession> session = zrstore::sample_logon(u"alice");
  AdSessionPtr real = session->GetReal();
  const AdEntityDef* defect = LookupEntityDefOrFamily(real, u"Defect");
  ASSERT_NE(defect, nullptr);
  AdEntityPtr record = GetEntity(real, defect, u"DEFCT00000001");
  ASSERT_TRUE(record);

  ZrRpc::FindRecordResp found(record);
  bool ok = false;
  EXPECT_EQ(hex(encode_object(found, &ok)),
            hex(XdrWriter().boolean(true).i32(2).i32(defect->GetDbId()).i32(record->GetDbId()).bytes()));
  EXPECT_TRUE(ok);

  // A null record stands for a search without a match, and the reply is then the FALSE flag alone,
  // 4 bytes.
  ZrRpc::FindRecordResp none{AdEntityPtr()};
  EXPECT_EQ(hex(encode_object(none, &ok)), hex(XdrWriter().boolean(false).bytes()));
  EXPECT_TRUE(ok);
}

// The sample in a temporary home with an object-model session of one user of DEFCT.
class SampleUser {
 public:
  // The logon runs in the constructor body, when home_ is already built.
  explicit SampleUser(const std::string& user) {
    session_ = zrstore::sample_logon(ZrRpc::om_text(ZrRpc::utext(user)));
  }
  AdSessionPtr session() const { return session_->GetReal(); }
  // The outcome of the lookup is not checked here. A caller that uses the result directly has to
  // pass a path that exists in the sample.
  AdBucketPtr at(const std::string& path) const {
    AdBucketPtr bucket;
    ZrRpc::find_bucket_by_path(session(), ZrRpc::utext(path), bucket);
    return bucket;
  }

 private:
  // Members are destroyed in reverse order, so the session is released before the home it was
  // opened on. Keep home_ first.
  zrstore::SampleHome home_;
  ZRSmartPtr<ZRSession> session_;
};

// This reply carries resource tags, while the descendent list carries resource type codes: the
// query "All Defects" is 1015 here and 36 there, and the folder "Reports" is 37 there.
TEST(ResolveTypeResp, KindPathAndIdOfEachKindOfItem) {
  SampleUser alice("alice");
  struct Case {
    const char* path;  // null: the item awaiting purge, found by id
    int kind;
    const char* path_name;
  };
  const Case cases[] = {
      {"Public Queries", 1016, "Public Queries"},
      {"Public Queries/All Defects", 1015, "Public Queries/All Defects"},
      {"Public Queries/Defects by Priority", 1015, "Public Queries/Defects by Priority"},
      {"Public Queries/Reports/Open Defects Report", 1020, "Public Queries/Reports/Open Defects Report"},
      {"Public Queries/Reports/Defect Summary", 1021, "Public Queries/Reports/Defect Summary"},
      {"Personal Queries/My Defects", 1015, "Personal Queries/My Defects"},
      // A type of none of the known bits answers the query tag.
      {nullptr, 1015, "Public Queries/Old Query"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path_name);
    AdBucketPtr bucket;
    if (c.path != nullptr) {
      bucket = alice.at(c.path);
    } else {
      // Tries the ids 1 to 99 and stops at the first item whose type is 1024. Ids without an item
      // give a null candidate and are passed over.
      for (int id = 1; id < 100 && !bucket; ++id) {
        AdBucketPtr candidate = alice.session()->GetWorkspaceMgr()->LookupBucket(id);
        if (candidate && candidate->GetType() == 1024) {
          bucket = candidate;
        }
      }
    }
    // Ends the test here if the lookup found nothing, since the lines below dereference the
    // bucket.
    ASSERT_TRUE(bucket);
    ZrRpc::ResolveTypeResp resp(ZrRpc::bucket_resource_tag(bucket),
                                ZrRpc::bucket_path_name(alice.session(), bucket),
                                ZrRpc::bucket_dbid_string(bucket));
    bool ok = false;
    EXPECT_EQ(
        hex(encode_object(resp, &ok)),
        hex(XdrWriter().i32(c.kind).string(c.path_name).string(std::to_string(bucket->GetDbId())).bytes()));
    EXPECT_TRUE(ok);
  }
}

// Each listed item takes 12 bytes and the closing FALSE 4, so the three items below bob's
// "Personal Queries" make a 40-byte body. The mask 775 is 512 + 256 + 4 + 2 + 1, which leaves out
// the type 1024 of the item awaiting purge.
TEST(GetFolderDescendentsResp, ListsEveryItemBelowTheRootInPreOrder) {
  SampleUser bob("bob");
  SampleUser alice("alice");
  // Looks the id up through the given user's session, because the two users live in separate
  // sample homes and an expected id must come from the home whose folder is listed.
  auto id = [](const SampleUser& user, const char* path) {
    return static_cast<uint32_t>(user.at(path)->GetDbId());
  };
  struct Case {
    const char* what;
    const SampleUser& user;
    const char* root;
    std::string body;
  };
  const Case cases[] = {
      {"an empty folder", bob, "Personal Queries/Empty", XdrWriter().boolean(false).bytes()},
      {"a folder holding a folder holding a query, then an empty folder", bob, "Personal Queries",
       XdrWriter()
           .boolean(true)
           .i32(37)
           .u32(id(bob, "Personal Queries/Drafts"))
           .boolean(true)
           .i32(36)
           .u32(id(bob, "Personal Queries/Drafts/Bob's Query"))
           .boolean(true)
           .i32(37)
           .u32(id(bob, "Personal Queries/Empty"))
           .boolean(false)
           .bytes()},
      // The item awaiting purge is not listed.
      {"every kind, a folder's contents right after it", alice, "Public Queries",
       XdrWriter()
           .boolean(true)
           .i32(36)
           .u32(id(alice, "Public Queries/All Defects"))
           .boolean(true)
           .i32(36)
           .u32(id(alice, "Public Queries/Defects by Priority"))
           .boolean(true)
           .i32(37)
           .u32(id(alice, "Public Queries/Reports"))
           .boolean(true)
           .i32(38)
           .u32(id(alice, "Public Queries/Reports/Open Defects Report"))
           .boolean(true)
           .i32(39)
           .u32(id(alice, "Public Queries/Reports/Defect Summary"))
           .boolean(true)
           .i32(36)
           .u32(id(alice, "Public Queries/All Issues"))
           .boolean(false)
           .bytes()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZrRpc::GetFolderDescendentsResp resp(c.user.session(), c.user.at(c.root));
    bool ok = false;
    EXPECT_EQ(hex(encode_object(resp, &ok)), hex(c.body));
    EXPECT_TRUE(ok);
    // Every write that does not fit fails the encode.
    for (unsigned room = 0; room < c.body.size(); room += 4) {
      encode_object(resp, &ok, room);
      EXPECT_FALSE(ok) << room;
    }
  }
}

}  // namespace
