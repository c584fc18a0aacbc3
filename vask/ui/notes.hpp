// vask/ui/notes.hpp: the kit's per-frame notes in the context's temporary data.
//
//   surface::surface_scope    runs contents in a child scope tagged "vask_surface" = the id
//   surface::note_primary     the primary actions noted on the enclosing surface this pass
//                             (under "vask_surface_primaries" + surface); a new pass restarts
//   toast::note_footer        the footer bands of this frame and of the frame before
//                             ("vask_toast_footers")
//   keyboard_focus::note_focused_text   the text field that has the keyboard
//                             ("vask_keyboard_focus_text")
//   settings_search::note_key_sink   this pass's typing belongs to a focused field, not to
//                             the preferences search ("vask_settings_key_sink": the pass)
//   settings_search::key_sink, typing_free   the pass noted last; whether typing may go to
//                             the search (no editor noted in this pass or the one before)
//
// Outside any surface scope the surface is the current layer's ("vask_layer_surface").
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "vask/toolkit/ui.hpp"

namespace vask_ui::surface {

inline constexpr std::string_view kTag = "vask_surface";

template <typename F>
auto surface_scope(vask_toolkit::Ui& ui, vask_toolkit::Id surface, F&& contents) {
  return ui.scope([&](vask_toolkit::Ui& inner) {
    inner.set_tag(std::string(kTag), surface);
    return contents(inner);
  });
}

struct Primaries {
  uint64_t pass = 0;
  std::vector<std::string> names;
};

// The surface the scope draws on: the innermost "vask_surface" tag, else its layer's.
vask_toolkit::Id current(const vask_toolkit::Ui& ui);
vask_toolkit::Id primaries_key(vask_toolkit::Id surface);
void note_primary(vask_toolkit::Ui& ui, std::string_view name);

}  // namespace vask_ui::surface

namespace vask_ui::toast {

struct Footers {
  std::vector<vask_toolkit::Rect> now, previous;
  uint64_t frame = 0;
};

vask_toolkit::Id footers_key();
void note_footer(vask_toolkit::Context& ctx, uint64_t frame, const vask_toolkit::Rect& rect);

}  // namespace vask_ui::toast

namespace vask_ui::keyboard_focus {

struct FocusedText {
  vask_toolkit::Id widget;
  uint64_t pass = 0;
  size_t chars = 0;
};

vask_toolkit::Id focused_text_key();
void note_focused_text(vask_toolkit::Context& ctx, vask_toolkit::Id widget, uint64_t pass, size_t chars);

}  // namespace vask_ui::keyboard_focus

namespace vask_ui::settings_search {

vask_toolkit::Id key_sink_key();
void note_key_sink(vask_toolkit::Context& ctx);
std::optional<uint64_t> key_sink(const vask_toolkit::Context& ctx);
bool typing_free(std::optional<uint64_t> noted, uint64_t pass);
bool typing_free(const vask_toolkit::Context& ctx);

}  // namespace vask_ui::settings_search
