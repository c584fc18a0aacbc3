/*
 * Checks, measures, loads and saves sheet layouts, and binds them to their JSON form. Loading
 * parses the text through the record tables at the end, joins relative paths to the layout's
 * folder and then validates; saving doesn't validate. Placements name their item by index, so both
 * validate and fit_length test the index before using it. confine_paths is a separate step that
 * loading doesn't run: a caller that must hold artwork to certain folders calls it once the paths
 * are joined.
 */
#include "core/layout/layout.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace fs = std::filesystem;

namespace corvel_core::layout {

using vask_base::Error;

namespace {

// Lengths beyond this can't be a sheet of film; below it, every length in device pixels fits
// a signed 32-bit count up to 50,000 dpi (1e6 / 25.4 * 50000 < 2^31).
constexpr double kMaxLengthMm = 1'000'000;
// Absorbs floating-point rounding at the sheet's edges: 0.1 + 0.2 comes out slightly above 0.3 and
// must still fit a 0.3 mm sheet.
constexpr double kTolMm = 0.000001;


// The extension of the path's last name: the text after its last "."; none when the name
// has no dot or only a leading one, and none for "..", "." or a root. Trailing "/" and "/."
// don't count as components.
std::optional<std::string_view> extension_of(const fs::path& path) {
  std::string_view s = path.native();
  std::string_view last;
  bool have = false;
  size_t start = 0;
  // Start may equal the size, so an empty path or one ending in "/" gives a last empty segment,
  // which is skipped. For "art/logo.png/" the last name stays logo.png.
  while (start <= s.size()) {
    size_t end = s.find('/', start);
    if (end == std::string_view::npos) end = s.size();
    std::string_view seg = s.substr(start, end - start);
    if (!seg.empty() && seg != ".") {
      last = seg;
      have = true;
    }
    start = end + 1;
  }
  if (!have || last == "..") return std::nullopt;
  const size_t dot = last.rfind('.');
  // A name ending in a dot passes this test and yields an empty extension, which differs from
  // having none.
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return last.substr(dot + 1);
}

// Folds only ASCII letters, so the result doesn't depend on the locale. The equal lengths tested
// first keep both indexes in range.
bool iequals_ascii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t k = 0; k < a.size(); ++k) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[k]) != lower(b[k])) return false;
  }
  return true;
}

// The wanted extensions are given without their dot, and letter case doesn't matter: "logo.SVG"
// matches "svg".
bool has_extension(const fs::path& path, std::initializer_list<std::string_view> wanted) {
  const auto ext = extension_of(path);
  if (!ext) return false;
  return std::any_of(wanted.begin(), wanted.end(), [&](std::string_view w) { return iequals_ascii(*ext, w); });
}

bool joins_folder(const fs::path& p) { return p.empty() || p.native()[0] != '/'; }

// Resolves symbolic links and ".." of the part that exists; the rest is normalised as text.
std::optional<fs::path> resolved(const fs::path& p) {
  std::error_code ec;
  // A relative path is taken from the process's working folder, not from the layout's folder.
  fs::path abs = fs::absolute(p, ec);
  if (ec) return std::nullopt;
  fs::path out = fs::weakly_canonical(abs, ec);
  if (ec) return std::nullopt;
  return out;
}

bool is_within(const fs::path& root, const fs::path& p) {
  const fs::path rel = p.lexically_relative(root);
  return !rel.empty() && *rel.begin() != "..";
}

}  // namespace

// [SECTION] Rotation and items

std::optional<Rotation> Rotation::from_degrees(uint32_t degrees) {
  // Full turns drop out: 450 leaves 90 and gives one quarter, while 45 isn't a multiple of 90 and
  // gives nothing.
  const uint32_t rest = degrees % 360;
  if (rest % 90 != 0) return std::nullopt;
  return quarters(rest / 90);
}

// True only when cutting is asked for, the item has no cut file of its own, its cut source is
// explicitly Contour or Both, and the artwork is an SVG or PDF by its extension. An unset cut
// source gives false.
bool JobItem::hides_cut_contour(bool cutting) const {
  return cutting && !cut_file && cut_source && (*cut_source == CutSource::Contour || *cut_source == CutSource::Both) &&
         has_extension(source, {"svg", "pdf"});
}

// Tests each item alone first, so the message can name it, then the total. The sum is 64-bit
// because adding 32-bit counts could wrap and slip under the limit.
void check_copies(std::span<const JobItem> items) {
  uint64_t copies = 0;
  for (const JobItem& it : items) {
    if (it.copies > kMaxPlacements)
      throw Error::format("item {} asks for {} copies, more than the {} a sheet may hold", it.id, it.copies,
                          kMaxPlacements);
    // An item with 0 copies counts as one: counts of 0, 2 and 5 add up to 8. This also bounds the
    // number of items.
    copies += std::max<uint32_t>(it.copies, 1);
  }
  if (copies > kMaxPlacements)
    throw Error::format("the items ask for {} copies in all, more than the {} a sheet may hold", copies,
                        kMaxPlacements);
}

