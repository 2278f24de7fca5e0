// The wire form, copies and text forms of target references, read and written as a client does.
#include "server/tav/wqrpc/targets/target_resource_arg.h"

#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "platform/vcstore/base/tbs_uuid.h"
#include "server/tav/wqrpc/resource_encoder.h"
#include "server/tav/wqrpc/targets/target_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using wqrpc_test::decode_target;
using wqrpc_test::encoded;
using wqrpc_test::identifier;
using wqrpc_test::target_bytes;
using wqrpc_test::XdrWriter;
using namespace WqRpc;

// The bytes run from 01 to 10 hex and none of them occurs in kObject, so oids written in the wrong
// order or a field read at the wrong offset change the compared bytes.
const tbs_uuid_t kReplica = {0x01020304, 0x0506, 0x0708, 0x09, 0x0a, {0x0b, 0x0c, 0x0d, 0x0e, 0x0f, 0x10}};
const tbs_uuid_t kObject = {0xa1a2a3a4, 0xb1b2, 0xc1c2, 0xd1, 0xd2, {0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6}};

// XDR pads text to four bytes: \sample becomes the length 7, seven characters and one zero byte,
// 12 bytes in all. The cut cases below count on that layout.
std::string str(const std::string& text) { return XdrWriter().string(text).bytes(); }
std::string u32(uint32_t value) { return XdrWriter().u32(value).bytes(); }
// Sixteen bytes, with no length in front, so cutting the result to 12 bytes drops exactly the last
// of the four words.
std::string id(const tbs_uuid_t& uuid) {
  XdrWriter out;
  identifier(out, uuid);
  return out.bytes();
}
std::string dense(const tbs_uuid_t& uuid) {
  char text[TBS_UUID_DSTR_SIZE];
  return tbs_uuid_to_dstr(&uuid, text);
}
std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

// The bytes a target writes of itself, "<failed>" when it answers false, or the internal error's text.
std::string written(TargetResourceArg& target) {
  try {
    return encoded([&](XDR* xdrs) { return target.xdr(xdrs) != 0; });
  } catch (const Kesh::TAVException& e) {
    return "raised " + std::to_string(e.tav_reason_code()) + ": " + utf8(e.msg());
  }
}

// Even decoding needs a site home: a tag pair with an empty region takes the registry's default
// region, which is "sample" in the sample site.
class TargetWire : public wqrpc_test::SiteHomeTest {};

