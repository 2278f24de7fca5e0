// A bar chart drawn into an RGB raster and written as a PNG (libpng) or a JPEG (libjpeg) file.
//
// The chart has one bar per category, left to right in the order given, each as high as its value relative
// to the largest value, over a white ground with a grey axis along the left and the bottom edge. Bars take
// the colours of a fixed palette in turn. No text is drawn.
#ifndef ZRSTORE_CHART_IMAGE_H
#define ZRSTORE_CHART_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace zrstore {

struct ChartImageOptions {
  int width = 0;
  int height = 0;
  int quality = 75;                  // JPEG quality 1..100
  bool optimize_compression = true;  // PNG: best zlib level; JPEG: optimised Huffman tables
  bool grey_scale = false;           // one grey channel instead of three colours
  bool interlaced = true;            // PNG: Adam7 interlacing
  bool progressive = false;          // JPEG: progressive scans
};

class ChartImage {
 public:
  // Draws the bars into a raster of the options' size (both 1 or more).
  ChartImage(const std::vector<double>& values, const ChartImageOptions& options);

  // Write the raster to the path; on failure answer false with a reason in `error`.
  bool write_png(const std::string& path, std::string& error) const;
  bool write_jpeg(const std::string& path, std::string& error) const;

  // Pixel (x, y) as red, green and blue, for tests.
  uint32_t pixel(int x, int y) const;

 private:
  void fill(int x0, int y0, int x1, int y1, uint32_t rgb);
  // One row as the file gets it: three bytes per pixel, or one grey byte in grey scale.
  std::vector<unsigned char> file_rows() const;

  ChartImageOptions options_;
  std::vector<uint32_t> pixels_;
};

}  // namespace zrstore

#endif  // ZRSTORE_CHART_IMAGE_H
