/*
 * Draws a result set into an image file by copying the stored settings onto the session's chart
 * manager and then asking it for a JPEG or a PNG.
 */
#include "server/tav/zrrpc/query/chart_renderer.h"

#include "server/tav/zrrpc/object_model_text.h"

namespace ZrRpc {

Kesh::CriticalSectionLock chart_lock;

int ChartRenderer::render(const Kesh::UString& path, const AdResultSetPtr& result_set) {
  Kesh::CriticalSection hold(chart_lock);
  ZRSmartPtr<ZRChartMgr> chart = session_->GetWorkSpace()->GetChartMgr();
  if (height_ != -1) chart->SetHeight(height_);
  if (width_ != -1) chart->SetWidth(width_);
  if (quality_ != -1) chart->SetQuality(quality_);
  // The switches have no value that means unset, so each is passed on without a test.
  chart->SetOptimizeCompression(compression_optimized_);
  chart->SetGrayScale(grey_scaled_);
  chart->SetInterlaced(interlaced_);
  chart->SetProgressive(progressive_);
  chart->SetResultSet(ZRResultSet::Build(result_set));
  return jpeg_ != 0 ? chart->MakeJPEG(om_text(path)) : chart->MakePNG(om_text(path));
}

}  // namespace ZrRpc
