/*
 * Draws a bar chart into memory once, in the constructor, and encodes that raster to a file
 * whenever asked. Each write call turns the packed pixels into bytes with file_rows, opens the
 * target and hands both to png_out or jpeg_out, which drive the C library. A library error jumps
 * back into that helper, which frees the encoder and returns false, leaving the reason in a
 * failure struct its caller owns.
 */
#include "platform/zrstore/query/chart_image.h"

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <memory>

#include <jpeglib.h>
#include <png.h>

namespace zrstore {

namespace {

const uint32_t kPalette[] = {0x4472C4, 0xED7D31, 0xA5A5A5, 0xFFC000, 0x5B9BD5, 0x70AD47};
constexpr uint32_t kWhite = 0xFFFFFF;
constexpr uint32_t kAxis = 0x404040;

struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

// The weights add up to 1000, so white stays 255 and no result exceeds a byte. The first palette
// colour, 0x4472C4, has the parts 68, 114 and 196, which give 109594 / 1000, cut to 109.
unsigned char grey_of(uint32_t rgb) {
  const unsigned r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  return static_cast<unsigned char>((r * 299 + g * 587 + b * 114) / 1000);
}

// libpng reports errors by a long jump; these functions hold no object with a destructor across it.
struct PngFailure {
  char text[200];
};

// Copies the message, cut to fit the buffer, before it jumps, since libpng does not allow an error
// handler to return.
void png_error_fn(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  std::snprintf(failure->text, sizeof failure->text, "%s", message);
  png_longjmp(png, 1);
}

void png_warning_fn(png_structp, png_const_charp) {}

bool png_out(std::FILE* file, const ChartImageOptions& o, unsigned char* data, PngFailure* failure) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, failure, png_error_fn, png_warning_fn);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  // A later libpng error lands here again with a nonzero result. The info struct may be null at
  // this point, so it is passed on only if it was created.
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, info ? &info : nullptr);
    return false;
  }
  png_init_io(png, file);
  png_set_compression_level(png, o.optimize_compression ? 9 : 6);
  png_set_IHDR(png, info, static_cast<png_uint_32>(o.width), static_cast<png_uint_32>(o.height), 8,
               o.grey_scale ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB,
               o.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Adam7 takes 7 passes, no interlacing takes 1. Every pass is given all rows in full, and libpng
  // picks the pixels that belong to it.
  const int passes = png_set_interlace_handling(png);
  const size_t stride = static_cast<size_t>(o.width) * (o.grey_scale ? 1 : 3);
  for (int pass = 0; pass < passes; ++pass)
    for (int y = 0; y < o.height; ++y) png_write_row(png, data + stride * static_cast<size_t>(y));
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

struct JpegFailure {
  // Must stay the first member: jpeg_error_fn casts the address of this manager back to the whole
  // struct.
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX];
};

void jpeg_error_fn(j_common_ptr cinfo) {
  auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, failure->text);
  std::longjmp(failure->jump, 1);
}

void jpeg_silent(j_common_ptr, int) {}

bool jpeg_out(std::FILE* file, const ChartImageOptions& o, unsigned char* data, JpegFailure* failure) {
  jpeg_compress_struct cinfo;
  cinfo.err = jpeg_std_error(&failure->manager);
  // Set after jpeg_std_error, which fills in the library's own handlers; its default error_exit
  // would end the process.
  failure->manager.error_exit = jpeg_error_fn;
  failure->manager.emit_message = jpeg_silent;
  if (setjmp(failure->jump)) {
    jpeg_destroy_compress(&cinfo);
    return false;
  }
  jpeg_create_compress(&cinfo);
  jpeg_stdio_dest(&cinfo, file);
  cinfo.image_width = static_cast<JDIMENSION>(o.width);
  cinfo.image_height = static_cast<JDIMENSION>(o.height);
  cinfo.input_components = o.grey_scale ? 1 : 3;
  cinfo.in_color_space = o.grey_scale ? JCS_GRAYSCALE : JCS_RGB;
  // Reads in_color_space, so that comes first, and resets quality, Huffman and scan settings, so
  // those must follow.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, o.quality, TRUE);
  cinfo.optimize_coding = o.optimize_compression ? TRUE : FALSE;
  if (o.progressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  const size_t stride = static_cast<size_t>(o.width) * (o.grey_scale ? 1 : 3);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = data + stride * cinfo.next_scanline;
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  return true;
}

}  // namespace

