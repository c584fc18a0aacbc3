/*
 * Turns a calibration tag and the loaded printer and media into what the wizard shows: a title, an
 * instruction, a chart to print and the input to ask for. steps merges the overrides into both
 * files, collects their open tags and calls step for those not yet verified. step compares the tag
 * exactly, and for number entry it calls the field builders, which fill in the current values. The
 * order of the fields is a contract, because answers come back as a bare list of numbers matched
 * by position. Nothing is kept between calls.
 */
#include "core/wizard/steps.hpp"

#include <fmt/format.h>

#include <algorithm>

#include "core/config/separation.hpp"
#include "core/packs/pending.hpp"

namespace corvel_core::wizard {

namespace {

// Depends on the order of the ink enumeration: the process inks and White must come no later than
// White, and the extended inks after it.
bool is_extended(const config::InkKind& ink) { return ink.member() > config::InkKind::White; }

// Keeps the fields of a first, so in R3 numbers 1 to 4 are the roll and 5 to 8 the drops. Swapping
// the arguments would send answers to the wrong settings.
std::vector<NumField> join(std::vector<NumField> a, const std::vector<NumField>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<NumField> resolution_fields(const config::PrinterConfig& p) {
  return {num("Across (x)", "dpi", p.prn.xdpi, 180, 2880), num("Along (y)", "dpi", p.prn.ydpi, 180, 3600),
          num("Passes", "", p.prn.passes, 1, 32)};
}

// Stored as fractions and shown as percent, so 0.3 appears as about 30. An answer has to be
// divided by 100 again before it is stored.
std::vector<NumField> breakpoint_fields(const config::PrinterConfig& p) {
  return {num("Medium drops from", "%", static_cast<double>(p.drops.medium_start) * 100, 0, 100),
          num("Large drops from", "%", static_cast<double>(p.drops.large_start) * 100, 0, 100)};
}

// Covers every channel, white included, in channel order with film last: four channels give five
// fields. Changing the channel order changes which ink each number belongs to.
std::vector<NumField> price_fields(const config::PrinterConfig& p) {
  std::vector<NumField> out;
  for (const config::ChannelDef& c : p.channels) out.push_back(num(c.name + " ink", "per ml", c.price_per_ml, 0, 10));
  out.push_back(num("Film", "per m", p.roll.film_price_per_m, 0, 100));
  return out;
}

std::vector<NumField> mark_fields(const config::PrinterConfig& p) {
  return {num("Mark size", "mm", p.cut.mark_size_mm, 2, 20), num("Clear space", "mm", p.cut.mark_gap_mm, 1, 20)};
}

// Gives three fields for each extended ink and none for the others. A printer without extended
// inks gets an empty list.
std::vector<NumField> ink_colour_fields(const config::PrinterConfig& p) {
  std::vector<NumField> out;
  for (const config::ChannelDef& c : p.channels) {
    if (!is_extended(c.ink)) continue;
    // Takes the measured colour if one is stored, then the ink's nominal colour, and a neutral mid
    // grey when it has neither.
    const std::array<float, 3> lab = c.lab ? *c.lab : c.ink.nominal_lab().value_or(std::array<float, 3>{50, 0, 0});
    out.push_back(num(c.name + " L*", "", lab[0], 0, 100));
    out.push_back(num(c.name + " a*", "", lab[1], -128, 127));
    out.push_back(num(c.name + " b*", "", lab[2], -128, 127));
  }
  return out;
}

// Two fields for each substitute, ratio before strength. The ratio is shown as stored, while the
// strength goes from a fraction to percent.
std::vector<NumField> substitution_fields(const config::PrinterConfig& p, const config::MediaPreset& m) {
  std::vector<NumField> out;
  for (const Substitute& s : substitutes(p.channels, m)) {
    out.push_back(num(s.channel + " pair ratio", "", s.ratio, 0.05, 1));
    out.push_back(num(s.channel + " strength", "%", static_cast<double>(s.strength) * 100, 0, 100));
  }
  return out;
}

// Takes the long text last, while Step declares it before the chart, so the initializer reorders
// them. Title and text are both strings, and swapping them would still compile.
Step make(std::string_view tag, std::string title, std::optional<std::string> chart, Input input, std::string text) {
  return Step{std::string(tag), std::move(title), std::move(text), std::move(chart), std::move(input)};
}

}  // namespace

// Stores the value as given, even outside min and max, so a loaded setting beyond the bounds is
// still shown as it is.
NumField num(std::string_view label, std::string_view unit, double value, double min, double max) {
  return NumField{std::string(label), std::string(unit), value, min, max};
}

std::vector<NumField> roll_fields(const config::PrinterConfig& p) {
  return {num("Printable width", "mm", p.roll.printable_width_mm, 50, 3300),
          num("Left offset", "mm", p.roll.left_offset_mm, 0, 200),
          num("Lead margin", "mm", p.roll.margin_top_mm, 0, 200),
          num("Tail margin", "mm", p.roll.margin_bottom_mm, 0, 200)};
}

// Array entries 0 to 2 are drop levels 1 to 3. The white drop level picks one of those levels, so
// it is a whole number held in a double.
std::vector<NumField> drop_volume_fields(const config::PrinterConfig& p) {
  return {num("Small drop", "pl", p.drops.level_volume_pl[0], 0.5, 60),
          num("Medium drop", "pl", p.drops.level_volume_pl[1], 0.5, 60),
          num("Large drop", "pl", p.drops.level_volume_pl[2], 0.5, 60),
          num("White drop level", "", p.drops.white_level, 1, 3)};
}

std::vector<NumField> white_fields(const config::MediaPreset& m) {
  return {num("Choke across", "mm", m.white.choke_x_mm, 0, 2), num("Choke along", "mm", m.white.choke_y_mm, 0, 2),
          num("White density", "%", static_cast<double>(m.white.density) * 100, 10, 100)};
}

// Gives one limit for each channel except white, then the total. Channels C, M, W and Orange give
// four fields.
std::vector<NumField> limit_fields(const std::vector<config::ChannelDef>& channels, const config::MediaPreset& m) {
  std::vector<NumField> out;
  for (const config::ChannelDef& c : channels) {
    // White is governed by its density, which white_fields asks for.
    if (c.ink == config::InkKind::White) continue;
    float value = 100;
    if (c.ink.is_process()) {
      // The enumerator serves as the array index, so the process inks must be numbered from 0 in
      // the order of cmyk_percent.
      value = m.ink_limits.cmyk_percent[static_cast<size_t>(c.ink.member())];
    } else if (auto it = m.ink_limits.channel_percent.find(c.name); it != m.ink_limits.channel_percent.end()) {
      // Other inks are looked up by channel name; one without an entry keeps the 100 % set above.
      value = it->second;
    }
    out.push_back(num(c.name + " limit", "%", value, 10, 100));
  }
  // The upper bound allows 100 % for each channel, counting white as well: four channels give 400.
  out.push_back(num("Total ink (TAC)", "%", m.ink_limits.total_percent, 100, 100.0 * static_cast<double>(channels.size())));
  return out;
}

// Rules are matched by channel name, not by ink, so a renamed channel falls back to the nominal
// values.
std::vector<Substitute> substitutes(const std::vector<config::ChannelDef>& channels, const config::MediaPreset& m) {
  std::vector<Substitute> out;
  for (const config::ChannelDef& c : channels) {
    const auto nominal = config::NominalSubstitute::of(c.ink);
    // An ink without a nominal substitute is passed over even if the media has a rule for its
    // channel.
    if (!nominal) continue;
    const auto rule = std::find_if(m.separation.inks.begin(), m.separation.inks.end(),
                                   [&](const config::ExtendedInk& r) { return r.channel == c.name; });
    // Starts from the nominal ratio at full strength, which is what a media without a rule for
    // this channel shows.
    Substitute s{c.name, nominal->equivalent[0], 1.0f};
    if (rule != m.separation.inks.end()) {
      // A rule may leave its equivalents empty; the nominal ratio then stays while the rule's
      // strength still applies. Only the first equivalent is offered for entry.
      if (!rule->equivalent.empty()) s.ratio = rule->equivalent[0];
      s.strength = rule->strength;
    }
    out.push_back(std::move(s));
  }
  return out;
}

// get_if returns null for the other kinds of input, which makes the count 0. For P4 it is 3.
size_t field_count(const Step& s) {
  const auto* n = std::get_if<Numbers>(&s.input);
  return n ? n->fields.size() : 0;
}

// Some P and R tags share one step, such as P4 with R2 and P14 with R5. R3 and R7 each join two
// field groups that have P steps of their own.
Step step(std::string_view tag, const config::PrinterConfig& p, const config::MediaPreset& m) {
  if (tag == "P1" || tag == "R1") {
    std::vector<std::string> names;
    for (const auto& c : p.channels) names.push_back(c.name);
    // Order carries no data, so the current order appears only in the text. An answer gives
    // indexes into that same channel list.
    return make(tag, "Channel order", "channel-id", Order{},
                fmt::format("Each patch has one more clear stripe than the last (1 stripe = file channel 0). For each "
                            "patch, pick the ink that printed. Current order: {}.",
                            fmt::join(names, ", ")));
  }
  if (tag == "P13")
    return make(tag, "Does PrintExp accept the file?", "channel-id",
                YesNo{"Yes, it printed", "No, it was refused or garbled"},
                "Load channel-id.prn in PrintExp like a RIIN job and print it on a scrap of film. Did it load and print "
                "one patch per channel?");
  if (tag == "P2")
    return make(tag, "Mirror", "orientation", YesNo{"Yes, backwards", "No, it reads normally"},
                "Look at the printed film from the printed side. Does the text read backwards (as it should for DTF)?");
  if (tag == "P4" || tag == "R2")
    return make(tag, "Resolution and passes", std::nullopt, Numbers{resolution_fields(p)},
                "Enter the resolution and pass count PrintExp prints this machine with (its print-mode list).");
  if (tag == "P6")
    return make(tag, "Printable width and margins", std::nullopt, Numbers{roll_fields(p)},
                "Print a full-width job and measure the film. Enter the width the heads cover, the blank strip before "
                "the first printed column, and the lead/tail margins.");
  if (tag == "P3")
    return make(tag, "Drop sizes", "drop-sizes", Numbers{drop_volume_fields(p)},
                "Drops should grow from level 1 to 3. Enter each level's volume (weigh ink over a known job, or keep "
                "the defaults) and the level used for white.");
  // Joins the groups of P6 and P3, in that order.
  if (tag == "R3")
    return make(tag, "Roll and drops", "drop-sizes", Numbers{join(roll_fields(p), drop_volume_fields(p))},
                "Measure this machine's film width and margins, and its drop volumes, as for the CMYK machine.");
  if (tag == "P7")
    return make(tag, "Ink limits", "ink-limits", Numbers{limit_fields(p.channels, m)},
                "On each ramp, find the step where the colour stops getting stronger or ink starts to pool; on the TAC "
                "row, the highest patch that dries and presses cleanly.");
  // Limits come first and white last, so the position of the white numbers depends on how many
  // channels the printer has.
  if (tag == "R7")
    return make(tag, "Ink limits and white", "ink-limits", Numbers{join(limit_fields(p.channels, m), white_fields(m))},
                "Read the ink-limits chart (every ink, including the extended ones) and the white tests, as for the "
                "CMYK machine.");
  if (tag == "P10")
    return make(tag, "White underbase", "white-tests", Numbers{white_fields(m)},
                "Press the chart onto a dark and a light shirt. Enter the smallest choke with no white halo, and the "
                "lowest white density that still looks opaque.");
  // The extensions are written without a dot.
  if (tag == "P8")
    return make(tag, "Linearization", "linearization", File{"linearization measurements (CSV)", {"csv", "txt"}},
                "Measure every patch (density) into the CSV template saved next to the chart, then choose the file.");
  if (tag == "P9")
    return make(tag, "ICC profile", "icc-target", File{"ICC target measurements (CGATS)", {"txt", "ti3", "cgats"}},
                "Press the target, measure it with a spectrophotometer (CMYK + Lab, CGATS), and choose the measurement "
                "file. Needs ArgyllCMS installed.");
  if (tag == "P11")
    return make(tag, "Drop breakpoints", std::nullopt, Numbers{breakpoint_fields(p)},
                "Print a photo from Tavelon and from RIIN side by side. Lower values bring medium and large drops in "
                "earlier (denser, grainier).");
  if (tag == "P14" || tag == "R5")
    return make(tag, "Ink and film prices", std::nullopt, Numbers{price_fields(p)},
                "From the bottle labels and the film roll: price per millilitre of each ink and per metre of film.");
  if (tag == "P16")
    return make(tag, "Print and cut", std::nullopt, Numbers{mark_fields(p)},
                "Tick Contour cut on a small job, RIP and print it, then load its .plt (or .cut.svg) into the cutter "
                "and let it read the four marks. Enter the mark size and clear space that the cutter's eye reads "
                "reliably.");
  // With no extended ink on the printer this still asks for numbers, but with no fields. The same
  // holds for R6 when no channel has a substitute.
  if (tag == "R4")
    return make(tag, "Extended ink colours", "hue-sectors", Numbers{ink_colour_fields(p)},
                "Measure the solid 100 % patch of each extended ink and enter its L*, a*, b*.");
  if (tag == "R6")
    return make(tag, "Extended ink substitution", "hue-sectors", Numbers{substitution_fields(p, m)},
                "For each extended ink, the ratio of the pair patch that matches the ink's 100 % patch, and how "
                "strongly the ink should take over (100 % = fully).");
  // Tags that match nothing above end here, including a known tag in the wrong case, such as p4.
  // Every open item therefore gets a step that can be marked as done.
  return make(tag, "Check this item", std::nullopt, Confirm{},
              fmt::format("Item {} has no guided step. See PENDING_PRINTER.md, then mark it done.", tag));
}

std::vector<Step> steps(const std::filesystem::path& printer_path, const std::filesystem::path& media_path,
                        const packs::Overrides& overrides) {
  // Both files are merged once, and every step in the list reads the same values. An error in
  // loading either one leaves through here, so the caller gets no partial list.
  const config::PrinterConfig printer = overrides.apply_printer(printer_path);
  const config::MediaPreset media = overrides.apply_media(media_path);
  std::vector<Step> out;
  // Keeps the order in which the tags were found. Skipped tags aren't looked at here, so they come
  // up again until verified.
  for (const std::string& tag : packs::pending_in_files({printer_path, media_path}))
    if (!overrides.verified.contains(tag)) out.push_back(step(tag, printer, media));
  return out;
}

}  // namespace corvel_core::wizard
