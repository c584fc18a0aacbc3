/*
 * Builds the printable calibration charts as lists of shapes in millimetres, with the patch values
 * needed to interpret later measurements. by_name picks a builder; the builder creates a Chart,
 * whose constructor adds the title, and then appends shapes through rect and caption. Fills come
 * in two kinds: Levels name a drop level for an ink slot, while Tones give ink coverage from 0 to
 * 1. ink_slot ties a printer channel to its slot, so builders that loop over channels or ramp rows
 * adapt to the printer. Shapes are kept in the order they are added.
 */
#include "core/charts/chart.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "core/config/separation.hpp"
#include "core/marks/text.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

// [SECTION] index
//   chart basics: Chart, captions, slots
//   the ICC target's patch values
//   the eight builders
//   by_name

namespace corvel_core::charts {

namespace {

// The first four values also index C, M, Y, K arrays, so their order must match those arrays.
constexpr size_t kCyan = 0, kMagenta = 1, kYellow = 2, kBlack = 3, kWhite = 4;

std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The default fill for captions: the largest drop level, in black.
Levels black_levels() {
  Levels l;
  l.slot[kBlack] = 3;
  return l;
}

Levels level(size_t slot, uint8_t v) {
  Levels l;
  l.slot[slot] = v;
  return l;
}

// C, M, Y, K set, white given, every other slot unset.
Tones process(float c, float m, float y, float k, float white) {
  Tones t;
  t.slot[kCyan] = c;
  t.slot[kMagenta] = m;
  t.slot[kYellow] = y;
  t.slot[kBlack] = k;
  t.slot[kWhite] = white;
  return t;
}

// False for a printer without channels.
bool has_white(const config::PrinterConfig& printer) {
  return std::any_of(printer.channels.begin(), printer.channels.end(),
                     [](const config::ChannelDef& c) { return c.ink == config::InkKind::White; });
}

// Anything other than the four process inks gives the white slot, 4. A caller that indexes a
// four-value CMYK array with the result must therefore pass a process ink.
size_t process_slot(const config::InkKind& kind) {
  switch (kind.member()) {
    case config::InkKind::Cyan: return kCyan;
    case config::InkKind::Magenta: return kMagenta;
    case config::InkKind::Yellow: return kYellow;
    case config::InkKind::Black: return kBlack;
    default: return kWhite;
  }
}

// Rows of the ramp charts: C, M, Y, K, then the extra channels (name, slot).
std::vector<std::pair<std::string, size_t>> ramp_rows(const config::PrinterConfig& printer) {
  // The four process rows are there whatever channels the printer has. The ramp charts rely on
  // this when they take rows.size() - 4 as the number of extra inks and treat rows 0 to 3 as C, M,
  // Y, K.
  std::vector<std::pair<std::string, size_t>> rows{{"C", kCyan}, {"M", kMagenta}, {"Y", kYellow}, {"K", kBlack}};
  for (const auto& [index, slot] : extra_channels(printer)) rows.emplace_back(printer.channels[index].name, slot);
  return rows;
}

// Spreadsheet column letters: A … Z, AA, AB, …
std::string row_label(size_t row) {
  std::string out;
  size_t n = row + 1;
  while (n > 0) {
    // Taking one off in each round makes the digits run from A to Z with no zero. Row 25 gives Z;
    // row 26 starts as 27, yields A from 26 % 26, then has 1 left, which yields the second A of
    // "AA".
    --n;
    out.insert(out.begin(), static_cast<char>('A' + n % 26));
    n /= 26;
  }
  return out;
}

}  // namespace

// [SECTION] chart basics

Chart::Chart(std::string name_, std::string title_, std::string note_, double width, double height)
    : name(std::move(name_)), title(std::move(title_)), note(std::move(note_)), width_mm(width), height_mm(height) {
  // Reads the member `title`, since the parameter has been moved from by now. The heading is
  // therefore the first shape of a chart.
  caption(upper_ascii(title), 3, 2, 3.5);
}

void Chart::caption(std::string_view text, double x_mm, double y_mm, double h_mm) {
  caption(text, x_mm, y_mm, h_mm, black_levels());
}

// Draws text as a filled mask: the bitmap's pixels say where, the fill says with which ink.
void Chart::caption(std::string_view text, double x_mm, double y_mm, double h_mm, Fill fill) {
  marks::TextBitmap bitmap = marks::text_bitmap(text);
  Shape s;
  s.fill = std::move(fill);
  s.x_mm = x_mm;
  s.y_mm = y_mm;
  s.h_mm = h_mm;
  // The height is given and the width follows from the bitmap's proportions: a bitmap four times
  // as wide as it is high, at 3 mm, comes out 12 mm wide. A bitmap of height 0 gets width 0
  // instead of a division by zero.
  s.w_mm = bitmap.height == 0 ? 0 : h_mm * bitmap.width / bitmap.height;
  s.mask_width = bitmap.width;
  s.mask_height = bitmap.height;
  // The mask is shared and constant, so copying a Shape doesn't copy its pixels.
  s.mask = std::make_shared<const std::vector<uint8_t>>(std::move(bitmap.pixels));
  shapes.push_back(std::move(s));
}

// Without `every` the area is solid; drop_sizes passes 8 to get isolated drops.
void Chart::rect(Fill fill, double x_mm, double y_mm, double w_mm, double h_mm, std::optional<uint32_t> every) {
  Shape s;
  s.every = every;
  s.fill = std::move(fill);
  s.x_mm = x_mm;
  s.y_mm = y_mm;
  s.w_mm = w_mm;
  s.h_mm = h_mm;
  shapes.push_back(std::move(s));
}

// Inks up to White use their enumerator's value as the slot, so the order of InkKind and the slot
// constants above must agree. Later inks are numbered from 5 by their order among the printer's
// channels: the first extra ink gets 5 and the second 6, up to the cap at kSlots - 1. An index
// past the channels throws std::out_of_range.
size_t ink_slot(const config::PrinterConfig& printer, size_t index) {
  const config::InkKind& kind = printer.channels.at(index).ink;
  if (kind.member() <= config::InkKind::White) return static_cast<size_t>(kind.member());
  size_t earlier = 0;
  for (size_t i = 0; i < index; ++i)
    if (printer.channels[i].ink.member() > config::InkKind::White) ++earlier;
  return std::min<size_t>(5 + earlier, kSlots - 1);
}

// Pairs each channel beyond the process inks and white with its slot, in channel order. The
// channel index is kept so that callers can look up the name and ink.
std::vector<std::pair<size_t, size_t>> extra_channels(const config::PrinterConfig& printer) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < printer.channels.size(); ++i)
    if (printer.channels[i].ink.member() > config::InkKind::White) out.emplace_back(i, ink_slot(printer, i));
  return out;
}

