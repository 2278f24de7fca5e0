/*
 * Tests charts and result files by writing them into a folder of the sample installation and
 * reading them back. The fixture builds and executes a query as the user alice, and the chart
 * tests wrap its result for the chart manager. PNG files are then checked through libpng and JPEG
 * headers through libjpeg, while delimited text files are compared as raw bytes. Settings stay on
 * a chart manager between calls, so the later steps of the first test build on the earlier ones.
 */
#include "platform/zrstore/query/zr_chart_mgr.h"

#include "platform/zrstore/query/ad_query_def.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/test_home.h"
#include "platform/zrstore/workspace/zr_workspace_mgr.h"
#include "platform/zrstore/zr_exceptions.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <jpeglib.h>
#include <png.h>

namespace zrstore {
namespace {

namespace fs = std::filesystem;

class Charts : public SampleInstallationTest {
 protected:
  // The base class has to come first, since home_ supplies the path under which the chart folder
  // is made.
  void SetUp() override {
    folder_ = fs::path(home_->path()) / "charts";
    fs::create_directories(folder_);
  }

  // An executed result set of alice's defects over the fields; a field named "-F" is hidden.
  static AdResultSetPtr result(const std::vector<std::u16string>& fields,
                               const std::u16string& headline = u"") {
    AdSessionPtr s = session_of(u"alice")->GetReal();
    AdQueryDefPtr def = BuildQueryDef(s, LookupEntityDefOrFamily(s, u"Defect"), 0);
    for (std::u16string field : fields) {
      // The marker is cut off before the field path is looked up, so "-Owner" adds the field Owner
      // and then hides it. The column remains part of the query.
      const bool hidden = field[0] == u'-';
      if (hidden) field = field.substr(1);
      AdQueryFieldDef* added = def->AddFieldAt(def->GetNumFields() + 1);
      added->SetFieldPath(def->GetPrimaryEntity()->GetFieldPath(field, 0));
      if (hidden) added->SetIsShown(0);
    }
    // An empty headline means no filter, so the result then covers the defects without
    // restriction; a headline that matches nothing gives an executed result with no rows.
    if (!headline.empty()) {
      def->BuildFilter(nullptr, def->GetPrimaryEntity()->GetFieldPath(u"Headline", 0), 1, &headline, 1);
    }
    AdResultSetPtr rs = BuildResultSet(def);
    rs->Execute();
    return rs;
  }

  // Widens the path char by char, which gives the right UTF-16 text for ASCII paths; file names
  // passed in here should stay ASCII.
  std::u16string path(const char* name) const {
    const std::string p = (folder_ / name).string();
    return std::u16string(p.begin(), p.end());
  }

  fs::path folder_;
};

struct PngInfo {
  png_uint_32 width = 0, height = 0;
  int color_type = -1, interlace = -1;
  std::vector<unsigned char> pixels;  // RGB
};

// Reads the file twice. The simplified libpng interface converts the pixels to RGB whatever the
// file holds, so the stored colour type and interlacing have to come from a second pass over the
// header. A file that cannot be opened as PNG leaves sizes of 0 and types of -1, which fail the
// caller's expectations.
PngInfo read_png(const std::string& file) {
  PngInfo info;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, file.c_str())) return info;
  image.format = PNG_FORMAT_RGB;
  info.pixels.resize(PNG_IMAGE_SIZE(image));
  png_image_finish_read(&image, nullptr, info.pixels.data(), 0, nullptr);
  info.width = image.width;
  info.height = image.height;
  std::FILE* f = std::fopen(file.c_str(), "rb");
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop pi = png_create_info_struct(png);
  // libpng reports an error by jumping back here with a nonzero value; the header fields then keep
  // their -1 and the clean-up below still runs.
  if (!setjmp(png_jmpbuf(png))) {
    png_init_io(png, f);
    png_read_info(png, pi);
    info.color_type = png_get_color_type(png, pi);
    info.interlace = png_get_interlace_type(png, pi);
  }
  png_destroy_read_struct(&png, &pi, nullptr);
  std::fclose(f);
  return info;
}

