// vask/ui/value_focus.hpp: what every typed number field of the kit shares.
//
//   add_number         draws a configured drag-value control with a formatter and parser
//                      wrapped so that a field keeps the exact value behind its rounded text:
//                      focusing and leaving, or Enter on the unchanged text, keeps the value
//   add_plain_number   the same with the style's number formatter and parse_number
//   note_value_focus   names the form field that has the keyboard ("vask_value_focus")
//   note_numeric_edit  keeps a note while a unit is being typed after a number in a numeric
//                      text editor ("vask_numeric_edit"), so that it is not submitted early
//
// All state is the context's temporary data, found again by ids; UI thread only.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vask/toolkit/drag_value.hpp"

namespace vask_ui::value_focus {

// One per field, under the field id with the salt "vask_number_shown".
struct Shown {
  std::optional<double> parsed;  // what the parser last read from a text other than `text`
  std::string text;              // what the formatter made of `value`
  double value = 0;              // the exact value `text` was made from
  uint64_t pass = 0;             // when written or last kept alive
};

// One per context.
struct NumericEdit {
  std::string text;
  vask_toolkit::Id editor;
  double time = 0;  // input clock when the text last changed
  uint64_t pass = 0;
};

vask_toolkit::Id shown_key(vask_toolkit::Id field);
vask_toolkit::Id value_focus_key();
vask_toolkit::Id numeric_edit_key();

vask_toolkit::Response add_number(vask_toolkit::Ui& ui, vask_toolkit::DragValue control,
                                  vask_toolkit::NumberFormatter format, vask_toolkit::NumberParser parse);
vask_toolkit::Response add_plain_number(vask_toolkit::Ui& ui, vask_toolkit::DragValue control);

void note_value_focus(vask_toolkit::Context& ctx, const vask_toolkit::Response& response);
// The form field named by the value-focus note, if any field ever had the keyboard.
std::optional<vask_toolkit::Id> value_focus(const vask_toolkit::Context& ctx);

// `text` is the editor's text (none: the note's own); `changed` the response's changed bit of
// this frame; `stop` the installed Expressions' completion answer.
void note_numeric_edit(vask_toolkit::Ui& ui, const vask_toolkit::Response& editor,
                       std::optional<std::string_view> text, bool changed, bool stop);
std::optional<NumericEdit> numeric_edit(const vask_toolkit::Context& ctx);

}  // namespace vask_ui::value_focus
