// core/input/sizes.cpp: natural sizes, the content box, crops and preview reductions.
#include "core/input/sizes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <span>

#include <fmt/format.h>

#include "core/input/internal/decode.hpp"
#include "core/input/pdf.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/svg.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::input {

// ---------------------------------------------------------------------------------------
// Content box, crops, reductions

std::optional<Crop> Artwork::trim_box() const {
  if (width == 0 || height == 0) return std::nullopt;
  const size_t ch = channels();
  const size_t count = size_t{width} * height;
  bool opaque = true;
  for (size_t i = 0; i < count && opaque; ++i) opaque = pixels[i * ch + ch - 1] == 255;

  const uint8_t* ref = pixels.data();
  auto matches = [&](size_t i) {
    const uint8_t* p = pixels.data() + i * ch;
    for (size_t c = 0; c < ch; ++c)
      if (std::abs(int{p[c]} - int{ref[c]}) > 8) return false;
    return true;
  };
  if (opaque) {
    // Without a uniform background there is nothing to trim.
    const size_t corners[] = {size_t{width} - 1, (size_t{height} - 1) * width, count - 1};
    for (size_t i : corners)
      if (!matches(i)) return std::nullopt;
  }
  uint32_t min_x = width, min_y = height, max_x = 0, max_y = 0;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t i = size_t{y} * width + x;
      const bool content = opaque ? !matches(i) : pixels[i * ch + ch - 1] != 0;
      if (!content) continue;
      min_x = std::min(min_x, x), max_x = std::max(max_x, x);
      min_y = std::min(min_y, y), max_y = std::max(max_y, y);
    }
  }
  if (min_x > max_x) return std::nullopt;
  if (min_x == 0 && min_y == 0 && max_x == width - 1 && max_y == height - 1) return std::nullopt;
  return Crop{double(min_x) / width, double(min_y) / height, double(max_x + 1) / width, double(max_y + 1) / height};
}

Artwork Artwork::cropped(const Crop& crop) && {
  if (width == 0 || height == 0) return std::move(*this);
  const int64_t w = width, h = height;
  auto fraction = [](double v) { return std::clamp(v, 0.0, 1.0); };  // NaN stays NaN: it converts to 0
  const int64_t x0 = std::min(vask_base::saturating_cast<int64_t>(std::floor(fraction(crop.left) * w)), w - 1);
  const int64_t y0 = std::min(vask_base::saturating_cast<int64_t>(std::floor(fraction(crop.top) * h)), h - 1);
  const int64_t x1 = std::clamp(vask_base::saturating_cast<int64_t>(std::ceil(fraction(crop.right) * w)), x0 + 1, w);
  const int64_t y1 = std::clamp(vask_base::saturating_cast<int64_t>(std::ceil(fraction(crop.bottom) * h)), y0 + 1, h);
  if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) return std::move(*this);

  const size_t ch = channels();
  const size_t row = size_t(x1 - x0) * ch;
  std::vector<uint8_t> out(row * size_t(y1 - y0));
  for (int64_t y = y0; y < y1; ++y)
    std::copy_n(pixels.begin() + static_cast<ptrdiff_t>((size_t(y) * width + size_t(x0)) * ch), row,
                out.begin() + static_cast<ptrdiff_t>(size_t(y - y0) * row));
  Artwork result = std::move(*this);
  result.pixels = std::move(out);
  result.width = static_cast<uint32_t>(x1 - x0);
  result.height = static_cast<uint32_t>(y1 - y0);
  return result;
}

