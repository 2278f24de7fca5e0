// The argument messages of the procedures whose handlers take them as they come: each decodes its fields in
// wire order and nothing more, every shorter request fails to decode, and the accessors answer what came.
#include "server/tav/tavrpc/props/prop_value.h"
#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_test_support.h"
#include "server/tav/wqrpc/messages/changes/bind_activity_args.h"
#include "server/tav/wqrpc/messages/integration/compare_baselines_args.h"
#include "server/tav/wqrpc/messages/changes/destroy_args.h"
#include "server/tav/wqrpc/messages/get_args.h"
#include "server/tav/wqrpc/messages/ireq_resume_args.h"
#include "server/tav/wqrpc/messages/listings/is_type_visible_args.h"
#include "server/tav/wqrpc/messages/changes/make_label_args.h"
#include "server/tav/wqrpc/messages/changes/make_merge_arrow_args.h"
#include "server/tav/wqrpc/messages/changes/make_resource_args.h"
#include "server/tav/wqrpc/messages/changes/remove_label_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_view_args.h"
#include "server/tav/wqrpc/messages/resolve/resolve_vob_args.h"
#include "server/tav/wqrpc/messages/integration/wq_get_my_activity_list_args.h"
#include "server/tav/wqrpc/targets/target_types.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

using tavrpc_test::XdrWriter;
using namespace WqRpc;

// The number after the target type is not a count of the texts that follow: the activity target
// below carries 6 and has two texts.
std::string vob_target() { return XdrWriter().i32(ARG_VOB).i32(1).string("/sample").bytes(); }
std::string activity_target() {
  return XdrWriter().i32(ARG_ACTIVITY).i32(6).string("/samplepvob").string("fix_greeting").bytes();
}
std::string utf8(const Kesh::UString& text) { return text.utf8_str().std_str(); }

// Decodes all of `bytes` into a fresh object; the object, or null when the decode failed or left bytes.
template <class T>
std::unique_ptr<T> decode(const std::string& bytes) {
  std::unique_ptr<T> args(new T());
  // Comparing the position with the size catches a class that stops reading too early, which a
  // successful xdr call alone would not show.
  const bool ok = tavrpc_test::decoded(
      bytes, [&](XDR* xdrs) { return args->xdr(xdrs) && XDR_GETPOS(xdrs) == bytes.size(); });
  if (!ok) args.reset();
  return args;
}

// The std::function hides the message class, so requests for different classes can share one table
// and one loop.
struct Case {
  const char* name;
  std::string bytes;
  // Decodes the bytes into the class and checks its accessors; false when the decode failed.
  std::function<bool(const std::string&)> check;
};

// T has to be written out at each use, since it cannot be deduced from a lambda. The expectations
// run only after a successful decode and do not affect the returned value, which tells only
// whether the bytes decoded; a failed expectation is reported by the test framework itself.
template <class T>
std::function<bool(const std::string&)> checked(std::function<void(T&)> expect) {
  return [expect](const std::string& bytes) {
    std::unique_ptr<T> args = decode<T>(bytes);
    if (args && expect) expect(*args);
    return args != nullptr;
  };
}

