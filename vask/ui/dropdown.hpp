// vask/ui/dropdown.hpp: the kit's drop-downs.
//
//   dropdown_list        a fixed-width drop-down over item texts; reports the item picked
//                        this frame (the current one too)
//   dropdown_indexed     a drop-down filling the rest of its row that edits an index in place
//   dropdown_menu_width  the core both share: the toolkit combo with a 336-point list, the
//                        chevron, Escape closing only the list, the focus ring, publishing
//
// List items publish "dialog:" + form label + ":" + item text.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::fields {

vask_toolkit::Response dropdown_menu_width(vask_toolkit::Ui& ui, vask_toolkit::Id salt, std::string_view selected,
                                           float width, const std::function<void(vask_toolkit::Ui&)>& fill);

void dropdown_arrow(vask_toolkit::Ui& ui, const vask_toolkit::Rect& icon, const vask_toolkit::WidgetVisuals& visuals,
                    bool open);

std::pair<std::optional<size_t>, vask_toolkit::Response> dropdown_list(
    vask_toolkit::Ui& ui, vask_toolkit::Id salt, std::string_view selected, const std::vector<std::string>& items,
    std::optional<size_t> current, float width);

template <typename Salt>
std::pair<std::optional<size_t>, vask_toolkit::Response> dropdown_list(
    vask_toolkit::Ui& ui, const Salt& salt, std::string_view selected, const std::vector<std::string>& items,
    std::optional<size_t> current, float width) {
  return dropdown_list(ui, ui.make_id(salt), selected, items, current, width);
}

inline std::pair<std::optional<size_t>, vask_toolkit::Response> dropdown_list(
    vask_toolkit::Ui& ui, const std::pair<std::string_view, int64_t>& salt, std::string_view selected,
    const std::vector<std::string>& items, std::optional<size_t> current, float width) {
  return dropdown_list(ui, ui.id().with(salt.first, salt.second), selected, items, current, width);
}

vask_toolkit::Response dropdown_indexed(vask_toolkit::Ui& ui, std::string_view salt, size_t& index,
                                        const std::vector<std::string>& choices);

}  // namespace vask_ui::fields
