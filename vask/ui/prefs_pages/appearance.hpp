// vask/ui/prefs_pages/appearance.hpp: the Appearance page's parts.
//
//   PickerState     the theme picker's view, active slot and tone and contrast filters, kept in
//                   the context's temporary memory under the drawing area's id
//   theme_picker    mode row (with the import button), day and night slots, filter row, and
//                   the browser of the filtered themes or the empty box
//   accents         the accent swatches ("accent_swatch:<i>") and the chosen one's name
//   vision_samples  the status colours as a colour-vision mode shows them ("vision_sample:<i>")
//   scale_presets, vision_of, accent_index, provenance, slot_shows, filtered   the page's rules
//
// Every change goes through Cx::set; the import button sets the page action.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "vask/product/prefs.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/theme_picker.hpp"

namespace vask_ui::prefs_pages {

struct PickerState {
  uint8_t view = 0;                 // 0 carousel, 1 grid
  uint8_t slot = 0;                 // 0 day, 1 night: the slot a card click fills
  std::optional<uint8_t> tone;      // 0 light, 1 dark; none shows both
  std::optional<uint8_t> contrast;  // 0 standard, 1 high contrast; none shows both
  friend bool operator==(const PickerState&, const PickerState&) = default;
};

PickerState picker_state(const vask_toolkit::Ui& ui);

void theme_picker(vask_toolkit::Ui& ui, prefs::Cx& cx);
void accents(vask_toolkit::Ui& ui, prefs::Cx& cx);
void vision_samples(vask_toolkit::Ui& ui, vask_theme::ColorVision mode);

// The scale presets (percent) a field offers: those inside a number field's limits and on its
// step grid; all five without such a field.
std::vector<double> scale_presets(const vask_product::prefs::Field* field);
// "protan", "deutan" and "tritan" exactly; anything else is off.
vask_theme::ColorVision vision_of(const vask_product::prefs::Value* value);
// A whole number as it is, a number without its fraction, anything else 0.
int64_t accent_index(const vask_product::prefs::Value* value);
// "Built in" or "Imported file", with " · High contrast" for a high-contrast theme.
std::string provenance(const theme_picker::ThemeChoice& theme);
// What a day or night slot shows for a theme id: that theme's colours and name, or the
// current tokens' colours and the id itself when no theme has it.
struct SlotShows {
  theme_picker::SampleColours sample;
  std::string name;
};
SlotShows slot_shows(std::span<const theme_picker::ThemeChoice> themes, std::string_view id);
// The positions of the themes that pass the filters, in list order.
std::vector<size_t> filtered(std::span<const theme_picker::ThemeChoice> themes, std::optional<uint8_t> tone,
                             std::optional<uint8_t> contrast);

}  // namespace vask_ui::prefs_pages
