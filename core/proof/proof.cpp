/*
 * Renders a layout into an RGB image by painting the garment colour, then the placements in order,
 * then the marks on top. One resolution, from proof_resolution, turns millimetres into pixels for
 * pieces and marks alike. Artwork is prepared before any piece is drawn and is only read while the
 * rows of a piece are sampled in parallel. Where two pieces overlap, the later placement replaces
 * the earlier one's covered pixels.
 */
#include "core/proof/proof.hpp"

#include <oneapi/tbb/parallel_for.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>

#include "core/color/builtin.hpp"
#include "core/marks/overlay.hpp"
#include "core/pipeline/internal/cutter_pieces.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"

namespace corvel_core::proof {
namespace {

constexpr double kWhiteShown = 250;

// Halves round away from zero, so -39.5 gives -40. The cast saturates, so a placement far off the
// sheet can't overflow the integer.
int64_t round_px(double v) { return vask_base::saturating_cast<int64_t>(std::round(v)); }

uint8_t to_byte(double v) {
  const double r = std::round(v);
  // The negated test also catches NaN, which must not reach the integer cast.
  if (!(r > 0)) return 0;
  return r >= 255 ? 255 : static_cast<uint8_t>(r);
}

uint32_t ceil_px(double v) {
  const double c = std::ceil(v);
  // Zero, negative and NaN sizes all become 1.
  if (!(c >= 1)) return 1;
  return vask_base::saturating_cast<uint32_t>(c);
}

}  // namespace

double proof_resolution(const layout::Layout& layout, const ProofOptions& options) {
  // The longer side in inches. 1000 mm is 39.37, so 4000 pixels allow 101.6 dpi; for 100 m the
  // limit drops to 1.016 and the floor of 2 wins.
  const double s = std::max(layout.sheet_width_mm, layout.sheet_length_mm) / 25.4;
  // fmin/fmax pass over a NaN: a resolution that is no number leaves the limit to decide.
  return std::fmax(std::fmin(options.dpi, options.max_side_px / std::max(s, 0.000001)), 2.0);
}

ProofImage proof_layout(const pipeline::Engine& engine, const layout::Layout& layout, const ProofOptions& options) {
  const double d = proof_resolution(layout, options);
  const auto side = [&](double mm, std::string_view what) {
    const int64_t v = std::max<int64_t>(round_px(mm / 25.4 * d), 1);
    // Tested in 64 bits before narrowing, as a larger value would wrap to a small side.
    if (v > std::numeric_limits<uint32_t>::max())
      throw vask_base::Error::format("a proof {} mm {} at {} dpi is too large an image", vask_base::fmt_f64(mm), what,
                                     vask_base::fmt_f64(d));
    return static_cast<uint32_t>(v);
  };
  ProofImage img;
  img.width = side(layout.sheet_width_mm, "wide");
  img.height = side(layout.sheet_length_mm, "long");
  // Computed in double because two 32-bit sides times 3 can pass 64 bits and wrap to a figure
  // below the budget.
  const double bytes = 3.0 * img.width * static_cast<double>(img.height);
  if (bytes > static_cast<double>(kImageBudgetBytes))
    throw vask_base::Error::format("a proof of {} x {} pixels needs more than the {} MiB a proof may take", img.width,
                                   img.height, kImageBudgetBytes >> 20);
  const uint32_t W = img.width, H = img.height;
  img.rgb.resize(size_t{W} * H * 3);
  for (size_t i = 0; i < img.rgb.size(); i += 3) std::copy(options.background.begin(), options.background.end(), &img.rgb[i]);

  // Pieces prepared once per (item, rotation), in placement order.
  using Key = std::pair<uint64_t, unsigned>;
  std::map<Key, std::unique_ptr<const prepare::Prepared>> prepared;
  const double vector_dpi = std::max(2 * d, 36.0);
  const uint32_t mask_dpi = ceil_px(2 * d);
  for (const layout::Placement& p : layout.placements) {
    const Key k{p.item, p.rotation.quarter_turns()};
    if (prepared.contains(k)) continue;
    const layout::JobItem& it = layout.items.at(p.item);
    // The size is that of the unturned item, in pixels at twice the proof's scale: 20 mm at 100
    // dpi is 157.48, so 158.
    const std::pair<uint32_t, uint32_t> fit{ceil_px(2 * d * it.width_mm / 25.4), ceil_px(2 * d * it.height_mm / 25.4)};
    prepared.emplace(k, std::make_unique<const prepare::Prepared>(
                            engine.prepare_item_at(layout, p.item, p.rotation, vector_dpi, mask_dpi, fit, false)));
  }

  const auto& subs = engine.separator().substitutes();
  // Kept in the order of the substitutes, because the blend below pairs ext_colour[k] with the
  // k-th value from sample_extra.
  std::vector<std::array<double, 3>> ext_colour;
  for (const auto& s : subs) {
    const auto rgb = engine.printer().channels.at(s.channel).rgb();
    ext_colour.push_back({rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0});
  }
  const size_t n_ext = subs.size();
  const color::Pipeline& pipe = engine.pipeline();

  for (const layout::Placement& p : layout.placements) {
    const layout::JobItem& it = layout.items.at(p.item);
    const prepare::Prepared& prep = *prepared.at({p.item, p.rotation.quarter_turns()});
    double w_mm = it.width_mm, h_mm = it.height_mm;
    if (p.rotation.swaps_sides()) std::swap(w_mm, h_mm);
    // Both edges are rounded from their own sheet position, not from a rounded width, so pieces
    // that touch on the sheet share a pixel edge. At 100 dpi a piece from 10 to 30 mm takes
    // columns 39 to 117.
    const int64_t x0 = round_px(p.x_mm / 25.4 * d), y0 = round_px(p.y_mm / 25.4 * d);
    const int64_t x1 = round_px((p.x_mm + w_mm) / 25.4 * d), y1 = round_px((p.y_mm + h_mm) / 25.4 * d);
    // Rows are clipped here but columns only when written, so x0 may be negative and n still
    // counts the piece's full width.
    const int64_t r0 = std::max<int64_t>(y0, 0), r1 = std::min<int64_t>(H, y1);
    // Past this test n is at least 1 and y1 exceeds y0, so the divisions for u and v can't be by
    // zero.
    if (x1 <= x0 || r0 >= r1) continue;
    const size_t n = static_cast<size_t>(x1 - x0);
    const unsigned q = p.rotation.quarter_turns();
    // Each row writes only its own image row; placements run one after another.
    tbb::parallel_for(r0, r1, [&](int64_t row) {
      std::vector<uint8_t> cmyk(n * 4), rgb(n * 3);
      std::vector<float> white(n), extra(n * n_ext);
      std::vector<uint8_t> covered(n);
      // Pixel centres are measured from the unclipped top, so a piece starting above the sheet
      // isn't squeezed: with y0 = -40 and y1 = 40, row 0 samples v = 40.5 / 80.
      const double v = (static_cast<double>(row) + 0.5 - static_cast<double>(y0)) / static_cast<double>(y1 - y0);
      for (size_t i = 0; i < n; ++i) {
        const double u = (static_cast<double>(i) + 0.5) / static_cast<double>(n);
        double a = u, b = v;
        // Maps a point of the turned piece back to the artwork. For one quarter turn the piece's
        // top left (0, 0) reads (0, 1), the artwork's bottom left.
        switch (q) {
          case 1: a = v, b = 1 - u; break;
          case 2: a = 1 - u, b = 1 - v; break;
          case 3: a = 1 - v, b = u; break;
          default: break;
        }
        const auto c = prep.sample_cmyk(a, b);
        const float w = prep.sample_white(a, b) / 255.0f;
        std::span<float> e(extra.data() + i * n_ext, n_ext);
        prep.sample_extra(a, b, e);
        bool any = w > 0 || c[0] > 0 || c[1] > 0 || c[2] > 0 || c[3] > 0;
        for (float x : e) any = any || x > 0;
        // An uncovered pixel is left alone later, so the garment or an earlier piece shows
        // through.
        covered[i] = any;
        white[i] = w;
        for (size_t k = 0; k < 4; ++k) cmyk[i * 4 + k] = to_byte(c[k]);
      }
      if (pipe.linearization_only || !pipe.converter)
        color::builtin_proof(cmyk, rgb);
      else
        pipe.converter->proof(cmyk, rgb);
      uint8_t* out = &img.rgb[static_cast<size_t>(row) * W * 3];
      for (size_t i = 0; i < n; ++i) {
        if (!covered[i]) continue;
        const int64_t col = x0 + static_cast<int64_t>(i);
        if (col < 0 || col >= static_cast<int64_t>(W)) continue;
        uint8_t* px = out + static_cast<size_t>(col) * 3;
        const double w = white[i];
        if (options.white_mask) {
          const std::array<uint8_t, 3> shown = w > 0 ? std::array<uint8_t, 3>{0, 200, 255} : std::array<uint8_t, 3>{255, 0, 80};
          std::copy(shown.begin(), shown.end(), px);
          continue;
        }
        for (size_t ch = 0; ch < 3; ++ch) {
          // White moves the base from garment to kWhiteShown, and the ink colour then multiplies
          // it: on a garment of 40 with w = 0.5 the base is 145. The base is the garment option,
          // not the pixel already there, so overlapping pieces don't mix.
          double value = ((1 - w) * options.background[ch] + w * kWhiteShown) * rgb[i * 3 + ch] / 255.0;
          // Each extra ink filters the light by its coverage: at full coverage a channel colour of
          // 0.2 leaves a fifth, at zero coverage the factor is 1.
          for (size_t k = 0; k < n_ext; ++k) value *= 1 - extra[i * n_ext + k] / 255.0 * (1 - ext_colour[k][ch]);
          px[ch] = to_byte(value);
        }
      }
    });
  }

  // Crop marks and label (cut marks alone draw nothing), built at the proof's own scale.
  // The overlay takes the image's resolution, not one rounded to whole dots per inch, which
  // would move the marks off their pieces towards the far edges (14 px, 900 mm along a proof
  // at 101.6 dpi).
  if (layout.marks.crop_marks || layout.marks.label) {
    // Declared before cut, which is built from what it points to, so it is destroyed after it.
    std::optional<pipeline::CutterPieces> pieces;
    if (layout.marks.cut) pieces = pipeline::cutter_pieces(*engine.cutter());
    std::optional<marks::CutContext> cut;
    if (pieces) cut.emplace(marks::CutContext{*pieces->caps, *pieces->filters, engine.media().kind, std::nullopt});
    auto ov = marks::build_at(layout, engine.printer(), cut, W, H, 0, d, d);
    if (ov) {
      std::vector<const marks::Layer*> order;
      for (const auto& l : ov->layers) order.push_back(&l);
      // White layers go first so that other inks paint over them; the stable sort keeps the given
      // order within each group.
      std::stable_sort(order.begin(), order.end(), [](const marks::Layer* a, const marks::Layer* b) {
        return (a->ink == config::InkKind::White) && !(b->ink == config::InkKind::White);
      });
      for (const marks::Layer* l : order) {
        const uint8_t grey = l->ink == config::InkKind::White ? 250 : 20;
        for (size_t r = 0; r < l->rows.size() && r < H; ++r)
          for (auto [s, e] : l->rows[r]) {
            // Runs are half-open and may pass the sheet's sides: s = -3, e = 5 fills columns 0 to
            // 4.
            const int64_t a = std::max<int64_t>(s, 0), b = std::min<int64_t>(e, W);
            if (a < b) std::fill(&img.rgb[(r * W + static_cast<size_t>(a)) * 3], &img.rgb[(r * W + static_cast<size_t>(b)) * 3], grey);
          }
      }
    }
  }
  return img;
}

}  // namespace corvel_core::proof
