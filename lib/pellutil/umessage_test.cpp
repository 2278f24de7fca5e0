/*
 * Checks how arguments of each kind print, that copies own their values, and that missing entries
 * or arguments produce the fixed error text. Several tests walk a table of cases and compare the
 * UTF-8 result with the expected bytes. The ownership tests also read CountedResource::live(), a
 * shared count that has to start and end at zero in each of them. A small local catalogue serves
 * the message tests, while the last test checks the keshutil catalogue itself.
 */
#include "lib/pellutil/umessage.h"

#include <climits>
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "lib/pellutil/keshutil_catalog.h"
#include "lib/pellutil/resource.h"
#include "lib/pellutil/test_support.h"

namespace {

using Kesh::UMessage;
using Kesh::UString;

typedef UMessage::Arg Arg;
using kesh_test::CountedResource;

// Entry 3 has the same text as the library's default answer, so looking it up counts as a failure.
// Entry 4 is a bare %s and shows which argument came first.
const char* const test_catalog[] = {
    "testcat 4",
    "TXLSV9001E Two values: %d and '%s'.",
    "TXLSV9002E Resource %s is locked",
    "default YonLog message",
    "TXLSV9004E %s",
};

using kesh_test::utf8;

TEST(UMessageArg, EachKindReachesTheFormatter) {
  const CountedResource resource(L"ZR:record:SAMPL00000001@SAMPL");
  struct Case {
    const char* format;
    Arg arg;
    Arg::arg_type_t kind;
    const char* expected;
  };
  // UINT_MAX appears twice because the result depends on the placeholder's width. The last case
  // shows that percent signs inside an argument are not read as placeholders.
  const Case cases[] = {
      {"[%c]", Arg('x'), Arg::ARG_CHAR, "[x]"},
      {"[%d]", Arg(static_cast<char>(-3)), Arg::ARG_CHAR, "[-3]"},
      {"[%d]", Arg(-42), Arg::ARG_INT, "[-42]"},
      {"[%u]", Arg(UINT_MAX), Arg::ARG_INT, "[4294967295]"},
      {"[%lld]", Arg(UINT_MAX), Arg::ARG_INT, "[-1]"},  // the cell is sign-extended
      {"[%ld]", Arg(-7L), Arg::ARG_LONG, "[-7]"},
      {"[%lu]", Arg(5000000000UL), Arg::ARG_LONG, "[5000000000]"},
      {"[%lld]", Arg(-9000000000LL), Arg::ARG_INT64, "[-9000000000]"},
      {"[%llu]", Arg(18000000000000000000ULL), Arg::ARG_INT64, "[18000000000000000000]"},
      {"[%.2f]", Arg(2.5), Arg::ARG_DOUBLE, "[2.50]"},
      {"[%s]", Arg("bytes"), Arg::ARG_CSTRING, "[bytes]"},
      {"[%s]", Arg(std::string("std")), Arg::ARG_STRING, "[std]"},
      {"[%s]", Arg(L"caf\u00e9 \U0001F600"), Arg::ARG_USTRING, "[caf\xC3\xA9 \xF0\x9F\x98\x80]"},
      {"[%s]", Arg(u"\u20ac"), Arg::ARG_USTRING, "[\xE2\x82\xAC]"},
      {"[%s]", Arg(UString(L"\u00fc")), Arg::ARG_USTRING, "[\xC3\xBC]"},
      {"[%s]", Arg(resource), Arg::ARG_RESOURCE, "[ZR:record:SAMPL00000001@SAMPL]"},
      {"[%s]", Arg("%s%d"), Arg::ARG_CSTRING, "[%s%d]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.arg.type(), c.kind) << c.format;
    EXPECT_EQ(utf8(UMessage::sprintf(c.format, c.arg)), c.expected) << c.format;
  }
  EXPECT_EQ(Arg().type(), Arg::ARG_NIL);
  EXPECT_EQ(Arg::nil.type(), Arg::ARG_NIL);
}

TEST(UMessageArg, AnArgumentThatDoesNotSuitItsPlaceholderIsWrittenInItsOwnForm) {
  struct Case {
    const char* format;
    Arg arg;
    const char* expected;
  };
  // Width and the minus flag still apply to the replaced form: -7 in %5s gets three leading
  // spaces, and 1.5 in %-4s one trailing space. In %05d the zero flag does not reach text, which
  // is padded with a space.
  const Case cases[] = {
      {"[%s]", Arg(42), "[42]"},
      {"[%5s]", Arg(-7L), "[   -7]"},
      {"[%-4s]", Arg(1.5), "[1.5 ]"},
      {"[%d]", Arg("text"), "[text]"},
      {"[%05d]", Arg(L"wide"), "[ wide]"},
      {"[%f]", Arg(3), "[3]"},
      {"[%c]", Arg(std::string("s")), "[s]"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(UMessage::sprintf(c.format, c.arg)), c.expected) << c.format;
  }
}

TEST(UMessageArg, WideTextComesBackAsTheSameCharacters) {
  const UString text(L"\u00e9\u4e2d\U0001F600\u0416");
  // The wide literal selects a UString overload, so format and argument both go through UTF-8 and
  // back.
  const UString formatted = UMessage::sprintf(L"<%s>", Arg(text));
  EXPECT_EQ(formatted, UString(L"<") + text + L">");
}

TEST(UMessageArg, CopiesOwnTheirValues) {
  ASSERT_EQ(CountedResource::live(), 0);
  {
    Arg text("first");
    Arg copy(text);
    Arg assigned(42);
    assigned = text;
    // Replacing the source, here even with another kind, must leave both copies at "first". The
    // self-assignment that follows must keep the new value.
    text = Arg(std::string("changed"));
    text = text;
    EXPECT_EQ(utf8(UMessage::sprintf("%s %s %s", copy, assigned, text)), "first first changed");

    const CountedResource resource(L"R");
    Arg r1(resource);
    EXPECT_EQ(CountedResource::live(), 2);
    Arg r2(r1);
    Arg r3(1.0);
    r3 = r1;
    // The resource plus one clone each in r1, r2 and r3. Assigning 7 to r1 then frees its clone
    // and leaves three.
    EXPECT_EQ(CountedResource::live(), 4);
    r1 = Arg(7);
    EXPECT_EQ(CountedResource::live(), 3);
    EXPECT_EQ(utf8(UMessage::sprintf("%s%s", r2, r3)), "RR");
  }
  EXPECT_EQ(CountedResource::live(), 0);
}

TEST(UMessageFormat, CatalogueEntriesWithArguments) {
  struct Case {
    UMessage message;
    const char* locale;
    const char* expected;
  };
  const CountedResource resource(L"CQ:userdb/SAMPL");
  // Locale en_XA changes the message words but not the identifier or arguments, and de_DE yields
  // the English entry. Surplus arguments are ignored: entry 4 prints only the first of ten.
  const Case cases[] = {
      // Nil arguments are skipped wherever they stand.
      {UMessage(test_catalog, 1, Arg::nil, 5, Arg::nil, "text"), nullptr,
       "TXLSV9001E Two values: 5 and 'text'."},
      {UMessage(test_catalog, 1, 5, "text"), nullptr, "TXLSV9001E Two values: 5 and 'text'."},
      {UMessage(test_catalog, 2, resource), nullptr, "TXLSV9002E Resource CQ:userdb/SAMPL is locked"},
      {UMessage(test_catalog, 2, resource), "en_XA", "TXLSV9002E [Ŕéšöûŕçé CQ:userdb/SAMPL îš ļöçķéð]"},
      {UMessage(test_catalog, 1, 5, "x"), "en-XA", "TXLSV9001E [Ţŵö ṽåļûéš: 5 åñð 'x'.]"},
      {UMessage(test_catalog, 1, 5, "x"), "de_DE", "TXLSV9001E Two values: 5 and 'x'."},
      // Missing entries and the library's default text.
      {UMessage(test_catalog, 9, 5), nullptr, "Could not locate Catalog File"},
      {UMessage(test_catalog, 0), nullptr, "Could not locate Catalog File"},
      {UMessage(test_catalog, 3), nullptr, "Could not locate Catalog File"},
      {UMessage(test_catalog, 1), nullptr, "Could not locate Catalog File"},  // too few arguments
      // No text at all for the nil message or an index of -1.
      {UMessage(), nullptr, ""},
      {UMessage::nil, "en_XA", ""},
      {UMessage(test_catalog, -1, 5), nullptr, ""},
      {UMessage(nullptr, 1, 5), nullptr, ""},
      {UMessage(test_catalog, 4, "1", 2, 3, 4, 5, 6, 7, 8, 9, "ten"), nullptr, "TXLSV9004E 1"},
      {UMessage(test_catalog, 4, Arg::nil, Arg::nil, Arg::nil, Arg::nil, Arg::nil, Arg::nil, Arg::nil,
                Arg::nil, Arg::nil, "tenth"),
       nullptr, "TXLSV9004E tenth"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(c.message.message_string(c.locale)), c.expected);
  }
}

TEST(UMessageFormat, StaticFormsSkipNilArguments) {
  EXPECT_EQ(utf8(UMessage::sprintf(test_catalog, 1, Arg::nil, 3, "a")), "TXLSV9001E Two values: 3 and 'a'.");
  EXPECT_EQ(utf8(UMessage::sprintf(test_catalog, 4, "only")), "TXLSV9004E only");
  const Arg five(5);
  const Arg text("t");
  // The braces become an arg_list_t of pointers, so both arguments need names; the trailing locale
  // picks the core form.
  EXPECT_EQ(utf8(UMessage::sprintf(test_catalog, 1, {&five, &text}, "en_XA")),
            "TXLSV9001E [Ţŵö ṽåļûéš: 5 åñð 't'.]");
  EXPECT_EQ(utf8(UMessage::sprintf("%d-%s", {&five, &text})), "5-t");
  EXPECT_EQ(utf8(UMessage::sprintf(UString(L"%d\u00e9%s"), {&five, &text})), "5\xC3\xA9t");
  EXPECT_EQ(utf8(UMessage::sprintf("%s|%s|%s", Arg::nil, "a", Arg::nil, "b", "c")), "a|b|c");
  EXPECT_EQ(utf8(UMessage::sprintf(L"%d", Arg::nil, 9)), "9");
  EXPECT_EQ(utf8(UMessage::sprintf("no args")), "no args");
  // One value for two placeholders makes the whole result the error text, with no partial output.
  EXPECT_EQ(utf8(UMessage::sprintf("%s and %s", "one")), "Could not locate Catalog File");
}

TEST(UMessageValue, IsNilLooksOnlyAtCatalogueAndIndex) {
  struct Case {
    UMessage message;
    bool nil;
  };
  // The third case carries arguments and is still nil, while a null catalogue or index -1 on its
  // own is not enough.
  const Case cases[] = {
      {UMessage::nil, true},
      {UMessage(), true},
      {UMessage(nullptr, -1, 5, "x"), true},
      {UMessage(test_catalog, -1), false},
      {UMessage(nullptr, 1), false},
      {UMessage(test_catalog, 1, 1, "x"), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message.is_nil(), c.nil);
  }
}

TEST(UMessageValue, CopiesCloneTheirResourceArguments) {
  ASSERT_EQ(CountedResource::live(), 0);
  {
    UMessage* original = nullptr;
    {
      const CountedResource resource(L"SEL");
      // On the heap, the message can be deleted before its copies are used. The source resource
      // ends with the inner block, so the count of 1 that follows is the message's own clone.
      original = new UMessage(test_catalog, 2, resource);
    }
    EXPECT_EQ(CountedResource::live(), 1);
    UMessage copy(*original);
    EXPECT_EQ(CountedResource::live(), 2);
    UMessage assigned;
    assigned = copy;
    EXPECT_EQ(CountedResource::live(), 3);
    delete original;
    // Deleting the original frees one clone; the two left belong to copy and assigned, which must
    // still format.
    EXPECT_EQ(CountedResource::live(), 2);
    EXPECT_EQ(utf8(copy.message_string()), "TXLSV9002E Resource SEL is locked");
    EXPECT_EQ(utf8(assigned.message_string()), "TXLSV9002E Resource SEL is locked");
  }
  EXPECT_EQ(CountedResource::live(), 0);
}

TEST(UMessageValue, CollectionKeepsOrderAndAppends) {
  UMessage::collection_t first;
  EXPECT_TRUE(first.empty());
  first.push_back(UMessage(test_catalog, 4, "a"));
  first.push_back(UMessage(test_catalog, 4, "b"));
  UMessage::collection_t second(first);
  // Changing second leaves first untouched, so the lists are a, b and a, c. Appending gives abac,
  // and appending first to itself doubles that to abacabac.
  second[1] = UMessage(test_catalog, 4, "c");
  first += second;
  first += first;
  ASSERT_EQ(first.size(), 8u);
  std::string all;
  for (const UMessage& m : first) {
    // Drops the 11-character prefix "TXLSV9004E " and leaves the argument's letter.
    all += utf8(m.message_string()).substr(11);
  }
  EXPECT_EQ(all, "abacabac");
  first.clear();
  EXPECT_TRUE(first.empty());
}

TEST(KeshutilCatalog, HoldsTwentyOneEntriesNumberedInOrder) {
  EXPECT_STREQ(Kesh::keshutil_catalog[0], "keshutil 21");
  for (int i = 1; i <= 21; ++i) {
    char id[32];
    // Identifiers follow the index: entry 1 must be TXLSV0651E and entry 21 TXLSV0671E.
    std::snprintf(id, sizeof id, "TXLSV%04dE ", 650 + i);
    EXPECT_EQ(std::string(Kesh::keshutil_catalog[i]).substr(0, 11), id) << i;
  }
  struct Case {
    UMessage message;
    const char* expected;
  };
  // The expected identifiers also tie each constant to its index: 0653 means entry 3 and 0671
  // entry 21. Moving one of these entries without its constant would show up here.
  const Case cases[] = {
      {UMessage(Kesh::keshutil_catalog, Kesh::KESHUTIL_MSG_UUID_CREATE, 1722),
       "TXLSV0651E Can't generate a UUID (possible network/adapter configuration problem) - UuidCreate error "
       "1722"},
      {UMessage(Kesh::keshutil_catalog, Kesh::KESHUTIL_MSG_INTERNAL_ERROR, "XmlTag::XmlTag", "208",
                "xmltag.cpp"),
       "TXLSV0653E Internal error: XmlTag::XmlTag(), at line: 208 in file: 'xmltag.cpp'"},
      {UMessage(Kesh::keshutil_catalog, Kesh::KESHUTIL_MSG_OID_FORMAT, "str", "12.34"),
       "TXLSV0657E Invalid Oid/Uuid format for arg: 'str' with value: '12.34'"},
      {UMessage(Kesh::keshutil_catalog, Kesh::KESHUTIL_MSG_SELECTOR_INVALID, L"x:y", L"missing '@'"),
       "TXLSV0671E The selector 'x:y' is not valid: missing '@'"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(utf8(c.message.message_string()), c.expected);
  }
}

}  // namespace
