// Resolving targets over a copy of the sample site in this process: every target type by each of its
// marshal kinds, the quiet and loud not-found forms, the refusals that come before any library call, the
// handle each target opens and releases, and the registry checks.
#include "server/tav/wqrpc/targets/target_resource_arg.h"

#include "lib/pellutil/tav_exception.h"
#include "platform/vcstore/base/stg.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "platform/vcstore/vob/vob_handle.h"
#include "platform/vcstore/vob/vob_obj.h"
#include "server/tav/wqrpc/targets/target_test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using wqrpc_test::decode_target;
using wqrpc_test::identifier;
using wqrpc_test::target_bytes;
using wqrpc_test::XdrWriter;
using namespace WqRpc;

// Encodes one XDR string by itself. XDR pads each item to a multiple of four bytes, so pieces made
// by str(), u32() and id() can be joined with + in wire order and read back as one record.
std::string str(const std::string& text) { return XdrWriter().string(text).bytes(); }
std::string u32(uint32_t value) { return XdrWriter().u32(value).bytes(); }
template <class Record>
std::string id(const Record& record) {
  XdrWriter out;
  identifier(out, record);
  return out.bytes();
}
std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

// The reason and client text of what `body` raises; {0, ""} when it raises nothing.
std::pair<int, std::string> raised(const std::function<void()>& body) {
  // Only Kesh::TAVException is turned into a result; anything else escapes and fails the test in
  // gtest. The tests read a first of 0 as nothing raised.
  try {
    body();
  } catch (const Kesh::TAVException& e) {
    return {e.tav_reason_code(), utf8(e.msg())};
  }
  return {0, ""};
}

// rfind from position 0 can match at index 0 alone, so the text is not searched further. An empty
// start matches any text, which the resolving rows of ContextsOfATarget use with their empty
// expected message.
bool starts_with(const std::string& text, const std::string& start) { return text.rfind(start, 0) == 0; }

// Gives the tests the handle and the ids of both sample repositories, read straight from the
// library, so that records addressed by replica or family id can be built and the handle a target
// returns can be compared with a known one.
class TargetResolution : public wqrpc_test::SiteHomeTest {
 protected:
  // A failed ASSERT_ returns from SetUp and gtest then skips the test body, so the tests may use
  // sample_ and pvob_ without checking their handles.
  void SetUp() override {
    SiteHomeTest::SetUp();
    for (Repository* r : {&sample_, &pvob_}) {
      vob_vob_h_t handle = nullptr;
      ASSERT_EQ(vob_ob_tag_to_vobh(r->tag, &handle), 0);
      ASSERT_EQ(vob_ob_get_replica_uuid(handle, &r->replica), 0);
      // The library gives the family as an oid, while Repository keeps it as a uuid like the
      // replica, hence the conversion before it is stored.
      tbs_oid_t family;
      ASSERT_EQ(vob_ob_get_vob_oid(handle, &family), 0);
      tbs_oid_to_uuid(&family, &r->family);
      // The buffer lasts for one pass of the loop. replica_text is a std::string and takes its own
      // copy, which later serves as the argument of vob_handle_opens() and as the id quoted in a
      // message.
      char text[TBS_UUID_STR_SIZE];
      r->replica_text = tbs_uuid_to_str(&r->replica, text);
      r->handle = handle;
    }
  }

  struct Repository {
    const char* tag;
    tbs_uuid_t replica;
    tbs_uuid_t family;
    std::string replica_text;
    vob_vob_h_t handle = nullptr;
  };

  // The dbid and oid of the object a name resolves to in a repository.
  struct Object {
    uint32_t dbid = 0;
    tbs_oid_t oid;
  };
  // Resolves through the target class itself and then reads the oid from the library. The dbid and
  // oid it returns are the reference against which the tests compare other ways of addressing the
  // same object.
  Object object_of(const Repository& r, int type, const std::string& name) {
    auto args = decode_target(type, target_bytes(MARSHAL_NAME, str(r.tag) + str(name)));
    EXPECT_NE(args, nullptr);
    SUM_VobObject found;
    // Not quiet, so a name missing from the sample site raises here instead of handing back a null
    // object to be used as the reference.
    args->target().vob_object(found, false);
    Object o;
    o.dbid = static_cast<uint32_t>(found.dbid());
    EXPECT_EQ(vob_obj_get_oid(found.vob(), found.dbid(), &o.oid), 0);
    return o;
  }

  Repository sample_{"\\sample", {}, {}, "", nullptr};
  Repository pvob_{"\\samplepvob", {}, {}, "", nullptr};
};

