// vask/ui/actions.hpp: the kit's buttons and actions.
//
//   ButtonKind, ButtonLook   push-button kinds and the looks behind them
//   button_colors            a look's fill, text and outline for an interaction state: tinted
//                            looks mix toward form_ink, untinted ones take hover and selection
//                            colours, and text that falls below 4.5:1 on its fill is replaced
//   styled_button            the toolkit button in those colours, read from the widget's
//                            previous pass, not yet added
//   button, primary_button   a button of a kind with the theme's bevel, published under
//                            "dialog:button:" + form label + ":" + text (a primary button also
//                            under "dialog:button:" + text, and noted as the surface's primary)
//   text_button              a frameless text action ("dialog:action:" + text)
//   tone_ink                 a coloured tone made readable on the panel and dialog surfaces
//   icon_button_presentation, icon_button_with_id   icon-only buttons ("dialog:icon:" + label)
//   icon_label_width, icon_label_presentation, icon_label_action(_sized)   actions with an
//                            optional icon and a label, plain or primary
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "vask/theme/tokens.hpp"
#include "vask/toolkit/widgets.hpp"

namespace vask_ui::actions {

enum class ButtonLook : uint8_t { Plain = 0, Primary = 1, Danger = 2, DangerOutline = 3, Selected = 4, Frameless = 5 };

class ButtonKind {
 public:
  enum Value : uint8_t { DangerOutline, Danger, Plain, Primary, Small, Enabled, Frameless, SmallSelected, Selected };
  constexpr ButtonKind(Value v) : value_(v) {}  // NOLINT: kinds read as values
  // An `Enabled` button that reacts only when `on`.
  static constexpr ButtonKind enabled_if(bool on) {
    ButtonKind k(Enabled);
    k.on_ = on;
    return k;
  }
  constexpr Value value() const { return value_; }
  constexpr bool is_enabled() const { return value_ != Enabled || on_; }
  ButtonLook look() const;

 private:
  Value value_;
  bool on_ = true;
};

struct Interaction {
  bool hovered = false, focused = false, pressed = false;
};

struct ButtonColors {
  vask_theme::Color fill, text, outline;
  float outline_width = 1;
  bool tinted = false;
};

// Rules 2 to 8 of a button's look, before the toolkit's outline widths are applied.
ButtonColors button_colors(const vask_theme::Tokens& t, ButtonLook look, Interaction state, bool enabled);
// The state a button about to get `id` had in the previous pass (nothing when disabled).
Interaction read_interaction(const vask_toolkit::Ui& ui, vask_toolkit::Id id);

vask_toolkit::Button styled_button(vask_toolkit::Ui& ui, vask_toolkit::ButtonText text, ButtonLook look);
vask_toolkit::Response button_widget(vask_toolkit::Ui& ui, vask_toolkit::ButtonText text, ButtonKind kind);
vask_toolkit::Response button(vask_toolkit::Ui& ui, std::string_view text, ButtonKind kind);
vask_toolkit::Response button(vask_toolkit::Ui& ui, const vask_toolkit::LayoutJob& text, ButtonKind kind);
vask_toolkit::Response primary_button(vask_toolkit::Ui& ui, std::string_view text);
void publish_button(const vask_toolkit::Ui& ui, const vask_toolkit::Response& response, std::string_view text);
vask_toolkit::Response text_button(vask_toolkit::Ui& ui, std::string_view text, bool enabled);

vask_theme::Color tone_ink(const vask_theme::Tokens& t, vask_theme::Color tone);

// Each channel, alpha included: a × (1 − t) + b × t, rounded and capped.
vask_theme::Color mix(vask_theme::Color a, vask_theme::Color b, double t);

enum class IconPresentation : uint8_t { Inset = 0, Mirrored = 1, Compact = 2, Bare = 3 };

struct IconButtonSpec {
  std::string icon;
  std::string label;
  std::optional<std::string> tooltip;
  bool selected = false;
};

// Where the icon goes in a button's rectangle.
vask_toolkit::Rect icon_square(const vask_theme::Tokens& t, const vask_toolkit::Rect& rect, IconPresentation p);
vask_toolkit::Rect icon_square_with_id(const vask_theme::Tokens& t, const vask_toolkit::Rect& rect);

vask_toolkit::Response icon_button_presentation(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect,
                                                std::string_view icon, std::string_view tooltip,
                                                std::optional<vask_theme::Color> tint, IconPresentation p);
vask_toolkit::Response icon_button_with_id(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, vask_toolkit::Id id,
                                           const IconButtonSpec& spec);

struct IconLabelWidth {
  float total = 0;         // with the icon and its gap
  float text_padded = 0;   // the text and both side paddings
  float padding = 0;       // both side paddings together
};
// For a label laid out `text_width` wide (before rounding up).
IconLabelWidth icon_label_metrics(const vask_theme::Tokens& t, float text_width, bool icon, bool primary);
vask_toolkit::FontId icon_label_font(const vask_theme::Tokens& t, bool primary);
IconLabelWidth icon_label_width(vask_toolkit::Ui& ui, std::string_view label, std::optional<std::string_view> icon,
                                bool primary);
vask_toolkit::Response icon_label_presentation(vask_toolkit::Ui& ui, std::string_view label,
                                               std::optional<std::string_view> icon, bool enabled, bool primary,
                                               float height, float icon_size, bool danger);
vask_toolkit::Response icon_label_action(vask_toolkit::Ui& ui, std::string_view label,
                                         std::optional<std::string_view> icon, bool enabled, bool primary);
vask_toolkit::Response icon_label_action_sized(vask_toolkit::Ui& ui, std::string_view label,
                                               std::optional<std::string_view> icon, bool enabled, bool primary,
                                               bool large);

}  // namespace vask_ui::actions
