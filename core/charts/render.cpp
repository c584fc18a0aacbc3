/*
 * Turns a chart's millimetre shapes into rows of drop levels 0 to 3 per channel and streams them
 * to a PRN sink, or to a part file that is renamed at the end. Shapes first become pixel
 * rectangles with a list of per-channel actions. Each row then gathers the shapes crossing it,
 * paints them in chart order into a tone row and a forced-level row, screens the tones and lays
 * the forced levels on top. The row buffers are shared by all lines and cleared for each, and the
 * active list relies on rows being visited in ascending order.
 */
#include "core/charts/render.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <variant>

#include "core/prn/writer.hpp"
#include "core/screen/screener.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/atomic.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::charts {

namespace {

// Millimetres to pixels: rounded half away from zero, negative values taken as 0.
int64_t to_px(double mm, uint32_t dpi) {
  const double v = std::round(mm / 25.4 * static_cast<double>(dpi));
  return std::max<int64_t>(0, vask_base::saturating_cast<int64_t>(v));
}

// At least one pixel, so even an empty chart has a row and a column, and capped so that the cast
// can't wrap. For example, 10 mm at 254 dpi gives 100.
uint32_t raster_size(double mm, uint32_t dpi) {
  const int64_t v = to_px(mm, dpi);
  return static_cast<uint32_t>(std::clamp<int64_t>(v, 1, UINT32_MAX));
}

// What a shape does to one channel.
struct Action {
  uint32_t channel = 0;
  bool tone = false;
  float value = 0;   // tone, clamped to 0..1
  uint8_t level = 0; // forced level, at most 3
};

// Ranges are half-open: x1 and y1 are the first pixel outside. The shape pointer borrows from the
// chart, which therefore has to outlive the rendering.
struct PixelShape {
  int64_t x0 = 0, x1 = 0, y0 = 0, y1 = 0;
  uint32_t every = 1;
  const Shape* shape = nullptr;
  std::vector<Action> actions;
};

void check_magic(const config::PrinterConfig& printer) {
  if (printer.prn.magic.size() != 4)
    throw vask_base::Error(fmt::format("prn.magic must be exactly 4 ASCII characters, got {}",
                                       vask_base::quoted(printer.prn.magic)));
}

}  // namespace

