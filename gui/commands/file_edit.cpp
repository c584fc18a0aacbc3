// gui/commands/file_edit.cpp: the File, Edit and Artwork commands.

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>

#include "gui/app/app.hpp"
#include "gui/app/rules.hpp"
#include "gui/canvas/canvas.hpp"
#include "gui/commands/groups.hpp"

namespace corvel_gui::commands {

namespace fs = std::filesystem;
namespace reg = vask_commands::registry;
using corvel_core::layout::Layout;
using corvel_core::layout::Placement;
using vask_base::Node;
using vask_commands::schema::Schema;

namespace {

// Builds the specs of the File, Edit and Artwork commands and appends them to the caller's list,
// each pairing its description with an action on the app. File commands use the path in the call,
// or ask in a dialog when the window called, or refuse. Piece commands share one route that finds
// the selected placement, changes it, brings the copy counts in line and turns automatic nesting
// off. Artwork commands name an item by its index, and those that alter its copies or rotation end
// by nesting again or placing what is missing.
Node path_example(std::string_view path) { return Node::table({{"path", Node::string(std::string(path))}}); }

Schema path_param(std::string help) { return Schema::object().prop("path", Schema::text(), std::move(help)); }

// The file a dialog would ask for, or the refusal for callers that can't answer one; none
// with neither means the window asks.
struct PathOrAsk {
  // At most one of the two is set, and callers look at the refusal before the path.
  std::optional<fs::path> path;
  std::optional<std::string> refused;
};

// A path in the call settles it for every caller; window_only is consulted only without one. An
// empty string is still a string, so it counts as a path given.
PathOrAsk path_or_ask(const reg::Call& call) {
  // A call may come without a table of params, so that is checked before looking anything up in
  // them.
  if (call.params.is_table())
    if (const Node* p = call.params.find("path"); p && p->is_string()) return {fs::path(p->as_string()), {}};
  return {std::nullopt, window_only(call)};
}

// Asks with a file dialog and runs `then` on the answer; a cancel runs nothing.
void ask(app::App& a, std::string title, std::vector<kit::FileFilter> filters, std::optional<fs::path> start,
         kit::Answered then) {
  kit::FileQuestion q;
  q.title = std::move(title);
  q.filters = std::move(filters);
  q.start_dir = std::move(start);
  a.dialogs.ask(std::move(q), a.scripted(), std::move(then));
}

// The file command's action: the path given, else a dialog's answer, else the refusal.
Spec::Action with_path(std::string title, std::vector<kit::FileFilter> filters,
                       std::function<void(app::App&, const fs::path&)> use) {
  // The action can run many times, so it keeps its own title, filters and function and passes
  // copies on to each dialog.
  return [title = std::move(title), filters = std::move(filters), use = std::move(use)](
             app::App& a, const reg::Call& call) -> reg::ActResult {
    PathOrAsk given = path_or_ask(call);
    if (given.refused) return reg::Failure{*given.refused};
    if (given.path) {
      use(a, *given.path);
    } else {
      // The answer can arrive after this action has returned, so the function is captured by
      // value; the app is captured by reference and has to outlive the dialog.
      ask(a, title, filters, std::nullopt, [&a, use](const fs::path& chosen) { use(a, chosen); });
    }
    // Once a dialog has been asked for, the command counts as done, whether the person then picks
    // a file or cancels.
    return Node();
  };
}

// The on-sheet width of a placement and its rightmost position on the film.
double across(const Layout& l, const Placement& p) { return canvas::on_sheet(l, p).first; }
// A film 560 mm wide and a piece 100 mm across give 460. A piece wider than the film gives 0 and
// not a negative position, so callers can use the result as it is.
double rightmost(const Layout& l, const Placement& p) { return std::max(l.sheet_width_mm - across(l, p), 0.0); }

// A piece command's change of the selected placement, giving the placement to keep selected
// afterwards. The selection may have gone since the enabled check: then nothing happens.
template <class F>
reg::ActResult on_piece(app::App& a, F change) {
  // The index and the item it points to are both checked here, so the change functions can use
  // them without checks of their own.
  const auto at = a.canvas.selected(a.layout);
  if (!at || a.layout.placements[*at].item >= a.layout.items.size()) return Node();
  // The change returns the index to keep selected or nothing to clear the selection. It must not
  // return an index that its own edit has made stale.
  a.canvas.selection = change(a.layout, *at);
  // Done after the change because duplicating and deleting alter the number of placements, and the
  // copy counts have to follow.
  canvas::sync_copies(a.layout);
  a.auto_nest = false;  // a hand-placed copy stays where it was put
  return Node();
}

// Wrapped in a function so that the reason is worked out from the app's state each time it is
// asked for, not once when the specs are built.
Spec::Reason piece_reason() {
  return [](const app::App& a) { return piece(a); };
}

// dx and dy give only the direction, -1, 0 or 1; the distance comes from far. Positions grow to
// the right and down, so up is -1.
struct Nudge {
  std::string_view id, label, chord;
  int dx, dy;
  bool far;
};

constexpr std::array<Nudge, 8> kNudges{{
    {"piece.nudge.left", "Nudge left", "Left", -1, 0, false},
    {"piece.nudge.right", "Nudge right", "Right", 1, 0, false},
    {"piece.nudge.up", "Nudge up", "Up", 0, -1, false},
    {"piece.nudge.down", "Nudge down", "Down", 0, 1, false},
    {"piece.nudge.left_far", "Nudge left 10 mm", "Shift+Left", -1, 0, true},
    {"piece.nudge.right_far", "Nudge right 10 mm", "Shift+Right", 1, 0, true},
    {"piece.nudge.up_far", "Nudge up 10 mm", "Shift+Up", 0, -1, true},
    {"piece.nudge.down_far", "Nudge down 10 mm", "Shift+Down", 0, 1, true},
}};

// The target is a plain number that the align action compares against; a value outside 0 to 2
// would leave the copy where it is.
struct AlignTo {
  std::string_view id, label, help;
  int to;  // 0 left, 1 centre, 2 right
};

constexpr std::array<AlignTo, 3> kAligns{{
    {"piece.align.left", "Align to the left edge", "Move the selected copy to the film's left edge.", 0},
    {"piece.align.centre", "Centre across the film", "Move the selected copy to the middle of the film's width.", 1},
    {"piece.align.right", "Align to the right edge", "Move the selected copy to the film's right edge.", 2},
}};

// After an artwork's copies or rotation changed: nest again, or place what is missing.
void after_item_change(app::App& a) {
  // Callers change the item first, since both branches work from its new values. With automatic
  // nesting off, the pieces are not laid out afresh.
  if (a.auto_nest) {
    a.renest();
  } else {
    a.place_unplaced();
  }
}

// The operation gets an index and uses it unchecked, so artwork_do has to turn back a missing item
// before calling it. The operation returns nothing, so a refusal of its own goes to the app's
// problem message while the command still reports success.
Spec artwork(std::string_view id, std::string_view label, std::string_view help, reg::Effect effect,
             std::function<void(app::App&, size_t)> op) {
  return Spec{
      .id = id,
      .label = label,
      .help = help,
      .group = "Artwork",
      .examples = {Node::table({{"item", Node::integer(0)}})},
      .params = Schema::object()
                    .prop("item", Schema::whole(0), "Its place in the artwork list, from 0")
                    .require({"item"}),
      .effect = effect,
  }
      .act([op = std::move(op)](app::App& a, const reg::Call& call) -> reg::ActResult {
        if (auto missing = a.artwork_do(call.params, op)) return reg::Failure{*missing};
        return Node();
      });
}

}  // namespace

// The order of the pushes is the order of the specs in the list. Actions that need more than a
// plain dialog and a function, such as saving or choosing the folder, are written out instead of
// using with_path.
void add_file(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "file.add_artwork",
      .label = "Add artwork…",
      .help = "Add PNG, JPEG, WebP, TIFF, SVG or PDF artwork to the sheet (a saved layout opens, a PRN opens in "
              "Inspect).",
      .icon = "plus",
      .group = "File",
      .chords = {"Cmd+O"},
      .words = {"import", "open", "image", "logo", "place"},
      .examples = {path_example("art/logo.png")},
      .params = path_param("An artwork file to add; without it, the window asks"),
      .effect = reg::Effect::Edit,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    PathOrAsk given = path_or_ask(call);
    if (given.refused) return reg::Failure{*given.refused};
    if (given.path) {
      // A path from the call goes in as a list of one, through the call that takes several files.
      a.add_files({*given.path}, a.ui());
    } else {
      a.pick_artwork(a.ui());
    }
    return Node();
  }));
  specs.push_back(Spec{
      .id = "file.open_layout",
      .label = "Open layout…",
      .help = "Open a saved layout (.dtfjob) in place of the sheet.",
      .icon = "folder_open",
      .group = "File",
      .words = {"dtfjob", "load"},
      .examples = {path_example("jobs/shirts.dtfjob")},
      .params = path_param("The layout file; without it, the window asks"),
      .effect = reg::Effect::Edit,
  }.act(with_path("Open layout", {{"Layout", {"dtfjob", "json"}}},
                  [](app::App& a, const fs::path& p) { a.open_layout(p, a.ui()); })));
  specs.push_back(Spec{
      .id = "file.save_layout",
      .label = "Save layout…",
      .help = "Save the sheet as a layout (.dtfjob), to open or reprint later.",
      .icon = "save",
      .group = "File",
      .chords = {"Cmd+S"},
      .examples = {path_example("jobs/shirts.dtfjob")},
      .params = path_param("Where to save it; without it, the window asks"),
      .effect = reg::Effect::Record,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    PathOrAsk given = path_or_ask(call);
    if (given.refused) return reg::Failure{*given.refused};
    // Without a path the app's own save takes over, dialog included, so the error handling below
    // covers only a path given in the call.
    if (!given.path) {
      a.save_layout();
      return Node();
    }
    // A failed write becomes the command's refusal with the full chain of causes, so the caller
    // hears of it. The status line is reached only when the save went through.
    try {
      a.layout.save(*given.path);
    } catch (const std::exception& e) {
      return reg::Failure{"Could not save the layout: " + app::chain(e)};
    }
    a.status = "Saved " + app::file_name(*given.path);
    return Node();
  }));
  specs.push_back(Spec{
      .id = "file.open_prn",
      .label = "Open PRN…",
      .help = "Open a PRN (Tavelon's or RIIN's) in Inspect PRN: the composite, each ink, the drops at 1:1.",
      .icon = "folder_open",
      .group = "File",
      .examples = {path_example("out/prn/DEMO.prn")},
      .params = path_param("The PRN file; without it, the window asks"),
      .effect = reg::Effect::View,
  }.act(with_path("Open PRN", {{"PRN", {"prn"}}}, [](app::App& a, const fs::path& p) { a.open_prn(p, a.ui()); })));
  specs.push_back(Spec{
      .id = "file.output_folder",
      .label = "Choose the output folder…",
      .help = "Where a RIP writes its PRN and the job log: PrintExp's folder, or a share the PrintExp PC opens.",
      .icon = "folder_open",
      .group = "File",
      .words = {"share", "printexp", "save to"},
      .examples = {path_example("out/prn")},
      .params = path_param("The folder; without it, the window asks"),
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    PathOrAsk given = path_or_ask(call);
    if (given.refused) return reg::Failure{*given.refused};
    // The function holds nothing but a reference to the app, so a copy of it can serve both the
    // direct call and a dialog answered later.
    auto use = [&a](const fs::path& folder) {
      // The folder is set before the refresh, which would otherwise go by the old one.
      a.out_dir = folder;
      a.job_facts.clear(a.ui());  // the old folder's jobs
      a.refresh_queue();  // the next frame reads the new folder's job log
    };
    if (given.path) {
      use(*given.path);
    } else {
      // The dialog starts in the current output folder, unlike the other file dialogs here, which
      // give no starting place.
      ask(a, "Choose the output folder", {}, a.out_dir, use);
    }
    return Node();
  }));
  specs.push_back(Spec{
      .id = "file.show_output",
      .label = "Show the output folder",
      .help = "Open the output folder in the file browser.",
      .icon = "folder",
      .group = "File",
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    std::error_code ec;
    // The error_code form reports a failure through ec instead of throwing, and a folder that
    // already exists is no error.
    std::filesystem::create_directories(a.out_dir, ec);  // shown even when it can't be made
    app::show_in_folder(a.out_dir);
  }));
  specs.push_back(Spec{
      .id = "app.quit",
      .label = "Quit Tavelon",
      .help = "Close the window and quit.",
      .group = "File",
      .chords = {"Cmd+Q"},
      .locked = true,
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    // There is no path that could stand in for the person here, so every caller that window_only
    // refuses is turned away.
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    a.quit();
    return Node();
  }));
}