// Each case is decoded, written back and compared, then the same is done with a copy. Kinds 0 and
// 15 lie just outside the valid range and carry no record, so only the kind itself must survive
// the round trip.
TEST_F(TargetWire, EveryMarshalKindDecodesAndWritesItsRecordBack) {
  const std::string fso = id(kObject) + id(kReplica) + u32(17) + u32(0) + u32(9) + u32(0) + u32(1) + u32(0);
  struct Case {
    const char* name;
    int type;
    int32_t kind;
    std::string record;
    std::string back;  // the record written back; empty: the same bytes
  } cases[] = {
      {"none", ARG_VOB, 0, "", ""},
      {"past the last kind", ARG_VOB, 15, "", ""},
      {"VOB tag with backslashes", ARG_VOB, MARSHAL_VOB_TAG, str("\\sample"), str("/sample")},
      {"view tag", ARG_VIEW, MARSHAL_VIEW_TAG, str("bob_base"), ""},
      {"replica oid", ARG_VOB, MARSHAL_REPLICA_OID, id(kReplica), ""},
      {"view uuid", ARG_VIEW, MARSHAL_VIEW_UUID, id(kObject), ""},
      {"family oid", ARG_VOB, MARSHAL_FAMILY_OID, id(kReplica), ""},
      {"name (the name travels unchanged)", ARG_FILE_VERSION, MARSHAL_NAME,
       str("\\sample") + str("src\\hello.c^^/trunk/2"), str("/sample") + str("src\\hello.c^^/trunk/2")},
      {"dbid (its second word read and dropped)", ARG_ACTIVITY, MARSHAL_DBID,
       id(kReplica) + u32(1234) + u32(7), id(kReplica) + u32(1234) + u32(0)},
      {"oids", ARG_BRANCH, MARSHAL_OIDS, id(kReplica) + id(kObject), ""},
      {"file-system handle", ARG_VIEW_RESIDENT_FILE, MARSHAL_FSO_HANDLE, fso,
       "raised 40: TXLSV0814E Internal error: FsoHandle::xdr_decode not called to decode (unmarshall) args"},
      {"view path by tag", ARG_VIEW_RESIDENT_DIRECTORY, MARSHAL_VIEW_PATH,
       u32(0) + str("bob_base") + str("sample/src"),
       "raised 40: TXLSV0814E Internal error: ViewName::xdr not called to decode (unmarshall) args"},
      {"view path by uuid", ARG_VIEW_RESIDENT_SLINK, MARSHAL_VIEW_PATH, u32(1) + id(kObject) + str("a"),
       "raised 40: TXLSV0814E Internal error: ViewName::xdr not called to decode (unmarshall) args"},
      {"VOB tag entry", ARG_VOBTAG, MARSHAL_VOB_TAG_ENTRY, str("\\sample") + str(""),
       str("/sample") + str("")},
      {"view tag entry", ARG_VIEWTAG, MARSHAL_VIEW_TAG_ENTRY, str("bob_base") + str("sample"), ""},
      {"region", ARG_REGISTRY_REGION, MARSHAL_REGION, str("Sample"), ""},
      {"tag pair: empty regions become the default region", ARG_VOB_TAG_AS_DIRECTORY, MARSHAL_TAG_PAIR,
       str("\\sample") + str("") + str("bob_base") + str(""),
       str("/sample") + str("sample") + str("bob_base") + str("sample")},
      {"tag pair with regions", ARG_VOB_TAG_AS_DIRECTORY, MARSHAL_TAG_PAIR,
       str("/sample") + str("r1") + str("v") + str("r2"), ""},
  };
  for (const Case& c : cases) {
    auto args = decode_target(c.type, target_bytes(c.kind, c.record));
    // decode_target also answers null when bytes are left over, so this proves that the record was
    // consumed to its end as well as accepted.
    ASSERT_NE(args, nullptr) << c.name;
    TargetResourceArg& target = args->target();
    EXPECT_EQ(target.type(), c.type) << c.name;
    EXPECT_EQ(target.marshal_kind(), c.kind) << c.name;
    // Expected text starting with "raised" is an exception and is compared as it stands. Otherwise
    // the marshal kind goes in front, followed by `back`, or by the input record when `back` is
    // empty.
    const std::string expected =
        c.back.rfind("raised", 0) == 0 ? c.back : target_bytes(c.kind, c.back.empty() ? c.record : c.back);
    EXPECT_EQ(written(target), expected) << c.name;
    // A copy writes the same.
    TargetResourceArg copy(target);
    // The DBID case depends on the copy taking dbid_ too, as that number is kept beside the record
    // and not in it.
    EXPECT_EQ(written(copy), expected) << c.name;
  }
  // The object number 1234 is held by the target, while DbidRecord keeps just the replica oid, so
  // the two are checked through different accessors.
  auto args = decode_target(ARG_ACTIVITY, target_bytes(MARSHAL_DBID, id(kReplica) + u32(1234) + u32(0)));
  ASSERT_NE(args, nullptr);
  EXPECT_EQ(args->target().dbid(), 1234u);
  ASSERT_NE(args->target().record<TargetResourceArg::DbidRecord>(), nullptr);
  EXPECT_EQ(args->target().record<TargetResourceArg::NameRecord>(), nullptr)
      << "no record read as another kind's";
}

