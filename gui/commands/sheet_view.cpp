// gui/commands/sheet_view.cpp: the Sheet, View, Proof and Inspect PRN commands.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>

#include "gui/app/app.hpp"
#include "gui/commands/groups.hpp"
#include "gui/kit/themes.hpp"
#include "gui/views/proof.hpp"
#include "vask/theme/tokens.hpp"

namespace corvel_gui::commands {

namespace reg = vask_commands::registry;
using vask_base::Node;
using Rgb = std::array<uint8_t, 3>;

namespace {

// Each of these switches is what the next nesting reads.
struct NestSwitch {
  std::string_view id, label, help;
  // A pointer to the member rather than to a value, so one pair of lambdas can read and flip
  // whichever flag the row names, on the App they are handed.
  bool app::App::* flag;
};

// The layout's mark options, which change the sheet's length or its room for marks.
struct MarkSwitch {
  std::string_view id, label, help;
  // Points into the layout's Marks, not into App as NestSwitch does, so these switches belong to
  // the sheet and change when another layout is loaded.
  bool corvel_core::layout::Marks::* flag;
  // Further words for the command, empty for the rows that need none.
  std::vector<std::string_view> words;
};

// Called after a switch has changed. With auto-nest off the new value is only stored, and the
// pieces stay where they are until the next nesting.
void renest_if_auto(app::App& a) {
  if (a.auto_nest) a.renest();
}

struct Workspace {
  std::string_view id, label;
  app::Tab tab;
};

// Each row has a tab of its own, so exactly one workspace command is checked while the current tab
// is one of these five.
constexpr std::array<Workspace, 5> kWorkspaces{{
    {"view.workspace.layout", "Layout", app::Tab::Layout},
    {"view.workspace.proof", "Proof", app::Tab::Proof},
    {"view.workspace.cut", "Cut", app::Tab::Cut},
    {"view.workspace.inspect", "Inspect PRN", app::Tab::Inspect},
    {"view.workspace.jobs", "Jobs", app::Tab::Jobs},
}};

struct Backdrop {
  std::string_view id, label, help;
  // Empty means the bare film. It is compared with the canvas's own optional, so Film is checked
  // exactly when no backdrop colour is set.
  std::optional<Rgb> colour;
};

const std::array<Backdrop, 5> kBackdrops{{
    {"view.backdrop.film", "Film (transparent)", "Show the film as it is, transparent.", std::nullopt},
    {"view.backdrop.black", "Black garment", "Preview the sheet on this garment colour.", Rgb{25, 25, 25}},
    {"view.backdrop.white", "White garment", "Preview the sheet on this garment colour.", Rgb{245, 245, 245}},
    {"view.backdrop.heather_grey", "Heather grey garment", "Preview the sheet on this garment colour.",
     Rgb{150, 152, 156}},
    {"view.backdrop.navy", "Navy garment", "Preview the sheet on this garment colour.", Rgb{25, 35, 70}},
}};

// The night theme shows: the system's choice while the look follows it, else the theme's own.
bool night_showing(const app::App& a) {
  // Here the name in look.theme is not consulted at all: it may still hold the day theme while the
  // system shows dark.
  if (a.look.follow_system) return vask_theme::DARK;
  // Tested before the day theme, so if both settings name the same theme it counts as night.
  if (a.look.theme == a.look.theme_night) return true;
  if (a.look.theme == a.look.theme_day) return false;
  const auto* file = kit::themes().file(a.look.theme);
  // A theme that is neither of the chosen two is judged by its own file. One with no file counts
  // as day, so the switch then goes to the night theme.
  return file && !file->light;
}

}  // namespace

// The four add_ functions append to the caller's list in the order written here. Each Spec is
// filled in first, then act() attaches what it does. The lambdas hold no App: they get the current
// one at each call, so checks and actions see the state of that moment.
void add_sheet(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "sheet.nest",
      .label = "Nest now",
      .help = "Pack every copy onto the film (auto-nest on).",
      .icon = "squares_four",
      .group = "Sheet",
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) {
    // Nesting by hand also turns auto-nest on, so the sheet.auto_nest command shows as checked
    // afterwards and later changes re-pack by themselves.
    a.auto_nest = true;
    a.renest();
  }));
  specs.push_back(Spec{
      .id = "sheet.auto_nest",
      .label = "Auto-nest",
      .help = "Re-pack whenever sizes or copies change.",
      .group = "Sheet",
      .checked = [](const app::App& a, const Node&) { return a.auto_nest; },
      .effect = reg::Effect::Edit,
  }.act([](app::App& a) {
    // The flag is flipped first because renest_if_auto reads it: turning it on packs the sheet at
    // once, turning it off leaves the pieces as they lie.
    a.auto_nest = !a.auto_nest;
    renest_if_auto(a);
  }));
  const NestSwitch nests[] = {
      {"sheet.allow_rotate", "Nesting may rotate pieces", "Nesting may turn pieces 90° to fit them in.",
       &app::App::allow_rotate},
      {"sheet.shapes", "Nest by shape",
       "Round and irregular pieces tuck into each other's gaps (never longer than nesting by rectangle).",
       &app::App::shapes},
  };
  // The table is local and gone when this function returns, so the lambdas capture the member
  // pointer by value and never the row itself.
  for (const NestSwitch& n : nests) {
    specs.push_back(Spec{
        .id = n.id,
        .label = n.label,
        .help = n.help,
        .group = "Sheet",
        .checked = [flag = n.flag](const app::App& a, const Node&) { return a.*flag; },
        .effect = reg::Effect::Edit,
    }.act([flag = n.flag](app::App& a) {
      // The flip has to come before the nesting, which reads this flag.
      a.*flag = !(a.*flag);
      renest_if_auto(a);
    }));
  }
  // Counted as a View effect and followed by no nesting, because the switch matters only to files
  // added later and leaves the artwork on the sheet as it is.
  specs.push_back(Spec{
      .id = "sheet.trim",
      .label = "Trim empty edges of new artwork",
      .help = "Cut transparent (or plain-colour) borders off files as they're added, so they nest tighter.",
      .group = "Sheet",
      .checked = [](const app::App& a, const Node&) { return a.trim; },
      .effect = reg::Effect::View,
  }.act([](app::App& a) { a.trim = !a.trim; }));
  const MarkSwitch marks[] = {
      {"sheet.crop_marks", "Crop marks", "Marks at the sheet's corners to trim by.",
       &corvel_core::layout::Marks::crop_marks, {}},
      {"sheet.job_label", "Job label", "A strip with the job name, date and piece count.",
       &corvel_core::layout::Marks::label, {}},
      {"sheet.contour_cut", "Contour cut",
       "Registration marks for the cutter, and a cut file (.plt and .cut.svg) next to the PRN.",
       &corvel_core::layout::Marks::cut, {"cutter", "plt", "registration"}},
  };
  for (const MarkSwitch& m : marks) {
    specs.push_back(Spec{
        .id = m.id,
        .label = m.label,
        .help = m.help,
        .group = "Sheet",
        .words = m.words,
        .checked = [flag = m.flag](const app::App& a, const Node&) { return a.layout.marks.*flag; },
        .effect = reg::Effect::Edit,
    }.act([flag = m.flag](app::App& a) {
      // The layout must hold the new value before marks_changed() is called. That call takes the
      // place of renest_if_auto here, so the marks are dealt with whether or not auto-nest is on.
      a.layout.marks.*flag = !(a.layout.marks.*flag);
      a.marks_changed();
    }));
  }
}

