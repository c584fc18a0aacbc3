// core/layout/layout.hpp: one sheet of film as a job prints it, and its ".dtfjob" file.
//
//   Rotation     0, 90, 180 or 270 degrees clockwise, held as quarter turns; hashable.
//   Placement    one placed copy of an item: its footprint's top-left corner and rotation.
//   Marks        the sheet's print-mark options.
//   JobItem      one artwork item; hides_cut_contour() tells whether its own cut strokes
//                must be taken out of the print.
//   Layout       items, placements, marks, sheet size, margins, gap.
//                single (one file as its own sheet), load / save (pretty JSON, atomic),
//                validate, fit_length, to_json / from_json
//                (pretty or compact; the compact text is a change key).
//   is_layout_file   ".dtfjob" or ".json", any ASCII case.
//   check_copies     refuses more copies than a sheet may hold.
//   resolve_paths    relative item sources and cut files joined onto a folder.
//   confine_paths    refuses items whose files lie outside the allowed folders.
//
// A layout holds at most kMaxPlacements placements, and its items ask for at most as many
// copies in all (0 counting as 1): the reader and validate refuse more.
//
// Lengths are millimetres; x runs across the film, y along it from the lead edge. A copy's
// footprint is width across by height along, swapped for 90 and 270 degrees. Layouts are
// plain values: copy one per thread.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cutter/contour/cut_source.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::layout {

using cutter::contour::CutSource;

// Far more pieces than a roll of film holds; a sheet's time and memory stay bounded below it.
inline constexpr uint64_t kMaxPlacements = 100'000;

class Rotation {
 public:
  constexpr Rotation() = default;
  // Quarter turns modulo 4.
  static constexpr Rotation quarters(unsigned q) { return Rotation(static_cast<uint8_t>(q % 4)); }
  // 0, 90, 180 or 270 (modulo 360); nullopt for any other angle.
  static std::optional<Rotation> from_degrees(uint32_t degrees);

  constexpr unsigned quarter_turns() const { return q_; }
  constexpr unsigned degrees() const { return 90u * q_; }
  // 90 and 270 exchange the item's width and height on the sheet.
  constexpr bool swaps_sides() const { return (q_ & 1) != 0; }
  constexpr bool operator==(const Rotation&) const = default;

 private:
  constexpr explicit Rotation(uint8_t q) : q_(q) {}
  uint8_t q_ = 0;
};

struct Placement {
  uint64_t item = 0;  // index into Layout::items
  double x_mm = 0;
  double y_mm = 0;
  Rotation rotation;
  bool operator==(const Placement&) const = default;
};

struct Marks {
  bool crop_marks = false;
  bool label = false;
  double label_height_mm = 6.0;  // the default inside a "marks" object
  bool cut = false;              // contour-cut sheet: registration marks and cut files
  double cut_offset_mm = 0;
  bool qr_off = false;

  // A layout without "marks": every switch off and no label height.
  static Marks none() {
    Marks m;
    m.label_height_mm = 0;
    return m;
  }
  bool operator==(const Marks&) const = default;
};

struct JobItem {
  std::string id;
  std::filesystem::path source;
  double width_mm = 0;   // printed size, before rotation
  double height_mm = 0;
  uint32_t copies = 1;
  bool allow_rotate = true;
  std::optional<uint32_t> page;                // zero-based; absent: the first
  std::optional<std::array<double, 4>> crop;   // left, top, right, bottom fractions
  std::optional<CutSource> cut_source;
  std::optional<std::filesystem::path> cut_file;

  // True when cutting, without a cut file, cut from the contour ("contour" or "both"), and
  // the source is an SVG or PDF file (extension in any ASCII case). Reads nothing from disk.
  bool hides_cut_contour(bool cutting) const;
  bool operator==(const JobItem&) const = default;
};

struct Layout {
  std::string name;
  double sheet_width_mm = 0;
  double sheet_length_mm = 0;
  std::vector<JobItem> items;
  std::vector<Placement> placements;
  Marks marks = Marks::none();
  double gap_mm = 3.0;
  double margin_top_mm = 0;
  double margin_bottom_mm = 0;
  bool shape_nested = false;

