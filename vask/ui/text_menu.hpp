// vask/ui/text_menu.hpp: Cut, Copy, Paste and Select All for the kit's text fields.
//
//   menu            called right after a field is drawn: opens on a secondary click, a long
//                   touch or Shift+F10 (with the keyboard), shows the four rows and applies
//                   the chosen edit to the text, the selection and the clipboard
//   apply           one edit on a buffer and a selection; the text to copy, if any
//   keep_selection  a secondary press moves the field's cursor, so the selection under it is
//                   kept in the context's memory ("vask_text_menu_kept") while the button is
//                   held, beside the last selection acted on ("vask_text_menu_last")
//   shift_f10       this frame holds a press of F10 with Shift held
//
// Selections count characters; vask/base/utf8.hpp turns them into byte offsets.
// Pasting asks the window for the clipboard: its text arrives as a paste event in a later
// frame and goes to the field, which has the keyboard again by then.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "vask/toolkit/widgets.hpp"

namespace vask_ui::text_menu {

using Selection = vask_toolkit::TextSelection;

enum class Edit : uint8_t { Cut, Copy, Paste, SelectAll };

class TextBuffer {
 public:
  virtual ~TextBuffer() = default;
  virtual std::string_view text() const = 0;
  virtual bool is_mutable() const = 0;
  // Deletes the characters [lo, hi); returns the cursor after the deletion.
  virtual size_t delete_char_range(size_t lo, size_t hi) = 0;
};

// A std::string as a buffer, editable or read-only.
class StringBuffer : public TextBuffer {
 public:
  explicit StringBuffer(std::string& s, bool editable = true) : s_(s), editable_(editable) {}
  std::string_view text() const override { return s_; }
  bool is_mutable() const override { return editable_; }
  size_t delete_char_range(size_t lo, size_t hi) override;

 private:
  std::string& s_;
  bool editable_;
};

struct EditOutcome {
  std::optional<std::string> copy;
  Selection selection;
  bool changed = false;
  bool paste = false;
};

Selection clamp(Selection s, size_t count);

EditOutcome apply(TextBuffer& buffer, std::optional<Selection> selection, Edit edit, bool hidden);
bool shift_f10(const vask_toolkit::Context& ctx);

struct Kept {
  std::optional<Selection> act_on;  // the selection the menu acts on
};
Kept keep_selection(vask_toolkit::Ui& ui, const vask_toolkit::Response& field, size_t count);

void menu(vask_toolkit::Ui& ui, vask_toolkit::Response& field, TextBuffer& buffer, bool hidden);

}  // namespace vask_ui::text_menu