// [SECTION] the ICC target's patch values

std::vector<std::array<float, 4>> profiling_patches() {
  std::vector<std::array<float, 4>> out;
  // 125 patches from the five-step C, M, Y grid, 10 of black alone, 78 of colour over black and 4
  // blank ones make 217. icc_target labels patches by their position here, so a change of order
  // changes which label stands for which colour.
  out.reserve(217);
  constexpr std::array<float, 5> five{0, 25, 50, 75, 100};
  for (float c : five)
    for (float m : five)
      for (float y : five) out.push_back({c, m, y, 0});
  for (int k = 10; k <= 100; k += 10) out.push_back({0, 0, 0, static_cast<float>(k)});
  constexpr std::array<float, 3> three{0, 50, 100};
  // Three steps in C, M and Y make 27 mixtures for each black level. The one without colour is
  // left out, because it would be black alone, which leaves 26 for each of three levels.
  for (float k : {25.0f, 50.0f, 75.0f})
    for (float c : three)
      for (float m : three)
        for (float y : three)
          if (c != 0 || m != 0 || y != 0) out.push_back({c, m, y, k});
  // The first grid patch is blank too, so bare media is measured five times.
  for (int i = 0; i < 4; ++i) out.push_back({0, 0, 0, 0});
  return out;
}

// [SECTION] the eight builders