// Each row is resolved by name, by dbid and by oids, and the three must agree on one dbid. That
// reference dbid itself comes from a look-up by name, so the mtype column is the independent
// check. Activity, component, folder, project and stream share mtype 28, so for them the mtype
// cannot tell one kind from another.
TEST_F(TargetResolution, EveryRepositoryObjectTypeByNameDbidAndOids) {
  struct Case {
    int type;
    Repository* vob;
    const char* name;
    int mtype;  // the object's kind as the repository has it
  } cases[] = {
      {ARG_ACTIVITY, &pvob_, "fix_greeting", 28},
      {ARG_BASELINE, &pvob_, "Sample_BL1", 33},
      {ARG_COMPONENT, &pvob_, "sample", 28},
      {ARG_FOLDER, &pvob_, "Products", 28},
      {ARG_PROJECT, &pvob_, "Sample", 28},
      {ARG_STREAM, &pvob_, "alice_Sample_dev", 28},
      {ARG_ATTRIBUTE_TYPE, &sample_, "Status", 15},
      {ARG_BRANCH_TYPE, &sample_, "dev", 14},
      {ARG_DIRECTORY_ELEMENT, &sample_, "src", 2},
      {ARG_DIRECTORY_VERSION, &sample_, "src/.^^/trunk/0", 3},
      {ARG_ELEMENT_TYPE, &sample_, "text_file", 13},
      {ARG_FILE_ELEMENT, &sample_, "src/hello.c", 5},
      {ARG_FILE_VERSION, &sample_, "src/hello.c^^/trunk/2", 8},
      {ARG_HYPERLINK_TYPE, &sample_, "DesignDoc", 16},
      {ARG_LABEL_TYPE, &sample_, "REL1", 20},
      {ARG_REPLICA, &sample_, "original", 24},
      {ARG_BRANCH, &sample_, "src/hello.c^^/trunk/dev", 11},
  };
  for (const Case& c : cases) {
    const Object expected = object_of(*c.vob, c.type, c.name);
    ASSERT_NE(expected.dbid, 0u) << c.name;
    // The same object in three wire forms. The name form carries the repository's tag, the other
    // two its replica id. In the dbid form the dbid is followed by a zero word.
    const std::string records[] = {
        target_bytes(MARSHAL_NAME, str(c.vob->tag) + str(c.name)),
        target_bytes(MARSHAL_DBID, id(c.vob->replica) + u32(expected.dbid) + u32(0)),
        target_bytes(MARSHAL_OIDS, id(c.vob->replica) + id(expected.oid)),
    };
    for (const std::string& record : records) {
      auto args = decode_target(c.type, record);
      ASSERT_NE(args, nullptr) << c.name;
      SUM_VobObject object;
      args->target().vob_object(object, false);
      EXPECT_EQ(object.dbid(), expected.dbid) << c.name << " kind " << args->target().marshal_kind();
      int mtype = 0;
      EXPECT_EQ(object.mtype(&mtype), 0);
      EXPECT_EQ(mtype, c.mtype) << c.name;
      // A name or oids record brings no dbid on the wire, so for those two this checks that the
      // target reports the dbid it resolved to.
      EXPECT_EQ(args->target().dbid(), expected.dbid);
    }
  }
  // The hyperlink by its short name "<type>@<dbid>", then by dbid and oids.
  const Object hello = object_of(sample_, ARG_FILE_ELEMENT, "src/hello.c");
  stg_area_t area = stg_create_area(0);
  cmd_utl_hlink_t* links = nullptr;
  int count = 0;
  ASSERT_EQ(cmd_utl_get_hlinks(sample_.handle, hello.dbid, 0, 1, area, &links, &count), 0);
  // Exactly one link is required, since links[0] is taken below as the DesignDoc link without
  // looking any further.
  ASSERT_EQ(count, 1);
  // Copied out before the area is deleted, since the array that links points to is allocated in
  // it.
  const uint32_t link = static_cast<uint32_t>(links[0].hlink);
  stg_delete_area(area);
  tbs_oid_t link_oid;
  ASSERT_EQ(vob_obj_get_oid(sample_.handle, link, &link_oid), 0);
  // With a link of dbid 57, say, the first record asks for the name DesignDoc@57. All three
  // records must lead back to the dbid the library listed.
  for (const std::string& record :
       {target_bytes(MARSHAL_NAME, str("\\sample") + str("DesignDoc@" + std::to_string(link))),
        target_bytes(MARSHAL_DBID, id(sample_.replica) + u32(link) + u32(0)),
        target_bytes(MARSHAL_OIDS, id(sample_.replica) + id(link_oid))}) {
    auto args = decode_target(ARG_HYPERLINK, record);
    SUM_VobObject object;
    args->target().vob_object(object, false);
    EXPECT_EQ(object.dbid(), link);
  }
  SUM_Activity activity;
  // The tag has a forward slash here and a backslash in the table above. Decoding turns a tag into
  // the native form, so either spelling reaches the repository.
  auto activity_args =
      decode_target(ARG_ACTIVITY, target_bytes(MARSHAL_NAME, str("/samplepvob") + str("tidy_docs")));
  activity_args->target().activity(activity, false);
  SUM_String title;
  EXPECT_EQ(activity.title(title), 0);
  EXPECT_STREQ(title.string(), "Tidy the guide");
}

