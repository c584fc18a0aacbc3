// core/input/png.cpp: PNG through libpng, as 8-bit RGBA with its iCCP profile.
//
// libpng reports errors by longjmp. The jumps land in two small functions (read_header,
// read_rows) whose frames hold nothing with a destructor; every C++ object (buffers, the
// guard that frees libpng's structures) lives in decode_png's frame, which no jump crosses.
#include <png.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {

namespace {

struct PngIo {
  const uint8_t* data;
  size_t size;
  size_t at;
  std::jmp_buf jump;
  char message[256];
};

void on_error(png_structp png, png_const_charp message) {
  auto* io = static_cast<PngIo*>(png_get_error_ptr(png));
  std::snprintf(io->message, sizeof io->message, "%s", message);
  std::longjmp(io->jump, 1);
}

void on_warning(png_structp, png_const_charp) {}

void on_read(png_structp png, png_bytep out, size_t n) {
  auto* io = static_cast<PngIo*>(png_get_io_ptr(png));
  if (n > io->size - io->at) png_error(png, "unexpected end of the PNG data");
  std::memcpy(out, io->data + io->at, n);
  io->at += n;
}

struct Header {
  png_uint_32 width;
  png_uint_32 height;
  size_t rowbytes;
  png_bytep icc;
  png_uint_32 icc_length;
};

// Reads the header and sets up the conversion to 8-bit RGBA.
bool read_header(png_structp png, png_infop info, PngIo* io, Header* out) {
  if (setjmp(io->jump)) return false;
  png_set_read_fn(png, io, on_read);
  png_read_info(png, info);
  png_set_expand(png);  // palette to RGB, grey below 8 bits to 8, tRNS to alpha
  png_set_scale_16(png);
  png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  out->width = png_get_image_width(png, info);
  out->height = png_get_image_height(png, info);
  out->rowbytes = png_get_rowbytes(png, info);
  png_charp name = nullptr;
  int compression = 0;
  out->icc = nullptr;
  out->icc_length = 0;
  if (png_get_iCCP(png, info, &name, &compression, &out->icc, &out->icc_length) == 0) out->icc = nullptr;
  return true;
}

bool read_rows(png_structp png, PngIo* io, png_bytepp rows) {
  if (setjmp(io->jump)) return false;
  png_read_image(png, rows);
  return true;
}

// Creation may report through on_error too, so it gets its own landing point.
png_structp create(PngIo* io) {
  if (setjmp(io->jump)) return nullptr;
  return png_create_read_struct(PNG_LIBPNG_VER_STRING, io, on_error, on_warning);
}

struct PngGuard {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~PngGuard() { png_destroy_read_struct(&png, info != nullptr ? &info : nullptr, nullptr); }
};

}  // namespace

Artwork decode_png(Bytes data, Budget& budget) {
  PngIo io{data.data(), data.size(), 0, {}, {}};
  PngGuard guard;
  guard.png = create(&io);
  if (guard.png == nullptr) throw vask_base::Error("libpng could not start");
  guard.info = png_create_info_struct(guard.png);
  if (guard.info == nullptr) throw vask_base::Error("libpng could not start");

  Header header{};
  if (!read_header(guard.png, guard.info, &io, &header)) throw vask_base::Error(io.message);
  if (header.rowbytes != uint64_t{header.width} * 4)
    throw vask_base::Error::format("PNG rows have {} bytes, expected {}", header.rowbytes, uint64_t{header.width} * 4);

  Artwork art;
  art.width = header.width;
  art.height = header.height;
  if (header.icc != nullptr && header.icc_length > 0) art.icc_profile.emplace(header.icc, header.icc + header.icc_length);
  budget.take("the PNG image", pixel_bytes(header.width, header.height, 4));
  budget.take("the PNG row table", pixel_bytes(header.height, sizeof(png_bytep), 1));
  art.pixels.resize(pixel_bytes(header.width, header.height, 4));
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = art.pixels.data() + size_t{y} * header.rowbytes;
  if (!read_rows(guard.png, &io, rows.data())) throw vask_base::Error(io.message);
  return art;
}

}  // namespace corvel_core::input::internal
