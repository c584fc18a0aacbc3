// The input hook before each frame and the glue to the command registry: menu bar, the
// three ways of running a command, the key-command filter and the chord dispatch.
#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/commands/catalogue.hpp"
#include "vask/base/utf8.hpp"
#include "vask/mac/menu_bar.hpp"
#include "vask/product/text.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/driver.hpp"
#include "vask/workflow/window_platform.hpp"

namespace corvel_gui::app {

namespace reg = vask_commands::registry;
using vask_base::Node;
using vask_commands::keys::Chord;
using vask_commands::menu::Pick;

namespace {

// Works in place and goes down into submenus, so an item marked `edits_text` loses its reason at
// whatever depth it sits. Other items keep theirs.
void free_text_edits(std::vector<vask_commands::menu::Entry>& entries) {
  for (auto& e : entries) {
    if (auto* item = std::get_if<vask_commands::menu::MenuItem>(&e.item); item && item->edits_text) item->reason.reset();
    if (auto* sub = std::get_if<vask_commands::menu::Menu>(&e.item)) free_text_edits(sub->entries);
  }
}

}  // namespace

// Decides two things at once: `menu_bar` blocks its entries and `run_chords` runs nothing while
// this holds. A new dialog or sheet that should hold the commands back has to be added to this
// list.
bool App::modal_open() const {
  return updates_open || about_open || setup || wizard || after_update_open || prefs_open || command_search.open ||
         dialogs.open();
}

vask_commands::menu::MenuBar App::menu_bar(vask_toolkit::Context& ctx, bool native) const {
  const bool typing = ctx.text_field_has_keyboard();
  vask_commands::menu::MenuBar bar =
      commands::REGISTRY().menus(*this, keymap, commands::layout(*this, native), false, typing);
  // Must come before the pass over the text-editing items: while a field has the keyboard, that
  // pass also clears a reason this call gave them.
  if (modal_open()) bar.block_because(typing, {"app.check_updates", "app.quit"}, vask_commands::menu::kFinishDialog);
  // Undo and Redo belong to the focused field then: the sheet's empty history doesn't grey them.
  if (typing)
    for (auto& menu : bar.menus) free_text_edits(menu.entries);
  return bar;
}

void App::act(std::string_view id) { act_with(id, Node::table()); }

// `act` and `pick` both end here. The id is noted before the command runs, so `last_asked` names
// the command even when it is refused or fails.
void App::act_with(std::string_view id, const Node& params) {
  last_asked = std::string(id);
  // The command reports through the status and problem lines; its reply is not needed.
  (void)commands::REGISTRY().run_inner(*this, id, params, reg::Caller::Window, false);
}

void App::pick(const Pick& p) { act_with(p.command, p.params); }

// Gives the id back when this chord may run the command right now, else nothing; an unknown id
// counts as not allowed. `run_chords` uses it as the yes-or-no test for each candidate.
std::optional<std::string> App::key_command(const Chord& chord, std::string_view id, bool typing) const {
  const auto& specs = commands::REGISTRY().specs();
  const auto it = std::find_if(specs.begin(), specs.end(), [&](const auto& s) { return s.id == id; });
  if (it == specs.end()) return std::nullopt;
  if (it->params.needs_values()) return std::nullopt;  // a chord carries no values
  // `enabled` answers with a value when the command can't run, so a value here means no. A command
  // without that function is taken as available.
  if (it->enabled && it->enabled(*this)) return std::nullopt;
  // Outside a text field nothing more is asked. While typing, the chord must hold Command and not
  // be one that reaches the field, and the command must neither be blocked by typing nor edit
  // text.
  if (!typing) return std::string(id);
  // Undo and Redo chords are the focused field's own.
  if (chord.reaches_field() || it->typing_blocks || it->edits_text || !chord.cmd) return std::nullopt;
  return std::string(id);
}

std::optional<std::string> chord_command(const Chord& pressed, const std::optional<std::string>& exact,
                                         std::span<const KeyedCommand> commands,
                                         const std::function<bool(std::string_view)>& allowed) {
  std::optional<std::string> found;
  // An exact binding that isn't allowed now doesn't end the search: the looser matches below still
  // get their turn.
  if (exact && allowed(*exact)) found = exact;
  if (!found) {
    const vask_commands::keys::Modifiers held = pressed.modifiers();
    // Starts below zero so that a binding without modifiers, whose count is 0, can still win.
    int best = -1;
    for (const KeyedCommand& c : commands) {
      for (const Chord& bound : c.chords) {
        if (bound.key != pressed.key) continue;
        const vask_commands::keys::Modifiers need = bound.modifiers();
        // Equal modifiers are the exact case, settled above; taking them here would go round that
        // decision.
        if (need == held) continue;
        const bool flags[4][3] = {{need.cmd, held.cmd, c.loose.cmd},
                                  {need.ctrl, held.ctrl, c.loose.ctrl},
                                  {need.alt, held.alt, c.loose.alt},
                                  {need.shift, held.shift, c.loose.shift}};
        bool fits = true;
        int count = 0;
        for (const auto& f : flags) {
          if (f[0] && !f[1]) fits = false;            // required but not held
          if (f[1] && !f[0] && !f[2]) fits = false;   // held, not in the chord, not tolerated
          count += f[0];
        }
        // The binding needing most modifiers wins, and the earlier command wins a tie. With
        // Command+Shift+K pressed, K (tolerating both) counts 0 and Command+K (tolerating Shift)
        // counts 1, so the second is found.
        if (!fits || count <= best || !allowed(c.id)) continue;
        best = count;
        found = std::string(c.id);
      }
    }
  }
  // Tested last so it covers exact and loose matches alike; the chord then runs nothing, not the
  // next best command.
  if (found && *found == "app.quit") return std::nullopt;  // quitting takes the menu or the close button
  return found;
}

// Runs the chords in order and returns the ids it asked for, whether or not the commands
// succeeded. Permission is asked chord by chord, so a command run by one chord can change what the
// next may do.
std::vector<std::string> App::run_chords(vask_toolkit::Context& ctx, const std::vector<Chord>& chords,
                                         const std::function<void(const Chord&)>& consume) {
  std::vector<std::string> ran;
  if (chords.empty() || modal_open()) return ran;
  const bool typing = ctx.text_field_has_keyboard();
  std::vector<KeyedCommand> keyed;
  for (const auto& spec : commands::REGISTRY().specs())
    keyed.push_back({spec.id, commands::loose_for(spec.id), keymap.keys(spec.id)});
  for (const Chord& chord : chords) {
    const std::optional<std::string> exact = keymap.command_in(chord, false, "", {});
    const auto id = chord_command(chord, exact, keyed,
                                  [&](std::string_view c) { return key_command(chord, c, typing).has_value(); });
    if (!id) continue;
    // A Command chord is ours alone: no widget acts on it too.
    if (chord.cmd && consume) consume(chord);
    act(*id);
    ran.push_back(*id);
  }
  return ran;
}

// Picks from the native menu are only queued in `picks` here, not run. The workflow drives first,
// so the keyboard focus read for those picks is the one it leaves.
void App::raw_input_hook(vask_toolkit::Context& ctx, vask_toolkit::RawInput& raw) {
  ctx_ = &ctx;
  vask_mac::mac::sync_menu_bar(menu_bar(ctx, true), ctx);

  if (screenshot) {
    const char* menu = std::getenv("CORVEL_GUI_MENU");
    if (menu && vask_product::text::valid_utf8(menu)) {
      using namespace vask_toolkit::event;
      // Press and release go into one frame as a click on the menu button. The entry is looked up
      // only from frame 9, and without a handle no event is added.
      if (frames_ == 6) {
        if (auto at = vask_ui::registry::latest_handle("app_bar:menu")) {
          raw.events.push_back(PointerMoved{*at});
          raw.events.push_back(PointerButton{*at, vask_toolkit::PointerButton::Primary, true, {}});
          raw.events.push_back(PointerButton{*at, vask_toolkit::PointerButton::Primary, false, {}});
        }
      } else if (frames_ >= 9 && frames_ <= 12) {
        // The pointer shifts by 0, 1, 2 and 3 points over frames 9 to 12, so each frame brings a
        // move to a new place.
        if (auto at = vask_ui::registry::latest_handle(std::string("menu:menu:") + menu))
          raw.events.push_back(PointerMoved{{at->x + static_cast<float>(frames_ - 9), at->y}});
      }
    }
  }

  if (workflow) {
    // Moved out for the length of the call, since `drive` is handed this same App: `workflow` is
    // empty meanwhile and is put back afterwards.
    std::unique_ptr<vask_workflow::driver::Workflow> run = std::move(workflow);
    if (platform_) platform_->take_screenshots();
    run->drive(ctx, raw, *this);
    echo(*run);
    workflow = std::move(run);
  }

  const bool typing = ctx.text_field_has_keyboard();
  std::optional<vask_commands::menu::MenuBar> bar;
  for (Pick& p : vask_mac::mac::take_picked()) {
    if (typing) {
      // Built at the first pick that needs it and reused for the rest of this frame's picks.
      if (!bar) bar = menu_bar(ctx, true);
      // A pick that translates to text field events goes to the field as input and is not queued
      // too, or it would act twice.
      if (auto events = vask_mac::text_field_events(*bar, p)) {
        for (auto& e : *events) raw.events.push_back(std::move(e));
        continue;
      }
    }
    picks.push_back(std::move(p));
  }
}

void App::echo(const vask_workflow::driver::Workflow& run) {
  // The report only grows by whole entries, so only the entries not printed yet are read.
  const std::vector<std::string>& report = run.report();
  for (; echoed_entries < report.size(); ++echoed_entries) {
    const std::string& entry = report[echoed_entries];
    std::string_view rest = entry;
    // Splits an entry into lines, dropping a trailing carriage return and blank lines: "a\r\n\nb"
    // prints "driver: a" and "driver: b".
    while (true) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (!vask_base::trim_white_space(line).empty()) fmt::print("driver: {}\n", line);
      if (end == std::string_view::npos) break;
      rest.remove_prefix(end + 1);
    }
  }
  // The outcome stays set once the run has ended, so `echo_ended` keeps later calls from printing
  // the closing lines again.
  if (run.outcome() != vask_workflow::driver::Outcome::None && !echo_ended) {
    echo_ended = true;
    fmt::print("driver: done{}\n", run.outcome() == vask_workflow::driver::Outcome::Failed ? " (with failures)" : "");
    fmt::print("driver: report {}\n", run.report_path().string());
  }
  std::fflush(stdout);
}

