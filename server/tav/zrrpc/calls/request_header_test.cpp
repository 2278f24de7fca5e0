// The argument bases on the wire: the target part, the property form and the resumable part of requests.
#include "server/tav/zrrpc/calls/request_header.h"
#include "server/tav/zrrpc/handle_registry.h"
#include "server/tav/zrrpc/zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "lib/tavrpcsvc/xdr/xdr_mem.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

using zrrpc_test::XdrWriter;

namespace {

// Decodes with `read` over exactly the bytes; returns the read's result and the bytes consumed.
template <typename Read>
std::pair<bool, unsigned> decode_with(const std::string& bytes, Read read) {
  // The stream gets a writable copy because xdrmem_create takes a plain char pointer. The copy
  // dies when this function returns, so the object that was decoded must own whatever text its
  // accessors hand out afterwards.
  std::vector<char> buffer(bytes.begin(), bytes.end());
  XDR xdrs;
  xdrmem_create(&xdrs, buffer.data(), static_cast<unsigned>(buffer.size()), XDR_DECODE);
  bool ok = read(&xdrs) != 0;
  // The position means something only after a successful read; the tests compare it only then, to
  // show that the decoder took its own bytes and no more.
  return {ok, XDR_GETPOS(&xdrs)};
}

// Writes an item's identifier as a handle: the length 16, then the 16 raw bytes, 20 bytes in all.
// The item finds its way back only if it was registered before the decode.
std::string handle_bytes(const ZrRpc::StateItemPtr& item) {
  const Kesh::Oid oid = item->oid();
  const auto& bits = oid.bits();
  std::string raw(reinterpret_cast<const char*>(&bits), sizeof bits);
  return XdrWriter().u32(16).raw(raw).bytes();
}

// A handle that names no item: the length 4 and one zero word, 8 bytes. It decodes successfully
// and yields a null item.
const std::string kNoHandle = XdrWriter().u32(4).u32(0).bytes();

// The type decides what follows it. Type 29 ends after its 4 bytes, while in these rows 31 and 32
// go on with a word that is 1 before a name and 2 before numeric ids.
TEST(GenericOpArgs, ReadsTheTypeThenTheTargetOfThatType) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    const char* trace;
  };
  // In the truncated row the length word promises six bytes and only "Def" follows, so the read
  // must fail instead of keeping a shortened name.
  const Case cases[] = {
      {"record type by name", XdrWriter().u32(31).u32(1).string("Defect").bytes(), true,
       "target_resource_arg:(op_type(31) rectype(Defect) target_name(NULL) attachment_folder(NULL) "
       "attachment(NULL))"},
      {"record by ids", XdrWriter().u32(32).u32(2).u32(16).u32(33017).bytes(), true,
       "target_resource_arg:(op_type(32) rectype(16) target_name(33017) attachment_folder(0) attachment(0))"},
      {"database set carries the type alone", XdrWriter().u32(29).bytes(), true,
       "target_resource_arg:(op_type(29) not_marshalled)"},
      {"type 0 names nothing", XdrWriter().u32(0).u32(1).bytes(), false, nullptr},
      {"missing type", "", false, nullptr},
      {"truncated name", XdrWriter().u32(31).u32(1).u32(6).raw("Def").bytes(), false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZrRpc::GenericOpArgs args;
    auto result = decode_with(c.bytes, [&](XDR* xdrs) { return args.xdr(xdrs); });
    EXPECT_EQ(result.first, c.ok);
    // Failing rows hold a null trace, so the text comparisons must stay inside this branch.
    if (c.ok) {
      EXPECT_EQ(result.second, c.bytes.size());
      EXPECT_EQ(args.trace_string(), c.trace);
      // A copy must carry the decoded target with it, not just the type, so both the trace and the
      // type are compared.
      ZrRpc::GenericOpArgs copy(args);
      EXPECT_EQ(copy.trace_string(), c.trace);
      EXPECT_EQ(copy.resource_type(), args.resource_type());
    }
  }
}

