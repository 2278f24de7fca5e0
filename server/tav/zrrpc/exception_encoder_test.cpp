/*
 * Encodes exceptions into memory buffers and compares the bytes with bodies put together by hand,
 * which pins the order and nesting of the wire form. Further tests cover the other stream
 * directions, the leading flag of an error result and bodies that cannot be written. The resource
 * encoders go into a process-wide registry, so they are entered before any body with a resource is
 * encoded.
 */
#include "server/tav/zrrpc/exception_encoder.h"

#include "server/tav/zrrpc/client_locale.h"
#include "server/tav/zrrpc/resource_encoder.h"
#include "server/tav/zrrpc/xdr_object.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "lib/pellutil/resource.h"
#include "lib/pellutil/tav_exception.h"
#include "lib/pellutil/umessage.h"
#include "lib/tavrpcsvc/xdr/xdr_mem.h"

namespace {

using zrrpc_test::XdrWriter;

// A resource of a kind chosen by the test.
class NamedResource : public Kesh::Resource {
 public:
  NamedResource(int kind, const char* name) : kind_(kind), name_(name) {}
  int kind() const override { return kind_; }
  Kesh::UString selector() const override { return Kesh::UString(Kesh::Utf8String(name_)); }

 protected:
  Kesh::Resource* clone_impl() const override { return new NamedResource(*this); }

 private:
  int kind_;
  std::string name_;
};

// Writes a resource as a marker enum and its selector text.
class MarkerEncoder : public ZrRpc::ResourceEncoder {
 public:
  explicit MarkerEncoder(int marker) : marker_(marker) {}
  bool encode(XDR* xdrs, const Kesh::Resource* resource) override {
    // The XDR routines take pointers they could write through, so they are given local copies
    // rather than the members.
    enum_t marker = marker_;
    Kesh::UString name = resource->selector();
    return xdr_enum(xdrs, &marker) && ZrRpc::xdr_ustring(xdrs, &name);
  }

 private:
  int marker_;
};

// Kind 7 gets an encoder and kind 3 gets none, so a resource of kind 3 has to appear on the wire
// as -1.
constexpr int kEncodedKind = 7;
constexpr int kUnencodedKind = 3;

// The registry keeps the first encoder of a kind for the life of the process.
void register_test_encoders() {
  // Static, because the registry keeps the pointers without owning the encoders. The second
  // registration must have no effect: the wire below expects marker 42, not 43.
  static MarkerEncoder first(42);
  static MarkerEncoder second(43);
  ZrRpc::register_resource_encoder(kEncodedKind, &first);
  ZrRpc::register_resource_encoder(kEncodedKind, &second);
}

// Returns only the bytes written, not the whole buffer. Without ok a failed encode fails the test;
// with ok the caller judges the result, and the bytes may then be an incomplete body.
std::string encode(const Kesh::TAVException& exception, bool* ok = nullptr) {
  std::vector<char> buffer(8192);
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_ENCODE);
  bool done = ZrRpc::xdr_exception(&xdrs, &exception);
  if (ok != nullptr) {
    *ok = done;
  } else {
    EXPECT_TRUE(done);
  }
  return std::string(buffer.data(), XDR_GETPOS(&xdrs));
}

