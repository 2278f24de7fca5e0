// The file written for a report format's download, against the sample installation.
#include "server/tav/zrrpc/records/content_file.h"

#include "server/tav/zrrpc/query/workspace_buckets.h"
#include "server/tav/zrrpc/records/attachment_test_support.h"
#include "server/tav/zrrpc/ustring_text.h"

#include <sys/stat.h>
#include <unistd.h>
#include <memory>
#include <string>

#include "lib/pellutil/tav_exception.h"

namespace {

using ZrRpc::utf8_text;

class ReportFormatFile : public zrrpc_test::SampleAttachments {};

// Takes both sources of a document, a workspace item and raw layout bytes, through the same
// sequence of write, read back and delete.
TEST_F(ReportFormatFile, WritesTheDocumentIntoATemporaryFileThatDeleteRemoves) {
  AdBucketPtr summary;
  ZrRpc::find_bucket_by_path(ad_, ZrRpc::utext("Public Queries/Reports/Defect Summary"), summary);
  ASSERT_TRUE(summary);
  // The zero byte and 0xfe show that the layout is handled as counted bytes: a copy that stopped
  // at the zero would keep 5 of the 7.
  const unsigned char layout[] = {'%', 'i', 'd', '%', '\n', 0, 0xfe};

  struct Case {
    const char* what;
    // Held by pointer because a ContentFile cannot be copied.
    std::unique_ptr<ZrRpc::ContentFile> file;
    std::string content;
  };
  Case cases[] = {
      {"stored item", std::make_unique<ZrRpc::ContentFile>(summary),
       "Headline: %Headline%\nPriority: %Priority%\n"},
      {"layout of an item not stored yet", std::make_unique<ZrRpc::ContentFile>(layout, 7),
       std::string(reinterpret_cast<const char*>(layout), 7)},
  };
  for (Case& c : cases) {
    c.file->write_report();
    const std::string path = utf8_text(c.file->path());
    EXPECT_EQ(zrrpc_test::read_file(path), c.content) << c.what;
    c.file->delete_tmp_file();
    EXPECT_FALSE(zrrpc_test::file_exists(path)) << c.what;
    // Asking for the path after a delete makes another temporary file, which is why a second
    // delete follows.
    EXPECT_FALSE(c.file->path().empty()) << c.what << ": a new file on the next use";
    c.file->delete_tmp_file();
  }
  EXPECT_EQ(cases[0].file->source().get(), summary.get());
}

TEST_F(ReportFormatFile, FailuresNameTheReportFormat) {
  AdBucketPtr report;
  ZrRpc::find_bucket_by_path(ad_, ZrRpc::utext("Public Queries/Reports/Open Defects Report"), report);
  ASSERT_TRUE(report);
  const unsigned char layout[] = {'x'};
  struct Case {
    const char* what;
    std::unique_ptr<ZrRpc::ContentFile> file;
  };
  // Four ways to have no document. In the last two, a length of 0 or a null pointer leaves the
  // content empty, yet the object still counts as built from a layout, so write_report does not
  // turn to the source.
  Case without_document[] = {
      {"a report, not a report format", std::make_unique<ZrRpc::ContentFile>(report)},
      {"no item", std::make_unique<ZrRpc::ContentFile>(AdBucketPtr())},
      {"an empty layout", std::make_unique<ZrRpc::ContentFile>(layout, 0)},
      {"no layout", std::make_unique<ZrRpc::ContentFile>(nullptr, 5)},
  };
  for (Case& c : without_document) {
    try {
      c.file->write_report();
      ADD_FAILURE() << c.what;
    } catch (const Kesh::TAVException& e) {
      EXPECT_EQ(e.tav_reason_code(), 71) << c.what;
      EXPECT_EQ(utf8_text(e.msg()), "TXLSV0860E Report Format has no definition.") << c.what;
    }
    // write_report raises before it asks for the path, so no file has been made and this delete
    // has nothing to remove.
    c.file->delete_tmp_file();
  }

  // A file that cannot be written: a folder stands where the temporary file was made.
  ZrRpc::ContentFile blocked(layout, 1);
  // Asking for the path first makes the file and fixes its name, so a folder can take its place
  // before write_report uses the same path.
  const std::string path = utf8_text(blocked.path());
  ASSERT_EQ(unlink(path.c_str()), 0);
  ASSERT_EQ(mkdir(path.c_str(), 0700), 0);
  try {
    blocked.write_report();
    ADD_FAILURE() << "written into a folder";
  } catch (const Kesh::TAVException& e) {
    EXPECT_EQ(e.tav_reason_code(), 71);
    const std::string message = utf8_text(e.msg());
    // Finding the text at position 0 checks only the start of the message; whatever follows the
    // path is not compared.
    EXPECT_EQ(message.rfind("TXLSV0861E Report Format could not be written: cannot open " + path, 0), 0u)
        << message;
    EXPECT_EQ(message.back(), '.');
  }
  // The test made the folder, so it removes it itself before the ContentFile forgets the path.
  rmdir(path.c_str());
  blocked.delete_tmp_file();
}

}  // namespace
