/*
 * Defines the demo's commands and draws its sheet. The constructor builds the registry from
 * catalogue() and takes the keymap from it; act and run_command both run commands through that
 * registry, on the one public `state` that canvas also reads and changes. begin_frame stores the
 * frame number, canvas saves its rectangle with that number, and screen_at compares the two, so
 * begin_frame has to run before canvas in a frame. canvas and screen_at share view_of, which keeps
 * a drawn point and an asked-for point in the same place.
 */
#include "vask/gallery/demo.hpp"

#include <cmath>

#include <fmt/format.h>

#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_gallery {

using vask_base::Node;
using vask_commands::menu::Def;
using vask_commands::menu::MenuDef;
using vask_commands::registry::ActResult;
using vask_commands::registry::Call;
using vask_commands::registry::Caller;
using vask_commands::registry::CommandSpec;
using vask_commands::registry::Effect;
using vask_commands::registry::Failure;
using vask_commands::registry::Registry;
using namespace vask_toolkit;

namespace {

// The ids here are the ones layout() names, so renaming a command means changing both. An action
// may take the call and return a reply or failure, or take just the state.
Registry<DemoState> catalogue() {
  std::vector<CommandSpec<DemoState>> specs;
  specs.push_back(CommandSpec<DemoState>{.id = "demo.press", .label = "Count a Press", .chords = {"Cmd+P"}}.act(
      [](DemoState& s, const Call&) -> ActResult {
        // Counted before the reply is built, so the first press answers with presses = 1.
        ++s.presses;
        return Node::table({{"presses", Node::uinteger(s.presses)}});
      }));
  // Puts back the defaults of DemoState for these four members; the cuts and the dropped files
  // keep their values.
  specs.push_back(CommandSpec<DemoState>{.id = "demo.reset", .label = "Reset the Demo"}.act([](DemoState& s) {
    s.presses = 0;
    s.grid = false;
    s.width = 100;
    s.clicked_mm.reset();
  }));
  specs.push_back(CommandSpec<DemoState>{.id = "view.grid",
                                         .label = "Show Grid",
                                         .chords = {"Cmd+G"},
                                         .checked = [](const DemoState& s, const Node&) { return s.grid; },
                                         .effect = Effect::View}
                      .act([](DemoState& s) { s.grid = !s.grid; }));
  // Sends the sheet to the cutter, as far as a demo does: an agent's call needs a person.
  specs.push_back(CommandSpec<DemoState>{.id = "demo.cut", .label = "Cut the Sheet", .effect = Effect::Machine}.act(
      [](DemoState& s) { ++s.cuts; }));
  // Edit items: while a text field has the keyboard their picks become its own events.
  auto edit = [&](std::string_view id, std::string_view label, std::string_view chord) {
    // Run as a command, the action changes nothing and answers with a failure that names the id,
    // such as "edit.cut acts only in a text field".
    specs.push_back(CommandSpec<DemoState>{.id = id, .label = label, .chords = {chord}, .edits_text = true}.act(
        [](DemoState&, const Call& c) -> ActResult { return Failure{std::string(c.id) + " acts only in a text field"}; }));
  };
  edit("edit.cut", "Cut", "Cmd+X");
  edit("edit.copy", "Copy", "Cmd+C");
  edit("edit.paste", "Paste", "Cmd+V");
  edit("edit.select_all", "Select All", "Cmd+A");
  return Registry<DemoState>(std::move(specs));
}

}  // namespace

// keymap_ is read from registry_, which works because the class declares registry_ first and
// members are built in that order.
Demo::Demo() : registry_(catalogue()), keymap_(registry_.keymap()) {}

std::vector<MenuDef> Demo::layout() const {
  return {
      MenuDef{"Tavelon", {Def::command("demo.reset")}},
      MenuDef{"Edit",
              {Def::command("edit.cut"), Def::command("edit.copy"), Def::command("edit.paste"),
               Def::command("edit.select_all")}},
      MenuDef{"View", {Def::command("view.grid")}},
      MenuDef{"Demo", {Def::command("demo.press"), Def::separator(), Def::command("demo.cut")}},
      MenuDef{"Window", {}},
  };
}

vask_commands::menu::MenuBar Demo::menus(bool typing) const {
  return registry_.menus(state, keymap_, layout(), false, typing);
}

// The result is dropped, so a command that fails here leaves no sign of it; run_command is the way
// to get the reason.
void Demo::act(std::string_view id) { (void)registry_.run_inner(state, id, Node::table(), Caller::Window, false); }

