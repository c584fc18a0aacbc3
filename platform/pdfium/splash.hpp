// platform/pdfium/splash.hpp: pages drawn by poppler's Splash, on poppler's own document API.
//
//   Source       a document opened again from its bytes on poppler's own API, beside the
//                poppler-glib one; its output intent's profile, when it has a CMYK one.
//   open_source  the bytes -> a Source, or null when poppler refuses them.
//   has_form     whether the catalog holds an interactive form.
//   Target       a bitmap's pixels as the drawing sees them.
//   draw         the page without its form fields, or its form fields alone, over a bitmap.
//
// Every call here is made under the library's poppler lock.
#pragma once

#include <cstddef>

namespace corvel_pdfium {

struct Source;

Source* open_source(const unsigned char* data, std::size_t size);
void close_source(Source* source);
bool has_form(Source* source);

struct Target {
  unsigned char* buffer = nullptr;
  int width = 0;
  int height = 0;
  int stride = 0;
  int format = 0;        // an FPDFBitmap_* format
  bool reverse = false;  // R, G, B, A rather than B, G, R, A (RGB formats)
};

enum class What { Page, FormFields };

// Draws page `index` (from 0) of `page_w` × `page_h` points as displayed into the rectangle
// (x, y, sx, sy) of the target, turned clockwise by rotate × 90 degrees, with the flags of
// FPDF_RenderPageBitmap; straight-alpha pixels laid over what the target holds. False when
// the page can't be had or a tile's memory can't.
bool draw(Source* source, int index, What what, const Target& target, double page_w, double page_h, int x, int y,
          int sx, int sy, int rotate, int flags);

}  // namespace corvel_pdfium