// The text fills the message's one argument: message(159, "top") is expected on the wire as
// "TXLSV1093E top".
Kesh::UMessage message(int index, const char* text) {
  return Kesh::UMessage(ZrRpc::zrrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
}

TEST(ExceptionEncoder, ErrorBodiesMatchTheWireLayout) {
  register_test_encoders();
  NamedResource encoded(kEncodedKind, "ZR:record:ABC00000001@db");
  NamedResource unencoded(kUnencodedKind, "elsewhere");

  // Built from the innermost cause outwards, since each exception takes a pointer to its cause. A
  // kind follows the causes on the wire, so the kinds close in reverse: 2 with "dbset1" for login,
  // 0 for middle, then 0 for outer.
  ZrRpc::LoginException login(47, message(71, "user"), Kesh::UString(L"dbset1"));
  ZrRpc::ZRNotFoundException middle(message(160, "inner"), &login);
  Kesh::TAVException outer(4, message(159, "top"), &encoded, &middle);

  // Clients get a tag instead of the field type: types 1, 4 and 13 are expected as 970, 951 and
  // 966. The names are not in alphabetical order, so the case also shows that fields go out as
  // they were added.
  ZrRpc::InvalidFieldsException fields;
  fields.add_field(Kesh::UString(L"Headline"), 1);
  fields.add_field(Kesh::UString(L"Submit_Date"), 4);
  fields.add_field(Kesh::UString(L"Parent"), 13);

  struct Case {
    const char* name;
    // Owned by the case and deleted in the loop, so outer and fields, which live on the stack, are
    // entered as clones.
    const Kesh::TAVException* exception;
    std::string wire;
  };
  const Case cases[] = {
      {"plain exception, no resource, no cause",
       new Kesh::TAVException(4, message(159, "bad"), nullptr, nullptr),
       XdrWriter().i32(4).string("TXLSV1093E bad").i32(-1).i32(0).i32(0).bytes()},
      {"resource of a kind without encoder",
       new Kesh::TAVException(53, message(160, "x"), &unencoded, nullptr),
       XdrWriter().i32(53).string("TXLSV1094E Not-found error: x").i32(-1).i32(0).i32(0).bytes()},
      {"resource and nested causes", outer.clone(),
       XdrWriter()
           .i32(4)
           .string("TXLSV1093E top")
           .i32(42)
           .string("ZR:record:ABC00000001@db")
           .i32(1)
           // the cause: a not-found error with its own cause, the refused login
           .i32(53)
           .string("TXLSV1094E Not-found error: inner")
           .i32(-1)
           .i32(1)
           .i32(47)
           .string("TXLSV0775E This login is forbidden: user")
           .i32(-1)
           .i32(0)
           .i32(2)
           .string("dbset1")
           .i32(0)
           // the outer exception is a plain one
           .i32(0)
           .bytes()},
      {"invalid fields", fields.clone(),
       XdrWriter()
           .i32(17)
           .string("")
           .i32(-1)
           .i32(0)
           .i32(1)
           .i32(3)
           .string("Headline")
           .i32(970)
           .string("Submit_Date")
           .i32(951)
           .string("Parent")
           .i32(966)
           .bytes()},
      {"invalid fields without fields", new ZrRpc::InvalidFieldsException(),
       XdrWriter().i32(17).string("").i32(-1).i32(0).i32(1).i32(0).bytes()},
      {"login as the only cause of an internal error",
       new ZrRpc::ZRInternalErrorException(Kesh::UString(L"wrapped"), &login),
       XdrWriter()
           .i32(40)
           .string("TXLSV0769E Internal Error: wrapped")
           .i32(-1)
           .i32(1)
           .i32(47)
           .string("TXLSV0775E This login is forbidden: user")
           .i32(-1)
           .i32(0)
           .i32(2)
           .string("dbset1")
           .i32(0)
           .bytes()},
      {"locked database", new ZrRpc::LockedDatabaseException(),
       XdrWriter().i32(31).string("").i32(-1).i32(0).i32(0).bytes()},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(encode(*c.exception), c.wire) << c.name;
    delete c.exception;
  }
}

TEST(ExceptionEncoder, DecodingFailsAndFreeingSucceedsWithoutTouchingTheStream) {
  Kesh::TAVException exception(4, message(159, "x"), nullptr, nullptr);
  char buffer[64] = {};
  XDR decoding;
  xdrmem_create(&decoding, buffer, sizeof buffer, XDR_DECODE);
  EXPECT_FALSE(ZrRpc::xdr_exception(&decoding, &exception));
  // Position 0 shows that decoding was refused before anything was read.
  EXPECT_EQ(XDR_GETPOS(&decoding), 0u);
  XDR freeing;
  xdrmem_create(&freeing, buffer, sizeof buffer, XDR_FREE);
  EXPECT_TRUE(ZrRpc::xdr_exception(&freeing, &exception));
  EXPECT_FALSE(ZrRpc::xdr_error_result(&decoding, &exception));
  EXPECT_TRUE(ZrRpc::xdr_error_result(&freeing, &exception));
}

TEST(ExceptionEncoder, ErrorResultLeadsWithTrue) {
  Kesh::TAVException exception(4, message(159, "x"), nullptr, nullptr);
  // The expected result takes 36 bytes: 4 each for the flag, reason, text length, -1, cause count
  // and kind, and 12 for the text.
  char buffer[64];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  ASSERT_TRUE(ZrRpc::xdr_error_result(&xdrs, &exception));
  EXPECT_EQ(std::string(buffer, XDR_GETPOS(&xdrs)),
            XdrWriter().boolean(true).i32(4).string("TXLSV1093E x").i32(-1).i32(0).i32(0).bytes());
}

TEST(ExceptionEncoder, BodyThatDoesNotFitFailsAndUnknownFieldTypesFail) {
  Kesh::TAVException exception(4, message(159, "a long enough message"), nullptr, nullptr);
  // The reason and the text length use 8 of the 16 bytes, which leaves 8 for a text of 32
  // characters.
  char small[16];
  XDR xdrs;
  xdrmem_create(&xdrs, small, sizeof small, XDR_ENCODE);
  EXPECT_FALSE(ZrRpc::xdr_exception(&xdrs, &exception));

  ZrRpc::InvalidFieldsException fields;
  // Type 99 lies outside the range 1 to 14 that has tags. The encoder has to report this as false;
  // an exception leaving encode would fail the test as well.
  fields.add_field(Kesh::UString(L"Odd"), 99);
  // Starts as true, so that the check passes only if encode stored a failure.
  bool ok = true;
  encode(fields, &ok);
  EXPECT_FALSE(ok);
}

}  // namespace