// The four records miss in different ways: a dbid not in use, a path that does not exist, a path
// that names the wrong kind of object, and a name of 1100 characters. The repository is valid in
// all of them, so it is the object look-up that fails.
TEST_F(TargetResolution, NotFoundIsNullWhenQuietElseReason53WithMessage2) {
  const std::string records[] = {
      target_bytes(MARSHAL_DBID, id(sample_.replica) + u32(99999999) + u32(0)),
      target_bytes(MARSHAL_NAME, str("\\sample") + str("src/nosuch.c^^/trunk/1")),
      target_bytes(MARSHAL_NAME, str("\\sample") + str("src/hello.c")),  // an element, asked as a version
      target_bytes(MARSHAL_NAME, str("\\sample") + str(std::string(1100, 'a'))),
  };
  for (const std::string& record : records) {
    auto args = decode_target(ARG_FILE_VERSION, record);
    ASSERT_NE(args, nullptr);
    // Starts as a non-null version so that is_null() below shows the quiet call cleared it; a
    // default-constructed one could pass without being touched.
    SUM_Version version(sample_.handle, 1);
    args->target().version(version, true);
    EXPECT_TRUE(version.is_null());
    // The same target is asked again, so a quiet miss must not keep a later loud call from
    // raising.
    auto loud = raised([&] {
      SUM_VobObject object;
      args->target().vob_object(object, false);
    });
    EXPECT_EQ(loud.first, 53);
    EXPECT_TRUE(starts_with(loud.second, "TXLSV0841E 'TXLSV0584E VOB object not found: ''Not found\n"))
        << loud.second;
  }
  // A repository that is not found is message 1, quiet or not.
  auto args = decode_target(ARG_STREAM, target_bytes(MARSHAL_NAME, str("\\nosuch") + str("s")));
  SUM_Stream stream;
  // Quiet covers a missing object only: with the repository itself missing, stream() raises
  // although true is passed. The inner message number is 0583 here and 0584 for an object.
  auto missing = raised([&] { args->target().stream(stream, true); });
  EXPECT_EQ(missing.first, 53);
  EXPECT_TRUE(starts_with(missing.second, "TXLSV0841E 'TXLSV0583E VOB not found: ''Not found\n"))
      << missing.second;
}

