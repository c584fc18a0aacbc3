/*
 * Turns the cut figures into two forms: a table value, written through the record's field list,
 * and a full cutter description. In the description only the mark size, the mark gap, the units
 * per mm and the axes follow the table; the rest is fixed.
 */
#include "core/cutter/settings.hpp"

#include "core/cutter/caps.hpp"

namespace corvel_core::cutter::settings {

// In the record's order, which is the order the table is written in.
vask_base::Node CutSettings::serialize() const { return vask_base::to_node(*this); }

caps::CutterCaps CutSettings::cutter_caps() const {
  caps::CutterCaps c;
  c.id = "generic-hpgl";
  c.name = "Generic HPGL cutter (the printer's [cut])";
  c.kind = caps::CutterKind::Roll;
  c.bed = {};
  c.dialect = {dialect::DialectKind::Hpgl, dialect::Park::Origin};
  c.transports = {transport::TransportKind::FileOut};
  c.reading = caps::MarkReading::of(caps::MarkReading::Kind::OperatorThenSend);
  c.registration = registration::Registration::CornerSquares{mark_size_mm, mark_gap_mm};
  c.mark_ink = {};  // black at 100 %, no media kinds
  c.passes = {{plan::Pass::Kiss, 1, std::nullopt, std::nullopt}};
  c.offset = caps::OffsetMode::firmware();
  c.units_per_mm = units_per_mm;
  // The pair is {x, y}: true runs x along the feed, false swaps the two.
  c.axes = x_along_feed ? caps::Axes{caps::FilmAxis::AlongFeed, caps::FilmAxis::AcrossWidth}
                        : caps::Axes{caps::FilmAxis::AcrossWidth, caps::FilmAxis::AlongFeed};
  return c;
}

}  // namespace corvel_core::cutter::settings