void add_view(std::vector<Spec>& specs) {
  // check_style is 1 for the groups that pick one value out of several: workspaces, backdrops and
  // garments. The on/off switches leave it at its default.
  for (const Workspace& w : kWorkspaces) {
    specs.push_back(Spec{
        .id = w.id,
        .label = w.label,
        .help = "Go to this workspace.",
        .group = "View",
        .checked = [tab = w.tab](const app::App& a, const Node&) { return a.tab == tab; },
        .check_style = 1,
        .effect = reg::Effect::View,
    }.act([tab = w.tab](app::App& a) { a.show_workspace(tab, a.ui()); }));
  }
  // Builds the commands that act on the Layout canvas. They share one enabled test, on_layout, so
  // none of them is offered while another workspace shows. The change is moved in as a
  // std::function, which lets each caller pass its own lambda.
  auto sheet_view = [](std::string_view id, std::string_view label, std::string_view help, std::string_view icon,
                       std::vector<std::string_view> chords, std::vector<std::string_view> words,
                       std::function<void(app::App&)> change) {
    return Spec{
        .id = id,
        .label = label,
        .help = help,
        .icon = icon,
        .group = "View",
        .chords = std::move(chords),
        .words = std::move(words),
        .enabled = [](const app::App& a) { return on_layout(a); },
        .effect = reg::Effect::View,
    }
        .act(std::move(change));
  };
  // The factors of the two zoom steps are reciprocals, 1.25 × 0.8 = 1, so one step in and one step
  // out come back to the same scale. Changing one means changing the other.
  specs.push_back(sheet_view("view.zoom_in", "Zoom in", "Closer to the sheet (the Layout workspace).", "zoom_in",
                             {"Equals", "Plus"}, {}, [](app::App& a) { a.canvas.zoom_by(1.25f); }));
  specs.push_back(sheet_view("view.zoom_out", "Zoom out", "Further from the sheet (the Layout workspace).",
                             "zoom_out", {"Minus"}, {}, [](app::App& a) { a.canvas.zoom_by(0.8f); }));
  // This only raises a request on the canvas. No width is read and no scale worked out at this
  // point.
  specs.push_back(sheet_view("view.fit", "Fit the film width",
                             "The film's whole width in the window (the Layout workspace).", "fit", {"Num0"}, {},
                             [](app::App& a) { a.canvas.fit_requested = true; }));
  specs.push_back(sheet_view("view.actual_size", "Real size", "The sheet at its printed size (the Layout workspace).",
                             "", {"Num1"}, {"100 %", "actual size"}, [](app::App& a) { a.canvas.zoom_actual(); }));
  // Unlike the zoom commands this has no enabled test, so the grid can be switched from any
  // workspace and is there when the Layout is next shown.
  specs.push_back(Spec{
      .id = "view.grid",
      .label = "10 mm grid",
      .help = "A 10 mm grid over the film.",
      .icon = "grid",
      .group = "View",
      .checked = [](const app::App& a, const Node&) { return a.canvas.grid; },
      .effect = reg::Effect::View,
  }.act([](app::App& a) { a.canvas.grid = !a.canvas.grid; }));
  // These set the canvas's backdrop. The proof keeps a separate one in App, so choosing navy here
  // leaves the proof's garment as it was.
  for (const Backdrop& b : kBackdrops) {
    specs.push_back(Spec{
        .id = b.id,
        .label = b.label,
        .help = b.help,
        .group = "View",
        .checked = [colour = b.colour](const app::App& a, const Node&) { return a.canvas.backdrop == colour; },
        .check_style = 1,
        .effect = reg::Effect::View,
    }.act([colour = b.colour](app::App& a) { a.canvas.backdrop = colour; }));
  }
  // label_now names the theme the command would switch to, not the one showing, and is worked out
  // from the same night_showing() as the action, so the two agree.
  specs.push_back(Spec{
      .id = "view.light_dark",
      .label = "Light theme",
      .help = "Switch between the day and the night theme (Preferences ▸ Appearance chooses them).",
      .group = "View",
      .words = {"dark mode", "light mode", "theme"},
      .label_now = [](const app::App& a) { return std::string(night_showing(a) ? "Light theme" : "Dark theme"); },
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    // This has to run before follow_system is cleared. Say the look follows a dark system while
    // look.theme names the day theme: night_showing() is true and the day theme is chosen. With
    // the flag cleared first it would be false, and the night theme would be chosen, leaving the
    // window dark.
    a.look.theme = night_showing(a) ? a.look.theme_day : a.look.theme_night;
    // A choice made by hand ends the following of the system, which would otherwise go on deciding
    // between light and dark.
    a.look.follow_system = false;
    // Applied last, when both fields of the look have their new values.
    theme::apply_look(a.ui(), a.look);
  }));
  specs.push_back(Spec{
      .id = "view.appearance",
      .label = "Appearance…",
      .help = "Preferences ▸ Appearance: the theme, light, dark or the system's, the accent, the size.",
      .icon = "prefs_appearance",
      .group = "View",
      .effect = reg::Effect::View,
  }.act([](app::App& a, const reg::Call& call) -> reg::ActResult {
    // This action takes the Call as well, to learn who is asking. A caller that window_only()
    // turns away gets its reason back as a Failure, before any window is opened.
    if (auto refused = window_only(call)) return reg::Failure{*refused};
    a.open_preferences(a.ui(), std::string("appearance"));
    return Node();
  }));
}

