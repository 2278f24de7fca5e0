/*
 * Tests how both query requests are decoded: wire bytes are built in memory, decoded, and the
 * resulting fields and the count of bytes used are compared with what was written. Bytes appended
 * after a request show whether the decoder stops at its end. The cases cover first calls,
 * continuations and requests that break off, and the calls that depend on a session are tried
 * without one.
 */
#include "server/tav/zrrpc/query/execute_query_args.h"

#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::XdrWriter;

// The session header put before each request body. Its last number, 0x2a, returns as "wtid:2a" in
// the expected trace texts, and its handle names no session.
const std::string& header() {
  static const std::string bytes =
      XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("en_US").i32(0x2a).bytes();
  return bytes;
}

// A continuation names a handle; none is registered under these bytes, so it reads as no item.
std::string unknown_handle() { return zrrpc_test::handle_of(std::string(16, '\x5a')); }

// Each case is a request body with its expected outcome. The target type and the trace text count
// only when decoding succeeds, and an empty trace text leaves that comparison out.
TEST(ExecuteQueryArgs, ReadsTheFieldsTheContinuationAndTheStoredFlagSelect) {
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    int target_type;
    std::string shown;
  };
  // The target as it lies on the wire; its first number, 36, is what resource_type() must answer
  // in the stored query case.
  const std::string query = XdrWriter().u32(36).u32(1).string("Public Queries/All Defects").bytes();
  const Case cases[] = {
      {"own definition", XdrWriter().i32(50).boolean(false).boolean(false).string("<execute-query/>").bytes(),
       true, 0,
       "(wtid:2a :: no session) :: (is_returning:F :: request_num:50) :: (target_resource_arg:(op_type(0) "
       "not_marshalled)) :: "
       "(request:<execute-query/> :: has_def:T) "},
      {"stored query", XdrWriter().i32(20).boolean(false).boolean(true).raw(query).string("<q/>").bytes(),
       true, 36, ""},
      // Nothing after the handle is read: the bytes after it stay on the stream.
      {"continuation", XdrWriter().i32(10).boolean(true).raw(unknown_handle()).bytes(), true, 0,
       "(wtid:2a :: no session) :: (is_returning:T :: request_num:10) :: (target_resource_arg:(op_type(0) "
       "not_marshalled)) :: "
       "(request: :: has_def:F) "},
      {"stored flag without its target", XdrWriter().i32(1).boolean(false).boolean(true).bytes(), false, 0,
       ""},
      {"request text cut short", XdrWriter().i32(1).boolean(false).boolean(false).u32(40).raw("abcd").bytes(),
       false, 0, ""},
      {"no request text", XdrWriter().i32(1).boolean(false).boolean(false).bytes(), false, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZrRpc::ExecuteQueryArgs args;
    // These four bytes belong to no request, so the count of used bytes must leave them out. In
    // the failing cases they are read as the next piece of the request: where the request text is
    // missing, 0xdeadbeef is taken as its length, far more than the stream holds.
    const std::string trailing = XdrWriter().u32(0xdeadbeef).bytes();
    unsigned used = 0;
    bool ok = decode_with(
        header() + c.wire + trailing, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok);
    // A failed decode may leave the fields partly filled, so only its result is checked.
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(used, header().size() + c.wire.size());
    EXPECT_EQ(args.resource_type(), c.target_type);
    EXPECT_FALSE(args.is_state_item());
    if (!c.shown.empty()) {
      EXPECT_EQ(args.trace_string(), c.shown);
    }
  }
}

// has_def is false here although no stored query was named, because the flag is worked out only on
// a first call. No bytes follow the handle, so a decoder that went on reading would run out of
// input and fail.
TEST(ExecuteQueryArgs, ContinuationKeepsTheInitialValues) {
  ZrRpc::ExecuteQueryArgs args;
  ASSERT_TRUE(decode_with(header() + XdrWriter().i32(7).boolean(true).raw(unknown_handle()).bytes(),
                          [&](XDR* xdrs) { return args.xdr(xdrs); }));
  EXPECT_TRUE(args.is_returning());
  EXPECT_EQ(args.request_num(), 7);
  EXPECT_FALSE(args.has_def());
  EXPECT_TRUE(args.request().empty());
  EXPECT_FALSE(args.state_handle());
  // A target that names no item, and a request without a session, fail as internal errors.
  EXPECT_THROW(args.state_item(), ZrRpc::ZRInternalErrorException);
  EXPECT_THROW(args.query_bucket(), ZrRpc::ZRInternalErrorException);
  // This one answers with an empty text instead of throwing, because it tests for a login session
  // before it asks the target.
  EXPECT_TRUE(utf8_text(args.arm_uri()).empty());
}

TEST(ZrGetMyActivityListArgs, ReadsTwoParametersUnlessContinuing) {
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    const char* first;
    const char* second;
  };
  const Case cases[] = {
      {"first call", XdrWriter().i32(25).boolean(false).string("Website").string("main").bytes(), true,
       "Website", "main"},
      {"empty values", XdrWriter().i32(25).boolean(false).string("").string("").bytes(), true, "", ""},
      // The continuation carries no strings, not even empty ones.
      {"continuation", XdrWriter().i32(25).boolean(true).raw(unknown_handle()).bytes(), true, "", ""},
      {"second value missing", XdrWriter().i32(25).boolean(false).string("Website").bytes(), false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Held by its base type so that the call must reach the derived decoder through virtual
    // dispatch. The base's decoder would look for the stored flag where the first string begins.
    std::unique_ptr<ZrRpc::ExecuteQueryArgs> args(new ZrRpc::ZrGetMyActivityListArgs());
    unsigned used = 0;
    // With the second value missing, these bytes are read as its length and the decode fails for
    // lack of data.
    const std::string trailing = XdrWriter().u32(0xdeadbeef).bytes();
    bool ok = decode_with(
        header() + c.wire + trailing, [&](XDR* xdrs) { return args->xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok);
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(used, header().size() + c.wire.size());
    // The two values are declared in the derived class only. The cast is valid because the object
    // was created as that type above.
    auto* activity = static_cast<ZrRpc::ZrGetMyActivityListArgs*>(args.get());
    EXPECT_EQ(utf8_text(activity->project()), c.first);
    EXPECT_EQ(utf8_text(activity->stream()), c.second);
    // Its own answers through the base: no target, nothing prepared yet, no ARM text.
    EXPECT_FALSE(args->is_state_item());
    EXPECT_FALSE(args->has_def());
    EXPECT_FALSE(args->query_bucket());
    EXPECT_TRUE(utf8_text(args->arm_uri()).empty());
    EXPECT_EQ(args->resource_type(), 0);
  }
}

}  // namespace