// Before any decode the type is 0, the value that the table above refuses on the wire. A stream
// opened for encoding is refused although its buffer has room.
TEST(GenericOpArgs, OnlyDecodes) {
  ZrRpc::GenericOpArgs args;
  EXPECT_EQ(args.resource_type(), 0);
  char buffer[64];
  XDR xdrs;
  xdrmem_create(&xdrs, buffer, sizeof buffer, XDR_ENCODE);
  EXPECT_FALSE(args.xdr(&xdrs));
}

// The smallest state item that can be registered; the test needs only its identity.
class ContinuedItem : public ZrRpc::StateItem {};

TEST(InterruptibleArgs, ReadsTheHandleOnlyWhenReturning) {
  auto item = std::make_shared<ContinuedItem>();
  // Registered before the decode, since the handle on the wire carries only the identifier and the
  // item has to be looked up by it.
  ZrRpc::add_pointer_entry(item);
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
    unsigned consumed;
    bool returning;
    bool has_item;
    const char* trace;
  };
  // Four bytes that belong to whatever follows the header. The first row supplies 12 bytes and
  // expects 8 consumed, which shows that no handle is attempted when the flag is false.
  const std::string tail = XdrWriter().u32(0xDEADBEEF).bytes();
  // Consumed sizes add up as number 4, flag 4, then the handle: 4 + 4 + 20 = 28 with the item's
  // handle and 4 + 4 + 8 = 16 with the empty one. The flag 7 counts as true, so its handle is read
  // as well.
  const Case cases[] = {
      {"first call stops after the flag", XdrWriter().i32(25).boolean(false).bytes() + tail, true, 8, false,
       false, "is_returning:F :: request_num:25"},
      {"continuation names its item", XdrWriter().i32(10).boolean(true).bytes() + handle_bytes(item), true,
       28, true, true, "is_returning:T :: request_num:10"},
      {"continuation naming none decodes", XdrWriter().i32(-1).boolean(true).bytes() + kNoHandle, true, 16,
       true, false, "is_returning:T :: request_num:-1"},
      {"any non-zero flag is true", XdrWriter().i32(3).u32(7).bytes() + kNoHandle, true, 16, true, false,
       "is_returning:T :: request_num:3"},
      {"continuation without its handle", XdrWriter().i32(10).boolean(true).bytes(), false, 0, true, false,
       nullptr},
      {"missing flag", XdrWriter().i32(10).bytes(), false, 0, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ZrRpc::InterruptibleArgs args;
    auto result = decode_with(c.bytes, [&](XDR* xdrs) { return args.xdr(xdrs); });
    EXPECT_EQ(result.first, c.ok);
    // For rows that fail, the consumed, returning and item columns are placeholders that nothing
    // compares.
    if (c.ok) {
      EXPECT_EQ(result.second, c.consumed);
      EXPECT_EQ(args.is_returning(), c.returning);
      // A returning call may still have no item, so a successful decode does not spare the caller
      // a null check.
      EXPECT_EQ(args.state_handle() != nullptr, c.has_item);
      EXPECT_EQ(args.trace_string(), c.trace);
    }
  }
  // The registry is shared by the whole process, so the entry is taken out again before later
  // tests run.
  ZrRpc::remove_pointer_entry(item->oid());
}

// A property request whose items are ints and whose options are one int.
class IntPropsArgs : public ZrRpc::PropsOpArgs {
 public:
  explicit IntPropsArgs(bool property_form) : property_form_(property_form) {}
  // True selects the property form, where a domain flag stands between the correlator and the
  // session handle. The correlator itself is on the wire in both forms.
  bool omits_correlator() const override { return property_form_; }
  // Stops at the first int that cannot be read and reports failure; the ints read before it stay
  // in the list. A count of zero reads nothing and succeeds.
  bool_t xdr_items(XDR* xdrs, int count) override {
    for (int i = 0; i < count; ++i) {
      int value = 0;
      if (!xdr_int(xdrs, &value)) {
        return 0;
      }
      items.push_back(value);
    }
    return 1;
  }
  // Called after the names have been read, so a request cut off just before its last word fails
  // here with its names already stored.
  bool_t xdr_options(XDR* xdrs) override { return xdr_int(xdrs, &options); }