TEST_F(TargetResolution, WrongTypesAndAddressesAreRefusedBeforeAnyLibraryCall) {
  // Every target names a repository that does not exist: a refusal that came after a library call would be
  // "VOB not found" instead.
  const std::string nowhere = target_bytes(MARSHAL_NAME, str("\\nosuch") + str("x"));
  // The text member is what follows the fixed prefix of an internal error; the loop below adds the
  // prefix and compares the whole message.
  struct Case {
    const char* name;
    int type;
    std::string record;
    std::function<void(TargetResourceArg&)> call;
    std::string text;
  } cases[] = {
      {"stream as activity", ARG_STREAM, nowhere,
       [](TargetResourceArg& t) {
         SUM_Activity a;
         t.activity(a, false);
       },
       "trying to resolve non-activity into activity"},
      {"activity as project", ARG_ACTIVITY, nowhere,
       [](TargetResourceArg& t) {
         // The quiet flag is true here and the refusal still comes: quiet silences an object that
         // is not found, not a call that does not suit the type.
         SUM_Project p;
         t.project(p, true);
       },
       "trying to resolve non-project into project"},
      {"file element as version", ARG_FILE_ELEMENT, nowhere,
       [](TargetResourceArg& t) {
         SUM_Version v;
         t.version(v, true);
       },
       "trying to resolve non-version into version"},
      {"label type as branch type", ARG_LABEL_TYPE, nowhere,
       [](TargetResourceArg& t) {
         SUM_BranchType b;
         t.branch_type(b, true);
       },
       "trying to resolve non-branchtype into branchtype"},
      {"hyperlink as hyperlink type", ARG_HYPERLINK, nowhere,
       [](TargetResourceArg& t) {
         SUM_NamedObject n;
         t.hyperlink_type(n, true);
       },
       "trying to resolve non-hyperlink type into hyperlink type"},
      {"view as VOB", ARG_VIEW, target_bytes(MARSHAL_VIEW_TAG, str("bob_base")),
       [](TargetResourceArg& t) { t.vob(); }, "type is ARG_VIEW, so vob() illegal"},
      {"VOB as view", ARG_VOB, nowhere,
       [](TargetResourceArg& t) {
         SUM_View v;
         t.view(v);
       },
       "type is not ARG_VIEW, so view() illegal"},
      {"view by path", ARG_VIEW, target_bytes(MARSHAL_REGION, str("sample")),
       [](TargetResourceArg& t) {
         // The type is right and only the marshal kind is wrong, so the complaint is about the way
         // of addressing. The row before this one fails on the type instead.
         SUM_View v;
         t.view(v);
       },
       "Attempt to use unsupported method of addressing a view"},
      {"VOB by a view tag", ARG_VOB, target_bytes(MARSHAL_VIEW_TAG, str("bob_base")),
       [](TargetResourceArg& t) { t.vob(); }, "marshal kind 2 names no VOB, so vob() illegal"},
      {"VOB tag entry as VOB", ARG_VOBTAG,
       target_bytes(MARSHAL_VOB_TAG_ENTRY, str("/sample") + str("sample")),
       [](TargetResourceArg& t) { t.vob(); }, "marshal kind 11 names no VOB, so vob() illegal"},
      {"domain server as object", ARG_DOMAIN_SERVER, nowhere,
       [](TargetResourceArg& t) {
         SUM_VobObject o;
         t.vob_object(o, true);
       },
       "type a VOB object"},
      {"handle of a path", ARG_VIEW_RESIDENT_FILE,
       target_bytes(MARSHAL_VIEW_PATH, u32(0) + str("bob_base") + str("sample/src/hello.c")),
       [](TargetResourceArg& t) {
         // The type can have a handle, but this record holds a view name and a path. The next row
         // fails on the type itself.
         FsoHandle h;
         t.fso_handle(h);
       },
       "a view resident object addressed by path has no handle, so fso_handle() illegal"},
      {"handle of a VOB", ARG_VOB, nowhere,
       [](TargetResourceArg& t) {
         FsoHandle h;
         t.fso_handle(h);
       },
       "trying to resolve incompatible resource into view resident file system object"},
      {"path of a VOB", ARG_VOB, nowhere,
       [](TargetResourceArg& t) {
         Kesh::UString p;
         t.view_resident_object(p);
       },
       "trying to resolve non-view resident object into view resident object"},
      {"view context missing", ARG_STREAM, nowhere,
       [](TargetResourceArg& t) {
         // No context was set on this target, so its context type cannot be ARG_VIEW. The same
         // call with quiet true gives a null view, as checked at the end of the test.
         SUM_View v;
         t.view_context(v, false);
       },
       "context type is not ARG_VIEW, so view_context() illegal"},
      {"component context missing", ARG_STREAM, nowhere,
       [](TargetResourceArg& t) {
         SUM_Component c;
         t.component_context(c, false);
       },
       "context type is not ARG_COMPONENT, so component_context() illegal"},
  };
  for (const Case& c : cases) {
    // Decoding must succeed for every row, which shows that the mismatch is found by the accessor
    // and not while the record is read.
    auto args = decode_target(c.type, c.record);
    ASSERT_NE(args, nullptr) << c.name;
    auto refusal = raised([&] { c.call(args->target()); });
    // Reason 40 marks a refused call and 53 something not found, so this line alone would reveal a
    // look-up of the missing repository that came too early.
    EXPECT_EQ(refusal.first, 40) << c.name;
    EXPECT_EQ(refusal.second, "TXLSV0814E Internal error: " + c.text) << c.name;
  }
  // Quiet context look-ups without a context give null objects.
  auto args = decode_target(ARG_STREAM, nowhere);
  SUM_View view;
  SUM_Component component;
  EXPECT_EQ(raised([&] { args->target().view_context(view, true); }).first, 0);
  EXPECT_EQ(raised([&] { args->target().component_context(component, true); }).first, 0);
  EXPECT_TRUE(view.is_null());
  EXPECT_TRUE(component.is_null());
}

