// The program's fetch items, byte for byte, in process over a copy of the sample site: references to
// repository objects (a repository, a label type, an activity), views, registry tags, view-resident
// objects and change-request records, alone and in lists, and the failures of the reference items.
#include "server/tav/wqrpc/props/fetch_props_iter.h"

#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/oxa/sum_oxa.h"
#include "platform/vcstore/view/sum_view.h"
#include "platform/vcstore/vob/sum/sum_vob_object.h"
#include "platform/vcstore/vob/vob_ob.h"
#include "platform/vcstore/vob/vob_resolve.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/wqrpc/props/fetch_prop_responses.h"
#include "server/tav/wqrpc/props/props_resource.h"
#include "server/tav/wqrpc/targets/target_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>

namespace {

using wqrpc_test::XdrReader;
using wqrpc_test::XdrWriter;
using Sink = WqRpc::FetchPropResponses;

// Codes that lead an item on the wire. A list is bracketed by 100008 and 100009, and 100014 stands
// for the failure that ends the whole reply.
constexpr int32_t kString = 100001, kOid = 100004, kListStart = 100008, kListEnd = 100009, kError = 100013,
                  kFatal = 100014;

Kesh::UString text(const std::string& utf8) { return Kesh::UString(Kesh::Utf8String(utf8)); }

// Answers the scripted ids through the program's sink.
class ScriptedProps : public WqRpc::PropsResource {
 public:
  // Keyed by property id. The lookup uses at(), so a request for an id without a script throws
  // instead of answering nothing.
  std::map<int32_t, std::function<void(Sink&)>> answers;
  void fetch_prop(Sink& sink, int32_t prop_id) override { answers.at(prop_id)(sink); }
};

// Encodes a whole reply whose one property, id 1, is answered by the given script. The provider is
// not deleted here because the reply takes it over. The request list is handed over by pointer, so
// it is declared before the reply and outlives it. An encoding that fails comes back as the text
// "<failed>".
std::string reply_of(std::function<void(Sink&)> answer) {
  auto* provider = new ScriptedProps;
  provider->answers[1] = std::move(answer);
  const std::vector<TavRpc::PropRequest> requests = {{1, {}}};
  WqRpc::FetchPropsIter reply(provider, &requests, 0);
  return tavrpc_test::encoded([&](XDR* xdrs) { return reply.xdr(xdrs); });
}

// XDR lays data out in units of four bytes, so comparing replies as 32-bit words makes a mismatch
// show the code or number that differs. The loop also stops on a failed read, or a truncated reply
// would never reach the end.
std::vector<uint32_t> words(const std::string& bytes) {
  XdrReader in(bytes);
  std::vector<uint32_t> out;
  while (!in.at_end() && !in.failed()) out.push_back(in.u32());
  return out;
}

// Forwards to the shared helper for either record used below, a tbs_oid_t or a tbs_uuid_t, and
// returns the writer so that the dbid can be chained after it.
template <class Record>
XdrWriter& identifier(XdrWriter& out, const Record& record) {
  return wqrpc_test::identifier(out, record);
}

class ProgramItems : public wqrpc_test::SiteHomeTest {
 protected:
  // The base class has to prepare the copied site first, since the tags below are looked up in it.
  // The label type comes from the source repository and the activity from the project repository.
  // The views are kept in the order of their tags, so views_[0] is bob_base.
  void SetUp() override {
    SiteHomeTest::SetUp();
    ASSERT_EQ(vob_ob_tag_to_vobh("\\sample", &sample_), 0);
    ASSERT_EQ(vob_ob_get_replica_oid(sample_, &sample_replica_), 0);
    ASSERT_EQ(vob_obj_resolve(sample_, "REL1", 20, &label_type_), 0);
    ASSERT_EQ(vob_ob_tag_to_vobh("\\samplepvob", &pvob_), 0);
    ASSERT_EQ(vob_ob_get_replica_oid(pvob_, &pvob_replica_), 0);
    ASSERT_EQ(vob_resolve_sum_activity(pvob_, VOB_WK_ACTIVITY, "fix_greeting", 0, &activity_), 0);
    for (const char* tag : {"bob_base", "alice_snapshot"}) {
      SUM_View view;
      ASSERT_EQ(SUM_View::construct_from_tag(tag, view), 0);
      views_.push_back(view);
    }
  }

