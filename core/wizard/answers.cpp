/*
 * Turns one wizard answer into changed overrides, as a transaction on a copy. `apply` copies the
 * overrides, loads the printer and media records through the current ones, and hands both to
 * `dispatch` in a `Context`. `dispatch` picks a row by the step's tag, edits the loaded records
 * with the group setters, and writes the touched sections back into the copy. Rows that produce a
 * file build it under a pending name and register it in `Staged`. `apply` then reloads both
 * records from the copy, runs the engine check, renames the files and only at the end replaces the
 * caller's overrides. Refusals travel as exceptions, so a setter may throw with its record half
 * changed.
 */
#include "core/wizard/answers.hpp"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/calibrate/icc.hpp"
#include "core/calibrate/linearize.hpp"
#include "core/calibrate/measure.hpp"
#include "core/config/separation.hpp"
#include "core/pipeline/engine.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

// [SECTION] index
//   section writers
//   answer groups (roll, drops, white, limits)
//   new curves and profile files, staged until the checks pass
//   apply: dispatch and completion

namespace corvel_core::wizard {

using vask_base::Error;

// [SECTION] section writers

namespace {

void set_printer_key(packs::Overrides& o, std::string_view key, vask_base::Node value) {
  packs::set_path(o.printer, key, std::move(value));
}

// The first override for a media preset finds no entry under its stem, so an empty table is
// created for `set_path` to write into.
void set_media_key(packs::Overrides& o, const std::string& stem, std::string_view key, vask_base::Node value) {
  auto it = o.media.find(stem);
  if (it == o.media.end()) it = o.media.emplace(stem, vask_base::Node::table()).first;
  packs::set_path(it->second, key, std::move(value));
}

// Guards the indexing in the setters: the count must match exactly, so a surplus value is refused
// as well as a missing one.
void need_values(const std::vector<double>& numbers, size_t n) {
  if (numbers.size() != n) throw Error(fmt::format("expected {} values", n));
}

}  // namespace

// The section is written from the passed record alone, so that record should already carry the
// earlier overrides, as the ones in `Context` do.
void set_printer_section(packs::Overrides& o, const config::PrnSettings& s) { set_printer_key(o, "prn", s.table_value()); }
void set_printer_section(packs::Overrides& o, const config::RollSettings& s) { set_printer_key(o, "roll", s.table_value()); }
void set_printer_section(packs::Overrides& o, const config::OutputSettings& s) {
  set_printer_key(o, "output", s.table_value());
}
void set_printer_section(packs::Overrides& o, const config::DropModel& s) { set_printer_key(o, "drops", s.table_value()); }
void set_printer_section(packs::Overrides& o, const cutter::settings::CutSettings& s) {
  // Partial tables hold their keys in byte order, as the overrides file is written.
  set_printer_key(o, "cut", s.serialize().table_value());
}
void set_media_section(packs::Overrides& o, const std::string& stem, const config::WhiteSettings& s) {
  set_media_key(o, stem, "white", s.table_value());
}
void set_media_section(packs::Overrides& o, const std::string& stem, const config::SeparationSettings& s) {
  set_media_key(o, stem, "separation", s.table_value());
}
void set_media_section(packs::Overrides& o, const std::string& stem, const config::InkLimits& s) {
  set_media_key(o, stem, "ink_limits", s.serialize());
}

// [SECTION] answer groups

void set_roll(config::PrinterConfig& p, const std::vector<double>& v) {
  // Must run before any indexing. The order is printable width, left offset, top margin, bottom
  // margin.
  need_values(v, 4);
  p.roll.printable_width_mm = v[0];
  p.roll.left_offset_mm = v[1];
  p.roll.margin_top_mm = v[2];
  p.roll.margin_bottom_mm = v[3];
  // The roll is widened to hold the printable area but never narrowed: with a 600 mm roll, a
  // printable width of 620 makes the roll 620, while 580 leaves it at 600. It has to happen before
  // `validate` sees the pair.
  if (p.roll.printable_width_mm > p.roll.roll_width_mm) p.roll.roll_width_mm = p.roll.printable_width_mm;
  p.validate();
}

void set_drops(config::PrinterConfig& p, const std::vector<double>& v) {
  need_values(v, 4);
  p.drops.level_volume_pl = {v[0], v[1], v[2]};
  // The fourth number is a drop level, not a volume. It is rounded and then forced into 1 to 3
  // instead of being refused, so 2.6 becomes 3 and 0 becomes 1. The clamp also makes the narrowing
  // to `uint8_t` lossless.
  const int64_t level = vask_base::saturating_cast<int64_t>(std::round(v[3]));
  p.drops.white_level = static_cast<uint8_t>(std::clamp<int64_t>(level, 1, 3));
  // Equal neighbours pass, so 5, 5, 12 is accepted. Writing the test as a negated "in order" also
  // refuses NaN, because any comparison with NaN is false.
  if (!(v[0] <= v[1] && v[1] <= v[2])) throw Error("drop volumes must grow small \u2192 medium \u2192 large");
  p.validate();
}

// Fewer than three values leave the preset unchanged, and values after the third are ignored. The
// callers in `dispatch` pass exactly three. Density arrives in percent and is stored as a
// fraction, so 85 becomes 0.85.
void set_white(config::MediaPreset& m, const std::vector<double>& v) {
  if (v.size() < 3) return;
  m.white.choke_x_mm = v[0];
  m.white.choke_y_mm = v[1];
  m.white.density = static_cast<float>(v[2] / 100);
}

// Expects one limit per channel that isn't white, in channel order, followed by the total. With
// four process inks, one other ink and two white channels, `n` is 5 and six values are needed:
// `v[0]` to `v[4]` for the inks and `v[5]` for the total.
void set_limits(const std::vector<config::ChannelDef>& channels, config::MediaPreset& m, const std::vector<double>& v) {
  const size_t n = static_cast<size_t>(
      std::count_if(channels.begin(), channels.end(), [](const auto& c) { return c.ink != config::InkKind::White; }));
  need_values(v, n + 1);
  size_t i = 0;
  for (const config::ChannelDef& c : channels) {
    // White takes no value, so `i` must not advance here; otherwise the limits after a white
    // channel would shift to the wrong inks.
    if (c.ink == config::InkKind::White) continue;
    const float value = static_cast<float>(v[i++]);
    // Process inks are stored by their enum member, so their position in the channel list doesn't
    // matter. Other inks have no such slot and are stored under the channel name.
    if (c.ink.is_process())
      m.ink_limits.cmyk_percent[static_cast<size_t>(c.ink.member())] = value;
    else
      m.ink_limits.channel_percent[c.name] = value;
  }
  m.ink_limits.total_percent = static_cast<float>(v[n]);
}

// [SECTION] new curves and profile files, staged until the checks pass

namespace {

// A file built under its pending name and moved to its final name once the answer passed.
struct Staged {
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> moves;  // pending → final
  // Runs while another exception is being handled, so it uses the `error_code` form of `remove`
  // and ignores failures: the user should see the original error. A pending file that was never
  // created is no problem.
  void discard() {
    std::error_code ec;
    for (const auto& [pending, final_path] : moves) std::filesystem::remove(pending, ec);
  }
  // Renaming replaces a file already at the final name, which is how a repeated calibration takes
  // over from the earlier one. Call it only after the checks, since the old file can't be brought
  // back.
  void commit() {
    for (const auto& [pending, final_path] : moves) {
      std::error_code ec;
      std::filesystem::rename(pending, final_path, ec);
      if (ec)
        throw Error({fmt::format("renaming {} to {}", vask_product::text::utf8_lossy(pending.native()), vask_product::text::utf8_lossy(final_path.native())),
                     vask_base::io_error(ec.value())});
    }
  }
};

// An existing folder is fine. The result is absolute because it ends up in the overrides, where a
// relative path would depend on the working directory of whoever loads them.
std::filesystem::path output_folder(const std::filesystem::path& user_folder, std::string_view name) {
  const std::filesystem::path dir = user_folder / name;
  std::error_code ec;
  std::filesystem::create_directories(dir, ec);
  if (ec) throw Error({fmt::format("creating {}", vask_product::text::utf8_lossy(dir.native())), vask_base::io_error(ec.value())});
  const std::filesystem::path abs = std::filesystem::absolute(dir, ec);
  if (ec) throw Error({fmt::format("making {} absolute", vask_product::text::utf8_lossy(dir.native())), vask_base::io_error(ec.value())});
  return abs;
}

std::string path_text(const std::filesystem::path& p) { return vask_product::text::utf8_lossy(p.string()); }

}  // namespace

// [SECTION] apply: dispatch and completion

namespace {

// Everything a row of `dispatch` may read or change. The references point at the arguments and the
// working copy of `apply`, so a `Context` must not outlive that call. `printer` and `media` are
// separate loaded records: an edit to them is lost unless the row also writes the section into
// `o`. `apply` fills the struct by position, so the field order matters.
struct Context {
  const Step& step;
  const Answer& answer;
  const std::filesystem::path& printer_path;
  const std::filesystem::path& media_path;
  const std::filesystem::path& user_folder;
  packs::Overrides& o;  // the working copy
  config::PrinterConfig printer;
  config::MediaPreset media;
  std::string stem;
  Staged staged;
  // The media keys that name a staged file: set to the pending path for the checks, to the
  // final path once they passed.
  std::vector<std::pair<std::string, std::pair<std::string, std::string>>> staged_keys;