void add_edit(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "edit.undo",
      .label = "Undo",
      .help = "Undo the last change to the sheet.",
      .icon = "undo",
      .group = "Edit",
      .chords = {"Cmd+Z"},
      .menu_reason = [](const app::App& a) -> std::optional<std::string> {
        // Undo and redo each look at their own list, so one can be unavailable while the other is
        // not. The reason is set for the menu, not as the enabled check that the piece commands
        // use.
        if (a.history.undo.empty()) return "Nothing to undo";
        return std::nullopt;
      },
      .edits_text = true,
      .uncounted = true,
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) { a.undo(); }));
  specs.push_back(Spec{
      .id = "edit.redo",
      .label = "Redo",
      .help = "Redo what was undone.",
      .icon = "redo",
      .group = "Edit",
      .chords = {"Cmd+Shift+Z", "Cmd+Y"},
      .menu_reason = [](const app::App& a) -> std::optional<std::string> {
        if (a.history.redo.empty()) return "Nothing to redo";
        return std::nullopt;
      },
      .edits_text = true,
      .uncounted = true,
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) { a.redo(); }));

  specs.push_back(Spec{
      .id = "piece.rotate",
      .label = "Rotate 90°",
      .help = "Turn the selected copy a quarter turn clockwise, on the film.",
      .icon = "rotate_right",
      .group = "Edit",
      .chords = {"R"},
      .enabled = piece_reason(),
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) {
    (void)on_piece(a, [](Layout& l, size_t i) {
      Placement& p = l.placements[i];
      // The turn comes before the limit because the width across the film changes with it.
      p.rotation = corvel_core::layout::Rotation::quarters(p.rotation.quarter_turns() + 1);
      // A piece 100 by 300 mm at x 400 on a 560 mm film is 300 across once turned, so its furthest
      // position is 260 and it moves there. A piece that still fits keeps its x, and y is left
      // alone.
      p.x_mm = std::min(p.x_mm, rightmost(l, p));
      return i;
    });
  }));
  specs.push_back(Spec{
      .id = "piece.duplicate",
      .label = "Duplicate",
      .help = "One more copy of the selected piece, below it.",
      .icon = "copy",
      .group = "Edit",
      .chords = {"D"},
      .enabled = piece_reason(),
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) {
    // A copy past what a sheet holds is refused: the sheet stays as it was.
    const Layout before = a.layout;
    const auto selection = a.canvas.selection;
    const bool nest = a.auto_nest;
    (void)on_piece(a, [](Layout& l, size_t i) { return canvas::duplicate(l, i); });
    // No new placement means there was nothing to duplicate, so there is nothing to check or put
    // back.
    if (a.layout.placements.size() == before.placements.size()) return;
    // The limit is checked after the copy is made, when the items' counts already include it.
    if (auto why = app::too_many_copies(a.layout.items)) {
      // The last placement is taken to be the new copy. Its artwork's id is read before the layout
      // is put back, because afterwards the last placement is a different one.
      const std::string id = a.layout.items[a.layout.placements.back().item].id;
      a.layout = before;
      a.canvas.selection = selection;
      a.auto_nest = nest;
      a.problem = fmt::format("Could not duplicate {}: {}", id, *why);
    }
  }));
  specs.push_back(Spec{
      .id = "piece.delete",
      .label = "Remove this copy",
      .help = "Take the selected copy off the sheet (the artwork stays in the list).",
      .icon = "delete",
      .group = "Edit",
      .chords = {"Backspace", "Delete"},
      .enabled = piece_reason(),
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) {
    (void)on_piece(a, [](Layout& l, size_t i) -> std::optional<size_t> {
      // Later placements move down by one, so the old index would now point at another piece or
      // past the end. Returning nothing clears the selection instead.
      l.placements.erase(l.placements.begin() + static_cast<std::ptrdiff_t>(i));
      return std::nullopt;
    });
  }));
  for (const Nudge& n : kNudges) {
    specs.push_back(Spec{
        .id = n.id,
        .label = n.label,
        .help = n.far ? "Move the selected copy 10 mm." : "Move the selected copy 1 mm.",
        .group = "Edit",
        .chords = {n.chord},
        .enabled = piece_reason(),
        .effect = reg::Effect::Edit,
    }.act([n](app::App& a) {
      (void)on_piece(a, [n](Layout& l, size_t i) {
        Placement& p = l.placements[i];
        const double step = n.far ? 10 : 1;
        // With 460 as the furthest position, a 10 mm step right from 455 stops at 460, and one
        // left from 4 stops at 0. A piece wider than the film ends at 0, since the right-hand
        // limit is then 0 too.
        p.x_mm = std::min(std::max(p.x_mm + step * n.dx, 0.0), rightmost(l, p));
        // Only the top edge limits y; there is no lower bound to check against.
        p.y_mm = std::max(p.y_mm + step * n.dy, 0.0);  // the sheet grows down the film
        return i;
      });
    }));
  }
  for (const AlignTo& al : kAligns) {
    specs.push_back(Spec{
        .id = al.id,
        .label = al.label,
        .help = al.help,
        .group = "Edit",
        .enabled = piece_reason(),
        .effect = reg::Effect::Edit,
    }.act([to = al.to](app::App& a) {
      (void)on_piece(a, [to](Layout& l, size_t i) {
        Placement& p = l.placements[i];
        // This is negative when the piece is wider than the film, so the centre case limits it to
        // 0 and the right case uses rightmost, which does the same.
        const double free = l.sheet_width_mm - across(l, p);
        if (to == 0) p.x_mm = 0;
        // The result is a whole millimetre: a 95 mm piece on a 560 mm film leaves 465, half is
        // 232.5, and it goes to 233.
        if (to == 1) p.x_mm = std::round(std::max(free / 2, 0.0));
        if (to == 2) p.x_mm = rightmost(l, p);
        return i;
      });
    }));
  }
  specs.push_back(Spec{
      .id = "piece.fit_width",
      .label = "Fit to the printable width",
      .help = "Size the selected artwork (every copy) to the film's printable width.",
      .icon = "fit_width",
      .group = "Edit",
      .enabled = piece_reason(),
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) {
    // The selection is checked again when the command runs, as it may have gone since the enabled
    // check. This one doesn't go through on_piece, so nothing here turns automatic nesting off.
    if (a.canvas.selected(a.layout)) a.fit_piece_width();
  }));
  specs.push_back(Spec{
      .id = "piece.lock_aspect",
      .label = "Keep proportions",
      .help = "Sizes change together, so artwork never stretches.",
      .group = "Edit",
      .checked = [](const app::App& a, const Node&) { return a.lock_aspect; },
      .effect = reg::Effect::View,
  }.act([](app::App& a) { a.lock_aspect = !a.lock_aspect; }));
}

