// platform/pdfium/pdfium.cpp: the entry points of pdfium.h on poppler and cairo.
//
// [SECTION] Errors and handles
// [SECTION] Library and documents
// [SECTION] Pages
// [SECTION] Bitmaps
// [SECTION] Rendering: the page is drawn by poppler into premultiplied cairo tiles, which
//           are then laid over the bitmap's straight-alpha pixels one tile at a time; CMYK
//           bitmaps are drawn by Splash (splash.cpp), as are form fields.
// [SECTION] Forms: the form environment, and its fields drawn over the page
//
// Threads: every poppler call (and the cairo context it draws through, whose release can
// drop fonts) runs under one process-wide lock, as poppler's cairo output shares one
// FreeType library between all documents and makes and frees faces in it without a lock
// of its own. Everything else, the file check and the pixel work of a render among it,
// runs outside, so renders on several threads overlap but for poppler's drawing.
#include "platform/pdfium/pdfium.h"

#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <string_view>

#include "platform/pdfium/splash.hpp"

// ---------------------------------------------------------------------------------------
// [SECTION] Errors and handles

struct CorvelPdfDocument {
  PopplerDocument* doc = nullptr;
  GBytes* bytes = nullptr;  // the file's bytes, for the Splash side
  corvel_pdfium::Source* splash = nullptr;  // opened the first time it is needed
  bool splash_tried = false;
};

struct CorvelPdfPage {
  PopplerPage* page = nullptr;
  double width = 0;   // points, as displayed (rotation applied)
  double height = 0;
  CorvelPdfDocument* document = nullptr;
  int index = 0;
  bool fields_hidden = false;  // its form fields taken out of the cairo drawing
};

struct CorvelPdfForm {
  CorvelPdfDocument* document = nullptr;
};

struct CorvelPdfBitmap {
  int width = 0;
  int height = 0;
  int format = FPDFBitmap_Unknown;
  int stride = 0;
  unsigned char* buffer = nullptr;
  bool owned = false;
};

namespace {

thread_local unsigned long g_last_error = FPDF_ERR_SUCCESS;

std::mutex& poppler_lock() {
  static std::mutex m;
  return m;
}

void set_error(unsigned long code) { g_last_error = code; }

unsigned long error_from(const GError* error) {
  if (error == nullptr || error->domain != POPPLER_ERROR) return FPDF_ERR_FORMAT;
  switch (error->code) {
    case POPPLER_ERROR_ENCRYPTED:
      return FPDF_ERR_PASSWORD;
    case POPPLER_ERROR_OPEN_FILE:
      return FPDF_ERR_FILE;
    default:
      return FPDF_ERR_FORMAT;
  }
}

// poppler sizes its cross-reference table, about 40 bytes an entry, by the largest object
// number a file names (an object header met while it rebuilds a damaged table, a table
// section, /Size, /Index) before it looks any of them up: a damaged 1 KB file naming object
// 20,000,037 costs 800 MB. A file numbers its objects densely, so one a byte of its length is
// generous; up to 2^20 stays allowed whatever the length (about 40 MB), and nothing above
// 8,388,607, the format's own limit of indirect objects.
constexpr uint64_t kMaxObjectsAlways = uint64_t{1} << 20;
constexpr uint64_t kMaxObjects = 8388607;

uint64_t object_limit(size_t file_size) {
  return std::min<uint64_t>(kMaxObjects, std::max<uint64_t>(kMaxObjectsAlways, file_size));
}

// PDF tokens as poppler's lexer splits them, from any byte: poppler starts reading at
// offsets the file gives and at arbitrary points of long lines, so the scan below looks for
// what it sizes its table by everywhere, in comments, strings and streams too.
class Tokens {
 public:
  Tokens(const unsigned char* data, size_t size) : data_(data), size_(size) {}

  static bool white(unsigned char c) { return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' '; }
  static bool delim(unsigned char c) { return c != 0 && std::strchr("()<>[]{}/%", c) != nullptr; }

