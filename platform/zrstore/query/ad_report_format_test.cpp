/*
 * Checks both directions of a report format: which workspace items yield a document, and what
 * reaches the disk when one is written. The first test looks items up in a sample store through a
 * logged-on session; the second needs only a temporary home, because a document can be built
 * straight from bytes.
 */
#include "platform/zrstore/query/ad_report_format.h"

#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/ad_workspace.h"
#include "platform/zrstore/zr_exceptions.h"
#include "platform/zrstore/zr_types.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace zrstore {
namespace {

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(AdReportFormat, DocumentsOfReportFormatItemsOnly) {
  SampleHome home;
  ZRSmartPtr<ZRSession> session = sample_logon(u"alice");
  AdSessionPtr s = session->GetReal();
  AdBucketPtr top = GetTopWorkspaceFolder(s, zr_folder_type::kPublic, 0);
  struct Case {
    const char16_t* path;
    bool has_document;
  };
  // One item that holds a document, then three that must give an empty handle rather than throw.
  const Case cases[] = {
      {u"Reports/Defect Summary", true},
      {u"Reports/Open Defects Report", false},
      {u"All Defects", false},
      {u"Reports", false},
  };
  for (const Case& c : cases) {
    AdBucketPtr bucket = s->GetWorkspaceMgr()->LookupBucketByPath(top, c.path);
    ASSERT_NE(bucket, nullptr);
    AdReportFormatPtr document = GetReportFormat(bucket);
    EXPECT_EQ(document != nullptr, c.has_document);
    if (document) {
      EXPECT_EQ(document->GetContent(), bucket->GetContent());
    }
  }
  // A null item is an error, unlike an item of the wrong type.
  EXPECT_THROW(GetReportFormat(AdBucketPtr()), PaMsgException);
}

TEST(AdReportFormat, WritesItsBytesOrSaysWhyNot) {
  TestHome home;
  // The explicit length of 23 keeps the zero byte and the 0xff after it; without it the string
  // would end after the line feed, at 21 bytes, and binary content would go untested.
  const std::string bytes("Headline: %Headline%\n\0\xff", 23);
  AdReportFormat document(std::vector<unsigned char>(bytes.begin(), bytes.end()));
  const std::string path = home.path() + "/format.txt";
  {
    std::ofstream old(path);
    // Longer than the 23 new bytes, so a write that did not truncate the file would leave a tail
    // and fail the comparison.
    old << "an older and much longer content that the write replaces";
  }
  // Starts non-empty to prove that a successful write clears the caller's text.
  std::u16string error = u"left over";
  document.WriteReportFile(std::u16string(path.begin(), path.end()), error);
  EXPECT_EQ(error, u"");
  EXPECT_EQ(read_file(path), bytes);

  const std::string missing = home.path() + "/no-such-folder/format.txt";
  document.WriteReportFile(std::u16string(missing.begin(), missing.end()), error);
  EXPECT_NE(error.find(u"cannot open"), std::u16string::npos);
  document.WriteReportFile(u"", error);
  EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace zrstore
