/*
 * Checks the text functions behind the attachment look-ups: splitting an entry, reading its
 * numbers and matching stored names. Each test walks a table of cases and needs neither a record
 * nor a session, and each check prints its case's text on failure, so one run shows every case
 * that breaks.
 */
#include "server/tav/zrrpc/records/attachment_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

namespace {

using ZrRpc::utext;
using ZrRpc::utf8_text;

TEST(AttachmentEntry, SplitsIntoDbidStoredNameSizeAndDescription) {
  struct Case {
    const char* what;
    const char* entry;
    const char* dbid;
    const char* stored_name;
    const char* size;
    bool has_description;
    const char* description;
  };
  const Case cases[] = {
      {"path and two-line description", "12\nC:\\logs\\crash.log\n345\nfirst line\nsecond line", "12",
       "C:\\logs\\crash.log", "345", true, "first line\nsecond line"},
      {"empty size", "7\nnotes.txt\n\nkept", "7", "notes.txt", "", true, "kept"},
      {"no third line feed", "7\nnotes.txt\n99", "7", "notes.txt", "99", false, ""},
      {"empty description", "3\na.bin\n16\n", "3", "a.bin", "16", true, ""},
      {"dbid alone", "5", "5", "", "", false, ""},
  };
  for (const Case& c : cases) {
    ZrRpc::AttachmentEntry parts = ZrRpc::split_attachment_entry(utext(c.entry));
    EXPECT_EQ(utf8_text(parts.dbid_text), c.dbid) << c.what;
    EXPECT_EQ(utf8_text(parts.stored_name), c.stored_name) << c.what;
    EXPECT_EQ(utf8_text(parts.size_text), c.size) << c.what;
    EXPECT_EQ(parts.has_description, c.has_description) << c.what;
    EXPECT_EQ(utf8_text(parts.description), c.description) << c.what;
  }
}

TEST(AttachmentEntry, NumbersAndStoredNames) {
  struct Number {
    const char* text;
    bool ok;
    int value;
  };
  // White space is accepted before the digits but not after them, and a sign is refused either
  // way. The last two cases sit on both sides of the int limit.
  const Number numbers[] = {
      {"7", true, 7},           {" 12", true, 12}, {"", false, 0},   {"12x", false, 0},
      {"12 ", false, 0},        {"-5", false, 0},  {"+5", false, 0}, {"2147483647", true, 2147483647},
      {"2147483648", false, 0},
  };
  for (const Number& n : numbers) {
    // No case expects -1, so a success that forgot to store the number would show in the
    // comparison below.
    int value = -1;
    EXPECT_EQ(ZrRpc::parse_entry_number(utext(n.text), &value), n.ok) << n.text;
    if (n.ok) {
      EXPECT_EQ(value, n.value) << n.text;
    }
  }

  struct Name {
    const char* stored;
    const char* wanted;
    bool matches;
  };
  // The wanted name may hold a directory itself: in the last case the tail looked for is
  // "\logs\crash.log", which the stored path ends in.
  const Name names[] = {
      {"crash.log", "crash.log", true},
      {"C:\\logs\\crash.log", "crash.log", true},
      {"C:\\logs\\mycrash.log", "crash.log", false},  // only the tail of the file name
      {"logs/crash.log", "crash.log", false},         // the separator of stored paths is the backslash
      {"crash.log", "Crash.log", false},
      {"C:\\logs\\crash.log", "logs\\crash.log", true},
  };
  for (const Name& n : names) {
    EXPECT_EQ(ZrRpc::stored_name_matches(utext(n.stored), utext(n.wanted)), n.matches) << n.stored;
  }
}

}  // namespace
