// The image settings of a query answered as a chart (format, size, quality and the four encoder switches)
// and the drawing of the chart through the session's chart manager, one render of the process at a time.
#ifndef ZRRPC_CHART_RENDERER_H
#define ZRRPC_CHART_RENDERER_H

#include "lib/pellutil/critical_section.h"
#include "lib/pellutil/ustring.h"
#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

// Held by every render, from taking the chart manager to writing the image.
extern Kesh::CriticalSectionLock chart_lock;

class ChartRenderer {
 public:
  // Keeps a counted reference to the session whose workspace owns the chart manager.
  explicit ChartRenderer(const ZRSmartPtr<ZRSession>& session) : session_(session) {}

  // Non-zero: JPEG; 0: PNG.
  void set_jpeg(int jpeg) { jpeg_ = jpeg; }
  // -1 leaves a size or the quality to the chart manager.
  void set_height(int height) { height_ = height; }
  void set_width(int width) { width_ = width; }
  void set_quality(int quality) { quality_ = quality; }
  void set_compression_optimized(bool on) { compression_optimized_ = on; }
  void set_grey_scaled(bool on) { grey_scaled_ = on; }
  void set_interlaced(bool on) { interlaced_ = on; }
  void set_progressive(bool on) { progressive_ = on; }

  int jpeg() const { return jpeg_; }
  int height() const { return height_; }
  int width() const { return width_; }
  int quality() const { return quality_; }
  bool compression_optimized() const { return compression_optimized_; }
  bool grey_scaled() const { return grey_scaled_; }
  bool interlaced() const { return interlaced_; }
  bool progressive() const { return progressive_; }

  // Under chart_lock: sets the options on the session's chart manager (the sizes and the quality only when
  // not -1, the four switches always), gives it the result set and writes a JPEG or PNG image to the path.
  // Answers the manager's result: non-zero when the image was written, 0 when the result had no row.
  // Object-model failures pass unchanged.
  int render(const Kesh::UString& path, const AdResultSetPtr& result_set);

 private:
  ZRSmartPtr<ZRSession> session_;
  int jpeg_ = 1;
  int height_ = -1;
  int width_ = -1;
  int quality_ = -1;
  bool compression_optimized_ = true;
  bool grey_scaled_ = false;
  bool interlaced_ = true;
  bool progressive_ = false;
};

}  // namespace ZrRpc

#endif