TEST_F(Charts, BarsOfCountsOrOfTheFirstNumberColumnAsPngOrJpeg) {
  ZRSmartPtr<ZRChartMgr> chart = session_of(u"alice")->GetWorkSpace()->GetChartMgr();
  chart->SetResultSet(ZRResultSet::Build(result({u"Priority"})));
  ASSERT_EQ(chart->MakePNG(path("default.png")), 1);
  PngInfo png = read_png((folder_ / "default.png").string());
  EXPECT_EQ(png.width, static_cast<png_uint_32>(ZRChartMgr::kDefaultWidth));
  EXPECT_EQ(png.height, static_cast<png_uint_32>(ZRChartMgr::kDefaultHeight));
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_RGB);
  EXPECT_EQ(png.interlace, PNG_INTERLACE_ADAM7);
  // Four priorities: 12 critical and 11 high defects make two tall bars, one medium and one low two short
  // ones, so a row in the lower quarter crosses the two tall bars alone and one near the top none.
  const auto runs = [&](png_uint_32 y) {
    // Counts the changes from white to coloured along one pixel row, so a bar of any width counts
    // once. Bars have to be separated by white for this to work.
    int count = 0;
    bool in_bar = false;
    // Starts a tenth of the way in, at x = 40 for the default width of 400, so anything drawn left
    // of that is not taken for a bar.
    for (png_uint_32 x = png.width / 10; x < png.width; ++x) {
      // Three bytes per pixel without row padding, as read_png asked for RGB with a row stride of
      // 0.
      const unsigned char* p = &png.pixels[(y * png.width + x) * 3];
      const bool coloured = !(p[0] == 255 && p[1] == 255 && p[2] == 255);
      if (coloured && !in_bar) ++count;
      in_bar = coloured;
    }
    return count;
  };
  // With the default height of 300 these are the rows 225 and 7, counted from the top.
  EXPECT_EQ(runs(png.height * 3 / 4), 2);
  EXPECT_EQ(runs(png.height / 40), 0);

  // Sizes, grey scale, no interlacing.
  chart->SetWidth(64);
  chart->SetHeight(48);
  chart->SetGrayScale(true);
  chart->SetInterlaced(false);
  ASSERT_EQ(chart->MakePNG(path("small.png")), 1);
  // The lambda above holds png by reference, so from here on it would look at the small image.
  png = read_png((folder_ / "small.png").string());
  EXPECT_EQ(png.width, 64u);
  EXPECT_EQ(png.height, 48u);
  EXPECT_EQ(png.color_type, PNG_COLOR_TYPE_GRAY);
  EXPECT_EQ(png.interlace, PNG_INTERLACE_NONE);

  // A progressive grey JPEG.
  chart->SetProgressive(true);
  // Width, height and grey scale still hold from the PNG step, which is why the JPEG is expected
  // to be 64 by 48 with a single component.
  chart->SetQuality(40);
  ASSERT_EQ(chart->MakeJPEG(path("small.jpg")), 1);
  std::FILE* f = std::fopen((folder_ / "small.jpg").string().c_str(), "rb");
  ASSERT_NE(f, nullptr);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  // The standard error handler ends the process on a fatal libjpeg error, so a broken file stops
  // the test program instead of failing one expectation.
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  jpeg_stdio_src(&cinfo, f);
  ASSERT_EQ(jpeg_read_header(&cinfo, TRUE), JPEG_HEADER_OK);
  EXPECT_EQ(cinfo.image_width, 64u);
  EXPECT_EQ(cinfo.image_height, 48u);
  EXPECT_EQ(cinfo.num_components, 1);
  EXPECT_TRUE(cinfo.progressive_mode);
  jpeg_destroy_decompress(&cinfo);
  std::fclose(f);
}