void add_proof(std::vector<Spec>& specs) {
  // Returns why a command can't run, or nothing when it can. It captures nothing, so it can be
  // handed to several Specs and copied into the longer test of proof.white.
  auto on_proof = [](const app::App& a) -> std::optional<std::string> {
    if (a.tab != app::Tab::Proof) return "Only on the Proof workspace";
    return std::nullopt;
  };
  specs.push_back(Spec{
      .id = "proof.render",
      .label = "Render the proof again",
      .help = "Draw the proof again, through the output profile.",
      .icon = "refresh",
      .group = "Proof",
      .enabled = on_proof,
      .effect = reg::Effect::View,
  }.act([](app::App& a) { a.start_proof(a.ui()); }));
  specs.push_back(Spec{
      .id = "proof.white",
      .label = "Highlight where white ink goes",
      .help = "Mark the white underbase on the proof.",
      .icon = "eye",
      .group = "Proof",
      .enabled = [on_proof](const app::App& a) -> std::optional<std::string> {
        // The workspace is asked about first, so away from the Proof the reason given is the
        // workspace even if the printer has no white ink either.
        if (auto off = on_proof(a)) return off;
        if (!a.has_white()) return "This printer has no white ink";
        return std::nullopt;
      },
      .checked = [](const app::App& a, const Node&) { return a.show_white; },
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    // Flipped before the proof is started, so that the new drawing is made with the new setting.
    a.show_white = !a.show_white;
    a.start_proof(a.ui());
  }));
  struct Step {
    std::string_view id, label, help, icon;
    // A pointer to a Viewer method without arguments, called on App's proof_viewer. A new step of
    // that shape needs only a row in the table.
    void (viewer::Viewer::*step)();
  };
  const Step steps[] = {
      {"proof.zoom_in", "Zoom in on the proof", "Closer to the proof.", "zoom_in", &viewer::Viewer::zoom_in},
      {"proof.zoom_out", "Zoom out of the proof", "Further from the proof.", "zoom_out", &viewer::Viewer::zoom_out},
      {"proof.fit", "Fit the proof", "The whole proof in the window.", "", &viewer::Viewer::fit},
  };
  // These move the view of the proof already drawn. Unlike proof.white they start no new one.
  for (const Step& s : steps) {
    specs.push_back(Spec{
        .id = s.id,
        .label = s.label,
        .help = s.help,
        .icon = s.icon,
        .group = "Proof",
        .enabled = on_proof,
        .effect = reg::Effect::View,
    }.act([step = s.step](app::App& a) { (a.proof_viewer.*step)(); }));
  }
  // The proof's own garment list, so the menu and the proof's swatches stay one list.
  for (const views::Garment& g : views::kGarments) {
    // The id, the name and the colour come from the shared row, so a garment added there becomes a
    // command here too. There is no enabled test: a garment can be chosen from any workspace.
    specs.push_back(Spec{
        .id = g.command,
        .label = g.name,
        .help = "Proof the print on this garment colour.",
        .group = "Proof",
        .checked = [colour = g.rgb](const app::App& a, const Node&) { return a.backdrop == colour; },
        .check_style = 1,
        .effect = reg::Effect::View,
    }.act([colour = g.rgb](app::App& a) { a.set_proof_garment(colour, a.ui()); }));
  }
}

void add_inspect(std::vector<Spec>& specs) {
  specs.push_back(Spec{
      .id = "prn.show_in_folder",
      .label = "Show the PRN in its folder",
      .help = "Open the PRN's folder in the file browser.",
      .icon = "folder",
      .group = "Inspect PRN",
      .enabled = [](const app::App& a) -> std::optional<std::string> {
        // The same prn_view that gives this reason also holds the path used below, so the command
        // can run exactly while a PRN is open.
        if (!a.prn_view) return "Open a PRN first";
        return std::nullopt;
      },
      .effect = reg::Effect::View,
  }.act([](app::App& a) {
    // Asked again here so that the path is never read from an empty view, even if the action is
    // reached without the enabled test.
    if (a.prn_view) app::show_in_folder(a.prn_view->decoded.path);
  }));
}

}  // namespace corvel_gui::commands
