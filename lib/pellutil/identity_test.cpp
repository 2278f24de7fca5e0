/*
 * Checks the text form, equality, copying and buffer ownership of Identity, and the message raised
 * for each kind of malformed text. The comparison and refusal tests run through tables of named
 * cases, with SCOPED_TRACE adding the case name to a failure.
 */
#include "lib/pellutil/identity.h"

#include <gtest/gtest.h>

#include <string>

#include "lib/pellutil/illegal_arg_exception.h"
#include "lib/pellutil/test_support.h"

namespace {

using Kesh::Identity;
using kesh_test::utf8;

TEST(Identity, TextFormRoundTrips) {
  const unsigned char data[] = {0xAB, 0x0C};
  Identity id(2, 1, data);
  EXPECT_EQ(id.str(), "2:01ab0c");
  // Equality alone could hide a fault shared by both construction paths, so the parsed object's
  // length, type and bytes are checked one by one as well.
  Identity back = Identity::from_str("2:01ab0c");
  EXPECT_EQ(back, id);
  EXPECT_EQ(back.length(), 2);
  EXPECT_EQ(back.type(), 1);
  EXPECT_EQ(back.bits()[0], 0xAB);
  EXPECT_EQ(back.bits()[1], 0x0C);
  EXPECT_EQ(Identity::from_str("0:07").str(), "0:07");
  EXPECT_EQ(Identity::from_str("0:07").type(), 7);
}

TEST(Identity, NobodyHasNoBufferOrTypeZero) {
  Identity nobody;
  EXPECT_TRUE(nobody.is_nobody());
  EXPECT_EQ(nobody.identity(), nullptr);
  EXPECT_EQ(nobody.bits(), nullptr);
  EXPECT_EQ(nobody.type(), 0);
  EXPECT_EQ(nobody.str(), "0:00");
  // Parsing allocates a buffer even for "0:00", which makes the second form of nobody: a buffer
  // whose type byte is 0.
  Identity typed_zero = Identity::from_str("0:00");
  EXPECT_NE(typed_zero.identity(), nullptr);
  EXPECT_TRUE(typed_zero.is_nobody());
  EXPECT_EQ(typed_zero, nobody);
  EXPECT_EQ(Identity(0, 0, nullptr).identity(), nullptr);
  EXPECT_FALSE(Identity(0, 3, nullptr).is_nobody());
  // A copy of nobody has no buffer either.
  Identity copy(typed_zero);
  EXPECT_EQ(copy.identity(), nullptr);
}

// Each row varies one property against the same base value, and both operators are checked. The
// length 0 rows pass a null data pointer, which is never read when there are no data bytes.
TEST(Identity, EqualityComparesLengthTypeAndData) {
  const unsigned char a[] = {1, 2, 3}, b[] = {1, 2, 4};
  const struct {
    const char* name;
    Identity x, y;
    bool equal;
  } cases[] = {
      {"same bytes", Identity(3, 1, a), Identity(3, 1, a), true},
      {"other data", Identity(3, 1, a), Identity(3, 1, b), false},
      {"other type", Identity(3, 1, a), Identity(3, 2, a), false},
      {"other length", Identity(3, 1, a), Identity(2, 1, a), false},
      {"length 0 compares the type", Identity(0, 4, nullptr), Identity(0, 4, nullptr), true},
      {"length 0 of other types", Identity(0, 4, nullptr), Identity(0, 5, nullptr), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.x == c.y, c.equal);
    EXPECT_EQ(c.x != c.y, !c.equal);
  }
}

TEST(Identity, CopiesAreIndependent) {
  const unsigned char data[] = {9, 8};
  Identity original(2, 6, data);
  Identity copy(original);
  Identity assigned;
  assigned = original;
  EXPECT_NE(copy.identity(), original.identity());
  EXPECT_EQ(copy, original);
  EXPECT_EQ(assigned, original);
  // Self-assignment must leave the buffer alone, and the value is compared again afterwards to
  // show it.
  assigned = assigned;
  EXPECT_EQ(assigned, original);
  assigned = Identity();
  EXPECT_TRUE(assigned.is_nobody());
  // The copy still has its bytes after the other object was overwritten, so it shares no buffer
  // with it.
  EXPECT_EQ(copy.str(), "2:060908");
}

TEST(Identity, TakesOverAGivenBuffer) {
  // Three bytes for a length of 2, since the type byte is not counted. The Identity frees them, so
  // the test must not.
  Kesh::identity_t* buffer = new Kesh::identity_t[3]{2, 0x10, 0x20};
  Identity id(2, buffer);
  EXPECT_EQ(id.identity(), buffer);
  EXPECT_EQ(id.str(), "2:021020");
}

// One malformed text and the identifier its message must start with.
struct BadText {
  const char* name;
  std::string text;
  const char* id;  // the message identifier
};

TEST(Identity, MalformedTextsAreRefusedWithTheirMessage) {
  // The 32768 text carries all the 2 * 32769 digits that length would need, so only the range
  // check can refuse it. In the same way "2:01AB0C" has the right size and fails on its digits
  // alone.
  const BadText cases[] = {
      {"upper-case digits", "2:01AB0C", "TXLSV0661E"},
      {"a byte missing", "2:01ab", "TXLSV0660E"},
      {"a digit too many", "2:01ab0c0", "TXLSV0660E"},
      {"no colon", "201ab0c", "TXLSV0658E"},
      {"length above 65535", "70000:00", "TXLSV0659E"},
      {"length above 32767", "32768:" + std::string(2 * 32769, '0'), "TXLSV0659E"},
      {"negative length", "-1:", "TXLSV0659E"},
      {"no length", ":00", "TXLSV0659E"},
      {"letters for the length", "ab:00", "TXLSV0659E"},
      {"not hexadecimal", "1:0g00", "TXLSV0661E"},
      {"empty", "", "TXLSV0658E"},
  };
  for (const BadText& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      Identity::from_str(c.text);
      // Reached only if from_str returned. It records a failure without leaving the loop, so the
      // remaining cases still run.
      ADD_FAILURE() << "parsed";
    } catch (const Kesh::IllegalArgException& e) {
      std::string message = utf8(e.msg());
      // An identifier such as TXLSV0661E is ten characters long and opens the message.
      EXPECT_EQ(message.substr(0, 10), c.id) << message;
      // This leaves out the 32768 case, whose text runs to more than 65,000 characters.
      if (c.text.size() < 40) {
        EXPECT_NE(message.find("arg: 'str' with value: '" + c.text + "'"), std::string::npos) << message;
      }
    }
  }
  // The longest text accepted: 32767 data bytes and the type byte make 32768 pairs.
  EXPECT_EQ(Identity::from_str("32767:" + std::string(2 * 32768, '0')).length(), 32767);
}

}  // namespace