  // One item placed once at the origin, unturned, on a sheet as wide as the printable width
  // or the item, whichever is wider, and as long as the item; no marks. Never fails.
  static Layout single(std::string name, std::filesystem::path source, double width_mm, double height_mm,
                       double printable_width_mm);
  // Reads the file, parses it, joins relative item paths onto the file's folder and validates.
  // Errors: "reading layout P: ...", "parsing layout P: ... at line L column C", or the
  // validation message alone.
  static Layout load(const std::filesystem::path& path);
  // Writes the pretty text through a temporary file and a rename. Not validated first.
  void save(const std::filesystem::path& path) const;
  // The first failure as a plain message: the sheet's numbers, then each item, then each
  // placement (see layout.cpp for the order and texts).
  void validate() const;
  // sheet_length_mm = max(margin_top_mm, largest placed far edge along) + margin_bottom_mm.
  void fit_length();

  // Pretty (two-space indent) or compact; no final newline. Fails with "path contains
  // invalid UTF-8 characters" for such a path.
  std::string to_json(bool pretty = true) const;
  static Layout from_json(std::string_view text);

  bool operator==(const Layout&) const = default;
};

bool is_layout_file(const std::filesystem::path& path);

// Refuses an item asking for more than kMaxPlacements copies, or items asking for more in
// all (0 counting as 1), naming the item and the count.
void check_copies(std::span<const JobItem> items);

// Every item source and cut file that is empty or doesn't begin with "/" gets `folder`
// joined in front; an empty folder changes nothing.
void resolve_paths(Layout& layout, const std::filesystem::path& folder);

// For layouts from outside (hot folders, the job service): fails unless every item's source
// and cut file, with symbolic links and ".." resolved, lies inside one of `roots`, and
// replaces each path with its resolved form, so the file checked is the file read. No roots
// allow nothing. Relative paths are taken from the working folder: resolve them first.
void confine_paths(Layout& layout, std::span<const std::filesystem::path> roots);

}  // namespace corvel_core::layout

template <>
struct std::hash<corvel_core::layout::Rotation> {
  size_t operator()(corvel_core::layout::Rotation r) const noexcept { return std::hash<unsigned>{}(r.quarter_turns()); }
};

// [SECTION] Stored forms

template <>
struct vask_base::Codec<corvel_core::layout::Rotation> {
  static void read(const Node& n, corvel_core::layout::Rotation& v, const Reader& r);
  static Node write(corvel_core::layout::Rotation v) { return Node::uinteger(v.degrees()); }
  static std::string expected() { return "u16"; }
};

template <>
struct vask_base::Record<corvel_core::layout::Placement> {
  using T = corvel_core::layout::Placement;
  static constexpr std::string_view name = "Placement";
  static void fields(auto& f) {
    f.req("item", &T::item);
    f.req("x_mm", &T::x_mm);
    f.req("y_mm", &T::y_mm);
    f.opt("rotation", &T::rotation);
    f.accept_array();
  }
};

template <>
struct vask_base::Record<corvel_core::layout::Marks> {
  using T = corvel_core::layout::Marks;
  static constexpr std::string_view name = "Marks";
  static void fields(auto& f) {
    f.opt("crop_marks", &T::crop_marks);
    f.opt("label", &T::label);
    f.opt("label_height_mm", &T::label_height_mm);
    f.opt_skip_default("cut", &T::cut);
    f.opt_skip_default("cut_offset_mm", &T::cut_offset_mm);
    f.opt_skip_default("qr_off", &T::qr_off);
    f.accept_array();
  }
};

template <>
struct vask_base::Record<corvel_core::layout::JobItem> {
  using T = corvel_core::layout::JobItem;
  static constexpr std::string_view name = "JobItem";
  static void fields(Fields<T>& f);  // layout.cpp: paths have their own rules
};

template <>
struct vask_base::Record<corvel_core::layout::Layout> {
  using T = corvel_core::layout::Layout;
  static constexpr std::string_view name = "Layout";
  static void fields(Fields<T>& f);  // layout.cpp: the placements are counted before they are read
};