Chart channel_id(const config::PrinterConfig& printer) {
  const double n = static_cast<double>(printer.channels.size());
  // Keeps the width from counting -1 gaps when there are no channels. Two channels give 20 * 2 + 6
  // + 5 = 51 mm: patches at 3 and 28 mm, the last ending at 48, with 3 mm left as margin.
  const double gaps = printer.channels.empty() ? 0 : n - 1;
  Chart chart("channel-id", "channel id",
              "Each patch is one file channel. File channel N has N+1 clear stripes. For each patch note which ink "
              "printed; compare with [[channels]] order in the printer config (PENDING_PRINTER P1). Bands "
              "top\u2192bottom: large, medium, small drops.",
              20 * n + 6 + 5 * gaps, 49);
  for (size_t i = 0; i < printer.channels.size(); ++i) {
    const size_t s = ink_slot(printer, i);
    // The 25 mm step is a 20 mm patch plus the 5 mm gap counted in the chart width.
    const double x0 = 25.0 * static_cast<double>(i) + 3;
    // Three bands from the largest drop to the smallest, 15 + 7.5 + 7.5 mm, which add up to the 30
    // mm length of the stripes added next. Level 0 sets the slot to no ink, and the stripes come
    // after the bands they cut through. Channel 0 has one stripe centred at 10 mm, channel 1 has
    // two at about 6.7 and 13.3 mm.
    chart.rect(level(s, 3), x0, 11, 20, 15);
    chart.rect(level(s, 2), x0, 26, 20, 7.5);
    chart.rect(level(s, 1), x0, 33.5, 20, 7.5);
    for (size_t k = 1; k <= i + 1; ++k)
      chart.rect(level(s, 0), x0 + 20.0 * static_cast<double>(k) / static_cast<double>(i + 2) - 0.5, 11, 1, 30);
    chart.caption(fmt::format("{} {}", i, printer.channels[i].name), x0, 42.5, 3);
  }
  return chart;
}

Chart orientation(const config::PrinterConfig& printer) {
  const double n = static_cast<double>(printer.channels.size());
  Chart chart("orientation", "orientation",
              "Viewed from the PRINTED side of the film, DTF output must read BACKWARDS (it is flipped onto the "
              "shirt). If the text reads normally from the printed side, flip `output.mirror` (PENDING_PRINTER P2). "
              "The arrow points to the garment's right; the first row is the top (start of the job).",
              150, 14 * n + 12);
  for (size_t i = 0; i < printer.channels.size(); ++i) {
    Tones fill;
    fill.slot[ink_slot(printer, i)] = 1.0f;
    const double y0 = 14.0 * static_cast<double>(i) + 10;
    // Shaft of the arrow. The head is six columns 1.5 mm wide whose heights fall from 11 to 1 mm
    // while their tops move down 1 mm each, so they stay centred on y0 + 5.5, the middle of the
    // shaft. The direction matters, as the chart is there to reveal mirroring.
    chart.rect(fill, 5, y0 + 4, 30, 3);
    for (int k = 0; k < 6; ++k) chart.rect(fill, 35 + 1.5 * k, y0 + k, 1.5, 11 - 2 * k);
    chart.caption(fmt::format("{} TOP RIGHT >", printer.channels[i].name), 50, y0 + 1, 8, fill);
  }
  return chart;
}

Chart drop_sizes(const config::PrinterConfig& printer) {
  const double n = static_cast<double>(printer.channels.size());
  Chart chart("drop-sizes", "drop sizes",
              "Rows = channels; columns = level 1, 2, 3 solid, then level 1, 2, 3 isolated drops (every 8th pixel). "
              "Levels should grow small\u2192medium\u2192large (PENDING_PRINTER P3). Measure dot diameters under a "
              "loupe; weigh ink use over a known job for drops.level_volume_pl.",
              138, 18 * n + 18);
  for (size_t i = 0; i < printer.channels.size(); ++i) {
    const size_t s = ink_slot(printer, i);
    const double y0 = 18.0 * static_cast<double>(i) + 10;
    chart.caption(printer.channels[i].name, 3, y0 + 5.5, 4);
    // Solid patches stand at 12, 30 and 48 mm and their isolated-drop partners at 66, 84 and 102,
    // so the same level is always 54 mm apart.
    for (uint8_t lv = 1; lv <= 3; ++lv) {
      chart.rect(level(s, lv), 12 + 18.0 * (lv - 1), y0, 15, 15);
      chart.rect(level(s, lv), 66 + 18.0 * (lv - 1), y0, 15, 15, 8u);
    }
  }
  return chart;
}