void add_artwork(std::vector<Spec>& specs) {
  specs.push_back(artwork("artwork.select", "Select the artwork", "Select the artwork's first copy on the sheet.",
                          reg::Effect::View, [](app::App& a, size_t item) {
                            // Cleared before the search, so an artwork with no copy on the sheet
                            // leaves nothing selected, not the previous piece.
                            a.canvas.selection.reset();
                            const auto& ps = a.layout.placements;
                            for (size_t i = 0; i < ps.size(); ++i)
                              if (ps[i].item == item) {
                                // The first match in placement order wins, which need not be the
                                // topmost on the film.
                                a.canvas.selection = i;
                                break;
                              }
                          }));
  specs.push_back(artwork("artwork.remove", "Remove from the sheet",
                          "Take the artwork and every copy of it off the sheet.", reg::Effect::Edit,
                          app::App::remove_artwork));
  specs.push_back(artwork("artwork.more", "One more copy", "One more copy of the artwork on the sheet.",
                          reg::Effect::Edit, [](app::App& a, size_t item) {
                            auto& copies = a.layout.items[item].copies;
                            // The new count is tested before it is stored, so a refusal leaves the
                            // sheet untouched and only sets the problem message.
                            if (auto why = a.copies_refused(item, copies + 1)) {
                              a.problem = std::move(why);
                              return;
                            }
                            // This is a reference into the layout, so the count is already raised
                            // when the nesting below reads it.
                            ++copies;
                            after_item_change(a);
                          }));
  specs.push_back(artwork("artwork.fewer", "One copy fewer", "One copy fewer of the artwork on the sheet.",
                          reg::Effect::Edit, [](app::App& a, size_t item) {
                            auto& copies = a.layout.items[item].copies;
                            // At zero there is no copy to take away, and returning early also
                            // avoids nesting again for no change.
                            if (copies == 0) return;
                            --copies;
                            after_item_change(a);
                          }));
  specs.push_back(artwork("artwork.allow_rotate", "Nesting may turn it", "Whether nesting may turn the artwork 90°.",
                          reg::Effect::Edit, [](app::App& a, size_t item) {
                            auto& turn = a.layout.items[item].allow_rotate;
                            // The command flips the setting and takes no wanted value, so running
                            // it twice restores the setting, though each run may lay out the sheet
                            // again.
                            turn = !turn;
                            after_item_change(a);
                          }));
}

}  // namespace corvel_gui::commands
