/*
 * Checks both directions of the property messages against bytes written by hand. Requests are
 * built word by word with XdrWriter and decoded into the argument classes; then the fields, the
 * number of bytes used and the trace text are compared, or the decode must fail. Replies are
 * encoded and their bytes compared, with the handles filled in after encoding. Shared header and
 * tail constants surround the part each case varies. The last group resolves decoded targets in a
 * sample installation, through a login session whose handle travels in the request header, so
 * items are registered before the decode and removed after the test.
 */
#include "server/tav/zrrpc/calls/property_messages.h"

#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/message_test_support.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/props/base_prop_value.h"
#include "server/tav/zrrpc/props/name_id_fetcher.h"
#include "server/tav/zrrpc/props/props_resource.h"
#include "server/tav/zrrpc/session_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"
#include "server/tav/zrrpc/zrrpc_exceptions.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "lib/keshxml/dom_parser.h"
#include "lib/pellutil/tav_exception.h"
#include "platform/zrstore/store/test_home.h"
#include "server/tav/zrrpc/login_session.h"
#include "server/tav/zrrpc/query/query_item_state_item.h"

namespace {

using ZrRpc::utf8_text;
using zrrpc_test::decode_with;
using zrrpc_test::encode_object;
using zrrpc_test::hex;
using zrrpc_test::XdrWriter;

// The requested list as "id[nested ids]" words, for comparison.
std::string shown(const ZrRpc::FetchPropsArgs& args) {
  // Ids are separated by spaces and nested ids by commas, so 103 with nested 7 and 8 becomes
  // "103[7,8]". An empty nested list prints no brackets: a property sent with -1 and -2 around
  // nothing shows the same as a plain one, "5".
  std::string text;
  for (const ZrRpc::RequestedProp& prop : args.props()) {
    text += (text.empty() ? "" : " ") + std::to_string(prop.id);
    if (!prop.nested.empty()) {
      text += "[";
      for (size_t i = 0; i < prop.nested.size(); ++i) {
        text += (i == 0 ? "" : ",") + std::to_string(prop.nested[i]);
      }
      text += "]";
    }
  }
  return text;
}

// Property header form: correlator, domain flag, no session, locale, wtid 0x11; then a record by ids.
const std::string kPropsHeader = XdrWriter()
                                     .u32(0)
                                     .boolean(false)
                                     .raw(zrrpc_test::none_handle())
                                     .string("en_US")
                                     .i32(0x11)
                                     .u32(32)
                                     .u32(2)
                                     .u32(16)
                                     .u32(33017)
                                     .bytes();

// Each wire is the common header, the property count, the ids with one enum read ahead, the
// dynamic name count with its pairs, the reserved flag and has_state. The cases move one of these
// at a time, so a failure points to the field that was misread.
TEST(FetchPropsArgs, WholeRequestsWithTheLookAheadAndOptions) {
  const std::string& header = kPropsHeader;
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    std::string props;
    size_t dynamic;
    // Left empty where the text is not compared. In the one case that sets it, the wtid 0x11 of
    // the header appears as "11", so the text is hexadecimal.
    std::string trace;
  };
  // With three properties, 101 and 102 are plain because the enum after each is not -1. After 103
  // comes -1, so 7 and 8 are nested until -2, and one more enum, 0, is read ahead and dropped; the
  // next 0 is the dynamic name count. Without the look-ahead word every later field moves up by
  // one: the first 0 after the count is dropped, the first flag is read as a name count of 0, the
  // second as the reserved flag, and nothing is left for has_state.
  const Case cases[] = {
      // An empty list still carries the enum read ahead.
      {"no property", header + XdrWriter().i32(0).i32(999).i32(0).boolean(false).boolean(false).bytes(), true,
       "", 0,
       "wtid:11 :: no session :: target_resource_arg:(op_type(32) rectype(16) target_name(33017) "
       "attachment_folder(0) attachment(0))"},
      {"no property and no look-ahead",
       header + XdrWriter().i32(0).i32(0).boolean(false).boolean(false).bytes(), false, "", 0, ""},
      {"two plain ids, one nested list",
       header + XdrWriter()
                    .i32(3)
                    .i32(101)
                    .i32(102)
                    .i32(103)
                    .i32(-1)
                    .i32(7)
                    .i32(8)
                    .i32(-2)
                    .i32(0)
                    .i32(0)
                    .boolean(false)
                    .boolean(false)
                    .bytes(),
       true, "101 102 103[7,8]", 0, ""},
      {"empty nested list",
       header + XdrWriter().i32(1).i32(5).i32(-1).i32(-2).i32(0).i32(0).boolean(false).boolean(false).bytes(),
       true, "5", 0, ""},
      {"two dynamic names",
       header + XdrWriter()
                    .i32(1)
                    .i32(5)
                    .i32(0)
                    .i32(2)
                    .string("ZR:")
                    .string("Severity")
                    .string("CTG:")
                    .string("Owner")
                    .boolean(false)
                    .boolean(false)
                    .bytes(),
       true, "5", 2, ""},
      {"reserved flag set", header + XdrWriter().i32(0).i32(0).i32(0).boolean(true).boolean(false).bytes(),
       false, "", 0, ""},
      {"state handle of no item",
       header + XdrWriter()
                    .i32(0)
                    .i32(0)
                    .i32(0)
                    .boolean(false)
                    .boolean(true)
                    .raw(zrrpc_test::none_handle())
                    .bytes(),
       true, "", 0, ""},
      {"nested list never closed", header + XdrWriter().i32(1).i32(5).i32(-1).i32(7).bytes(), false, "", 0,
       ""},
      {"domain flag set",
       XdrWriter()
           .u32(0)
           .boolean(true)
           .raw(zrrpc_test::none_handle())
           .string("en_US")
           .i32(1)
           .u32(32)
           .u32(2)
           .u32(16)
           .u32(1)
           .i32(0)
           .i32(0)
           .i32(0)
           .boolean(false)
           .boolean(false)
           .bytes(),
       false, "", 0, ""},
  };
  for (const Case& c : cases) {
    ZrRpc::FetchPropsArgs args;
    // Receives how many bytes the decode consumed. Comparing it with the wire size catches a
    // decoder that succeeds but stops early, which the field checks alone could miss.
    unsigned used = 0;
    bool ok = decode_with(
        c.wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok) << c.what;
    // A refused request may have filled part of its fields before it failed, so nothing but the
    // result is compared for it.
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(used, c.wire.size()) << c.what;
    EXPECT_EQ(shown(args), c.props) << c.what;
    EXPECT_EQ(args.dynamic_props().size(), c.dynamic) << c.what;
    // Holds for the case with has_state set as well: a handle that names no item is accepted and
    // leaves the pointer null instead of failing the decode.
    EXPECT_EQ(args.state_handle(), nullptr) << c.what;
    if (!c.trace.empty()) {
      EXPECT_EQ(args.trace_string(), c.trace) << c.what;
    }
  }
}