Chart ink_limits(const config::PrinterConfig& printer) {
  const auto rows = ramp_rows(printer);
  // ramp_rows starts with four fixed rows, so this can't go below zero.
  const double extras = static_cast<double>(rows.size() - 4);
  Chart chart("ink-limits", "ink limits",
              "Ramps are raw (no curves, no limits). Per channel, find the lowest step where the colour stops getting "
              "denser or the ink starts to pool/bleed: that % is ink_limits.cmyk_percent (other inks: "
              "ink_limits.channel_percent). On the TAC row, the highest patch that dries and presses cleanly is "
              "ink_limits.total_percent (PENDING_PRINTER P7). White underbase is printed under everything, as in "
              "production.",
              224, 15 * (extras + 5) + 35);
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& [name, slot] = rows[r];
    const double y0 = 15.0 * static_cast<double>(r) + 12;
    chart.caption(name, 2, y0 + 2.5, 4);
    for (int j = 0; j <= 20; ++j) {
      const float p = static_cast<float>(5 * j);
      // White is at full coverage under each step. Setting the slot afterwards replaces the zero
      // of a process ink or fills the still unset slot of an extra one.
      Tones t = process(0, 0, 0, 0, 1);
      t.slot[slot] = p / 100.0f;
      chart.rect(t, 10.0 * j + 10, y0, 9, 9);
      // Labels go on every second step, 0, 10, … 100, though the ramp itself moves by 5.
      if (j % 2 == 0) chart.caption(vask_base::fmt_f32(p), 10.0 * j + 10, y0 + 9.8, 2.5);
    }
  }
  const double tac_y = 15 * (4 + extras) + 14;
  chart.caption("TAC % (C=M=Y, K)", 2, tac_y - 5, 3);
  for (int j = 0; j <= 6; ++j) {
    const float tac = static_cast<float>(160 + 40 * j);
    // Solves 3v + 100 = TAC with black held at 100 %. At j = 0, v is 20 and the total 160; at j =
    // 6, v is 100 and the total 400. A change to the steps of `tac` needs the matching change
    // here, or the captions and patch names no longer fit the ink printed.
    const float v = 20.0f + 40.0f * static_cast<float>(j) / 3.0f;
    chart.rect(process(v / 100.0f, v / 100.0f, v / 100.0f, 1.0f, 1), 20.0 * j + 10, tac_y, 18, 18);
    chart.caption(vask_base::fmt_f32(tac), 20.0 * j + 10, tac_y + 19, 3);
    chart.patches.push_back({fmt::format("TAC{}", vask_base::fmt_f32(tac)), std::nullopt, {v, v, v, 100}});
  }
  return chart;
}

Chart linearization(const config::PrinterConfig& printer, bool white) {
  const auto rows = ramp_rows(printer);
  const double extras = static_cast<double>(rows.size() - 4);
  Chart chart("linearization", "linearization",
              "Measure every patch (density or L*) into the CSV template written next to this chart, then run "
              "`corvel calibrate linearize` to make the curves (PENDING_PRINTER P8). Print after ink limits are set; "
              "the ramps are raw (no curves).",
              245, 17 * (extras + 4) + 16);
  for (size_t r = 0; r < rows.size(); ++r) {
    const auto& [name, slot] = rows[r];
    const double y0 = 17.0 * static_cast<double>(r) + 12;
    chart.caption(name, 2, y0 + 3, 4);
    for (int j = 0; j <= 20; ++j) {
      const float p = static_cast<float>(5 * j);
      // With `white` false the white slot is set to 0 explicitly, not left unset.
      Tones t = process(0, 0, 0, 0, white ? 1.0f : 0.0f);
      t.slot[slot] = p / 100.0f;
      chart.rect(t, 11.0 * j + 10, y0, 10, 10);
      if (j % 2 == 0) chart.caption(vask_base::fmt_f32(p), 11.0 * j + 10, y0 + 10.8, 2.5);
      Patch patch{name + vask_base::fmt_f32(p), std::nullopt, {}};
      // Process rows store their percentage in the CMYK array, where r is the ink's index. An
      // extra ink has no place there, so it is recorded as a target of name and percentage. Both
      // get an id such as "C5", made of the row name and the step.
      if (r < 4)
        patch.cmyk_percent[r] = p;
      else
        patch.target = std::make_pair(name, p);
      chart.patches.push_back(std::move(patch));
    }
  }
  return chart;
}

