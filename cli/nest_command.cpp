// nest: artwork files onto the roll, saved as a layout for rip and preview.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/cutter/config/config.hpp"
#include "core/cutter/contour/lines.hpp"
#include "core/input/artwork.hpp"
#include "core/input/pdf.hpp"
#include "core/input/sizes.hpp"
#include "core/jobs/kept_inputs.hpp"
#include "core/nest/auto_layout.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using vask_base::Error;

// Digits with at most one leading "+", up to 4294967295.
std::optional<uint32_t> copy_count(std::string_view t) {
  if (!t.empty() && t.front() == '+') t.remove_prefix(1);
  if (t.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : t) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<uint64_t>(c - '0');
    // Checked after each digit, so v is at most 4294967295 before the next multiplication and the
    // 64-bit value can't overflow, however long the text is.
    if (v > UINT32_MAX) return std::nullopt;
  }
  return static_cast<uint32_t>(v);
}

// One artwork argument taken apart. An empty width_mm keeps the artwork's natural size.
struct Spec {
  std::string path;
  std::optional<double> width_mm;
  uint32_t copies;
};

// The copy suffix comes off first, then the width; a suffix that doesn't read stays in the path.
Spec split_spec(std::string_view s, std::optional<double> width_mm, uint32_t copies) {
  // "a.pdf@100mm*3" first yields copies 3 and leaves "a.pdf@100mm", then yields width 100 and the
  // path "a.pdf". In "a*b.png" the text after the star is no count, so the name stays whole and
  // the width and copies passed in apply.
  Spec out{std::string(s), width_mm, copies};
  if (const size_t star = s.rfind('*'); star != std::string_view::npos) {
    if (auto n = copy_count(s.substr(star + 1))) {
      out.copies = *n;
      s = s.substr(0, star);
    }
  }
  if (const size_t at = s.rfind('@'); at != std::string_view::npos) {
    std::string_view w = s.substr(at + 1);
    while (w.size() >= 2 && w.substr(w.size() - 2) == "mm") w.remove_suffix(2);
    if (auto v = read_f64(w)) {
      // Text that reads as a number but is refused as a width stops the command instead of staying
      // in the path.
      if (auto why = width_problem(w)) throw Error::format("{}: {}", s, *why);
      out.width_mm = *v;
      s = s.substr(0, at);
    }
  }
  out.path = std::string(s);
  return out;
}

}  // namespace

// As text: the name goes into layouts and records, which hold UTF-8 only.
std::string stem_of(const std::filesystem::path& p) {
  const std::filesystem::path name = p.filename();
  if (name == "..") return "..";
  return vask_product::text::utf8_lossy(name.stem().native());
}

std::optional<std::array<double, 4>> crop_of(const std::optional<corvel_core::input::Crop>& crop) {
  if (!crop) return std::nullopt;
  return std::array<double, 4>{crop->left, crop->top, crop->right, crop->bottom};
}

