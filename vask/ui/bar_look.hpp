// vask/ui/bar_look.hpp: colour arithmetic and hover amounts shared by the app bar, its tabs
// and the window chrome.
//
//   scaled         every premultiplied channel × s, rounded and capped at 255
//   mixed          a × P + b × Q channel by channel, rounded and capped
//   readable_ink   on_accent when it reaches 4.5:1 on the fill, else the most readable of
//                  on_accent, form_ink and tab_on_fill_dark (earlier wins a tie)
//   hover_amount   0..1 toward `on` over min(panel motion, 0.12) s, eased cubic-out
#pragma once

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/context.hpp"

namespace vask_ui::bar_look {

vask_theme::Color scaled(vask_theme::Color c, double s);
vask_theme::Color mixed(double a, vask_theme::Color p, double b, vask_theme::Color q);
vask_theme::Color readable_ink(const vask_theme::Tokens& t, vask_theme::Color fill);
float hover_amount(vask_toolkit::Context& ctx, vask_toolkit::Id id, bool on);

}  // namespace vask_ui::bar_look