  // The token at or after `at` (whitespace and comments skipped); empty at the end.
  std::string_view next(size_t& at) const {
    while (at < size_) {
      if (white(data_[at])) {
        ++at;
      } else if (data_[at] == '%') {
        while (at < size_ && data_[at] != '\n' && data_[at] != '\r') ++at;
      } else {
        break;
      }
    }
    const size_t start = at;
    if (at < size_ && (!delim(data_[at++]) || data_[start] == '/'))
      while (at < size_ && !white(data_[at]) && !delim(data_[at])) ++at;
    return {reinterpret_cast<const char*>(data_ + start), at - start};
  }

 private:
  const unsigned char* data_;
  size_t size_;
};

// An integer token's value (a negative one as 0), saturated far above any limit.
std::optional<uint64_t> integer(std::string_view token) {
  if (!token.empty() && (token[0] == '+' || token[0] == '-')) {
    const bool negative = token[0] == '-';
    token.remove_prefix(1);
    if (negative && !token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos) return 0;
  }
  if (token.empty() || token.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  uint64_t value = 0;
  for (const char d : token) value = std::min(uint64_t{1} << 40, value * 10 + static_cast<uint64_t>(d - '0'));
  return value;
}

// Whether a name token (with its '/') spells `name`, #hh escapes decoded as poppler does.
bool name_is(std::string_view token, std::string_view name) {
  if (token.empty() || token[0] != '/') return false;
  std::string decoded;
  for (size_t i = 1; i < token.size(); ++i) {
    if (token[i] == '#' && i + 2 < token.size() && std::isxdigit(static_cast<unsigned char>(token[i + 1])) &&
        std::isxdigit(static_cast<unsigned char>(token[i + 2]))) {
      decoded += static_cast<char>(std::stoi(std::string(token.substr(i + 1, 2)), nullptr, 16));
      i += 2;
    } else {
      decoded += token[i];
    }
    if (decoded.size() > name.size()) return false;
  }
  return decoded == name;
}

// Whether every object number and table size the bytes state stays within object_limit.
bool object_numbers_fit(const unsigned char* data, size_t size) {
  const uint64_t limit = object_limit(size);
  const Tokens tokens(data, size);
  auto digit = [&](size_t i) { return i < size && data[i] >= '0' && data[i] <= '9'; };
  auto space = [&](size_t i) { return i < size && std::isspace(data[i]) != 0; };
  for (size_t i = 0; i < size; ++i) {
    // An object header "N G obj", found by the rebuild wherever a line (or a 255-byte
    // piece of a long one) starts with it.
    if (digit(i) && (i == 0 || !digit(i - 1))) {
      size_t at = i;
      uint64_t number = 0;
      for (; digit(at); ++at) number = std::min(uint64_t{1} << 40, number * 10 + (data[at] - '0'));
      if (number >= limit && space(at)) {
        while (space(at)) ++at;
        const size_t generation = at;
        while (digit(at)) ++at;
        if (at > generation && space(at)) {
          while (space(at)) ++at;
          if (size - at >= 3 && std::memcmp(data + at, "obj", 3) == 0) return false;
        }
      }
    }
    // /Size N, of a trailer or a cross-reference stream; /Index [first count ...] of the latter.
    if (data[i] == '/') {
      size_t at = i;
      const std::string_view name = tokens.next(at);
      if (name_is(name, "Size")) {
        const auto n = integer(tokens.next(at));
        if (n && *n > limit) return false;
      } else if (name_is(name, "Index") && tokens.next(at) == "[") {
        for (;;) {
          const auto first = integer(tokens.next(at));
          const auto count = first ? integer(tokens.next(at)) : std::nullopt;
          if (!count) break;
          if (*first + *count > limit) return false;
        }
      }
    }
    // A table: sections "first count", each of count entries "offset generation n|f". The
    // "xref" ending "startxref" is read as one too (it is, when the offset after it points
    // there): that first pair is the offset and whatever follows "%%EOF", so it is held to
    // the file's length and the limit respectively.
    if (size - i >= 4 && std::memcmp(data + i, "xref", 4) == 0) {
      const bool start = i >= 5 && std::memcmp(data + i - 5, "start", 5) == 0;
      size_t at = i + 4;
      for (;;) {
        const auto first = integer(tokens.next(at));
        const auto count = first ? integer(tokens.next(at)) : std::nullopt;
        if (!count) break;
        if (start) {
          if (*first > std::max<uint64_t>(limit, size) || *count > limit) return false;
          break;
        }
        if (*first + *count > limit) return false;
        uint64_t entry = 0;
        for (; entry < *count; ++entry) {
          if (!integer(tokens.next(at)) || !integer(tokens.next(at))) break;
          const std::string_view kind = tokens.next(at);
          if (kind != "n" && kind != "f") break;
        }
        if (entry < *count) break;
      }
    }
  }
  return true;
}

FPDF_DOCUMENT open_bytes(GBytes* bytes, FPDF_BYTESTRING password) {
  gsize size = 0;
  const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(bytes, &size));
  if (data != nullptr && !object_numbers_fit(data, size)) {
    g_bytes_unref(bytes);
    set_error(FPDF_ERR_FORMAT);
    return nullptr;
  }
  GError* error = nullptr;
  PopplerDocument* doc = nullptr;
  {
    const std::lock_guard lock(poppler_lock());
    doc = poppler_document_new_from_bytes(bytes, password, &error);
  }
  if (doc == nullptr) {
    g_bytes_unref(bytes);
    set_error(error_from(error));
    if (error != nullptr) g_error_free(error);
    return nullptr;
  }
  auto* out = new (std::nothrow) CorvelPdfDocument{doc, bytes};
  if (out == nullptr) {
    const std::lock_guard lock(poppler_lock());
    g_object_unref(doc);
    g_bytes_unref(bytes);
    set_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  }
  set_error(FPDF_ERR_SUCCESS);
  return out;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// [SECTION] Library and documents

extern "C" {

void FPDF_InitLibrary(void) {}
void FPDF_DestroyLibrary(void) {}
unsigned long FPDF_GetLastError(void) { return g_last_error; }
int CorvelPdfium_CallsFromAnyThread(void) { return 1; }

void CorvelPdfium_Lock(void) { poppler_lock().lock(); }

void CorvelPdfium_Unlock(void) { poppler_lock().unlock(); }

FPDF_DOCUMENT FPDF_LoadCustomDocument(FPDF_FILEACCESS* file, FPDF_BYTESTRING password) {
  if (file == nullptr || file->m_GetBlock == nullptr) {
    set_error(FPDF_ERR_FILE);
    return nullptr;
  }
  // poppler wants the bytes at hand; the file is read once, in blocks.
  const unsigned long size = file->m_FileLen;
  auto* data = static_cast<unsigned char*>(g_try_malloc(size == 0 ? 1 : size));
  if (data == nullptr) {
    set_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  }
  constexpr unsigned long kBlock = 1 << 20;
  for (unsigned long at = 0; at < size;) {
    const unsigned long n = std::min(kBlock, size - at);
    if (file->m_GetBlock(file->m_Param, at, data + at, n) == 0) {
      g_free(data);
      set_error(FPDF_ERR_FILE);
      return nullptr;
    }
    at += n;
  }
  return open_bytes(g_bytes_new_take(data, size), password);
}

FPDF_DOCUMENT FPDF_LoadMemDocument64(const void* data, size_t size, FPDF_BYTESTRING password) {
  if (data == nullptr && size != 0) {
    set_error(FPDF_ERR_FILE);
    return nullptr;
  }
  return open_bytes(g_bytes_new_static(data, size), password);
}

int FPDF_GetPageCount(FPDF_DOCUMENT document) {
  if (document == nullptr) return 0;
  const std::lock_guard lock(poppler_lock());
  return poppler_document_get_n_pages(document->doc);
}

void FPDF_CloseDocument(FPDF_DOCUMENT document) {
  if (document == nullptr) return;
  {
    const std::lock_guard lock(poppler_lock());
    corvel_pdfium::close_source(document->splash);
    g_object_unref(document->doc);
    g_bytes_unref(document->bytes);
  }
  delete document;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Pages

FPDF_PAGE FPDF_LoadPage(FPDF_DOCUMENT document, int page_index) {
  if (document == nullptr || page_index < 0) {
    set_error(FPDF_ERR_PAGE);
    return nullptr;
  }
  auto* out = new (std::nothrow) CorvelPdfPage{nullptr, 0, 0, document, page_index};
  if (out == nullptr) {
    set_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  }
  {
    const std::lock_guard lock(poppler_lock());
    if (page_index < poppler_document_get_n_pages(document->doc))
      out->page = poppler_document_get_page(document->doc, page_index);
    // poppler's size is the crop box clipped to the media box, swapped for 90 and 270 degrees.
    if (out->page != nullptr) poppler_page_get_size(out->page, &out->width, &out->height);
  }
  if (out->page == nullptr) {
    delete out;
    set_error(FPDF_ERR_PAGE);
    return nullptr;
  }
  set_error(FPDF_ERR_SUCCESS);
  return out;
}

float FPDF_GetPageWidthF(FPDF_PAGE page) { return page == nullptr ? 0.0f : static_cast<float>(page->width); }
float FPDF_GetPageHeightF(FPDF_PAGE page) { return page == nullptr ? 0.0f : static_cast<float>(page->height); }

void FPDF_ClosePage(FPDF_PAGE page) {
  if (page == nullptr) return;
  {
    const std::lock_guard lock(poppler_lock());
    g_object_unref(page->page);
  }
  delete page;
}

// ---------------------------------------------------------------------------------------
// [SECTION] Bitmaps

FPDF_BITMAP FPDFBitmap_CreateEx(int width, int height, int format, void* first_scan, int stride) {
  if (width <= 0 || height <= 0 ||
      (format != FPDFBitmap_BGRx && format != FPDFBitmap_BGRA && format != FPDFBitmap_CMYKA)) {
    set_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  }
  const int64_t row = int64_t{width} * (format == FPDFBitmap_CMYKA ? 5 : 4);
  if (row > INT32_MAX || (first_scan != nullptr && stride < row)) {
    set_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  }
  auto* out = new (std::nothrow) CorvelPdfBitmap{width, height, format, 0, nullptr, false};
  if (out == nullptr) {
    set_error(FPDF_ERR_UNKNOWN);
    return nullptr;
  }
  if (first_scan != nullptr) {
    out->buffer = static_cast<unsigned char*>(first_scan);
    out->stride = stride;
  } else {
    out->stride = static_cast<int>(row);
    out->buffer = static_cast<unsigned char*>(std::calloc(static_cast<size_t>(height), static_cast<size_t>(row)));
    out->owned = true;
    if (out->buffer == nullptr) {
      delete out;
      set_error(FPDF_ERR_UNKNOWN);
      return nullptr;
    }
  }
  return out;
}

FPDF_BOOL FPDFBitmap_FillRect(FPDF_BITMAP bitmap, int left, int top, int width, int height, FPDF_DWORD color) {
  if (bitmap == nullptr) return 0;
  const int x0 = std::max(left, 0), y0 = std::max(top, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{left} + width, bitmap->width));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{top} + height, bitmap->height));
  const unsigned char a = bitmap->format != FPDFBitmap_BGRx ? (color >> 24) & 0xFF : 0xFF;
  const unsigned char b = color & 0xFF, g = (color >> 8) & 0xFF, r = (color >> 16) & 0xFF;
  unsigned char px[5] = {b, g, r, a, 0};
  size_t n = 4;
  if (bitmap->format == FPDFBitmap_CMYKA) {  // the colour's inks: black under the other three
    const unsigned char k = static_cast<unsigned char>(255 - std::max({r, g, b}));
    px[0] = static_cast<unsigned char>(255 - r - k);
    px[1] = static_cast<unsigned char>(255 - g - k);
    px[2] = static_cast<unsigned char>(255 - b - k);
    px[3] = k;
    px[4] = a;
    n = 5;
  }
  if (x0 >= x1 || y0 >= y1) return 1;
  // One row by pixels, the others copied from it.
  unsigned char* first = bitmap->buffer + static_cast<size_t>(y0) * static_cast<size_t>(bitmap->stride) +
                         static_cast<size_t>(x0) * n;
  for (int x = 0; x < x1 - x0; ++x) std::memcpy(first + static_cast<size_t>(x) * n, px, n);
  for (int y = y0 + 1; y < y1; ++y)
    std::memcpy(first + static_cast<size_t>(y - y0) * static_cast<size_t>(bitmap->stride), first,
                static_cast<size_t>(x1 - x0) * n);
  return 1;
}

void* FPDFBitmap_GetBuffer(FPDF_BITMAP bitmap) { return bitmap == nullptr ? nullptr : bitmap->buffer; }
int FPDFBitmap_GetWidth(FPDF_BITMAP bitmap) { return bitmap == nullptr ? 0 : bitmap->width; }
int FPDFBitmap_GetHeight(FPDF_BITMAP bitmap) { return bitmap == nullptr ? 0 : bitmap->height; }
int FPDFBitmap_GetStride(FPDF_BITMAP bitmap) { return bitmap == nullptr ? 0 : bitmap->stride; }
int FPDFBitmap_GetFormat(FPDF_BITMAP bitmap) { return bitmap == nullptr ? FPDFBitmap_Unknown : bitmap->format; }

void FPDFBitmap_Destroy(FPDF_BITMAP bitmap) {
  if (bitmap == nullptr) return;
  if (bitmap->owned) std::free(bitmap->buffer);
  delete bitmap;
}

}  // extern "C"

