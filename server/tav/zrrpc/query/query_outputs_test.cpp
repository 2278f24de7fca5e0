// Query outputs through the real program: stored charts as PNG and JPEG images, result files, their chunk
// streams and refusals, and the temporary files they leave (none).
#include "server/tav/zrrpc/property_test_support.h"
#include "server/tav/zrrpc/query/query_page_test_support.h"
#include "server/tav/zrrpc/sample_server_test_support.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <sstream>
#include <string>
#include <vector>

#include "lib/pellutil/selector.h"
#include "lib/pellutil/xmltag.h"
#include "server/tav/zrrpc/object_model_text.h"
#include "server/tav/zrrpc/ustring_text.h"

using zrrpc_test::Page;
using zrrpc_test::RpcConnection;
using zrrpc_test::RpcReply;
using zrrpc_test::XdrWriter;
using T = Kesh::XmlTag;

namespace {

constexpr uint32_t kProcExecuteQuery = 7;
// Four zero bytes, found in place of a 16-byte handle when there is no further page to ask for.
// Charts and result files are expected to end this way.
const std::string kNullHandle(4, '\0');

std::string ns(T::Id tag) { return ZrRpc::utf8_text(T::lookup(tag).ns()); }

// Wraps the options in the request's root element. With an empty inner text the stored query runs
// plainly and answers rows.
std::string document(const std::string& inner) {
  return "<CTG:execute-query xmlns:CTG=\"" + ns(T::CTG_DEFINITION) + "\">" + inner + "</CTG:execute-query>";
}

// `more` is put in unescaped after the height, so it must be finished XML in the CTG namespace.
std::string chart_options(const std::string& format, int width, int height, const std::string& more = "") {
  return "<CTG:chart-options><CTG:image-format>CTG:" + format + "</CTG:image-format><CTG:width>" +
         std::to_string(width) + "</CTG:width><CTG:height>" + std::to_string(height) + "</CTG:height>" +
         more + "</CTG:chart-options>";
}

// An empty delimiter leaves the element out altogether, which is how the tests ask for the
// default, a tab.
std::string file_options(const std::string& delimiter) {
  return "<CTG:return-as-file/><CTG:result-set-options>" +
         (delimiter.empty() ? std::string() : "<CTG:delimiter>" + delimiter + "</CTG:delimiter>") +
         "</CTG:result-set-options>";
}

// Reads four bytes from `at`, which the caller must know to be there. The cast matters from 0x80
// up: a height of 200 ends in 0xC8, which as a signed char would extend to 0xFFFFFFC8 and spoil
// the upper bytes. For 320 the bytes 00 00 01 40 give (1 << 8) | 0x40.
uint32_t big_endian(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i) v = (v << 8) | static_cast<unsigned char>(bytes[at + i]);
  return v;
}

// Runs a tool of the image libraries over the bytes written to a scratch file; answers its exit status, and
// its standard output in `output`.
int run_tool(std::vector<std::string> argv, const std::string& bytes, const std::string& scratch,
             std::string& output) {
  {
    // The inner block closes the stream, so the bytes are flushed to disk before the tool opens
    // the file.
    std::ofstream out(scratch, std::ios::binary);
    out << bytes;
  }
  // The path goes last, after the tool's options; argv is a copy, so the caller's list is
  // unchanged.
  argv.push_back(scratch);
  int status = -1;
  output = zrrpc_test::run_and_capture(argv, status);
  return status;
}