  // Refuses another kind of answer as well as a wrong count. The result refers into the answer
  // itself, so it stays valid for as long as the answer does.
  const std::vector<double>& take(size_t n) const {
    const auto* numbers = std::get_if<answer::Numbers>(&answer);
    if (!numbers || numbers->values.size() != n) throw Error(fmt::format("{} needs {} numbers", step.tag, n));
    return numbers->values;
  }
};

// The row's message, or nothing when the answer fits no row.
std::optional<std::string> dispatch(Context& c) {
  const std::string& tag = c.step.tag;
  const Answer& a = c.answer;
  config::PrinterConfig& p = c.printer;
  config::MediaPreset& m = c.media;
  const bool yes = std::holds_alternative<answer::Yes>(a);
  const bool no = std::holds_alternative<answer::No>(a);

  // Nothing is written for this row; the returned message is enough for `apply` to mark the step
  // verified.
  if (tag == "P13" && yes) return "PrintExp accepts Tavelon files.";
  if (tag == "P2" && yes) return "Mirror setting confirmed.";
  if (tag == "P2" && no) {
    // No flips the current value instead of setting a fixed one, so a second No restores the first
    // state.
    p.output.mirror = !p.output.mirror;
    set_printer_section(c.o, p.output);
    return fmt::format("Mirror is now {}.", p.output.mirror ? "on" : "off");
  }
  if ((tag == "P1" || tag == "R1") && std::holds_alternative<answer::Order>(a)) {
    const auto& picks = std::get<answer::Order>(a).picks;
    const size_t count = p.channels.size();
    std::vector<bool> seen(count, false);
    // The picks must be a permutation of the channel indexes. Equal length, indexes in range and
    // no repeats prove that together. With three channels, 2, 0, 1 passes, while 0, 0, 2 fails at
    // its second entry.
    bool ok = picks.size() == count;
    for (uint32_t i : picks) {
      if (!ok) break;
      // The range test comes first, so `seen` is never indexed beyond its end.
      ok = i < count && !seen[i];
      if (ok) seen[i] = true;
    }
    if (!ok) throw Error("each ink must be picked exactly once");
    std::vector<config::ChannelDef> channels;
    std::vector<std::string> names;
    // Position is the file channel and value the old index: channels A, B, C with picks 2, 0, 1
    // become C, A, B. Whole definitions move, so price, Lab and ink kind stay with their name.
    for (uint32_t i : picks) {
      channels.push_back(p.channels[i]);
      names.push_back(p.channels[i].name);
    }
    p.channels = std::move(channels);
    set_printer_key(c.o, "channels", config::channels_table_value(p.channels));
    return fmt::format("Channel order is now {}.", fmt::join(names, ", "));
  }
  if (tag == "P4" || tag == "R2") {
    const auto& v = c.take(3);
    std::array<uint32_t, 3> w{};
    for (size_t i = 0; i < 3; ++i) {
      // Zero or not a number would make a PRN no printer can take (and a division by zero).
      if (!std::isfinite(v[i])) throw Error("resolution and passes must be numbers above 0");
      // Negative input is raised to 0 and then refused below, as is 0.4, which rounds to 0; 719.6
      // becomes 720. The saturating cast keeps huge values from wrapping round to a small number.
      w[i] = vask_base::saturating_cast<uint32_t>(std::max(0.0, std::round(v[i])));
      if (w[i] == 0) throw Error("resolution and passes must be numbers above 0");
    }
    p.prn.xdpi = w[0];
    p.prn.ydpi = w[1];
    p.prn.passes = w[2];
    // The chosen resolution is also added to the printer's list, once, so the active pair is
    // always among the listed ones.
    const std::pair<uint32_t, uint32_t> res{w[0], w[1]};
    if (std::find(p.prn.resolutions.begin(), p.prn.resolutions.end(), res) == p.prn.resolutions.end())
      p.prn.resolutions.push_back(res);
    p.validate();
    set_printer_section(c.o, p.prn);
    return fmt::format("{} \u00d7 {} dpi, {} passes.", w[0], w[1], w[2]);
  }
  if (tag == "P6") {
    set_roll(p, c.take(4));
    set_printer_section(c.o, p.roll);
    return fmt::format("Printable width {} mm.", vask_base::fmt_f64(p.roll.printable_width_mm));
  }
  if (tag == "P3") {
    set_drops(p, c.take(4));
    set_printer_section(c.o, p.drops);
    return "Drop volumes saved.";
  }
  if (tag == "R3") {
    const auto& v = c.take(8);
    // The first four numbers are the roll group and the last four the drops group, each in the
    // order its setter expects.
    set_roll(p, {v.begin(), v.begin() + 4});
    set_drops(p, {v.begin() + 4, v.end()});
    set_printer_section(c.o, p.roll);
    set_printer_section(c.o, p.drops);
    return "Roll and drops saved.";
  }
  if (tag == "P7") {
    // The count is checked twice against different sources: `take` uses the step's fields,
    // `set_limits` the channels of the printer as loaded now. A step built for another channel
    // list is therefore refused instead of assigning limits to the wrong inks.
    set_limits(p.channels, m, c.take(field_count(c.step)));
    set_media_section(c.o, c.stem, m.ink_limits);
    return fmt::format("Total ink limit {} %.", vask_base::fmt_f32(m.ink_limits.total_percent));
  }
  if (tag == "R7") {
    const auto& v = c.take(field_count(c.step));
    // `v.end() - 3` below needs at least three values, and a step with fewer fields would pass
    // `take`.
    if (v.size() < 3) throw Error(fmt::format("{} needs {} numbers", tag, field_count(c.step)));
    // The last three numbers are the white group and the rest belong to the limits. Four process
    // inks give 4 + 1 + 3 = 8 numbers: five for `set_limits`, three for `set_white`.
    set_limits(p.channels, m, {v.begin(), v.end() - 3});
    set_white(m, {v.end() - 3, v.end()});
    set_media_section(c.o, c.stem, m.ink_limits);
    set_media_section(c.o, c.stem, m.white);
    return "Ink limits and white saved.";
  }
  if (tag == "P10") {
    set_white(m, c.take(3));
    set_media_section(c.o, c.stem, m.white);
    return fmt::format("Choke {:.2f} \u00d7 {:.2f} mm.", m.white.choke_x_mm, m.white.choke_y_mm);
  }
  if (tag == "P11") {
    const auto& v = c.take(2);
    // Percent in the answer, fraction in the record: 35 is stored as 0.35.
    p.drops.medium_start = static_cast<float>(v[0] / 100);
    p.drops.large_start = static_cast<float>(v[1] / 100);
    p.validate();
    set_printer_section(c.o, p.drops);
    return "Breakpoints saved.";
  }
  if (tag == "P14" || tag == "R5") {
    // One price per channel, white included, then the film price per metre last. Five channels
    // need six numbers.
    const auto& v = c.take(p.channels.size() + 1);
    for (size_t i = 0; i < p.channels.size(); ++i) p.channels[i].price_per_ml = v[i];
    p.roll.film_price_per_m = v.back();
    set_printer_key(c.o, "channels", config::channels_table_value(p.channels));
    set_printer_section(c.o, p.roll);
    return "Prices saved.";
  }
  if (tag == "P16") {
    const auto& v = c.take(2);
    p.cut.mark_size_mm = v[0];
    p.cut.mark_gap_mm = v[1];
    set_printer_section(c.o, p.cut);
    return fmt::format("Marks {} mm with {} mm clear.", vask_base::fmt_f64(v[0]), vask_base::fmt_f64(v[1]));
  }
  if (tag == "R4") {
    // Three values for each extended channel of the printer as loaded now, whatever channel
    // list the step was built from.
    const size_t extended = static_cast<size_t>(std::count_if(p.channels.begin(), p.channels.end(), [](const auto& ch) {
      return ch.ink.member() > config::InkKind::White;
    }));
    const auto& v = c.take(3 * extended);
    size_t i = 0;
    for (config::ChannelDef& ch : p.channels) {
      if (ch.ink.member() <= config::InkKind::White) continue;
      // `i` advances only for extended channels: with two of them, the first takes `v[0]` to
      // `v[2]` and the second `v[3]` to `v[5]`, wherever they stand in the list.
      ch.lab = std::array<float, 3>{static_cast<float>(v[i]), static_cast<float>(v[i + 1]), static_cast<float>(v[i + 2])};
      i += 3;
    }
    set_printer_key(c.o, "channels", config::channels_table_value(p.channels));
    return "Ink colours saved.";
  }
  if (tag == "R6") {
    const auto subs = substitutes(p.channels, m);
    // Two numbers per substitute, in the order `substitutes` returns them: the first part of the
    // equivalent, then the strength in percent. Entry `j` = 1 reads `v[2]` and `v[3]`, and a
    // strength of 60 is stored as 0.6.
    const auto& v = c.take(2 * subs.size());
    for (size_t j = 0; j < subs.size(); ++j) {
      const auto channel = std::find_if(p.channels.begin(), p.channels.end(),
                                        [&](const auto& ch) { return ch.name == subs[j].channel; });
      // A channel that isn't found gives no nominal values, which the next check refuses, so the
      // end iterator is never dereferenced.
      const auto nominal =
          channel == p.channels.end() ? std::nullopt : config::NominalSubstitute::of(channel->ink);
      if (!nominal) throw Error("no nominal substitute");
      auto rule = std::find_if(m.separation.inks.begin(), m.separation.inks.end(),
                               [&](const config::ExtendedInk& r) { return r.channel == subs[j].channel; });
      if (rule == m.separation.inks.end()) {
        m.separation.inks.emplace_back(subs[j].channel);
        // `emplace_back` may move the elements and invalidate `rule`, so the iterator is taken
        // again.
        rule = m.separation.inks.end() - 1;
      }
      rule->replaces = {nominal->replaces[0], nominal->replaces[1]};
      // Only the first part comes from the answer; the second, like the replaced inks, comes from
      // the ink's nominal values.
      rule->equivalent = {static_cast<float>(v[2 * j]), nominal->equivalent[1]};
      rule->strength = static_cast<float>(v[2 * j + 1] / 100);
    }
    set_media_section(c.o, c.stem, m.separation);
    return "Substitution saved.";
  }
  if (tag == "P8" && std::holds_alternative<answer::File>(a)) {
    // Reading and building come before the folder or any file is touched, so an unusable
    // measurement file leaves nothing to remove.
    const calibrate::Measurements measured = calibrate::read_linearization_csv(std::get<answer::File>(a).path);
    const curves::CurvesFile curves = calibrate::build_linearization(measured, calibrate::MeasureKind::Density);
    const std::filesystem::path dir = output_folder(c.user_folder, "curves");
    const std::string name = packs::file_stem(c.printer_path) + "-" + c.stem;
    const std::filesystem::path final_path = dir / (name + ".json");
    // Pending and final name share a folder, which keeps the later rename within one file system.
    const std::filesystem::path pending = dir / (name + ".pending.json");
    // Registered before saving, so a half-written file is also removed if `save` throws.
    c.staged.moves.emplace_back(pending, final_path);
    curves.save(pending);
    c.staged_keys.push_back({"linearization", {path_text(pending), path_text(final_path)}});
    std::vector<std::string> names;
    for (const auto& ch : p.channels) names.push_back(ch.name);
    // A curve for a channel the printer lacks doesn't refuse the answer; it only changes the
    // message.
    const std::vector<std::string> unused = curves::untaken(curves, names);
    if (!unused.empty())
      return fmt::format("Curves for {} channels saved. This printer has no channel {}, so that curve isn't applied (its "
                         "channels: {}).",
                         measured.size(), fmt::join(unused, ", "), fmt::join(names, ", "));
    return fmt::format("Curves for {} channels saved.", measured.size());
  }
  if (tag == "P9" && std::holds_alternative<answer::File>(a)) {
    // Tested first, so a missing tool is reported with advice before a folder is created or a
    // build started.
    if (!calibrate::find_argyll("colprof"))
      throw Error(
          "ArgyllCMS isn't installed (colprof not found). Install it from https://www.argyllcms.com/ (or set "
          "CORVEL_ARGYLL to its bin folder), then choose the file again.");
    const std::filesystem::path dir = output_folder(c.user_folder, "profiles");
    const std::string name = packs::file_stem(c.printer_path) + "-" + c.stem;
    const std::filesystem::path final_path = dir / (name + ".icc");
    const std::filesystem::path pending = dir / (name + ".pending.icc");
    // build_icc writes only the profile here: its copy of the measurements stays in a work folder.
    c.staged.moves.emplace_back(pending, final_path);
    const std::filesystem::path built = calibrate::build_icc(std::get<answer::File>(a).path, pending,
                                                             fmt::format("Tavelon {} {}", p.name, m.name));
    // The path that `build_icc` returns is the one the checks read; the final path replaces it
    // after the rename.
    c.staged_keys.push_back({"color.output_profile", {path_text(built), path_text(final_path)}});
    // The mode is the same before and after the rename, so it goes straight into the working copy
    // and needs no entry in `staged_keys`.
    c.o.set_media(c.stem, "color.mode", "icc");
    return "Profile built and selected.";
  }
  return std::nullopt;
}

// Must list each tag that `dispatch` handles. A tag left out never reaches its row, and the step
// would then accept nothing but Done.
bool has_row(std::string_view tag) {
  static constexpr std::string_view kRows[] = {"P13", "P2", "P1", "R1", "P4", "R2", "P6",  "P3", "R3", "P7",
                                               "R7",  "P10", "P11", "P14", "R5", "P16", "R4", "R6", "P8", "P9"};
  return std::find(std::begin(kRows), std::end(kRows), tag) != std::end(kRows);
}

// The rows that call `take`. They throw on anything but numbers, so Done can't mark such a step as
// finished.
bool is_numeric_row(std::string_view tag) {
  static constexpr std::string_view kNumeric[] = {"P4",  "R2",  "P6",  "P3", "R3",  "P7", "R7",
                                                  "P10", "P11", "P14", "R5", "P16", "R4", "R6"};
  return std::find(std::begin(kNumeric), std::end(kNumeric), tag) != std::end(kNumeric);
}

}  // namespace

void build_engine(const config::PrinterConfig& printer, const config::MediaPreset& media) {
  // Built only to prove that curves, profile, separation and screening still work together.
  (void)pipeline::Engine::make(printer, media);
}

Applied apply(const Step& step, const Answer& answer, const std::filesystem::path& printer_path,
              const std::filesystem::path& media_path, packs::Overrides& overrides,
              const std::filesystem::path& user_folder) {
  return apply(step, answer, printer_path, media_path, overrides, user_folder, build_engine);
}

Applied apply(const Step& step, const Answer& answer, const std::filesystem::path& printer_path,
              const std::filesystem::path& media_path, packs::Overrides& overrides,
              const std::filesystem::path& user_folder, const EngineCheck& engine_check) {
  packs::Overrides work = overrides;
  // Both records are loaded through the caller's overrides, so earlier answers are the starting
  // point. A failure here lies outside the `try`, which is fine because nothing is staged yet.
  Context c{step, answer, printer_path, media_path, user_folder, work,
            overrides.apply_printer(printer_path), overrides.apply_media(media_path), packs::file_stem(media_path),
            {}, {}};
  const std::string& tag = step.tag;

  // This No is a result to keep, not an error. It returns before completion, which would mark the
  // step verified, and so has to store the working copy itself.
  if (tag == "P13" && std::holds_alternative<answer::No>(answer)) {
    work.wizard.notes[tag] = "PrintExp did not accept the file";
    overrides = std::move(work);
    return {"Not verified. See \"PrintExp refuses the file\" in TROUBLESHOOTING.md and send a support bundle.", false};
  }

  try {
    std::optional<std::string> message;
    if (is_numeric_row(tag) || has_row(tag)) message = dispatch(c);
    if (!message) {
      // Reached by steps without a row and by answers that fit none; Done is the one answer
      // accepted in both cases.
      if (!std::holds_alternative<answer::Done>(answer))
        throw Error(fmt::format("that answer doesn't fit step {}", tag));
      message = "Marked as done.";
    }
    // The checks must read the newly built file, which exists only under its pending name at this
    // point.
    for (const auto& [key, paths] : c.staged_keys) work.set_media(c.stem, key, paths.first);

    // Completion: the changed overrides must still load and still make an engine.
    work.verified.insert(tag);
    work.wizard.skipped.erase(tag);
    config::PrinterConfig printer;
    try {
      // Loaded again from the working copy instead of reusing `c.printer`, because this tests what
      // was really written to the overrides.
      printer = work.apply_printer(printer_path);
    } catch (Error& e) {
      e.add_context("the printer config no longer loads");
      throw;
    }
    const config::MediaPreset media = work.apply_media(media_path);
    try {
      engine_check(printer, media);
    } catch (Error& e) {
      e.add_context("these settings can't be used");
      throw;
    }

    // The rename can fail, so it comes before the caller's overrides are touched. The keys are
    // switched to the final paths only afterwards; otherwise the stored overrides would name
    // pending files that no longer exist.
    c.staged.commit();
    for (const auto& [key, paths] : c.staged_keys) work.set_media(c.stem, key, paths.second);
    overrides = std::move(work);
    return {*message, true};
  } catch (...) {
    c.staged.discard();
    throw;
  }
}

}  // namespace corvel_core::wizard