// What a fetch request decoded to: whether it was read, the ids, and each dynamic name with its namespace.
std::string decoded(bool ok, const ZrRpc::FetchPropsArgs& args) {
  // The result of the read is part of the text, so two decodes compare equal only if they agree on
  // success and on everything they stored up to the point where they stopped.
  std::string text = std::string(ok ? "ok" : "failed") + " [" + shown(args) + "]";
  for (size_t i = 0; i < args.dynamic_props().size(); ++i) {
    // Dynamic names are keyed from 1000000 upwards in the order they were sent. at() throws on a
    // missing key, so a gap in the numbering ends the test instead of being skipped.
    const auto& entry = args.dynamic_props().at(1000000 + static_cast<int>(i));
    text += " " + std::to_string(entry.first) + ":" + utf8_text(entry.second);
  }
  return text;
}

// Reads the request from a memory stream that never hands out its buffer, so that every count, id and
// text is read word by word.
bool decode_word_by_word(const std::string& bytes, ZrRpc::FetchPropsArgs* args) {
  // The memory stream takes a pointer to writable characters, so it works on a copy of the const
  // input. The copy has to live until the decode returns, as the stream keeps pointing into it.
  std::string copy = bytes;
  XDR xdrs;
  xdrmem_create(&xdrs, copy.empty() ? nullptr : &copy[0], static_cast<unsigned>(copy.size()), XDR_DECODE);
  // The operations table is reached through a pointer that other memory streams may share.
  // Changing a copy keeps the replaced entry limited to this one stream.
  xdr_ops ops = *xdrs.x_ops;
  // Null is a permitted answer of x_inline: it tells the caller that no direct buffer is
  // available, and the caller has to fetch each word through the stream's other operations.
  ops.x_inline = [](XDR*, unsigned) -> int32_t* { return nullptr; };
  // The stream now points to a local table, so it must not be used after this function returns.
  xdrs.x_ops = &ops;
  return args->xdr(&xdrs) != 0;
}

// Ids and names read in blocks from the stream's buffer decode to what reading them word by word gives,
// wherever the request is cut short: ids, nested lists, repeated and changing abbreviations, empty, long
// and multi-byte names.
TEST(FetchPropsArgs, BlockReadsDecodeAsWordByWordReadsWhereverTheRequestEnds) {
  const std::string& header = kPropsHeader;
  // The sizes are chosen to be much larger than ordinary names, so that a text reader with a short
  // path for small strings also has to handle a name of 1100 characters and an abbreviation of 71.
  const std::string long_name(1100, 'n');
  const std::string long_abbreviation = std::string(70, 'a') + ":";
  XdrWriter lists;
  // Four properties: 101 is plain, 102 has 7 and 8 nested, 103 has an empty nested list and 104 is
  // plain. The final 0 is the enum read ahead after the last entry, not a fifth id.
  lists.i32(4).i32(101).i32(102).i32(-1).i32(7).i32(8).i32(-2).i32(103).i32(-1).i32(-2).i32(104).i32(0);
  // Seven pairs of abbreviation and name, which get the ids 1000000 to 1000006. FLD: and CTG:
  // repeat directly, and FLD: returns later, so a decoder that remembers the previous abbreviation
  // must notice each change. One literal is split before its "d" because a hex escape takes in
  // every hex digit that follows it.
  lists.i32(7)
      .string("FLD:")
      .string("Headline")
      .string("FLD:")
      .string("")
      .string("CTG:")
      .string(long_name)
      .string("CTG:")
      .string("caf\xC3\xA9")
      .string(long_abbreviation)
      .string(
          "b\xC3\xA4"
          "d")
      .string("FLD:")
      .string("Owner")
      .string("ZR:")
      .string("last");
  const std::string whole = header + lists.boolean(false).boolean(false).bytes();

  ZrRpc::FetchPropsArgs full;
  unsigned used = 0;
  // The whole request is checked against fixed expectations first. The comparison further down
  // only shows that two readers agree, which they would also do if both were wrong in the same
  // way.
  ASSERT_TRUE(decode_with(
      whole, [&](XDR* xdrs) { return full.xdr(xdrs); }, &used));
  EXPECT_EQ(used, whole.size());
  EXPECT_EQ(shown(full), "101 102[7,8] 103 104");
  // An assertion rather than an expectation, because the at() calls below throw when an entry is
  // missing.
  ASSERT_EQ(full.dynamic_props().size(), 7u);
  EXPECT_EQ(full.dynamic_props().at(1000002).first, Kesh::XmlTag::NS_CTG);
  EXPECT_EQ(utf8_text(full.dynamic_props().at(1000002).second), long_name);
  // An abbreviation that matches no namespace does not fail the decode; the name is kept with
  // NO_NS.
  EXPECT_EQ(full.dynamic_props().at(1000004).first, Kesh::XmlTag::NO_NS);
  EXPECT_EQ(full.dynamic_props().at(1000006).first, Kesh::XmlTag::NS_ZR);

  // Starts right after the header and grows by one byte, so the cuts fall inside words, inside
  // texts and in their padding as well as between fields. The last round decodes the whole
  // request.
  for (size_t size = header.size(); size <= whole.size(); ++size) {
    const std::string cut = whole.substr(0, size);
    // Both objects are made anew in each round, since a failed decode can leave ids and names
    // behind that would otherwise show up in the next comparison.
    ZrRpc::FetchPropsArgs in_blocks;
    ZrRpc::FetchPropsArgs by_words;
    const bool blocks_ok = decode_with(cut, [&](XDR* xdrs) { return in_blocks.xdr(xdrs); });
    const bool words_ok = decode_word_by_word(cut, &by_words);
    // Compares partial results too: after a cut, both ways of reading must have stored the same
    // ids and names before giving up. A block reader that stores a whole block, or drops it, at
    // the wrong moment is caught here.
    ASSERT_EQ(decoded(blocks_ok, in_blocks), decoded(words_ok, by_words)) << size;
    // has_state is the last word of the request, so even one missing byte leaves a field
    // incomplete and the decode must fail.
    EXPECT_EQ(blocks_ok, size == whole.size()) << size;
  }
}

// ---- put_props and the requests built on it