TEST_F(Charts, NoRowNoFileAndRefusedSettings) {
  ZRSmartPtr<ZRChartMgr> chart = session_of(u"alice")->GetWorkSpace()->GetChartMgr();
  chart->SetResultSet(ZRResultSet::Build(result({u"Priority"}, u"no such headline")));
  // The settings are the valid defaults here, so the 0 comes from the missing rows and not from a
  // refusal.
  EXPECT_EQ(chart->MakePNG(path("none.png")), 0);
  EXPECT_FALSE(fs::exists(folder_ / "none.png"));

  struct Case {
    const char* what;
    int width, height, quality;
  };
  // Each case breaks one setting and keeps the others in range, so the refusal can be put down to
  // that setting. 4097 is one above kMaxSide, and 0 and 101 lie just outside the quality range.
  const Case cases[] = {{"no width", 0, 10, 75},
                        {"too high", 10, 4097, 75},
                        {"quality 0", 10, 10, 0},
                        {"quality 101", 10, 10, 101}};
  for (const Case& c : cases) {
    ZRSmartPtr<ZRChartMgr> bad = session_of(u"alice")->GetWorkSpace()->GetChartMgr();
    bad->SetResultSet(ZRResultSet::Build(result({u"Priority"})));
    bad->SetWidth(c.width);
    bad->SetHeight(c.height);
    bad->SetQuality(c.quality);
    try {
      bad->MakeJPEG(path("bad.jpg"));
      // Reached when no exception was thrown, that is, when the setting was accepted.
      ADD_FAILURE() << c.what;
    } catch (const ZRException& e) {
      EXPECT_EQ(e.GetMsgId(), zr_msg::kInvalidArgument) << c.what;
    }
  }
  ZRSmartPtr<ZRChartMgr> unset = session_of(u"alice")->GetWorkSpace()->GetChartMgr();
  // No result set was given to this manager, so the call is refused before any setting is looked
  // at.
  EXPECT_THROW(unset->MakePNG(path("unset.png")), ZRException);
}

std::string file_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_F(Charts, ResultFilesQuoteWhatHoldsTheDelimiterAndLeaveHiddenColumnsOut) {
  AdResultSetPtr rs = result({u"id", u"-Owner", u"Headline", u"Priority"});
  // With a blank as delimiter, the headlines that contain blanks must be quoted, while
  // "1-Critical" stays bare. Owner is in the query but hidden, so neither the header nor a row may
  // show it.
  rs->WriteToFile(path("blank.txt"), u" ", u"");
  const std::string blank = file_text(folder_ / "blank.txt");
  const std::string head =
      "id Headline Priority\n"
      "DEFCT00000001 \"Server crashes on an empty request\" 1-Critical\n"
      "DEFCT00000002 \"Wrong date format in replies\" 3-Medium\n"
      "DEFCT00000003 \"Typo on the start page\" 4-Low\n"
      "DEFCT00000010 \"Button labels cut off in the toolbar\" 2-High\n";
  EXPECT_EQ(blank.substr(0, head.size()), head);
  EXPECT_EQ(std::count(blank.begin(), blank.end(), '\n'), 26) << "the header and the 25 defects";
  const std::string tail = "DEFCT00000031 \"Progress bar never reaches the end\" 1-Critical\n";
  // Comparing the end as well shows that the last row is complete and closed by a line feed.
  EXPECT_EQ(blank.substr(blank.size() - tail.size()), tail);
  rs->WriteToFile(path("tab.txt"), u"", u"any options");
  // 22 characters cover the header (2 + 1 + 8 + 1 + 8), its line feed and the first letter of the
  // first row.
  EXPECT_EQ(file_text(folder_ / "tab.txt").substr(0, 22), "id\tHeadline\tPriority\nD");
  try {
    rs->WriteToFile(path("no-such-folder/x.txt"), u";", u"");
    ADD_FAILURE() << "a file in a missing folder";
  } catch (const PaMsgException& e) {
    // This call belongs to the lower layer, so it throws PaMsgException, whose id sits in the
    // first of its messages, and not the ZRException of the chart manager.
    EXPECT_EQ(e.GetExcpMsg().First()->GetID(), zr_msg::kStoreFailure);
  }
}

}  // namespace
}  // namespace zrstore