TEST_F(TargetResolution, RepositoriesAndViewsByEachAddress) {
  // Either slash is accepted in a tag, and the replica and family ids lead to the same repository.
  const std::string records[] = {
      target_bytes(MARSHAL_VOB_TAG, str("\\sample")),
      target_bytes(MARSHAL_VOB_TAG, str("/sample")),
      target_bytes(MARSHAL_REPLICA_OID, id(sample_.replica)),
      target_bytes(MARSHAL_FAMILY_OID, id(sample_.family)),
  };
  for (const std::string& record : records) {
    auto args = decode_target(ARG_VOB, record);
    ASSERT_NE(args, nullptr);
    // Handles are compared as they are, so the target has to return the very handle the fixture
    // holds and not a second one for the same repository.
    EXPECT_EQ(args->target().vob(), sample_.handle);
    EXPECT_EQ(args->target().mtype(), 1);
  }
  // A tag of 1101 characters still decodes; it is vob() that reports it, as a repository not found
  // rather than as a refusal.
  auto too_long = decode_target(ARG_VOB, target_bytes(MARSHAL_VOB_TAG, str("/" + std::string(1100, 'v'))));
  auto refusal = raised([&] { too_long->target().vob(); });
  EXPECT_EQ(refusal.first, 53);
  EXPECT_TRUE(starts_with(refusal.second, "TXLSV0841E 'TXLSV0583E VOB not found: ''")) << refusal.second;

  SUM_View by_tag;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_base", by_tag), 0);
  // The uuid is read from the view found by tag, so both records below name one view and by_tag
  // serves as the reference for each.
  SUM_Uuid uuid;
  ASSERT_EQ(by_tag.uuid(uuid), 0);
  for (const std::string& record :
       {target_bytes(MARSHAL_VIEW_TAG, str("bob_base")), target_bytes(MARSHAL_VIEW_UUID, id(uuid.uuid()))}) {
    auto args = decode_target(ARG_VIEW, record);
    SUM_View view;
    args->target().view(view);
    EXPECT_TRUE(view == by_tag);
    EXPECT_TRUE(args->target_view() == by_tag);
  }
  auto unknown = decode_target(ARG_VIEW, target_bytes(MARSHAL_VIEW_TAG, str("nosuch")));
  EXPECT_EQ(raised([&] { unknown->target_view(); }).first, 53);
}

TEST_F(TargetResolution, EachTargetOpensItsRepositoryOnceAndReleasesWhatItOpened) {
  // Counts are compared with this starting value, because the fixture already holds a handle to
  // the same repository.
  const int before = vcstore::vob_handle_opens(sample_.replica_text);
  // Copied from a decoded target that is destroyed at the end of this statement. Nothing has been
  // resolved by then, so no handle is open yet.
  auto source = std::make_unique<TargetResourceArg>(
      decode_target(ARG_BRANCH_TYPE, target_bytes(MARSHAL_NAME, str("\\sample") + str("dev")))->target());
  // The uuid is a repository's and names no view. That does not matter here, as the context is
  // copied and inspected but not resolved in this test.
  auto context_args = decode_target(0, target_bytes(MARSHAL_VIEW_UUID, id(sample_.replica)));
  source->set_context(ARG_VIEW, std::make_unique<TargetResourceArg>(context_args->target()));
  source->vob();
  source->vob();
  EXPECT_EQ(vcstore::vob_handle_opens(sample_.replica_text), before + 1) << "vob() twice opens once";

  // The copy must own a context of its own, hence the different pointer, and must start without a
  // handle, hence the unchanged count.
  TargetResourceArg copy(*source);
  ASSERT_NE(copy.context(), nullptr);
  EXPECT_NE(copy.context(), source->context());
  EXPECT_EQ(vcstore::vob_handle_opens(sample_.replica_text), before + 1) << "a copy opens on first use";
  // Destroying the source closes its handle and frees its context. What follows shows that the
  // copy depends on neither: it resolves the branch type through a handle it opens itself, and its
  // context can still be read.
  source.reset();
  EXPECT_EQ(vcstore::vob_handle_opens(sample_.replica_text), before);
  SUM_BranchType dev;
  copy.branch_type(dev, false);
  SUM_String name;
  EXPECT_EQ(dev.name(name), 0);
  EXPECT_STREQ(name.string(), "dev");
  EXPECT_EQ(copy.context()->context_type(), 0);
  EXPECT_EQ(vcstore::vob_handle_opens(sample_.replica_text), before + 1);

  TargetResourceArg assigned;
  assigned = copy;
  assigned.vob();
  EXPECT_EQ(vcstore::vob_handle_opens(sample_.replica_text), before + 2);
  assigned = copy;  // releases its own handle first
  EXPECT_EQ(vcstore::vob_handle_opens(sample_.replica_text), before + 1);
  { TargetResourceArg last(copy); }
  // A copy that resolved nothing has no handle to free. Had it shared the pointer, the count would
  // have dropped when it went out of scope.
  EXPECT_EQ(vcstore::vob_handle_opens(sample_.replica_text), before + 1);
}

