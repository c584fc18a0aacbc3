// Input synthesis: the pointer, touch, key and text sequences of the steps, each moved on
// by one phase a frame, watching the previous frame's interaction state.
#include <cmath>

#include <fmt/format.h>

#include "vask/base/number.hpp"
#include "vask/ui/expr.hpp"
#include "vask/workflow/driver.hpp"

namespace vask_workflow::driver {

namespace {

using vask_toolkit::Key;
using vask_toolkit::PointerButton;
namespace ev = vask_toolkit::event;

std::string point_text(Vec2 p) { return fmt::format("[{:.1f} {:.1f}]", p.x, p.y); }

float distance(Vec2 a, Vec2 b) { return (a - b).length(); }

// What the fields' number language makes of a typed text: arithmetic, changes relative to the
// value before (+5), a unit after the number or a length in millimetres.
std::optional<double> typed_number(std::string_view text, std::optional<double> before) {
  // With no number before, a relative change counts from 0.
  const double current = before.value_or(0);
  namespace expr = vask_ui::expr;
  // The kinds are tried in order and the first that reads the text wins: a plain number, then a
  // percentage, then a length.
  for (const expr::NumberKind& kind : {expr::NumberKind{expr::UnitText{}}, expr::NumberKind{expr::UnitText{"%"}},
                                       expr::NumberKind{expr::LengthMm{1}}})
    if (auto v = expr::read_kind(text, kind, true, current)) return v;
  return std::nullopt;
}

}  // namespace

void Workflow::move_pointer(Frame& f, Vec2 p) { add(f, ev::PointerMoved{p}); }

// The toolkit takes the frame's modifier state with the frame's input.
void Workflow::set_modifiers(Frame& f, Modifiers m) { f.raw.modifiers = m; }

// Acts in phase 0 only, so a caller can run it every frame. What it stores in held_modifiers_ goes
// out again with the button events of the click or drag that follows.
void Workflow::hold_modifiers(Frame& f, Modifiers m) {
  if (phase_ != 0 || !m.any()) return;
  held_modifiers_ = m;
  set_modifiers(f, m);
}

// Does nothing when none are held, so the frame's modifier state is left as it is.
void Workflow::let_go_of_modifiers(Frame& f) {
  if (!held_modifiers_.any()) return;
  held_modifiers_ = {};
  set_modifiers(f, {});
}

bool Workflow::hovered(Frame& f, const Control& c) const {
  auto id = f.ctx.hovered_id();
  return id && id->value() == c.id;
}

// Gives one name at most; it is empty when nothing is hovered or the hovered widget isn't among
// the frame's controls.
std::vector<std::string> Workflow::hovered_names(Frame& f) const {
  std::vector<std::string> out;
  auto id = f.ctx.hovered_id();
  if (!id) return out;
  for (const auto& c : f.controls)
    if (c.id == id->value()) {
      out.push_back(tree::describe(c));
      break;
    }
  return out;
}

// Called once a frame until the step passes or fails. Phase 0 moves the pointer, phase 1 waits
// until it rests on the control, and from phase 2 on pointer_click has the step to itself. Without
// a point in at, the control's centre is aimed for, worked out anew on each call.
void Workflow::click_through(Frame& f, const Control& c, std::optional<Vec2> at, PointerButton button, int clicks) {
  if (!c.rect) {
    fail(fmt::format("{} has no place on screen", vask_base::quoted(c.name)));
    return;
  }
  const Vec2 target = at ? *at : c.rect->center();
  // Nothing is judged in this frame: the toolkit can only tell what is under the pointer once it
  // has taken the move.
  if (phase_ == 0) {
    move_pointer(f, target);
    phase_ = 1;
    phase_count_ = 0;
    steady_ = 0;
    pointer_at_ = target;
    target_ = c;
    return;
  }
  // The button is already down, so the rest of the click stays at pointer_at_, even if the control
  // has moved since.
  if (phase_ >= 2) {
    pointer_click(f, button, clicks, pointer_at_, c);
    return;
  }
  const bool under = tree::under_pointer(f.ctx, c);
  const bool hov = under && hovered(f, c);
  const float d = distance(pointer_at_, target);
  // The press needs a frame before it in which the control was hovered and had moved less than
  // half a point. For a control at rest: move, then steady_ becomes 1, then the press. If it
  // shifts by 3 points in that third frame, d is 3, steady_ falls back to 0 and the pointer
  // follows, so the press comes two frames later.
  if (steady_ > 0 && hov && d < 0.5f) {
    pointer_click(f, button, clicks, pointer_at_, c);
  } else if (hov) {
    move_pointer(f, target);
    steady_ = d < 0.5f ? static_cast<uint8_t>(steady_ + 1) : 0;
    // Under the pointer, but something else has the hover: the pointer is kept there until the
    // patience runs out.
    pointer_at_ = target;
  } else if (under) {
    move_pointer(f, target);
    steady_ = 0;
    if (patience_out())
      fail(fmt::format("{} stayed over {} at {}", tree::debug_list(hovered_names(f)), vask_base::quoted(c.name), point_text(target)));
  } else if (at) {
    // A point given by the caller is waited for as it is; no scrolling is asked for.
    move_pointer(f, target);
    steady_ = 0;
    if (patience_out()) fail(fmt::format("something else stayed over {} at {}", vask_base::quoted(c.name), point_text(target)));
  } else if (phase_count_ >= 8) {
    // The control's own centre isn't over it even after eight frames of scrolling and moving.
    fail(fmt::format("{} is on screen at {} but the pointer there is over {}", vask_base::quoted(c.name), point_text(target),
                     tree::debug_list(hovered_names(f))));
  } else {
    // Scrolling is asked for once, in the first of these frames; in the others the pointer follows
    // the centre as the control comes into view.
    if (phase_count_ == 0)
      add(f, ev::A11y{vask_toolkit::Id(c.id), vask_toolkit::A11yAction::ScrollIntoView, {}});
    move_pointer(f, target);
    ++phase_count_;
    steady_ = 0;
  }
}

// One frame for each change of the button. A double click runs: press with phase_count_ 1; release
// and second press in one frame with phase_count_ 2; last release; then the check that the toolkit
// took it. Callers see from phase_ 2 that the press has been sent.
void Workflow::pointer_click(Frame& f, PointerButton button, int clicks, Vec2 at, const Control& c) {
  if (phase_ <= 1) {
    // The phase stays as it is, so the press is tried again in the next frame.
    if (pressed_too_soon()) return;
    move_pointer(f, at);
    add(f, ev::PointerButton{at, button, true, held_modifiers_});
    phase_ = 2;
    phase_count_ = 1;
    pointer_at_ = at;
    return;
  }
  if (phase_ == 2) {
    add(f, ev::PointerButton{at, button, false, held_modifiers_});
    if (phase_count_ < clicks) {
      add(f, ev::PointerButton{at, button, true, held_modifiers_});
      ++phase_count_;
    } else {
      // The time is taken at the last release, not at the press.
      last_press_ = now();
      phase_ = 3;
    }
    return;
  }
  // Phase 3: the toolkit has now seen the release and can say whether it made a click of it.
  if (!f.ctx.any_click()) {
    // Whole seconds count: at 9.9 s the click is still tried again, at 10.0 s the step fails.
    if (std::floor(elapsed()) < 10) {
      ++retries_;
      report_.push_back(fmt::format("      (the toolkit took no click from {}; clicked it again, {} time{})",
                                    vask_base::quoted(c.name), retries_, retries_ == 1 ? "" : "s"));
      // Starts over from the pointer move, so the control must be found hovered and steady again
      // before the next press.
      phase_ = 0;
    } else {
      fail(fmt::format("the toolkit took no click from {} in {} tries over 10 s", vask_base::quoted(c.name), retries_ + 1));
    }
    return;
  }
  // Only after the click was taken, so that the press, the release and the frame judging them all
  // have the modifiers.
  let_go_of_modifiers(f);
  if (retries_ == 0) pass("");
  else if (retries_ == 1) pass("clicked again: the first click didn't take");
  else pass(fmt::format("clicked again: the first {} clicks didn't take", retries_));
}

// A finger's touch goes out together with the primary button's events. A quick tap puts press and
// release into one frame, the other kind into two frames; the step passes in the frame after the
// release.
void Workflow::tap(Frame& f, bool quick, Vec2 at) {
  if (phase_ >= 3) {
    pass("");
    return;
  }
  if (phase_ <= 1) {
    if (pressed_too_soon()) return;
    add(f, ev::Touch{0, vask_toolkit::TouchPhase::Start, at, 0});
    move_pointer(f, at);
    add(f, ev::PointerButton{at, PointerButton::Primary, true, {}});
    if (!quick) {
      // The release goes to this point, whatever at is in the next frame.
      phase_ = 2;
      pointer_at_ = at;
      return;
    }
    add(f, ev::Touch{0, vask_toolkit::TouchPhase::End, at, 0});
    add(f, ev::PointerButton{at, PointerButton::Primary, false, {}});
    // A lifted finger leaves no pointer behind to hover over things.
    add(f, ev::PointerGone{});
  } else {
    add(f, ev::Touch{0, vask_toolkit::TouchPhase::End, pointer_at_, 0});
    add(f, ev::PointerButton{pointer_at_, PointerButton::Primary, false, {}});
    add(f, ev::PointerGone{});
  }
  last_press_ = now();
  phase_ = 3;
}

// Shared by both drags. It asks only that the target is under the pointer, not that it is hovered
// or steady as for a click. The phase_count_ set to 0 here is what the drags count their moves
// from.
void Workflow::press_when_over(Frame& f, const Control& target, Vec2 at, std::string_view what) {
  if (tree::under_pointer(f.ctx, target)) {
    add(f, ev::PointerButton{at, PointerButton::Primary, true, held_modifiers_});
    phase_ = 2;
    phase_count_ = 0;
  } else {
    move_pointer(f, at);
    if (patience_out()) fail(fmt::format("something else stayed over {}", what));
  }
}

// Moves to the start, presses, takes eight even moves to the end, and then releases in a frame of
// its own or keeps the button down.
void Workflow::drag(Frame& f, const Control& canvas, bool hold, Vec2 from, Vec2 to) {
  switch (phase_) {
    case 0:
      move_pointer(f, from);
      phase_ = 1;
      steady_ = 0;
      pointer_at_ = from;
      return;
    case 1:
      press_when_over(f, canvas, from, fmt::format("the canvas at {}", point_text(from)));
      return;
    case 2:
      if (phase_count_ <= 7) {
        ++phase_count_;
        // The count runs from 1 to 8, so the last move lands on the end exactly: from x 100 to 180
        // the pointer goes to 110, 120 and so on up to 180.
        pointer_at_ = from + (to - from) * (static_cast<float>(phase_count_) / 8);
        move_pointer(f, pointer_at_);
        return;
      }
      if (hold) {
        // No release is sent: the button stays down after the step, with the place it is held at
        // kept in held_at_.
        held_ = true;
        held_at_ = to;
        pass("held");
      } else {
        add(f, ev::PointerButton{to, PointerButton::Primary, false, held_modifiers_});
        phase_ = 3;
      }
      return;
    default:
      // A frame after the release, which still had to carry the modifiers.
      let_go_of_modifiers(f);
      pass("");
  }
}

void Workflow::drag_control(Frame& f, const Control& c, const script::step::DragControl& s) {
  if (!c.rect) {
    fail(fmt::format("{} has no place on screen", vask_base::quoted(c.name)));
    return;
  }
  const Vec2 m = c.rect->center();
  using How = script::step::DragControl::How;
  switch (phase_) {
    // The end is worked out once, before the press, and kept in drag_end_: the drag itself can
    // move the controls it is derived from.
    case 0: {
      Vec2 end;
      if (s.how == How::To) {
        auto at = f.app.screen_at(s.to.x, s.to.y);
        if (!at) {
          fail("this app has no canvas to drag to");
          return;
        }
        end = *at;
      } else if (s.how == How::By) {
        end = m + Vec2{s.dx, s.dy};
      } else {
        auto far = tree::find(f.controls, c.name + ", far end");
        if (!far || !far->rect) {
          fail(fmt::format("{} has no far end to turn round", vask_base::quoted(c.name)));
          return;
        }
        // The control turns about the midpoint between it and its far end. The degrees give the
        // direction it ends up in, from +x towards +y, not an amount added to the present one.
        // With centres at (100, 100) and (300, 100) the pivot is (200, 100) and r is 100, so 90
        // degrees ends at (200, 200).
        const Vec2 pivot = (m + far->rect->center()) / 2;
        const double r = distance(m, pivot);
        const double theta = s.degrees * M_PI / 180;
        end = pivot + Vec2{static_cast<float>(r * std::cos(theta)), static_cast<float>(r * std::sin(theta))};
      }
      drag_end_ = end;
      dragged_ = c;
      move_pointer(f, m);
      phase_ = 1;
      steady_ = 0;
      pointer_at_ = m;
      return;
    }
    case 1:
      press_when_over(f, c, m, vask_base::quoted(c.name));
      return;
    case 2: {
      // Set in phase 0, which has to have run before this.
      const Vec2 end = *drag_end_;
      // Ten moves, from a tenth of the way to the whole of it.
      if (phase_count_ <= 9) {
        pointer_at_ = m + (end - m) * (static_cast<float>(phase_count_ + 1) / 10);
        move_pointer(f, pointer_at_);
        ++phase_count_;
        return;
      }
      if (s.hold) {
        held_ = true;
        held_at_ = end;
        dragged_.reset();
        pass("held");
      } else {
        add(f, ev::PointerButton{end, PointerButton::Primary, false, held_modifiers_});
        phase_ = 3;
      }
      return;
    }
    default:
      dragged_.reset();
      drag_end_.reset();
      pass("");
  }
}

// Phases 0 to 2 click the field, 3 waits for its editor, 3 and 4 select everything, 5 types, 6
// confirms, and kCheckSet compares the result. Drop-downs, and sliders without a value box, leave
// this path early but end in the same check.
void Workflow::set_field(Frame& f, const script::step::Set& s) {
  if (phase_ == kCheckSet) {
    check_set(f, s);
    return;
  }
  // From the press on, the field found first is kept, so a changing screen can't switch the step
  // to another one. The phase is tested too because click_through fills target_ already in phase
  // 0.
  const bool found_before = target_ && phase_ >= 2;
  auto field = found_before ? target_ : tree::set_target(f.controls, s.label);
  if (!field) {
    if (patience_out()) fail(fmt::format("no field after a label {}", vask_base::quoted(s.label)));
    return;
  }
  if (!found_before) {
    set_field_ = field->id;
    // Not read again after the press: a typed +5 on a field at 20 is checked against 25, which
    // needs the 20 from before the edit.
    set_before_ = field->number;
  }
  if (field->role == vask_toolkit::Role::ComboBox) {
    pick_item(f, *field, s);
    return;
  }
  if (field->role == vask_toolkit::Role::Slider && !found_before) {
    // A click on the rail would set the value under the pointer: the value is typed into the
    // slider's value box, or handed to the slider itself when it shows none.
    // The box shows the number as typed (in its own units), so the box is what is checked.
    if (auto box = tree::value_box(f.controls, *field)) {
      field = box;
      set_field_ = box->id;
      set_before_ = box->number;
    } else {
      // Tells check_set to look at the slider itself.
      slider_ = field->id;
      add(f, ev::A11y{vask_toolkit::Id(field->id), vask_toolkit::A11yAction::SetValue, s.value});
      phase_ = kCheckSet;
      return;
    }
  }
  switch (phase_) {
    case 0:
    case 1:
    case 2:
      // As soon as the release sets phase 3, the switch goes on below, so pointer_click's own
      // check, with its retry and its pass, isn't reached for a field.
      click_through(f, *field, std::nullopt, PointerButton::Primary, 1);
      if (phase_ >= 2) target_ = field;
      return;
    case 3:
      // A text editor, not just any widget: a canvas takes the keyboard on a click too, and
      // Cmd+A there selects everything on it.
      if (f.ctx.text_field_has_keyboard()) {
        set_modifiers(f, Modifiers::cmd());
        add(f, ev::Key{Key::A, true, false, Modifiers::cmd()});
        phase_ = 4;
      } else if (patience_out()) {
        fail(fmt::format("clicking the {} field didn't start editing it", vask_base::quoted(s.label)));
      }
      return;
    case 4:
      // The key goes up with the modifier still on it, and the modifier is cleared before the text
      // is sent in the next frame.
      add(f, ev::Key{Key::A, false, false, Modifiers::cmd()});
      set_modifiers(f, {});
      phase_ = 5;
      return;
    case 5:
      // No text replaces nothing: the selection is deleted instead.
      if (s.value.empty()) {
        add(f, ev::Key{Key::Backspace, true, false, {}});
        add(f, ev::Key{Key::Backspace, false, false, {}});
      } else {
        add(f, ev::Text{s.value});
      }
      phase_ = 6;
      return;
    default:
      // Enter confirms a single-line field; in a multiline one it would add a line to the text.
      if (field->role != vask_toolkit::Role::MultilineTextInput) {
        add(f, ev::Key{Key::Enter, true, false, {}});
        add(f, ev::Key{Key::Enter, false, false, {}});
      }
      phase_ = kCheckSet;
  }
}

// A drop-down: its list is opened by a click and the named item picked from it.
void Workflow::pick_item(Frame& f, const Control& box, const script::step::Set& s) {
  // As in set_field, the click is left at phase 3; from there each frame looks for the open list.
  if (phase_ <= 2) {
    click_through(f, box, std::nullopt, PointerButton::Primary, 1);
    if (phase_ >= 2) target_ = box;
    return;
  }
  const std::string key = tree::plain(s.value);
  std::vector<std::string> offered;
  for (const auto& c : f.controls) {
    // An option without a place on screen is neither picked nor named among the items.
    if (c.role != vask_toolkit::Role::ListBoxOption || !c.rect) continue;
    if (c.name == key) {
      // Picked by an accessibility action, so the pointer needn't reach the item.
      add(f, ev::A11y{vask_toolkit::Id(c.id), vask_toolkit::A11yAction::Click, {}});
      phase_ = kCheckSet;
      return;
    }
    offered.push_back(c.name);
  }
  if (!offered.empty()) {
    // The list is open without the item: it is closed again and the step fails naming the items.
    add(f, ev::Key{Key::Escape, true, false, {}});
    add(f, ev::Key{Key::Escape, false, false, {}});
    fail(fmt::format("{} offers no {}; its items are {}", vask_base::quoted(s.label), vask_base::quoted(s.value),
                     tree::debug_list(offered)));
  } else if (patience_out()) {
    fail(fmt::format("clicking {} didn't open its list", vask_base::quoted(s.label)));
  }
}

namespace {

// The decimals a number is shown with: "12" 0, "120.40" 2.
int shown_decimals(std::string_view text) {
  const size_t dot = text.find_first_of(".,");
  if (dot == std::string_view::npos) return 0;
  int n = 0;
  // Stops at the first character that isn't a digit, so a unit doesn't count: "120.40 mm" gives 2.
  for (size_t i = dot + 1; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) ++n;
  return n;
}

}  // namespace

// Once set, the control holds what it was given: the text, the item, or the number the
// field's own number language makes of the text (relative to the value before the step).
void Workflow::check_set(Frame& f, const script::step::Set& s) {
  const uint64_t id = slider_ ? *slider_ : set_field_.value_or(0);
  const Control* held = nullptr;
  for (const auto& c : f.controls)
    if (c.id == id) held = &c;
  std::string shown;
  bool ok = false;
  if (held && (held->role == vask_toolkit::Role::Slider || held->role == vask_toolkit::Role::SpinButton) && held->number) {
    shown = vask_base::fmt_f64(*held->number);
    // Empty when the text doesn't read as a number; the step then can't pass and fails once the
    // patience is out.
    const std::optional<double> wanted = typed_number(s.value, set_before_);
    // A slider holds the number itself; a number field as far as it shows it.
    const double within = held->role == vask_toolkit::Role::Slider
                              ? 1e-6
                              : std::max(1e-6, std::pow(10.0, -shown_decimals(held->value.value_or(""))));
    // A field showing "120.40" may be off by 0.01: with 120.404 asked for and 120.4 held, the
    // difference of 0.004 passes. A field showing "12" may be off by 1.
    ok = wanted && std::fabs(*held->number - *wanted) <= within;
  } else if (held) {
    shown = held->value.value_or("");
    ok = tree::plain(shown) == tree::plain(s.value);
  }
  if (ok) {
    pass("");
    return;
  }
  // A mismatch isn't final at first: the control may take the value some frames later.
  if (!patience_out()) return;
  fail(fmt::format("the field after {} holds {}, not {}", vask_base::quoted(s.label), vask_base::quoted(shown),
                   vask_base::quoted(s.value)));
}

// Two frames: the press with its modifiers, then the release and the clearing of both.
void Workflow::key_step(Frame& f, const script::step::KeyPress& k) {
  Modifiers mods = k.modifiers;
#ifndef __APPLE__
  // Off the Mac the window shows the command modifier as Ctrl and the person presses Ctrl for
  // it: a script's Ctrl+C is that chord (the text field's copy), not Super+C.
  if (mods.ctrl && !mods.command) {
    mods.ctrl = false;
    mods.command = mods.mac_cmd = true;
  }
#endif
  if (phase_ == 0) {
    held_modifiers_ = mods;
    set_modifiers(f, mods);
    // A clipboard chord goes out as its event in place of the key press. An empty list still
    // counts as handled, so pasting from an empty clipboard sends no press either.
    if (auto events = clipboard_events(k.key, mods)) {
      for (auto& e : *events) add(f, std::move(e));
    } else if (!platform_.key_equivalent(k.key, mods)) {
      // Not a menu's key equivalent: the press goes to the window.
      add(f, ev::Key{k.key, true, false, mods});
    }
    phase_ = 3;
    return;
  }
  add(f, ev::Key{k.key, false, false, mods});
  set_modifiers(f, {});
  held_modifiers_ = {};
  pass("");
}

// No value means the chord isn't a clipboard one and is handled as a key. Alt or Shift rules it
// out, so Cmd+Shift+V is no paste here.
std::optional<std::vector<vask_toolkit::Event>> Workflow::clipboard_events(Key key, Modifiers m) {
  if (!m.command || m.alt || m.shift) return std::nullopt;
  if (key == Key::C) return std::vector<vask_toolkit::Event>{ev::Copy{}};
  if (key == Key::X) return std::vector<vask_toolkit::Event>{ev::Cut{}};
  if (key != Key::V) return std::nullopt;
  std::string text = platform_.clipboard_text().value_or("");
  std::string clean;
  clean.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // Windows line ends become single newlines: the \r is dropped only right before a \n, and a
    // lone one stays.
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    clean += text[i];
  }
  if (clean.empty()) return std::vector<vask_toolkit::Event>{};
  return std::vector<vask_toolkit::Event>{ev::Paste{std::move(clean)}};
}

}  // namespace vask_workflow::driver
