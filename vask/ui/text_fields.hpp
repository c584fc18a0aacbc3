// vask/ui/text_fields.hpp: the kit's one-line text fields.
//
//   TextEdit         a one-line edit described before it is added: font, hint, inner margins,
//                    fill, ink, minimum size and a limit of characters
//   hinted           an edit put into a rectangle with its hint in a given ink
//   text_input       the kit's look for an edit: 9-point side margins, capitals centred by
//                    their ink rise, the control height
//   text_box         a text box of a given or the available width (changed when edited)
//   editor_reserving the editor filling the rest of its row: submitted (Return, not Tab) and
//                    changed; a right reserve keeps the text clear of the field's right end
//
// Both fields carry the text menu, write the key-sink note while focused, paint the theme's
// sunken bevel and describe themselves as text inputs labelled by the form label. The editor
// also notes itself as the focused text field while it has the keyboard.
#pragma once

#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_ui::fields {

struct TextEdit {
  std::string* text = nullptr;
  std::string hint;
  vask_toolkit::FontId font;
  vask_toolkit::Margin margin;
  vask_toolkit::Vec2 min_size;
  std::optional<vask_toolkit::Color> fill, ink;
  std::optional<vask_toolkit::Id> id;  // none: the scope's next automatic id
  std::string label;                   // the node's label (empty: the hint)
  size_t max_chars = std::numeric_limits<size_t>::max();

  // Adds the edit at exactly `size` (taller only when the margins and text row need more),
  // the text row centred between the top and bottom margins.
  vask_toolkit::Response show(vask_toolkit::Ui& ui, vask_toolkit::Vec2 size) const;
};

// The edit put into `rect`, its hint drawn in `hint_ink`: the scope's weak-text colour is
// that ink while the edit is added, then what it was before.
vask_toolkit::Response hinted(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, vask_toolkit::Color hint_ink,
                              const TextEdit& edit);

// The margins of the kit's look for a font whose capitals rise `cap_rise` points.
vask_toolkit::Margin text_margins(float field_margin, float cap_rise);
TextEdit text_input(vask_toolkit::Ui& ui, TextEdit edit, const vask_toolkit::FontId& font);

struct TextBox {
  vask_toolkit::FontId font{12.5f, "Proportional"};
  std::optional<float> width;
  std::string hint;
};

vask_toolkit::Response text_box(vask_toolkit::Ui& ui, std::string& text, const TextBox& options);

struct Reserving {
  bool submitted = false, changed = false;
  vask_toolkit::Response response;
};

// The right margin for a reserve: the field margin plus the reserve, rounded, within -128..127.
float reserved_right_margin(float field_margin, float reserve);
Reserving editor_reserving(vask_toolkit::Ui& ui, std::string& text, std::string_view hint, bool numeric,
                           float reserve);

}  // namespace vask_ui::fields
