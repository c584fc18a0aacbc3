// The toolbar: printer and media pickers, the workspace switch, the film readout and, at the
// right end, the RIP control (the cut control on the Cut tab). Clicks run commands by id.
#include "gui/panels/toolbar.hpp"

#include <cmath>

#include "gui/app/app.hpp"
#include "gui/panels/display.hpp"
#include "gui/theme/theme.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/swatches.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;

namespace {

std::optional<size_t> selected_entry(const std::vector<corvel_core::paths::ConfigEntry>& list,
                                     const std::optional<std::filesystem::path>& chosen) {
  if (!chosen) return std::nullopt;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].path == *chosen) return i;
  return std::nullopt;
}

// The message when wide, the cancel button, then the progress box at the right end: the
// box stands where the main action comes back when the task ends, so a click meant for
// cancel never lands on "RIP sheet" or "Send cut".
std::optional<std::string> progress_side(tk::Ui& ui, bool compact, std::string_view cancel_label,
                                         std::string_view cancel_id, std::string_view caption,
                                         const tasks::Progress& p) {
  std::optional<std::string> asked;
  const float box = compact ? 150 : 180;
  if (!compact && !p.message.empty()) theme::hint(ui, p.message);
  if (theme::kit_icon_button(ui, "close", cancel_label, cancel_label, std::nullopt).clicked()) asked = cancel_id;
  const tk::Rect at = ui.allocate_space({box, 34});
  auto inner = ui.child(at, tk::Direction::TopDown);
  vask_ui::swatches::progress(inner, caption, p.fraction);
  return asked;
}

constexpr float kTightBelow = 800;  // points of window width
constexpr float kRipWidth = 230;   // room at the right for the RIP control, until measured
constexpr float kFilmWidth = 170;  // room left of it for the film readout, until measured

// The right-to-left groups are laid out left to right in rectangles as wide as they were
// last frame, so each ends at its right edge; a change of width asks for another frame.
float measured(tk::Ui& ui, std::string_view key, float fallback) {
  const auto w = ui.ctx().temp<float>(ui.make_id(key));
  return w ? *w : fallback;
}
void remember(tk::Ui& ui, std::string_view key, float was, float now) {
  now = std::ceil(now);
  if (std::abs(now - was) < 0.5f) return;
  ui.ctx().insert_temp(ui.make_id(key), now);
  ui.ctx().request_repaint();
}

}  // namespace

void App::pickers(tk::Ui& ui, bool compact) {
  ui.spacing_mut().item_spacing.x = 6;
  // In the narrowest bars (the smallest window at a larger interface scale) the pickers go
  // without their captions and narrower (their names stay for scripts), so the workspace tabs
  // keep their room.
  const bool tight = compact && ui.ctx().screen_rect().width() < kTightBelow;
  // The captions stand on the base line of the names in the boxes.
  const auto captioned = [&](std::string_view caption, const std::function<void(tk::Ui&)>& control) {
    if (tight) {
      control(ui);
    } else {
      theme::caption_before(ui, caption, control);
    }
  };
  std::optional<size_t> picked;
  captioned("Printer", [&](tk::Ui& at) {
    const std::string shown = panels::clip(printer ? printer->name : std::string("Choose a printer"), 24);
    picked = theme::dropdown(at, tk::Id::from("printer"), "Printer", shown, panels::picker_names(printers, false),
                             tight ? 150 : compact ? 170 : 200, selected_entry(printers, printer_path));
  });
  if (picked) {
    printer_path = printers[*picked].path;
    load_printer();
    // The media's overrides and open items belong to the printer: read the preset again.
    load_media();
  }
  ui.add_space(4);
  picked.reset();
  captioned("Media", [&](tk::Ui& at) {
    picked = theme::dropdown(at, tk::Id::from("media"), "Media", panels::clip(media.name, 22),
                             panels::picker_names(media_list, true), tight ? 130 : compact ? 150 : 180,
                             selected_entry(media_list, media_path));
  });
  if (picked) {
    media_path = media_list[*picked].path;
    load_media();
  }
}

