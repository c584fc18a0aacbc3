/*
 * Binds a printer, a media preset and a cutter into one checked engine, and turns placed artwork
 * into device planes. `load` reads the two files and hands them to `make`, which asks the printer
 * for its cutter and hands all three to `with_cutter`, where they are validated and the colour
 * pipeline, curves, separator and shaper are built. `prepare_item_at` makes an item whole, while
 * `start_item` prefers a preparation in rows and falls back on a whole one. Both take their
 * settings from `options_for`. When a page is too large to be held whole, `too_large_whole` words
 * the refusal.
 */
#include "core/pipeline/engine.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "core/curves/curves.hpp"
#include "core/cutter/config/config.hpp"
#include "core/packs/overrides.hpp"
#include "core/icc/pipeline.hpp"
#include "core/input/internal/budget.hpp"
#include "core/input/internal/decode.hpp"
#include "core/input/pixel_size.hpp"
#include "core/input/rows.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::pipeline {

// Checks nothing itself: `with_cutter` calls it last, with parts already validated and built to
// match one another.
Engine::Engine(config::PrinterConfig printer, config::MediaPreset media, Cutter cutter, color::Pipeline pipeline,
               separate::Separator separator, curves::InkShaper shaper, bool has_curves)
    : cutter_(std::move(cutter)),
      printer_(std::move(printer)),
      media_(std::move(media)),
      pipeline_(std::move(pipeline)),
      separator_(std::move(separator)),
      shaper_(std::move(shaper)),
      has_curves_(has_curves) {}

// Declaring the moves takes away the implicit copies, so an engine can be moved but not copied.
Engine::Engine(Engine&&) noexcept = default;
Engine& Engine::operator=(Engine&&) noexcept = default;
Engine::~Engine() = default;

Engine Engine::load(const std::filesystem::path& printer_path, const std::filesystem::path& media_path) {
  config::PrinterConfig printer = packs::load_printer(printer_path);
  config::MediaPreset media = packs::load_media(media_path, printer_path);
  return make(std::move(printer), std::move(media));
}

Engine Engine::make(config::PrinterConfig printer, config::MediaPreset media) {
  // An unreadable cutter doesn't stop the engine: only a contour-cut RIP needs it.
  Cutter cutter;
  // The cutter is read while `printer` still has its contents; the return below moves them away.
  // Either handler keeps the reason as text, for `cutter()` to report when it is asked.
  try {
    cutter = std::make_shared<const cutter::config::CutterConfig>(printer.cutter());
  } catch (const vask_base::Error& e) {
    cutter = e.display();
  } catch (const std::exception& e) {
    cutter = std::string(e.what());
  }
  return with_cutter(std::move(printer), std::move(media), std::move(cutter));
}

// Throws the kept failure on every call, so a bad cutter stops only those who ask for it here.
// `cutter_state` gives the same result without throwing.
std::shared_ptr<const cutter::config::CutterConfig> Engine::cutter() const {
  if (const auto* failed = std::get_if<std::string>(&cutter_))
    throw vask_base::Error::format("the printer's cutter couldn't be read: {}", *failed);
  return std::get<0>(cutter_);
}

// The printer is validated before the media, so when both are wrong the printer's error is the one
// seen. Whatever reads `printer`, `media` or `curves` has to come before the final return, which
// moves the first two.
Engine Engine::with_cutter(config::PrinterConfig printer, config::MediaPreset media, Cutter cutter) {
  printer.validate();
  // The kind rule first (its message is the one callers see), then the preset's numbers. An
  // empty kind names no media kind and passes.
  if (media.kind && media.kind->empty()) {
    // Validating a copy without the kind still checks the numbers, while `media` itself keeps its
    // empty kind.
    config::MediaPreset probe = media;
    probe.kind.reset();
    probe.validate();
  } else {
    media.validate();
  }
  color::Pipeline pipeline = icc::pipeline_for(media);
  std::optional<curves::CurvesFile> curves;
  // No path leaves `curves` empty and the engine is built without them; a path that can't be
  // loaded stops the build.
  if (auto path = media.linearization_path()) curves = curves::CurvesFile::load(*path);
  separate::Separator separator = separate::Separator::make(printer, media);
  // The shaper takes the separator's names, so the separator has to be made first.
  curves::InkShaper shaper =
      curves::InkShaper::with_extras(media.ink_limits, curves ? &*curves : nullptr, separator.names());
  const bool has_curves = curves.has_value();
  return Engine(std::move(printer), std::move(media), std::move(cutter), std::move(pipeline), std::move(separator),
                std::move(shaper), has_curves);
}

