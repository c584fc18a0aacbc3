// core/input/sizes.cpp: natural sizes, the content box, crops and preview reductions.
#include "core/input/sizes.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include <fmt/format.h>

#include "core/input/internal/decode.hpp"
#include "core/input/internal/scan.hpp"
#include "core/input/pdf.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/rows.hpp"
#include "core/input/svg.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::input {

namespace {
constexpr uint32_t kTrimRows = 64;  // rows of a page held while its box is scanned
}

// ---------------------------------------------------------------------------------------
// Content box, crops, reductions

namespace internal {

// Rows must come in order from row 0: the first one sets the reference colour and the last one
// settles the corners, and no earlier row is kept to look at again. The pointer is only read
// during the call, so a caller may reuse the buffer afterwards.
void TrimScan::row(uint32_t y, const uint8_t* px) {
  if (width_ == 0) return;
  const size_t ch = ch_;
  // The page's top-left pixel stands for the background, alpha included.
  if (y == 0) std::copy_n(px, ch, ref_.begin());
  const auto matches = [&](const uint8_t* p) {
    // A channel may differ by up to 8 either way, so 247 still matches a background of 255 and 246
    // does not.
    for (size_t c = 0; c < ch; ++c)
      if (std::abs(int{p[c]} - int{ref_[c]}) > 8) return false;
    return true;
  };
  // Both boxes at once: the page's alpha says at the end which one counts.
  for (uint32_t x = 0; x < width_; ++x) {
    const uint8_t* p = px + size_t{x} * ch;
    const uint8_t a = p[ch - 1];
    // One pixel with an alpha below 255 makes the whole page count as transparent, and from then
    // on it stays so.
    opaque_ = opaque_ && a == 255;
    if (a != 0) seen_.add(x, y);
    if (!matches(p)) unlike_.add(x, y);
  }
  // The top-left corner is the reference itself, so only the top-right one is tested here.
  if (y == 0) corners_ = matches(px + (size_t{width_} - 1) * ch);
  // The bottom corners join the verdict on the last row. On a page one row high this runs right
  // after the test above and keeps its answer.
  if (y + 1 == height_) corners_ = corners_ && matches(px) && matches(px + (size_t{width_} - 1) * ch);
}

std::optional<Crop> TrimScan::result() const {
  if (width_ == 0 || height_ == 0) return std::nullopt;
  // Without a uniform background an opaque page has nothing to trim.
  if (opaque_ && !corners_) return std::nullopt;
  // An opaque page is boxed by what differs from the background, any other by the pixels with some
  // alpha, whatever their colour.
  const Box& b = opaque_ ? unlike_ : seen_;
  // No pixel was added to the box: the page is all background or all transparent.
  if (b.min_x > b.max_x) return std::nullopt;
  // A box as large as the page would crop nothing, so it is reported as no box.
  if (b.min_x == 0 && b.min_y == 0 && b.max_x == width_ - 1 && b.max_y == height_ - 1) return std::nullopt;
  // The box's maxima are inclusive, so one is added to get the far edge: columns 2 to 4 of 10 give
  // 0.2 and 0.5.
  return Crop{double(b.min_x) / width_, double(b.min_y) / height_, double(b.max_x + 1) / width_,
              double(b.max_y + 1) / height_};
}

}  // namespace internal

std::optional<Crop> Artwork::trim_box() const {
  internal::TrimScan scan(width, height, channels());
  for (uint32_t y = 0; y < height; ++y) scan.row(y, pixels.data() + size_t{y} * width * channels());
  return scan.result();
}