bool is_layout_file(const fs::path& path) { return has_extension(path, {"dtfjob", "json"}); }

// [SECTION] Layout operations

void Layout::validate() const {
  // Every test is written so that a NaN fails it.
  auto sheet_size = [](std::string_view key, double v) {
    if (!(v >= 0 && v <= kMaxLengthMm))
      throw Error::format("`{}` must be a number from 0 to 1000000 mm, not {}", key, vask_base::fmt_f64(v));
  };
  auto length = [](std::string_view key, double v) {
    if (!(std::fabs(v) <= kMaxLengthMm))
      throw Error::format("`{}` must be a number from -1000000 to 1000000 mm, not {}", key, vask_base::fmt_f64(v));
  };
  sheet_size("sheet_width_mm", sheet_width_mm);
  sheet_size("sheet_length_mm", sheet_length_mm);
  length("gap_mm", gap_mm);
  length("margin_top_mm", margin_top_mm);
  length("margin_bottom_mm", margin_bottom_mm);
  length("marks.label_height_mm", marks.label_height_mm);
  length("marks.cut_offset_mm", marks.cut_offset_mm);

  for (size_t k = 0; k < items.size(); ++k) {
    const JobItem& it = items[k];
    // Zero, negative and NaN sizes stop here; an infinite one passes and is caught by the upper
    // limit in the next test.
    if (!(it.width_mm > 0 && it.height_mm > 0)) throw Error::format("item {} ({}) has no size", k, it.id);
    if (!(it.width_mm <= kMaxLengthMm && it.height_mm <= kMaxLengthMm))
      throw Error::format("item {} ({}) is {} × {} mm: too large to print (at most 1000000 mm a side)", k, it.id,
                          vask_base::fmt_f64(it.width_mm), vask_base::fmt_f64(it.height_mm));
    if (it.crop && !std::all_of(it.crop->begin(), it.crop->end(), [](double v) { return std::isfinite(v); }))
      throw Error::format("item {} ({}) has a `crop` that isn't four numbers", k, it.id);
  }

  if (placements.size() > kMaxPlacements)
    throw Error::format("the layout has {} placements, more than the {} a sheet may hold", placements.size(),
                        kMaxPlacements);
  check_copies(items);

  for (const Placement& p : placements) {
    // Must come before the lookup below, which has no range check of its own.
    if (p.item >= items.size()) throw Error::format("placement refers to missing item {}", p.item);
    const JobItem& it = items[static_cast<size_t>(p.item)];
    // The comparisons that follow are all false for a NaN, so without this test such a position
    // would pass them.
    if (!std::isfinite(p.x_mm) || !std::isfinite(p.y_mm))
      throw Error::format("item {} is placed at a position that isn't a number", it.id);
    if (p.x_mm < -kTolMm || p.y_mm < -kTolMm) throw Error::format("item {} is placed at a negative position", it.id);
    // A quarter turn swaps the sides. An item 100 mm wide and 50.5 mm high, turned and placed at x
    // 120, y 10, reaches 170.5 mm across and ends at 110 mm along.
    const bool swap = p.rotation.swaps_sides();
    const double across = swap ? it.height_mm : it.width_mm;
    const double along = swap ? it.width_mm : it.height_mm;
    if (p.x_mm + across > sheet_width_mm + kTolMm)
      throw Error::format("item {} reaches {:.1f} mm, past the sheet width {:.1f} mm", it.id, p.x_mm + across,
                          sheet_width_mm);
    if (p.y_mm + along > sheet_length_mm + kTolMm)
      throw Error::format("item {} ends at {:.1f} mm, past the sheet length {:.1f} mm", it.id, p.y_mm + along,
                          sheet_length_mm);
  }
}

// Builds a sheet with one unturned item at the origin. An item wider than the printable width
// widens the sheet: 700 mm on a 600 mm printer gives 700. Sizes aren't checked here, so a zero
// height is only refused by validate.
Layout Layout::single(std::string name, fs::path source, double width_mm, double height_mm,
                      double printable_width_mm) {
  Layout l;
  JobItem item;
  // Copied here because name is moved into the layout further down; moving it first would leave
  // the id without its text.
  item.id = name;
  item.source = std::move(source);
  item.width_mm = width_mm;
  item.height_mm = height_mm;
  item.copies = 1;
  item.allow_rotate = false;
  l.name = std::move(name);
  l.items.push_back(std::move(item));
  l.placements.push_back(Placement{0, 0, 0, Rotation()});
  // The order of the arguments matters: std::max returns its first one when the comparison is
  // false, as it is with a NaN.
  l.sheet_width_mm = std::max(printable_width_mm, width_mm);  // a NaN width keeps the printable one
  l.sheet_length_mm = height_mm >= 0 ? height_mm : 0;         // negative or NaN: 0
  return l;
}