void App::toolbar(tk::Ui& ui) {
  const bool compact = panels::compact(ui.available_width());
  const tk::Rect all = ui.max_rect();
  const bool film = !compact && printer && !layout.placements.empty();
  std::optional<std::string> asked;

  // The right end first, in rectangles of their own, so the left group stops short of them.
  // The main action's slot is as wide as the widest action any tab shows, so the tabs stay
  // put when the action changes with the tab; the action stands at the slot's right end.
  const float rip_width = measured(ui, "rip-width", kRipWidth);
  float slot = std::max(rip_width, std::ceil(theme::main_action_width(ui, "RIP sheet", "printer")));
  for (const std::optional<uint8_t> transport : {std::optional<uint8_t>{}, std::optional<uint8_t>{0}, std::optional<uint8_t>{5}})
    slot = std::max(slot, std::ceil(theme::main_action_width(ui, panels::cut_action(false, transport).label, "cut")));
  const tk::Rect rip = tk::Rect({all.max.x - rip_width, all.min.y}, all.max);
  auto right = ui.child(rip, tk::Direction::LeftToRight, ui.make_id("rip"));
  right.set_cursor({rip.min.x, rip.center().y - 17});
  rip_control(right, compact);
  remember(ui, "rip-width", rip_width, right.min_rect().max.x - rip.min.x);
  const float slot_left = all.max.x - slot;
  float film_width = 0;
  if (film) {
    film_width = measured(ui, "film-width", kFilmWidth);
    const tk::Rect at = tk::Rect({slot_left - 6 - film_width, all.min.y}, {slot_left - 6, all.max.y});
    auto f = ui.child(at, tk::Direction::LeftToRight, ui.make_id("film"));
    f.spacing_mut().item_spacing.x = 6;
    f.set_cursor({at.min.x, at.center().y - 9});
    const tk::Rect used = f.horizontal([&](tk::Ui& row) {
      const std::string readout = panels::film_readout(layout.sheet_length_mm, printer->roll.film_price_per_m);
      theme::caption_before(row, "Film", [&](tk::Ui& at) { theme::strong_label(at, readout); });
      return row.min_rect();
    });
    ui.interact(used, ui.make_id("film-hover"), tk::Sense::hover())
        .on_hover_text("Film for this sheet at the printer's price per metre. Ink is estimated when you RIP.");
    vask_ui::registry::publish_rect("toolbar:film", used);
    remember(ui, "film-width", film_width, used.max.x - at.min.x);
  }

  const float left_end = slot_left - (film ? 6 + film_width : 0) - 6;
  auto left = ui.child(tk::Rect(all.min, {left_end, all.max.y}), tk::Direction::LeftToRight,
                       ui.make_id("left"));
  left.set_cursor({all.min.x, all.center().y - 13});
  left.horizontal([&](tk::Ui& row) {
    pickers(row, compact);
    row.add_space(10);
    static const char* const kTabs[][4] = {
        {"Layout", "squares_four", "view.workspace.layout"}, {"Proof", "t_shirt", "view.workspace.proof"},
        {"Cut", "cut", "view.workspace.cut"},                {"Inspect PRN", "inspect", "view.workspace.inspect"},
        {"Jobs", "list_bullets", "view.workspace.jobs"}};
    std::vector<theme::Segment> segments;
    for (int i = 0; i < 5; ++i) segments.push_back({kTabs[i][0], compact ? "" : kTabs[i][1], i});
    int current = static_cast<int>(tab);
    if (theme::segmented(row, "Workspace", current, segments) && current >= 0 && current < 5) asked = kTabs[current][2];
  });
  if (asked) act(*asked);
}

void App::rip_control(tk::Ui& ui, bool compact) {
  std::optional<std::string> asked;
  if (tab != Tab::Cut || rip_task) {
    if (rip_task) {
      asked = progress_side(ui, compact, "Cancel the RIP", "rip.cancel", "RIP", rip_task->fraction());
    } else {
      const auto refused = panels::rip_refusal(printer.has_value(), layout.placements.size());
      const tk::Response r = theme::main_action(ui, "RIP sheet", "printer", !refused);
      r.on_hover_text(refused ? *refused : "Write the PRN for PrintExp to the output folder" + key_hint("rip.start"));
      // Not a click pressed as the button came back under the pointer: it was meant for cancel.
      if (r.clicked_deliberately() && !refused) asked = "rip.start";
    }
  } else {
    cut_control(ui, compact);
  }
  if (asked) act(*asked);
}

void App::cut_control(tk::Ui& ui, bool compact) {
  std::optional<std::string> asked;
  if (cut.sending) {
    asked = progress_side(ui, compact, "Cancel the cut", "cut.cancel", "Cut", cut.sending->task.fraction());
  } else {
    const auto* c = std::get_if<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(&cutter);
    std::optional<uint8_t> kind;
    if (c && *c) kind = static_cast<uint8_t>((*c)->transport.kind());
    const panels::CutAction a = panels::cut_action(cut.simulate, kind);
    const auto refused = cut_can_send(a.takes_file);
    const tk::Response r = theme::main_action(ui, a.label, "cut", !refused);
    r.on_hover_text(refused ? *refused : a.hover);
    if (r.clicked_deliberately() && !refused) asked = a.command;
  }
  if (asked) act(*asked);
}

}  // namespace corvel_gui::app
