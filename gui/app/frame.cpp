// One frame of the window, in its fixed order of steps.
#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "vask/mac/window.hpp"
#include "gui/commands/catalogue.hpp"
#include "gui/kit/themes.hpp"
#include "gui/theme/theme.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/command_search.hpp"
#include "vask/ui/container.hpp"
#include "vask/ui/registry.hpp"
#include "vask/workflow/driver.hpp"

namespace corvel_gui::app {

namespace tk = vask_toolkit;

bool App::busy() const {
  return rip_task || chart_task || proof_task || prn_task || cut.working || cut.sending || !thumb_tasks.empty() ||
         !trim_tasks.empty();
}

void App::frame_ui(tk::Context& ctx) {
  ctx_ = &ctx;
  // The picture of the frame that met the screenshot's conditions, now that it is drawn.
  if (shot_pending_) {
    shot_pending_ = false;
    if (hooks_.screenshot) hooks_.screenshot(ctx, shot_passed_);
  }
  theme::sync(ctx);  // the day or night style in force, and a registry for this frame only
  // Before anything of the frame frames a surface: panels, dialogs and tooltips alike.
  vask_ui::container::publish(ctx, vask_ui::container::LayoutMode::Joined);
  if (!deferred_done_) {
    deferred_done_ = true;
    run_deferred(ctx);
  }
  frame_steps(ctx);
  if (quit_asked_) {
    quit_asked_ = false;
    ctx.send_command(tk::command::Close{});
  }
}

void App::frame_steps(tk::Context& ctx) {
  const bool first_pass = ctx.pass_in_frame() == 0;

  // 1. Thumbnails of artwork whose cut contour shows or hides with the sheet's cut switch.
  if (layout.marks.cut != contour_seen) {
    contour_seen = layout.marks.cut;
    const std::vector<corvel_core::layout::JobItem> items = layout.items;
    for (const auto& item : items)
      if (item.hides_cut_contour(true)) load_thumb(item, ctx);
  }

  // 2. The system's light or dark appearance is followed by theme::sync at the frame's start.
  // The title bar (the system's buttons in the app bar where there is a system title bar).
  // UI points to window points is the zoom alone; the display's own scale is the system's.
  if (auto bar = vask_mac::mac::unify_title_bar(ctx.zoom_factor(), 34.0f, 76.0f)) {
    title_bar = std::pair{bar->bar_height, bar->button_area};
    title_bar_full_screen = bar->full_screen;
  } else {
    title_bar.reset();
    title_bar_full_screen = false;
  }
  if (frames_ == 1 && first_pass) vask_mac::mac::quit_through_close();

  // 3. Background work; 4. the updater's steps.
  poll_tasks(ctx);
  updates_tick(ctx);

  // 5. Menu picks run whatever sheet is open.
  for (const auto& p : std::exchange(picks, {})) pick(p);

  // 6. Key chords (sheets closed).
  run_chords(ctx, vask_ui::commands::pressed_chords(ctx, false),
             [&](const vask_commands::keys::Chord& c) { vask_ui::commands::consume_chord(ctx, false, c); });

  // 7. Files dropped on the window open as the command line's would.
  std::vector<std::filesystem::path> dropped;
  for (const auto& p : ctx.input().dropped_files())
    if (!p.empty()) dropped.push_back(p);
  if (!dropped.empty()) add_files(dropped, ctx);

  // 8. + 9. Panels, joined edge to edge.
  workspace_panels(ctx);

  // 10.
  if (!ctx.input().hovered_files().empty()) drag_overlay(ctx);

  // 11. The status and problem lines reach the application log when they change.
  if (status != logged_status && log) log(status);
  if (problem && problem != logged_problem && log) log(fmt::format("error: {}", *problem));
  logged_status = status;
  logged_problem = problem;

  // 12. Sheets: printer setup, wizard, About, Updates, after-update notice, preferences and
  // the command search come with their dialogs; the file dialog's sheet is drawn here.
  if (setup) setup_dialog(ctx);
  if (wizard) wizard_dialog(ctx);
  if (about_open) about_dialog(ctx);
  if (updates_open) updates_dialog(ctx);
  if (after_update_open) after_update_dialog(ctx);
  if (deferred_done_ && deferred.prefs_page) {
    std::string page = *std::exchange(deferred.prefs_page, std::nullopt);
    open_preferences(ctx, page.empty() ? std::nullopt : std::optional<std::string>(std::move(page)));
  }
  preferences(ctx);
  dialogs.show(ctx);
  if (command_search.open) {
    const auto rows = commands::REGISTRY().rows(*this, keymap);
    if (auto chosen = vask_ui::command_search::command_search(ctx, command_search, rows, !kMacHost)) {
      const std::string id(chosen->id);
      act_with(id, chosen->args);
    }
  }

  // 13. Not while a piece is dragged: the drag's end is one step.
  if (canvas.drag.kind == canvas::CanvasDrag::None) record_history();

  // 14. Links leave through our opener only.
  std::vector<std::string> links = std::move(ctx.output_mut().open_urls);
  ctx.output_mut().open_urls.clear();
  if (!links.empty() && hooks_.open_links) hooks_.open_links(links);

  // 15.
  if (first_pass) ++frames_;
  screenshot_step(ctx);
}

void App::screenshot_step(tk::Context& ctx) {
  if (!screenshot) return;
  bool passed = true;
  if (workflow) {
    const auto outcome = workflow->outcome();
    if (outcome == vask_workflow::driver::Outcome::None) {
      ctx.request_repaint();
      return;
    }
    passed = outcome == vask_workflow::driver::Outcome::Passed;
  }
  // Not a frame that drew boxes for glyphs it has only just asked for.
  const bool ready = !busy() && frames_ >= kScreenshotFrames && !(tab == Tab::Proof && changed_at) &&
                     !ctx.font_glyphs_pending();
  if (ready) {
    screenshot.reset();
    shot_pending_ = true;
    shot_passed_ = passed;
  }
  ctx.request_repaint();
}

}  // namespace corvel_gui::app