// With 400 x 200 pixels and 4 values, left is 20, bottom and top are 10, a slot is 95 wide and the
// tallest bar 180 high. The first bar covers columns 31 to 102, as an eighth of the slot stays
// free on each side. Bars end above the axis row, 190, and start right of the axis column, 19, so
// they never paint over either.
ChartImage::ChartImage(const std::vector<double>& values, const ChartImageOptions& options)
    : options_(options),
      pixels_(static_cast<size_t>(options.width) * static_cast<size_t>(options.height), kWhite) {
  const int w = options_.width, h = options_.height;
  const int left = std::max(1, w / 20), bottom = std::max(1, h / 20), top = std::max(1, h / 20);
  fill(left - 1, 0, left, h - bottom + 1, kAxis);
  fill(left - 1, h - bottom, w, h - bottom + 1, kAxis);
  double highest = 0;
  for (double v : values) highest = std::max(highest, v);
  // Leaves just the axes when no value is positive, which also keeps the divisions below from
  // dividing by zero.
  if (values.empty() || highest <= 0) return;
  const double slot = static_cast<double>(w - left) / static_cast<double>(values.size());
  const int plot = h - bottom - top;
  for (size_t i = 0; i < values.size(); ++i) {
    const int x0 = left + static_cast<int>(slot * static_cast<double>(i) + slot / 8);
    // Keeps a bar at least one pixel wide when there are more values than columns; later bars then
    // paint over earlier ones.
    const int x1 = std::max(x0 + 1, left + static_cast<int>(slot * static_cast<double>(i + 1) - slot / 8));
    // Negative values count as 0 and get no bar; adding 0.5 rounds to the nearest pixel.
    const int bar = static_cast<int>(static_cast<double>(plot) * std::max(0.0, values[i]) / highest + 0.5);
    fill(x0, h - bottom - bar, x1, h - bottom, kPalette[i % (sizeof kPalette / sizeof kPalette[0])]);
  }
}

// The right and bottom bounds are exclusive. Clipping to the raster lets the constructor pass
// rectangles that overshoot a tiny image.
void ChartImage::fill(int x0, int y0, int x1, int y1, uint32_t rgb) {
  x0 = std::max(x0, 0);
  y0 = std::max(y0, 0);
  x1 = std::min(x1, options_.width);
  y1 = std::min(y1, options_.height);
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x)
      pixels_[static_cast<size_t>(y) * static_cast<size_t>(options_.width) + static_cast<size_t>(x)] = rgb;
}

// Does no range check, so x and y must lie inside the raster.
uint32_t ChartImage::pixel(int x, int y) const {
  return pixels_[static_cast<size_t>(y) * static_cast<size_t>(options_.width) + static_cast<size_t>(x)];
}

// Returns all rows back to back, top row first, without padding; both encoders compute their
// stride on that basis.
std::vector<unsigned char> ChartImage::file_rows() const {
  std::vector<unsigned char> data;
  data.reserve(pixels_.size() * (options_.grey_scale ? 1 : 3));
  for (uint32_t rgb : pixels_) {
    if (options_.grey_scale) {
      data.push_back(grey_of(rgb));
    } else {
      data.push_back(static_cast<unsigned char>(rgb >> 16));
      data.push_back(static_cast<unsigned char>(rgb >> 8));
      data.push_back(static_cast<unsigned char>(rgb));
    }
  }
  return data;
}

bool ChartImage::write_png(const std::string& path, std::string& error) const {
  std::vector<unsigned char> data = file_rows();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "the image file cannot be opened for writing";
    return false;
  }
  PngFailure failure{};
  if (!png_out(file.get(), options_, data.data(), &failure)) {
    error = failure.text[0] ? failure.text : "the PNG encoder failed";
    return false;
  }
  // Pushes out what stdio still buffers, so that a full disk, say, is reported here as a failure.
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    error = "the image file cannot be written";
    return false;
  }
  return true;
}

bool ChartImage::write_jpeg(const std::string& path, std::string& error) const {
  std::vector<unsigned char> data = file_rows();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "wb"));
  if (!file) {
    error = "the image file cannot be opened for writing";
    return false;
  }
  std::unique_ptr<JpegFailure> failure(new JpegFailure());
  if (!jpeg_out(file.get(), options_, data.data(), failure.get())) {
    error = failure->text[0] ? failure->text : "the JPEG encoder failed";
    return false;
  }
  if (std::fflush(file.get()) != 0 || std::ferror(file.get())) {
    error = "the image file cannot be written";
    return false;
  }
  return true;
}

}  // namespace zrstore