// Consumes the page. Edges are rounded outwards, so a pixel the crop covers in part is kept, and
// at least one pixel remains in each direction.
Artwork Artwork::cropped(const Crop& crop) && {
  // With no pixels, w - 1 would be -1 and the clamps below would have their limits the wrong way
  // round.
  if (width == 0 || height == 0) return std::move(*this);
  const int64_t w = width, h = height;
  auto fraction = [](double v) { return std::clamp(v, 0.0, 1.0); };  // NaN stays NaN: it converts to 0
  // A left edge of 1.0 would start past the last column; the cap at w - 1 leaves that column to
  // take.
  const int64_t x0 = std::min(vask_base::saturating_cast<int64_t>(std::floor(fraction(crop.left) * w)), w - 1);
  const int64_t y0 = std::min(vask_base::saturating_cast<int64_t>(std::floor(fraction(crop.top) * h)), h - 1);
  // The lower limit x0 + 1 makes a crop whose right lies before its left one pixel wide. It cannot
  // exceed w, as x0 is at most w - 1. For width 10, 0.25 to 0.75 gives columns 2 to 7.
  const int64_t x1 = std::clamp(vask_base::saturating_cast<int64_t>(std::ceil(fraction(crop.right) * w)), x0 + 1, w);
  const int64_t y1 = std::clamp(vask_base::saturating_cast<int64_t>(std::ceil(fraction(crop.bottom) * h)), y0 + 1, h);
  if (x0 == 0 && y0 == 0 && x1 == w && y1 == h) return std::move(*this);

  const size_t ch = channels();
  const size_t row = size_t(x1 - x0) * ch;
  std::vector<uint8_t> out(row * size_t(y1 - y0));
  for (int64_t y = y0; y < y1; ++y)
    std::copy_n(pixels.begin() + static_cast<ptrdiff_t>((size_t(y) * width + size_t(x0)) * ch), row,
                out.begin() + static_cast<ptrdiff_t>(size_t(y - y0) * row));
  // The rows are copied out before the move, which carries the density, profile, source and
  // warnings over unchanged.
  Artwork result = std::move(*this);
  result.pixels = std::move(out);
  result.width = static_cast<uint32_t>(x1 - x0);
  result.height = static_cast<uint32_t>(y1 - y0);
  return result;
}

namespace internal {

// Gives the size that fits both limits with the proportions kept, or an empty Reduction (width 0)
// when the page already fits; nothing is ever enlarged. Limits of 0 count as 1.
Reduction reduction(uint32_t width, uint32_t height, uint32_t max_width, uint32_t max_height) {
  max_width = std::max<uint32_t>(max_width, 1);
  max_height = std::max<uint32_t>(max_height, 1);
  if (width <= max_width && height <= max_height) return {};
  // The tighter limit decides for both sides: 1000 × 500 into 100 × 100 gives max(10, 5) = 10,
  // hence 100 × 50.
  const double f = std::max(double(width) / max_width, double(height) / max_height);
  // Both quotients are at most the limits, so the sizes always fit.
  const uint32_t nw = std::max<uint32_t>(1, vask_base::checked_round<uint32_t>(width / f).value_or(max_width));
  // A long thin page can round to 0 here, and the floor of 1 keeps a row.
  const uint32_t nh = std::max<uint32_t>(1, vask_base::checked_round<uint32_t>(height / f).value_or(max_height));
  return {nw, nh, f};
}

// Averages the box of source pixels behind each output pixel. The last of the ch channels is
// alpha. Rows are asked for from the top down and each is finished with before the next call, so
// the callback may hand out a buffer it reuses.
std::vector<uint8_t> box_means(uint32_t width, uint32_t height, size_t ch, const Reduction& r,
                               const std::function<const uint8_t*(uint32_t y)>& row) {
  const uint64_t nw = r.width, nh = r.height;
  const size_t colours = ch - 1;
  std::vector<uint8_t> out(nw * nh * ch);
  // The alpha sum sits in slot 4 however many colours there are, up to four; pages with fewer
  // leave slots unused.
  std::vector<uint64_t> sums(nw * 5);  // per column of the output row: the colours' sums, alpha
  for (uint64_t oy = 0; oy < nh; ++oy) {
    // Integer edges make neighbouring boxes meet without gaps: 3 rows into 2 give row 0, then rows
    // 1 and 2. The minimum of one row keeps the divisor of the alpha mean above zero.
    const uint64_t y0 = oy * height / nh;
    const uint64_t y1 = std::max((oy + 1) * height / nh, y0 + 1);
    std::fill(sums.begin(), sums.end(), 0);
    for (uint64_t y = y0; y < y1; ++y) {
      const uint8_t* line = row(static_cast<uint32_t>(y));
      for (uint64_t ox = 0; ox < nw; ++ox) {
        const uint64_t x0 = ox * width / nw;
        const uint64_t x1 = std::max((ox + 1) * width / nw, x0 + 1);
        uint64_t* sum = sums.data() + ox * 5;
        const uint8_t* p = line + x0 * ch;
        for (uint64_t x = x0; x < x1; ++x, p += ch) {
          const uint64_t a = p[colours];
          // Weighting by alpha keeps the colour stored under transparent pixels out of the mean.
          for (size_t c = 0; c < colours; ++c) sum[c] += p[c] * a;
          sum[4] += a;
        }
      }
    }
    for (uint64_t ox = 0; ox < nw; ++ox) {
      const uint64_t x0 = ox * width / nw;
      const uint64_t x1 = std::max((ox + 1) * width / nw, x0 + 1);
      const uint64_t* sum = sums.data() + ox * 5;
      const uint64_t alpha = sum[4];
      uint8_t* q = out.data() + (oy * nw + ox) * ch;
      // A fully transparent box has no weight to divide by and becomes zero in each colour.
      // Otherwise the quotient is truncated: 302 / 3 gives 100.
      for (size_t c = 0; c < colours; ++c) q[c] = alpha == 0 ? 0 : static_cast<uint8_t>(sum[c] / alpha);
      // Alpha is averaged over the box's whole area, transparent pixels included: 255 and 0 give
      // 127.
      q[colours] = static_cast<uint8_t>(alpha / ((y1 - y0) * (x1 - x0)));
    }
  }
  return out;
}

}  // namespace internal

