/*
 * Reads a printer description from TOML, checks it, writes it back and works out which cutter and
 * how much room for cut marks go with it. load reads the text, builds the config through the
 * from_table that also reports clamped values, and then calls validate. parse and from_table don't
 * validate, so code that uses them has to call validate itself before it relies on the rules. The
 * checks throw PrinterError at the first broken rule. cut_bands_mm goes through cutter, which goes
 * through cutter_in, and falls back to the description's own marks.
 */
#include "core/config/printer.hpp"

#include <cmath>
#include <limits>
#include <unordered_set>

#include "core/config/numbers.hpp"
#include "core/cutter/config/config.hpp"
#include "core/cutter/library/library.hpp"
#include "core/paths/paths.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/base/toml.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::config {
namespace {

[[noreturn]] void fail(std::string message) { throw PrinterError(std::move(message)); }

// ASCII letters, digits, '-' and '_' only, compared by hand so that the locale plays no part. A
// dot or a slash is refused, and so is an empty id.
bool is_cutter_id(std::string_view id) {
  if (id.empty()) return false;
  for (char c : id) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

bool is_ascii4(std::string_view magic) {
  // Counts bytes, not characters: four letters of which one takes two UTF-8 bytes have size 5 and
  // fail here.
  if (magic.size() != 4) return false;
  // The unsigned type matters: where plain char is signed, bytes from 0x80 on are negative and the
  // comparison below would never be true.
  for (unsigned char c : magic)
    if (c >= 0x80) return false;
  return true;
}

// Gives the list in the form a TOML file has it, such as [[360, 360], [720, 720]].
std::string resolutions_text(const std::vector<std::pair<uint32_t, uint32_t>>& list) {
  std::string out = "[";
  for (size_t k = 0; k < list.size(); ++k) {
    if (k) out += ", ";
    out += fmt::format("[{}, {}]", list[k].first, list[k].second);
  }
  return out + "]";
}

// The ten rules of the description, in their order.
void check_description(const PrinterConfig& p) {
  if (!is_ascii4(p.prn.magic))
    fail(fmt::format("prn.magic must be exactly 4 ASCII characters, got {}", vask_base::quoted(p.prn.magic)));
  if (p.channels.empty()) fail(fmt::format("printer {} has no channels", p.name));
  // insert reports false in `second` when the ink is already in the set, which is how a repeated
  // channel shows.
  std::unordered_set<InkKind> inks;
  for (const auto& ch : p.channels)
    if (!inks.insert(ch.ink).second)
      fail(fmt::format("printer {}: ink {} appears twice in channels", p.name, ch.ink.debug()));
  if (p.default_cutter && !is_cutter_id(*p.default_cutter))
    fail(fmt::format("printer {}: default_cutter \"{}\" isn't a cutter id", p.name, *p.default_cutter));
  if (p.prn.xdpi == 0 || p.prn.ydpi == 0) fail(fmt::format("printer {}: resolution must be non-zero", p.name));
  // An empty list sets no restriction; once it has entries, the pair of xdpi and ydpi must be one
  // of them. 360x720 doesn't match an entry of 720x360.
  if (!p.prn.resolutions.empty()) {
    bool listed = false;
    for (const auto& [x, y] : p.prn.resolutions) listed = listed || (x == p.prn.xdpi && y == p.prn.ydpi);
    if (!listed)
      fail(fmt::format("printer {}: {}x{} is not in the resolutions list {}", p.name, p.prn.xdpi, p.prn.ydpi,
                       resolutions_text(p.prn.resolutions)));
  }
  const auto& d = p.drops;
  const float small = d.level_strength[0], medium = d.level_strength[1], large = d.level_strength[2];
  // Written as a positive test so that a NaN strength fails it.
  if (!(0.0f < small && small <= medium && medium <= large)) fail("drops.level_strength must be increasing and positive");
  // The test above has shown that large is greater than 0, so the divisions are sound. With
  // strengths 0.25, 0.5 and 1.0, medium_start may be at most 0.25 and large_start at most 0.5.
  if (d.medium_start > small / large || d.large_start > medium / large)
    fail(
        "drops: medium_start must not exceed the small-drop strength and large_start the medium-drop strength "
        "(relative to large), or some tones can't be reached");
  if (d.white_level < 1 || d.white_level > 3) fail("drops.white_level must be 1, 2 or 3");
  if (p.roll.printable_width_mm > p.roll.roll_width_mm) fail("roll.printable_width_mm is wider than the roll");
}

// Further rules, after the ten: values that later arithmetic divides by, converts to pixel
// counts or multiplies into buffer sizes. A NaN passes every comparison above, so finiteness
// is tested first.
void check_finite(const PrinterConfig& p) {
  auto finite = [](std::string_view key, double v) {
    if (!std::isfinite(v)) fail(fmt::format("{} must be a finite number", key));
  };
  for (size_t k = 0; k < p.channels.size(); ++k) {
    const auto& ch = p.channels[k];
    // The lab value is optional, so a channel without one is passed over.
    if (ch.lab)
      for (float v : *ch.lab) finite(fmt::format("channels[{}].lab", k), v);
    finite(fmt::format("channels[{}].price_per_ml", k), ch.price_per_ml);
  }
  const auto& r = p.roll;
  finite("roll.roll_width_mm", r.roll_width_mm);
  finite("roll.printable_width_mm", r.printable_width_mm);
  finite("roll.left_offset_mm", r.left_offset_mm);
  finite("roll.margin_top_mm", r.margin_top_mm);
  finite("roll.margin_bottom_mm", r.margin_bottom_mm);
  finite("roll.item_gap_mm", r.item_gap_mm);
  finite("roll.film_price_per_m", r.film_price_per_m);
  finite("output.vector_dpi", p.output.vector_dpi);
  finite("output.default_raster_dpi", p.output.default_raster_dpi);
  finite("output.warn_below_dpi", p.output.warn_below_dpi);
  for (double v : p.drops.level_volume_pl) finite("drops.level_volume_pl", v);
  for (float v : p.drops.level_strength) finite("drops.level_strength", v);
  finite("drops.medium_start", p.drops.medium_start);
  finite("drops.large_start", p.drops.large_start);
  // The mark sizes become the sheet's mark bands. units_per_mm is left to the generic cutter's
  // own check when it prepares a plan, which refuses any value that isn't a finite one above 0.
  finite("cut.mark_size_mm", p.cut.mark_size_mm);
  finite("cut.mark_gap_mm", p.cut.mark_gap_mm);
}

// Refused past the ten rules: what later arithmetic divides by or multiplies into buffer
// sizes (a resolution of 0 dpi for artwork sizes, a band or a resolution of millions of lines),
// and a roll too narrow to nest on.
void check_ranges(const PrinterConfig& p) {
  // Only the upper limit is left to test, as check_description has refused 0 by now.
  if (p.prn.xdpi > kMaxDpi) fail(fmt::format("prn.xdpi must be at most {}", kMaxDpi));
  if (p.prn.ydpi > kMaxDpi) fail(fmt::format("prn.ydpi must be at most {}", kMaxDpi));
  const auto& r = p.roll;
  if (!(r.roll_width_mm > 0)) fail("roll.roll_width_mm must be greater than 0");
  if (!(r.printable_width_mm > 0)) fail("roll.printable_width_mm must be greater than 0");
  // Too few rows are not refused: a value below 8 loads and is reported through kPrinterClamps.
  if (p.output.band_rows > kMaxBandRows) fail(fmt::format("output.band_rows must be at most {}", kMaxBandRows));
  auto dpi = [](std::string_view key, double v) {
    // The upper limit itself is allowed, 0 is not.
    if (!(v > 0 && v <= kMaxDpi)) fail(fmt::format("{} must be greater than 0 and at most {}", key, kMaxDpi));
  };
  dpi("output.vector_dpi", p.output.vector_dpi);
  dpi("output.default_raster_dpi", p.output.default_raster_dpi);
}

// What the RIP and the nesting hold to a range, as they read them.
constexpr double kPrinterOpen = std::numeric_limits<double>::infinity();
// note_clamps only reports against these ranges. A margin_top_mm of -2 stays -2 in the config, and
// the warning says it is clamped to 0, so code that reads the field has to apply the limit itself.
constexpr Clamp kPrinterClamps[] = {
    {"roll.left_offset_mm", 0, kPrinterOpen},
    {"roll.margin_top_mm", 0, kPrinterOpen},
    {"roll.margin_bottom_mm", 0, kPrinterOpen},
    {"roll.item_gap_mm", 0, kPrinterOpen},
    {"output.band_rows", 8, kPrinterOpen},
};

}  // namespace

vask_base::Node PrnSettings::table_value() const { return vask_base::to_table_value(*this); }
vask_base::Node RollSettings::table_value() const { return vask_base::to_table_value(*this); }
vask_base::Node OutputSettings::table_value() const { return vask_base::to_table_value(*this); }
vask_base::Node DropModel::table_value() const { return vask_base::to_table_value(*this); }

// Neither warns about clamped values nor validates.
PrinterConfig PrinterConfig::parse(std::string_view toml_text) {
  return vask_base::from_node<PrinterConfig>(vask_base::parse_toml(toml_text), vask_base::Source::Toml);
}

PrinterConfig PrinterConfig::from_table(const vask_base::Node& table) {
  return vask_base::from_node<PrinterConfig>(table, vask_base::Source::Table);
}

PrinterConfig PrinterConfig::from_table(const vask_base::Node& table, std::span<const vask_base::SourceFile> files) {
  PrinterConfig p = vask_base::from_node<PrinterConfig>(table, files);
  // Comes after the conversion, so a table that can't be read throws before a warning is given.
  note_clamps(table, kPrinterClamps, files);
  return p;
}

PrinterConfig PrinterConfig::load(const std::filesystem::path& path) {
  const std::string shown = vask_product::text::utf8_lossy(path.native());  // messages are UTF-8 text
  const std::string text =
      vask_base::with_context(fmt::format("reading printer config {}", shown), [&] { return vask_base::read_text(path); });
  PrinterConfig p = vask_base::with_context(fmt::format("parsing printer config {}", shown), [&] {
    const vask_base::SourceFile files[] = {{"printer", shown, ""}};
    return from_table(vask_base::parse_toml(text), files);
  });
  // Runs outside the two contexts above, so the message of a broken rule has no path in front; it
  // names the key or the printer.
  p.validate();
  return p;
}

// The order decides which message a file with several mistakes gets. check_ranges relies on
// check_finite as well: an infinite roll width would pass its test for more than 0.
void PrinterConfig::validate() const {
  check_description(*this);
  check_finite(*this);
  check_ranges(*this);
}

std::string PrinterConfig::serialize() const { return vask_base::to_toml(*this); }

// Without a default_cutter the [cut] settings themselves make a generic cutter and the folders
// aren't used. With one, the library looks the id up, and an error from it is given the printer's
// name as context.
cutter::config::CutterConfig PrinterConfig::cutter_in(const std::optional<std::filesystem::path>& data_home,
                                                      const std::optional<std::filesystem::path>& user_folder) const {
  if (!default_cutter) return cutter::config::CutterConfig::generic(cut);
  return vask_base::with_context(fmt::format("printer {}'s default_cutter", name), [&] {
    return cutter::library::load_cutter_in(*default_cutter, data_home, user_folder);
  });
}

cutter::config::CutterConfig PrinterConfig::cutter() const {
  return cutter_in(paths::home(), vask_product::tavelon().data_dir());
}

// Returns two band heights in mm, which differ only for marks with a QR code. Without a
// default_cutter both are the mark size plus the gap, so 5 and 3 give 8.
std::pair<double, double> PrinterConfig::cut_bands_mm() const {
  namespace reg = cutter::registration;
  const double plain = cut.mark_size_mm + cut.mark_gap_mm;
  if (!default_cutter) return {plain, plain};
  std::optional<cutter::config::CutterConfig> c;
  try {
    c = cutter();
  } catch (const std::exception&) {
    return {plain, plain};  // the marks of [cut] stand in for a cutter that doesn't load
  }
  // Refers into c, so c has to stay alive and unchanged for the rest of the function.
  const reg::Registration& r = c->caps.registration;
  // Squares count with their full size plus the gap, while the marks below count half their size
  // on top of the outset.
  if (const auto* sq = r.get<reg::Registration::CornerSquares>()) return {sq->size_mm + sq->gap_mm, sq->size_mm + sq->gap_mm};
  if (const auto* qr = r.get<reg::Registration::PointsQr>()) {
    // With an outset of 5 and a mark size of 4 the mark reaches 5 + 2 = 7. A code of size 20
    // reaches 5 + 10 = 15, so the pair is 15 and 7: only the first band makes room for the code.
    const double mark = qr->mark.outset_mm + qr->mark.size_mm / 2;
    // fmax takes the other operand when one is NaN.
    return {std::fmax(mark, qr->mark.outset_mm + qr->code.size_mm / 2), mark};
  }
  // These three kinds describe their marks with the same type, so one formula after them serves
  // them all.
  std::optional<reg::MarkSpec> mark;
  if (const auto* v = r.get<reg::Registration::GraphtecArms>()) mark = v->mark;
  if (const auto* v = r.get<reg::Registration::SummaOposX>()) mark = v->mark;
  if (const auto* v = r.get<reg::Registration::RolandCrop>()) mark = v->mark;
  // A registration of a kind not handled above gets no band.
  if (!mark) return {0, 0};
  const double band = mark->outset_mm + mark->size_mm / 2;
  return {band, band};
}

}  // namespace corvel_core::config
