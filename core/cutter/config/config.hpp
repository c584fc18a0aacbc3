// core/cutter/config/config.hpp: a cutter as the system handles it, and its description file.
//
//   CutterConfig   capabilities, plan-filter settings, transport description, motion figures;
//                  a plain value copied whole (clone is the copy)
//     load         cutters/<id>.toml: "reading cutter P" over the system's error, else
//                  "cutter {id}" over the reader's or the checks' message
//     from_toml    the same for text in memory under a given id (owner choices); with the
//                  file's name, reading errors name the file, line and key, and keys the
//                  filter tables skip are warned about (vask/base/warnings.hpp)
//     from_table   the same for a table merged from several files, its positions tagged with
//                  indices into `files` (vask_base::tag_file): errors and warnings name the
//                  file each value was written in
//     generic      the printer's built-in generic HP-GL cutter of its [cut] table: no filters,
//                  the file transport, the default motion; not validated
//   CutterFile     the description as read, defaults applied; into_config checks it in a fixed
//                  order and gives the CutterConfig or the first failure's message
//   Pens           the pen of each pass the cutter offers (kiss always, pen 1 by default)
//   AxesFile       the `axes` table; `origin` and `mirror` only accept their one value
//   FiltersFile    (core/cutter/filter/settings.hpp) the `filters` table; a missing table
//                  reads as an empty one
//   RegistrationFile (core/cutter/registration) the `registration` table
//
// Every table refuses keys it does not know, except the six filter tables, which skip them.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/cutter/caps.hpp"
#include "core/cutter/dialect/kind.hpp"
#include "core/cutter/filter/settings.hpp"
#include "core/cutter/registration/registration.hpp"
#include "core/cutter/settings.hpp"
#include "core/cutter/sim/motion.hpp"
#include "core/cutter/transport/spec.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::config {

using filter::FiltersFile;
using registration::RegistrationFile;

struct CutterConfig {
  caps::CutterCaps caps;
  filter::FilterSettings filters;
  transport::TransportSpec transport;
  sim::Motion motion;

  static CutterConfig load(const std::filesystem::path& path);
  static CutterConfig from_toml(std::string_view id, std::string_view text, std::string_view shown = {});
  static CutterConfig from_table(std::string_view id, const vask_base::Node& table,
                                 std::span<const vask_base::SourceFile> files);
  static CutterConfig generic(const settings::CutSettings& cut);

  CutterConfig clone() const { return *this; }  // every part is owned, so a copy is deep
  bool operator==(const CutterConfig&) const = default;
};

struct Pens {
  uint32_t cut = 1;  // the kiss pass, always offered
  std::optional<uint32_t> perf;
  std::optional<uint32_t> through;
  std::optional<uint32_t> weed;
  std::optional<uint32_t> draw;
  std::optional<uint32_t> score;
  bool operator==(const Pens&) const = default;
};

enum class Origin : uint8_t { Mark1Centre };
enum class Mirror : uint8_t { Once };

struct AxesFile {
  caps::FilmAxis x = caps::FilmAxis::AlongFeed;
  caps::FilmAxis y = caps::FilmAxis::AcrossWidth;
  bool operator==(const AxesFile&) const = default;
};

struct CutterFile {
  std::string name;
  caps::CutterKind kind = caps::CutterKind::Roll;
  std::optional<std::array<double, 2>> bed_mm;  // width, length; later elements not read
  std::optional<double> width_mm;
  std::optional<double> tile_mm;
  double page_gap_mm = 0;
  dialect::DialectKind dialect = dialect::DialectKind::Hpgl;
  dialect::Park park = dialect::Park::Origin;
  double units_per_mm = 0;
  Pens pens;
  bool send_speed_force = false;
  std::optional<double> speed_cm_s;
  std::optional<double> force_g;
  caps::OffsetMode offset;
  double overcut_mm = 0;
  AxesFile axes;
  transport::TransportSpec transport;
  RegistrationFile registration;
  FiltersFile filters;
  std::optional<sim::Motion> motion;

  // The checks in order; the first failure throws its message with no context of its own.
  CutterConfig into_config(std::string_view id) &&;
};

}  // namespace corvel_core::cutter::config

template <>
struct vask_base::Enum<corvel_core::cutter::config::Origin> {
  using E = corvel_core::cutter::config::Origin;
  static constexpr std::string_view name = "Origin";
  static constexpr std::array<std::pair<E, std::string_view>, 1> values{{{E::Mark1Centre, "mark-1-centre"}}};
};

template <>
struct vask_base::Enum<corvel_core::cutter::config::Mirror> {
  using E = corvel_core::cutter::config::Mirror;
  static constexpr std::string_view name = "Mirror";
  static constexpr std::array<std::pair<E, std::string_view>, 1> values{{{E::Once, "once"}}};
};

template <>
struct vask_base::Record<corvel_core::cutter::config::Pens> {
  using T = corvel_core::cutter::config::Pens;
  static constexpr std::string_view name = "Pens";
  static void fields(auto& f) {
    f.opt("cut", &T::cut);
    f.opt_skip_empty("perf", &T::perf);
    f.opt_skip_empty("through", &T::through);
    f.opt_skip_empty("weed", &T::weed);
    f.opt_skip_empty("draw", &T::draw);
    f.opt_skip_empty("score", &T::score);
    f.deny_unknown();
  }
};

template <>
struct vask_base::Record<corvel_core::cutter::config::AxesFile> {
  using T = corvel_core::cutter::config::AxesFile;
  static constexpr std::string_view name = "AxesFile";
  static void fields(Fields<T>& f);
};

template <>
struct vask_base::Record<corvel_core::cutter::config::CutterFile> {
  using T = corvel_core::cutter::config::CutterFile;
  static constexpr std::string_view name = "CutterFile";
  static void fields(Fields<T>& f);
};
