/*
 * Turns a cutter's TOML description into a checked CutterConfig. The Record functions map keys to
 * fields and judge little beyond shape; into_config then makes the checks that need meaning or
 * several fields together, and builds capabilities, filters, transport and motion. from_toml,
 * from_table and load lead into that same path, differing in where the table comes from and how
 * messages name its source. generic skips it and builds a config from cut settings.
 */
#include "core/cutter/config/config.hpp"

#include <cmath>
#include <utility>
#include <vector>

#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/library/files.hpp"
#include "core/cutter/transport/serial_settings.hpp"
#include "core/packs/overrides.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace vask_base {

namespace cfg = corvel_core::cutter::config;

// A value of origin or mirror is read into a local, so a bad one is still reported, and then
// dropped. Both are left out on writing, so they don't survive a read and write.
void Record<cfg::AxesFile>::fields(Fields<T>& f) {
  // `origin` and `mirror` have one accepted value each and carry nothing further.
  f.custom(
       "origin", false, [](const Node& n, T&, const Reader& r) { cfg::Origin o; Codec<cfg::Origin>::read(n, o, r); },
       [](const T&) { return Node(); })
      .skip_if([](const T&) { return true; });
  f.opt("x", &T::x);
  f.opt("y", &T::y);
  f.custom(
       "mirror", false, [](const Node& n, T&, const Reader& r) { cfg::Mirror m; Codec<cfg::Mirror>::read(n, m, r); },
       [](const T&) { return Node(); })
      .skip_if([](const T&) { return true; });
  f.deny_unknown();
}

void Record<cfg::CutterFile>::fields(Fields<T>& f) {
  f.req("name", &T::name);
  f.req("kind", &T::kind);
  f.custom(
      "bed_mm", false,
      [](const Node& n, T& t, const Reader& r) {
        static constexpr std::string_view kExpected = "an array of two numbers, width then length";
        if (!n.is_array()) r.invalid_type(n, kExpected);
        // The count is checked before items 0 and 1 are read, so a short array gives a message
        // instead of an out-of-range access.
        if (n.items().size() < 2) r.invalid_length(n, n.items().size(), kExpected);
        std::array<double, 2> bed{};
        Codec<double>::read(n.items()[0], bed[0], r);
        Codec<double>::read(n.items()[1], bed[1], r);
        t.bed_mm = bed;
      },
      [](const T& t) { return Codec<std::optional<std::array<double, 2>>>::write(t.bed_mm); });
  f.opt_skip_empty("width_mm", &T::width_mm);
  f.opt_skip_empty("tile_mm", &T::tile_mm);
  f.opt("page_gap_mm", &T::page_gap_mm);
  f.req("dialect", &T::dialect);
  f.opt("park", &T::park);
  f.req("units_per_mm", &T::units_per_mm);
  f.opt("pens", &T::pens);
  f.opt("send_speed_force", &T::send_speed_force);
  f.opt_skip_empty("speed_cm_s", &T::speed_cm_s);
  f.opt_skip_empty("force_g", &T::force_g);
  f.opt("offset", &T::offset);
  f.opt("overcut_mm", &T::overcut_mm);
  f.opt("axes", &T::axes);
  f.req("transport", &T::transport);
  f.req("registration", &T::registration);
  f.opt("filters", &T::filters);
  f.opt_skip_empty("motion", &T::motion);
  f.deny_unknown();
}

}  // namespace vask_base