TEST(ArgumentMessages, DecodeInWireOrderAndRefuseEveryShorterRequest) {
  // Stands in the resumed compare_baselines request where a first request has its mask and two
  // targets.
  const std::string empty_handle = XdrWriter().u32(4).u32(0).bytes();
  // Each request starts with a zero word in the place of the ARM correlator, followed by the
  // fields in the order the class must read them. Neighbouring fields get different values where
  // possible, so that swapped reads show up in the accessors.
  const Case cases[] = {
      {"destroy", XdrWriter().u32(0).raw(vob_target()).string("gone").bytes(),
       checked<DestroyArgs>([](DestroyArgs& a) {
         EXPECT_EQ(a.type(), ARG_VOB);
         EXPECT_EQ(utf8(a.comment()), "gone");
       })},
      {"make_label",
       XdrWriter()
           .u32(0)
           .raw(vob_target())
           .string("bob_base")
           .string("REL1")
           .boolean(true)
           .boolean(false)
           .boolean(true)
           .string("why")
           .bytes(),
       checked<MakeLabelArgs>([](MakeLabelArgs& a) {
         EXPECT_EQ(utf8(a.view_tag()), "bob_base");
         EXPECT_EQ(utf8(a.label_type_name()), "REL1");
         // Three flags were sent as true, false, true, so indexes 0 to 2 give those values.
         // Indexes 3 and -1 lie outside them and must answer false instead of reading past the
         // flags.
         EXPECT_TRUE(a.option(0) && !a.option(1) && a.option(2) && !a.option(3) && !a.option(-1));
         EXPECT_EQ(utf8(a.comment()), "why");
       })},
      {"remove_label",
       XdrWriter()
           .u32(0)
           .raw(vob_target())
           .string("v")
           .string("L")
           .boolean(false)
           .boolean(true)
           .string("c")
           .bytes(),
       checked<RemoveLabelArgs>([](RemoveLabelArgs& a) {
         EXPECT_EQ(utf8(a.label_type_name()), "L");
         // This request has only two flags, so index 2 is already out of range and answers false,
         // where make_label still has a real one.
         EXPECT_TRUE(!a.option(0) && a.option(1) && !a.option(2));
         EXPECT_EQ(utf8(a.comment()), "c");
       })},
      {"is_type_visible", XdrWriter().u32(0).raw(vob_target()).string("REL1").i32(ARG_LABEL_TYPE).bytes(),
       checked<IsTypeVisibleArgs>([](IsTypeVisibleArgs& a) {
         EXPECT_EQ(utf8(a.type_name()), "REL1");
         EXPECT_EQ(a.type_kind(), ARG_LABEL_TYPE);
       })},
      {"wq_get_my_activity_list", XdrWriter().u32(0).i32(5).boolean(true).raw(activity_target()).bytes(),
       checked<WqGetMyActivityListArgs>(
           [](WqGetMyActivityListArgs& a) { EXPECT_EQ(a.type(), ARG_ACTIVITY); })},
      {"get", XdrWriter().u32(0).raw(vob_target()).i32(65536).bytes(),
       checked<GetArgs>([](GetArgs& a) { EXPECT_EQ(a.chunk_size(), 65536); })},
      {"resolve_vob",
       XdrWriter().u32(0).string("").u32(0).u32(0).u32(0).u32(0).u32(1).u32(2).u32(3).u32(4).bytes(),
       checked<ResolveVobArgs>([](ResolveVobArgs& a) {
         // Starts as a non-null text to prove that the accessor overwrites it: an empty tag on the
         // wire must give false and a null pointer, not an empty string.
         const char* tag = "unset";
         Kesh::Oid oid;
         EXPECT_FALSE(a.vob_tag(tag));
         EXPECT_EQ(tag, nullptr);
         // The first four words after the tag are all zero and count as no replica identifier; the
         // next four, 1 to 4, make a family identifier that is present.
         EXPECT_FALSE(a.replica_oid(oid));
         EXPECT_TRUE(a.family_oid(oid));
         EXPECT_FALSE(oid.is_nil());
       })},
      {"resolve_view", XdrWriter().u32(0).string("bob_base").u32(0).u32(0).u32(0).u32(0).bytes(),
       checked<ResolveViewArgs>([](ResolveViewArgs& a) {
         const char* tag = nullptr;
         Kesh::Oid oid;
         EXPECT_TRUE(a.view_tag(tag));
         EXPECT_STREQ(tag, "bob_base");
         // The reverse of the vob case: the tag is given and the four identifier words are zero,
         // so only the tag is reported as present.
         EXPECT_FALSE(a.view_uuid(oid));
       })},
      {"make_merge_arrow", XdrWriter().u32(0).raw(vob_target()).raw(activity_target()).bytes(),
       checked<MakeMergeArrowArgs>([](MakeMergeArrowArgs& a) {
         EXPECT_EQ(a.from().type(), ARG_VOB);
         EXPECT_EQ(a.to().type(), ARG_ACTIVITY);
       })},
      {"bind_activity with an activity",
       XdrWriter().u32(0).raw(vob_target()).boolean(true).raw(activity_target()).boolean(true).bytes(),
       checked<BindActivityArgs>([](BindActivityArgs& a) {
         EXPECT_TRUE(a.is_wq_activity() && a.keep_view_activity());
         EXPECT_EQ(a.activity_target().type(), ARG_ACTIVITY);
         // An activity has no record parts, so asking for one must raise instead of returning an
         // empty text.
         EXPECT_THROW(a.zr_entity_part1(), TavRpc::InternalErrorException);
       })},
      {"bind_activity with a record",
       XdrWriter()
           .u32(0)
           .raw(vob_target())
           .boolean(false)
           .string("a")
           .string("b")
           .string("c")
           .boolean(false)
           .bytes(),
       checked<BindActivityArgs>([](BindActivityArgs& a) {
         EXPECT_FALSE(a.is_wq_activity() || a.keep_view_activity());
         // Joining the three parts checks their order as well as their contents: a swap of the
         // first two would give "bac".
         EXPECT_EQ(utf8(a.zr_entity_part1()) + utf8(a.zr_entity_part2()) + utf8(a.zr_entity_part3()), "abc");
         try {
           a.activity_target();
           // Reached only when activity_target returns normally, which would mean that a record
           // had passed for an activity.
           ADD_FAILURE() << "a record is no activity";
         } catch (const TavRpc::InternalErrorException& e) {
           EXPECT_NE(utf8(e.msg()).find("is not a Wiqmar activity"), std::string::npos);
         }
       })},
      {"compare_baselines",
       XdrWriter().u32(0).i32(50).boolean(false).i32(0x11).raw(vob_target()).raw(activity_target()).bytes(),
       checked<CompareBaselinesArgs>([](CompareBaselinesArgs& a) {
         EXPECT_EQ(a.max_items(), 50);
         EXPECT_FALSE(a.resuming());
         EXPECT_EQ(a.mask(), 0x11);
         EXPECT_EQ(a.first().type(), ARG_VOB);
         EXPECT_EQ(a.second().type(), ARG_ACTIVITY);
       })},
      {"compare_baselines resuming", XdrWriter().u32(0).i32(50).boolean(true).raw(empty_handle).bytes(),
       checked<CompareBaselinesArgs>([](CompareBaselinesArgs& a) {
         EXPECT_TRUE(a.resuming());
         // A resumed request carries the handle in place of the mask and the targets, so these
         // accessors must still show their defaults, 0 and ARG_NONE.
         EXPECT_EQ(a.mask(), 0);
         EXPECT_EQ(a.second().type(), ARG_NONE);
       })},
      {"make_resource",
       XdrWriter()
           .u32(0)
           .raw(vob_target())
           .i32(ARG_LABEL_TYPE)
           .i32(2)
           .string("acquire")
           .string("x")
           .i32(1)
           .i32(557)
           .i32(100001)
           .string("NEW")
           .i32(0)
           .boolean(false)
           .boolean(true)
           .bytes(),
       checked<MakeResourceArgs>([](MakeResourceArgs& a) {
         EXPECT_EQ(a.type(), ARG_VOB);
         EXPECT_EQ(a.resource_type(), ARG_LABEL_TYPE);
         // Has to be an ASSERT: the lines below index the options, and a wrong count would make
         // them read out of range. It leaves only this lambda, so the loop over the cases goes on.
         ASSERT_EQ(a.option_count(), 2);
         EXPECT_EQ(utf8(a.options()[0]), "acquire");
         EXPECT_EQ(utf8(a.options()[1]), "x");
         ASSERT_EQ(a.values().size(), 1u);
         EXPECT_EQ(a.values()[0]->prop_id(), 557);
         // The cast gives null when the value was decoded as some other type, so the check for
         // null must come before name is used.
         auto* name = dynamic_cast<TavRpc::PropValue<Kesh::UString>*>(a.values()[0]);
         ASSERT_NE(name, nullptr);
         EXPECT_EQ(utf8(name->value()), "NEW");
         // The two flags differ, false then true, so reading them in the wrong order fails here.
         EXPECT_FALSE(a.atomic());
         EXPECT_TRUE(a.register_callback());
       })},
      {"a resume", XdrWriter().u32(0).string("<answer/>").bytes(),
       checked<IreqResumeArgs>([](IreqResumeArgs& a) { EXPECT_EQ(utf8(a.resume_key()), "<answer/>"); })},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.check(c.bytes));
    // XDR pads every item to a multiple of 4 bytes, so steps of 4 cut at each unit boundary, from
    // the empty request up to one unit short of the whole. The resume request has 4 bytes, a
    // 4-byte length and 9 characters padded to 12, 20 in all, and is cut at 0, 4, 8, 12 and 16. A
    // field that became optional at the end would make the last cuts decode and fail the test.
    for (size_t cut = 0; cut < c.bytes.size(); cut += 4) {
      EXPECT_FALSE(c.check(c.bytes.substr(0, cut))) << "cut at " << cut;
    }
  }
}

