// The defaults of the platform: no native menu bar, no window glue, no screenshots; the
// screenshot writer and the dropped file.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/workflow/driver.hpp"

namespace vask_workflow {

std::optional<std::string> Platform::pick_menu_item(std::string_view title) {
  return fmt::format("the menu bar has no {}", vask_base::quoted(title));
}
std::optional<bool> Platform::menu_item(std::string_view) { return std::nullopt; }
std::optional<bool> Platform::menu_item_enabled(std::string_view) { return std::nullopt; }
std::optional<std::string> Platform::close_button() { return std::string("this window has no close button"); }
std::optional<std::string> Platform::send_open_documents(const std::vector<std::string>&) {
  return std::string("this platform takes no opened documents");
}
void Platform::exit(int status) { std::exit(status); }

std::vector<uint8_t> Dropped::bytes() const {
  const std::string data = vask_base::read_file(path);
  return {data.begin(), data.end()};
}

std::deque<std::optional<std::filesystem::path>>& answers() {
  thread_local std::deque<std::optional<std::filesystem::path>> queue;
  return queue;
}

bool& unanswered() {
  thread_local bool flag = false;
  return flag;
}

namespace driver {

namespace {

using Written = std::optional<std::string>;

std::string cant_write(const std::filesystem::path& path) { return fmt::format("{} can't be written", path.string()); }

// Bytes made in memory go to the file whole; a failed write leaves no part of a picture.
Written write_bytes(const std::filesystem::path& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return cant_write(path);
  const bool ok = std::fwrite(data, 1, size, f) == size;
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    return cant_write(path);
  }
  return std::nullopt;
}

Written write_png(const Image& image, const std::filesystem::path& path) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return cant_write(path);
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    png_destroy_write_struct(&png, nullptr);
    std::fclose(f);
    return std::string("the PNG writer can't start");
  }
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(f);
    std::remove(path.c_str());
    return cant_write(path);
  }
  png_init_io(png, f);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.rgba.data() + static_cast<size_t>(y) * image.width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  if (std::fclose(f) != 0) return cant_write(path);
  return std::nullopt;
}

struct JpegFailure {
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// JPEG holds no alpha: the window's pixels are opaque, so it is left out.
Written write_jpeg(const Image& image, const std::filesystem::path& path) {
  jpeg_compress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
  unsigned char* out = nullptr;
  unsigned long size = 0;
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(out);
    return std::string("the JPEG writer failed");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src = image.rgba.data() + static_cast<size_t>(cinfo.next_scanline) * image.width * 4;
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + c] = src[static_cast<size_t>(x) * 4 + c];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  Written w = write_bytes(path, out, size);
  std::free(out);
  return w;
}

Written write_webp(const Image& image, const std::filesystem::path& path) {
  uint8_t* out = nullptr;
  const size_t size = WebPEncodeLosslessRGBA(image.rgba.data(), image.width, image.height, image.width * 4, &out);
  if (size == 0) {
    WebPFree(out);
    return std::string("the WebP writer failed");
  }
  Written w = write_bytes(path, out, size);
  WebPFree(out);
  return w;
}

Written write_tiff(const Image& image, const std::filesystem::path& path) {
  TIFFSetErrorHandler(nullptr);  // the step's own message says what failed
  TIFFSetWarningHandler(nullptr);
  TIFF* tif = TIFFOpen(path.c_str(), "w");
  if (!tif) return cant_write(path);
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  bool ok = true;
  for (int y = 0; y < image.height && ok; ++y)
    ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(image.rgba.data()) + static_cast<size_t>(y) * image.width * 4,
                           static_cast<uint32_t>(y), 0) == 1;
  ok = TIFFFlush(tif) == 1 && ok;
  TIFFClose(tif);
  if (!ok) {
    std::remove(path.c_str());
    return cant_write(path);
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::string> save_png(const Image& image, const std::filesystem::path& path) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return std::string("the picture has fewer pixels than its size");
  // The system would be handed the name before a NUL, another file.
  if (path.native().find('\0') != std::string::npos) return cant_write(path);
  // The format is the one the extension names, in any letter case.
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == ".png") return write_png(image, path);
  if (ext == ".jpg" || ext == ".jpeg") return write_jpeg(image, path);
  if (ext == ".webp") return write_webp(image, path);
  if (ext == ".tif" || ext == ".tiff") return write_tiff(image, path);
  return fmt::format("{} can't be written: {}", path.string(),
                     ext.empty() ? std::string("it has no extension naming a picture format")
                                 : fmt::format("{} is no picture format (.png, .jpg, .webp or .tif)", vask_base::quoted(ext)));
}

}  // namespace driver
}  // namespace vask_workflow