// Splits at line ends and drops them. A final line end adds no empty line: "a\nb\n" gives two
// lines, so the count can be compared with header plus rows.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One server process serves the whole suite, while each test has its own connection. A test must
// log on, usually through alice(), before it sends a query, because that is what opens the
// connection.
class QueryOutputsOverTheWire : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new zrrpc_test::TempDir("zrrpc-outputs");
    // All three variables point to the suite's directory, so temporary files the server makes
    // through them land where the tests count them. The directory has to exist first.
    server_ = new zrrpc_test::SampleServerProcess(
        {"TZ=UTC", "TMPDIR=" + temp_->path(), "TMP=" + temp_->path(), "TEMP=" + temp_->path()});
    EXPECT_TRUE(server_->started()) << server_->standard_error();
  }

  static void TearDownTestSuite() {
    // The server goes before the directory it was given for its temporary files.
    delete server_;
    delete temp_;
  }

  // Logs on over the connection and answers the session's 16 handle bytes.
  static std::string login(RpcConnection& connection, uint32_t& xid, const std::string& repository,
                           const std::string& user) {
    EXPECT_TRUE(connection.connect_to("127.0.0.1", server_->port()));
    // The xid is taken by reference and raised before use, so later calls on the same connection
    // go on with new numbers.
    const std::string handle =
        zrrpc_test::login_handle(connection, ++xid, {repository, user, "sample-" + user});
    EXPECT_EQ(handle.size(), 16u) << user;
    return handle;
  }

  // Static, with connection and xid passed in, so that threads can use it with their own instead
  // of the fixture's.
  static Page query(RpcConnection& connection, uint32_t& xid, const std::string& session, int32_t chunk,
                    const std::string& stored, const std::string& request) {
    XdrWriter w;
    w.u32(0).raw(zrrpc_test::handle_of(session)).string("en_US").i32(7);
    // The second boolean tells that a target follows, here the stored query's name. The test with
    // an inline definition sends false and goes straight on to the request text.
    w.i32(chunk).boolean(false).boolean(true).raw(zrrpc_test::target_by_names(36, {stored})).string(request);
    RpcReply reply;
    EXPECT_TRUE(connection.call(++xid, kProcExecuteQuery, w.bytes(), reply));
    // Refusals are expected inside the page's results, so the RPC call itself has to succeed even
    // for a bad request.
    EXPECT_EQ(reply.accept_stat, zrrpc_test::SUCCESS);
    // A chunk size of 0 or -1 is sent to the server as it is, but the reader is given at least 1.
    Page page = zrrpc_test::read_page(reply.results, chunk > 0 ? chunk : 1);
    EXPECT_TRUE(page.well_formed);
    return page;
  }

  Page query(const std::string& session, int32_t chunk, const std::string& stored,
             const std::string& request) {
    return query(connection_, xid_, session, chunk, stored, request);
  }

  std::string alice() { return login(connection_, xid_, "SAMPL/DEFCT", "alice"); }

  static zrrpc_test::TempDir* temp_;
  static zrrpc_test::SampleServerProcess* server_;
  RpcConnection connection_;
  uint32_t xid_ = 300;
};

zrrpc_test::TempDir* QueryOutputsOverTheWire::temp_ = nullptr;
zrrpc_test::SampleServerProcess* QueryOutputsOverTheWire::server_ = nullptr;

const char kChart[] = "Public Queries/Defects by Priority";
const char kAllDefects[] = "Public Queries/All Defects";

TEST_F(QueryOutputsOverTheWire, ChartsArePngAndJpegImagesInChunks) {
  const std::string session = alice();
  // A directory apart from the server's, so the files written for the image tools do not count as
  // files the server left behind.
  zrrpc_test::TempDir scratch("zrrpc-chart-check");
  std::string output;

  Page png = query(
      session, 1000, kChart,
      document(chart_options("image-format-png", 320, 200, "<CTG:is-interlaced>true</CTG:is-interlaced>")));
  ASSERT_FALSE(png.error) << png.failure.message;
  ASSERT_FALSE(png.tail_error) << png.failure.message;
  EXPECT_FALSE(png.rows_follow);
  // 33 bytes are the 8-byte signature and the whole IHDR chunk (4 length, 4 type, 13 data, 4
  // checksum), so the offsets 16, 20 and 28 read below are within the file.
  ASSERT_GT(png.file.size(), 33u);
  // Starts at 1 because the signature's first byte is 0x89, not a letter.
  EXPECT_EQ(png.file.substr(1, 3), "PNG");
  EXPECT_EQ(big_endian(png.file, 16), 320u);  // IHDR width
  EXPECT_EQ(big_endian(png.file, 20), 200u);  // IHDR height
  EXPECT_EQ(png.file[28], 1) << "Adam7 interlacing";
  // All chunks but the last must be full. Writing i + 1 < size() avoids the wrap of size() - 1
  // when there are none.
  for (size_t i = 0; i + 1 < png.chunks.size(); ++i) EXPECT_EQ(png.chunks[i], 1000);
  // The last one must be strictly shorter: sizes of 1000, 1000 and 400 pass, 1000 and 1000 do not.
  EXPECT_LT(png.chunks.back(), 1000);
  EXPECT_EQ(png.handle, kNullHandle);
  // The header checks above see only the first bytes; the tool reads the image through, so chunks
  // lost or joined in the wrong order show here.
  EXPECT_EQ(run_tool({"pngfix"}, png.file, scratch.path() + "/chart.png", output), 0) << output;

  Page jpeg = query(
      session, 512, kChart,
      document(chart_options("image-format-jpeg", 240, 160,
                             "<CTG:quality>60</CTG:quality><CTG:is-progressive>true</CTG:is-progressive>"
                             "<CTG:is-grey-scaled>true</CTG:is-grey-scaled>")));
  ASSERT_FALSE(jpeg.tail_error) << jpeg.failure.message;
  ASSERT_GT(jpeg.file.size(), 2u);
  // The JPEG start-of-image marker.
  EXPECT_EQ(jpeg.file.substr(0, 2), "\xFF\xD8");
  EXPECT_EQ(jpeg.handle, kNullHandle);
  EXPECT_EQ(
      run_tool({"djpeg", "-pnm", "-outfile", "/dev/null"}, jpeg.file, scratch.path() + "/chart.jpg", output),
      0)
      << output;
  // A grey PGM of the asked size.
  EXPECT_EQ(run_tool({"djpeg", "-pnm"}, jpeg.file, scratch.path() + "/chart2.jpg", output), 0);
  // P5 is the binary grey format; a colour image would come out as P6.
  EXPECT_EQ(output.substr(0, 2), "P5");
  EXPECT_NE(output.find("240 160"), std::string::npos);
  EXPECT_EQ(zrrpc_test::temporary_names(temp_->path()).size(), 0u);
}

