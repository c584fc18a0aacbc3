// vask/toolkit/drag_value.hpp: a number that is dragged sideways or clicked and typed.
//
//   DragValue      the control over a 64-bit value: clamp range, drag speed, texts before
//                  and after the number, decimals shown, and a replaceable formatter and
//                  parser. Built per frame, shown once.
//                  Without a formatter of its own it writes with the style's
//                  number_formatter (format_number unless a scope set another).
//
// The rules: a sideways drag moves the value by speed per point from where the press was,
// rounded to the speed's decimals and clamped. A click (a press without a drag) or a focus
// request starts typing with the whole shown text selected; Up and Down step by the speed
// and show the new value; Enter, or the keyboard going elsewhere, hands the typed text to the
// parser; Escape drops the typing. Typed values are clamped. Text the parser can't read stays
// in the control, outlined in the error colour with the reason as its hover text and
// description, until it is typed again, dropped with Escape or the value is dragged; a
// control told to drop unreadable text drops it at once and keeps the value.
// The control's id is the Ui's next automatic id when show is called.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vask/toolkit/ui.hpp"

namespace vask_toolkit {

using NumberParser = std::function<std::optional<double>(std::string_view text)>;

// Whether the window has the system's keyboard focus this pass (what the platform or the
// test last reported). Typed-field notes are kept only while it does.
bool window_focused(const Context& ctx);

class DragValue {
 public:
  explicit DragValue(double& value) : value_(&value) {}

  DragValue& range(double lo, double hi) { lo_ = lo; hi_ = hi; return *this; }
  DragValue& speed(double s) { speed_ = s; return *this; }
  DragValue& prefix(std::string p) { prefix_ = std::move(p); return *this; }
  DragValue& suffix(std::string s) { suffix_ = std::move(s); return *this; }
  DragValue& min_decimals(size_t n) { min_dec_ = n; return *this; }
  DragValue& max_decimals(size_t n) { max_dec_ = n; return *this; }
  DragValue& custom_formatter(NumberFormatter f) { fmt_ = std::move(f); return *this; }
  DragValue& custom_parser(NumberParser p) { parse_ = std::move(p); return *this; }
  // The accessible label (a form row's label, say).
  DragValue& a11y_label(std::string label) { label_ = std::move(label); return *this; }
  // What may be typed, said after the reason when typed text can't be read.
  DragValue& typed_help(std::string help) { help_ = std::move(help); return *this; }
  // Text the parser can't read is dropped as Escape drops it, without a mark or a reason.
  DragValue& drop_unreadable(bool on = true) { drop_unreadable_ = on; return *this; }
  // What the caller's number type keeps of a new value (a whole number, a 32-bit float):
  // the control shows, describes and reports as changed only what is kept.
  DragValue& stored_as(std::function<double(double)> keep) { keep_ = std::move(keep); return *this; }

  double speed() const { return speed_; }
  // The decimals the formatter is given: the speed's own, widened by two, within the limits.
  DecimalRange decimals() const;

  Response show(Ui& ui);
  // The value of the control `id` changed from outside while it is being typed into (a key
  // step of its row): the typing starts again from the new value, so the field shows it and
  // Enter keeps it.
  static void retype(Context& ctx, Id id);

 private:
  double clamp(double v) const;
  size_t speed_decimals() const;
  double* value_;
  double lo_ = -std::numeric_limits<double>::infinity(), hi_ = std::numeric_limits<double>::infinity();
  double speed_ = 1;
  std::string prefix_, suffix_, label_, help_;
  std::optional<size_t> min_dec_, max_dec_;
  bool drop_unreadable_ = false;
  NumberFormatter fmt_;
  NumberParser parse_;
  std::function<double(double)> keep_;
};

}  // namespace vask_toolkit
