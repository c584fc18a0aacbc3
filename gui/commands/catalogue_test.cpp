// The catalogue's first 67 records, field by field in registration order, and the rules
// the whole catalogue keeps.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "gui/commands/catalogue.hpp"
#include "vask/base/json.hpp"

namespace corvel_gui::commands {
namespace {

namespace reg = vask_commands::registry;
using vask_commands::schema::Schema;

// What a spec should hold, written out by hand so that a changed label, chord or icon fails until
// both sides agree. Fields that follow a pattern, such as the group or the effect, aren't stored
// here: the helpers below work them out from the id.
struct Record {
  std::string_view id, label, help;
  // Compared as a sequence, so order counts: edit.redo has to list Cmd+Shift+Z before Cmd+Y.
  std::vector<std::string_view> chords;
  std::string_view icon;
  std::string_view param;  // "path", "item" or none
};

// Position is part of the expectation: record i is compared with spec i. A command added to one of
// these groups needs its record at the same place, and the count in the test below has to rise
// with it.
const std::vector<Record>& records() {
  static const std::vector<Record> all = {
      {"file.add_artwork", "Add artwork…",
       "Add PNG, JPEG, WebP, TIFF, SVG or PDF artwork to the sheet (a saved layout opens, a PRN opens in Inspect).",
       {"Cmd+O"}, "plus", "path"},
      {"file.open_layout", "Open layout…",
       "Open a saved layout (.dtfjob) in place of the sheet.",
       {}, "folder_open", "path"},
      {"file.save_layout", "Save layout…",
       "Save the sheet as a layout (.dtfjob), to open or reprint later.",
       {"Cmd+S"}, "save", "path"},
      {"file.open_prn", "Open PRN…",
       "Open a PRN (Tavelon's or RIIN's) in Inspect PRN: the composite, each ink, the drops at 1:1.",
       {}, "folder_open", "path"},
      {"file.output_folder", "Choose the output folder…",
       "Where a RIP writes its PRN and the job log: PrintExp's folder, or a share the PrintExp PC opens.",
       {}, "folder_open", "path"},
      {"file.show_output", "Show the output folder",
       "Open the output folder in the file browser.",
       {}, "folder", ""},
      {"app.quit", "Quit Tavelon",
       "Close the window and quit.",
       {"Cmd+Q"}, "", ""},
      {"edit.undo", "Undo",
       "Undo the last change to the sheet.",
       {"Cmd+Z"}, "undo", ""},
      {"edit.redo", "Redo",
       "Redo what was undone.",
       {"Cmd+Shift+Z", "Cmd+Y"}, "redo", ""},
      {"piece.rotate", "Rotate 90°",
       "Turn the selected copy a quarter turn clockwise, on the film.",
       {"R"}, "rotate_right", ""},
      {"piece.duplicate", "Duplicate",
       "One more copy of the selected piece, below it.",
       {"D"}, "copy", ""},
      {"piece.delete", "Remove this copy",
       "Take the selected copy off the sheet (the artwork stays in the list).",
       {"Backspace", "Delete"}, "delete", ""},
      {"piece.nudge.left", "Nudge left",
       "Move the selected copy 1 mm.",
       {"Left"}, "", ""},
      {"piece.nudge.right", "Nudge right",
       "Move the selected copy 1 mm.",
       {"Right"}, "", ""},
      {"piece.nudge.up", "Nudge up",
       "Move the selected copy 1 mm.",
       {"Up"}, "", ""},
      {"piece.nudge.down", "Nudge down",
       "Move the selected copy 1 mm.",
       {"Down"}, "", ""},
      {"piece.nudge.left_far", "Nudge left 10 mm",
       "Move the selected copy 10 mm.",
       {"Shift+Left"}, "", ""},
      {"piece.nudge.right_far", "Nudge right 10 mm",
       "Move the selected copy 10 mm.",
       {"Shift+Right"}, "", ""},
      {"piece.nudge.up_far", "Nudge up 10 mm",
       "Move the selected copy 10 mm.",
       {"Shift+Up"}, "", ""},
      {"piece.nudge.down_far", "Nudge down 10 mm",
       "Move the selected copy 10 mm.",
       {"Shift+Down"}, "", ""},
      {"piece.align.left", "Align to the left edge",
       "Move the selected copy to the film's left edge.",
       {}, "", ""},
      {"piece.align.centre", "Centre across the film",
       "Move the selected copy to the middle of the film's width.",
       {}, "", ""},
      {"piece.align.right", "Align to the right edge",
       "Move the selected copy to the film's right edge.",
       {}, "", ""},
      {"piece.fit_width", "Fit to the printable width",
       "Size the selected artwork (every copy) to the film's printable width.",
       {}, "fit_width", ""},
      {"piece.lock_aspect", "Keep proportions",
       "Sizes change together, so artwork never stretches.",
       {}, "", ""},
      {"artwork.select", "Select the artwork",
       "Select the artwork's first copy on the sheet.",
       {}, "", "item"},
      {"artwork.remove", "Remove from the sheet",
       "Take the artwork and every copy of it off the sheet.",
       {}, "", "item"},
      {"artwork.more", "One more copy",
       "One more copy of the artwork on the sheet.",
       {}, "", "item"},
      {"artwork.fewer", "One copy fewer",
       "One copy fewer of the artwork on the sheet.",
       {}, "", "item"},
      {"artwork.allow_rotate", "Nesting may turn it",
       "Whether nesting may turn the artwork 90°.",
       {}, "", "item"},
      {"sheet.nest", "Nest now",
       "Pack every copy onto the film (auto-nest on).",
       {}, "squares_four", ""},
      {"sheet.auto_nest", "Auto-nest",
       "Re-pack whenever sizes or copies change.",
       {}, "", ""},
      {"sheet.allow_rotate", "Nesting may rotate pieces",
       "Nesting may turn pieces 90° to fit them in.",
       {}, "", ""},
      {"sheet.shapes", "Nest by shape",
       "Round and irregular pieces tuck into each other's gaps (never longer than nesting by rectangle).",
       {}, "", ""},
      {"sheet.trim", "Trim empty edges of new artwork",
       "Cut transparent (or plain-colour) borders off files as they're added, so they nest tighter.",
       {}, "", ""},
      {"sheet.crop_marks", "Crop marks",
       "Marks at the sheet's corners to trim by.",
       {}, "", ""},
      {"sheet.job_label", "Job label",
       "A strip with the job name, date and piece count.",
       {}, "", ""},
      {"sheet.contour_cut", "Contour cut",
       "Registration marks for the cutter, and a cut file (.plt and .cut.svg) next to the PRN.",
       {}, "", ""},
      {"view.workspace.layout", "Layout",
       "Go to this workspace.",
       {}, "", ""},
      {"view.workspace.proof", "Proof",
       "Go to this workspace.",
       {}, "", ""},
      {"view.workspace.cut", "Cut",
       "Go to this workspace.",
       {}, "", ""},
      {"view.workspace.inspect", "Inspect PRN",
       "Go to this workspace.",
       {}, "", ""},
      {"view.workspace.jobs", "Jobs",
       "Go to this workspace.",
       {}, "", ""},
      {"view.zoom_in", "Zoom in",
       "Closer to the sheet (the Layout workspace).",
       {"Equals", "Plus"}, "zoom_in", ""},
      {"view.zoom_out", "Zoom out",
       "Further from the sheet (the Layout workspace).",
       {"Minus"}, "zoom_out", ""},
      {"view.fit", "Fit the film width",
       "The film's whole width in the window (the Layout workspace).",
       {"Num0"}, "fit", ""},
      {"view.actual_size", "Real size",
       "The sheet at its printed size (the Layout workspace).",
       {"Num1"}, "", ""},
      {"view.grid", "10 mm grid",
       "A 10 mm grid over the film.",
       {}, "grid", ""},
      {"view.backdrop.film", "Film (transparent)",
       "Show the film as it is, transparent.",
       {}, "", ""},
      {"view.backdrop.black", "Black garment",
       "Preview the sheet on this garment colour.",
       {}, "", ""},
      {"view.backdrop.white", "White garment",
       "Preview the sheet on this garment colour.",
       {}, "", ""},
      {"view.backdrop.heather_grey", "Heather grey garment",
       "Preview the sheet on this garment colour.",
       {}, "", ""},
      {"view.backdrop.navy", "Navy garment",
       "Preview the sheet on this garment colour.",
       {}, "", ""},
      {"view.light_dark", "Light theme",
       "Switch between the day and the night theme (Preferences ▸ Appearance chooses them).",
       {}, "", ""},
      {"view.appearance", "Appearance…",
       "Preferences ▸ Appearance: the theme, light, dark or the system's, the accent, the size.",
       {}, "prefs_appearance", ""},
      {"proof.render", "Render the proof again",
       "Draw the proof again, through the output profile.",
       {}, "refresh", ""},
      {"proof.white", "Highlight where white ink goes",
       "Mark the white underbase on the proof.",
       {}, "eye", ""},
      {"proof.zoom_in", "Zoom in on the proof",
       "Closer to the proof.",
       {}, "zoom_in", ""},
      {"proof.zoom_out", "Zoom out of the proof",
       "Further from the proof.",
       {}, "zoom_out", ""},
      {"proof.fit", "Fit the proof",
       "The whole proof in the window.",
       {}, "", ""},
      {"proof.garment.black", "Black",
       "Proof the print on this garment colour.",
       {}, "", ""},
      {"proof.garment.white", "White",
       "Proof the print on this garment colour.",
       {}, "", ""},
      {"proof.garment.heather_grey", "Heather grey",
       "Proof the print on this garment colour.",
       {}, "", ""},
      {"proof.garment.navy", "Navy",
       "Proof the print on this garment colour.",
       {}, "", ""},
      {"proof.garment.red", "Red",
       "Proof the print on this garment colour.",
       {}, "", ""},
      {"proof.garment.forest", "Forest",
       "Proof the print on this garment colour.",
       {}, "", ""},
      {"prn.show_in_folder", "Show the PRN in its folder",
       "Open the PRN's folder in the file browser.",
       {}, "folder", ""},
  };
  return all;
}

// File, Edit and Artwork go by index because prefixes don't separate them: app.quit belongs to
// File, and the piece commands share Edit with undo and redo. The limits are running totals: 7
// File records, then 18 for Edit make 25, then 5 for Artwork make 30. Adding a record to one of
// these groups moves its own limit and the later ones.
std::string_view group_of(size_t index, std::string_view id) {
  if (index < 7) return "File";
  if (index < 25) return "Edit";
  if (index < 30) return "Artwork";
  if (id.starts_with("sheet.")) return "Sheet";
  if (id.starts_with("view.")) return "View";
  if (id.starts_with("proof.")) return "Proof";
  // Of the current records only prn.show_in_folder gets this far. A record with an unfamiliar
  // prefix would land here too, and fail on its group.
  return "Inspect PRN";
}

// The extra search words of a command. One that isn't listed is expected to have none, so giving a
// command words means adding it here as well, in the same order.
const std::map<std::string_view, std::vector<std::string_view>> kWords = {
    {"file.add_artwork", {"import", "open", "image", "logo", "place"}},
    {"file.open_layout", {"dtfjob", "load"}},
    {"file.output_folder", {"share", "printexp", "save to"}},
    {"sheet.contour_cut", {"cutter", "plt", "registration"}},
    {"view.actual_size", {"100 %", "actual size"}},
    {"view.light_dark", {"dark mode", "light mode", "theme"}},
};

// The exceptions to the prefix rule in effect_of. Without its entry, sheet.trim would be expected
// to be an Edit like the other sheet commands.
const std::set<std::string_view> kViewOnly = {
    "file.open_prn",   "file.output_folder", "file.show_output",   "app.quit",
    "piece.lock_aspect", "artwork.select",   "sheet.trim",
};

// The tests run from the special to the general, and whatever is left counts as Edit. So
// artwork.select is a View through the set above, while artwork.remove falls through to Edit.
reg::Effect effect_of(std::string_view id) {
  if (id == "file.save_layout") return reg::Effect::Record;
  if (kViewOnly.contains(id) || id.starts_with("view.") || id.starts_with("proof.") || id.starts_with("prn."))
    return reg::Effect::View;
  return reg::Effect::Edit;
}

// The families in which one member at a time is on. Each prefix ends in a dot, so only members of
// the family match: view.backdrop.navy does, view.grid does not.
bool radio(std::string_view id) {
  return id.starts_with("view.workspace.") || id.starts_with("view.backdrop.") || id.starts_with("proof.garment.");
}

// The help and example of each command's path parameter.
const std::map<std::string_view, std::pair<std::string_view, std::string_view>> kPaths = {
    {"file.add_artwork", {"An artwork file to add; without it, the window asks", R"({"path":"art/logo.png"})"}},
    {"file.open_layout", {"The layout file; without it, the window asks", R"({"path":"jobs/shirts.dtfjob"})"}},
    {"file.save_layout", {"Where to save it; without it, the window asks", R"({"path":"jobs/shirts.dtfjob"})"}},
    {"file.open_prn", {"The PRN file; without it, the window asks", R"({"path":"out/prn/DEMO.prn"})"}},
    {"file.output_folder", {"The folder; without it, the window asks", R"({"path":"out/prn"})"}},
};

// Commands with a checked state: the toggles and the one-of families.
const std::set<std::string_view> kChecked = {
    "piece.lock_aspect", "sheet.auto_nest",  "sheet.allow_rotate", "sheet.shapes", "sheet.trim",
    "sheet.crop_marks",  "sheet.job_label",  "sheet.contour_cut",  "view.grid",    "proof.white",
};

// Compares the head of the registry with the records. Groups registered after Inspect can grow
// without touching this test, while a command slipped in among the first 67 shifts every later one
// and fails it.
TEST(Catalogue, TheFirstSixtySevenRecordsAreTheFileToInspectGroupsInOrder) {
  const auto& specs = REGISTRY().specs();
  // Stops the test here if the registry is shorter than the records, since the loop indexes specs
  // without a check of its own.
  ASSERT_GE(specs.size(), records().size());
  // Pins the number of records, so that dropping one from the end can't quietly shorten the
  // comparison.
  ASSERT_EQ(records().size(), 67u);
  for (size_t i = 0; i < records().size(); ++i) {
    const Record& want = records()[i];
    const auto& got = specs[i];
    SCOPED_TRACE(std::string(want.id));
    // Fatal, unlike the checks after it: once the ids are out of step, every other field of this
    // and the following records would fail as well and bury the cause.
    ASSERT_EQ(got.id, want.id);
    EXPECT_EQ(got.label, want.label);
    EXPECT_EQ(got.help, want.help);
    EXPECT_EQ(got.group, group_of(i, want.id));
    EXPECT_EQ(got.chords, want.chords);
    EXPECT_EQ(got.icon, want.icon);
    const auto words = kWords.find(want.id);
    // A command without an entry in kWords must have an empty list, not just any list.
    EXPECT_EQ(got.words, words == kWords.end() ? std::vector<std::string_view>{} : words->second);
    EXPECT_EQ(got.effect, effect_of(want.id));
    // Both sides are plain truth values: a radio command must have style 1, and any other command
    // must have some other style, whichever it is.
    EXPECT_EQ(got.check_style == 1, radio(want.id));
    // Asks whether the spec has a function for its checked state, not whether the command is
    // checked now, so no App is needed.
    EXPECT_EQ(static_cast<bool>(got.checked), radio(want.id) || kChecked.contains(want.id));
    // Undo and Redo carry three marks that no other record has. Their menu reason greys the entry
    // when there is nothing to undo or redo, but a run still goes through and changes nothing.
    const bool history = want.id == "edit.undo" || want.id == "edit.redo";
    EXPECT_EQ(got.edits_text, history);
    EXPECT_EQ(got.uncounted, history);
    EXPECT_EQ(static_cast<bool>(got.menu_reason), history);
    EXPECT_EQ(got.locked, want.id == "app.quit");
    // Only this command works its label out from the App. The label in its record is the fixed one
    // compared above.
    EXPECT_EQ(static_cast<bool>(got.label_now), want.id == "view.light_dark");
    // From here to the action, one value holds for all 67 records. A command in these groups that
    // needs a scope, a typed reply or a headless run needs a new field in Record first.
    EXPECT_TRUE(got.palette);
    EXPECT_TRUE(got.agents);
    EXPECT_FALSE(got.headless);
    EXPECT_FALSE(got.typing_blocks);
    EXPECT_TRUE(got.scope.empty());
    EXPECT_TRUE(got.reply.props().empty());
    EXPECT_TRUE(got.action);

    const auto& props = got.params.props();
    if (want.param.empty()) {
      EXPECT_TRUE(props.empty());
      EXPECT_TRUE(got.examples.empty());
      // Goes on to the next record, since the checks below read the first parameter and the first
      // example, and this command has neither.
      continue;
    }
    // Fatal, because props[0] is read next. The same goes for the examples two lines on.
    ASSERT_EQ(props.size(), 1u);
    EXPECT_EQ(props[0].name, want.param);
    ASSERT_EQ(got.examples.size(), 1u);
    // Written back to compact text so that it can be compared with the literals, which hold no
    // spaces.
    const std::string example = vask_base::write_json(got.examples[0], vask_base::JsonStyle::Compact);
    if (want.param == "path") {
      EXPECT_EQ(props[0].schema.kind(), Schema::Kind::Text);
      EXPECT_FALSE(props[0].schema.min() || props[0].schema.max());
      // A path is optional because the window asks for one that wasn't given.
      EXPECT_TRUE(got.params.required().empty());
      // at() throws for an id that kPaths lacks, so a new path command without its help and
      // example fails here.
      EXPECT_EQ(props[0].help, kPaths.at(want.id).first);
      EXPECT_EQ(example, kPaths.at(want.id).second);
    } else {
      EXPECT_EQ(props[0].schema.kind(), Schema::Kind::Whole);
      // The index has a lower bound and no upper one. How long the artwork list is can only be
      // known when the command runs, so an index past the end is refused there and not by the
      // schema.
      EXPECT_EQ(props[0].schema.min(), 0);
      EXPECT_FALSE(props[0].schema.max());
      EXPECT_EQ(got.params.required(), std::vector<std::string>{"item"});
      EXPECT_EQ(props[0].help, "Its place in the artwork list, from 0");
      EXPECT_EQ(example, R"({"item":0})");
    }
  }
}

// Rules for the whole registry, later groups included, so a new command is held to them without
// being listed here.
TEST(Catalogue, IsBuiltOnceWithUniqueIdsAndLabelsThatAskEndInAnEllipsis) {
  const auto* first = &REGISTRY();
  // Compares addresses: a registry returned by value or built again would differ, and the string
  // views and spec pointers that callers keep would no longer be good.
  EXPECT_EQ(first, &REGISTRY());
  std::set<std::string_view> ids;
  for (const auto& spec : REGISTRY().specs()) {
    // insert reports false when the id was there already, which names the second of two commands
    // sharing an id.
    EXPECT_TRUE(ids.insert(spec.id).second) << spec.id;
    // Commands taking a path ask for it when it's missing: their labels say so.
    for (const auto& p : spec.params.props())
      if (p.name == "path") { EXPECT_TRUE(spec.label.ends_with("\u2026")) << spec.id; }
    // A command has at most one of the two. The enabled condition also refuses a run, while
    // menu_reason only greys the entry, so with both it would be unclear which one the menu shows.
    EXPECT_FALSE(spec.menu_reason && spec.enabled) << spec.id;
    // A default chord that doesn't parse would silently bind nothing.
    for (std::string_view c : spec.chords) EXPECT_TRUE(vask_commands::keys::parse_chord(c)) << spec.id << " " << c;
  }
}

// Covers each branch of loose_for, and ids that look close to a match but aren't.
TEST(Catalogue, LooseModifiersByCommand) {
  // The order of the flags is Command, Control, Option, Shift. The bare prefix "piece.nudge."
  // matches and the same text without its dot doesn't, which pins the prefix rule. The ids
  // view.grid and app.quit stand for everything that tolerates nothing.
  struct Case {
    std::string_view id;
    LooseMods want;
  } cases[] = {
      {"piece.nudge.", {true, true, true, true}},      {"piece.nudge.left_far", {true, true, true, true}},
      {"piece.nudge", {false, false, false, false}},   {"piece.delete", {true, true, true, true}},
      {"view.fit", {false, true, false, true}},        {"view.actual_size", {false, true, false, true}},
      {"file.add_artwork", {false, true, true, true}}, {"edit.redo", {false, true, true, true}},
      {"rip.start", {false, true, true, true}},        {"piece.rotate", {false, true, true, true}},
      {"view.grid", {false, false, false, false}},     {"app.quit", {false, false, false, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(loose_for(c.id), c.want) << c.id;
  // The other seven nudge commands. With piece.nudge.left_far in the table above, all eight are
  // covered.
  for (std::string_view id : {"piece.nudge.left", "piece.nudge.right", "piece.nudge.up", "piece.nudge.down",
                              "piece.nudge.right_far", "piece.nudge.up_far", "piece.nudge.down_far"})
    EXPECT_EQ(loose_for(id), (LooseMods{true, true, true, true})) << id;
}

TEST(Catalogue, WindowOnlyRefusesEveryCallerButTheWindow) {
  // The parameters play no part in this rule, so an empty table serves all three calls.
  const vask_base::Node none = vask_base::Node::table();
  EXPECT_EQ(window_only({"file.open_layout", none, reg::Caller::Window}), std::nullopt);
  EXPECT_EQ(window_only({"file.open_layout", none, reg::Caller::Agent}),
            "file.open_layout opens a dialog: it runs from the window");
  // A second id and a second caller: the sentence is made from the id of the call, and Headless is
  // refused just as Agent is.
  EXPECT_EQ(window_only({"app.quit", none, reg::Caller::Headless}), "app.quit opens a dialog: it runs from the window");
}

}  // namespace
}  // namespace corvel_gui::commands
