/*
 * Gives the context the look's fonts, starts a new generation of text measurements and replaces
 * the calling thread's product accent.
 */
#include "vask/look/install.hpp"

#include "vask/look/fonts.hpp"
#include "vask/look/text.hpp"
#include "vask/theme/accent_option.hpp"

namespace vask_look {

void install_product(vask_toolkit::Context& ctx, const vask_product::Product& product) {
  ctx.set_fonts(fonts::definitions());
  text::fonts_changed(ctx, ctx.cumulative_pass_nr());
  namespace ao = vask_theme::accent_option;
  if (product.accent) {
    auto opaque = [](vask_product::Rgb c) { return vask_theme::Color{c.r, c.g, c.b, 255}; };
    ao::PRODUCT_ACCENT = ao::ProductAccent{opaque(product.accent->dark), opaque(product.accent->light)};
  } else {
    // Without the reset, the accent of a product installed earlier would stay.
    ao::PRODUCT_ACCENT.reset();
  }
}

}  // namespace vask_look
