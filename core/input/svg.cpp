// core/input/svg.cpp: SVG through librsvg, rasterised with cairo.
//
// librsvg's loading rules are kept as they are: with the SVG file as base, linked images
// and includes load only from data: URIs and from files under the SVG's folder, and
// nothing else (no network). Pages are drawn straight into the page buffer, in tiles no
// larger than cairo allows, then turned from premultiplied ARGB into straight RGBA.
#include "core/input/svg.hpp"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

#include "core/input/internal/budget.hpp"
#include "core/input/internal/decode.hpp"
#include "core/input/pdf.hpp"
#include "vask/artwork/svg_size.hpp"
#include "vask/artwork/svg_tree.hpp"
#include "vask/artwork/xml.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::input {

struct SvgTree::Impl {
  RsvgHandle* handle = nullptr;
  float width = 0;
  float height = 0;
  ~Impl() {
    if (handle != nullptr) g_object_unref(handle);
  }
};

SvgTree::SvgTree(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SvgTree::SvgTree(SvgTree&&) noexcept = default;
SvgTree& SvgTree::operator=(SvgTree&&) noexcept = default;
SvgTree::~SvgTree() = default;
float SvgTree::width() const { return impl_->width; }
float SvgTree::height() const { return impl_->height; }

namespace {

[[noreturn]] void fail(GError* error, std::string_view fallback) {
  std::string message = error != nullptr && error->message != nullptr ? error->message : std::string(fallback);
  if (error != nullptr) g_error_free(error);
  throw vask_base::Error(std::move(message));
}

constexpr uint32_t kTileSide = 16384;  // cairo's image surfaces stop at 32767 a side

// librsvg draws a path only up to its first error, so path data holding NaN, an infinity or
// a number too large for a double would print as part of the shape, or none of it, without
// a word: such data is refused, the value named. (No path command is an "n", "i" or "f".)
void check_path_numbers(const vask_artwork::xml::Document& doc) {
  namespace xml = vask_artwork::xml;
  for (const xml::Element& e : doc.elements) {
    if (e.local != "path" || e.ns != xml::kSvgNs) continue;
    const std::string* d = doc.attribute(e, "", "d");
    if (d == nullptr) continue;
    const std::string_view v = *d;
    std::optional<std::string> bad;
    for (size_t i = 0; i < v.size() && !bad;) {
      const auto lower = [&](size_t k) { return static_cast<char>(std::tolower(static_cast<unsigned char>(v[k]))); };
      if (lower(i) == 'n' || lower(i) == 'i' || lower(i) == 'f') {
        size_t j = i;
        while (j < v.size() && std::isalpha(static_cast<unsigned char>(v[j]))) ++j;
        bad = std::string(v.substr(i, j - i));
      } else if (std::isdigit(static_cast<unsigned char>(v[i])) || v[i] == '.') {
        size_t j = i;
        while (j < v.size() && (std::isdigit(static_cast<unsigned char>(v[j])) || v[j] == '.')) ++j;
        if (j < v.size() && (v[j] == 'e' || v[j] == 'E')) {
          size_t k = j + 1;
          if (k < v.size() && (v[k] == '+' || v[k] == '-')) ++k;
          if (k < v.size() && std::isdigit(static_cast<unsigned char>(v[k]))) {
            while (k < v.size() && std::isdigit(static_cast<unsigned char>(v[k]))) ++k;
            j = k;
          }
        }
        const std::string number(v.substr(i, j - i));
        if (!std::isfinite(std::strtod(number.c_str(), nullptr))) bad = number;
        i = j;
      } else {
        ++i;
      }
    }
    if (bad) {
      size_t cut = std::min<size_t>(v.size(), 60);
      while (cut < v.size() && cut > 0 && (static_cast<unsigned char>(v[cut]) & 0xC0) == 0x80) --cut;  // whole characters
      const std::string shown = std::string(v.substr(0, cut)) + (cut < v.size() ? "…" : "");
      throw vask_base::Error::format("a path's data {} holds {}, which isn't a number the drawing can use",
                                     vask_base::quoted(shown), vask_base::quoted(*bad));
    }
  }
}

}  // namespace

SvgTree svg_tree_from(const std::filesystem::path& path, std::string_view data) {
  // The size comes from the same rule the vector reader maps cut lines through, so the
  // print and its cut contour can't drift apart.
  // librsvg draws nothing of a document in no namespace; the readers here take it as SVG.
  const std::string text = vask_artwork::svg::with_svg_namespace(data);
  data = text;
  const vask_artwork::xml::Document doc = vask_artwork::svg::read_xml(data);
  const vask_artwork::svg::Size size = vask_artwork::svg::document_size(doc);
  check_path_numbers(doc);
  // The size is kept in single precision: one too small for it would come out as 0.
  if (!(static_cast<float>(size.width) > 0) || !(static_cast<float>(size.height) > 0))
    throw vask_artwork::svg::ParseError("SVG has an invalid size");
  GFile* base = nullptr;
  if (path.has_filename()) {
    std::error_code ec;
    const std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    if (!ec) base = g_file_new_for_path(absolute.c_str());
  }
  GInputStream* stream = g_memory_input_stream_new_from_data(data.data(), static_cast<gssize>(data.size()), nullptr);
  GError* error = nullptr;
  RsvgHandle* handle = rsvg_handle_new_from_stream_sync(stream, base, RSVG_HANDLE_FLAGS_NONE, nullptr, &error);
  g_object_unref(stream);
  if (base != nullptr) g_object_unref(base);
  if (handle == nullptr) fail(error, "the SVG could not be parsed");
  auto impl = std::make_unique<SvgTree::Impl>();
  impl->handle = handle;
  rsvg_handle_set_dpi(handle, 96.0);  // physical units convert at the CSS pixel's 1/96 inch
  impl->width = static_cast<float>(size.width);
  impl->height = static_cast<float>(size.height);
  return SvgTree(std::move(impl));
}

Artwork load_svg_data(const std::filesystem::path& path, std::string_view data, double dpi) {
  const SvgTree tree = svg_tree_from(path, data);
  const double s = dpi / 96.0;
  const double w_doc = tree.width(), h_doc = tree.height();
  const double w_px = std::max(1.0, std::ceil(w_doc * s));
  // A row of 4-byte pixels must have a length that fits a signed 32-bit integer.
  if (!(w_px < double{1u << 29})) throw vask_base::Error("SVG is too large to render");
  const uint32_t width = internal::pixel_size("the SVG width", w_px, (1u << 29) - 1);
  const uint32_t height = internal::pixel_size("the SVG height", std::max(1.0, std::ceil(h_doc * s)), UINT32_MAX);
  internal::Budget budget;
  budget.take("the SVG page", internal::pixel_bytes(width, height, 4));

  Artwork art;
  art.width = width;
  art.height = height;
  art.dpi = Dpi{dpi, dpi};
  art.pixels.resize(internal::pixel_bytes(width, height, 4));  // all 0: fully transparent
  const int stride = static_cast<int>(width * 4);
  RsvgHandle* handle = tree.impl().handle;
  const RsvgRectangle viewport{0, 0, w_doc, h_doc};
  // A density of 0 or below maps the drawing off the page (or onto a point): nothing shows.
  // So does one so small that s × s is 0, a scale cairo refuses as an invalid matrix.
  const bool visible = s > 0 && s * s > 0 && std::isfinite(s);
  for (uint32_t ty = 0; visible && ty < height; ty += kTileSide) {
    for (uint32_t tx = 0; tx < width; tx += kTileSide) {
      const int tw = static_cast<int>(std::min(kTileSide, width - tx));
      const int th = static_cast<int>(std::min(kTileSide, height - ty));
      unsigned char* origin = art.pixels.data() + size_t{ty} * size_t(stride) + size_t{tx} * 4;
      cairo_surface_t* surface = cairo_image_surface_create_for_data(origin, CAIRO_FORMAT_ARGB32, tw, th, stride);
      cairo_t* cr = cairo_create(surface);
      cairo_translate(cr, -double(tx), -double(ty));
      cairo_scale(cr, s, s);
      GError* error = nullptr;
      const gboolean ok = rsvg_handle_render_document(handle, cr, &viewport, &error);
      const cairo_status_t status = cairo_status(cr);
      {
        // Releasing the context may drop fonts from cairo's shared caches, poppler's among them.
        const PdfLibraryHold hold;
        cairo_destroy(cr);
      }
      cairo_surface_finish(surface);
      cairo_surface_destroy(surface);
      if (!ok) fail(error, "the SVG could not be rendered");
      if (status != CAIRO_STATUS_SUCCESS) throw vask_base::Error(cairo_status_to_string(status));
    }
  }
  // Native-endian premultiplied ARGB words to R, G, B, A bytes with straight alpha.
  for (size_t i = 0; i < art.pixels.size(); i += 4) {
    uint32_t v;
    std::memcpy(&v, &art.pixels[i], 4);
    art.pixels[i] = static_cast<uint8_t>(v >> 16);
    art.pixels[i + 1] = static_cast<uint8_t>(v >> 8);
    art.pixels[i + 2] = static_cast<uint8_t>(v);
    art.pixels[i + 3] = static_cast<uint8_t>(v >> 24);
  }
  internal::unpremultiply(art.pixels);
  return art;
}

}  // namespace corvel_core::input