void Layout::fit_length() {
  // With no placements the length is just the two margins. The limits below throw before the
  // length is stored, so a refused layout keeps its old one.
  double far = margin_top_mm;
  if (placements.size() > kMaxPlacements)
    throw Error::format("the layout has {} placements, more than the {} a sheet may hold", placements.size(),
                        kMaxPlacements);
  check_copies(items);

  for (const Placement& p : placements) {
    if (p.item >= items.size()) continue;  // an invalid layout: nothing to measure
    const JobItem& it = items[static_cast<size_t>(p.item)];
    // Positions already count from the sheet's top, so the top margin isn't added to them. An item
    // ending at 110 mm with a 5 mm bottom margin makes a 115 mm sheet.
    far = std::max(far, p.y_mm + (p.rotation.swaps_sides() ? it.width_mm : it.height_mm));
  }
  sheet_length_mm = far + margin_bottom_mm;
}

std::string Layout::to_json(bool pretty) const { return vask_base::to_json(*this, pretty); }

// Only parses: paths stay as written and nothing is validated. load adds both steps.
Layout Layout::from_json(std::string_view text) { return vask_base::from_json<Layout>(text); }

// Each stage adds its own context to an error, so a failed read and a failed parse can be told
// apart. A bare file name has an empty parent folder, and its relative paths then stay as they
// are.
Layout Layout::load(const fs::path& path) {
  // Messages are UTF-8 text: a name that isn't shows U+FFFD, as the artwork loader's do.
  const std::string shown = vask_product::text::utf8_lossy(path.native());
  const std::string text =
      vask_base::with_context(fmt::format("reading layout {}", shown), [&] { return vask_base::read_text(path); });
  Layout layout = vask_base::with_context(fmt::format("parsing layout {}", shown), [&] { return from_json(text); });
  // A path whose last component is a name (or "." or "..") has a folder; a root has none.
  if (path.has_filename()) resolve_paths(layout, path.parent_path());
  layout.validate();
  return layout;
}

void Layout::save(const fs::path& path) const {
  // Made before the disk is touched, so a path that can't be written as JSON throws and leaves an
  // existing file alone.
  const std::string text = to_json(true);
  // A save makes the file, not the folders above it: a path into a folder that isn't there
  // fails as opening it would (write_atomic would make them). A NUL is write_atomic's refusal.
  if (const fs::path folder = path.parent_path(); !folder.empty() && folder.native().find('\0') == std::string::npos) {
    // stat follows symbolic links, so a link to a folder is accepted as the folder.
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0) throw vask_base::os_error(errno);
    if (!S_ISDIR(st.st_mode)) throw vask_base::os_error(ENOTDIR);
  }
  vask_product::write_atomic(path, text);
}

// Absolute paths are left alone. Call it once for a relative folder: a second call would join
// again and turn jobs/logo.png into jobs/jobs/logo.png.
void resolve_paths(Layout& layout, const fs::path& folder) {
  if (folder.empty()) return;
  for (JobItem& it : layout.items) {
    if (joins_folder(it.source)) it.source = folder / it.source;
    if (it.cut_file && joins_folder(*it.cut_file)) it.cut_file = folder / *it.cut_file;
  }
}

// Throws at the first path outside the roots. Items before it already hold their resolved paths by
// then, so a layout that was refused is partly rewritten.
void confine_paths(Layout& layout, std::span<const fs::path> roots) {
  // A root that can't be resolved is dropped, which narrows what is allowed. With no root left,
  // every path is refused.
  std::vector<fs::path> allowed;
  for (const fs::path& root : roots)
    if (auto r = resolved(root)) allowed.push_back(*r);
  std::string allowed_text;
  // Messages are UTF-8 text: names that aren't show U+FFFD, as the loader's do.
  const auto shown = [](const fs::path& p) { return vask_product::text::utf8_lossy(p.native()); };
  for (const fs::path& root : allowed) allowed_text += (allowed_text.empty() ? "" : ", ") + shown(root);
  if (allowed_text.empty()) allowed_text = "none";
  // Takes the path by reference, since a path that passes is replaced by its resolved form. One
  // that can't be resolved is refused like one outside.
  auto check = [&](size_t k, const JobItem& it, fs::path& p) {
    const auto r = resolved(p);
    if (!r || std::none_of(allowed.begin(), allowed.end(), [&](const fs::path& root) { return is_within(root, *r); }))
      throw Error::format("item {} ({}) uses {}, which is outside the folders this layout may use ({})", k, it.id,
                          vask_base::quoted(shown(p)), allowed_text);
    // The checked file is the file that will be read.
    p = *r;
  };
  for (size_t k = 0; k < layout.items.size(); ++k) {
    JobItem& it = layout.items[k];
    check(k, it, it.source);
    if (it.cut_file) check(k, it, *it.cut_file);
  }
}

}  // namespace corvel_core::layout