// ---------------------------------------------------------------------------------------
// [SECTION] Rendering

namespace {

// cairo refuses image surfaces over 32767 pixels a side; tiles also bound the scratch memory.
constexpr int kTileWidth = 8192;
constexpr int64_t kTilePixels = int64_t{8192} * 2048;

// Lays one premultiplied cairo pixel (native-endian ARGB32) over a straight-alpha bitmap
// pixel whose colour bytes sit at r, g, b and alpha at 3 (or none for BGRx).
inline void lay_over(uint32_t src, unsigned char* dst, int r, int g, int b, bool has_alpha) {
  const uint32_t sa = src >> 24;
  if (sa == 0) return;  // nothing painted: the bitmap keeps its pixel, colour included
  const uint32_t s[3] = {(src >> 16) & 0xFF, (src >> 8) & 0xFF, src & 0xFF};
  const int idx[3] = {r, g, b};
  if (sa == 255) {  // what the sums below give for an opaque pixel, whatever lies under it
    for (int i = 0; i < 3; ++i) dst[idx[i]] = static_cast<unsigned char>(s[i]);
    if (has_alpha) dst[3] = 255;
    return;
  }
  const uint32_t da = has_alpha ? dst[3] : 255;
  // Result alpha and premultiplied colour, in units of 255 × 255.
  const uint32_t keep = da * (255 - sa);  // the share of the old pixel that shows through
  const uint32_t ra = sa * 255 + keep;
  for (int i = 0; i < 3; ++i) {
    const uint32_t premul = s[i] * 255 + dst[idx[i]] * keep / 255;
    dst[idx[i]] = static_cast<unsigned char>(std::min<uint32_t>(255, (premul * 255 + ra / 2) / ra));
  }
  if (has_alpha) dst[3] = static_cast<unsigned char>((ra + 127) / 255);
}

// Whether every pixel of the w × h rectangle at `at` holds the same 4 bytes, put in `pixel`.
bool uniform(const unsigned char* at, int w, int h, int stride, uint32_t& pixel) {
  std::memcpy(&pixel, at, 4);
  for (int x = 1; x < w; ++x)
    if (std::memcmp(at + static_cast<size_t>(x) * 4, at, 4) != 0) return false;
  for (int y = 1; y < h; ++y)
    if (std::memcmp(at + static_cast<size_t>(y) * static_cast<size_t>(stride), at, static_cast<size_t>(w) * 4) != 0)
      return false;
  return true;
}

// The page-to-bitmap transform of FPDF_RenderPageBitmap, for a page of w × h points drawn
// into the rectangle (x, y, sx, sy) turned clockwise by rotate × 90 degrees.
cairo_matrix_t page_matrix(double w, double h, int x, int y, int sx, int sy, int rotate) {
  cairo_matrix_t m;
  switch (rotate & 3) {
    case 0:
      cairo_matrix_init(&m, sx / w, 0, 0, sy / h, x, y);
      break;
    case 1:  // the page's top-left corner lands at the rectangle's top-right
      cairo_matrix_init(&m, 0, sy / w, -sx / h, 0, x + sx, y);
      break;
    case 2:
      cairo_matrix_init(&m, -sx / w, 0, 0, -sy / h, x + sx, y + sy);
      break;
    default:  // 3: top-left lands at bottom-left
      cairo_matrix_init(&m, 0, -sy / w, sx / h, 0, x, y + sy);
      break;
  }
  return m;
}

// The document on poppler's own API, opened the first time it is needed (under the lock).
corvel_pdfium::Source* splash_source(CorvelPdfDocument* document) {
  if (!document->splash_tried) {
    document->splash_tried = true;
    gsize size = 0;
    const auto* data = static_cast<const unsigned char*>(g_bytes_get_data(document->bytes, &size));
    if (data != nullptr) document->splash = corvel_pdfium::open_source(data, size);
  }
  return document->splash;
}

corvel_pdfium::Target target_of(FPDF_BITMAP bitmap, int flags) {
  return {bitmap->buffer, bitmap->width, bitmap->height, bitmap->stride, bitmap->format,
          (flags & FPDF_REVERSE_BYTE_ORDER) != 0};
}

// Form fields are drawn by FPDF_FFLDraw alone, as PDFium draws them: the page's are hidden
// from poppler-glib's drawing (in memory; the file is not touched). Under the lock.
void hide_form_fields(CorvelPdfPage* page) {
  if (page->fields_hidden) return;
  page->fields_hidden = true;
  GList* mapping = poppler_page_get_annot_mapping(page->page);
  for (GList* at = mapping; at != nullptr; at = at->next) {
    auto* m = static_cast<PopplerAnnotMapping*>(at->data);
    if (poppler_annot_get_annot_type(m->annot) != POPPLER_ANNOT_WIDGET) continue;
    const auto flags = static_cast<PopplerAnnotFlag>(poppler_annot_get_flags(m->annot) | POPPLER_ANNOT_FLAG_HIDDEN);
    poppler_annot_set_flags(m->annot, flags);
  }
  poppler_page_free_annot_mapping(mapping);
}

}  // namespace

