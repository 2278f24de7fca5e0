/*
 * Guards the message table against drift between positions, printed ids and constants, and checks
 * that messages come out right once arguments are filled in. It also covers two library-wide
 * facilities, the Xerces startup and the version line.
 */
#include "lib/keshxml/keshxml_catalog.h"

#include <cstdio>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "lib/keshxml/keshxml_verid.h"
#include "lib/keshxml/xerces_startup.h"
#include "lib/pellutil/umessage.h"

namespace Kesh {
namespace {

TEST(KeshxmlCatalog, EntriesAreNumberedInOrder) {
  EXPECT_STREQ(keshxml_catalog[0], "keshxml 33");
  for (int i = 1; i <= 33; ++i) {
    char id[32];
    // The id is derived from the index: 1 gives "TXLSV0672E " and 33 gives "TXLSV0704E ". Each is
    // 11 characters long with its trailing space, hence the substr() length below.
    std::snprintf(id, sizeof id, "TXLSV%04dE ", 671 + i);
    EXPECT_EQ(std::string(keshxml_catalog[i]).substr(0, 11), id) << i;
  }
  // Pinning the first and last constants ties the numbering to the table at both ends.
  EXPECT_EQ(KESHXML_MSG_XERCES_INIT_FAILED, 1);
  EXPECT_EQ(KESHXML_MSG_SAX_SCANNER_ERROR, 33);
}

TEST(KeshxmlCatalog, MessagesFormatWithTheirArguments) {
  using Arg = UMessage::Arg;
  struct Case {
    UMessage message;
    std::string text;
  };
  // Argument types follow the placeholders: int for %d, long for the %ld line and column.
  const Case cases[] = {
      {UMessage(keshxml_catalog, KESHXML_MSG_XERCES_INIT_FAILED),
       "TXLSV0672E Unable to initialize Xerces-c."},
      {UMessage(keshxml_catalog, KESHXML_MSG_XERCES_XML_EXCEPTION, Arg(7), Arg(1234), Arg("no memory")),
       "TXLSV0673E Xerces XMLException: code: 7, line: 1234, msg: no memory."},
      {UMessage(keshxml_catalog, KESHXML_MSG_XERCES_DOM_EXCEPTION, Arg(3), Arg("bad node")),
       "TXLSV0674E Xerces DOMException: code: 3, msg: bad node."},
      {UMessage(keshxml_catalog, KESHXML_MSG_XERCES_SAX_PARSE_EXCEPTION, Arg(12L), Arg(40L), Arg("oops")),
       "TXLSV0675E Xerces SAXParseException: line: 12, column: 40, msg: oops."},
      {UMessage(keshxml_catalog, KESHXML_MSG_OP_CHECK_IS_NIL), "TXLSV0683E Elem::check_is_nil()"},
      {UMessage(keshxml_catalog, KESHXML_MSG_SAX_SCANNER_ERROR, Arg("scanner text")),
       "TXLSV0704E scanner text"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.message.message_string().utf8_str().std_str(), c.text);
  }
}

// The test makes no startup call of its own, so Xerces must be ready without one.
TEST(KeshxmlLibrary, XercesIsReadyOnceLoaded) { EXPECT_TRUE(xerces_startup_ready()); }

TEST(KeshxmlLibrary, VersionLine) {
  char line[256];
  const int length = libkeshxml_sprint_verid(line, sizeof line);
  // Ends the test on an empty result, since the checks below index from the end of the text.
  ASSERT_GT(length, 0);
  const std::string text(line);
  // The returned length counts the characters without the terminating NUL.
  EXPECT_EQ(static_cast<int>(text.size()), length);
  // The name is padded with blanks to 34 columns: 10 letters and 24 spaces.
  EXPECT_EQ(text.substr(0, 34), "libkeshxml                        ");
  EXPECT_EQ(text.back(), '\n');
  EXPECT_NE(text.find(" ("), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 2), ")\n");
}

}  // namespace
}  // namespace Kesh