float Engine::white_limit() const {
  const float v = media_.ink_limits.white_percent / 100.0f;
  // Written as a negation so that NaN gives 0 too; `v <= 0` would let it through. So 150 % becomes
  // 1, -5 % becomes 0 and 80 % becomes 0.8.
  if (!(v > 0.0f)) return 0.0f;
  return std::min(v, 1.0f);
}

bool Engine::has_white_channel() const {
  return std::any_of(printer_.channels.begin(), printer_.channels.end(),
                     [](const config::ChannelDef& c) { return c.ink == config::InkKind::White; });
}

// The white settings come from the media, but whether there is a channel to print white with comes
// from the printer. The mask resolution is the preset's own unless `prepare_item_at` replaces it.
prepare::PrepareOptions Engine::options_for(const layout::JobItem& it, layout::Rotation rotation) const {
  return prepare::PrepareOptions{
      .size_mm = {it.width_mm, it.height_mm},
      .pipeline = pipeline_,
      .shaper = shaper_,
      .separator = separator_,
      .white = media_.white,
      .white_limit = white_limit(),
      .rotation = static_cast<uint8_t>(rotation.quarter_turns()),
      .white_channel = has_white_channel(),
  };
}

prepare::Prepared Engine::prepare_item(const layout::Layout& layout, size_t item, layout::Rotation rotation) const {
  return prepare_item_at(layout, item, rotation, printer_.output.vector_dpi, std::nullopt, std::nullopt, true);
}

namespace {

// Messages are UTF-8 text: a file name that isn't shows U+FFFD, as the loaders' do.
std::string shown(const std::filesystem::path& p) { return vask_product::text::utf8_lossy(p.native()); }

// Why a raster page past the decoders' bound can't be printed where it must be held whole,
// and what to do; none when it isn't past the bound or can't be sized (its load says why).
std::optional<std::string> too_large_whole(const layout::JobItem& it, unsigned quarter_turns, bool flood,
                                           bool one_span, bool cutting, const input::RowsHeld& held) {
  const std::optional<std::string> e = input::ext(it.source);
  if (!e || (*e != "png" && *e != "jpg" && *e != "jpeg" && *e != "webp" && *e != "tif" && *e != "tiff"))
    return std::nullopt;
  std::pair<uint32_t, uint32_t> px;
  try {
    px = input::pixel_size(it.source);
  } catch (const vask_base::Error&) {
    return std::nullopt;
  }
  // A page exactly at the bound still passes. Beyond this point it is known to be too large, and
  // the first reason that applies is the one told: those that lie in the placement come before
  // those that lie in the file.
  if (input::internal::pixel_bytes(px.first, px.second, 4) <= input::internal::decode_budget_bytes())
    return std::nullopt;
  const std::string size = fmt::format("{}×{} pixels", px.first, px.second);
  // The remainder makes any number of full turns count as upright.
  if (quarter_turns % 4 != 0)
    return fmt::format("{} ({}) is too large to turn on the sheet: rotate the file before placing it", it.id, size);
  if (flood)
    return fmt::format(
        "{} ({}) is too large to key out its background from the edges: take the background out of the file, or "
        "key it out everywhere (global)",
        it.id, size);
  if (!one_span)
    return fmt::format("{} ({}) is too large to place more than once at different heights: place it once", it.id,
                       size);
  if (it.crop)
    return fmt::format("{} ({}) is too large to crop on the sheet: crop the file before placing it", it.id, size);
  const uint64_t mib = uint64_t{1} << 20;
  if (input::reads_in_rows(it, cutting)) {
    // Read in rows already: what the printer needs of it at once is past the bound.
    uint64_t rows = held ? held(px.first, px.second) : 0;
    // `held` is empty when the window has no sheet rows, which gives 0. That and a count beyond
    // the page both become the full height: for a page of 30000 rows, 0 and 31000 both turn into
    // 30000.
    if (rows == 0 || rows > px.second) rows = px.second;
    // The need is rounded up and the bound down in the message, so a small excess stays visible:
    // one byte over a bound of 512 MB reads as 513 against 512.
    const uint64_t bytes = input::internal::pixel_bytes(px.first, rows, 4);
    return fmt::format(
        "{} ({}) is too large to print at this size: the {} of its rows the printer needs at once take {} MB, more "
        "than the {} MB a picture may hold at once: print it larger, or save it with fewer pixels",
        it.id, size, rows, (bytes + mib - 1) / mib, input::internal::decode_budget_bytes() / mib);
  }
  // Orientation 1 is the EXIF and TIFF value for a picture stored upright.
  if (input::internal::file_orientation(it.source) != 1)
    return fmt::format(
        "{} ({}) is too large to turn the way its file says it is shown: save it the right way up, as an 8-bit "
        "PNG that isn't interlaced",
        it.id, size);
  return fmt::format("{} ({}) is too large to read whole: save it as an 8-bit PNG that isn't interlaced", it.id, size);
}

}  // namespace