// A decoded value as "<id>:<type>=<payload>".
std::string shown_value(const ZrRpc::BasePropValue* value) {
  using namespace ZrRpc;
  // Id and value type come first for every kind of value. The casts that follow choose the payload
  // text by the class that was really created, so a type code decoded into the wrong class changes
  // the text.
  std::string text = std::to_string(value->prop_id()) + ":" + std::to_string(value->value_type()) + "=";
  if (auto* v = dynamic_cast<const PropValue<Kesh::UString>*>(value)) {
    return text + "'" + utf8_text(v->value()) + "'";
  }
  if (auto* v = dynamic_cast<const PropValue<tavrpc_xml_tag_id_t>*>(value)) {
    return text + "tag " + std::to_string(v->value());
  }
  if (auto* v = dynamic_cast<const PropValue<bool>*>(value)) {
    return text + (v->value() ? "T" : "F");
  }
  if (auto* v = dynamic_cast<const PropValue<XmlPropValue>*>(value)) {
    // Shows the XML as it was received; no parsing is needed for this text.
    return text + "xml '" + v->value().text() + "'";
  }
  if (auto* v = dynamic_cast<const PropValue<TargetResourceArg>*>(value)) {
    return text + "(" + v->value().trace_string() + ")";
  }
  if (auto* v = dynamic_cast<const ListPropValue<Kesh::UString>*>(value)) {
    std::string items;
    for (const Kesh::UString& item : v->values()) {
      // The quotes keep an empty string visible and separate a string that contains a comma from
      // two strings.
      items += (items.empty() ? "'" : ",'") + utf8_text(item) + "'";
    }
    return text + "[" + items + "]";
  }
  if (auto* v = dynamic_cast<const ListPropValue<TargetResourceArg>*>(value)) {
    std::string items;
    for (const TargetResourceArg& item : v->values()) {
      items += "(" + item.trace_string() + ")";
    }
    return text + "[" + items + "]";
  }
  // Reached by values that carry no payload, such as 103:100002 shown as "empty" and 104:100015
  // shown as "remove". A question mark stands for a class not listed above, so a new kind of value
  // fails the comparison until it gets a branch here.
  return text + (value->is_empty() ? "empty" : value->is_remove() ? "remove" : "?");
}

// Joins the values with "; " in the order they were decoded, so the comparison also covers their
// order and their number.
std::string shown_values(const ZrRpc::PutPropsArgs& args) {
  std::string text;
  for (const ZrRpc::BasePropValue* value : args.values()) {
    text += (text.empty() ? "" : "; ") + shown_value(value);
  }
  return text;
}

// The text expected for the target in kPropsHeader: type 32, then form 2, which means numeric ids,
// here 16 and 33017. A target given by ids prints 0 for parts that were not sent, while one given
// by name prints NULL, as the cases below show.
const std::string kRecordText =
    "target_resource_arg:(op_type(32) rectype(16) target_name(33017) attachment_folder(0) attachment(0))";

// Runs values through the decoder after the common header and before a fixed tail. A value that
// reads too much or too little shifts the tail, which then gives a failed decode or a wrong byte
// count even if the value itself looks right.
TEST(PutPropsArgs, ValuesOfEveryKindAndTheOptions) {
  // No dynamic names, atomic false, register_callback false.
  const std::string tail = XdrWriter().i32(0).boolean(false).boolean(false).bytes();
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    std::string values;
  };
  // Each value is a property id, a type code and the payload the code calls for. Type 100002 has
  // none, so in "1, 100002, 2, 100015" the 2 is already the next id. References start with a type
  // of their own: value type 36 accepts a target of type 37, although 37 itself is refused as a
  // value type. For the list of 65537 resources, 262148 zero bytes follow, four for each claimed
  // entry, so the case does not fail merely because the request is short.
  const Case cases[] = {
      {"every payload kind",
       kPropsHeader +
           XdrWriter()
               .i32(11)
               .i32(101)
               .i32(100001)
               .string("Fix it")
               .i32(102)
               .i32(100007)
               .string("2007-01-05T10:00:00Z")
               .i32(103)
               .i32(100002)
               .i32(104)
               .i32(100015)
               .i32(105)
               .i32(100003)
               .i32(970)
               .i32(106)
               .i32(100006)
               .boolean(true)
               .i32(107)
               .i32(100018)
               .i32(2)
               .u32(31)
               .u32(1)
               .string("Defect")
               .u32(47)
               .u32(1)
               .string("admin")
               .i32(108)
               .i32(100019)
               .string("<a/>")
               .i32(109)
               .i32(100021)
               .i32(2)
               .string("x")
               .string("yz")
               .i32(110)
               .i32(32)
               .u32(32)
               .u32(2)
               .u32(16)
               .u32(5)
               .i32(111)
               .i32(39)
               .u32(39)
               .u32(1)
               .string("Reports/Summary")
               .bytes() +
           tail,
       true,
       "101:100001='Fix it'; 102:100007='2007-01-05T10:00:00Z'; 103:100002=empty; 104:100015=remove; "
       "105:100003=tag 970; 106:100006=T; "
       "107:100018=[(op_type(31) rectype(Defect) target_name(NULL) attachment_folder(NULL) attachment(NULL))"
       "(op_type(47) rectype(NULL) target_name(admin) attachment_folder(NULL) attachment(NULL))]; "
       "108:100019=xml '<a/>'; 109:100021=['x','yz']; "
       "110:32=(op_type(32) rectype(16) target_name(5) attachment_folder(0) attachment(0)); "
       "111:39=(op_type(39) rectype(NULL) target_name(Reports/Summary) attachment_folder(NULL) "
       "attachment(NULL))"},
      // A value without payload is followed directly by the next property id.
      {"empty values back to back",
       kPropsHeader + XdrWriter().i32(2).i32(1).i32(100002).i32(2).i32(100015).bytes() + tail, true,
       "1:100002=empty; 2:100015=remove"},
      {"no value", kPropsHeader + XdrWriter().i32(0).bytes() + tail, true, ""},
      {"a reference may be of another type than its value type",
       kPropsHeader + XdrWriter().i32(1).i32(1).i32(36).u32(37).u32(2).u32(9).bytes() + tail, true,
       "1:36=(op_type(37) rectype(0) target_name(9) attachment_folder(0) attachment(0))"},
      {"value type without a class",
       kPropsHeader + XdrWriter().i32(1).i32(1).i32(100004).string("x").bytes() + tail, false, ""},
      {"a folder is not a value type",
       kPropsHeader + XdrWriter().i32(1).i32(1).i32(37).u32(37).u32(2).u32(9).bytes() + tail, false, ""},
      {"a report is not a value type",
       kPropsHeader + XdrWriter().i32(1).i32(1).i32(38).u32(38).u32(2).u32(9).bytes() + tail, false, ""},
      {"value count beyond the request",
       kPropsHeader + XdrWriter().i32(0x7fffffff).i32(1).i32(100002).bytes() + tail, false, ""},
      {"negative value count", kPropsHeader + XdrWriter().i32(-1).bytes() + tail, false, ""},
      {"string list count beyond the request",
       kPropsHeader + XdrWriter().i32(1).i32(1).i32(100021).i32(0x40000000).string("x").bytes() + tail, false,
       ""},
      {"resource list count beyond the most",
       kPropsHeader + XdrWriter().i32(1).i32(1).i32(100018).i32(65537).bytes() +
           std::string(65537 * 4, '\0') + tail,
       false, ""},
      {"negative list count", kPropsHeader + XdrWriter().i32(1).i32(1).i32(100021).i32(-1).bytes() + tail,
       false, ""},
      {"string cut short", kPropsHeader + XdrWriter().i32(1).i32(1).i32(100001).u32(40).string("ab").bytes(),
       false, ""},
      {"options missing", kPropsHeader + XdrWriter().i32(0).i32(0).bytes(), false, ""},
      {"domain flag set",
       XdrWriter()
               .u32(0)
               .boolean(true)
               .raw(zrrpc_test::none_handle())
               .string("en_US")
               .i32(1)
               .u32(32)
               .u32(2)
               .u32(16)
               .u32(1)
               .bytes() +
           XdrWriter().i32(0).bytes() + tail,
       false, ""},
  };
  for (const Case& c : cases) {
    ZrRpc::PutPropsArgs args;
    unsigned used = 0;
    bool ok = decode_with(
        c.wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(used, c.wire.size()) << c.what;
    // The cases that succeed include a request with count 0, for which the text is empty.
    EXPECT_EQ(shown_values(args), c.values) << c.what;
  }
}

