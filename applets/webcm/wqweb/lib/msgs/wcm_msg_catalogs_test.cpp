/*
 * Checks the six message catalogues against expected values written out by hand. One test walks
 * each whole table for its names, counts and number order, a second compares chosen texts at their
 * indexes, and a third formats the one text that takes a 64-bit value. Since code picks texts by
 * index, a lost or doubled entry would silently give callers the wrong message, and these tables
 * are what notices it.
 */
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "applets/webcm/wqweb/lib/msgs/ireq_lib_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wcm_common_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_lib_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_prop_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqw_rpcs_msgs.h"
#include "applets/webcm/wqweb/lib/msgs/wqweb_msgs.h"

namespace {

// Expected header of one catalogue record, with the first and last message number standing for the
// range.
struct CatalogueCase {
  const imsg_catalogue_t* table;
  const char* library;
  const char* catalogue;
  uint16_t facility;
  uint16_t count;
  uint16_t first_id;
  uint16_t last_id;
};

// Counts and last numbers differ where numbers are skipped: "wqweb" has 105 texts but ends at
// number 117, while "wcm_common" has 27 and ends at 27.
TEST(WcmMsgCatalogs, RecordsHoldTheirCountsAndAscendingIds) {
  const CatalogueCase cases[] = {
      {_wcm_lib_msg_table_adr(), "lib_wqweb", "wcm_common", 100, 27, 1, 27},
      {_wqweb_lib_msg_table_adr(), "lib_wqweb", "wqweb", 2, 105, 1, 117},
      {_wqw_lib_lib_msg_table_adr(), "lib_wqweb", "wqw_lib", 1, 254, 2, 281},
      {_ireq_lib_libireq_msg_table_adr(), "libireq_lib", "ireq_lib", 1, 12, 2, 13},
      {_wqw_rpcs_lib_msg_table_adr(), "rpcs_lib", "wqw_rpcs", 1, 190, 1, 203},
      {_wqw_prop_lib_msg_table_adr(), "props_lib", "wqw_prop", 1, 3, 1, 4},
  };
  for (const CatalogueCase& c : cases) {
    SCOPED_TRACE(c.catalogue);
    ASSERT_NE(c.table, nullptr);
    EXPECT_STREQ(c.table->library, c.library);
    EXPECT_STREQ(c.table->catalogue, c.catalogue);
    EXPECT_EQ(c.table->facility, c.facility);
    // Ends the test on a wrong count, because the reads below use the expected count as the bound
    // of both arrays.
    ASSERT_EQ(c.table->count, c.count);
    EXPECT_EQ(c.table->ids[0], c.first_id);
    EXPECT_EQ(c.table->ids[c.count - 1], c.last_id);
    for (unsigned i = 0; i < c.count; ++i) {
      ASSERT_NE(c.table->texts[i], nullptr) << i;
      // An array with fewer initializers than its size would be filled up with null pointers,
      // which the line above catches; this one catches empty texts.
      EXPECT_NE(c.table->texts[i][0], '\0') << i;
      if (i > 0) {
        // Strictly ascending, so a repeated number fails as well as a misplaced one. With the
        // first and last number fixed above, the rest must lie between them.
        EXPECT_LT(c.table->ids[i - 1], c.table->ids[i]) << i;
      }
    }
  }
}

// One text expected at an index, together with the message number that stands at the same index.
struct TextCase {
  const imsg_catalogue_t* table;
  unsigned index;
  uint16_t id;
  const char* text;
};

// The last text of each catalogue is among the samples, so a shift anywhere before it shows up.
// The comparison is byte for byte, and line breaks and spacing inside a text count too.
TEST(WcmMsgCatalogs, TextsStandAtTheirIndexes) {
  const TextCase cases[] = {
      {_wcm_lib_msg_table_adr(), 0, 1,
       "The internal operation \"%s\" failed. Please contact Wiqmar customer support.\n"},
      {_wcm_lib_msg_table_adr(), 26, 27, "Unable to rename session data file \"%s\": %s.\n"},
      {_wqweb_lib_msg_table_adr(), 65, 76, "Unrecognized RPC request: rpc=\"%s\"\n"},
      {_wqweb_lib_msg_table_adr(), 97, 109, "There was an unspecified error in the CGI request.\n"},
      {_wqweb_lib_msg_table_adr(), 104, 117, "Unable to login to Zelvor: user canceled login operation.\n"},
      {_wqw_lib_lib_msg_table_adr(), 46, 49, "An invalid argument was used for \"%s\"\n"},
      {_wqw_lib_lib_msg_table_adr(), 49, 52, "The internal operation \"%s\" failed.\n"},
      {_wqw_lib_lib_msg_table_adr(), 69, 86, "Unable to set identity for user \"%s\" (uid %ul, gid %ul):\n"},
      {_wqw_lib_lib_msg_table_adr(), 176, 196, "Malformed Request Args: premature end of arg list.\n"},
      {_wqw_lib_lib_msg_table_adr(), 251, 276,
       "\nThe following load rules have been invalidated and removed from the config spec: \"%s\". \nA "
       "manual "
       "update of the view will be needed.\n"},
      {_wqw_lib_lib_msg_table_adr(), 253, 281, "Entry name %s already exists.\n"},
      {_ireq_lib_libireq_msg_table_adr(), 0, 2,
       "Client message had wrong sequence id: Expected %s received %s\n"},
      {_ireq_lib_libireq_msg_table_adr(), 11, 13,
       "Error allocating or serializing request message for transmission\n"},
      {_wqw_rpcs_lib_msg_table_adr(), 0, 1, "An invalid argument was used for \"%s\"\n"},
      {_wqw_rpcs_lib_msg_table_adr(), 7, 9, "Unable to get the view tag name for \"%s\": %s\n"},
      {_wqw_rpcs_lib_msg_table_adr(), 43, 50, "Unable to commit item \"%s\" \"%s\"\n."},
      {_wqw_rpcs_lib_msg_table_adr(), 46, 53, "The checkout's predecessor (dbid %d) no longer exists.\n"},
      {_wqw_rpcs_lib_msg_table_adr(), 80, 88,
       "There is a deliver in progress from your source stream.\nThe target view is \"%s\",\nwhich is "
       "different than your current target view \"%s\".\n You will need to either cancel or complete "
       "that\ndeliver before continuing.\n"},
      {_wqw_rpcs_lib_msg_table_adr(), 121, 133, "Invalid value specified for globalness : %d.\n"},
      {_wqw_rpcs_lib_msg_table_adr(), 140, 152, "Cannot create temporary view"},
      {_wqw_rpcs_lib_msg_table_adr(), 158, 170, "Cannot get information (%s) for type \"%s\"."},
      {_wqw_rpcs_lib_msg_table_adr(), 189, 203,
       "Cannot checkout element \"%s\" - branch type is not mastered locally: %s\n"},
      {_wqw_prop_lib_msg_table_adr(), 0, 1, "Invalid request: \"%s\" is missing argument: \"%s\".\n"},
      {_wqw_prop_lib_msg_table_adr(), 1, 2, "Unsupported resource type: \"%s\".\n"},
      {_wqw_prop_lib_msg_table_adr(), 2, 4,
       "Could not retrieve root directory element for component: \"%s\".\n"},
  };
  for (const TextCase& c : cases) {
    // Names the failing row by catalogue and index, for example "wqweb 65".
    SCOPED_TRACE(std::string(c.table->catalogue) + " " + std::to_string(c.index));
    ASSERT_LT(c.index, c.table->count);
    // Text and number sit in separate arrays, so both are checked at the index. In "wqweb" index
    // 65 has number 76; without gaps it would be 66.
    EXPECT_EQ(c.table->ids[c.index], c.id);
    EXPECT_STREQ(c.table->texts[c.index], c.text);
  }
}

// The one text that held a Windows-only conversion takes a 64-bit value and writes its plain digits.
TEST(WcmMsgCatalogs, PrematureEofTextFormatsA64BitCount) {
  const imsg_catalogue_t* t = _wqw_lib_lib_msg_table_adr();
  // Pins the entry first, so that a shifted table is reported here and not just as a strange
  // formatted text.
  EXPECT_EQ(t->ids[219], 239);
  char out[200];
  // 5000000000 is above 4294967295, the largest unsigned 32-bit value, so a narrower conversion
  // could not print it. The cast fixes the argument's width, which a variadic call does not adjust
  // to the format.
  std::snprintf(out, sizeof out, t->texts[219], "a.c", static_cast<int64_t>(5000000000LL));
  EXPECT_STREQ(out, "Premature EOF reading \"a.c\": tried reading 5000000000 bytes\n");
}

}  // namespace