// The inputs stop inside a field, lack a whole one, or claim a length far past the data. For
// example, the cut tag keeps 8 of its 12 bytes: the length 7 and only four characters. View names
// come as kind 0 (tag) or 1 (uuid), so kind 2 is refused although text follows it.
TEST_F(TargetWire, CutOrOversizedRecordsFailTheDecode) {
  struct Case {
    const char* name;
    int type;
    int32_t kind;
    std::string record;
  } cases[] = {
      {"tag cut", ARG_VOB, MARSHAL_VOB_TAG, str("\\sample").substr(0, 8)},
      {"oid cut", ARG_VOB, MARSHAL_REPLICA_OID, id(kReplica).substr(0, 12)},
      {"name missing", ARG_FILE_VERSION, MARSHAL_NAME, str("\\sample")},
      {"dbid without its second word", ARG_ACTIVITY, MARSHAL_DBID, id(kReplica) + u32(1234)},
      {"object oid missing", ARG_BRANCH, MARSHAL_OIDS, id(kReplica)},
      {"handle without its last word", ARG_VIEW_RESIDENT_FILE, MARSHAL_FSO_HANDLE,
       id(kObject) + id(kReplica) + u32(17) + u32(0) + u32(9) + u32(0) + u32(1)},
      {"view name of kind 2", ARG_VIEW_RESIDENT_FILE, MARSHAL_VIEW_PATH, u32(2) + str("bob_base") + str("a")},
      {"view name without path", ARG_VIEW_RESIDENT_FILE, MARSHAL_VIEW_PATH, u32(0) + str("bob_base")},
      {"a text length past the record", ARG_FILE_VERSION, MARSHAL_NAME, u32(0xFFFFFFF0u) + str("x")},
      {"a view-name length past the record", ARG_VIEW_RESIDENT_FILE, MARSHAL_VIEW_PATH,
       u32(0) + u32(0x7FFFFFFFu) + str("a")},
      {"region missing", ARG_VIEWTAG, MARSHAL_VIEW_TAG_ENTRY, str("bob_base")},
      {"tag pair cut", ARG_VOB_TAG_AS_DIRECTORY, MARSHAL_TAG_PAIR, str("/sample") + str("") + str("v")},
      {"kind cut", ARG_VOB, MARSHAL_NONE, ""},
  };
  for (const Case& c : cases) {
    // MARSHAL_NONE marks the case in which the kind itself is cut: two bytes where XDR needs four.
    // Kind 0 written whole would decode.
    const std::string bytes =
        c.kind == MARSHAL_NONE ? std::string("\0\0", 2) : target_bytes(c.kind, c.record);
    EXPECT_EQ(decode_target(c.type, bytes), nullptr) << c.name;
  }
}