  std::vector<int> items;
  int options = 0;

 private:
  bool property_form_;
};

TEST(PropsOpArgs, ReadsTheHeaderTargetItemsNamesAndOptions) {
  // The 5 at the end is what the trace later shows as "wtid:5", and the empty handle is what it
  // shows as "no session".
  const std::string header_rest = kNoHandle + XdrWriter().string("fr_FR").i32(5).bytes();
  // Offsets matter for the cut rows: target 20 bytes, items with their count 12, name count 4,
  // first pair 8 + 12, which makes 56. "CTG:" ends at 64, "Owner" at 76 and the options at 80.
  const std::string operation = XdrWriter()
                                    .u32(31)
                                    .u32(1)
                                    .string("Defect")
                                    .i32(2)
                                    .i32(7)
                                    .i32(8)
                                    .i32(2)
                                    .string("ZR:")
                                    .string("Severity")
                                    .string("CTG:")
                                    .string("Owner")
                                    .i32(1)
                                    .bytes();
  const std::string no_correlator = XdrWriter().u32(0).bytes();
  // The length says 5, but XDR pads opaque data to a multiple of four, so 8 bytes follow. The
  // explicit size 8 keeps the zero bytes in the string.
  const std::string correlator5 = XdrWriter().u32(5).raw(std::string("abcde\0\0\0", 8)).bytes();
  struct Case {
    const char* what;
    bool property_form;
    std::string bytes;
    bool ok;
    size_t names;
  };
  // Cutting at 68 leaves the length word of "Owner" without its text, so only the first pair is
  // kept. Dropping the last 4 bytes removes just the options, so both pairs are kept though the
  // decode fails.
  const Case cases[] = {
      {"property form", true, no_correlator + XdrWriter().boolean(false).bytes() + header_rest + operation,
       true, 2},
      {"property form with a padded correlator", true,
       correlator5 + XdrWriter().boolean(false).bytes() + header_rest + operation, true, 2},
      {"domain flag true is refused", true,
       no_correlator + XdrWriter().boolean(true).bytes() + header_rest + operation, false, 0},
      {"plain form has no domain flag", false, no_correlator + header_rest + operation, true, 2},
      {"names cut short keep the first", true,
       no_correlator + XdrWriter().boolean(false).bytes() + header_rest + operation.substr(0, 68), false, 1},
      {"options missing", true,
       no_correlator + XdrWriter().boolean(false).bytes() + header_rest +
           operation.substr(0, operation.size() - 4),
       false, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    IntPropsArgs args(c.property_form);
    auto result = decode_with(c.bytes, [&](XDR* xdrs) { return args.xdr(xdrs); });
    EXPECT_EQ(result.first, c.ok);
    // Checked for failing rows too: pairs read before the failure remain, and a half-read pair is
    // not added.
    EXPECT_EQ(args.dynamic_props().size(), c.names);
    if (c.names >= 1) {
      // Names get the ids 1000000, 1000001 and so on in wire order.
      const auto& first = args.dynamic_props().at(1000000);
      EXPECT_EQ(first.first, Kesh::XmlTag::NS_ZR);
      EXPECT_EQ(ZrRpc::utf8_text(first.second), "Severity");
    }
    if (c.names >= 2) {
      const auto& second = args.dynamic_props().at(1000001);
      EXPECT_EQ(second.first, Kesh::XmlTag::NS_CTG);
      EXPECT_EQ(ZrRpc::utf8_text(second.second), "Owner");
    }
    if (c.ok) {
      EXPECT_EQ(result.second, c.bytes.size());
      EXPECT_EQ(args.items, (std::vector<int>{7, 8}));
      EXPECT_EQ(args.options, 1);
      EXPECT_EQ(ZrRpc::utf8_text(args.client_locale()), "fr_FR");
      EXPECT_EQ(args.resource_type(), 31);
      EXPECT_EQ(args.trace_string(),
                "wtid:5 :: no session :: target_resource_arg:(op_type(31) rectype(Defect) target_name(NULL) "
                "attachment_folder(NULL) attachment(NULL))");
      // Holds even for the row with a five-byte correlator.
      EXPECT_TRUE(args.arm_uri().empty());
    }
  }
}

// Each name gets the namespace of its own pair's abbreviation, however the abbreviations repeat or
// change, and whether they are longer than the stream's inline reads or not; an abbreviation holding a zero
// byte or bytes that are not UTF-8 makes the request undecodable.
TEST(PropsOpArgs, EachNameGetsTheNamespaceOfItsOwnAbbreviation) {
  const std::string header_rest = kNoHandle + XdrWriter().string("fr_FR").i32(5).bytes();
  // 101 bytes with the colon, so the padding after it is exercised too.
  const std::string long_abbreviation = std::string(100, 'x') + ":";
  struct Case {
    const char* what;
    std::vector<std::string> abbreviations;
    bool decodes;
  };
  // The byte FF occurs nowhere in UTF-8, and ED A0 80 would encode the surrogate D800, which UTF-8
  // forbids. The zero-byte row gives its length 5 explicitly, or the literal would end at "FLD:".
  const Case cases[] = {
      {"one namespace throughout", {"FLD:", "FLD:", "FLD:"}, true},
      {"namespaces alternate", {"FLD:", "CTG:", "FLD:", "CTG:"}, true},
      {"a run, a change, the first again", {"ZR:", "ZR:", "CTG:", "CTG:", "ZR:"}, true},
      {"unknown and empty abbreviations", {"NOPE:", "", "", "FLD:", "NOPE:"}, true},
      {"multi-byte abbreviations", {"\xC3\xA9:", "FLD:", "\xC3\xA9:", "\xC3\xA9:"}, true},
      {"abbreviations longer than the inline reads",
       {long_abbreviation, long_abbreviation, "FLD:", long_abbreviation, "FLD:"},
       true},
      {"an abbreviation that is not UTF-8", {"FLD:", "\xFF:", "FLD:"}, false},
      {"a lone surrogate", {"\xED\xA0\x80:", "FLD:"}, false},
      {"an abbreviation with a zero byte", {"FLD:", std::string("FLD:\0", 5)}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    XdrWriter operation;
    // The item count is 0, so the names follow the target directly.
    operation.u32(31).u32(1).string("Defect").i32(0).i32(static_cast<int>(c.abbreviations.size()));
    for (size_t i = 0; i < c.abbreviations.size(); ++i) {
      // Numbered names are all different, so a pair stored under its neighbour's id shows up.
      operation.string(c.abbreviations[i]).string("name" + std::to_string(i));
    }
    operation.i32(1);
    const std::string bytes = XdrWriter().u32(0).boolean(false).bytes() + header_rest + operation.bytes();
    IntPropsArgs args(true);
    auto result = decode_with(bytes, [&](XDR* xdrs) { return args.xdr(xdrs); });
    ASSERT_EQ(result.first, c.decodes);
    if (!c.decodes) continue;
    EXPECT_EQ(result.second, bytes.size());
    ASSERT_EQ(args.dynamic_props().size(), c.abbreviations.size());
    for (size_t i = 0; i < c.abbreviations.size(); ++i) {
      Kesh::UString text;
      text.utf8_assign(c.abbreviations[i].data(), static_cast<unsigned>(c.abbreviations[i].size()));
      const auto& entry = args.dynamic_props().at(1000000 + static_cast<int>(i));
      // The expected namespace comes from a fresh lookup of the same text, so unknown and empty
      // abbreviations must give whatever that lookup gives, not a value carried over from the pair
      // before.
      EXPECT_EQ(entry.first, Kesh::XmlTag::ns_lookup_abbreviation(text)) << i;
      EXPECT_EQ(ZrRpc::utf8_text(entry.second), "name" + std::to_string(i)) << i;
    }
  }
}

}  // namespace
