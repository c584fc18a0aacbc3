// vask/ui/panel.hpp: dialog windows and their header and footer bands.
//
//   Window, WindowResponse   a dialog described each frame and what one frame of it returns
//   sheet_top                a sheet's top: 8 below this frame's app bar, else 24
//   focus::note_shown, give_back   remember the widget that had the keyboard when a dialog
//                            opened; after closing, a Pending record gives it back within
//                            two frames if the widget still exists
//   keyboard                 the widget with the keyboard, Escape, and Return without modifiers
//   header_band(_in), footer_band, action_button   the bands ("dialog:header", "dialog:close",
//                            "dialog:collapse", "dialog:footer", "dialog:ok|apply|cancel")
//   footer_with_left, sheet_footer_ui   footers that turn Return and Escape into OK and Cancel
//                            and walk their buttons with Tab (wrapping at both ends)
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vask/toolkit/context.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::panel {

enum Action : uint8_t { kNone = 0, kOk = 1, kCancel = 2, kApply = 3 };

struct WindowResponse {
  bool shown = false;
  vask_toolkit::Rect rect;
  bool closed = false;
  uint8_t action = kNone;
};

struct Window {
  std::string name, title, ok_text, cancel_text;
  vask_toolkit::Id id;
  float width = 396;
  uint8_t placement = 0;  // 0 sheet, 1 centred, 2 free
  std::array<uint8_t, 2> pivot{0, 0};  // 0 left/top, 1 centre, 2 right/bottom
  std::optional<float> top;             // placement 0
  vask_toolkit::Vec2 position;          // placement 2
  bool modal = true;
  bool keep_textless_cancel = true;
  bool close_on_backdrop = true;

  static Window make(vask_toolkit::Id id, std::string_view name, std::string_view title);
  // The contents produce `closed` (header close) and `action`; the rest is filled here.
  using Contents = std::function<WindowResponse(vask_toolkit::Ui&)>;
  WindowResponse show_custom(vask_toolkit::Context& ctx, const Contents& contents) const;
  WindowResponse surface(vask_toolkit::Context& ctx, const Contents& contents) const;
};

float sheet_top(const vask_toolkit::Context& ctx);

struct Keyboard {
  std::optional<vask_toolkit::Id> focused;
  bool escape = false, enter = false;
};
Keyboard keyboard(const vask_toolkit::Context& ctx);

namespace focus {
struct Shown {
  std::optional<vask_toolkit::Id> widget;
  uint64_t frame = 0;
};
struct Pending {
  vask_toolkit::Id dialog;
  vask_toolkit::Id widget;
  uint64_t until = 0;
};
vask_toolkit::Id shown_key(vask_toolkit::Id dialog);
vask_toolkit::Id pending_key();
void note_shown(vask_toolkit::Context& ctx, vask_toolkit::Id dialog);
void give_back(vask_toolkit::Context& ctx, vask_toolkit::Id dialog, uint64_t frame);
// Hands the keyboard back to a pending widget that still exists; give_back installs a
// plugin that does this at the end of every pass.
void restore_pending(vask_toolkit::Context& ctx);
}  // namespace focus

bool header_band(vask_toolkit::Ui& ui, std::string_view icon, std::string_view title, bool* collapsed,
                 bool show_close);
bool header_band_in(vask_toolkit::Ui& ui, std::string_view icon, std::string_view title, bool* collapsed,
                    bool show_close);
vask_toolkit::Rect footer_band(vask_toolkit::Ui& ui);
vask_toolkit::Response action_button(vask_toolkit::Ui& ui, std::string_view label, uint8_t kind, bool primary,
                                     bool enabled, bool danger);

struct FooterTabs {
  std::vector<std::pair<vask_toolkit::Id, vask_toolkit::Rect>> controls;
};

struct FooterArgs {
  std::string_view ok_text = "OK", cancel_text = "Cancel";
  bool ok_enabled = true, ok_primary = true, danger = false, offer_apply = false, apply_enabled = true;
  std::string_view apply_text = "Apply";
};
// The left part runs in the footer's control rectangle before the buttons.
uint8_t footer_with_left(vask_toolkit::Ui& ui, const FooterArgs& args,
                         const std::function<void(vask_toolkit::Ui&)>& left = {});
// The sheet's own buttons run in the footer's control rectangle; returns what they return.
uint8_t sheet_footer_ui(vask_toolkit::Ui& ui, const std::function<uint8_t(vask_toolkit::Ui&)>& buttons);

}  // namespace vask_ui::panel
