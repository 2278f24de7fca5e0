/*
 * Compares three message catalogues with counts, ids and texts written out here, so a dropped,
 * shifted or altered entry shows up as a failure. The first test walks every table in index order
 * and checks the id sequence, while the second compares chosen texts in full. Both read the tables
 * directly, so nothing is formatted or printed.
 */
#include "lib/mgrs/compare_merge/ddiff_catalogue.h"
#include "lib/mgrs/compare_merge/ks_codeset_catalogue.h"
#include "lib/mgrs/text_file_delta/vexdel_catalogue.h"

#include <gtest/gtest.h>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct catalogue_case {
  const char* name;
  int count;
  const char* const* texts;
  const unsigned short* ids;
  // Where the ids skip: every id is the previous one plus 1, except after these indexes.
  std::vector<std::pair<int, int>> jumps;  // (index, id there)
};

TEST(MgrsCatalogue, CountsAndIdsAsTheDefinitionGivesThem) {
  const catalogue_case cases[] = {
      {"vexdel",
       vexdel_catalogue_count,
       vexdel_catalogue_texts,
       vexdel_catalogue_ids,
       {{12, 20}, {21, 30}, {53, 63}}},
      {"ddiff", ddiff_catalogue_count, ddiff_catalogue_texts, ddiff_catalogue_ids, {{13, 15}}},
      {"ks_codeset", ks_codeset_catalogue_count, ks_codeset_catalogue_texts, ks_codeset_catalogue_ids, {}},
  };
  // The loop below takes its bounds from these same constants, so only the literal numbers here
  // can notice a changed count.
  EXPECT_EQ(vexdel_catalogue_count, 54);
  EXPECT_EQ(ddiff_catalogue_count, 14);
  EXPECT_EQ(ks_codeset_catalogue_count, 11);
  for (const catalogue_case& c : cases) {
    EXPECT_EQ(c.ids[0], 1) << c.name;
    for (int i = 0; i < c.count; ++i) {
      // Stops the test on a null entry, because strlen on the next line would read through it.
      ASSERT_NE(c.texts[i], nullptr) << c.name << " " << i;
      EXPECT_GT(std::strlen(c.texts[i]), 0u) << c.name << " " << i;
      if (i == 0) continue;
      // In "vexdel", index 11 has id 12, so index 12 would be 13, but the jump {12, 20} makes it
      // 20; index 13 then continues from there with 21.
      int expected = c.ids[i - 1] + 1;
      for (const auto& jump : c.jumps) {
        if (jump.first == i) expected = jump.second;
      }
      EXPECT_EQ(c.ids[i], expected) << c.name << " " << i;
    }
  }
}

TEST(MgrsCatalogue, TextsKeepTheirEscapesByteForByte) {
  struct row {
    const char* const* texts;
    int index;
    const char* text;
  };
  // The literals are split after \x01 because a hex escape takes in every hex digit that follows:
  // joined to "1BA", it would no longer be the byte 1.
  const row rows[] = {
      {vexdel_catalogue_texts, 0, "Unable to open file \"%s\": %s\n"},
      {vexdel_catalogue_texts, 7, "\"%s\" is not a 'text file': it contains a '\\000'.\n"},
      {vexdel_catalogue_texts, 22,
       "*** \x01\x01"
       "1BAutomatic:\x01\x01"
       "0B "},
      {vexdel_catalogue_texts, 42, "%s line %ld: Unprintable character found in text: '\\%03o'\n"},
      {vexdel_catalogue_texts, 53,
       "\"%s\":  Offset calculated for nul character is greater than file size.\n"},
      {ddiff_catalogue_texts, 9,
       "*** \x01\x01"
       "1BAborting...\x01\x01"
       "0B\n"},
      {ddiff_catalogue_texts, 13,
       "Directory has multiple names for the same object--merges must be carefully inspected because "
       "automatic "
       "decisions are not reliable.\n"},
      {ks_codeset_catalogue_texts, 4,
       "Creating converter failed.  Cannot continue.  Please report this error code (0x%081X)\n"},
  };
  // Wrapping both sides in std::string compares characters; two bare pointers would compare
  // addresses.
  for (const row& r : rows) EXPECT_EQ(std::string(r.texts[r.index]), std::string(r.text)) << r.index;
}

}  // namespace
