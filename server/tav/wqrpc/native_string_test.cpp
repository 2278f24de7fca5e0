// Texts and paths between the core library's strings and the server code page.
#include "server/tav/wqrpc/native_string.h"
#include "server/tav/wqrpc/native_path.h"

#include "server/tav/tavrpc/tavrpc_exceptions.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <string>

namespace {

// Goes through Utf8String so that test literals are read as UTF-8 whatever code page the test has
// set.
Kesh::UString u8(const std::string& bytes) { return Kesh::UString(Kesh::Utf8String(bytes)); }
std::string bytes_of(const Kesh::UString& text) { return text.utf8_str().c_str(); }

// Runs one test with the server code page set to a given set, and back to the default after.
class ServerCodePage : public ::testing::Test {
 protected:
  // The last argument makes setenv replace an earlier value, so a test can change the set from
  // case to case in its loop.
  void use(const char* name) { setenv("DUVIRAD_NATIVE_CHARSET", name, 1); }
  // Runs after a failed assertion too, so a test's code page does not leak into the next one.
  void TearDown() override { unsetenv("DUVIRAD_NATIVE_CHARSET"); }
};

// Converts each text to the code page and back. The letter é is two bytes in UTF-8 (c3 a9) but the
// single byte e9 in ISO-8859-1, and both must return as the original UTF-8.
TEST_F(ServerCodePage, TextsRoundTripThroughTheCodePage) {
  struct Case {
    const char* code_page;
    std::string text;    // UTF-8
    std::string native;  // expected bytes in the code page
  };
  const Case cases[] = {
      {"UTF-8", "plain", "plain"},
      {"UTF-8", "caf\xc3\xa9 \xe2\x82\xac", "caf\xc3\xa9 \xe2\x82\xac"},
      {"ISO-8859-1", "caf\xc3\xa9", "caf\xe9"},
  };
  for (const Case& c : cases) {
    use(c.code_page);
    WqRpc::NativeString native(u8(c.text));
    // Ends the test on null, from which the std::string below could not be built.
    ASSERT_NE(native.get(), nullptr) << c.text;
    EXPECT_EQ(std::string(native.get()), c.native);
    EXPECT_EQ(bytes_of(WqRpc::ustring_from_native(native.get())), c.text);
  }
}

// The empty text is null from NativeString but "" from native_cstr, where null already means that
// the text is too long.
TEST_F(ServerCodePage, EmptyTextsAreNullOneWayAndEmptyTheOther) {
  EXPECT_EQ(WqRpc::NativeString(Kesh::UString()).get(), nullptr);
  EXPECT_TRUE(WqRpc::ustring_from_native("").empty());
  EXPECT_TRUE(WqRpc::ustring_from_native(nullptr).empty());
  EXPECT_STREQ(WqRpc::native_cstr(Kesh::UString()), "");
}

// ISO-8859-1 has no euro sign. The message must quote the whole text, including the parts that
// would have converted.
TEST_F(ServerCodePage, ACharacterOutsideTheCodePageFailsWithReason8NamingTheWholeText) {
  use("ISO-8859-1");
  try {
    WqRpc::NativeString native(u8("price \xe2\x82\xac 5"));
    FAIL() << "converted";
  } catch (const TavRpc::CharacterEncodingErrorException& e) {
    EXPECT_EQ(e.tav_reason_code(), 8);
    EXPECT_EQ(bytes_of(e.msg()),
              "TXLSV0961E One or more characters in the string 'price \xe2\x82\xac 5' is not "
              "supported by the server's operating system.");
  }
}

// The library reads a zero-terminated text: a text holding U+0000 anywhere is refused whole rather than
// handed on cut at it, in either code page.
TEST_F(ServerCodePage, ATextHoldingAZeroFailsWithReason8NamingTheWholeText) {
  struct Case {
    const char* code_page;
    std::u16string text;
  };
  // The lengths are given because a constructor without one would stop at the first zero: "REL2",
  // the zero and "junk" make 4 + 1 + 4 = 9 units. The zero lies in the middle, at the start and at
  // the end in turn.
  const Case cases[] = {
      {"UTF-8", std::u16string(u"REL2\0junk", 9)},
      {"UTF-8", std::u16string(u"\0keep", 5)},
      {"UTF-8", std::u16string(u"tail\0", 5)},
      {"ISO-8859-1", std::u16string(u"caf\u00e9\0x", 6)},
  };
  for (const Case& c : cases) {
    use(c.code_page);
    Kesh::UString text;
    text.assign(reinterpret_cast<const UChar*>(c.text.data()), static_cast<unsigned>(c.text.size()));
    try {
      WqRpc::NativeString native(text);
      // Unlike FAIL, ADD_FAILURE does not leave the test, so the remaining cases still run.
      ADD_FAILURE() << "converted in " << c.code_page << ": " << native.get();
    } catch (const TavRpc::CharacterEncodingErrorException& e) {
      EXPECT_EQ(e.tav_reason_code(), 8);
      // rfind from position 0 is a prefix test. Only the start is compared, since bytes_of goes
      // through c_str() and so would cut a message at a zero inside it.
      EXPECT_EQ(bytes_of(e.msg()).rfind("TXLSV0961E One or more characters in the string '", 0), 0u);
    }
  }
}

// The byte ff occurs nowhere in valid UTF-8, the default set, so the conversion fails; the text is
// dropped whole, not just the bad byte.
TEST_F(ServerCodePage, ALibraryTextThatDoesNotConvertArrivesEmpty) {
  EXPECT_TRUE(WqRpc::ustring_from_native("bad \xff byte").empty());
}

TEST(NativePath, BothSeparatorsReadAsSeparatorsAndWireFormsStayCanonical) {
  struct Case {
    const char* given;
    const char* native;
    const char* canonical;
  };
  // The second and third rows cover a leading separator, which is kept, and a text that mixes both
  // kinds.
  const Case cases[] = {
      {"vobs/src/main.c", "vobs/src/main.c", "vobs/src/main.c"},
      {"\\vobs\\src\\main.c", "/vobs/src/main.c", "/vobs/src/main.c"},
      {"a\\b/c", "a/b/c", "a/b/c"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(bytes_of(WqRpc::native_path(u8(c.given))), c.native) << c.given;
    EXPECT_EQ(bytes_of(WqRpc::canonical_path(WqRpc::native_path(u8(c.given)))), c.canonical) << c.given;
    EXPECT_EQ(bytes_of(WqRpc::native_path_from_cstr(c.given)), c.native) << c.given;
  }
}

// The limit counts bytes after conversion, not characters, and going over it gives null rather
// than a shortened text.
TEST(NativePath, NativeCstrHoldsAtMost1023Bytes) {
  EXPECT_EQ(std::string(WqRpc::native_cstr(u8(std::string(1023, 'x')))), std::string(1023, 'x'));
  EXPECT_EQ(WqRpc::native_cstr(u8(std::string(1024, 'x'))), nullptr);
  // Two bytes a character in UTF-8: 512 of them no longer fit.
  std::string wide;
  for (int i = 0; i < 512; ++i) wide += "\xc3\xa9";
  EXPECT_EQ(WqRpc::native_cstr(u8(wide)), nullptr);
}

}  // namespace