extern "C" void FPDF_RenderPageBitmap(FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                                      int size_y, int rotate, int flags) {
  if (bitmap == nullptr || page == nullptr || size_x <= 0 || size_y <= 0 || page->width <= 0 || page->height <= 0)
    return;
  const int x0 = std::max(start_x, 0), y0 = std::max(start_y, 0);
  const int x1 = static_cast<int>(std::min<int64_t>(int64_t{start_x} + size_x, bitmap->width));
  const int y1 = static_cast<int>(std::min<int64_t>(int64_t{start_y} + size_y, bitmap->height));
  if (x0 >= x1 || y0 >= y1) return;
  if (bitmap->format == FPDFBitmap_CMYKA) {
    const std::lock_guard lock(poppler_lock());
    if (!corvel_pdfium::draw(splash_source(page->document), page->index, corvel_pdfium::What::Page,
                             target_of(bitmap, flags), page->width, page->height, start_x, start_y, size_x, size_y,
                             rotate, flags))
      set_error(FPDF_ERR_UNKNOWN);
    return;
  }
  {
    const std::lock_guard lock(poppler_lock());
    hide_form_fields(page);
  }
  const cairo_matrix_t matrix = page_matrix(page->width, page->height, start_x, start_y, size_x, size_y, rotate);
  const bool reverse = (flags & FPDF_REVERSE_BYTE_ORDER) != 0;
  const int r = reverse ? 0 : 2, b = reverse ? 2 : 0;
  const bool has_alpha = bitmap->format == FPDFBitmap_BGRA;

  const int tile_w = std::min(x1 - x0, kTileWidth);
  const int tile_h = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(y1 - y0, kTilePixels / tile_w)));
  // cairo draws into the bitmap's own rows when the stride and address suit it.
  const bool fits = bitmap->stride % 4 == 0 && reinterpret_cast<uintptr_t>(bitmap->buffer) % 4 == 0;
  for (int ty = y0; ty < y1; ty += tile_h) {
    for (int tx = x0; tx < x1; tx += tile_w) {
      const int w = std::min(tile_w, x1 - tx), h = std::min(tile_h, y1 - ty);
      unsigned char* at = bitmap->buffer + static_cast<size_t>(ty) * static_cast<size_t>(bitmap->stride) +
                          static_cast<size_t>(tx) * 4;
      // A tile of one colour (as a cleared bitmap is) is drawn in place, that colour kept
      // aside, instead of into a tile of its own: half the memory, and no copy.
      uint32_t under = 0;
      const bool in_place = fits && uniform(at, w, h, bitmap->stride, under);
      cairo_surface_t* surface = nullptr;
      if (in_place) {
        surface = cairo_image_surface_create_for_data(at, CAIRO_FORMAT_ARGB32, w, h, bitmap->stride);
        // Cleared by cairo, which then draws on it exactly as on a surface it made itself (it
        // takes shortcuts on a surface it knows is clear, and they round differently).
        cairo_t* clear = cairo_create(surface);
        cairo_set_operator(clear, CAIRO_OPERATOR_CLEAR);
        cairo_paint(clear);
        cairo_destroy(clear);
      } else {
        surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);  // starts transparent
      }
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        if (in_place)
          for (int y = 0; y < h; ++y) {
            unsigned char* row = at + static_cast<size_t>(y) * static_cast<size_t>(bitmap->stride);
            for (int x = 0; x < w; ++x) std::memcpy(row + static_cast<size_t>(x) * 4, &under, 4);
          }
        set_error(FPDF_ERR_UNKNOWN);
        return;
      }
      {
        const std::lock_guard lock(poppler_lock());
        cairo_t* cr = cairo_create(surface);
        cairo_translate(cr, -tx, -ty);
        cairo_transform(cr, &matrix);
        if ((flags & FPDF_ANNOT) == 0)
          poppler_page_render_for_printing_with_options(page->page, cr, POPPLER_PRINT_DOCUMENT);
        else if ((flags & FPDF_PRINTING) != 0)
          poppler_page_render_for_printing(page->page, cr);
        else
          poppler_page_render(page->page, cr);
        cairo_destroy(cr);
      }
      cairo_surface_flush(surface);
      const unsigned char* src = cairo_image_surface_get_data(surface);
      const int src_stride = cairo_image_surface_get_stride(surface);
      for (int y = 0; y < h; ++y) {
        const unsigned char* s = src + static_cast<size_t>(y) * static_cast<size_t>(src_stride);
        unsigned char* d = at + static_cast<size_t>(y) * static_cast<size_t>(bitmap->stride);
        for (int x = 0; x < w; ++x) {
          uint32_t px = 0;
          std::memcpy(&px, s + static_cast<size_t>(x) * 4, 4);
          unsigned char* out = d + static_cast<size_t>(x) * 4;
          if (in_place) std::memcpy(out, &under, 4);  // the colour cairo's pixel is laid over
          lay_over(px, out, r, 1, b, has_alpha);
        }
      }
      cairo_surface_destroy(surface);
    }
  }
}

