// core/input/jpeg.cpp: JPEG through libjpeg-turbo, as 8-bit RGBA with its ICC profile, or as
// CMYK where a CMYK file carries a CMYK profile (its colour then goes through that profile).
//
// libjpeg reports errors by longjmp; as in png.cpp the jumps land in small functions whose
// frames hold nothing with a destructor, and every C++ object lives in decode_jpeg's frame.
// Data that ends early or is corrupt is a failure, not a grey-filled picture.
#include <cstdio>  // jpeglib.h needs FILE

#include <jerror.h>
#include <jpeglib.h>

#include <array>
#include <csetjmp>
#include <cstdlib>
#include <cstring>

#include "core/input/internal/decode.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::input::internal {

namespace {

struct JpegError {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

[[noreturn]] void jump_out(j_common_ptr cinfo) {
  auto* err = reinterpret_cast<JpegError*>(cinfo->err);
  (*cinfo->err->format_message)(cinfo, err->message);
  std::longjmp(err->jump, 1);
}

void on_error_exit(j_common_ptr cinfo) { jump_out(cinfo); }

// Warnings that mean lost image data end the decode; the rest are ignored.
void on_message(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
      jump_out(cinfo);
    default:
      return;
  }
}

struct Header {
  JDIMENSION width;
  JDIMENSION height;
  bool cmyk;
  JOCTET* icc;  // malloc'd by libjpeg, freed by the caller
  unsigned int icc_length;
};

bool read_header(jpeg_decompress_struct* cinfo, JpegError* err, const uint8_t* data, size_t size,
                 unsigned long memory, Header* out) {
  if (setjmp(err->jump)) return false;
  jpeg_create_decompress(cinfo);
  cinfo->mem->max_memory_to_use = static_cast<long>(memory);
  jpeg_mem_src(cinfo, data, static_cast<unsigned long>(size));
  jpeg_save_markers(cinfo, JPEG_APP0 + 2, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  out->cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = out->cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_calc_output_dimensions(cinfo);
  out->width = cinfo->output_width;
  out->height = cinfo->output_height;
  out->icc = nullptr;
  out->icc_length = 0;
  if (!jpeg_read_icc_profile(cinfo, &out->icc, &out->icc_length)) out->icc = nullptr;
  return true;
}

bool read_rows(jpeg_decompress_struct* cinfo, JpegError* err, JSAMPROW* rows) {
  if (setjmp(err->jump)) return false;
  jpeg_start_decompress(cinfo);
  while (cinfo->output_scanline < cinfo->output_height) {
    if (jpeg_read_scanlines(cinfo, rows + cinfo->output_scanline, cinfo->output_height - cinfo->output_scanline) == 0)
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

struct JpegGuard {
  jpeg_decompress_struct* cinfo;
  JOCTET* icc = nullptr;
  ~JpegGuard() {
    jpeg_destroy_decompress(cinfo);
    std::free(icc);
  }
};

// A profile whose header names CMYK as its colour space.
bool is_cmyk_profile(const JOCTET* icc, unsigned int length) {
  return icc != nullptr && length >= 20 && std::memcmp(icc + 16, "CMYK", 4) == 0;
}

}  // namespace

Artwork decode_jpeg(Bytes data, Budget& budget, JpegCmyk cmyk) {
  jpeg_decompress_struct cinfo{};
  JpegError err{};
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = on_error_exit;
  err.mgr.emit_message = on_message;
  JpegGuard guard{&cinfo};

  Header header{};
  const bool ok = read_header(&cinfo, &err, data.data(), data.size(), budget.left(), &header);
  guard.icc = header.icc;
  if (!ok) throw vask_base::Error(err.message);

  Artwork art;
  art.width = header.width;
  art.height = header.height;
  if (header.icc != nullptr && header.icc_length > 0) art.icc_profile.emplace(header.icc, header.icc + header.icc_length);
  art.cmyk = header.cmyk && cmyk == JpegCmyk::keep_with_profile && is_cmyk_profile(header.icc, header.icc_length);
  // CMYK is decoded 4 bytes a pixel at the buffer's start, then spread to 5 or made RGBA in place.
  const size_t channels = art.channels();
  budget.take("the JPEG image", pixel_bytes(header.width, header.height, channels));
  budget.take("the JPEG row table", pixel_bytes(header.height, sizeof(JSAMPROW), 1));
  art.pixels.resize(pixel_bytes(header.width, header.height, channels));
  std::vector<JSAMPROW> rows(header.height);
  for (JDIMENSION y = 0; y < header.height; ++y) rows[y] = art.pixels.data() + size_t{y} * header.width * 4;
  // libjpeg's own allocations (progressive coefficients) get what the image left over.
  cinfo.mem->max_memory_to_use = static_cast<long>(budget.left());
  if (!read_rows(&cinfo, &err, rows.data())) {
    // libjpeg has no backing store: past its memory allowance it gives up with this code.
    if (err.mgr.msg_code == JERR_NO_BACKING_STORE)
      throw vask_base::Error::format("memory limit exceeded: the JPEG decoder needs more than the {} bytes left of {}",
                                     budget.left(), decode_budget_bytes());
    throw vask_base::Error(err.message);
  }

  // Adobe's CMYK JPEGs store inverted ink (255 = none); others store ink directly.
  const bool inverted = cinfo.saw_Adobe_marker;
  if (art.cmyk) {
    // Ink amounts and opaque alpha, spread from the last pixel back: pixel i's five bytes
    // start at or after its own four, so they never cover a pixel still to move.
    const size_t px = size_t{header.width} * header.height;
    for (size_t i = px; i-- > 0;) {
      const uint8_t* s = &art.pixels[i * 4];
      const std::array<uint8_t, 4> ink = {s[0], s[1], s[2], s[3]};
      uint8_t* d = &art.pixels[i * 5];
      for (size_t c = 0; c < 4; ++c) d[c] = inverted ? static_cast<uint8_t>(255 - ink[c]) : ink[c];
      d[4] = 255;
    }
  } else if (header.cmyk) {
    for (size_t i = 0; i < art.pixels.size(); i += 4) {
      uint8_t* p = &art.pixels[i];
      uint32_t c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) c = 255 - c, m = 255 - m, y = 255 - y, k = 255 - k;
      p[0] = static_cast<uint8_t>((c * k + 127) / 255);
      p[1] = static_cast<uint8_t>((m * k + 127) / 255);
      p[2] = static_cast<uint8_t>((y * k + 127) / 255);
      p[3] = 255;
    }
  }
  return art;
}

}  // namespace corvel_core::input::internal
