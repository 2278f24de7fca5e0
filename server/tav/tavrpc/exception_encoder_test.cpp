// The error body and the error reply, read back with a test-side XDR reader.
#include "server/tav/tavrpc/exception_encoder.h"

#include "server/tav/tavrpc/tavrpc_exceptions.h"
#include "server/tav/tavrpc/tavrpc_test_support.h"
#include "server/tav/tavrpc/xdr_object.h"

#include <gtest/gtest.h>
#include <string>

#include "lib/pellutil/resource.h"

namespace {

using tavrpc_test::encoded;
using tavrpc_test::XdrReader;
using tavrpc_test::XdrWriter;

// The test registers an encoder for 77 and must leave 78 without one, since one case relies on the
// -1 written for an unknown kind.
constexpr int kMarkedKind = 77;
constexpr int kUnregisteredKind = 78;

Kesh::UString u(const char* text) { return Kesh::UString(text, "UTF-8"); }

// A resource whose kind is chosen by the test, so that one class serves both the registered and
// the unregistered case.
class KindResource : public Kesh::Resource {
 public:
  explicit KindResource(int kind) : kind_(kind) {}
  int kind() const override { return kind_; }
  Kesh::UString selector() const override { return u("marked"); }

 protected:
  Kesh::Resource* clone_impl() const override { return new KindResource(*this); }

 private:
  int kind_;
};

// Writes a marker and the selector for every resource of its kind.
class MarkerEncoder : public TavRpc::ResourceEncoder {
 public:
  bool xdr_resource(XDR* xdrs, const Kesh::Resource* resource) override {
    // Differs from the -1 that stands for no resource, so the expected bytes show that this
    // encoder ran.
    enum_t marker = 4242;
    Kesh::UString name = resource->selector();
    return xdr_enum(xdrs, &marker) && TavRpc::xdr_ustring(xdrs, &name);
  }
};

// Builds the expected body by hand. Resource and causes come as finished bytes, so the number of
// causes has to be passed separately; the closing 0 is the exception kind.
std::string body(int reason, const std::string& text, const std::string& resource, const std::string& causes,
                 int cause_count) {
  return XdrWriter().i32(reason).string(text).raw(resource).i32(cause_count).raw(causes).i32(0).bytes();
}

const std::string kNone = XdrWriter().i32(-1).bytes();

std::string reply_of(const Kesh::TAVException& exception) {
  return encoded([&](XDR* xdrs) {
    return TavRpc::xdr_error_reply(xdrs, const_cast<Kesh::TAVException*>(&exception)) != 0;
  });
}

TEST(TavrpcExceptionEncoding, AReplyIsTrueThenTheBodyEndingInKindZero) {
  // Static, because the registry is handed a pointer and outlives this test.
  static MarkerEncoder marker;
  TavRpc::register_resource_encoder(kMarkedKind, &marker);
  KindResource marked(kMarkedKind);
  KindResource unregistered(kUnregisteredKind);

  // Two causes, the second with a cause of its own.
  TavRpc::NotFoundException inner(u("inner"));
  // Has inner as its cause, which makes the encoder go down two levels below outer.
  TavRpc::InternalErrorException second(u("second"), &inner);
  Kesh::TAVException::causes_t causes;
  TavRpc::ImplementationErrorException first(u("first"));
  // The order of insertion is the order on the wire: first_body, then second_body.
  causes.push_back(&first);
  causes.push_back(&second);
  Kesh::TAVException outer(54, Kesh::UMessage::nil, nullptr, causes);

  const std::string first_body = body(40, "TXLSV0816E first", kNone, "", 0);
  const std::string inner_body = body(53, "TXLSV0817E Not-found error: inner", kNone, "", 0);
  // The count is 1 and inner_body sits before the closing kind 0 of second. The outer body counts
  // its direct causes, so it says 2 and not 3.
  const std::string second_body = body(40, "TXLSV0814E Internal error: second", kNone, inner_body, 1);
  struct Case {
    const char* what;
    const Kesh::TAVException& exception;
    std::string expected;
  };
  // The exceptions made inside the braces are bound to the reference member of Case, which keeps
  // them alive as long as the array.
  const Case cases[] = {
      {"plain exception", TavRpc::InternalErrorException(u("x"), nullptr),
       XdrWriter().boolean(true).bytes() + body(40, "TXLSV0814E Internal error: x", kNone, "", 0)},
      {"two causes, one nested", outer,
       XdrWriter().boolean(true).bytes() + body(54, "", kNone, first_body + second_body, 2)},
      {"a resource of a registered kind", TavRpc::NotFoundException(&marked, u("m")),
       XdrWriter().boolean(true).bytes() +
           body(53, "TXLSV0817E Not-found error: m", XdrWriter().i32(4242).string("marked").bytes(), "", 0)},
      {"a resource of an unregistered kind", TavRpc::NotFoundException(&unregistered, u("m")),
       XdrWriter().boolean(true).bytes() + body(53, "TXLSV0817E Not-found error: m", kNone, "", 0)},
      {"not of the family", Kesh::TAVException(40, Kesh::UMessage::nil),
       XdrWriter().boolean(true).bytes() + body(40, "", kNone, "", 0)},
  };
  // Compares whole replies byte for byte, so a missing, extra or misplaced field fails the case.
  for (const Case& c : cases) {
    EXPECT_EQ(reply_of(c.exception), c.expected) << c.what;
  }
  // The nested reply read field by field.
  XdrReader reader(reply_of(outer));
  EXPECT_EQ(reader.u32(), 1u);
  EXPECT_EQ(reader.i32(), 54);
  EXPECT_EQ(reader.string(), "");
  EXPECT_EQ(reader.i32(), -1);
  // Two direct causes; inner is counted inside the body of second. The next value read is already
  // the reason code of the first cause.
  EXPECT_EQ(reader.i32(), 2);
  EXPECT_EQ(reader.i32(), 40);
  EXPECT_EQ(reader.string(), "TXLSV0816E first");
}

TEST(TavrpcExceptionEncoding, OnlyEncodingWritesAnything) {
  TavRpc::InternalErrorException exception(u("x"), nullptr);
  // The input holds a valid TRUE, so the failure comes from decoding being refused and not from
  // missing bytes.
  EXPECT_FALSE(tavrpc_test::decoded(
      XdrWriter().u32(1).bytes(), [&](XDR* xdrs) { return TavRpc::xdr_error_reply(xdrs, &exception) != 0; }));
  EXPECT_FALSE(tavrpc_test::decoded("", [&](XDR* xdrs) { return TavRpc::xdr_exception(xdrs, &exception); }));
  // Just x_op is set, with no stream behind it: freeing has to succeed without reading or writing
  // anything.
  XDR freeing;
  freeing.x_op = XDR_FREE;
  EXPECT_TRUE(TavRpc::xdr_exception(&freeing, &exception));
  EXPECT_TRUE(TavRpc::xdr_error_reply(&freeing, &exception));
  // A stream too short for the body fails the encoding.
  EXPECT_EQ(encoded([&](XDR* xdrs) { return TavRpc::xdr_error_reply(xdrs, &exception) != 0; }, 12),
            "<failed>");
}

}  // namespace