// ---------------------------------------------------------------------------------------
// [SECTION] Forms

extern "C" {

FPDF_FORMHANDLE FPDFDOC_InitFormFillEnvironment(FPDF_DOCUMENT document, FPDF_FORMFILLINFO* formInfo) {
  if (document == nullptr || formInfo == nullptr || (formInfo->version != 1 && formInfo->version != 2)) return nullptr;
  return new (std::nothrow) CorvelPdfForm{document};
}

void FPDFDOC_ExitFormFillEnvironment(FPDF_FORMHANDLE hHandle) { delete hHandle; }

void FORM_OnAfterLoadPage(FPDF_PAGE, FPDF_FORMHANDLE) {}
void FORM_OnBeforeClosePage(FPDF_PAGE, FPDF_FORMHANDLE) {}

int FPDF_GetFormType(FPDF_DOCUMENT document) {
  if (document == nullptr) return FORMTYPE_NONE;
  const std::lock_guard lock(poppler_lock());
  return corvel_pdfium::has_form(splash_source(document)) ? FORMTYPE_ACRO_FORM : FORMTYPE_NONE;
}

void FPDF_FFLDraw(FPDF_FORMHANDLE hHandle, FPDF_BITMAP bitmap, FPDF_PAGE page, int start_x, int start_y, int size_x,
                  int size_y, int rotate, int flags) {
  if (hHandle == nullptr || bitmap == nullptr || page == nullptr || hHandle->document != page->document ||
      size_x <= 0 || size_y <= 0 || page->width <= 0 || page->height <= 0)
    return;
  const std::lock_guard lock(poppler_lock());
  if (!corvel_pdfium::draw(splash_source(page->document), page->index, corvel_pdfium::What::FormFields,
                           target_of(bitmap, flags), page->width, page->height, start_x, start_y, size_x, size_y,
                           rotate, flags))
    set_error(FPDF_ERR_UNKNOWN);
}

}  // extern "C"