TEST(PutPropsArgs, OptionsDynamicNamesAndText) {
  ZrRpc::PutPropsArgs args;
  // The value for property 1000000 comes before the list of dynamic names on the wire. The id
  // refers to the first name of a list not yet read, so a decoder cannot look it up while reading
  // the value.
  const std::string wire = kPropsHeader + XdrWriter()
                                              .i32(1)
                                              .i32(1000000)
                                              .i32(100019)
                                              .string("<a xmlns=\"urn:x\"/>")
                                              .i32(1)
                                              .string("FLD:")
                                              .string("Severity")
                                              .boolean(true)
                                              .boolean(false)
                                              .bytes();
  ASSERT_TRUE(decode_with(wire, [&](XDR* xdrs) { return args.xdr(xdrs); }));
  EXPECT_TRUE(args.atomic());
  EXPECT_FALSE(args.register_callback());
  // The single name sent, FLD: with Severity, must have received the id that the value above uses.
  ASSERT_EQ(args.dynamic_props().count(1000000), 1u);
  // The put text puts the general request text in parentheses and adds its two options. Sending
  // atomic true and register_callback false shows that the two flags are read in the right order.
  EXPECT_EQ(args.trace_string(),
            "(wtid:11 :: no session :: " + kRecordText + ") (atomic:T :: register_callback:F)");
  // The XML is parsed only when a provider asks for the document.
  auto* xml = dynamic_cast<ZrRpc::PropValue<ZrRpc::XmlPropValue>*>(args.values()[0]);
  ASSERT_NE(xml, nullptr);
  // The document declares a default namespace, so a root that is found shows that such an element
  // parses too.
  EXPECT_FALSE(xml->value().parser().root().is_nil());
  // Without a login session no provider is made.
  try {
    // The smart pointer frees a provider should one be returned after all; the next line then
    // reports the failure.
    std::unique_ptr<ZrRpc::PropsResource> provider(args.make_props_resource());
    ADD_FAILURE() << "a provider without a session";
  } catch (const ZrRpc::ZRInternalErrorException& e) {
    EXPECT_EQ(utf8_text(e.msg()), "TXLSV0769E Internal Error: Invalid Pointer");
  }
}

// Session header form (no domain flag): correlator, no session, locale, wtid 0x11.
const std::string kSessionHeader =
    XdrWriter().u32(0).raw(zrrpc_test::none_handle()).string("en_US").i32(0x11).bytes();
// One string value, no dynamic names, both options false.
const std::string kOneValueTail =
    XdrWriter().i32(1).i32(101).i32(100001).string("x").i32(0).boolean(false).boolean(false).bytes();
// Type 31 in form 1, which means that a name follows instead of ids.
const std::string kRecordTypeDefect = XdrWriter().u32(31).u32(1).string("Defect").bytes();
const std::string kDefectText =
    "target_resource_arg:(op_type(31) rectype(Defect) target_name(NULL) attachment_folder(NULL) "
    "attachment(NULL))";
// The text of a target that was never read: type 0 and no fields. It is what a request without a
// parent shows for its parent.
const std::string kNoTargetText = "target_resource_arg:(op_type(0) not_marshalled)";

// After the target come the new type, has_parent, the parent if the flag is set, a name unless the
// new object is a record, and then the values. Since fields are present or absent depending on
// earlier ones, one wrong decision shifts all that follows.
TEST(CreateResourceArgs, RecordsQueriesAndTheirParents) {
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    int resource_type;
    bool has_parent;
    int parent_type;
    std::string full_name;
    std::string trace;
  };
  // In the record with a name, "abc" is written as length 3 and one padded word. As no name is
  // read for type 32, the 3 is taken as the value count, the letters as a property id and the real
  // count, 1, as a value type, and the decode fails. A query may carry its folder in the name,
  // "Public Queries/Open", or send the folder as parent and just "Open" as the name.
  const Case cases[] = {
      {"record: no full name",
       kSessionHeader + kRecordTypeDefect + XdrWriter().i32(32).boolean(false).bytes() + kOneValueTail, true,
       32, false, 0, "",
       "(has_parent:F :: full_name: :: m_parent: (" + kNoTargetText +
           ") ((wtid:11 :: no session :: " + kDefectText + ") (atomic:F :: register_callback:F)))"},
      // A client that sends a name for a record shifts every later field.
      {"record with a full name",
       kSessionHeader + kRecordTypeDefect + XdrWriter().i32(32).boolean(false).string("abc").bytes() +
           kOneValueTail,
       false, 0, false, 0, "", ""},
      {"query without parent",
       kSessionHeader + kRecordTypeDefect +
           XdrWriter().i32(36).boolean(false).string("Public Queries/Open").bytes() + kOneValueTail,
       true, 36, false, 0, "Public Queries/Open", ""},
      {"query in a parent folder",
       kSessionHeader + kRecordTypeDefect +
           XdrWriter().i32(36).boolean(true).u32(37).u32(1).string("Public Queries").string("Open").bytes() +
           kOneValueTail,
       true, 36, true, 37, "Open",
       "(has_parent:T :: full_name:Open :: m_parent: (target_resource_arg:(op_type(37) rectype(NULL) "
       "target_name(Public Queries) attachment_folder(NULL) attachment(NULL))) ((wtid:11 :: no session :: " +
           kDefectText + ") (atomic:F :: register_callback:F)))"},
      {"parent flag without parent",
       kSessionHeader + kRecordTypeDefect + XdrWriter().i32(36).boolean(true).bytes(), false, 0, false, 0, "",
       ""},
      {"bad value type",
       kSessionHeader + kRecordTypeDefect +
           XdrWriter()
               .i32(32)
               .boolean(false)
               .i32(1)
               .i32(1)
               .i32(100005)
               .i32(0)
               .boolean(false)
               .boolean(false)
               .bytes(),
       false, 0, false, 0, "", ""},
  };
  for (const Case& c : cases) {
    ZrRpc::CreateResourceArgs args;
    unsigned used = 0;
    bool ok = decode_with(
        c.wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(used, c.wire.size()) << c.what;
    EXPECT_EQ(args.resource_type(), c.resource_type) << c.what;
    EXPECT_EQ(args.has_parent(), c.has_parent) << c.what;
    // Also checked without a parent, where the type has to be 0 and not something left over from
    // the target.
    EXPECT_EQ(args.parent().resource_type(), c.parent_type) << c.what;
    EXPECT_EQ(utf8_text(args.full_name()), c.full_name) << c.what;
    // Every case that succeeds ends in the same one-value tail. Finding that value intact shows
    // that the optional fields before it were consumed exactly.
    EXPECT_EQ(shown_values(args), "101:100001='x'") << c.what;
    if (!c.trace.empty()) {
      EXPECT_EQ(args.trace_string(), c.trace) << c.what;
    }
  }
}