Artwork Artwork::downscaled(uint32_t max_width, uint32_t max_height) && {
  max_width = std::max<uint32_t>(max_width, 1);
  max_height = std::max<uint32_t>(max_height, 1);
  if (width <= max_width && height <= max_height) return std::move(*this);
  const double f = std::max(double(width) / max_width, double(height) / max_height);
  // Both quotients are at most the limits, so the sizes always fit.
  const uint64_t nw = std::max<uint64_t>(1, vask_base::checked_round<uint32_t>(width / f).value_or(max_width));
  const uint64_t nh = std::max<uint64_t>(1, vask_base::checked_round<uint32_t>(height / f).value_or(max_height));

  const size_t ch = channels();
  const size_t colours = ch - 1;
  std::vector<uint8_t> out(nw * nh * ch);
  for (uint64_t oy = 0; oy < nh; ++oy) {
    const uint64_t y0 = oy * height / nh;
    const uint64_t y1 = std::max((oy + 1) * height / nh, y0 + 1);
    for (uint64_t ox = 0; ox < nw; ++ox) {
      const uint64_t x0 = ox * width / nw;
      const uint64_t x1 = std::max((ox + 1) * width / nw, x0 + 1);
      uint64_t sum[4] = {0, 0, 0, 0}, alpha = 0;
      for (uint64_t y = y0; y < y1; ++y) {
        const uint8_t* p = pixels.data() + (y * width + x0) * ch;
        for (uint64_t x = x0; x < x1; ++x, p += ch) {
          const uint64_t a = p[colours];
          for (size_t c = 0; c < colours; ++c) sum[c] += p[c] * a;
          alpha += a;
        }
      }
      uint8_t* q = out.data() + (oy * nw + ox) * ch;
      for (size_t c = 0; c < colours; ++c) q[c] = alpha == 0 ? 0 : static_cast<uint8_t>(sum[c] / alpha);
      q[colours] = static_cast<uint8_t>(alpha / ((y1 - y0) * (x1 - x0)));
    }
  }
  Artwork result = std::move(*this);
  result.pixels = std::move(out);
  result.width = static_cast<uint32_t>(nw);
  result.height = static_cast<uint32_t>(nh);
  if (result.dpi) result.dpi = Dpi{result.dpi->x / f, result.dpi->y / f};
  return result;
}

// ---------------------------------------------------------------------------------------
// Natural sizes

namespace {

std::pair<double, double> pdf_page_mm(const std::filesystem::path& path, uint32_t page) {
  const PagePoints points =
      vask_base::with_context(fmt::format("loading {}", path.string()), [&] { return pdf_page_points(path, page); });
  return {double{points.width} * 25.4 / 72.0, double{points.height} * 25.4 / 72.0};
}

}  // namespace

namespace {

// A PNG's size and density from the chunks before its image data, without decoding it; none
// when the start of the file is no PNG header (the decoder then says what it is).
std::optional<std::pair<double, double>> png_header_mm(const std::filesystem::path& path, double fallback_dpi) {
  std::ifstream in(path, std::ios::binary);
  std::string head(size_t{1} << 20, '\0');
  in.read(head.data(), static_cast<std::streamsize>(head.size()));
  head.resize(static_cast<size_t>(in.gcount()));
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(head.data()), head.size());
  std::pair<uint32_t, uint32_t> px;
  try {
    px = pixel_size(bytes, path);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  const Dpi dpi = internal::png_phys_dpi(bytes).value_or(Dpi{fallback_dpi, fallback_dpi});
  return std::pair{px.first / dpi.x * 25.4, px.second / dpi.y * 25.4};
}

}  // namespace

std::pair<double, double> natural_size_mm(const std::filesystem::path& path, double fallback_dpi) {
  const std::optional<std::string> e = ext(path);
  if (e == "png")
    if (const auto mm = png_header_mm(path, fallback_dpi)) return *mm;
  if (e == "svg") {
    const SvgTree tree = vask_base::with_context(fmt::format("loading {}", path.string()),
                                                 [&] { return svg_tree_from(path, vask_base::read_file(path)); });
    return {double{tree.width()} * 25.4 / 96.0, double{tree.height()} * 25.4 / 96.0};
  }
  if (e == "pdf") return pdf_page_mm(path, 0);
  const Artwork art = load_page(path, 0, fallback_dpi);
  const Dpi dpi = art.dpi.value_or(Dpi{fallback_dpi, fallback_dpi});
  return {art.width / dpi.x * 25.4, art.height / dpi.y * 25.4};
}

std::pair<double, double> natural_page_size_mm(const std::filesystem::path& path, std::optional<uint32_t> page,
                                               double fallback_dpi) {
  if (page && ext(path) == "pdf") return pdf_page_mm(path, *page);
  return natural_size_mm(path, fallback_dpi);
}

NaturalItem natural_item(const std::filesystem::path& path, std::optional<uint32_t> page, bool trim,
                         double fallback_dpi) {
  const auto [w, h] = ext(path) == "pdf" ? pdf_page_mm(path, page.value_or(0)) : natural_size_mm(path, fallback_dpi);
  NaturalItem item{w, h, std::nullopt};
  if (!trim) return item;
  const std::optional<Crop> box = load_page(path, page.value_or(0), 150.0).trim_box();
  if (box) {
    item.crop = box;
    item.width_mm = w * (box->right - box->left);
    item.height_mm = h * (box->bottom - box->top);
  }
  return item;
}

}  // namespace corvel_core::input