  // The expected bytes of a reply whose one property has these items.
  static std::string one_property(const std::function<void(XdrWriter&)>& items) {
    XdrWriter out;
    // The leading true says that a property follows and the trailing false that no more do.
    out.boolean(true);
    items(out);
    out.boolean(false);
    return out.bytes();
  }

  // Repository handles, with the replica oids that references to their objects carry on the wire;
  // a reference never contains the handle itself.
  vob_vob_h_t sample_ = nullptr;
  vob_vob_h_t pvob_ = nullptr;
  tbs_oid_t sample_replica_{};
  tbs_oid_t pvob_replica_{};
  vob_dbid_t label_type_ = 0;
  vob_dbid_t activity_ = 0;
  std::vector<SUM_View> views_;
};

// A reference is the code, the replica oid, the dbid and a zero word. For code 1 it stops after
// the oid, which is why the 77 given to record_resource appears nowhere in the expected bytes. The
// activity shows that the code written is not the library's kind: kind 28 goes out as 8.
TEST_F(ProgramItems, RepositoryObjectsAreTheirKindsCodeTheReplicaOidAndTheDbidButARepositoryHasNoDbid) {
  struct Case {
    const char* name;
    std::function<void(Sink&)> answer;
    std::function<void(XdrWriter&)> items;
  };
  const Case cases[] = {
      {"repository", [&](Sink& s) { s.record_vob_object(SUM_VobObject(sample_, 1)); },
       [&](XdrWriter& w) { identifier(w.i32(1), sample_replica_); }},
      {"repository by resource", [&](Sink& s) { s.record_resource(1, sample_, 77); },
       [&](XdrWriter& w) { identifier(w.i32(1), sample_replica_); }},
      {"label type", [&](Sink& s) { s.record_vob_object(SUM_VobObject(sample_, label_type_)); },
       [&](XdrWriter& w) { identifier(w.i32(24), sample_replica_).u32(label_type_).u32(0); }},
      {"activity (kind 28)", [&](Sink& s) { s.record_vob_object(SUM_VobObject(pvob_, activity_)); },
       [&](XdrWriter& w) { identifier(w.i32(8), pvob_replica_).u32(activity_).u32(0); }},
      {"label type by resource", [&](Sink& s) { s.record_resource(24, sample_, label_type_); },
       [&](XdrWriter& w) { identifier(w.i32(24), sample_replica_).u32(label_type_).u32(0); }},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(words(reply_of(c.answer)), words(one_property(c.items))) << c.name;
  }
}

// The end marker is itself an item of the chain, so even the last view is followed by true. For
// the two views the reply is true, 100008, 4, true, then twice 4, uuid, true, and finally 100009
// and false.
TEST_F(ProgramItems, AListOfViewsIsCodeFourAndTheUuidOfEachWithItsContinuation) {
  XdrWriter expected;
  expected.boolean(true).i32(kListStart).i32(4).boolean(true);
  for (const SUM_View& view : views_) {
    SUM_Uuid uuid;
    ASSERT_EQ(view.uuid(uuid), 0);
    identifier(expected.i32(4), uuid.uuid()).boolean(true);
  }
  expected.i32(kListEnd).boolean(false);
  // The element type given at the start and the code written with each view are both 4, but they
  // are separate words of the reply.
  EXPECT_EQ(words(reply_of([&](Sink& s) {
              s.start_list_property_values(4);
              for (const SUM_View& view : views_) s.record_view(view);
              s.end_list_property_values();
            })),
            words(expected.bytes()));
}

// One list holds an item of each remaining kind, so a field left out or written twice by one of
// them shifts the words after it and shows in the comparison.
TEST_F(ProgramItems, TextsTagsAndRecordsKeepTheirFieldsInOrderAndCanonicalPaths) {
  SUM_Uuid uuid;
  ASSERT_EQ(views_[0].uuid(uuid), 0);
  const tbs_uuid_t view_uuid = uuid.uuid();
  char dense[64] = {};
  tbs_uuid_to_dstr(&view_uuid, dense);
  tbs_oid_t oid;
  std::memset(&oid, 0, sizeof oid);
  // A single distinctive field is enough to see that the oid is written field by field in the
  // right place.
  oid.obj_uuid.time_low = 7;
  XdrWriter expected;
  expected.boolean(true).i32(kListStart).i32(kString).boolean(true);
  // The backslash in "a\b/c" becomes a slash. The same happens below to the tag "\sample", the
  // region "a\region" and the path "dir\file".
  expected.i32(kString).string("a/b/c").boolean(true);
  identifier(expected.i32(kOid), oid).boolean(true);
  expected.i32(kString).string("native").boolean(true);
  expected.i32(6).string("src/x").boolean(true);
  // A binding writes its path twice, first under its own code 21 and then under 6, the code of a
  // plain handle. Both belong to one item, so a single continuation follows them.
  expected.i32(21).string("src/y").i32(6).string("src/y").boolean(true);
  expected.i32(2).string("/sample").string("a/region").boolean(true);
  expected.i32(11).string(dense).string("dir/file").boolean(true);
  expected.i32(46).string("SAMPL").string("DEFCT").boolean(true);
  expected.i32(47).string("SAMPL").string("DEFCT").string("Defect").string("DEFCT00000001").boolean(true);
  expected.i32(48).string("SAMPL").string("DEFCT").string("Defect").boolean(true);
  // A region goes out with code 0 and its text.
  expected.i32(0).string("sample").boolean(true);
  expected.i32(kListEnd).boolean(false);
  // The calls stand in the same order as the expected items above; a new item has to be added at
  // the same place in both.
  EXPECT_EQ(words(reply_of([&](Sink& s) {
              s.start_list_property_values(kString);
              s.record_pathname(text("a\\b/c"));
              s.record_tbs_oid(oid);
              s.record_native_string("native");
              s.record_fso_handle(text("src/x"));
              s.record_resident_file_binding(21, text("src/y"));
              s.record_view_vob_tag(2, text("\\sample"), text("a\\region"));
              s.record_view_resident_object(view_uuid, text("dir\\file"));
              s.record_zr_database(text("SAMPL"), text("DEFCT"));
              s.record_zr_record(text("SAMPL"), text("DEFCT"), text("Defect"), text("DEFCT00000001"));
              s.record_zr_record_type(text("SAMPL"), text("DEFCT"), text("Defect"));
              s.record_region(text("sample"));
              s.end_list_property_values();
            })),
            words(expected.bytes()));
}

TEST_F(ProgramItems, AnUnknownCodeFailsTheEncodingAndALibraryFailureEndsTheReply) {
  // A code record_resource does not know: the marshalling failure carries the internal error as its cause
  // and no text, so the encoding fails.
  std::string cause;
  // The script looks at the exception on its way through and throws it again. Without the rethrow
  // the encoding would go on and there would be no failure to see.
  EXPECT_EQ(reply_of([&](Sink& s) {
              try {
                s.record_resource(2, sample_, 5);
              } catch (const TavRpc::PropertyValueMarshallingException& e) {
                if (e.msg().empty() && e.causes().size() == 1)
                  cause = e.causes()[0]->msg().utf8_str().std_str();
                throw;
              }
            }),
            "<failed>");
  // The cause is copied only when the exception has no text of its own and exactly one cause, so
  // this comparison checks those two conditions as well.
  EXPECT_EQ(cause, "TXLSV0814E Internal error: Unknown resource type for resource valued property");

  // An object the repository does not hold: the reply ends with the fatal item and nothing after it.
  XdrReader in(reply_of([&](Sink& s) { s.record_vob_object(SUM_VobObject(sample_, 0xFFFFFF)); }));
  // The word true was written before the provider failed, so the reader still meets a property
  // before the fatal item.
  EXPECT_EQ(in.u32(), 1u);
  EXPECT_EQ(in.i32(), kFatal);
  EXPECT_EQ(in.i32(), 40);
  // Only the start of the message is compared, because the rest depends on what the library
  // reports.
  EXPECT_EQ(in.string().rfind("TXLSV0816E TXLSV0818E Property value marshalling error: ", 0), 0u);
  EXPECT_EQ(in.i32(), -1);
  EXPECT_EQ(in.i32(), 0);
  EXPECT_EQ(in.i32(), 0);
  // Reaching the end here proves that no continuation word follows the fatal item.
  EXPECT_TRUE(in.at_end() && !in.failed());
}

}  // namespace