Chart white_tests() {
  Chart chart("white-tests", "white tests",
              "Press onto a dark and a light shirt. Row 1: choke in mm (white pulled in from a solid K square): pick "
              "the smallest value with no white halo \u2192 white.choke_x/y_mm. Row 2: white density under orange: "
              "lowest that still looks opaque \u2192 white.density. Row 3: C, M, Y, K, orange with white (left of "
              "each pair) and without (right). PENDING_PRINTER P10.",
              174, 96);
  constexpr std::array<double, 9> chokes{0, 0.05, 0.1, 0.15, 0.2, 0.25, 0.3, 0.4, 0.5};
  for (size_t k = 0; k < chokes.size(); ++k) {
    const double c = chokes[k];
    const double x0 = 18.0 * static_cast<double>(k) + 8;
    chart.rect(process(0, 0, 0, 1, 0), x0, 14, 14, 14);
    // Only the white slot is set. process() would also give the four colour slots a value of 0,
    // where this shape has to leave the black square's colour alone.
    Tones w;
    w.slot[kWhite] = 1.0f;
    // The square is pulled in by c on each side, hence twice c off its size: a choke of 0.5 mm
    // leaves 13 mm of white centred in the 14 mm of black.
    chart.rect(w, x0 + c, 14 + c, 14 - 2 * c, 14 - 2 * c);
    chart.caption(fmt::format("{:.2f}", c), x0, 29, 3);
  }
  constexpr std::array<float, 5> densities{0.2f, 0.4f, 0.6f, 0.8f, 1.0f};
  for (size_t k = 0; k < densities.size(); ++k) {
    const float d = densities[k];
    const double x0 = 18.0 * static_cast<double>(k) + 8;
    // Orange is mixed as 55 % magenta and 90 % yellow; only the white beneath it changes along the
    // row.
    chart.rect(process(0, 0.55f, 0.9f, 0, d), x0, 40, 14, 14);
    const float percent = d * 100.0f;
    chart.caption(vask_base::fmt_f32(percent) + "%", x0, 55, 3);
  }
  struct Colour {
    std::string_view caption;
    std::array<float, 4> cmyk;
  };
  constexpr std::array<Colour, 5> colours{{{"C", {1, 0, 0, 0}},
                                           {"M", {0, 1, 0, 0}},
                                           {"Y", {0, 0, 1, 0}},
                                           {"K", {0, 0, 0, 1}},
                                           {"OR", {0, 0.55f, 0.9f, 0}}}};
  for (size_t k = 0; k < colours.size(); ++k) {
    const auto& [name, v] = colours[k];
    const double x0 = 18.0 * static_cast<double>(k) + 8;
    // Each half is 6.5 mm wide with a 1 mm gap, so a pair fills the same 14 mm as the patches in
    // the rows above.
    chart.rect(process(v[0], v[1], v[2], v[3], 1), x0, 66, 6.5, 14);
    chart.rect(process(v[0], v[1], v[2], v[3], 0), x0 + 7.5, 66, 6.5, 14);
    chart.caption(name, x0, 81, 3);
  }
  return chart;
}

