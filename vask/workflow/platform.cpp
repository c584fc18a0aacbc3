// The defaults of the platform: no native menu bar, no window glue, no screenshots; the
// screenshot writer and the dropped file.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>
#include <jpeglib.h>
#include <png.h>
#include <tiffio.h>
#include <webp/encode.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"
#include "vask/workflow/driver.hpp"

namespace vask_workflow {

// The text returned is the reason the pick failed, and this default has no way to succeed; the
// title is quoted into it so the message names the item asked for.
std::optional<std::string> Platform::pick_menu_item(std::string_view title) {
  return fmt::format("the menu bar has no {}", vask_base::quoted(title));
}
// An empty answer is neither yes nor no, which keeps "there is no such item to ask about" apart
// from an item that is present but off.
std::optional<bool> Platform::menu_item(std::string_view) { return std::nullopt; }
std::optional<bool> Platform::menu_item_enabled(std::string_view) { return std::nullopt; }
std::optional<std::string> Platform::close_button() { return std::string("this window has no close button"); }
std::optional<std::string> Platform::send_open_documents(const std::vector<std::string>&) {
  return std::string("this platform takes no opened documents");
}
// std::exit runs the atexit handlers and the destructors of statics, but not those of locals still
// on the stack.
void Platform::exit(int status) { std::exit(status); }

// The file is read again at each call, so the bytes are those on disk now, not those at the time
// of the drop.
std::vector<uint8_t> Dropped::bytes() const {
  const std::string data = vask_base::read_file(path);
  return {data.begin(), data.end()};
}

// Each thread has a queue of its own: an answer pushed on one thread isn't seen from another. The
// reference stays good until the thread ends, and an entry without a path is an answer too, not a
// gap.
std::deque<std::optional<std::filesystem::path>>& answers() {
  thread_local std::deque<std::optional<std::filesystem::path>> queue;
  return queue;
}

// One flag for each thread, false at first; callers set and clear it through the reference.
bool& unanswered() {
  thread_local bool flag = false;
  return flag;
}

namespace driver {

namespace {

using Failed = std::optional<std::string>;

// libpng reports an error by jumping back to the setjmp below, so the calls after it have no
// checks of their own. Each way out frees the structs, and a failure can leave part of a picture
// in `out`.
Failed encode_png(const Image& image, std::string& out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!png || !info) {
    // Both ways into this branch leave `info` null, so there is only `png` to free, if that was
    // made at all.
    png_destroy_write_struct(&png, nullptr);
    return std::string("the PNG writer can't start");
  }
  // This has to come before the first call that can fail. `png` and `info` are set earlier and not
  // changed later, so they still hold their values after a jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::string("the PNG writer failed");
  }
  png_set_write_fn(
      png, &out,
      [](png_structp p, png_bytep data, png_size_t n) {
        static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
      },
      nullptr);
  png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
               PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  // Rows are packed with no padding: at a width of 800, row 2 starts at byte 2 * 800 * 4 = 6400.
  // The cast comes first so the product is worked out in size_t, not int.
  for (int y = 0; y < image.height; ++y)
    png_write_row(png, image.rgba.data() + static_cast<size_t>(y) * image.width * 4);
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return std::nullopt;
}

struct JpegFailure {
  // Must stay the first member: error_exit is given only a pointer to `mgr` and casts it back to
  // the whole struct to reach `jump`.
  jpeg_error_mgr mgr;
  jmp_buf jump;
};

// JPEG holds no alpha: the window's pixels are opaque, so it is left out.
Failed encode_jpeg(const Image& image, std::string& out) {
  jpeg_compress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.mgr);
  // libjpeg's own error_exit ends the process; this one returns control to encode_jpeg.
  failure.mgr.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegFailure*>(c->err)->jump, 1); };
  unsigned char* bytes = nullptr;
  unsigned long size = 0;
  // Made before setjmp, since a jump back would skip the destructor of a vector made after it.
  std::vector<uint8_t> row(static_cast<size_t>(image.width) * 3);
  if (setjmp(failure.jump)) {
    jpeg_destroy_compress(&cinfo);
    std::free(bytes);
    return std::string("the JPEG writer failed");
  }
  jpeg_create_compress(&cinfo);
  jpeg_mem_dest(&cinfo, &bytes, &size);
  cinfo.image_width = static_cast<JDIMENSION>(image.width);
  cinfo.image_height = static_cast<JDIMENSION>(image.height);
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  // The defaults depend on in_color_space, so that is set first; they also set a quality, so ours
  // has to come after them.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 90, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  // jpeg_write_scanlines advances next_scanline, which makes it the loop's counter.
  while (cinfo.next_scanline < cinfo.image_height) {
    const uint8_t* src = image.rgba.data() + static_cast<size_t>(cinfo.next_scanline) * image.width * 4;
    // Packs four bytes a pixel into three: pixel 2 is read from src[8..10] and lands in row[6..8],
    // and src[11], its alpha, is skipped.
    for (int x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) row[static_cast<size_t>(x) * 3 + c] = src[static_cast<size_t>(x) * 4 + c];
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&cinfo, rows, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  // `bytes` and `size` describe the whole picture only once jpeg_finish_compress has run. The
  // buffer came from malloc, so it is copied out and then freed here.
  out.assign(reinterpret_cast<const char*>(bytes), size);
  std::free(bytes);
  return std::nullopt;
}

