// vask/toolkit/widgets.hpp: the toolkit's own widgets.
//
//   label      a text, wrapped to the width
//   button     a framed text that clicks
//   text_edit_singleline   ImGui's one-line text edit, taking part in our hit tests (the
//              later widget on top wins both ways) and publishing a TextInput node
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

}  // namespace vask_toolkit
