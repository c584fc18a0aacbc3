// vask/toolkit/widgets.hpp: the toolkit's own widgets.
//
//   label      a text, wrapped to the width
//   button     a framed text that clicks
//   Button     a button described before it is added: plain or rich text, and optionally its
//              text colour, fill, outline, frame, corner radius, minimum size, small variant
//   text_edit_singleline   ImGui's one-line text edit, taking part in our hit tests (the
//              later widget on top wins both ways) and publishing a TextInput node
//              and keeping its selection (in characters) where the kit can read and set it;
//              a secondary press on it moves its cursor as a primary press would
//   combo      a ComboBox over texts, each a selectable row
//   selectable a row of a list, highlighted when selected, that clicks
//   ComboBox   a combo box whose list is the caller's: the box shows a text and an icon at
//              its right end; a click opens the list below it, as wide as the box and
//              scrolling past the list height, where the caller's contents run. A click in
//              the list closes it once the contents ran (unless close_on_click is off); a
//              press outside it or Escape closes it too
#pragma once

#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "vask/toolkit/text.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_toolkit {

Response label(Ui& ui, std::string_view text);
Response heading(Ui& ui, std::string_view text);
Response button(Ui& ui, std::string_view text);
// Edits `text` in place; changed() when it did. hint shows in an empty field; the node's
// label is `label`, or the hint when that is empty. The text sits inside the spacing's
// text_edit_margin when set (each side its own), else inside button_padding, in the style's
// body font. Typing, pasting or a longer text keeps the first max_chars characters.
Response text_edit_singleline(Ui& ui, std::string& text, std::string_view hint = {},
                              std::optional<Id> id = {}, std::string_view label = {},
                              size_t max_chars = std::numeric_limits<size_t>::max());
// A combo: `selected` indexes `choices`; changed() when the choice changed.
Response combo(Ui& ui, Id id, std::string_view label, size_t& selected,
               const std::vector<std::string>& choices);
void separator(Ui& ui);
// Whether `key` was pressed, with exactly `mods`, while `r` has the keyboard and is enabled: a
// focused control is worked from the keyboard. The press (and the text it types) is taken.
bool focused_press(Ui& ui, const Response& r, Key key, Modifiers mods = {});

// Plain text takes the Button text style; rich text keeps its sections' fonts.
using ButtonText = std::variant<std::string, LayoutJob>;

class Button {
 public:
  explicit Button(ButtonText text) : text_(std::move(text)) {}
  // Every section in this colour (else the state's ink).
  Button& text_color(Color c) { text_color_ = c; return *this; }
  Button& fill(Color c) { fill_ = c; return *this; }
  Button& stroke(Stroke s) { stroke_ = s; return *this; }
  // Off: no fill and no outline in any state.
  Button& frame(bool on) { frame_ = on; return *this; }
  // No vertical padding and no minimum control height.
  Button& small(bool on = true) { small_ = on; return *this; }
  Button& min_size(Vec2 s) { min_size_ = s; return *this; }
  Button& corner_radius(CornerRadius r) { radius_ = r; return *this; }
  // Adds the button under the scope's next automatic id.
  Response show(Ui& ui) const;
  // The text as one string (the sections joined).
  std::string plain_text() const;

 private:
  ButtonText text_;
  std::optional<Color> text_color_, fill_;
  std::optional<Stroke> stroke_;
  std::optional<CornerRadius> radius_;
  bool frame_ = true;
  bool small_ = false;
  Vec2 min_size_;
};

Response selectable(Ui& ui, bool selected, std::string_view text);

class ComboBox {
 public:
  // Paints the icon in its square at the box's right end.
  using IconPainter = std::function<void(Ui& ui, const Rect& icon, const WidgetVisuals& visuals, bool open)>;
  struct Shown {
    Response response;  // the box's
    bool open = false;  // the list showed this pass
    bool elided = false;  // the selected text was too long and ends in "…"
  };

  explicit ComboBox(Id id) : id_(id) {}
  ComboBox& label(std::string text) { label_ = std::move(text); return *this; }  // beside the box
  ComboBox& selected_text(std::string text) { selected_ = std::move(text); return *this; }
  ComboBox& width(float w) { width_ = w; return *this; }  // absent: the style's combo width
  ComboBox& list_height(float h) { list_height_ = h; return *this; }
  ComboBox& icon(IconPainter p) { icon_ = std::move(p); return *this; }
  ComboBox& close_on_click(bool on) { close_on_click_ = on; return *this; }

  Shown show(Ui& ui, FunctionRef<void(Ui&)> contents) const;

  Id popup_id() const { return id_.with("popup"); }
  static bool is_open(const Context& ctx, Id id);
  // The box's height in `ui`: the interact height, or the body text's row with the button's
  // padding when that is taller.
  static float height(const Ui& ui);

 private:
  Id id_;
  std::string label_, selected_;
  std::optional<float> width_;
  float list_height_ = 300;
  IconPainter icon_;
  bool close_on_click_ = true;
};

// A text field's selection in characters: the cursor end and the anchored end (equal for a
// plain cursor).
struct TextSelection {
  size_t primary = 0, secondary = 0;
  bool collapsed() const { return primary == secondary; }
  friend bool operator==(const TextSelection&, const TextSelection&) = default;
};
// The selection a field had when it last held the keyboard; none before it ever did.
std::optional<TextSelection> text_edit_selection(const Context& ctx, Id field);
// Gives the field this selection: at once when it holds the keyboard, else when it next takes it.
void set_text_edit_selection(Context& ctx, Id field, TextSelection selection);

}  // namespace vask_toolkit