// Sets exactly one member of the result. Options that rows can't serve go through `prepare_item`;
// otherwise the loader decides, and artwork it returns whole is prepared whole here, while the
// rest becomes a `RowPreparation`.
Engine::ItemStart Engine::start_item(const layout::Layout& layout, size_t item, layout::Rotation rotation,
                                     std::optional<Window> window) const {
  const layout::JobItem& it = layout.items.at(item);
  prepare::PrepareOptions opts = options_for(it, rotation);
  ItemStart start;
  input::RowsHeld held;
  // Takes `held` by reference: it is still empty at the early call below, but filled in, given a
  // window with sheet rows, when the load's handler calls this.
  const auto refuse_if_too_large = [&] {
    if (const auto why = too_large_whole(it, rotation.quarter_turns(),
                                         opts.white.background_removal == config::BackgroundRemoval::Flood,
                                         window.has_value(), layout.marks.cut, held))
      throw vask_base::Error({fmt::format("preparing {}", shown(it.source)), *why});
  };
  if (!prepare::RowPreparation::takes(opts)) {
    // Asked before the load, so the message names what forces the page to be held whole.
    refuse_if_too_large();
    start.whole = std::make_shared<const prepare::Prepared>(prepare_item(layout, item, rotation));
    return start;
  }
  // The test for sheet rows also guards the division below against zero.
  if (window && window->sheet_rows > 0)
    held = [&opts, window](uint32_t, uint32_t height) {
      // Scales the reader's span from sheet rows to the page's own rows, in double so the product
      // can't overflow an integer. With 200 of 1000 sheet rows read at once and a page of 3000
      // rows, it gives 200 × 3000 / 1000 + 3 = 603.
      const double rows_read =
          static_cast<double>(window->read_rows) * height / static_cast<double>(window->sheet_rows) + 3;
      return prepare::RowPreparation::rows_to_hold(opts, height, rows_read);
    };
  input::ArtworkRows rows = [&] {
    try {
      return input::load_item_rows(it, layout.marks.cut, input::placed_dpi(it, printer_.output.vector_dpi), {}, held);
    } catch (const vask_base::Cancelled&) {
      // Passed on untouched, so a cancelled load isn't reported as a page that is too large.
      throw;
    } catch (const vask_base::Error&) {
      // Returns when the page is within the bound or can't be sized, and the load's own error is
      // then thrown on.
      refuse_if_too_large();
      throw;
    }
  }();
  // The load above stays outside this context, so its errors keep their own wording.
  vask_base::with_context(fmt::format("preparing {}", shown(it.source)), [&] {
    if (rows.whole())
      start.whole = std::make_shared<const prepare::Prepared>(prepare::prepare(std::move(rows.art()), opts));
    else
      start.rows = std::make_shared<prepare::RowPreparation>(std::move(rows), opts);
  });
  return start;
}

// `fit_px` chooses the reduced load. The load runs ahead of the context, so a missing file is
// reported without "preparing"; with `add_context` false, failures of the preparation go without
// it as well.
prepare::Prepared Engine::prepare_item_at(const layout::Layout& layout, size_t item, layout::Rotation rotation,
                                          double vector_dpi, std::optional<uint32_t> mask_dpi,
                                          std::optional<std::pair<uint32_t, uint32_t>> fit_px,
                                          bool add_context) const {
  const layout::JobItem& it = layout.items.at(item);
  // Vector pages are drawn at the size they print, never enlarged from their own.
  const double dpi = input::placed_dpi(it, vector_dpi);
  // Reduced as its rows are read, a page of any length is never held whole here.
  input::Artwork art = fit_px ? input::load_item_reduced(it, layout.marks.cut, dpi, fit_px->first, fit_px->second)
                              : input::load_item_printed(it, layout.marks.cut, dpi);
  prepare::PrepareOptions opts = options_for(it, rotation);
  // Changes this call's options alone; the engine's preset keeps its own mask resolution.
  if (mask_dpi) opts.white.mask_dpi = *mask_dpi;
  if (!add_context) return prepare::prepare(std::move(art), opts);
  return vask_base::with_context(fmt::format("preparing {}", shown(it.source)),
                                 [&] { return prepare::prepare(std::move(art), opts); });
}

}  // namespace corvel_core::pipeline