TEST_F(TargetResolution, ContextsOfATarget) {
  SUM_View bob;
  ASSERT_EQ(SUM_View::construct_from_tag("bob_base", bob), 0);
  SUM_Uuid bob_uuid;
  ASSERT_EQ(bob.uuid(bob_uuid), 0);
  const Object component = object_of(pvob_, ARG_COMPONENT, "sample");
  // Of the forms tried, a view context is taken by uuid and a component context by name or dbid,
  // which is narrower than for a target. The rows with reason 40 use a view tag and an oid that do
  // exist, so the refusal can only be about the marshal kind.
  struct Case {
    const char* name;
    int context_type;
    std::string context;
    int reason;  // 0: resolves
    std::string text;
  } cases[] = {
      {"view by uuid", ARG_VIEW, target_bytes(MARSHAL_VIEW_UUID, id(bob_uuid.uuid())), 0, ""},
      {"unknown view", ARG_VIEW, target_bytes(MARSHAL_VIEW_UUID, id(sample_.replica)), 53,
       "TXLSV0841E 'TXLSV0604E View not found: '" + sample_.replica_text + "'Not found\n"},
      {"view by tag", ARG_VIEW, target_bytes(MARSHAL_VIEW_TAG, str("bob_base")), 40,
       "TXLSV0814E Internal error: Attempt to use unsupported method of addressing a view"},
      {"component by name", ARG_COMPONENT, target_bytes(MARSHAL_NAME, str("\\samplepvob") + str("sample")), 0,
       ""},
      {"component by dbid", ARG_COMPONENT,
       target_bytes(MARSHAL_DBID, id(pvob_.replica) + u32(component.dbid) + u32(0)), 0, ""},
      {"unknown component", ARG_COMPONENT, target_bytes(MARSHAL_NAME, str("\\samplepvob") + str("nosuch")),
       53, "TXLSV0841E 'TXLSV0584E VOB object not found: ''Not found\n"},
      {"component by oids", ARG_COMPONENT, target_bytes(MARSHAL_OIDS, id(pvob_.replica) + id(component.oid)),
       40, "TXLSV0814E Internal error: Attempt to use unsupported method of addressing a component"},
  };
  for (const Case& c : cases) {
    auto args =
        decode_target(ARG_STREAM, target_bytes(MARSHAL_NAME, str("\\samplepvob") + str("alice_Sample_dev")));
    // The context goes on the wire as its type followed by an ordinary target record, and
    // xdr_wq_context() reads it into the arguments that already hold the stream.
    const std::string wire = XdrWriter().i32(c.context_type).raw(c.context).bytes();
    ASSERT_TRUE(wqrpc_test::decoded(wire, [&](XDR* xdrs) { return args->xdr_wq_context(xdrs) != 0; }))
        << c.name;
    // The checks on the object run only when nothing is raised; for the other rows the reason and
    // the start of the message decide.
    auto result = raised([&] {
      if (c.context_type == ARG_VIEW) {
        SUM_View view;
        args->target().view_context(view, false);
        EXPECT_TRUE(view == bob) << c.name;
      } else {
        SUM_Component found;
        args->target().component_context(found, false);
        EXPECT_EQ(found.dbid(), component.dbid) << c.name;
      }
    });
    EXPECT_EQ(result.first, c.reason) << c.name;
    EXPECT_TRUE(starts_with(result.second, c.text)) << c.name << ": " << result.second;
  }
  // Quiet, a component that is not found is null rather than the object of id 0.
  auto args =
      decode_target(ARG_STREAM, target_bytes(MARSHAL_NAME, str("\\samplepvob") + str("alice_Sample_dev")));
  // The repository exists and only the component is missing, so this is the kind of miss that
  // quiet covers.
  const std::string wire = XdrWriter()
                               .i32(ARG_COMPONENT)
                               .raw(target_bytes(MARSHAL_NAME, str("\\samplepvob") + str("nosuch")))
                               .bytes();
  ASSERT_TRUE(wqrpc_test::decoded(wire, [&](XDR* xdrs) { return args->xdr_wq_context(xdrs) != 0; }));
  SUM_Component quiet;
  args->target().component_context(quiet, true);
  EXPECT_TRUE(quiet.is_null());
}