// One table drives both text forms, as they come from the same type and marshal kind but can
// differ: a file version by name has a URI and no selector, and a view by uuid keeps the URI word
// "view" while its namespace becomes "viewuuid".
TEST_F(TargetWire, SelectorsAndUrisByTypeAndMarshalKind) {
  const std::string r = dense(kReplica);
  const std::string o = dense(kObject);
  struct Case {
    const char* name;
    int type;
    int32_t kind;
    std::string record;
    // A view puts its name in `object`, a VOB its tag or replica in `repository`, and a tag entry
    // its region in `repository`.
    std::string ns, object, repository;  // the selector's parts; ns "" for the empty selector
    std::string uri;
  } cases[] = {
      {"region", ARG_REGISTRY_REGION, MARSHAL_REGION, str("sample"), "registryregion", "sample", "",
       "registryregion:sample"},
      {"VOB by tag", ARG_VOB, MARSHAL_VOB_TAG, str("\\sample"), "vob", "", "/sample", "vob:/sample"},
      {"VOB by replica", ARG_VOB, MARSHAL_REPLICA_OID, id(kReplica), "vob", "", r, "vob:" + r},
      {"VOB by family", ARG_VOB, MARSHAL_FAMILY_OID, id(kReplica), "vob", "", r, "vob:" + r},
      {"view by tag", ARG_VIEW, MARSHAL_VIEW_TAG, str("bob_base"), "workspace", "bob_base", "",
       "view:bob_base"},
      {"view by uuid", ARG_VIEW, MARSHAL_VIEW_UUID, id(kObject), "viewuuid", o, "", "view:" + o},
      {"VOB tag", ARG_VOBTAG, MARSHAL_VOB_TAG_ENTRY, str("\\sample") + str("sample"), "vobtag", "/sample",
       "sample", "vobtag:sample//sample"},
      {"view tag", ARG_VIEWTAG, MARSHAL_VIEW_TAG_ENTRY, str("bob_base") + str("sample"), "viewtag",
       "bob_base", "sample", "viewtag:sample/bob_base"},
      {"activity by name", ARG_ACTIVITY, MARSHAL_NAME, str("\\samplepvob") + str("fix"), "activity", "fix",
       "/samplepvob", "activity:/samplepvob/fix"},
      {"activity by dbid", ARG_ACTIVITY, MARSHAL_DBID, id(kReplica) + u32(1234) + u32(0), "dbid", "1234", r,
       "activity:" + r + "/1234"},
      {"branch by oids", ARG_BRANCH, MARSHAL_OIDS, id(kReplica) + id(kObject), "branch", o, r,
       "branch:" + r + "/" + o},
      {"stream by replica alone", ARG_STREAM, MARSHAL_REPLICA_OID, id(kReplica), "", "", "", ""},
      {"file version by name", ARG_FILE_VERSION, MARSHAL_NAME, str("\\sample") + str("src/a.c^^/trunk/1"), "",
       "", "", "fver:/sample/src/a.c^^/trunk/1"},
      {"file element by name: the repository alone", ARG_FILE_ELEMENT, MARSHAL_NAME,
       str("\\sample") + str("src/a.c"), "", "", "", "felem:/sample"},
      // Combinations without a text form of their own answer the empty text.
      {"VOB by a view tag", ARG_VOB, MARSHAL_VIEW_TAG, str("bob_base"), "", "", "", ""},
      {"view by a VOB tag", ARG_VIEW, MARSHAL_VOB_TAG, str("\\sample"), "", "", "", ""},
      {"VOB tag type with a view tag entry", ARG_VOBTAG, MARSHAL_VIEW_TAG_ENTRY, str("v") + str("s"), "", "",
       "", ""},
  };
  for (const Case& c : cases) {
    auto args = decode_target(c.type, target_bytes(c.kind, c.record));
    ASSERT_NE(args, nullptr) << c.name;
    TargetResourceArg& target = args->target();
    // The URI is compared before the file types leave the loop, since they have a URI word but
    // asking for their selector raises.
    EXPECT_EQ(utf8(target.uri()), c.uri) << c.name;
    if (c.type == ARG_FILE_VERSION || c.type == ARG_FILE_ELEMENT) continue;  // no selector namespace
    const Kesh::Selector selector = target.kesh_selector();
    if (c.ns.empty()) {
      EXPECT_TRUE(selector.is_nil()) << c.name;
      EXPECT_TRUE(target.selector().empty()) << c.name;
      continue;
    }
    EXPECT_EQ(utf8(Kesh::Selector::namespace_string(selector.nmspace())), c.ns) << c.name;
    EXPECT_EQ(utf8(selector.object_name()), c.object) << c.name;
    EXPECT_EQ(utf8(selector.repository_name()), c.repository) << c.name;
    EXPECT_EQ(selector.provider_domain(), Kesh::Selector::DOMAIN_WQ) << c.name;
    // selector() must stay the rendering of kesh_selector(), so the two are compared with each
    // other instead of with a fixed text.
    EXPECT_EQ(utf8(target.selector()), utf8(selector.selector())) << c.name;
  }
  // Types without a text form refuse both.
  for (int type : {int{ARG_VOB_TAG_AS_DIRECTORY}, int{ARG_VIEW_RESIDENT_FILE}, int{ARG_FILE_VERSION}, 30}) {
    // Marshal kind 0 brings no record, which shows that the refusal follows from the type alone
    // and takes precedence over the empty answer for unsupported pairings.
    auto args = decode_target(type, target_bytes(0, ""));
    ASSERT_NE(args, nullptr);
    try {
      args->target().selector();
      // Reached only when nothing was raised; without it such a type would pass unnoticed.
      ADD_FAILURE() << type;
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(utf8(e.msg()), "TXLSV0814E Internal error: type a VOB object") << type;
    }
    if (type == ARG_FILE_VERSION) continue;  // it has a URI word
    EXPECT_THROW(args->target().uri(), Kesh::TAVException) << type;
  }
}

