// Printing without the cut line: the SVG or PDF is rewritten without its CutContour strokes
// and rendered from the new bytes; a failed rewrite prints the file as it is, with a note.
#include "core/input/printed.hpp"

#include <algorithm>
#include <cmath>
#include <span>

#include "core/cutter/contour/without_cut.hpp"
#include "core/input/pdf.hpp"
#include "core/input/internal/budget.hpp"
#include "core/input/sizes.hpp"
#include "core/input/svg.hpp"
#include "core/jobs/log.hpp"
#include "vask/artwork/pdf_objects.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::input {

namespace {

using cutter::contour::Rewrite;

void warn(const WarnLog& log, std::string_view text) {
  // Without a log of the caller's, the program's own log has it, as a warning.
  if (log)
    log(text);
  else
    jobs::log_event({jobs::LogLevel::Warn, "corvel_core::input", std::string(text), {}});
}

std::string note_name(const std::filesystem::path& path) {
  return vask_artwork::pdf::utf8_lossy(path.filename().string());
}

Artwork crop_to(Artwork art, const layout::JobItem& item) {
  if (!item.crop) return art;
  const auto& c = *item.crop;
  return std::move(art).cropped(Crop{c[0], c[1], c[2], c[3]});
}

Rewrite rewrite(std::string_view kind, const std::string& bytes, uint32_t page) {
  const auto span = std::span(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
  return kind == "SVG" ? cutter::contour::svg_without_cut_strokes(span)
                       : cutter::contour::pdf_without_cut_strokes(span, page);
}

std::optional<std::string_view> kind_of(const std::filesystem::path& path) {
  const std::optional<std::string> e = ext(path);
  if (e == "svg") return "SVG";
  if (e == "pdf") return "PDF";
  return std::nullopt;
}

}  // namespace

double placed_dpi(const layout::JobItem& item, double dpi) {
  if (!kind_of(item.source) || !(dpi > 0) || !std::isfinite(dpi)) return dpi;
  std::pair<double, double> natural;
  try {
    natural = natural_page_size_mm(item.source, item.page, dpi);
  } catch (const vask_base::Error&) {
    return dpi;
  }
  const auto [w_mm, h_mm] = natural;
  const double crop_w = item.crop ? (*item.crop)[2] - (*item.crop)[0] : 1.0;
  const double crop_h = item.crop ? (*item.crop)[3] - (*item.crop)[1] : 1.0;
  const double page_w = w_mm * crop_w, page_h = h_mm * crop_h;
  if (!(page_w > 0) || !(page_h > 0) || !std::isfinite(page_w) || !std::isfinite(page_h)) return dpi;
  // Each axis at least `dpi` on the film; a stretched item takes the finer of the two.
  const double wanted = dpi * std::max(item.width_mm / page_w, item.height_mm / page_h);
  if (!(wanted > 0) || !std::isfinite(wanted)) return dpi;
  // The whole page is rendered before the crop: it must fit the budget, with room for the
  // rounding up of each side, and its rows must stay shorter than 2^29 pixels.
  // A PDF page drawn in CMYK takes 5 bytes a pixel.
  const uint64_t pixel_bytes = kind_of(item.source) == "PDF" ? 5 : 4;
  const double pixels = static_cast<double>(internal::decode_budget_bytes() / pixel_bytes) * 0.99;
  const double budget_dpi = 25.4 * std::sqrt(pixels / (w_mm * h_mm)) - 1;
  const double row_dpi = 25.4 * (double{1u << 29} - 2) / w_mm;
  return std::max(std::min({wanted, budget_dpi, row_dpi}), 1.0);
}

std::string will_print(std::string_view name, std::string_view kind, uint32_t strokes) {
  const std::string suffix = strokes >= 2 ? fmt::format(" ({} strokes)", strokes) : "";
  if (kind == "PDF") return fmt::format("{}: {}{}", name, "this PDF's CutContour line will print; export SVG", suffix);
  return fmt::format("{}: this SVG's CutContour line will print{}", name, suffix);
}

namespace {
constexpr std::string_view kPrintedCutContour = " has a cut contour, printed as a line because this sheet isn't cut";
}  // namespace

std::string printed_cut_contour(std::string_view name) { return fmt::format("{}{}", name, kPrintedCutContour); }

bool is_printed_cut_contour(std::string_view warning) {
  return warning.size() > kPrintedCutContour.size() && warning.ends_with(kPrintedCutContour);
}

namespace {

// Whether the file draws a cut contour that a cut sheet would take out of the print; a file
// that can't be read or rewritten is not said to have one.
bool has_cut_contour(const std::filesystem::path& path, std::string_view kind, uint32_t page) {
  try {
    const Rewrite r = rewrite(kind, vask_base::read_file(path), page);
    return r.removed + uint64_t{r.left} > 0;
  } catch (const vask_base::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

Artwork load_item_printed(const layout::JobItem& item, bool cutting, double dpi, const WarnLog& log) {
  const uint32_t page = item.page.value_or(0);
  const std::optional<std::string_view> kind = item.hides_cut_contour(cutting) ? kind_of(item.source) : std::nullopt;
  if (!kind) {
    Artwork art = load_page(item.source, page, dpi);
    // The cut line prints as the art's own stroke on a sheet that isn't cut: said, not hidden.
    if (const std::optional<std::string_view> vector = kind_of(item.source);
        !cutting && vector && has_cut_contour(item.source, *vector, page)) {
      art.warnings.push_back(printed_cut_contour(note_name(item.source)));
      warn(log, art.warnings.back());
    }
    return crop_to(std::move(art), item);
  }

  const std::string shown = vask_product::text::utf8_lossy(item.source.native());
  std::string bytes =
      vask_base::with_context(fmt::format("reading {}", shown), [&] { return vask_base::read_file(item.source); });
  const std::string name = note_name(item.source);
  Artwork art;
  std::optional<Rewrite> done;
  try {
    done = rewrite(*kind, bytes, page);
  } catch (const vask_base::Cancelled&) {
    throw;
  } catch (const std::exception& e) {
    warn(log, fmt::format("{}: its CutContour line couldn't be taken out of the print: {}", shown, e.what()));
  }
  bytes = {};  // the page is drawn from the file or the rewrite, not from these
  if (!done) {
    art = load_page(item.source, page, dpi);
    art.warnings.push_back(will_print(name, *kind, 0));
  } else {
    std::string data(done->bytes.begin(), done->bytes.end());
    done->bytes = {};
    art = vask_base::with_context(fmt::format("loading {}", shown), [&] {
      if (*kind == "SVG") return load_svg_data(item.source, data, dpi);
      const PdfDocument document = PdfDocument::from_bytes(std::move(data));
      return render_pdf_page(item.source, document, page, dpi);
    });
    if (art.source.empty()) art.source = item.source;
    if (done->left >= 1) art.warnings.push_back(will_print(name, *kind, done->left));
  }
  for (const std::string& w : art.warnings) warn(log, w);
  std::vector<std::string> kept;
  for (std::string& w : art.warnings) {
    if (kept.empty() || kept.back() != w) kept.push_back(std::move(w));
  }
  art.warnings = std::move(kept);
  return crop_to(std::move(art), item);
}

std::optional<std::string> cut_contour_print_note(const std::filesystem::path& path, uint32_t page,
                                                  const WarnLog& log) {
  if (path.filename().empty()) return std::nullopt;
  const std::optional<std::string_view> kind = kind_of(path);
  if (!kind) return std::nullopt;
  std::string bytes;
  try {
    bytes = vask_base::read_file(path);
  } catch (const std::exception&) {
    return std::nullopt;
  }
  std::optional<std::string> note;
  try {
    const Rewrite r = rewrite(*kind, bytes, page);
    if (r.left > 0) note = will_print(note_name(path), *kind, r.left);
  } catch (const vask_base::Cancelled&) {
    throw;
  } catch (const std::exception&) {
    note = will_print(note_name(path), *kind, 0);
  }
  if (note) warn(log, *note);
  return note;
}

}  // namespace corvel_core::input
