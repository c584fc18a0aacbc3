// vask/ui/prefs_pages/pages.hpp: the preferences window's built-in pages.
//
//   draw            one page body: a built-in page by its exact id, else the generated page
//   item, dim       a labelled fact, and one line of secondary text
//   publish_fields  "prefs:field:" names for the shown keys a hand-drawn block holds
//   persons_own     a shortcut row's "Only you" mark ("shortcuts:persons_own:" + command id)
//   privacy         what goes over the network
//   appearance, shortcuts   the hand-drawn parts of the Appearance and Shortcuts pages
//   updates         the Updates page: (shown whole, with the host's facts) "This version",
//                   then its generated fields
//   agents          the Agents page: its generated fields, then (shown whole) its sections
#pragma once

#include <span>
#include <string_view>

#include "vask/toolkit/ui.hpp"
#include "vask/ui/prefs/prefs.hpp"

namespace vask_ui::prefs_pages {

void draw(vask_toolkit::Ui& ui, prefs::Cx& cx, std::string_view page);
void item(vask_toolkit::Ui& ui, std::string_view label, std::string_view text);
void dim(vask_toolkit::Ui& ui, std::string_view text);
void publish_fields(const prefs::Cx& cx, std::span<const std::string_view> keys, const vask_toolkit::Rect& rect);
vask_toolkit::Response persons_own(vask_toolkit::Ui& ui, std::string_view command);

void privacy(vask_toolkit::Ui& ui, prefs::Cx& cx);
void appearance(vask_toolkit::Ui& ui, prefs::Cx& cx);
void shortcuts(vask_toolkit::Ui& ui, prefs::Cx& cx);
void updates(vask_toolkit::Ui& ui, prefs::Cx& cx);
// Without the host's agent facts the page says there is nothing to show yet.
void agents(vask_toolkit::Ui& ui, prefs::Cx& cx);

}  // namespace vask_ui::prefs_pages
