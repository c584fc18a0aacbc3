// synth: the test artwork at a physical size.
#include <cmath>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "core/testkit/testkit.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

// A size or resolution of zero, below zero, infinite or NaN makes no picture.
void require_positive(std::string_view option, double v) {
  // Infinity passes v > 0, so isfinite is needed as well; NaN fails both.
  if (!(std::isfinite(v) && v > 0))
    throw vask_base::Error::format("{} must be a positive number, got {}", option, vask_base::debug_f64(v));
}

// One side in pixels: 50.8 mm at 300 dpi is 50.8 / 25.4 * 300 = 600. The full size is passed only
// for the error message.
uint32_t pixels(double mm, double dpi, double width_mm, double height_mm) {
  const auto px = vask_base::checked_round<uint32_t>(mm / 25.4 * dpi);
  if (!px)
    throw vask_base::Error::format("{} x {} mm at {} dpi is too large an image", vask_base::fmt_f64(width_mm),
                                   vask_base::fmt_f64(height_mm), vask_base::fmt_f64(dpi));
  return *px;
}

}  // namespace

void synth(const Synth& cmd) {
  // A bad option or an oversized image throws before anything is drawn or written.
  require_positive("--width-mm", cmd.width_mm);
  require_positive("--height-mm", cmd.height_mm);
  require_positive("--dpi", cmd.dpi);
  const uint32_t w = pixels(cmd.width_mm, cmd.dpi, cmd.width_mm, cmd.height_mm);
  // Each side is rounded on its own, so the pixel proportions can differ slightly from those in
  // millimetres.
  const uint32_t h = pixels(cmd.height_mm, cmd.dpi, cmd.width_mm, cmd.height_mm);
  const auto img = corvel_core::testkit::logo(w, h, cmd.seed);
  // The dpi goes along because w and h alone don't fix the physical size.
  on_file("writing", cmd.out, [&] { corvel_core::testkit::save_png_with_dpi(img, cmd.out, cmd.dpi); });
  fmt::print("wrote {} ({}x{} px at {} dpi)\n", vask_product::text::utf8_lossy(cmd.out.native()), w, h, vask_base::fmt_f64(cmd.dpi));
}

}  // namespace corvel