// `columns` must not be 0, as it divides the patch index. The page size is fixed and doesn't
// follow the arguments: 25 columns of 8 mm patches end at 234 mm, and the 217 patches take nine
// rows ending at 92 mm, inside 243 by 101.
Chart icc_target(const curves::InkShaper& shaper, bool white, uint32_t columns, double patch_mm) {
  Chart chart("icc-target", "icc target",
              "Print with the final ink limits and linearization in place, press as in production, measure with a "
              "spectrophotometer (rows A, B, \u2026, patches left\u2192right), save as CGATS with CMYK + LAB, then "
              "`corvel calibrate icc` (needs ArgyllCMS colprof). PENDING_PRINTER P9.",
              243, 101);
  const double pitch = patch_mm + 1;
  const auto values = profiling_patches();
  for (size_t i = 0; i < values.size(); ++i) {
    const size_t column = i % columns;
    const size_t row = i / columns;
    const double x = pitch * static_cast<double>(column) + 10;
    const double y = pitch * static_cast<double>(row) + 12;
    const std::string label = row_label(row);
    // The shaper works on bytes, so percentages are scaled by 2.55 first: 25 % becomes 63.75,
    // rounded to 64. The cap at 255 keeps rounding from leaving the byte range.
    std::array<uint8_t, 4> bytes{};
    for (size_t c = 0; c < 4; ++c)
      bytes[c] = static_cast<uint8_t>(std::min(std::round(values[i][c] * 2.55f), 255.0f));
    const std::array<uint8_t, 4> shaped = shaper.apply(bytes);
    // The shaped bytes become percentages again, and these are both printed and recorded. The
    // patch list thus gives the ink laid down after limits and curves, not the values from
    // profiling_patches. If the shaper left 64 unchanged, it would be listed as about 25.1 %.
    std::array<float, 4> percent{};
    for (size_t c = 0; c < 4; ++c) percent[c] = static_cast<float>(shaped[c]) / 2.55f;
    chart.rect(process(percent[0] / 100.0f, percent[1] / 100.0f, percent[2] / 100.0f, percent[3] / 100.0f,
                       white ? 1.0f : 0.0f),
               x, y, patch_mm, patch_mm);
    // The patch first, then the labels of the row or column it begins.
    if (column == 0) chart.caption(label, 2, y + patch_mm / 2 - 1.5, 3);
    // Numbers appear over columns 1, 6, 11, 16 and 21.
    if (row == 0 && column % 5 == 0) chart.caption(std::to_string(column + 1), x, 8, 2.5);
    // Row letters plus a column number from 1: patch 26 falls in row 1, column 1, and is called
    // "B2".
    chart.patches.push_back({label + std::to_string(column + 1), std::nullopt, percent});
  }
  return chart;
}

