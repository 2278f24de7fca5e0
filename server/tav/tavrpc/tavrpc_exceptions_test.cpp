// The framework's exceptions: reason codes, catalogue messages, resources, causes and copies.
#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <typeinfo>

#include "lib/pellutil/resource.h"

namespace {

Kesh::UString u(const char* text) { return Kesh::UString(text, "UTF-8"); }

// Renders the message to UTF-8 bytes so that it can be compared with a plain literal; an exception
// made with the empty message is expected to give "" here.
std::string text_of(const Kesh::TAVException& exception) {
  return exception.message().message_string().utf8_str().std_str();
}

// The smallest resource that can be instantiated. The tests ask only whether an exception has a
// resource, so the kind and selector are arbitrary values that no assertion compares.
class NamedResource : public Kesh::Resource {
 public:
  int kind() const override { return 3; }
  Kesh::UString selector() const override { return u("vob:/tmp"); }

 protected:
  // Copy-constructs the object, so the clone is a NamedResource again and not just some Resource.
  Kesh::Resource* clone_impl() const override { return new NamedResource(*this); }
};

TEST(TavrpcExceptions, EachClassFixesItsReasonAndMessage) {
  NamedResource resource;
  // Only its presence counts: the rows check how many causes an exception has, not the reason 53
  // given here.
  Kesh::TAVException cause(53, Kesh::UMessage::nil);
  // The rows hold exceptions of different classes through the common base, so one loop can check
  // them all; `what` names the row when an expectation fails.
  struct Case {
    const char* what;
    std::shared_ptr<Kesh::TAVException> exception;
    int reason;
    std::string text;
    bool has_resource;
    size_t causes;
  };
  // Three rows are edge cases. 100003 lies between known codes but is none itself, so its name is
  // "<unknown>". An empty text still leaves the blank that follows the message identifier. A
  // marshalling exception made from a not-found one keeps that one's reason 53 and text, not the
  // class's usual 40 and message 6.
  const Case cases[] = {
      {"internal error", std::make_shared<TavRpc::InternalErrorException>(u("broken"), &cause), 40,
       "TXLSV0814E Internal error: broken", false, 1},
      {"value type boolean", std::make_shared<TavRpc::PropertyValueTypeException>(100006), 61,
       "TXLSV0815E Incompatible value type: expected: boolean", false, 0},
      {"value type unknown", std::make_shared<TavRpc::PropertyValueTypeException>(100003), 61,
       "TXLSV0815E Incompatible value type: expected: <unknown>", false, 0},
      {"implementation error with an empty text",
       std::make_shared<TavRpc::ImplementationErrorException>(u("")), 40, "TXLSV0816E ", false, 0},
      {"not found with a resource", std::make_shared<TavRpc::NotFoundException>(&resource, u("gone")), 53,
       "TXLSV0817E Not-found error: gone", true, 0},
      {"not found with a text", std::make_shared<TavRpc::NotFoundException>(u("gone")), 53,
       "TXLSV0817E Not-found error: gone", false, 0},
      {"character encoding", std::make_shared<TavRpc::CharacterEncodingErrorException>(&resource, u("x")), 8,
       "TXLSV0961E One or more characters in the string 'x' is not supported by the server's operating "
       "system.",
       true, 0},
      {"marshalling without arguments", std::make_shared<TavRpc::PropertyValueMarshallingException>(), 40, "",
       false, 0},
      {"marshalling with a text", std::make_shared<TavRpc::PropertyValueMarshallingException>(u("t")), 40,
       "TXLSV0818E Property value marshalling error: t", false, 0},
      {"marshalling from another exception",
       std::make_shared<TavRpc::PropertyValueMarshallingException>(TavRpc::NotFoundException(u("n"))), 53,
       "TXLSV0817E Not-found error: n", false, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.exception->tav_reason_code(), c.reason) << c.what;
    EXPECT_EQ(text_of(*c.exception), c.text) << c.what;
    EXPECT_EQ(c.exception->resource() != nullptr, c.has_resource) << c.what;
    EXPECT_EQ(c.exception->causes().size(), c.causes) << c.what;
    // A copy is of the same class with the same reason, message, resource and causes.
    std::unique_ptr<Kesh::TAVException> copy(c.exception->clone());
    // On a dereferenced polymorphic pointer, typeid gives the class of the object itself. A class
    // without its own clone() would be copied by the inherited one as its base, for example a
    // NotFoundException as a TavRpcException, and would fail here although reason and text still
    // matched.
    EXPECT_EQ(typeid(*copy), typeid(*c.exception)) << c.what;
    EXPECT_EQ(copy->tav_reason_code(), c.reason) << c.what;
    EXPECT_EQ(text_of(*copy), c.text) << c.what;
    EXPECT_EQ(copy->resource() != nullptr, c.has_resource) << c.what;
    EXPECT_EQ(copy->causes().size(), c.causes) << c.what;
  }
}

TEST(TavrpcExceptions, ValueTypesHaveTheirNames) {
  struct Case {
    int code;
    const char* name;
  };
  // 100013 is a declared code, VALUE_TYPE_ERROR, yet it is expected to have no name of its own and
  // to read "<unknown>", just like the undeclared 0.
  const Case cases[] = {{100001, "string"},         {100002, "empty value"}, {100005, "integer"},
                        {100006, "boolean"},        {100007, "date"},        {100008, "list"},
                        {100017, "64 bit integer"}, {100013, "<unknown>"},   {0, "<unknown>"}};
  for (const Case& c : cases) {
    // Compares the characters, not the pointers, since value_type_name returns a C string.
    EXPECT_STREQ(TavRpc::value_type_name(c.code), c.name) << c.code;
  }
  TavRpc::PropertyValueTypeException exception(100007);
  // The exception keeps the number beside the name in its message, so a handler can test the code
  // without parsing text.
  EXPECT_EQ(exception.expected_type(), 100007);
}

TEST(TavrpcExceptions, RaiseThrowsTheClassWithoutLogging) {
  // EXPECT_THROW accepts the named class or one derived from it; a raise that threw only the base
  // TavRpcException would fail.
  EXPECT_THROW(TavRpc::InternalErrorException::raise(u("t")), TavRpc::InternalErrorException);
  EXPECT_THROW(TavRpc::PropertyValueTypeException::raise(100001), TavRpc::PropertyValueTypeException);
  EXPECT_THROW(TavRpc::ImplementationErrorException::raise(u("t")), TavRpc::ImplementationErrorException);
  EXPECT_THROW(TavRpc::PropertyValueMarshallingException::raise(), TavRpc::PropertyValueMarshallingException);
  EXPECT_THROW(TavRpc::PropertyValueMarshallingException::raise(u("t")),
               TavRpc::PropertyValueMarshallingException);
  // The source is a plain TAVException with reason 4, but what is thrown must be the marshalling
  // class, so that a handler for that class catches it.
  EXPECT_THROW(TavRpc::PropertyValueMarshallingException::raise(Kesh::TAVException(4, Kesh::UMessage::nil)),
               TavRpc::PropertyValueMarshallingException);
}

}  // namespace