Artwork Artwork::downscaled(uint32_t max_width, uint32_t max_height) && {
  const internal::Reduction r = internal::reduction(width, height, max_width, max_height);
  // Width 0 is the sign that the page fits as it is.
  if (r.width == 0) return std::move(*this);
  const size_t ch = channels();
  std::vector<uint8_t> out = internal::box_means(width, height, ch, r, [&](uint32_t y) {
    return pixels.data() + size_t{y} * width * ch;
  });
  Artwork result = std::move(*this);
  result.pixels = std::move(out);
  result.width = r.width;
  result.height = r.height;
  // Fewer pixels over the same physical size: at a factor of 10, 300 dpi becomes 30. Both axes
  // take the one factor, while the pixel counts are rounded.
  if (result.dpi) result.dpi = Dpi{result.dpi->x / r.factor, result.dpi->y / r.factor};
  return result;
}

// ---------------------------------------------------------------------------------------
// Natural sizes

namespace {

// The page index counts from 0, and a failure is reported with the file's path in front.
std::pair<double, double> pdf_page_mm(const std::filesystem::path& path, uint32_t page) {
  const PagePoints points =
      vask_base::with_context(fmt::format("loading {}", vask_product::text::utf8_lossy(path.native())),
                              [&] { return pdf_page_points(path, page); });
  return {double{points.width} * 25.4 / 72.0, double{points.height} * 25.4 / 72.0};
}

}  // namespace