TEST_F(QueryOutputsOverTheWire, TwoClientsDrawChartsAtOnce) {
  // Each client has its own connection and xid counter (from 710 for width 210, from 730 for 230),
  // so the threads share only the server. A failed or too short answer gives 0, which matches
  // neither width.
  const auto draw = [](int width) {
    RpcConnection connection;
    uint32_t xid = 500 + static_cast<uint32_t>(width);
    const std::string session = login(connection, xid, "SAMPL/DEFCT", "alice");
    Page page =
        query(connection, xid, session, 700, kChart, document(chart_options("image-format-png", width, 90)));
    return page.tail_error || page.file.size() < 24 ? 0u : big_endian(page.file, 16);
  };
  // The async policy forces a thread for each; the default one may put the work off until get(),
  // and the two would run in turn. Different widths show if one client received the other's image.
  std::future<uint32_t> first = std::async(std::launch::async, draw, 210);
  std::future<uint32_t> second = std::async(std::launch::async, draw, 230);
  EXPECT_EQ(first.get(), 210u);
  EXPECT_EQ(second.get(), 230u);
}

TEST_F(QueryOutputsOverTheWire, RefusedChartsAndFilesLeaveNoFile) {
  const std::string session = alice();
  struct Case {
    const char* what;
    int32_t chunk;
    std::string request;
    int32_t reason;
    std::string message;
  };
  // The limit is tried one byte over, at 16777217. Chunk sizes are refused with the same reason
  // and message for charts and files, an oversized side with its own.
  const Case cases[] = {
      {"chunk size 0 for a chart", 0, document(chart_options("image-format-png", 50, 50)), 4, "TXLSV0851E"},
      {"chunk size 0 for a file", 0, document(file_options("")), 4, "TXLSV0851E"},
      {"chunk size -1 for a file", -1, document(file_options("")), 4, "TXLSV0851E"},
      {"chunk size over 16 MiB", 16 * 1024 * 1024 + 1, document(file_options("")), 4, "TXLSV0851E"},
      {"a side too large", 1000, document(chart_options("image-format-png", 5000, 50)), 40, "TXLSV0852E"},
  };
  for (const Case& c : cases) {
    Page page = query(session, c.chunk, kChart, c.request);
    ASSERT_TRUE(page.tail_error) << c.what;
    EXPECT_EQ(page.failure.reason, c.reason) << c.what;
    // Compares only the message's identifier, so the wording after it may differ.
    EXPECT_EQ(page.failure.message.substr(0, c.message.size()), c.message)
        << c.what << ": " << page.failure.message;
    EXPECT_EQ(zrrpc_test::temporary_names(temp_->path()).size(), 0u) << c.what;
  }
}