Chart hue_sectors(const config::PrinterConfig& printer) {
  struct Block {
    std::string name;
    size_t slot;
    config::NominalSubstitute sub;
  };
  // An extra ink without a nominal substitute gets no block, so there may be fewer blocks than
  // extra channels. The name, slot and substitute are copied in, and drawing needs no second look
  // at the printer.
  std::vector<Block> blocks;
  for (const auto& [index, slot] : extra_channels(printer))
    if (auto sub = config::NominalSubstitute::of(printer.channels[index].ink))
      blocks.push_back({printer.channels[index].name, slot, *sub});
  Chart chart("hue-sectors", "hue sectors",
              "One block per extended ink (PENDING_PRINTER R6). Top row: the ink alone at 25-100 %, then the pair of "
              "process inks it replaces with the first ink at 20-100 % of the second. Find the pair patch closest in "
              "hue to the ink's 100 % patch: its ratio is the first value of `equivalent` (the second stays 1.0) in "
              "the media's [[separation.inks]]. Bottom row: the same patches with the ink's nominal substitution "
              "applied; if the ink patches look weaker than the pair, lower `strength`. Printed over white, pressed "
              "as in production.",
              164, 44.0 * static_cast<double>(std::max<size_t>(blocks.size(), 1)) + 16);
  // The height above counts at least one block, which leaves room for this notice.
  if (blocks.empty()) {
    chart.caption("THIS PRINTER HAS NO EXTENDED INKS", 10, 14, 3);
    return chart;
  }
  constexpr std::array<float, 4> levels{0.25f, 0.5f, 0.75f, 1.0f};
  constexpr std::array<float, 6> ratios{0.2f, 0.35f, 0.5f, 0.65f, 0.8f, 1.0f};
  for (size_t b = 0; b < blocks.size(); ++b) {
    const Block& block = blocks[b];
    // Both slots index four-value CMYK arrays below, so a substitute's two inks have to be process
    // inks.
    const size_t f = process_slot(block.sub.replaces[0]);
    const size_t g = process_slot(block.sub.replaces[1]);
    const double y0 = 44.0 * static_cast<double>(b) + 12;
    chart.caption(block.name, 2, y0 + 4, 4);
    for (size_t k = 0; k < levels.size(); ++k) {
      const float t = levels[k];
      const double x0 = 14.0 * static_cast<double>(k) + 12;
      Tones tones = process(0, 0, 0, 0, 1);
      tones.slot[block.slot] = t;
      chart.rect(tones, x0, y0, 12, 12);
      const float percent = t * 100.0f;
      chart.caption(vask_base::fmt_f32(percent), x0, y0 + 13, 2.5);
      chart.patches.push_back({fmt::format("{}-INK{}", block.name, vask_base::fmt_f32(percent)),
                               std::make_pair(block.name, percent), {}});
    }
    for (size_t k = 0; k < ratios.size(); ++k) {
      const float q = ratios[k];
      const double x0 = 14.0 * static_cast<double>(k) + 74;
      std::array<float, 4> cmyk{};
      // The second ink stays solid and the first varies, so the ratio in the caption can be used
      // directly as the first value of `equivalent`.
      cmyk[f] = q;
      cmyk[g] = 1.0f;
      chart.rect(process(cmyk[0], cmyk[1], cmyk[2], cmyk[3], 1), x0, y0, 12, 12);
      chart.caption(fmt::format("{:.2f}", q), x0, y0 + 13, 2.5);
      std::array<float, 4> percent{};
      for (size_t c = 0; c < 4; ++c) percent[c] = cmyk[c] * 100.0f;
      chart.patches.push_back(
          {fmt::format("{}-PAIR{}", block.name, vask_base::fmt_f32(q * 100.0f)), std::nullopt, percent});
    }
    // Lies under the top row's ink patches with the same x positions, so each tint sits below the
    // one it should match. With equivalents of 0.5 and 1.0, the 50 % column prints 25 % of the
    // first ink and 50 % of the second. These patches are for the eye and are not added to the
    // patch list.
    for (size_t k = 0; k < levels.size(); ++k) {
      const float t = levels[k];
      std::array<float, 4> cmyk{};
      cmyk[f] = block.sub.equivalent[0] * t;
      cmyk[g] = block.sub.equivalent[1] * t;
      chart.rect(process(cmyk[0], cmyk[1], cmyk[2], cmyk[3], 1), 12 + 14.0 * static_cast<double>(k), y0 + 19, 12,
                 12);
    }
    chart.caption("< PAIR AT NOMINAL EQUIVALENT", 74, y0 + 23.5, 3);
  }
  return chart;
}

// [SECTION] by_name

Chart by_name(std::string_view name, const config::PrinterConfig& printer, const curves::InkShaper& shaper) {
  // Decides whether the linearization and ICC charts get white beneath their patches; the other
  // builders don't take it.
  const bool white = has_white(printer);
  if (name == "channel-id") return channel_id(printer);
  if (name == "orientation") return orientation(printer);
  if (name == "drop-sizes") return drop_sizes(printer);
  if (name == "ink-limits") return ink_limits(printer);
  if (name == "linearization") return linearization(printer, white);
  if (name == "white-tests") return white_tests();
  if (name == "icc-target") return icc_target(shaper, white, 25, 8);
  if (name == "hue-sectors") return hue_sectors(printer);
  // Names match exactly, including case. kChartNames only supplies the list in this message, so a
  // new chart needs both an entry there and a branch above.
  throw vask_base::Error(
      fmt::format("unknown chart {}; one of {}", vask_base::quoted(name), fmt::join(kChartNames, ", ")));
}

}  // namespace corvel_core::charts