TEST_F(TargetResolution, RegistryRegionsAndTags) {
  // An empty expected tag means that no registry entry is found, and then the region is empty too.
  // Tags are answered in canonical form: the first row asks with a backslash and gets /sample. The
  // pair rows send empty regions, which decoding replaces by the default region, here sample. In
  // the last row the unknown view empties its own half and leaves the VOB half as it was.
  struct Case {
    const char* name;
    int type;
    std::string record;
    std::string vob_tag, vob_region, view_tag, view_region;  // what the accessors answer
  } cases[] = {
      {"VOB tag", ARG_VOBTAG, target_bytes(MARSHAL_VOB_TAG_ENTRY, str("\\sample") + str("sample")), "/sample",
       "sample", "", ""},
      {"VOB tag not registered", ARG_VOBTAG,
       target_bytes(MARSHAL_VOB_TAG_ENTRY, str("\\nosuch") + str("sample")), "", "", "", ""},
      {"VOB tag in a region of another case", ARG_VOBTAG,
       target_bytes(MARSHAL_VOB_TAG_ENTRY, str("\\sample") + str("SAMPLE")), "", "", "", ""},
      {"view tag", ARG_VIEWTAG, target_bytes(MARSHAL_VIEW_TAG_ENTRY, str("bob_dynamic") + str("sample")), "",
       "", "bob_dynamic", "sample"},
      {"tag pair with default regions", ARG_VOB_TAG_AS_DIRECTORY,
       target_bytes(MARSHAL_TAG_PAIR, str("/samplepvob") + str("") + str("bob_base") + str("")),
       "/samplepvob", "sample", "bob_base", "sample"},
      {"tag pair with an unknown view", ARG_VOB_TAG_AS_DIRECTORY,
       target_bytes(MARSHAL_TAG_PAIR, str("/samplepvob") + str("") + str("nosuch") + str("")), "/samplepvob",
       "sample", "", ""},
  };
  for (const Case& c : cases) {
    auto args = decode_target(c.type, c.record);
    ASSERT_NE(args, nullptr) << c.name;
    TargetResourceArg& t = args->target();
    Kesh::UString text;
    if (c.type != ARG_VIEWTAG) {
      rgy_entry_t entry = nullptr;
      t.vob_tag_entry(entry);
      EXPECT_EQ(entry != nullptr, !c.vob_tag.empty()) << c.name;
      rgy_delete_entry(entry);
      // The variable still holds the pointer just deleted, so the next line also shows that the
      // call overwrites it with null. An entry belongs to the caller once handed out, yet the tag
      // and region can still be read from the target afterwards.
      t.vob_tag_entry(entry);
      EXPECT_EQ(entry, nullptr) << c.name << ": the entry goes to the first asker";
      t.vob_tag(text);
      EXPECT_EQ(utf8(text), c.vob_tag) << c.name;
      t.vob_tag_region(text);
      EXPECT_EQ(utf8(text), c.vob_region) << c.name;
    }
    if (c.type != ARG_VOBTAG) {
      // For a tag pair, text still holds the VOB region from the block above. With the unknown
      // view that is sample, and the empty answer expected shows that view_tag() clears what it
      // was given.
      t.view_tag(text);
      EXPECT_EQ(utf8(text), c.view_tag) << c.name;
      t.view_tag_region(text);
      EXPECT_EQ(utf8(text), c.view_region) << c.name;
      rgy_entry_t entry = nullptr;
      // The registry check was already made for view_tag(), so no entry is handed out any more.
      // Null says nothing about registration here: bob_dynamic is registered and gives null as
      // well.
      t.view_tag_entry(entry);
      EXPECT_EQ(entry, nullptr) << c.name << ": checked already";
    }
  }
  struct Refusal {
    const char* name;
    int type;
    std::string record;
    std::function<void(TargetResourceArg&)> call;
    std::string text;
  } refusals[] = {
      {"empty VOB tag region", ARG_VOBTAG, target_bytes(MARSHAL_VOB_TAG_ENTRY, str("\\sample") + str("")),
       [](TargetResourceArg& t) {
         // A single tag with an empty region is refused, while a tag pair with one takes the
         // default region during decoding.
         Kesh::UString s;
         t.vob_tag_region(s);
       },
       "ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized (NULL region)"},
      {"empty VOB tag", ARG_VOBTAG, target_bytes(MARSHAL_VOB_TAG_ENTRY, str("") + str("sample")),
       [](TargetResourceArg& t) {
         Kesh::UString s;
         t.vob_tag(s);
       },
       "ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized (NULL tag)"},
      {"empty view tag region", ARG_VIEWTAG, target_bytes(MARSHAL_VIEW_TAG_ENTRY, str("bob_base") + str("")),
       [](TargetResourceArg& t) {
         // It is the tag that is asked for, yet the empty region is refused: the region must be
         // filled for the tag to be answered.
         Kesh::UString s;
         t.view_tag(s);
       },
       "ARG_VIEWTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized (NULL region)"},
      {"view tag of a VOB tag", ARG_VOBTAG,
       target_bytes(MARSHAL_VOB_TAG_ENTRY, str("\\sample") + str("sample")),
       [](TargetResourceArg& t) {
         Kesh::UString s;
         t.view_tag(s);
       },
       "type is not ARG_VIEWTAG or ARG_VOB_TAG_AS_DIRECORY, so view_tag() illegal"},
      {"view tag entry of a VOB tag", ARG_VOBTAG,
       target_bytes(MARSHAL_VOB_TAG_ENTRY, str("\\sample") + str("sample")),
       [](TargetResourceArg& t) {
         rgy_entry_t e;
         t.view_tag_entry(e);
       },
       "type is not ARG_VIEWTAG or ARG_VOB_TAG_DIRECTORY, so view_tag_entry() illegal"},
      {"VOB tag of a VOB", ARG_VOB, target_bytes(MARSHAL_VOB_TAG, str("\\sample")),
       [](TargetResourceArg& t) { t.check_xdr_tag_consistency(); },
       "type is not ARG_VIEWTAG, ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY, so check_xdr_tag_consistency() "
       "illegal"},
      {"VOB tag type by tag", ARG_VOBTAG, target_bytes(MARSHAL_VOB_TAG, str("\\sample")),
       [](TargetResourceArg& t) {
         // The type is right but the record is a plain VOB tag, so the complaint is about what the
         // object holds and not about its type.
         Kesh::UString s;
         t.vob_tag(s);
       },
       "ARG_VIEWTAG, ARG_VOBTAG or ARG_VOB_TAG_AS_DIRECTORY object not correctly initialized"},
      {"region of a VOB", ARG_VOB, target_bytes(MARSHAL_REGION, str("sample")),
       [](TargetResourceArg& t) {
         Kesh::UString s;
         t.registry_region_name(s);
       },
       "type is not ARG_REGISTRY_REGION, so registry_region_name() illegal"},
      {"empty region", ARG_REGISTRY_REGION, target_bytes(MARSHAL_REGION, str("")),
       [](TargetResourceArg& t) {
         Kesh::UString s;
         t.registry_region_name(s);
       },
       "ARG_REGISTRY_REGION object not correctly initialized (NULL tag)"},
      {"region by tag", ARG_REGISTRY_REGION, target_bytes(MARSHAL_VOB_TAG, str("sample")),
       [](TargetResourceArg& t) {
         Kesh::UString s;
         t.registry_region_name(s);
       },
       "ARG_REGISTRY_REGION object not correctly initialized"},
  };
  for (const Refusal& r : refusals) {
    auto args = decode_target(r.type, r.record);
    ASSERT_NE(args, nullptr) << r.name;
    auto refusal = raised([&] { r.call(args->target()); });
    EXPECT_EQ(refusal.first, 40) << r.name;
    // Messages are compared whole, letter for letter, so a change to a text in the implementation
    // has to be made in the table too.
    EXPECT_EQ(refusal.second, "TXLSV0814E Internal error: " + r.text) << r.name;
  }
  // Regions are compared byte for byte.
  for (const auto& region :
       {std::make_pair("sample", true), std::make_pair("SAMPLE", false), std::make_pair("sampl", false)}) {
    auto args = decode_target(ARG_REGISTRY_REGION, target_bytes(MARSHAL_REGION, str(region.first)));
    // Starts as the opposite of the answer expected, so the call must write it: for sample it
    // begins false and has to become true.
    bool exists = !region.second;
    args->target().registry_region_exists(exists);
    EXPECT_EQ(exists, region.second) << region.first;
    Kesh::UString name;
    args->target().registry_region_name(name);
    // A region that does not exist gives an empty name, even though the record carried one. The
    // shortened sampl checks that a prefix is not taken for a match.
    EXPECT_EQ(utf8(name), region.second ? region.first : "") << region.first;
  }
}

}  // namespace