prn::PrnSummary render(const Chart& chart, const config::PrinterConfig& printer, const config::ScreenSettings& screen,
                       std::unique_ptr<prn::ByteSink> out) {
  const uint32_t xdpi = printer.prn.xdpi;
  const uint32_t ydpi = printer.prn.ydpi;
  const uint32_t width = raster_size(chart.width_mm, xdpi);
  const uint32_t lines = raster_size(chart.height_mm, ydpi);
  const size_t channels = printer.channels.size();
  std::vector<size_t> slots(channels);
  // Maps each channel to the slot its fills are read from. Channels that get the same slot receive
  // the same actions.
  for (size_t c = 0; c < channels; ++c) slots[c] = ink_slot(printer, c);
  check_magic(printer);

  prn::PrnHeader header;
  std::copy_n(reinterpret_cast<const uint8_t*>(printer.prn.magic.data()), 4, header.magic.begin());
  header.xdpi = xdpi;
  header.ydpi = ydpi;
  header.bytes_per_row = prn::row_bytes_for(width);
  header.lines = lines;
  header.width = width;
  // Taken from the rounded pixel width rather than the chart's millimetres, so it agrees with the
  // raster: 2863 pixels at 720 dpi give about 0.101 m.
  header.width_m = static_cast<float>(static_cast<double>(width) / static_cast<double>(xdpi) * 0.0254);
  header.channels = static_cast<uint32_t>(channels);
  header.bpp = 2;
  header.passes = printer.prn.passes;
  header.field_0x28 = printer.prn.field_0x28;
  header.field_0x2c = 0;

  // Shapes in pixels, with what each does per channel, worked out once.
  std::vector<PixelShape> shapes;
  shapes.reserve(chart.shapes.size());
  for (const Shape& s : chart.shapes) {
    PixelShape p;
    p.x0 = to_px(s.x_mm, xdpi);
    // The far edge is rounded from the sum, not from a rounded width, so shapes meeting at one
    // coordinate share a pixel edge. At 254 dpi, x 2.01 and width 0.02 give 20.1 and 20.3, both
    // 20: an empty range, dropped below.
    p.x1 = to_px(s.x_mm + s.w_mm, xdpi);
    p.y0 = to_px(s.y_mm, ydpi);
    p.y1 = to_px(s.y_mm + s.h_mm, ydpi);
    p.every = s.every ? std::max<uint32_t>(*s.every, 1) : 1;
    p.shape = &s;
    for (uint32_t c = 0; c < channels; ++c) {
      if (const auto* tones = std::get_if<Tones>(&s.fill)) {
        // A slot without a value adds no action, so whatever earlier shapes painted on that
        // channel stays.
        if (const auto& t = tones->slot[slots[c]]) {
          // NaN passes through std::clamp unchanged, hence the separate test.
          const float v = std::isnan(*t) ? 0.0f : std::clamp(*t, 0.0f, 1.0f);
          p.actions.push_back({c, true, v, 0});
        }
      } else if (const auto& l = std::get<Levels>(s.fill).slot[slots[c]]) {
        p.actions.push_back({c, false, 0, std::min<uint8_t>(*l, 3)});
      }
    }
    // The size test keeps the mask_row reads below inside the mask. The product is formed in
    // size_t so that large dimensions don't wrap at 32 bits.
    const bool masked = s.mask && s.mask_width > 0 && s.mask_height > 0 &&
                        s.mask->size() >= size_t{s.mask_width} * s.mask_height;
    if (s.mask && !masked) continue;  // a mask without pixels paints nothing
    if (p.y0 < p.y1 && p.x0 < p.x1 && p.x0 < width && !p.actions.empty()) shapes.push_back(std::move(p));
  }
  // Row index: shapes by their first row; the active list keeps list order.
  std::vector<uint32_t> by_start(shapes.size());
  for (uint32_t i = 0; i < by_start.size(); ++i) by_start[i] = i;
  std::stable_sort(by_start.begin(), by_start.end(),
                   [&](uint32_t a, uint32_t b) { return shapes[a].y0 < shapes[b].y0; });

  std::vector<screen::Screener> screeners;
  screeners.reserve(channels);
  const float ratio = static_cast<float>(xdpi) / static_cast<float>(ydpi);
  for (size_t c = 0; c < channels; ++c)
    screeners.emplace_back(width, screen::drop_ladder(printer.drops, printer.channels[c].ink), screen, ratio);

  prn::PrnWriter writer(std::move(out), header);
  std::vector<std::vector<float>> tone(channels, std::vector<float>(width));
  std::vector<std::vector<uint8_t>> forced(channels, std::vector<uint8_t>(width));
  std::vector<std::vector<uint8_t>> levels(channels, std::vector<uint8_t>(width));
  std::vector<uint32_t> active;
  size_t next = 0;
  const bool mirror = printer.output.mirror;

  for (uint32_t k = 0; k < lines; ++k) {
    for (size_t c = 0; c < channels; ++c) {
      std::fill(tone[c].begin(), tone[c].end(), 0.0f);
      std::fill(forced[c].begin(), forced[c].end(), uint8_t{255});
    }
    std::erase_if(active, [&](uint32_t i) { return shapes[i].y1 <= k; });
    bool added = false;
    while (next < by_start.size() && shapes[by_start[next]].y0 <= k) {
      if (shapes[by_start[next]].y1 > k) active.push_back(by_start[next]);
      ++next;
      added = true;
    }
    // New shapes were appended by starting row. Sorting the indices restores chart order, which
    // decides what paints over what: if shape 5 is active and shape 2 starts now, 2 must still be
    // painted first.
    if (added) std::sort(active.begin(), active.end());

    for (uint32_t i : active) {
      const PixelShape& p = shapes[i];
      if ((k - p.y0) % p.every != 0) continue;
      const int64_t end = std::min<int64_t>(width, p.x1);
      // Paints one chart column m on every channel the shape touches. A tone also resets the
      // forced level to 255, the mark for "none", or an earlier level would hide it. A level can
      // leave the tone beneath alone because it replaces the screened result later.
      auto paint = [&](int64_t m) {
        const size_t px = mirror ? width - 1 - static_cast<size_t>(m) : static_cast<size_t>(m);
        for (const Action& a : p.actions) {
          if (a.tone) {
            tone[a.channel][px] = a.value;
            forced[a.channel][px] = 255;
          } else {
            forced[a.channel][px] = a.level;
          }
        }
      };
      const Shape& s = *p.shape;
      if (s.mask) {
        const double span_x = static_cast<double>(p.x1 - p.x0);
        const double span_y = static_cast<double>(p.y1 - p.y0);
        // Picks the mask row covering this pixel row. With 10 pixel rows over 4 mask rows, row 9
        // gives 0.9 × 4 = 3.6, so mask row 3. The min guards against rounding up to mask_height.
        const uint32_t my = std::min<uint32_t>(
            s.mask_height - 1,
            static_cast<uint32_t>(std::floor(static_cast<double>(k - p.y0) / span_y * s.mask_height)));
        const uint8_t* mask_row = s.mask->data() + size_t{my} * s.mask_width;
        for (int64_t m = p.x0; m < end; m += p.every) {
          const uint32_t mx = std::min<uint32_t>(
              s.mask_width - 1,
              static_cast<uint32_t>(std::floor(static_cast<double>(m - p.x0) / span_x * s.mask_width)));
          if (mask_row[mx] != 0) paint(m);
        }
      } else if (p.every == 1) {
        // A contiguous run of file pixels, mirrored or not.
        const size_t a = mirror ? width - static_cast<size_t>(end) : static_cast<size_t>(p.x0);
        // Mirroring swaps the ends of the run: columns 10 to 30 of 100 become 70 to 90, the same
        // pixels that paint would reach one at a time.
        const size_t b = mirror ? width - static_cast<size_t>(p.x0) : static_cast<size_t>(end);
        for (const Action& act : p.actions) {
          if (act.tone) {
            std::fill(tone[act.channel].begin() + a, tone[act.channel].begin() + b, act.value);
            std::fill(forced[act.channel].begin() + a, forced[act.channel].begin() + b, uint8_t{255});
          } else {
            std::fill(forced[act.channel].begin() + a, forced[act.channel].begin() + b, act.level);
          }
        }
      } else {
        for (int64_t m = p.x0; m < end; m += p.every) paint(m);
      }
    }

    for (size_t c = 0; c < channels; ++c) {
      // The whole tone row is screened, including pixels whose level is then replaced by a forced
      // one. 255 can't be mistaken for a level, since forced levels are capped at 3.
      screeners[c].row(tone[c], levels[c]);
      const uint8_t* f = forced[c].data();
      uint8_t* l = levels[c].data();
      for (uint32_t x = 0; x < width; ++x)
        if (f[x] != 255) l[x] = f[x];
    }
    writer.write_line(std::span<const std::vector<uint8_t>>(levels));
  }
  return writer.finish();
}