// The pairs sit at the edges of the ranges in client_resource_code: 9 gives 11 as the last type
// shifted up by two, 10, 11 and 12 give 1, 0 and 2, 13 gives 12 as the first shifted down by one,
// and 28 is just past that run. The mapping is plain arithmetic, so no site fixture is needed.
TEST(TargetClientCodes, TheClientNumbersTargetTypesItsOwnWay) {
  const struct {
    int type;
    int code;
  } cases[] = {{0, -1},  {1, 3},   {2, 4},   {5, 7},   {9, 11},  {10, 1},  {11, 0},
               {12, 2},  {13, 12}, {15, 14}, {22, 21}, {27, 26}, {28, -1}, {32, -1},
               {33, 32}, {34, -1}, {48, -1}, {49, 48}, {50, 49}, {51, -1}};
  for (const auto& c : cases) EXPECT_EQ(client_resource_code(c.type), c.code) << c.type;
}

// The client code goes out in place of the type, then the marshal kind and record. A stream, type
// 15, is sent as 14; type 28 has no client code and is sent as -1, still followed by its target. A
// file-system handle makes the whole encode fail.
TEST_F(TargetWire, TheResourceEncoderWritesTheClientCodeThenTheTarget) {
  WqRpcResourceEncoder encoder;
  struct Case {
    const char* name;
    int type;
    std::string target;
    std::string written;
  } cases[] = {
      {"view-resident file without record", ARG_VIEW_RESIDENT_FILE, target_bytes(0, ""),
       XdrWriter().i32(0).i32(0).bytes()},
      {"stream by dbid", ARG_STREAM, target_bytes(MARSHAL_DBID, id(kReplica) + u32(42) + u32(0)),
       XdrWriter().i32(14).i32(MARSHAL_DBID).raw(id(kReplica)).u32(42).u32(0).bytes()},
      {"type 28", 28, target_bytes(0, ""), XdrWriter().i32(-1).i32(0).bytes()},
      {"a handle cannot be written", ARG_VIEW_RESIDENT_FILE,
       target_bytes(MARSHAL_FSO_HANDLE,
                    id(kObject) + id(kReplica) + u32(1) + u32(0) + u32(2) + u32(0) + u32(1) + u32(0)),
       "<failed>"},
  };
  for (const Case& c : cases) {
    auto args = decode_target(c.type, c.target);
    ASSERT_NE(args, nullptr) << c.name;
    // An exception keeps a clone of the target it names.
    Kesh::TAVException exception(53, Kesh::UMessage::nil, &args->target());
    // The decoded target is destroyed before encoding, so the bytes can come only from the
    // exception's own clone.
    args.reset();
    EXPECT_EQ(encoded([&](XDR* xdrs) { return encoder.xdr_resource(xdrs, exception.resource()); }), c.written)
        << c.name;
  }
  // A null resource makes the encode fail; no placeholder target is written for it.
  EXPECT_EQ(encoded([&](XDR* xdrs) { return encoder.xdr_resource(xdrs, nullptr); }), "<failed>");
}

}  // namespace