// [SECTION] Stored forms

namespace vask_base {

namespace {

fs::path read_path(const Node& n, const Reader& r) {
  r.readable(n);
  if (!n.is_string()) r.invalid_type(n, "path string");
  return fs::path(n.as_string());
}

// A POSIX path may hold any bytes, but JSON text must be UTF-8. Replacing the bad bytes would
// store the name of a different file, so writing fails instead.
Node write_path(const fs::path& p) {
  if (!vask_product::text::valid_utf8(p.native())) throw Error("path contains invalid UTF-8 characters");
  return Node::string(p.native());
}

}  // namespace

void Codec<corvel_core::layout::Rotation>::read(const Node& n, corvel_core::layout::Rotation& v, const Reader& r) {
  // Read into a local first, so the target changes only once the angle is accepted. Full turns
  // fold away here too: 450 is stored as 90.
  uint16_t degrees = 0;
  Codec<uint16_t>::read(n, degrees, r);
  const auto rot = corvel_core::layout::Rotation::from_degrees(degrees);
  if (!rot) r.fail(n.pos, fmt::format("rotation must be 0, 90, 180 or 270 (got {})", degrees));
  v = *rot;
}

void Record<corvel_core::layout::JobItem>::fields(Fields<T>& f) {
  f.req("id", &T::id);
  f.custom(
      "source", true, [](const Node& n, T& t, const Reader& r) { t.source = read_path(n, r); },
      [](const T& t) { return write_path(t.source); });
  f.req("width_mm", &T::width_mm);
  f.req("height_mm", &T::height_mm);
  f.custom(
      "copies", false,
      [](const Node& n, T& t, const Reader& r) {
        Codec<uint32_t>::read(n, t.copies, r);
        // Refused while the node is at hand, so the error carries its position in the text.
        // check_copies repeats the limit for layouts built in code.
        if (t.copies > corvel_core::layout::kMaxPlacements)
          r.fail(n.pos, fmt::format("`copies` must be at most {}, not {}", corvel_core::layout::kMaxPlacements, t.copies));
      },
      [](const T& t) { return Codec<uint32_t>::write(t.copies); });
  f.opt("allow_rotate", &T::allow_rotate);
  f.opt_skip_empty("page", &T::page);
  f.opt_skip_empty("crop", &T::crop);
  f.opt_skip_empty("cut_source", &T::cut_source);
  f.custom(
       "cut_file", false,
       [](const Node& n, T& t, const Reader& r) {
         // Null means no cut file and must be tested first, because read_path accepts only
         // strings.
         if (n.is_null()) t.cut_file.reset();
         else t.cut_file = read_path(n, r);
       },
       [](const T& t) { return t.cut_file ? write_path(*t.cut_file) : Node(); })
      .skip_if([](const T& t) { return !t.cut_file; });
  f.accept_array();
}

void Record<corvel_core::layout::Layout>::fields(Fields<T>& f) {
  using corvel_core::layout::kMaxPlacements;
  f.req("name", &T::name);
  f.req("sheet_width_mm", &T::sheet_width_mm);
  f.req("sheet_length_mm", &T::sheet_length_mm);
  f.req("items", &T::items);
  // Refused by their count, before any is read.
  f.custom(
      "placements", true,
      [](const Node& n, T& t, const Reader& r) {
        // A value that isn't an array skips this test and is left to the vector codec below.
        if (n.is_array() && n.items().size() > kMaxPlacements)
          r.fail(n.pos, fmt::format("the layout has {} placements, more than the {} a sheet may hold", n.items().size(),
                                    kMaxPlacements));
        Codec<std::vector<corvel_core::layout::Placement>>::read(n, t.placements, r);
      },
      [](const T& t) { return Codec<std::vector<corvel_core::layout::Placement>>::write(t.placements); });
  f.opt("marks", &T::marks);
  f.opt("gap_mm", &T::gap_mm);
  f.opt("margin_top_mm", &T::margin_top_mm);
  f.opt("margin_bottom_mm", &T::margin_bottom_mm);
  f.opt_skip_default("shape_nested", &T::shape_nested);
  f.accept_array();
}

}  // namespace vask_base
