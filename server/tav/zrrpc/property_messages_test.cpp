/*
 * Decodes hand-written fetch_props requests and checks the result, the bytes consumed and the
 * fields read. The rows of one table append a body to a common header or, for the domain flag,
 * write a whole request of their own. A request that must be rejected is checked for its failure
 * alone.
 */
#include "property_messages.h"

#include "message_test_support.h"
#include "session_test_support.h"
#include "zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using zrrpc_test::decode_with;
using zrrpc_test::XdrWriter;

// The requested list as "id[nested ids]" words, for comparison.
std::string shown(const ZrRpc::FetchPropsArgs& args)
{
    // An empty nested list prints as a plain id, so property 5 followed by -1 and -2 shows as "5".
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

TEST(FetchPropsArgs, WholeRequestsWithTheLookAheadAndOptions)
{
    // Correlator, domain flag, no session, locale, wtid; the target is a record by database ids.
    const std::string header = XdrWriter().u32(0).boolean(false).raw(zrrpc_test::none_handle()).string("en_US")
                                   .i32(0x11).u32(32).u32(2).u32(16).u32(33017).bytes();
    struct Case {
        const char* what;
        std::string wire;
        bool ok;
        std::string props;
        size_t dynamic;
        // Empty leaves the trace unchecked. The wtid 0x11 is traced in hexadecimal, as 11.
        std::string trace;
    };
    // A body holds the property count, the look-ahead and entries, the dynamic count and names,
    // the reserved flag and has_state. In the second row the 0 meant as dynamic count is taken as
    // the look-ahead, the two false flags become the dynamic count and the reserved flag, and the
    // read of has_state runs off the end. In the third row, reading 102 completes entry 101, and
    // the -1 read after 103 opens its nested ids.
    const Case cases[] = {
        // An empty list still carries the enum read ahead.
        {"no property", header + XdrWriter().i32(0).i32(999).i32(0).boolean(false).boolean(false).bytes(), true,
         "", 0,
         "wtid:11 :: no session :: target_resource_arg:(op_type(32) rectype(16) target_name(33017) "
         "attachment_folder(0) attachment(0))"},
        {"no property and no look-ahead", header + XdrWriter().i32(0).i32(0).boolean(false).boolean(false).bytes(),
         false, "", 0, ""},
        {"two plain ids, one nested list",
         header + XdrWriter().i32(3).i32(101).i32(102).i32(103).i32(-1).i32(7).i32(8).i32(-2).i32(0).i32(0)
                      .boolean(false).boolean(false).bytes(),
         true, "101 102 103[7,8]", 0, ""},
        {"empty nested list", header + XdrWriter().i32(1).i32(5).i32(-1).i32(-2).i32(0).i32(0).boolean(false)
                                           .boolean(false).bytes(),
         true, "5", 0, ""},
        {"two dynamic names", header + XdrWriter().i32(1).i32(5).i32(0).i32(2).string("ZR:").string("Severity")
                                           .string("CTG:").string("Owner").boolean(false).boolean(false).bytes(),
         true, "5", 2, ""},
        {"reserved flag set", header + XdrWriter().i32(0).i32(0).i32(0).boolean(true).boolean(false).bytes(),
         false, "", 0, ""},
        {"state handle of no item", header + XdrWriter().i32(0).i32(0).i32(0).boolean(false).boolean(true)
                                                 .raw(zrrpc_test::none_handle()).bytes(),
         true, "", 0, ""},
        {"nested list never closed", header + XdrWriter().i32(1).i32(5).i32(-1).i32(7).bytes(), false, "", 0, ""},
        {"domain flag set",
         XdrWriter().u32(0).boolean(true).raw(zrrpc_test::none_handle()).string("en_US").i32(1).u32(32).u32(2)
             .u32(16).u32(1).i32(0).i32(0).i32(0).boolean(false).boolean(false).bytes(),
         false, "", 0, ""},
    };
    for (const Case& c : cases) {
        // Fresh arguments for each row, since decoding appends to the property list.
        ZrRpc::FetchPropsArgs args;
        unsigned used = 0;
        bool ok = decode_with(c.wire, [&](XDR* xdrs) { return args.xdr(xdrs); }, &used);
        EXPECT_EQ(ok, c.ok) << c.what;
        if (!c.ok) {
            continue;
        }
        // Equality shows that no bytes are left over, such as an unread look-ahead.
        EXPECT_EQ(used, c.wire.size()) << c.what;
        EXPECT_EQ(shown(args), c.props) << c.what;
        EXPECT_EQ(args.dynamic_props().size(), c.dynamic) << c.what;
        // Holds for the row with has_state set too, since its handle names no item.
        EXPECT_EQ(args.state_handle(), nullptr) << c.what;
        if (!c.trace.empty()) {
            EXPECT_EQ(args.trace_string(), c.trace) << c.what;
        }
    }
}

}  // namespace