// Unlike `act_with`, this hands the reply back, or the error's text on failure, passes on the
// caller it was given and leaves `last_asked` alone.
std::variant<Node, std::string> App::run_command(std::string_view id, const Node& params,
                                                 vask_workflow::Caller caller) {
  // The command reads its own copy, so it may change whatever `params` refers to while it runs.
  const Node copy = params;
  auto out = commands::REGISTRY().run_inner(*this, id, copy, caller, false);
  if (out.ok()) return out.reply();
  return out.error().text();
}

std::optional<vask_toolkit::Vec2> App::screen_at(double x_mm, double y_mm) {
  // Only where the sheet canvas was drawn last frame, with room inside its rulers.
  const auto& v = canvas.viewport;
  if (tab != Tab::Layout || !canvas.usable() || !(v[2] - v[0] > canvas::kRuler && v[3] - v[1] > canvas::kRuler))
    return std::nullopt;
  // The viewport holds left, top, right and bottom in that order, paired here into the corners the
  // camera maps into.
  const vask_canvas::Vec2d s = canvas.camera.to_screen({{v[0], v[1]}, {v[2], v[3]}}, {x_mm, y_mm});
  return vask_toolkit::Vec2{static_cast<float>(s.x), static_cast<float>(s.y)};
}

// The selection is a single index, so the count is 0 or 1. An index past the end counts as none: 3
// with three placements gives 0.
uint64_t App::selected_count() { return canvas.selection && *canvas.selection < layout.placements.size() ? 1 : 0; }
uint64_t App::piece_count() { return layout.placements.size(); }

}  // namespace corvel_gui::app
