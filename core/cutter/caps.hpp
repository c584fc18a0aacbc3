// core/cutter/caps.hpp: what one cutter can do and how it is driven.
//
//   CutterKind     roll, flatbed, sheet.
//   Bed            optional width (across the film) and length (along the feed), mm.
//   FilmAxis, Axes how the cutter's X and Y axes lie on the film.
//   MarkReading    how the cutter comes to read the registration marks.
//   PassSettings   one tool pass: pen, optional speed (cm/s) and force (g).
//   OffsetMode     firmware, or host with the blade offset (mm); stored as a table
//                  { mode = "host", blade_mm = 0.25 }.
//   CutterCaps     all of the above with the dialect, registration and mark inks;
//                  validate() gives the first failed check as a CapsError; clone() a copy.
//   debug_text     the diagnostic form (keys the desktop's cached cuts).
//
// Capabilities are plain values, copied whole.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/cutter/dialect/kind.hpp"
#include "core/cutter/plan/pass.hpp"
#include "core/cutter/registration/registration.hpp"
#include "core/cutter/transport/kind.hpp"
#include "vask/base/error.hpp"
#include "vask/base/record.hpp"

namespace corvel_core::cutter::caps {

enum class CutterKind : uint8_t { Roll, Flatbed, Sheet };

struct Bed {
  std::optional<double> width_mm;   // absent: no limit across the film
  std::optional<double> length_mm;  // absent: no limit along the feed; present: the cut is paged
  bool operator==(const Bed&) const = default;
};

enum class FilmAxis : uint8_t { AcrossWidth, AlongFeed, AcrossWidthReversed, AlongFeedReversed };

constexpr bool runs_along_feed(FilmAxis a) { return a == FilmAxis::AlongFeed || a == FilmAxis::AlongFeedReversed; }

struct Axes {
  FilmAxis x = FilmAxis::AlongFeed;
  FilmAxis y = FilmAxis::AcrossWidth;
  bool operator==(const Axes&) const = default;
};

struct MarkReading {
  enum class Kind : uint8_t { DeviceOnLoad, OperatorThenSend, HostDriven, None };
  Kind kind = Kind::None;
  std::vector<uint8_t> host_bytes;  // HostDriven only; nothing in the system makes or acts on it

  static MarkReading of(Kind k) { return MarkReading{k, {}}; }
  static MarkReading host_driven(std::vector<uint8_t> bytes) { return MarkReading{Kind::HostDriven, std::move(bytes)}; }
  bool operator==(const MarkReading&) const = default;
};

// The stored "reading" of a registration table as the capabilities hold it.
MarkReading mark_reading(registration::Reading stored);

struct PassSettings {
  plan::Pass pass = plan::Pass::Kiss;
  uint32_t pen = 1;
  std::optional<double> speed;  // cm/s; absent: the cutter's own
  std::optional<double> force;  // grams; absent: the cutter's own
  bool operator==(const PassSettings&) const = default;
};

struct OffsetMode {
  enum class Kind : uint8_t { Firmware, Host };
  Kind kind = Kind::Firmware;
  double blade_mm = 0;  // Host only

  static OffsetMode firmware() { return {}; }
  static OffsetMode host(double blade_mm) { return {Kind::Host, blade_mm}; }
  bool operator==(const OffsetMode& o) const {
    return kind == o.kind && (kind == Kind::Firmware || blade_mm == o.blade_mm);
  }
};

// A failed check of CutterCaps::validate (the mark-ink check's own error passes unchanged).
class CapsError : public vask_base::Error {
 public:
  enum class Kind : uint8_t { NoPasses, UnitsPerMm, NoTransport, Axes };
  CapsError(Kind kind, std::string message) : Error(std::move(message)), kind_(kind) {}
  Kind kind() const { return kind_; }

 private:
  Kind kind_;
};

struct CutterCaps {
  std::string id;    // the description's file stem, or "generic-hpgl"
  std::string name;  // shown to the user
  CutterKind kind = CutterKind::Roll;
  Bed bed;
  dialect::DialectSpec dialect;
  std::vector<transport::TransportKind> transports;
  MarkReading reading;
  registration::Registration registration;
  registration::MarkInks mark_ink;
  std::vector<PassSettings> passes;
  OffsetMode offset;
  double units_per_mm = 40;
  Axes axes;

  // In order: passes, units_per_mm, transports, the mark inks, the axes; the first failure wins.
  void validate() const;
  // How far the knife's path runs outside the cut line: a host-offset blade swings round every
  // corner that far out; firmware keeps the path on the line.
  double blade_outset_mm() const { return offset.kind == OffsetMode::Kind::Host ? offset.blade_mm : 0; }
  // A deep copy: the capabilities own all their parts.
  CutterCaps clone() const { return *this; }
  bool operator==(const CutterCaps&) const = default;
};

std::string debug_text(CutterKind v);
std::string debug_text(FilmAxis v);
std::string debug_text(transport::TransportKind v);
std::string debug_text(const Bed& v);
std::string debug_text(const Axes& v);
std::string debug_text(const MarkReading& v);
std::string debug_text(const PassSettings& v);
std::string debug_text(const OffsetMode& v);
std::string debug_text(const dialect::DialectSpec& v);
std::string debug_text(const CutterCaps& v);

}  // namespace corvel_core::cutter::caps

template <>
struct vask_base::Enum<corvel_core::cutter::caps::CutterKind> {
  using E = corvel_core::cutter::caps::CutterKind;
  static constexpr std::string_view name = "CutterKind";
  static constexpr std::array<std::pair<E, std::string_view>, 3> values{
      {{E::Roll, "roll"}, {E::Flatbed, "flatbed"}, {E::Sheet, "sheet"}}};
};

template <>
struct vask_base::Enum<corvel_core::cutter::caps::FilmAxis> {
  using E = corvel_core::cutter::caps::FilmAxis;
  static constexpr std::string_view name = "FilmAxis";
  static constexpr std::array<std::pair<E, std::string_view>, 4> values{{{E::AcrossWidth, "across-width"},
                                                                          {E::AlongFeed, "along-feed"},
                                                                          {E::AcrossWidthReversed, "across-width-reversed"},
                                                                          {E::AlongFeedReversed, "along-feed-reversed"}}};
};

// { mode = "firmware" } or { mode = "host", blade_mm = 0.25 }; other keys are ignored.
template <>
struct vask_base::Codec<corvel_core::cutter::caps::OffsetMode> {
  static void read(const Node& n, corvel_core::cutter::caps::OffsetMode& v, const Reader& r);
  static Node write(const corvel_core::cutter::caps::OffsetMode& v);
  static std::string expected() { return "internally tagged enum OffsetMode"; }
};