// After the target come the destination name, the ids to leave out and the new or modified items,
// each list with its count in front, and then the common values. No session is sent, so the test
// covers decoding and text without resolving the source.
TEST(CopyQueryArgs, DestinationExclusionsAndNewItems) {
  // The source as type 36 in form 2. A query has a single id, where a record sends two, so 77
  // appears as target_name and rectype stays 0.
  const std::string query = XdrWriter().u32(36).u32(2).u32(77).bytes();
  struct Case {
    const char* what;
    std::string wire;
    bool ok;
    std::string donotcopy;
    std::string items;
  };
  // A huge count must fail before room is reserved for it. The count 4097 is one above
  // MAX_COPY_QUERY_NEW_OR_MODIFIED and is followed by 16388 zero bytes, four for each entry, so
  // that the limit is tested and not merely the end of the data. An item given by a handle of no
  // item is still accepted and shows as stateitem(NULL).
  const Case cases[] = {
      {"both lists empty",
       kSessionHeader + query + XdrWriter().string("Personal Queries/Copy").i32(0).i32(0).bytes() +
           kOneValueTail,
       true, "", ""},
      {"ids to leave out and new items",
       kSessionHeader + query +
           XdrWriter()
               .string("Personal Queries/Copy")
               .i32(2)
               .i32(7)
               .i32(9)
               .i32(2)
               .u32(36)
               .u32(3)
               .raw(zrrpc_test::none_handle())
               .u32(37)
               .u32(1)
               .string("Public Queries/Sub")
               .bytes() +
           kOneValueTail,
       true, "7 9",
       "(op_type(36) stateitem(NULL) aux_marshall_type(0))"
       "(op_type(37) rectype(NULL) target_name(Public Queries/Sub) attachment_folder(NULL) "
       "attachment(NULL))"},
      {"exclusion count beyond the request",
       kSessionHeader + query + XdrWriter().string("d").i32(0x7fffffff).i32(1).bytes() + kOneValueTail, false,
       "", ""},
      {"negative exclusion count",
       kSessionHeader + query + XdrWriter().string("d").i32(-1).bytes() + kOneValueTail, false, "", ""},
      {"item count beyond the request",
       kSessionHeader + query + XdrWriter().string("d").i32(0).i32(0x40000000).bytes() + kOneValueTail, false,
       "", ""},
      {"item count above the most",
       kSessionHeader + query + XdrWriter().string("d").i32(0).i32(4097).bytes() +
           std::string(4097 * 4, '\0') + kOneValueTail,
       false, "", ""},
      {"item cut short",
       kSessionHeader + query + XdrWriter().string("d").i32(0).i32(1).u32(37).u32(1).bytes(), false, "", ""},
  };
  for (const Case& c : cases) {
    ZrRpc::CopyQueryArgs args;
    unsigned used = 0;
    bool ok = decode_with(
        c.wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used);
    EXPECT_EQ(ok, c.ok) << c.what;
    if (!c.ok) {
      continue;
    }
    EXPECT_EQ(used, c.wire.size()) << c.what;
    EXPECT_EQ(args.target_type(), 36) << c.what;
    EXPECT_EQ(utf8_text(args.name()), "Personal Queries/Copy") << c.what;
    std::string ids;
    // The ids are compared in the order sent, and each one must also be found by has_dbid.
    for (int id : args.donotcopy()) {
      ids += (ids.empty() ? "" : " ") + std::to_string(id);
      EXPECT_TRUE(args.has_dbid(id)) << c.what;
    }
    EXPECT_EQ(ids, c.donotcopy) << c.what;
    // 8 lies between the two ids 7 and 9 of the second case, so a lookup that tests a range
    // instead of the entries would be noticed. With the empty list nothing may be found.
    EXPECT_FALSE(args.has_dbid(8)) << c.what;
    std::string items;
    for (auto item = args.items_begin(); item != args.items_end(); ++item) {
      items += "(" + item->trace_string() + ")";
    }
    EXPECT_EQ(items, c.items) << c.what;
    const std::string text = args.trace_string();
    // The text is compared in two pieces, a start and an end. What stands inside AdQueryDef(..)
    // for a definition that is not loaded is left open here.
    const std::string head =
        "(wtid:11 :: no session :: target_resource_arg:(op_type(36) rectype(0) "
        "target_name(77) attachment_folder(0) attachment(0))) "
        "(atomic:F :: register_callback:F) :: AdQueryDef(";
    EXPECT_EQ(text.substr(0, head.size()), head) << c.what;
    // "not set" is expected because decoding and printing must not resolve the source folder item;
    // that waits until a source method asks for it.
    const std::string end = " :: AdBucket(not set) :: dest:Personal Queries/Copy :: donotcopy[" +
                            c.donotcopy + "] :: new_or_modified[" + c.items + "]";
    // The sizes are unsigned, so for a text shorter than the expected end the subtraction below
    // would wrap around and substr would throw. The assertion stops first with a readable message.
    ASSERT_GE(text.size(), end.size()) << c.what;
    EXPECT_EQ(text.substr(text.size() - end.size()), end) << c.what;
  }
}