Failed encode_webp(const Image& image, std::string& out) {
  uint8_t* bytes = nullptr;
  // A size of 0 is the encoder's only sign of failure. The buffer belongs to libwebp, so WebPFree
  // releases it on both ways out.
  const size_t size = WebPEncodeLosslessRGBA(image.rgba.data(), image.width, image.height, image.width * 4, &bytes);
  if (size != 0) out.assign(reinterpret_cast<const char*>(bytes), size);
  WebPFree(bytes);
  if (size == 0) return std::string("the WebP writer failed");
  return std::nullopt;
}

// libtiff writes through these into memory, seeking back to fill in its directory.
struct TiffSink {
  std::string* out;
  // Where the next write goes; after a seek back it lies inside the bytes already written.
  toff_t at = 0;
};

Failed encode_tiff(const Image& image, std::string& out) {
  // These handlers belong to the whole process, not to this one picture, and stay off after the
  // return.
  TIFFSetErrorHandler(nullptr);  // the caller's message says what failed
  TIFFSetWarningHandler(nullptr);
  TiffSink sink{&out};
  TIFF* tif = TIFFClientOpen(
      "screenshot", "w", &sink, [](thandle_t, void*, tmsize_t) -> tmsize_t { return 0; },
      [](thandle_t h, void* data, tmsize_t n) -> tmsize_t {
        auto* s = static_cast<TiffSink*>(h);
        // Grows the string only when the write passes its end: with 8 bytes held, 2 bytes at 4
        // overwrite in place, while 10 bytes at 8 make it 18.
        if (s->out->size() < s->at + static_cast<toff_t>(n)) s->out->resize(s->at + static_cast<toff_t>(n));
        std::memcpy(s->out->data() + s->at, data, static_cast<size_t>(n));
        s->at += static_cast<toff_t>(n);
        return n;
      },
      [](thandle_t h, toff_t off, int whence) -> toff_t {
        auto* s = static_cast<TiffSink*>(h);
        // SEEK_SET needs no change to `off`. A seek alone never grows the string; the next write
        // does.
        if (whence == SEEK_CUR) off += s->at;
        else if (whence == SEEK_END) off += s->out->size();
        return s->at = off;
      },
      [](thandle_t) { return 0; }, [](thandle_t h) -> toff_t { return static_cast<TiffSink*>(h)->out->size(); },
      [](thandle_t, void**, toff_t*) { return 0; }, [](thandle_t, void*, toff_t) {});
  if (!tif) return std::string("the TIFF writer can't start");
  const uint16_t extra[1] = {EXTRASAMPLE_UNASSALPHA};
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(image.width));
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(image.height));
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 4);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, 1, extra);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
  // The default is worked out from the size of a scanline, so the width, samples and bits must be
  // set before it.
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
  bool ok = true;
  for (int y = 0; y < image.height && ok; ++y)
    ok = TIFFWriteScanline(tif, const_cast<uint8_t*>(image.rgba.data()) + static_cast<size_t>(y) * image.width * 4,
                           static_cast<uint32_t>(y), 0) == 1;
  // TIFFClose returns nothing, so the flush is where a failure of the last writes shows. It stands
  // before `&& ok` so that it runs even after a failed row.
  ok = TIFFFlush(tif) == 1 && ok;
  TIFFClose(tif);
  if (!ok) return std::string("the TIFF writer failed");
  return std::nullopt;
}

}  // namespace

// Returns why it failed, or nothing on success. The encoders read width * height * 4 bytes without
// a check of their own and rely on the one here: a 10 by 5 picture needs at least 200 bytes, and a
// longer buffer passes.
std::optional<std::string> encode_picture(const Image& image, const std::filesystem::path& path, std::string& out) {
  out.clear();
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() < static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4)
    return std::string("the picture has fewer pixels than its size");
  // The format is the one the extension names, in any letter case.
  std::string ext = path.extension().string();
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (ext == ".png") return encode_png(image, out);
  if (ext == ".jpg" || ext == ".jpeg") return encode_jpeg(image, out);
  if (ext == ".webp") return encode_webp(image, out);
  if (ext == ".tif" || ext == ".tiff") return encode_tiff(image, out);
  // A file named just ".png" ends here too: the standard library takes a leading dot as part of
  // the name, not as an extension.
  if (ext.empty()) return std::string("it has no extension naming a picture format");
  return fmt::format("{} is no picture format (.png, .jpg, .webp or .tif)",
                     vask_base::quoted(vask_product::text::utf8_lossy(ext)));
}

// Writes whichever format the extension names, not PNG alone.
std::optional<std::string> save_png(const Image& image, const std::filesystem::path& path) {
  const std::string cant = fmt::format("{} can't be written", path.string());
  // The system would be handed the name before a NUL, another file.
  if (path.native().find('\0') != std::string::npos) return cant;
  // Encoding is over before the file is opened, so a picture that can't be encoded leaves an
  // earlier file at `path` as it was.
  std::string bytes;
  if (auto why = encode_picture(image, path, bytes)) {
    // Matches encode_picture's text word for word, so the two must change together; this reason is
    // about the picture and goes out without the path.
    if (*why == "the picture has fewer pixels than its size") return why;
    return cant + ": " + *why;
  }
  // Made in memory and written whole: a failed write leaves no part of a picture.
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return cant;
  const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  // fclose comes first in the test so the file is closed even after a short write. It also flushes
  // what is buffered, so its failure counts as a failed write.
  if (std::fclose(f) != 0 || !ok) {
    std::remove(path.c_str());
    return cant;
  }
  return std::nullopt;
}

}  // namespace driver
}  // namespace vask_workflow
