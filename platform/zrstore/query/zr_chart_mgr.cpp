/*
 * Turns the rows of an executed query result into one number per category and hands these to the
 * image writer as bar heights. Both public calls end in Make, which checks the result set and the
 * settings, picks the columns, adds up the rows and writes a file when at least one category was
 * found. Size, quality and result set have to be set beforehand. Make leaves the settings as they
 * are but moves the row position of the result set, which it shares with its other holders.
 */
#include "platform/zrstore/query/zr_chart_mgr.h"

#include "platform/storecommon/store_text.h"
#include "platform/zrstore/query/chart_image.h"
#include "platform/zrstore/session/zr_session.h"
#include "platform/zrstore/store/store_entry.h"
#include "platform/zrstore/zr_exceptions.h"

#include <cstdlib>
#include <map>
#include <vector>

ZRSmartPtr<ZRResultSet> ZRResultSet::Build(const AdResultSetPtr& result_set) {
  return ZRSmartPtr<ZRResultSet>(new ZRResultSet(result_set));
}

namespace {

// The shown columns of the result, from 1.
std::vector<int> shown_columns(const AdResultSet& rs) {
  std::vector<int> shown;
  const AdQueryDefPtr& query = rs.GetQueryDef();
  // A query declared as SQL text has its columns taken as they come, without asking for field
  // definitions; otherwise a column needs a field that is marked as shown.
  const bool declared = !query->GetDeclaredSQL().empty();
  for (int c = 1; c <= rs.GetNumberOfColumns(); ++c) {
    const AdQueryFieldDef* field = declared ? nullptr : query->GetField(c);
    if (declared || (field != nullptr && field->GetIsShown())) shown.push_back(c);
  }
  return shown;
}

}  // namespace

int ZRChartMgr::MakePNG(const std::u16string& path) { return Make(path, false); }

int ZRChartMgr::MakeJPEG(const std::u16string& path) { return Make(path, true); }

int ZRChartMgr::Make(const std::u16string& path, bool jpeg) {
  return zrstore::zr_entry([&] {
    // The order matters: the handle is tested before GetReal is called on it, and the inner
    // pointer before its status is read.
    if (result_set_.get() == nullptr || !result_set_->GetReal() ||
        result_set_->GetReal()->GetExecutionStatus() != 1)
      throw ZRException(zr_msg::kInvalidArgument, u"A chart needs an executed result set.");
    if (width_ < 1 || width_ > kMaxSide || height_ < 1 || height_ > kMaxSide)
      throw ZRException(zr_msg::kInvalidArgument, u"A chart is 1 to 4096 pixels wide and high.");
    if (quality_ < 1 || quality_ > 100)
      throw ZRException(zr_msg::kInvalidArgument, u"A chart's quality lies between 1 and 100.");
    AdResultSet& rs = *result_set_->GetReal();
    const std::vector<int> shown = shown_columns(rs);
    if (shown.empty()) return 0;
    // Columns count from 1, so 0 can stand for "no value column". The search starts at the second
    // shown column, so a numeric first column still serves as the category.
    int value_column = 0;
    for (size_t i = 1; i < shown.size() && value_column == 0; ++i) {
      const int kind = rs.GetColumnType(shown[i]);
      if (kind == AdResultSet::kInteger || kind == AdResultSet::kFloat) value_column = shown[i];
    }
    std::vector<std::u16string> categories;
    std::map<std::u16string, double> totals;
    // Starting again at row 1 makes the outcome independent of where an earlier reader left the
    // result set.
    for (int status = rs.MoveToRow(1); status == AdResultSet::kOnRow; status = rs.MoveNext()) {
      std::u16string category;
      rs.GetColumnValue(shown[0], category);
      // The map sorts by text, so the order of first appearance is kept apart in the vector. Rows
      // (b, 2), (a, 5), (b, 3) give the categories b, a and the values 5, 5.
      if (totals.find(category) == totals.end()) categories.push_back(category);
      double value = 1;
      std::u16string text;
      // Without a value column the row counts as 1. With one, a row that has no value adds 0, yet
      // its category keeps a bar.
      if (value_column != 0)
        value = rs.GetColumnValue(value_column, text) ? std::atof(zrstore::to_utf8(text).c_str()) : 0;
      totals[category] += value;
    }
    if (categories.empty()) return 0;
    std::vector<double> values;
    for (const std::u16string& category : categories) values.push_back(totals[category]);
    zrstore::ChartImageOptions options;
    options.width = width_;
    options.height = height_;
    options.quality = quality_;
    options.optimize_compression = optimize_;
    options.grey_scale = grey_;
    options.interlaced = interlaced_;
    options.progressive = progressive_;
    zrstore::ChartImage image(values, options);
    std::string error;
    const std::string file = zrstore::to_utf8(path);
    if (!(jpeg ? image.write_jpeg(file, error) : image.write_png(file, error)))
      throw ZRException(zr_msg::kStoreFailure, u"The chart cannot be written: " + zrstore::from_utf8(error));
    return 1;
  });
}