TEST(CreateUserArgs, NameAndValues) {
  ZrRpc::CreateUserArgs args;
  // Type 29 sends nothing after its type code, so the next string is already the login name. The
  // text therefore shows the target as "not_marshalled".
  const std::string wire = kSessionHeader + XdrWriter().u32(29).string("newuser").bytes() + kOneValueTail;
  unsigned used = 0;
  ASSERT_TRUE(decode_with(
      wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used));
  EXPECT_EQ(used, wire.size());
  EXPECT_EQ(utf8_text(args.name()), "newuser");
  EXPECT_EQ(shown_values(args), "101:100001='x'");
  EXPECT_EQ(args.trace_string(),
            "(wtid:11 :: no session :: target_resource_arg:(op_type(29) not_marshalled)) "
            "(atomic:F :: register_callback:F) :: name:newuser");
  // The create requests have no domain flag: one in front of the session handle misreads the header.
  ZrRpc::CreateUserArgs shifted;
  // Keeps the correlator, puts a false flag behind it and appends the old request without its own
  // first word. The flag is then read as the start of the session handle, and every later field
  // begins four bytes too early.
  EXPECT_FALSE(decode_with(XdrWriter().u32(0).boolean(false).bytes() + wire.substr(4),
                           [&](XDR* xdrs) { return shifted.xdr(xdrs); }));
}

// ---- replies

class FixedNameIdFetcher : public ZrRpc::NameIdFetcher {
 public:
  // The escaped slash must reach the reply unchanged: the expected bytes contain the same "%2F",
  // so encoding may neither decode nor escape the name again.
  Kesh::UString name() override { return ZrRpc::utext("Defect/a%2Fb"); }
  Kesh::UString id() override { return ZrRpc::utext("16/33017"); }
};

// An item without any content. The replies need just its identity, since they send a handle for
// it.
class TestItem : public ZrRpc::StateItem {};

// The handle an item was sent as; the item must be registered under it.
std::string handle_of(const ZrRpc::StateItemPtr& item) {
  // The reply test never calls add_pointer_entry for its items. Finding the same pointer under the
  // id shows that the client could use the handle it was sent.
  EXPECT_EQ(ZrRpc::find_pointer_entry(item->oid()), item);
  std::string bytes(16, '\0');
  // Copies the 16 bytes of the id as they lie in memory, without reordering them, and leaves it to
  // the helper to add the rest of the handle's wire form.
  memcpy(&bytes[0], &item->oid().bits(), 16);
  return zrrpc_test::handle_of(bytes);
}

// No values: the put results are FALSE and the base provider's state part.
const std::string kNoPutResults = XdrWriter().boolean(false).boolean(false).i32(0).bytes();

TEST(PropertyReplies, CreateCopyAndCreateUserBodies) {
  // The replies are given a pointer to this list, so it is declared before the cases and destroyed
  // after them.
  const std::vector<ZrRpc::BasePropValue*> no_values;
  std::vector<ZrRpc::StateItemPtr> sent;
  // Makes an item and remembers it in sent, so that its registry entry can be removed at the end
  // whatever case used it.
  auto item = [&]() {
    sent.push_back(std::make_shared<TestItem>());
    return sent.back();
  };
  struct Case {
    const char* what;
    std::unique_ptr<ZrRpc::XdrObject> reply;
    std::function<std::string()> expected;  // after encoding, when the handles are known
  };
  std::vector<Case> cases;
  {
    ZrRpc::StateItemPtr record = item();
    // The reply takes ownership of the fetcher and the provider, hence the plain new in the
    // arguments. With a fetcher the body ends in TRUE, the name and the id; with a null fetcher,
    // as in the next case, it ends in FALSE alone.
    cases.push_back(
        {"record made: ids follow",
         std::make_unique<ZrRpc::CreateResourceResp>(new FixedNameIdFetcher, record,
                                                     new ZrRpc::PropsResource(nullptr), &no_values, false),
         [=]() {
           return handle_of(record) + kNoPutResults +
                  XdrWriter().boolean(true).string("Defect/a%2Fb").string("16/33017").bytes();
         }});
  }
  {
    ZrRpc::StateItemPtr query = item();
    cases.push_back(
        {"query made: no fetcher",
         std::make_unique<ZrRpc::CreateResourceResp>(nullptr, query, new ZrRpc::PropsResource(nullptr),
                                                     &no_values, false),
         [=]() { return handle_of(query) + kNoPutResults + XdrWriter().boolean(false).bytes(); }});
  }
  {
    ZrRpc::StateItemPtr a = item();
    ZrRpc::StateItemPtr b = item();
    ZrRpc::StateItemPtr c = item();
    // Two entries in the first list and one in the second make the differing layouts visible:
    // "Query A" follows its handle, while "Format C" comes before its own. Bringing the two lists
    // to one order would break existing clients.
    ZrRpc::CopyQueryResp::Items copied = {{ZrRpc::utext("Query A"), a, 36},
                                          {ZrRpc::utext("Folder B"), b, 37}};
    ZrRpc::CopyQueryResp::Items made = {{ZrRpc::utext("Format C"), c, 39}};
    cases.push_back(
        {"copy: handle first, then name first",
         std::make_unique<ZrRpc::CopyQueryResp>(copied, made, new ZrRpc::PropsResource(nullptr), &no_values),
         [=]() {
           return XdrWriter()
                      .i32(2)
                      .raw(handle_of(a))
                      .string("Query A")
                      .i32(36)
                      .raw(handle_of(b))
                      .string("Folder B")
                      .i32(37)
                      .i32(1)
                      .string("Format C")
                      .raw(handle_of(c))
                      .i32(39)
                      .bytes() +
                  kNoPutResults;
         }});
  }
  // Empty lists still send their counts, so the body starts with two zeros before the put results.
  cases.push_back(
      {"copy: both lists empty",
       std::make_unique<ZrRpc::CopyQueryResp>(ZrRpc::CopyQueryResp::Items(), ZrRpc::CopyQueryResp::Items(),
                                              new ZrRpc::PropsResource(nullptr), &no_values),
       [=]() { return XdrWriter().i32(0).i32(0).bytes() + kNoPutResults; }});
  // A null user is accepted, as the reply merely holds the pointer and writes nothing about the
  // user.
  cases.push_back({"user made",
                   std::make_unique<ZrRpc::CreateUserResp>(new ZrRpc::PropsResource(nullptr), &no_values,
                                                           ZRSmartPtr<ZRUser>()),
                   [=]() { return kNoPutResults; }});
  for (Case& c : cases) {
    bool ok = false;
    // Encoding has to come before expected() is called, because that function looks the items up
    // in the registry through handle_of.
    std::string bytes = encode_object(*c.reply, &ok);
    EXPECT_TRUE(ok) << c.what;
    // Compared as hex so that a mismatch can be read in the test output, where raw bytes could
    // not.
    EXPECT_EQ(hex(bytes), hex(c.expected())) << c.what;
  }
  // The registry is reached through free functions and is not tied to this test, so entries left
  // in it would outlast the test and keep their items reachable.
  for (const ZrRpc::StateItemPtr& s : sent) {
    ZrRpc::remove_pointer_entry(s->oid());
  }
}

