/*
 * Checks the exception family against literal numbers and texts, so a changed code in the header
 * fails here. A table builds one object per row, compares its reason, rendered message, kind and
 * cause count, then clones it through the base pointer and compares type and text again. A second
 * test changes a clone and assigns over other objects to show that each holds its own fields. The
 * last calls raising functions and recognises what arrives as a Kesh::TAVException by
 * dynamic_cast.
 */
#include "server/tav/zrrpc/zrrpc_exceptions.h"

#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_catalogue.h"

#include <gtest/gtest.h>
#include <functional>
#include <memory>
#include <string>

namespace {

using namespace ZrRpc;

// Fills only the first argument of the catalogue entry. In the rows below, the number in the
// rendered text is the index plus 704, so index 30 shows as TXLSV0734E.
Kesh::UMessage message(int index, const char* text) {
  return Kesh::UMessage(zrrpc_catalogue, index, Kesh::UMessage::Arg(text), Kesh::UMessage::Arg::nil);
}

TEST(ZrRpcExceptions, EachClassFixesReasonMessageAndKind) {
  // Must outlive the table: two rows capture it by reference and pass its address as the cause.
  ZRInternalErrorException cause(Kesh::UString(L"first"), nullptr);
  struct Case {
    const char* name;
    // Hands over a raw pointer that the loop below puts into a unique_ptr, which deletes it.
    std::function<ZrRpcException*()> make;
    int reason;
    std::string text;
    int kind;
    size_t causes;
  };
  // The reason alone does not identify a class: internal and implementation errors share 40,
  // conflict and invalid fields share 17. The second row passes 33 to show that this constructor
  // replaces the usual 40.
  const Case cases[] = {
      {"internal (text)", [] { return new ZRInternalErrorException(Kesh::UString(L"t"), nullptr); }, 40,
       "TXLSV0769E Internal Error: t", 0, 0},
      {"internal (reason, text, cause)",
       [&] { return new ZRInternalErrorException(33, Kesh::UString(L"t"), &cause); }, 33,
       "TXLSV0769E Internal Error: t", 0, 1},
      {"internal (message)", [] { return new ZRInternalErrorException(message(62, "")); }, 40,
       "TXLSV0766E support for this has not been implemented yet", 0, 0},
      {"implementation", [] { return new ZRImplementationErrorException(Kesh::UString(L"no such type")); },
       40, "TXLSV1093E no such type", 0, 0},
      {"not found (text)", [] { return new ZRNotFoundException(Kesh::UString(L"gone")); }, 53,
       "TXLSV1094E Not-found error: gone", 0, 0},
      {"not found (message, cause)", [&] { return new ZRNotFoundException(message(75, ""), &cause); }, 53,
       "TXLSV0779E record not found", 0, 1},
      {"conflict", [] { return new ZRConflictException(message(30, "q")); }, 17,
       "TXLSV0734E The query resource with name 'q' already exists", 0, 0},
      {"locked database", [] { return new LockedDatabaseException(); }, 31, "", 0, 0},
      {"invalid fields", [] { return new InvalidFieldsException(); }, 17, "", 1, 0},
      {"login", [] { return new LoginException(18, message(71, "x"), Kesh::UString(L"set")); }, 18,
       "TXLSV0775E This login is forbidden: x", 2, 0},
      {"character encoding", [] { return new ZRCharacterEncodingErrorException(Kesh::UString(L"\u00e9")); },
       8,
       "TXLSV1096E One or more characters in the string '\xC3\xA9' is not supported by the server's "
       "operating "
       "system.",
       0, 0},
      {"property value type", [] { return new ZRPropertyValueTypeException(100005); }, 61,
       "TXLSV1092E Incompatible value type: expected: integer", 0, 0},
      {"property value type, unknown code", [] { return new ZRPropertyValueTypeException(100003); }, 61,
       "TXLSV1092E Incompatible value type: expected: <unknown>", 0, 0},
  };
  for (const Case& c : cases) {
    std::unique_ptr<ZrRpcException> exception(c.make());
    EXPECT_EQ(exception->tav_reason_code(), c.reason) << c.name;
    EXPECT_EQ(utf8_text(exception->msg()), c.text) << c.name;
    EXPECT_EQ(static_cast<int>(exception->exception_kind()), c.kind) << c.name;
    EXPECT_EQ(exception->causes().size(), c.causes) << c.name;
    // The call goes through the base class, so a class without its own clone would come back as
    // another type and fail the typeid comparison.
    std::unique_ptr<ZrRpcException> copy(exception->clone());
    EXPECT_EQ(typeid(*copy), typeid(*exception)) << c.name;
    EXPECT_EQ(utf8_text(copy->msg()), c.text) << c.name;
  }
}

TEST(ZrRpcExceptions, ClonesOwnTheirFields) {
  InvalidFieldsException original;
  original.add_field(Kesh::UString(L"Headline"), 1);
  original.add_field(Kesh::UString(L"Owner"), 5);
  std::unique_ptr<InvalidFieldsException> copy(original.clone());
  // Only the clone may grow: it ends with three fields while the original keeps two.
  copy->add_field(Kesh::UString(L"Extra"), 3);
  ASSERT_EQ(original.field_names().size(), 2u);
  EXPECT_EQ(utf8_text(original.field_names()[1]), "Owner");
  EXPECT_EQ(original.field_types()[1], 5);
  EXPECT_EQ(copy->field_names().size(), 3u);

  LoginException login(47, message(71, "u"), Kesh::UString(L"first set"));
  // Starts with another reason and another text, so the assignment has to replace both the base
  // part and the class's own field.
  LoginException assigned(18, message(71, "v"), Kesh::UString(L"second set"));
  assigned = login;
  EXPECT_EQ(assigned.tav_reason_code(), 47);
  EXPECT_EQ(utf8_text(assigned.text()), "first set");

  ZRPropertyValueTypeException type(100006);
  ZRPropertyValueTypeException other(100001);
  other = type;
  EXPECT_EQ(other.expected_value_type(), 100006);
}

TEST(ZrRpcExceptions, RaiseFunctionsThrowTheirClass) {
  InvalidFieldsException fields;
  fields.add_field(Kesh::UString(L"F"), 2);
  struct Case {
    const char* name;
    std::function<void()> raise;
    std::function<bool(const Kesh::TAVException&)> is_expected;
  };
  // Turns a null pointer into a type check: the pointer is never dereferenced, it only carries the
  // class that T is deduced from.
  auto is = [](auto* sample) {
    (void)sample;
    using T = std::remove_pointer_t<decltype(sample)>;
    // The pointer form of dynamic_cast gives null on a mismatch instead of throwing, so a wrong
    // class becomes a failed expectation.
    return [](const Kesh::TAVException& e) { return dynamic_cast<const T*>(&e) != nullptr; };
  };
  const Case cases[] = {
      {"internal", [] { raise_internal_error(Kesh::UString(L"x"), nullptr); },
       is(static_cast<ZRInternalErrorException*>(nullptr))},
      {"internal (message)", [] { raise_internal_error(message(65, "x")); },
       is(static_cast<ZRInternalErrorException*>(nullptr))},
      {"implementation", [] { raise_implementation_error(Kesh::UString(L"x")); },
       is(static_cast<ZRImplementationErrorException*>(nullptr))},
      {"not found", [] { raise_not_found(Kesh::UString(L"x")); },
       is(static_cast<ZRNotFoundException*>(nullptr))},
      {"conflict", [] { raise_conflict(message(65, "x")); }, is(static_cast<ZRConflictException*>(nullptr))},
      {"locked", [] { raise_locked_database(); }, is(static_cast<LockedDatabaseException*>(nullptr))},
      {"login", [] { raise_login_error(47, message(65, "x"), Kesh::UString(L"s")); },
       is(static_cast<LoginException*>(nullptr))},
      {"invalid fields", [&] { raise_invalid_fields(fields); },
       [](const Kesh::TAVException& e) {
         // Also looks at the content: the one field added to `fields` must have travelled with the
         // thrown object.
         auto* invalid = dynamic_cast<const InvalidFieldsException*>(&e);
         return invalid != nullptr && invalid->field_names().size() == 1;
       }},
  };
  for (const Case& c : cases) {
    try {
      c.raise();
      // Reached only when the function came back without throwing; the failure is recorded and the
      // next row still runs.
      ADD_FAILURE() << c.name << " returned";
    } catch (const Kesh::TAVException& e) {
      EXPECT_TRUE(c.is_expected(e)) << c.name;
    }
  }
}

}  // namespace