// The variant tells the outcome: a Node is the command's reply, a string is the text of its error.
std::variant<Node, std::string> Demo::run_command(std::string_view id, const Node& params, vask_workflow::Caller caller) {
  auto out = registry_.run_inner(state, id, params, caller, false);
  if (!out.ok()) return out.error().text();
  return out.reply();
}

void Demo::begin_frame(uint64_t frame) { frame_ = frame; }

namespace {

struct SheetView {
  Vec2 centre;
  float scale;  // points per millimetre
};

// Fits 1.1 times the sheet, 220 by 110 mm, into the rectangle and takes the tighter side. For 660
// by 440 points that is min(3, 4) = 3, so the sheet is 600 by 300, with 30 points free at the left
// and right and 70 above and below.
SheetView view_of(const Rect& r) {
  const float scale = std::min(r.width() / static_cast<float>(Demo::kSheetWidth * 1.1),
                               r.height() / static_cast<float>(Demo::kSheetHeight * 1.1));
  return {r.center(), scale};
}

}  // namespace

// A canvas drawn in frame 7 still answers in frame 8, before that frame has drawn it again; from
// frame 9 on the result is empty.
std::optional<Vec2> Demo::screen_at(double x_mm, double y_mm) {
  // Only while the canvas showed in the last frame, with room to click in.
  if (!canvas_rect_ || canvas_frame_ + 1 < frame_) return std::nullopt;
  const Rect& r = *canvas_rect_;
  // Finiteness is tested on its own because NaN and infinity both pass a `<= 22` test as large
  // enough.
  if (!std::isfinite(r.width()) || !std::isfinite(r.height()) || r.width() <= 22 || r.height() <= 22) return std::nullopt;
  const SheetView v = view_of(r);
  // Millimetres count from the sheet's top left corner, the view from its centre, hence the half
  // sheet taken off. At scale 3 and centre (330, 220), point (0, 0) lands at (30, 70). Points off
  // the sheet are mapped too.
  return v.centre + Vec2{static_cast<float>(x_mm - kSheetWidth / 2), static_cast<float>(y_mm - kSheetHeight / 2)} * v.scale;
}

void Demo::canvas(Ui& ui, Vec2 size) {
  Response r = ui.allocate_response(size, Sense::click_only());
  WidgetInfo info = WidgetInfo::labeled(Role::Canvas, ui.is_enabled(), "Gang sheet");
  r.widget_info(info);
  // Saved with this frame's number for screen_at, which has no Ui to ask for the place.
  canvas_rect_ = r.rect;
  canvas_frame_ = frame_;
  const SheetView v = view_of(r.rect);
  const Vec2 half{static_cast<float>(kSheetWidth / 2) * v.scale, static_cast<float>(kSheetHeight / 2) * v.scale};
  Painter p = ui.painter();
  p.rect_filled(r.rect, CornerRadius::same(4), Color::gray(30));
  p.rect_filled(Rect(v.centre - half, v.centre + half), {}, Color::gray(235));
  // Lines at 10 to 190 mm, 19 in all; the sheet's own edges at 0 and 200 get none.
  if (state.grid)
    for (double x = 10; x < kSheetWidth; x += 10) {
      const float sx = v.centre.x - half.x + static_cast<float>(x) * v.scale;
      p.line({{sx, v.centre.y - half.y}, {sx, v.centre.y + half.y}}, Stroke{1, Color::gray(190)});
    }
  // The inverse of screen_at: at scale 3 and centre x 330, a pointer at x 330 gives 100 mm and one
  // at x 0 gives -10 mm, since the margin around the sheet takes clicks too. With no pointer
  // position the last mark stays.
  if (r.clicked())
    if (auto at = ui.ctx().input().pointer()) {
      const Vec2 d = (*at - v.centre) / v.scale;
      state.clicked_mm = std::pair{d.x + kSheetWidth / 2, d.y + kSheetHeight / 2};
    }
  // The mark is kept in millimetres and mapped afresh each frame, so it holds its spot on the
  // sheet when the canvas changes size. Coming after the click, it shows in the same frame.
  if (state.clicked_mm) {
    const Vec2 at = v.centre + Vec2{static_cast<float>(state.clicked_mm->first - kSheetWidth / 2),
                                    static_cast<float>(state.clicked_mm->second - kSheetHeight / 2)} *
                                   v.scale;
    p.circle_filled(at, 5, Color::rgb(0xe8, 0x8a, 0x2c));
  }
}

}  // namespace vask_gallery