// Each spec gives one item per page, or a single item without a page number when the file has
// fewer than two pages. The first bad spec throws, so no partial list is returned.
std::vector<corvel_core::layout::JobItem> item_specs(const std::vector<std::string>& specs,
                                                     std::optional<double> width_mm, uint32_t copies, bool trim,
                                                     double default_raster_dpi) {
  std::vector<corvel_core::layout::JobItem> items;
  for (const std::string& text : specs) {
    const Spec spec = split_spec(text, width_mm, copies);
    std::error_code ec;
    // canonical needs an existing file and resolves links, so item.source is an absolute path that
    // doesn't depend on how the spec spelled it.
    const fs::path path = fs::canonical(fs::path(spec.path), ec);
    if (ec) throw Error({fmt::format("no such file {}", spec.path), vask_base::io_error(ec.value())});
    if (!corvel_core::input::is_supported(path)) throw Error::format("unsupported file {}", path.string());
    const uint32_t pages = corvel_core::input::page_count(path);
    const std::string base = stem_of(path);
    const uint32_t count = pages >= 2 ? pages : 1;
    for (uint32_t k = 0; k < count; ++k) {
      const std::optional<uint32_t> page = pages >= 2 ? std::optional<uint32_t>(k) : std::nullopt;
      const auto natural = corvel_core::input::natural_item(path, page, trim, default_raster_dpi);
      corvel_core::layout::JobItem item;
      item.crop = crop_of(natural.crop);
      // Pages are stored from 0 but named from 1: page 0 of a multi-page poster.pdf becomes
      // "poster p1".
      item.id = page ? fmt::format("{} p{}", base, k + 1) : base;
      item.source = path;
      item.page = page;
      item.width_mm = natural.width_mm;
      item.height_mm = natural.height_mm;
      if (spec.width_mm) {
        // Keeps the proportions: a natural 200 x 100 mm at width 50 becomes 50 x 25 mm.
        item.height_mm = natural.height_mm * *spec.width_mm / natural.width_mm;
        item.width_mm = *spec.width_mm;
      }
      item.copies = spec.copies;
      item.allow_rotate = true;
      if (corvel_core::cutter::contour::has_lines(path, page.value_or(0)))
        item.cut_source = corvel_core::cutter::contour::CutSource::Contour;
      items.push_back(std::move(item));
    }
  }
  return items;
}

void nest(const Nest& cmd) {
  const corvel_core::pipeline::Engine eng = engine(cmd.config);
  // Nothing to lay out would also leave the summary dividing by an empty sheet.
  if (cmd.files.empty()) throw Error("no artwork given");
  auto items =
      item_specs(cmd.files, cmd.width_mm, cmd.copies, cmd.trim, eng.printer().output.default_raster_dpi);
  {
    // The layout goes where an artwork may lie; naming one of them as --out would lose it.
    std::vector<fs::path> inputs;
    // The sources must be collected before items is moved into the layout, and the check must come
    // before anything is saved.
    for (const auto& it : items) inputs.push_back(it.source);
    corvel_core::jobs::refuse_replacing(std::span(&cmd.out, 1), inputs);
  }
  const std::string name = cmd.name ? *cmd.name : stem_of(cmd.out);

  corvel_core::layout::Marks marks;
  marks.label_height_mm = 6.0;
  // An offset of 0 is also what a missing option gives, so marks.cut carries whether cutting was
  // asked for.
  marks.cut_offset_mm = cmd.cut_offset_mm.value_or(0);
  marks.crop_marks = cmd.crop_marks;
  marks.label = cmd.label;
  marks.cut = cmd.cut_offset_mm.has_value();
  marks.qr_off = false;

  // Stays empty when no cut offset was given or the engine has no cutter.
  std::optional<corvel_core::cutter::config::CutterConfig> cutter;
  if (cmd.cut_offset_mm)
    if (const auto p = eng.cutter()) cutter = p->clone();

  // items is moved from here; the summary below reads layout.items instead.
  const auto layout = corvel_core::nest::auto_layout_for(name, std::move(items), eng.printer(), cutter, marks,
                                                         !cmd.no_rotate, cmd.shapes);
  on_file("writing", cmd.out, [&] { layout.save(cmd.out); });

  // Summed per placement, so each placed copy counts, and turning a piece doesn't change its area.
  // Two 100 x 50 mm pieces on a 500 x 100 mm sheet cover 10000 of 50000 square mm, printed as 20%.
  double covered = 0;
  for (const auto& p : layout.placements) {
    const auto& it = layout.items[static_cast<size_t>(p.item)];
    covered += it.width_mm * it.height_mm;
  }
  const double sheet = layout.sheet_width_mm * layout.sheet_length_mm;
  const double used = sheet > 0 ? covered * 100 / sheet : 0;
  fmt::print("{} pieces on {:.0f} x {:.0f} mm ({:.2f} m of film, {:.0f}% used) -> {}\n", layout.placements.size(),
             layout.sheet_width_mm, layout.sheet_length_mm, layout.sheet_length_mm / 1000, used, vask_product::text::utf8_lossy(cmd.out.native()));
}

}  // namespace corvel