// ---- the sources of copy_query and the parent of mkresource, against the sample installation

class SampleSourceTest : public ::testing::Test {
 protected:
  // login_ goes into registered_ here, and again whenever header() or handle() is called with it,
  // so TearDown asks for the removal of the same id more than once.
  void SetUp() override {
    ZRSmartPtr<ZRSession> session = zrstore::sample_logon(u"alice");
    login_ = std::make_shared<ZrRpc::LoginSession>(session, ZrRpc::utext("SAMPL"), Kesh::UString());
    registered_.push_back(login_);
  }
  // Runs after a failed assertion as well, which returns from the test body early, so registry
  // entries do not carry over into the next test.
  void TearDown() override {
    for (const ZrRpc::StateItemPtr& item : registered_) {
      ZrRpc::remove_pointer_entry(item->oid());
    }
  }

  // The handle of an item, registering it.
  std::string handle(const ZrRpc::StateItemPtr& item) {
    // Registration comes first because a handle is useful to a request only if the registry can
    // find the item when the handle is looked up.
    ZrRpc::add_pointer_entry(item);
    registered_.push_back(item);
    std::string bytes(16, '\0');
    memcpy(&bytes[0], &item->oid().bits(), 16);
    return zrrpc_test::handle_of(bytes);
  }
  // The session header of alice's login.
  std::string header() { return XdrWriter().u32(0).raw(handle(login_)).string("en_US").i32(1).bytes(); }

  // Declared first, so it exists before SetUp logs on and is destroyed after the login session and
  // the registered items have been released.
  zrstore::SampleHome home_;
  std::shared_ptr<ZrRpc::LoginSession> login_;
  std::vector<ZrRpc::StateItemPtr> registered_;
};

// The same calls are made for a source given by path and for one given by handle. A path is
// resolved in the workspace when first needed; a handle answers from the item itself, here a chart
// that is not stored anywhere.
TEST_F(SampleSourceTest, CopySourceByPathIdsOrHandle) {
  auto draft = std::make_shared<ZrRpc::QueryItemStateItem>(ZrRpc::utext("Draft chart"),
                                                           ZrRpc::QueryItemStateItem::KIND_CHART);
  // What follows the target in every case: a destination, two empty lists and one value.
  const std::string rest = XdrWriter().string("Personal Queries/Copy").i32(0).i32(0).bytes() + kOneValueTail;
  struct Case {
    const char* what;
    std::string target;
    int item_type;
    std::string name;
    std::string query_def;  // the loaded definition's name, "" for none
  };
  // The chart is requested with type 36, just like the query, yet its item type is 2 and not 1:
  // the answer comes from the stored definition, not from the type in the request. A folder gives
  // 4 and has no definition. The draft gives 2 from its own kind, and it was made without a
  // definition.
  const Case cases[] = {
      {"query by path", XdrWriter().u32(36).u32(1).string("Public Queries/All Defects").bytes(), 1,
       "Public Queries/All Defects", "All Defects"},
      {"chart by path", XdrWriter().u32(36).u32(1).string("Public Queries/Defects by Priority").bytes(), 2,
       "Public Queries/Defects by Priority", "Defects by Priority"},
      {"folder by path", XdrWriter().u32(37).u32(1).string("Public Queries/Reports").bytes(), 4,
       "Public Queries/Reports", ""},
      {"item by handle", XdrWriter().u32(36).u32(3).raw(handle(draft)).bytes(), 2, "Draft chart", ""},
  };
  for (const Case& c : cases) {
    ZrRpc::CopyQueryArgs args;
    ASSERT_TRUE(decode_with(header() + c.target + rest, [&](XDR* xdrs) { return args.xdr(xdrs); })) << c.what;
    // Checked before any source method is called, so it shows that a successful decode has not yet
    // touched the workspace.
    EXPECT_NE(args.trace_string().find("AdBucket(not set)"), std::string::npos) << c.what;
    EXPECT_EQ(args.source_item_type(), c.item_type) << c.what;
    EXPECT_EQ(utf8_text(args.source_name()), c.name) << c.what;
    AdQueryDefPtr def = args.source_query_def();
    // Narrows the name character by character, which is correct for the plain ASCII names of these
    // cases. The pointer is tested first because folders and the draft give none.
    EXPECT_EQ(def ? std::string(def->GetName().begin(), def->GetName().end()) : "", c.query_def) << c.what;
    // A stored source is resolved once and named in the text from then on.
    const bool stored = !args.is_state_item();
    EXPECT_EQ(args.trace_string().find("AdBucket(not set)") == std::string::npos, stored) << c.what;
    if (stored) {
      // Two calls must return the same object and not merely equal ones, as the source is resolved
      // once and kept with the request.
      EXPECT_EQ(args.source_bucket().get(), args.source_bucket().get()) << c.what;
    }
  }
}

