/*
 * Checks the paging arithmetic of full-text search and the decoding of a first call's fields,
 * using tables of cases. The paging cases cover the step from a start row counted from 1 to a page
 * and a position within it, and the limit on the page size. The decoding cases run hand-built
 * requests through xdr_search_fields, including counts it must refuse.
 */
#include "fulltext_paging.h"
#include "fulltext_search.h"

#include "message_test_support.h"
#include "zrrpc_test_support.h"

#include <gtest/gtest.h>

#include <string>

#include "tav_exception.h"
#include "ustring_text.h"

namespace {

using zrrpc_test::decode_with;
using zrrpc_test::XdrWriter;
using ZrRpc::utf8_text;

TEST(FullTextPaging, StartRowGivesPageAndPosition)
{
    struct Case {
        int start_row;
        int page_size;
        int page;      // 0: refused with reason 4
        int position;
    };
    const Case cases[] = {
        {1, 10, 1, 0},
        {10, 10, 1, 9},
        {11, 10, 2, 0},
        {25, 10, 3, 4},  // the fifth hit of page 3 is hit 25
        {1, 1, 1, 0},
        {7, 1, 7, 0},
        {0, 10, 0, 0},   // no row 0: refused, never item 0 rewritten for ever
        {-5, 10, 0, 0},
        {1, 0, 0, 0},    // a page size of 0 would divide by zero
        {25, -3, 0, 0},
    };
    for (const Case& c : cases) {
        if (c.page == 0) {
            try {
                ZrRpc::fts_check_start_row(c.start_row);
                // The call before this one knows nothing of the page size, so a bad page size has
                // to be refused here.
                ZrRpc::fts_page_of(c.start_row - 1, c.page_size);
                ADD_FAILURE() << "accepted start row " << c.start_row << " page size " << c.page_size;
            } catch (const Kesh::TAVException& refused) {
                EXPECT_EQ(refused.tav_reason_code(), 4) << c.start_row << "/" << c.page_size;
                // Searching backwards from position 0 can match only at the very start, so this is
                // a test for the prefix.
                EXPECT_EQ(utf8_text(refused.msg()).rfind("TXLSV1093E Full-text search ", 0), 0u);
            }
            // Has to refuse the same input by itself, without a check made beforehand.
            EXPECT_THROW(ZrRpc::fts_first_position(c.start_row, c.page_size), Kesh::TAVException);
            continue;
        }
        // This function takes the row counted from 0, while fts_first_position takes it counted
        // from 1.
        EXPECT_EQ(ZrRpc::fts_page_of(c.start_row - 1, c.page_size), c.page) << c.start_row << "/" << c.page_size;
        EXPECT_EQ(ZrRpc::fts_first_position(c.start_row, c.page_size), c.position)
            << c.start_row << "/" << c.page_size;
    }
}

TEST(FullTextPaging, HardQueryLimitCapsThePageSizeOnlyAbove100)
{
    struct Case {
        int requested;
        int hard_limit;
        int page_size;
    };
    // A limit of 100 or 0 leaves 500 as it is, while 101 cuts it to 101. A request below the
    // limit, 150 against 200, is not raised.
    const Case cases[] = {
        {500, 200, 200}, {500, 100, 500}, {150, 200, 150}, {200, 200, 200}, {500, 0, 500}, {500, 101, 101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ZrRpc::fts_page_size(c.requested, c.hard_limit), c.page_size) << c.requested << "/" << c.hard_limit;
    }
}

TEST(FullTextSearchArgs, FirstCallFieldsInWireOrder)
{
    struct Case {
        const char* what;
        std::string wire;
        bool ok;
        std::string shown;  // page_size|cache_size|search_string|start_row|count
    };
    // Takes 20 bytes: two integers, the text length and 6 characters padded to 8. At 4 bytes or
    // more per record type a count of 1 fits, but a count of 6 would need 24 and is refused.
    const std::string target(XdrWriter().i32(31).i32(1).string("Defect").bytes());
    const Case cases[] = {
        {"no record type", XdrWriter().i32(10).i32(0).string("crash").i32(1).i32(0).bytes(), true, "10|0|crash|1|0"},
        {"one record type", XdrWriter().i32(0).i32(50).string("a b").i32(25).i32(1).raw(target).bytes(), true,
         "0|50|a b|25|1"},
        {"negative count", XdrWriter().i32(10).i32(0).string("x").i32(1).i32(-1).bytes(), false, ""},
        {"count past the limit", XdrWriter().i32(10).i32(0).string("x").i32(1).i32(4097).bytes(), false, ""},
        {"count past the request", XdrWriter().i32(10).i32(0).string("x").i32(1).i32(6).raw(target).bytes(), false,
         ""},
        {"cut before start_row", XdrWriter().i32(10).i32(0).string("x").bytes(), false, ""},
    };
    for (const Case& c : cases) {
        ZrRpc::ExecuteFullTextSearchArgs args;
        // The decoder stops after the count, so in the case with one record type the target is
        // still unread when it succeeds.
        bool ok = decode_with(c.wire, [&](XDR* xdrs) { return args.xdr_search_fields(xdrs); });
        EXPECT_EQ(ok, c.ok) << c.what;
        // A failed decode can leave some fields already set, so the values are compared only after
        // a success.
        if (c.ok) {
            EXPECT_EQ(std::to_string(args.page_size()) + "|" + std::to_string(args.cache_size()) + "|" +
                          utf8_text(args.search_string()) + "|" + std::to_string(args.start_row()) + "|" +
                          std::to_string(args.rec_type_count()),
                      c.shown)
                << c.what;
        }
    }
}

}  // namespace
