/*
 * Checks a cutter's capabilities, renders them as diagnostic text, and reads and writes the offset
 * mode as a tagged table. The text builders nest: the one for CutterCaps calls those of its parts,
 * so a field left out of a part is missing from the whole text too. Reading an offset mode goes by
 * its tag first, and only the host variant has its other keys read, through a small record private
 * to this code.
 */
#include "core/cutter/caps.hpp"

#include <cmath>

#include <fmt/format.h>

#include "core/cutter/tagged.hpp"
#include "vask/base/number.hpp"

namespace {

// Holds the host variant's keys just long enough for the codec's read() to copy blade_mm into an
// OffsetMode.
struct HostOffset {
  double blade_mm = 0;
};

}  // namespace

template <>
struct vask_base::Record<HostOffset> {
  static constexpr std::string_view name = "variant OffsetMode::Host";
  static void fields(Fields<HostOffset>& f) {
    // Required, so a host table without blade_mm is an error and never a silent offset of 0.
    f.req("blade_mm", &HostOffset::blade_mm);
    f.accept_array();
  }
};

namespace corvel_core::cutter::caps {

using transport::TransportKind;

using vask_base::debug_f64;

namespace {

// The order carries meaning: read() takes index 0 as firmware and any other index as host.
constexpr std::array<std::string_view, 2> kOffsetModes = {"firmware", "host"};

}  // namespace

MarkReading mark_reading(registration::Reading stored) {
  switch (stored) {
    case registration::Reading::DeviceOnLoad: return MarkReading::of(MarkReading::Kind::DeviceOnLoad);
    case registration::Reading::OperatorThenSend: return MarkReading::of(MarkReading::Kind::OperatorThenSend);
    case registration::Reading::None: break;
  }
  // Also reached by a value outside the enumerators. HostDriven is never the result, whatever was
  // stored.
  return MarkReading::of(MarkReading::Kind::None);
}

void CutterCaps::validate() const {
  if (passes.empty()) throw CapsError(CapsError::Kind::NoPasses, fmt::format("cutter {} has no passes", id));
  // isfinite is needed beside the comparison, since infinity is above 0 and would pass it alone.
  if (!(std::isfinite(units_per_mm) && units_per_mm > 0))
    throw CapsError(CapsError::Kind::UnitsPerMm, fmt::format("cutter {}: units_per_mm must be above 0", id));
  if (transports.empty()) throw CapsError(CapsError::Kind::NoTransport, fmt::format("cutter {} has no transport", id));
  mark_ink.validate();
  const bool x_along = runs_along_feed(axes.x);
  // Equal flags mean both axes lie in one direction, and reversal makes no difference: AcrossWidth
  // with AcrossWidthReversed is false == false and throws, while AlongFeed with
  // AcrossWidthReversed passes.
  if (x_along == runs_along_feed(axes.y))
    throw CapsError(CapsError::Kind::Axes,
                    fmt::format("the cutter's X and Y both run {}", x_along ? "along the feed" : "across the film"));
}

// [SECTION] Diagnostic text

std::string debug_text(CutterKind v) {
  // Indexed by the enumerator's value, so the names must keep the enum's order; an enumerator
  // added without a name here would read past the end. The same holds for the other name arrays
  // below.
  static constexpr std::string_view names[] = {"Roll", "Flatbed", "Sheet"};
  return std::string(names[static_cast<size_t>(v)]);
}

std::string debug_text(FilmAxis v) {
  static constexpr std::string_view names[] = {"AcrossWidth", "AlongFeed", "AcrossWidthReversed", "AlongFeedReversed"};
  return std::string(names[static_cast<size_t>(v)]);
}

std::string debug_text(TransportKind v) {
  static constexpr std::string_view names[] = {"FileOut", "Share", "RawTcp", "Serial", "OsQueue", "Simulator"};
  return std::string(names[static_cast<size_t>(v)]);
}

std::string debug_text(const Bed& v) {
  auto f = [](double x) { return debug_f64(x); };
  return DebugText("Bed").field("width_mm", debug_opt(v.width_mm, f)).field("length_mm", debug_opt(v.length_mm, f)).finish();
}

std::string debug_text(const Axes& v) {
  return DebugText("Axes").field("x", debug_text(v.x)).field("y", debug_text(v.y)).finish();
}

std::string debug_text(const MarkReading& v) {
  switch (v.kind) {
    case MarkReading::Kind::DeviceOnLoad: return "DeviceOnLoad";
    case MarkReading::Kind::OperatorThenSend: return "OperatorThenSend";
    case MarkReading::Kind::None: return "None";
    case MarkReading::Kind::HostDriven: break;
  }
  // Only HostDriven gets here. Bytes 1 and 2 give HostDriven([1, 2]); no bytes give
  // HostDriven([]).
  std::string out = "HostDriven([";
  for (size_t k = 0; k < v.host_bytes.size(); ++k) {
    if (k) out += ", ";
    out += std::to_string(v.host_bytes[k]);
  }
  return out + "])";
}

std::string debug_text(const PassSettings& v) {
  static constexpr std::string_view passes[] = {"Draw", "Score", "Perforate", "Kiss", "Weed", "Through"};
  auto f = [](double x) { return debug_f64(x); };
  return DebugText("PassSettings")
      .field("pass", std::string(passes[static_cast<size_t>(v.pass)]))
      .field("pen", std::to_string(v.pen))
      .field("speed", debug_opt(v.speed, f))
      .field("force", debug_opt(v.force, f))
      .finish();
}

std::string debug_text(const OffsetMode& v) {
  // The blade offset is left out for firmware, as operator== ignores it there, so equal modes give
  // equal text.
  if (v.kind == OffsetMode::Kind::Firmware) return "Firmware";
  return DebugText("Host").field("blade_mm", debug_f64(v.blade_mm)).finish();
}

std::string debug_text(const dialect::DialectSpec& v) {
  static constexpr std::string_view kinds[] = {"Hpgl", "Gpgl", "Dmpl", "CammGl"};
  return DebugText("DialectSpec")
      .field("kind", std::string(kinds[static_cast<size_t>(v.kind)]))
      .field("park", v.park == dialect::Park::Origin ? "Origin" : "InPlace")
      .finish();
}

std::string debug_text(const CutterCaps& v) {
  // The overload of debug_text is picked by the element type, so one lambda serves both the
  // transports and the passes; order within a list shows in the text.
  auto list = [](const auto& items) {
    std::string out = "[";
    for (size_t k = 0; k < items.size(); ++k) {
      if (k) out += ", ";
      out += debug_text(items[k]);
    }
    return out + "]";
  };
  // The text serves as a key, so a new member of CutterCaps needs a field here, or two differing
  // cutters would share one text. Renaming or reordering fields changes the text of every cutter.
  return DebugText("CutterCaps")
      .field("id", debug_str(v.id))
      .field("name", debug_str(v.name))
      .field("kind", debug_text(v.kind))
      .field("bed", debug_text(v.bed))
      .field("dialect", debug_text(v.dialect))
      .field("transports", list(v.transports))
      .field("reading", debug_text(v.reading))
      .field("registration", registration::debug_text(v.registration))
      .field("mark_ink", registration::debug_text(v.mark_ink))
      .field("passes", list(v.passes))
      .field("offset", debug_text(v.offset))
      .field("units_per_mm", debug_f64(v.units_per_mm))
      .field("axes", debug_text(v.axes))
      .finish();
}

}  // namespace corvel_core::cutter::caps

void vask_base::Codec<corvel_core::cutter::caps::OffsetMode>::read(const Node& n, corvel_core::cutter::caps::OffsetMode& v,
                                                             const Reader& r) {
  using corvel_core::cutter::caps::OffsetMode;
  const auto content = corvel_core::cutter::read_tagged(n, r, "mode", corvel_core::cutter::caps::kOffsetModes, "OffsetMode");
  if (content.variant == 0) {
    v = OffsetMode::firmware();  // a blade_mm beside it is ignored
    return;
  }
  v = OffsetMode::host(corvel_core::cutter::read_variant<HostOffset>(content.rest, r).blade_mm);
}

vask_base::Node vask_base::Codec<corvel_core::cutter::caps::OffsetMode>::write(const corvel_core::cutter::caps::OffsetMode& v) {
  Node out = Node::table();
  const bool host = v.kind == corvel_core::cutter::caps::OffsetMode::Kind::Host;
  out.set("mode", Node::string(host ? "host" : "firmware"));
  // Written for host only. A blade_mm held by a firmware value is dropped, yet the value read back
  // still compares equal.
  if (host) out.set("blade_mm", Node::f64(v.blade_mm));
  return out;
}
