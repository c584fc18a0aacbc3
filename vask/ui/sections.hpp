// vask/ui/sections.hpp: section painters, collapsible sections and cards.
//
//   paint_name, paint_summary   one-line texts along a header row; return the next x
//                               ("dialog:section:" + key + ":name" / ":summary")
//   paint_caption_with_count    an upper-case caption and an optional count chip (":count")
//   paint_count_chip            one chip: dialog_footer fill, the text centred
//   section_heading             a full-width upper-case heading ("dialog:heading:" + text)
//   status_line                 one line in a tone's ink ("dialog:status:" + text)
//   divider                     a one-point rule row ("dialog:divider:" + key)
//   empty_state                 what stands in for an empty list ("empty:" + title)
//   section_summary, section_named, section_with   collapsible sections whose open state
//                               is persisted per scope and identity ("dialog:section:" + caption)
//   card                        the body in a card_fill frame
//
// vask_ui::disclosure: paint_chevron, and the disclosure button ("disclosure:" + label).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::sections {

enum class StatusTone : uint8_t { Plain = 0, Warning = 1, Error = 2, Success = 3 };

// Upper case by full Unicode rules ("ß" becomes "SS").
std::string upper(std::string_view text);

float paint_name(vask_toolkit::Ui& ui, const vask_toolkit::Rect& row, std::string_view text, std::string_view key,
                 float x);
float paint_summary(vask_toolkit::Ui& ui, const vask_toolkit::Rect& row, std::string_view text, std::string_view key,
                    float x);
float paint_caption_with_count(vask_toolkit::Ui& ui, const vask_toolkit::Rect& row,
                               const vask_toolkit::Rect& caption_rect, std::string_view caption,
                               std::optional<std::string_view> count, std::string_view key);
void paint_count_chip(vask_toolkit::Ui& ui, const vask_toolkit::Rect& chip, std::string_view text);
vask_toolkit::Response section_heading(vask_toolkit::Ui& ui, std::string_view text);
vask_toolkit::Response status_line(vask_toolkit::Ui& ui, std::string_view text, StatusTone tone);
// Any tone past Success is read as Success.
vask_toolkit::Response status_line(vask_toolkit::Ui& ui, std::string_view text, uint8_t tone);
void divider(vask_toolkit::Ui& ui, std::string_view key);
// Icon, title, explanation and a centred row of actions ("empty:" + title); the index of the
// action clicked this frame.
std::optional<size_t> empty_state(vask_toolkit::Ui& ui, std::string_view icon, std::string_view title,
                                  std::string_view explanation, std::span<const std::string> actions,
                                  bool first_primary);

struct Identity {
  std::string_view a, b;
};
using Body = std::function<void(vask_toolkit::Ui&)>;

// The persisted-store key of a section's open state.
std::string open_state_key(vask_toolkit::Id section);
// Header height by density: 0 → size[15], 1 → size[15] − space[2], else space[0] + size[15].
float header_height(uint8_t density);

bool section_summary(vask_toolkit::Ui& ui, Identity identity, std::string_view caption, bool default_open,
                     std::string_view summary, const Body& body);
bool section_named(vask_toolkit::Ui& ui, Identity identity, std::string_view caption, bool default_open,
                   std::string_view name, const Body& body);
bool section_with(vask_toolkit::Ui& ui, Identity identity, std::string_view caption,
                  std::optional<std::string_view> count, uint8_t density, bool default_open, const Body& body);
void card(vask_toolkit::Ui& ui, const Body& body);
// A body with a result gives it back through the card.
template <typename F>
  requires(!std::is_void_v<std::invoke_result_t<F&, vask_toolkit::Ui&>>)
auto card(vask_toolkit::Ui& ui, F&& body) {
  std::optional<std::invoke_result_t<F&, vask_toolkit::Ui&>> out;
  card(ui, Body([&](vask_toolkit::Ui& in) { out.emplace(body(in)); }));
  return std::move(*out);
}

}  // namespace vask_ui::sections

namespace vask_ui::disclosure {

void paint_chevron(vask_toolkit::Painter& painter, bool open, vask_toolkit::Color color, float cx, float cy, float size);
vask_toolkit::Response disclosure_button_with_hover(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, bool open,
                                                    std::string_view label, bool panel_hover);

}  // namespace vask_ui::disclosure

namespace vask_ui::panel {

// The hover fill of a header control: the tab accent's soft colour, corners radius_lg − space[2].
void panel_header_hover(vask_toolkit::Painter& painter, const vask_toolkit::Rect& rect);

}  // namespace vask_ui::panel
