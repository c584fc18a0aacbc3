// gui/settings/media.hpp: the inspector's media sections, which edit the sheet's media preset
// in place, and the small rows they are built from.
//   media_sections  White underbase, Colour, Extended inks, Ink limits and Screening, as the
//                   printer's channels call for; whether anything changed this frame
//   combo           a labelled drop-down over an enumeration; "?" for a value of no choice
//   check           a check box lined up with the row controls
//   pct             a labelled percent field, 0 .. max, one decimal
//   ink_row         an ink's swatch, name and 0 .. 100 % slider
//   short_name      a path's last plain component, else the whole text
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/config/ink.hpp"
#include "core/config/media.hpp"
#include "vask/toolkit/ui.hpp"
#include "vask/ui/fields.hpp"

namespace corvel_gui::settings {

// Asks for an output profile; the continuation takes the chosen path as text.
using ProfilePicker = std::function<void(std::function<void(std::string)>)>;

bool media_sections(vask_toolkit::Ui& ui, corvel_core::config::MediaPreset& media,
                    const std::vector<corvel_core::config::ChannelDef>& channels, const ProfilePicker& pick = {});

bool combo_index(vask_toolkit::Ui& ui, std::string_view label, std::string_view id,
                 const std::vector<std::string>& texts, std::optional<size_t> current, size_t& picked);

template <typename E>
bool combo(vask_toolkit::Ui& ui, std::string_view label, std::string_view id,
           const std::vector<std::pair<E, std::string>>& choices, E& value) {
  std::vector<std::string> texts;
  std::optional<size_t> current;
  for (size_t i = 0; i < choices.size(); ++i) {
    texts.push_back(choices[i].second);
    if (choices[i].first == value) current = i;
  }
  size_t picked = 0;
  if (!combo_index(ui, label, id, texts, current, picked) || choices[picked].first == value) return false;
  value = choices[picked].first;
  return true;
}

bool check(vask_toolkit::Ui& ui, std::string_view label, bool& value);
bool pct(vask_toolkit::Ui& ui, std::string_view label, float& percent, float max);
bool ink_row(vask_toolkit::Ui& ui, const std::array<uint8_t, 3>& rgb, std::string_view name, float& percent);
std::string short_name(std::string_view path);

// Number field options from their decimals (none: the field's own), prefix, suffix and drag step.
vask_ui::fields::NumberFieldOptions number_options(std::optional<size_t> decimals, std::string prefix,
                                                   std::string suffix, double speed);

// The button's text for an output profile value.
std::string profile_text(std::string_view profile);

// Kinds red .. violet and the fluorescent pink, orange and green.
bool extended(const corvel_core::config::InkKind& ink);

}  // namespace corvel_gui::settings
