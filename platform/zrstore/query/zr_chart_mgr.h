// The session layer's chart manager: draws the result of a query as a bar chart image. Reached through
// ZRWorkSpaceMgr::GetChartMgr; failures are thrown as ZRException.
//
// The chart: the first shown column of the result gives the categories (in the order of their first row;
// a row without a value counts under the empty text), the first later shown column of integer or float
// kind gives the bar heights (summed per category), or, without one, the number of rows per category.
#ifndef ZRSTORE_ZR_CHART_MGR_H
#define ZRSTORE_ZR_CHART_MGR_H

#include "platform/zrobjmodel/zr_object.h"
#include "platform/zrobjmodel/zr_smart_ptr.h"
#include "platform/zrstore/query/ad_result_set.h"

#include <string>

// The session layer's handle of an executed result set.
class ZRResultSet : public ZRObject {
 public:
  static ZRSmartPtr<ZRResultSet> Build(const AdResultSetPtr& result_set);
  const AdResultSetPtr& GetReal() const { return real_; }

 private:
  explicit ZRResultSet(AdResultSetPtr real) : real_(std::move(real)) {}
  AdResultSetPtr real_;
};

class ZRChartMgr : public ZRObject {
 public:
  // The image size when none is set, and the largest side accepted.
  static constexpr int kDefaultWidth = 400;
  static constexpr int kDefaultHeight = 300;
  static constexpr int kMaxSide = 4096;
  static constexpr int kDefaultQuality = 75;

  ZRChartMgr() = default;

  void SetHeight(int height) { height_ = height; }
  void SetWidth(int width) { width_ = width; }
  // JPEG quality, 1 to 100.
  void SetQuality(int quality) { quality_ = quality; }
  void SetOptimizeCompression(bool on) { optimize_ = on; }
  void SetGrayScale(bool on) { grey_ = on; }
  void SetInterlaced(bool on) { interlaced_ = on; }
  void SetProgressive(bool on) { progressive_ = on; }
  void SetResultSet(const ZRSmartPtr<ZRResultSet>& result_set) { result_set_ = result_set; }

  // Write the chart of the result set to the file: 1 when written; 0, and no file written, when the result
  // has no row. Fails with zr_msg::kInvalidArgument without an executed result set, for a side outside
  // 1..kMaxSide or a quality outside 1..100, and with zr_msg::kStoreFailure when the file cannot be written.
  int MakePNG(const std::u16string& path);
  int MakeJPEG(const std::u16string& path);

 private:
  int Make(const std::u16string& path, bool jpeg);

  int height_ = kDefaultHeight;
  int width_ = kDefaultWidth;
  int quality_ = kDefaultQuality;
  bool optimize_ = true;
  bool grey_ = false;
  bool interlaced_ = true;
  bool progressive_ = false;
  ZRSmartPtr<ZRResultSet> result_set_;
};

#endif  // ZRSTORE_ZR_CHART_MGR_H
