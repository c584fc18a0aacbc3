// vask/toolkit/widgets.hpp: the toolkit's own widgets.
//
//   label      a text, wrapped to the width
//   button     a framed text that clicks
//   text_edit_singleline   ImGui's one-line text edit, taking part in our hit tests (the
//              later widget on top wins both ways) and publishing a TextInput node
//              and keeping its selection (in characters) where the kit can read and set it;
//              a secondary press on it moves its cursor as a primary press would
//   combo      a combo box with its popup of choices
#pragma once

#include <string>
#include <vector>

#include "vask/toolkit/ui.hpp"

namespace vask_toolkit {

Response label(Ui& ui, std::string_view text);
Response heading(Ui& ui, std::string_view text);
Response button(Ui& ui, std::string_view text);
// Edits `text` in place; changed() when it did. hint shows in an empty field.
Response text_edit_singleline(Ui& ui, std::string& text, std::string_view hint = {},
                              std::optional<Id> id = {});
// A combo: `selected` indexes `choices`; changed() when the choice changed.
Response combo(Ui& ui, Id id, std::string_view label, size_t& selected,
               const std::vector<std::string>& choices);
void separator(Ui& ui);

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
