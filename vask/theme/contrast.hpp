// vask/theme/contrast.hpp: contrast as WCAG 2 measures it, and inks and fills that stay
// readable whatever a theme, an option or an accent did to the colours.
//
//   contrast_ratio   (L1 + 0.05) / (L2 + 0.05) of the stored channels, 1 to 21
//   readable_fill    a fill made as translucent as asked while its inks stay at 4.5:1 over
//                    both a black and a white backdrop
//   typed_ink        typed text: kept at 4.5:1, else pushed until it reaches 7:1
//   hint_ink         hint text: readable (4.5:1) and dimmer than the typed text
//   highlighted_row  a highlighted row's fill and ink on a surface: the soft accent and the
//                    primary ink, or the surface's own pair inverted where those can't be
//                    told from the rows around (a two-colour theme)
#pragma once

#include <span>

#include "vask/theme/color.hpp"
#include "vask/theme/tokens.hpp"

namespace vask_theme {

// Relative luminance of the stored channels (alpha ignored).
double luminance(Color c);
double contrast_ratio(Color a, Color b);

Color readable_fill(Color fill, std::span<const Color> inks, float fraction);

struct RowInks {
  Color fill, ink;
};
// `surface` and `text`: the fill and ink of the rows that aren't highlighted.
RowInks highlighted_row(const Tokens& tokens, Color surface, Color text);

namespace readability {

Color typed_ink(Color fill, Color ink);
Color hint_ink(const Tokens& tokens, Color fill, Color typed);
// The end a short typed ink is mixed toward: black on fills brighter than 0.18, else white.
Color typed_end(double fill_luminance);

}  // namespace readability
}  // namespace vask_theme