std::filesystem::path part_path(const std::filesystem::path& prn_path) {
  std::filesystem::path part = prn_path;
  part.replace_extension("prn.part");
  return part;
}

prn::PrnSummary render_file(const Chart& chart, const config::PrinterConfig& printer,
                            const config::ScreenSettings& screen, const std::filesystem::path& prn_path) {
  // render checks this as well, but only after the folder and the part file would have been
  // created.
  check_magic(printer);
  if (prn_path.has_parent_path()) {
    std::error_code ec;
    std::filesystem::create_directories(prn_path.parent_path(), ec);
    if (ec)
      throw vask_base::Error({fmt::format("creating {}", vask_product::text::utf8_lossy(prn_path.parent_path().native())),
                              vask_base::io_error(ec.value())});
  }
  const std::filesystem::path part = part_path(prn_path);
  // Outside the clean-up below: what stood in the part file's way isn't ours to remove.
  auto sink = vask_base::with_context(fmt::format("creating {}", vask_product::text::utf8_lossy(part.native())),
                                      [&] { return std::make_unique<prn::FileSink>(part, kChartBufferBytes); });
  try {
    // render takes ownership of the sink, so it is gone before the part file is renamed or
    // removed.
    prn::PrnSummary summary = render(chart, printer, screen, std::move(sink));
    std::error_code ec;
    std::filesystem::rename(part, prn_path, ec);
    if (ec)
      throw vask_base::Error({fmt::format("renaming {} to {}", vask_product::text::utf8_lossy(part.native()), vask_product::text::utf8_lossy(prn_path.native())),
                              vask_base::io_error(ec.value())});
    vask_product::sync_folder(prn_path.parent_path());  // the sink put the file on the device; the rename follows
    return summary;
  } catch (...) {
    // The removal reports into an error code instead of throwing, so the original failure is the
    // one passed on.
    std::error_code ec;
    std::filesystem::remove(part, ec);
    throw;
  }
}

}  // namespace corvel_core::charts