TEST_F(QueryOutputsOverTheWire, AChartWithoutRowsIsRefusedWithMessage153) {
  const std::string session = alice();
  const auto selector = [](const std::string& name, Kesh::Selector::namespace_t space) {
    return ZrRpc::utf8_text(
        Kesh::Selector(space, ZrRpc::utext(name), Kesh::Selector::DOMAIN_ZR, ZrRpc::utext("SAMPL/DEFCT"))
            .to_string_with_domain());
  };
  const auto field = [&](const std::string& name) {
    return "<CTG:field-path><CTG:field><CTG:definition>" +
           selector("Defect/" + name, Kesh::Selector::NS_FIELD) +
           "</CTG:definition></CTG:field></CTG:field-path>";
  };
  // Written out here because the query is defined in the request itself and needs a second
  // namespace, TEAM, for the record type's reference. The filter asks for a headline that no
  // Defect is meant to have, so the query is valid but yields no rows.
  const std::string request =
      "<CTG:execute-query xmlns:CTG=\"" + ns(T::CTG_DEFINITION) + "\" xmlns:TEAM=\"" + ns(T::TEAM_HREF) +
      "\"><CTG:definition><CTG:primary-record-type><TEAM:href>" +
      selector("Defect", Kesh::Selector::NS_RECORD) +
      "</TEAM:href></CTG:primary-record-type><CTG:display-fields><CTG:column>" + field("Priority") +
      "</CTG:column></CTG:display-fields><CTG:filtering><CTG:comparison-expression><CTG:is-equal/>" +
      field("Headline") +
      "<CTG:constant-value>no such headline</CTG:constant-value></CTG:comparison-expression>"
      "</CTG:filtering></CTG:definition>" +
      chart_options("image-format-png", 100, 100) + "</CTG:execute-query>";
  XdrWriter w;
  w.u32(0).raw(zrrpc_test::handle_of(session)).string("en_US").i32(7);
  w.i32(1000).boolean(false).boolean(false).string(request);
  RpcReply reply;
  ASSERT_TRUE(connection_.call(++xid_, kProcExecuteQuery, w.bytes(), reply));
  Page page = zrrpc_test::read_page(reply.results, 1000);
  EXPECT_TRUE(page.well_formed);
  // The two flags differ on purpose: the page itself is in order, and the refusal comes in its
  // tail, where the chart would have been.
  ASSERT_FALSE(page.error) << page.failure.message;
  ASSERT_TRUE(page.tail_error);
  EXPECT_EQ(page.failure.reason, 17);
  EXPECT_EQ(page.failure.message, "TXLSV1048I The query for the requested chart did not return any data.");
  EXPECT_EQ(zrrpc_test::temporary_names(temp_->path()).size(), 0u);
}

TEST_F(QueryOutputsOverTheWire, ResultFilesMatchThePagedRows) {
  const std::string session = alice();
  // Without file or chart options the number is a page size, and 50 is enough to get all 25 rows
  // in one page as the reference for the files.
  Page rows = query(session, 50, kAllDefects, document(""));
  ASSERT_FALSE(rows.error) << rows.failure.message;
  ASSERT_EQ(rows.rows.size(), 25u);
  const auto plain = [](const std::string& values) {
    // "3:a|3:b|3:c" -> {"a", "b", "c"}
    std::vector<std::string> out;
    std::istringstream in(values);
    // Cuts the type digit and colon from each value, which must therefore be at least two
    // characters long; an empty text, "3:", becomes an empty string.
    for (std::string v; std::getline(in, v, '|');) out.push_back(v.substr(2));
    return out;
  };
  struct Case {
    const char* what;
    std::string request;
    std::string delimiter;
  };
  // The last case asks for both outputs and must get the delimited file, not an image.
  const Case cases[] = {
      {"no delimiter", document(file_options("")), "\t"},
      {"semicolons", document(file_options(";")), ";"},
      {"file and chart", document(file_options(";") + chart_options("image-format-png", 50, 50)), ";"},
  };
  for (const Case& c : cases) {
    // Chunks of 7 bytes are shorter than the header line, so lines are split between chunks and
    // match only if the pieces are joined exactly.
    Page page = query(session, 7, kAllDefects, c.request);
    ASSERT_FALSE(page.tail_error) << c.what << ": " << page.failure.message;
    EXPECT_EQ(page.handle, kNullHandle) << c.what;
    EXPECT_GT(page.chunks.size(), 3u) << c.what;
    const std::vector<std::string> lines = lines_of(page.file);
    // One line more than the rows, for the header. It has to be an assertion that stops the test,
    // since the loop below reads lines[i + 1] for every row.
    ASSERT_EQ(lines.size(), rows.rows.size() + 1) << c.what;
    EXPECT_EQ(lines[0], "id" + c.delimiter + "Headline" + c.delimiter + "State") << c.what;
    for (size_t i = 0; i < rows.rows.size(); ++i) {
      const std::vector<std::string> values = plain(rows.rows[i].values);
      std::string expected;
      // Puts the delimiter before each value but the first: a, b, c with ";" become "a;b;c".
      for (size_t v = 0; v < values.size(); ++v) expected += (v ? c.delimiter : "") + values[v];
      EXPECT_EQ(lines[i + 1], expected) << c.what;
    }
  }
  EXPECT_EQ(zrrpc_test::temporary_names(temp_->path()).size(), 0u);
}

}  // namespace