// Option words: a count the rest of the request cannot hold is refused before any room is made for it; a
// count of 0 or less reads none.
TEST(ArgumentMessages, MakeResourceOptionCounts) {
  // The count and the words are passed separately so that they can disagree; the fields after them
  // are all zero or false.
  const auto request = [](int32_t count, const std::string& words) {
    return XdrWriter()
        .u32(0)
        .raw(vob_target())
        .i32(ARG_FOLDER)
        .i32(count)
        .raw(words)
        .i32(0)
        .i32(0)
        .boolean(false)
        .boolean(false)
        .bytes();
  };
  // The largest 32-bit count with a single word behind it: making room for that many texts before
  // checking the request would exhaust memory.
  EXPECT_EQ(decode<MakeResourceArgs>(request(0x7fffffff, XdrWriter().string("a").bytes())), nullptr);
  // A modest count can fool a simple size check: the two zero words after "a" can be read as empty
  // texts, so the request must then come up short in its last fields.
  EXPECT_EQ(decode<MakeResourceArgs>(request(3, XdrWriter().string("a").bytes())), nullptr);
  // The last value is the smallest 32-bit integer, written as a subtraction because 2147483648
  // does not fit an int before the minus is applied.
  for (int32_t count : {0, -1, -2147483647 - 1}) {
    std::unique_ptr<MakeResourceArgs> args = decode<MakeResourceArgs>(request(count, std::string()));
    ASSERT_NE(args, nullptr) << count;
    EXPECT_EQ(args->option_count(), 0) << count;
  }
}

}  // namespace