// Chooses by extension and reads as little of the file as it can. Whatever no branch answers, an
// unknown extension included, falls through to load_page, which either gives the size or throws
// the error the caller sees.
std::pair<double, double> natural_size_mm(const std::filesystem::path& path, double fallback_dpi) {
  const std::optional<std::string> e = ext(path);
  if (e == "svg") {
    const SvgTree tree =
        vask_base::with_context(fmt::format("loading {}", vask_product::text::utf8_lossy(path.native())),
                                [&] { return svg_tree_from(path, vask_base::read_file(path)); });
    return {double{tree.width()} * 25.4 / 96.0, double{tree.height()} * 25.4 / 96.0};
  }
  if (e == "pdf") return pdf_page_mm(path, 0);
  if (e == "png" || e == "jpg" || e == "jpeg" || e == "webp") {
    // The header's size and the density scan load_page makes, without decoding the image (a
    // gang sheet's pixels alone can be past what a decode may take), reading only the pages of
    // the file the scans walk. A file whose header can't be read is loaded, which says why.
    std::optional<internal::FilePages> file;
    try {
      file.emplace(path);
    } catch (const vask_base::Error&) {
    }
    if (file) {
      std::optional<std::pair<uint32_t, uint32_t>> px;
      std::optional<Dpi> found;
      try {
        px = internal::pixel_size_in(*file, path);
        found = e == "png" ? internal::png_phys_dpi_in(*file) : e == "webp" ? std::nullopt : internal::jfif_dpi_in(*file);
      } catch (const vask_base::Error&) {
        // The size may have been read before the density scan threw; dropping it sends the file to
        // the full load rather than measuring it with the fallback density.
        px.reset();
      }
      if (px) {
        Dpi dpi = found.value_or(Dpi{fallback_dpi, fallback_dpi});
        // Orientations 5 to 8 turn the page on its side, while the density found is along the
        // stored axes, so the two values change places.
        if (internal::orientation_in(*file) >= 5) dpi = Dpi{dpi.y, dpi.x};  // px is the page as shown
        return {px->first / dpi.x * 25.4, px->second / dpi.y * 25.4};
      }
    }
  }
  if (e == "tif" || e == "tiff") {
    // A header that gives no answer leaves the file to load_page below.
    if (const auto head = internal::tiff_header(path)) {
      const Dpi dpi = head->dpi.value_or(Dpi{fallback_dpi, fallback_dpi});
      return {head->width / dpi.x * 25.4, head->height / dpi.y * 25.4};
    }
  }
  const Artwork art = load_page(path, 0, fallback_dpi);
  const Dpi dpi = art.dpi.value_or(Dpi{fallback_dpi, fallback_dpi});
  return {art.width / dpi.x * 25.4, art.height / dpi.y * 25.4};
}

std::pair<double, double> natural_page_size_mm(const std::filesystem::path& path, std::optional<uint32_t> page,
                                               double fallback_dpi) {
  // Only a PDF takes the page number; for other files it is ignored.
  if (page && ext(path) == "pdf") return pdf_page_mm(path, *page);
  return natural_size_mm(path, fallback_dpi);
}

NaturalItem natural_item(const std::filesystem::path& path, std::optional<uint32_t> page, bool trim,
                         double fallback_dpi) {
  const auto [w, h] = ext(path) == "pdf" ? pdf_page_mm(path, page.value_or(0)) : natural_size_mm(path, fallback_dpi);
  NaturalItem item{w, h, std::nullopt};
  if (!trim) return item;
  std::optional<Crop> box;
  const std::optional<std::string> e = ext(path);
  if (e == "png" || e == "tif" || e == "tiff") {
    // Scanned as its rows are read: a gang sheet is never held whole for its box.
    layout::JobItem art;
    art.source = path;
    // Only the source is set, so no crop or other job setting is asked for. Pages that can't be
    // read in rows come back whole, and the loop below serves both.
    ArtworkRows rows = load_item_rows(art, false, 150.0, {}, [](uint32_t, uint32_t) { return kTrimRows; });
    const Artwork& page = rows.art();
    internal::TrimScan scan(page.width, page.height, page.channels());
    const size_t row = size_t{page.width} * page.channels();
    for (uint32_t y = 0; y < page.height; ++y) {
      // Each step decodes the next 64 rows just when the previous 64 have been scanned, since in a
      // ring row 64 takes row 0's place. Going further ahead would overwrite rows not yet scanned.
      // The last step may ask past the end, which decode_to caps at the height.
      if (y % kTrimRows == 0) rows.decode_to(y + kTrimRows);
      // held() is the height when the page is whole, so the remainder is then y itself.
      scan.row(y, page.pixels.data() + size_t{y % rows.held()} * row);
    }
    box = scan.result();
  } else {
    // The density chosen here affects only how finely the edges are found, as the box is in
    // fractions of the page.
    box = load_page(path, page.value_or(0), 150.0).trim_box();
  }
  if (box) {
    item.crop = box;
    // The size is of the untrimmed page: 100 mm cropped from 0.25 to 0.75 leaves 50 mm.
    item.width_mm = w * (box->right - box->left);
    item.height_mm = h * (box->bottom - box->top);
  }
  return item;
}

}  // namespace corvel_core::input
