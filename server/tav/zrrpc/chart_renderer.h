// The image settings of a query answered as a chart: format, size, quality and the four encoder switches.
// Rendering itself is not built yet; a chart request is answered with an internal error after its header.
#ifndef ZRRPC_CHART_RENDERER_H
#define ZRRPC_CHART_RENDERER_H

#include "platform/zrstore/zr_object_model.h"

namespace ZrRpc {

class ChartRenderer {
 public:
  enum ImageFormat { JPEG = 0, PNG = 1 };

  explicit ChartRenderer(const AdSessionPtr& session) : session_(session) {}

  const AdSessionPtr& session() const { return session_; }
  // -1 leaves a size or the quality to the renderer.
  ImageFormat image_format = JPEG;
  long height = -1;
  long width = -1;
  long quality = -1;
  bool compression_optimized = true;
  bool grey_scaled = false;
  bool interlaced = true;
  bool progressive = false;

 private:
  AdSessionPtr session_;
};

}  // namespace ZrRpc

#endif