namespace corvel_core::cutter::config {

namespace {

using vask_base::Error;

void above_zero(double v, std::string_view name) { filter::check_above_0(name, v); }

std::vector<caps::PassSettings> passes_of(const CutterFile& f) {
  // The order here becomes the order of the cutter's passes. A pass without a pen number is left
  // out, so pens for cut and draw alone give Kiss, then Draw.
  const std::pair<plan::Pass, std::optional<uint32_t>> pens[] = {
      {plan::Pass::Kiss, f.pens.cut},       {plan::Pass::Perforate, f.pens.perf}, {plan::Pass::Through, f.pens.through},
      {plan::Pass::Weed, f.pens.weed},      {plan::Pass::Draw, f.pens.draw},      {plan::Pass::Score, f.pens.score}};
  std::vector<caps::PassSettings> out;
  for (const auto& [pass, pen] : pens) {
    if (!pen) continue;
    caps::PassSettings p{pass, *pen, std::nullopt, std::nullopt};
    // A drawing pen is never given the knife's speed and force.
    if (f.send_speed_force && pass != plan::Pass::Draw) {
      // Passed on in cm/s as the file gives it; into_config converts to mm/s for the motion
      // figures alone.
      p.speed = f.speed_cm_s;
      p.force = f.force_g;
    }
    out.push_back(p);
  }
  return out;
}

}  // namespace

// Consumes the file: name and transport are moved out, so the object mustn't be used afterwards.
// The steps run in order and the first failure ends them, so their order decides which of several
// errors the user sees.
CutterConfig CutterFile::into_config(std::string_view id) && {
  // 1. Id.
  if (!library::is_cutter_id(id)) throw Error::format("\"{}\" can't be a cutter's id: letters, digits, '-' and '_'", id);

  // 2. Bed.
  caps::Bed bed;
  if (bed_mm && width_mm) throw Error("give bed_mm = [width, length] or width_mm, not both");
  if (bed_mm) {
    above_zero((*bed_mm)[0], "the bed's width");
    above_zero((*bed_mm)[1], "the bed's length");
    bed = caps::Bed{(*bed_mm)[0], (*bed_mm)[1]};
  } else if (width_mm) {
    above_zero(*width_mm, "the bed's width");
    // The length keeps Bed's own default, since a file that gives width_mm doesn't state one.
    bed.width_mm = *width_mm;
  }

  // 3. and 4.
  if (tile_mm) above_zero(*tile_mm, "tile_mm");
  if (speed_cm_s) above_zero(*speed_cm_s, "speed_cm_s");
  if (force_g) above_zero(*force_g, "force_g");
  // page_gap_mm, overcut_mm, then the table's min_segment_mm (tile_mm passed above).
  filter::FilterSettings fs = filter::FilterSettings::from_stored(filters, tile_mm, page_gap_mm, overcut_mm);

  // 5. Host compensation needs a real blade offset.
  if (offset.kind == caps::OffsetMode::Kind::Host) above_zero(offset.blade_mm, "the blade offset");

  // 6. Dialect: an encoder is built only to learn that the language takes this coordinate step.
  const dialect::DialectSpec spec{dialect, park};
  spec.encoder(units_per_mm);

  // 7. and 8. Registration and mark reading.
  registration::Registration reg = registration.registration();
  const caps::MarkReading reading = caps::mark_reading(registration.reading_or_default());

  // 9. and 10. Passes and capabilities.
  caps::CutterCaps c;
  c.id = std::string(id);
  c.name = std::move(name);
  c.kind = kind;
  c.bed = bed;
  c.dialect = spec;
  // The kind is taken here because transport itself is moved into the result at the end.
  c.transports = {transport.kind()};
  c.reading = reading;
  c.registration = std::move(reg);
  c.mark_ink = registration.mark_inks();
  c.passes = passes_of(*this);
  c.offset = offset;
  c.units_per_mm = units_per_mm;
  c.axes = caps::Axes{axes.x, axes.y};
  c.validate();

  // 11. Transport.
  if (const auto* share = transport.get<transport::TransportSpec::Share>()) {
    if (share->name.find("{code}") == std::string::npos)
      throw Error("a share's file name needs {code}, the page's job code (the cutter finds the file by it)");
  } else if (const auto* serial = transport.get<transport::TransportSpec::Serial>()) {
    transport::serial::check_settings(serial->baud, serial->data_bits, serial->stop_bits);
  }

  // 12. Motion: a given cutting speed (cm/s) replaces the table's cut figure before the check.
  sim::Motion m = motion.value_or(sim::Motion{});
  // 1 cm/s is 10 mm/s, so speed_cm_s = 30 gives 300. It wins over a cut_mm_s from the motion
  // table, and m.check() then sees the value that is used.
  if (speed_cm_s) m.cut_mm_s = *speed_cm_s * 10;
  m.check();

  // 13.
  return CutterConfig{std::move(c), std::move(fs), std::move(transport), m};
}

// Nothing is checked here: the capabilities come from the cut settings, filters and motion are
// defaults, and the transport is a file.
CutterConfig CutterConfig::generic(const settings::CutSettings& cut) {
  return CutterConfig{cut.cutter_caps(), filter::FilterSettings{}, transport::TransportSpec::File{}, sim::Motion{}};
}

CutterConfig CutterConfig::from_toml(std::string_view id, std::string_view text, std::string_view shown) {
  return vask_base::with_context(fmt::format("cutter {}", id), [&] {
    // Parsing happens inside the context too, so a syntax error names the cutter just as a bad
    // value does.
    const vask_base::Node table = vask_base::parse_toml(text);
    if (shown.empty()) return vask_base::from_node<CutterFile>(table, vask_base::Source::Toml).into_config(id);
    const vask_base::SourceFile files[] = {{"cutter", std::string(shown), ""}};
    return vask_base::from_node<CutterFile>(table, files).into_config(id);
  });
}

CutterConfig CutterConfig::from_table(std::string_view id, const vask_base::Node& table,
                                      std::span<const vask_base::SourceFile> files) {
  return vask_base::with_context(fmt::format("cutter {}", id),
                                 [&] { return vask_base::from_node<CutterFile>(table, files).into_config(id); });
}

CutterConfig CutterConfig::load(const std::filesystem::path& path) {
  // Messages are UTF-8 text: a file name that isn't shows U+FFFD for each ill-formed sequence.
  const std::string shown = vask_product::text::utf8_lossy(path.native());
  // A read failure is reported with the path; once the text is in hand, from_toml reports by id.
  const std::string text =
      vask_base::with_context(fmt::format("reading cutter {}", shown), [&] { return library::read_text(path); });
  // The id is the file name's stem, so renaming the file renames the cutter, and a stem with a
  // space or a dot fails the id check.
  return from_toml(packs::file_stem(path), text, shown);
}

}  // namespace corvel_core::cutter::config