TEST_F(SampleSourceTest, CopySourceReportDefinition) {
  AdSessionPtr ad = login_->ad_session();
  AdBucketPtr top = GetTopWorkspaceFolder(ad, 1, 0);
  // Looks paths up below the top folder. They are therefore written without "Public Queries/",
  // while the paths in the requests include it.
  auto id_of = [&](const char16_t* path) {
    return ad->GetWorkspaceMgr()->LookupBucketByPath(top, path)->GetDbId();
  };
  // The ids are asked from the object model at run time, so the expectations do not depend on the
  // numbers the sample installation happens to assign.
  const int report_id = id_of(u"Reports/Open Defects Report");
  const int query_id = id_of(u"All Defects");
  const int format_id = id_of(u"Reports/Defect Summary");

  // This definition exists in memory only. It is given a query but no report format, which is why
  // the case that uses it expects 0 for the format.
  ZRSmartPtr<ZRReportDef> draft_def = ZRReportDef::Build();
  draft_def->SetName(u"Draft report");
  draft_def->SetQueryDefId(query_id, 1);
  auto draft =
      std::make_shared<ZrRpc::QueryItemStateItem>(ZrRpc::utext("Public Queries/Draft report"), draft_def);
  // A query item without a report definition: asking it for one must give null and not an error.
  auto chart = std::make_shared<ZrRpc::QueryItemStateItem>(ZrRpc::utext("Draft chart"),
                                                           ZrRpc::QueryItemStateItem::KIND_CHART);
  const std::string rest = XdrWriter().string("Personal Queries/Copy").i32(0).i32(0).bytes() + kOneValueTail;
  struct Case {
    const char* what;
    std::string target;
    const char16_t* name;  // of the definition; null: no definition
    int query;
    int format;
  };
  const Case cases[] = {
      {"report by path",
       XdrWriter().u32(38).u32(1).string("Public Queries/Reports/Open Defects Report").bytes(),
       u"Open Defects Report", query_id, format_id},
      {"report by id", XdrWriter().u32(38).u32(2).u32(static_cast<unsigned>(report_id)).bytes(),
       u"Open Defects Report", query_id, format_id},
      {"report being made, by handle", XdrWriter().u32(38).u32(3).raw(handle(draft)).bytes(), u"Draft report",
       query_id, 0},
      {"item without a report definition, by handle", XdrWriter().u32(38).u32(3).raw(handle(chart)).bytes(),
       nullptr, 0, 0},
  };
  for (const Case& c : cases) {
    ZrRpc::CopyQueryArgs args;
    ASSERT_TRUE(decode_with(header() + c.target + rest, [&](XDR* xdrs) { return args.xdr(xdrs); })) << c.what;
    ZRSmartPtr<ZRReportDef> def = args.source_report_def();
    // Both sides must agree on whether there is a definition. The assertion also protects the
    // calls below from using a null pointer when one was expected but not returned.
    ASSERT_EQ(def.get() != nullptr, c.name != nullptr) << c.what;
    if (c.name == nullptr) {
      continue;
    }
    EXPECT_EQ(def->GetName(), c.name) << c.what;
    EXPECT_EQ(def->GetQueryDefId(), c.query) << c.what;
    EXPECT_EQ(def->GetReportFormatId(), c.format) << c.what;
  }
  // Compares pointers, so no copy is made on the way: a change to the definition obtained through
  // the handle is a change to the item's own.
  EXPECT_EQ(draft_def.get(), draft->report_def().get()) << "a handle gives the item's own definition";

  // A stored item that is not a report has no report definition: the object model's failure leaves as it is.
  ZrRpc::CopyQueryArgs query;
  // The target claims to be a report, type 38, although its path names a query. Decoding accepts
  // that, since the stored item is looked at only when the definition is asked for.
  ASSERT_TRUE(
      decode_with(header() + XdrWriter().u32(38).u32(1).string("Public Queries/All Defects").bytes() + rest,
                  [&](XDR* xdrs) { return query.xdr(xdrs); }));
  try {
    query.source_report_def();
    ADD_FAILURE() << "a query taken as a report";
  } catch (const ZRException& e) {
    EXPECT_EQ(e.GetMsgId(), zr_msg::kNotFound);
  }
}

TEST_F(SampleSourceTest, CopySourceFailures) {
  const std::string rest = XdrWriter().string("d").i32(0).i32(0).bytes() + kOneValueTail;
  // A handle of another kind of item fails the checked cast.
  {
    ZrRpc::CopyQueryArgs args;
    // The login session is a valid registered item, so the handle itself is found; the decode
    // succeeds and the mismatch shows up when the item is used as a query item.
    ASSERT_TRUE(decode_with(header() + XdrWriter().u32(36).u32(3).raw(handle(login_)).bytes() + rest,
                            [&](XDR* xdrs) { return args.xdr(xdrs); }));
    try {
      args.source_name();
      ADD_FAILURE() << "a login session taken as a query item";
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40);
      EXPECT_EQ(utf8_text(e.msg()), "TXLSV0748E expected 'QueryItemStateItem' object in dynamic_cast");
    }
  }
  // A path that names nothing fails where it is resolved, not while decoding.
  {
    ZrRpc::CopyQueryArgs args;
    ASSERT_TRUE(
        decode_with(header() + XdrWriter().u32(36).u32(1).string("Public Queries/Nothing").bytes() + rest,
                    [&](XDR* xdrs) { return args.xdr(xdrs); }));
    // The decode above was asserted to succeed, so this exception can come from resolving the path
    // and from nothing earlier.
    EXPECT_THROW(args.source_bucket(), ZrRpc::ZRNotFoundException);
  }
  // A stored report named as a query has no query or chart definition to load, so neither has a type.
  {
    ZrRpc::CopyQueryArgs args;
    ASSERT_TRUE(decode_with(
        header() + XdrWriter().u32(36).u32(1).string("Public Queries/Reports/Open Defects Report").bytes() +
            rest,
        [&](XDR* xdrs) { return args.xdr(xdrs); }));
    try {
      // Finding the type of a stored item loads its definition first, so the load error surfaces
      // here, although no definition was asked for.
      args.source_item_type();
      ADD_FAILURE() << "a report loaded as a query";
    } catch (const ZrRpc::ZRInternalErrorException& e) {
      EXPECT_EQ(e.tav_reason_code(), 40);
      // rfind with start position 0 tests whether the message begins with this text. What follows
      // the colon is left open.
      EXPECT_EQ(utf8_text(e.msg()).rfind("TXLSV0709E Cannot load query definition from bucket: ", 0), 0u);
    }
    // The failed load leaves the request usable: the name comes from the stored item's path and
    // needs no definition.
    EXPECT_EQ(utf8_text(args.source_name()), "Public Queries/Reports/Open Defects Report");
  }
}

TEST_F(SampleSourceTest, ParentFolderOfANewQuery) {
  ZrRpc::CreateResourceArgs args;
  // The parent is a folder given by path and "Open" is the name of the query to be made. Just the
  // parent is resolved, so no item called "Open" has to exist.
  const std::string wire = header() + kRecordTypeDefect +
                           XdrWriter()
                               .i32(36)
                               .boolean(true)
                               .u32(37)
                               .u32(1)
                               .string("Public Queries/Reports")
                               .string("Open")
                               .bytes() +
                           kOneValueTail;
  ASSERT_TRUE(decode_with(wire, [&](XDR* xdrs) { return args.xdr(xdrs); }));
  AdBucketPtr parent = args.parent_bucket();
  ASSERT_TRUE(parent);
  // The folder's own name is the last part of the path that was sent, which shows that the lookup
  // went down to "Reports" and did not stop at "Public Queries".
  EXPECT_TRUE(parent->GetName() == u"Reports");
}

}  // namespace
