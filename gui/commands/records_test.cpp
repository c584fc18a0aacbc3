// The catalogue's records as the menus, the search, the Shortcuts page and scripts read them:
// the whole table's order and groups, and every field of the RIP, Jobs, Cut, Printer and Help
// records.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "gui/commands/catalogue.hpp"
#include "vask/base/json.hpp"

namespace corvel_gui::commands {
namespace {

namespace reg = vask_commands::registry;
using Kind = vask_commands::schema::Schema::Kind;
using reg::Effect;

// The counts below add up to the 105 checked first. The groups before RIP make 67 (7 + 18 + 5 + 8
// + 17 + 11 + 1), which leaves the 38 records that the second test goes through. A new command
// changes the total and its group's run here, and from RIP on also needs a row in record_rows().
TEST(Catalogue, HoldsTheGroupsInRegistrationOrder) {
  const auto& specs = REGISTRY().specs();
  EXPECT_EQ(specs.size(), 105u);
  // Runs of one group, in order: the Jobs group is split around the Cut group.
  std::vector<std::pair<std::string, size_t>> runs;
  for (const auto& s : specs) {
    // A new run starts when the group differs from the last run's, not when it is new to the
    // table. That is why Jobs can appear twice, with 6 and then 3, and why a command registered
    // among another group's shows up as an extra run.
    if (runs.empty() || runs.back().first != s.group) runs.emplace_back(std::string(s.group), 0);
    ++runs.back().second;
  }
  const std::vector<std::pair<std::string, size_t>> want = {
      {"File", 7}, {"Edit", 18},    {"Artwork", 5}, {"Sheet", 8}, {"View", 17},   {"Proof", 11},
      {"Inspect PRN", 1}, {"RIP", 6}, {"Jobs", 6},  {"Cut", 12},  {"Jobs", 3},    {"Printer", 4}, {"Help", 7}};
  EXPECT_EQ(runs, want);
  std::map<std::string_view, int> seen;
  // The count is raised before it is compared, so the first sight of an id gives 1. A repeated id
  // gives 2 and fails with the id in the message.
  for (const auto& s : specs) EXPECT_EQ(++seen[s.id], 1) << s.id;
  EXPECT_EQ(specs.back().id, "app.dismiss");
  // Two calls must give the same object: the table is built once and shared, so references into
  // it, like specs above, stay good from call to call.
  EXPECT_EQ(&REGISTRY(), &REGISTRY());
}

// One expected parameter of a command. Rows fill it by position, so the order of the fields
// matters; min and max left out mean that the schema must have no such bound, not that the bound
// goes unchecked.
struct Param {
  std::string name;
  Kind kind;
  bool required;
  std::string help;
  std::optional<double> min = {}, max = {};
};

// One expected record, filled by position from the list below, so a field added in the middle
// shifts the values of the rows after it. The trailing fields have defaults, and a row names them
// only when it differs. The group is not here: it follows from the row's index, in group_of().
struct RecordRow {
  std::string id, label, help, icon;
  std::vector<std::string> chords, words;
  std::vector<Param> params;
  std::string example;  // compact JSON; empty for none
  Effect effect;
  // A row that sets callbacks must spell this out first, even when it is true, since the values go
  // by position.
  bool agents = true;
  // Which callbacks it has: enabled (e), menu reason (m), checked (c), live label (l).
  std::string callbacks{};
  bool palette = true;
};

// The job commands share this parameter and the example below it. Their wording must match what
// job_params() and demo() build in rip_jobs.cpp, as the test compares both exactly.
const Param kJob{"job", Kind::Text, true, "The job's name, as the Jobs list shows it"};
const char* const kDemo = R"({"job":"DEMO"})";

// The 38 records from rip.start on, in registration order.
const std::vector<RecordRow>& record_rows() {
  // Built on the first call and kept, so the reference returned stays valid and the test can call
  // this in its loop without building the list again. Rows stand in registration order, because
  // the test pairs them with the table by index and not by id: a row out of place fails on nearly
  // each field, not just its id.
  static const std::vector<RecordRow> r = {
      {"rip.start", "RIP sheet", "Write the sheet's PRN for PrintExp to the output folder: it goes to the printer.", "printer",
       {"Cmd+R", "Cmd+P"}, {"print", "rip", "send", "prn", "output"}, {}, "", Effect::Machine, false, "m"},
      {"rip.cancel", "Cancel the RIP", "Stop the RIP that's running; nothing is written.", "close", {}, {}, {}, "",
       Effect::Machine, false, "e"},
      {"rip.inspect_last", "Inspect the last PRN", "Open the last RIP's PRN in Inspect PRN.", "inspect", {}, {}, {}, "",
       Effect::View, true, "e"},
      {"rip.show_last", "Show the last PRN in its folder", "Open the last RIP's folder in the file browser.", "folder", {},
       {}, {}, "", Effect::View, true, "e"},
      {"hot.start", "Start the hot folders",
       "RIP what lands in the folders hotfolder.toml names, and send it to the output folder, until stopped.", "play", {},
       {"hot folder", "watch", "automatic"}, {}, "", Effect::Machine, false, "e"},
      {"hot.stop", "Stop watching", "Stop the hot folders; a job they're RIPing finishes first.", "pause", {},
       {"hot folder", "stop"}, {}, "", Effect::Machine, false, "e"},
      {"jobs.refresh", "Read the job log again", "Read the output folder's job log again.", "refresh", {}, {}, {}, "",
       Effect::View},
      {"jobs.reopen", "Reopen the sheet", "Load a job's sheet back into Layout, for a reprint or a fix.", "", {}, {}, {kJob},
       kDemo, Effect::Edit},
      {"jobs.reprint", "Reprint", "Send a job to the printer again: copies its PRN under a new name for PrintExp (no re-RIP).",
       "printer", {}, {"print again", "send"}, {kJob}, kDemo, Effect::Machine, false},
      {"jobs.mark_printed", "Mark printed", "Note in the job log that a job is printed.", "check_circle", {}, {}, {kJob},
       kDemo, Effect::Record},
      {"jobs.show_in_folder", "Show the job's PRN in its folder", "Open the job's folder in the file browser.", "folder", {},
       {}, {kJob}, kDemo, Effect::View},
      {"jobs.inspect", "Inspect the job's PRN", "Open the job's PRN in Inspect PRN.", "inspect", {}, {}, {kJob}, kDemo,
       Effect::View},
      {"cut.send", "Send cut",
       "Send the cut to the cutter (its serial port, network address or print queue), or to the simulator standing in "
       "for it.",
       "cut", {}, {"cutter", "plotter", "contour", "simulate"}, {}, "", Effect::Machine, false, "e"},
      {"cut.write", "Write cut file",
       "Write the cut file where the cutter takes it: its share ({code}.plt, which its camera finds by the QR code) or "
       "next to the PRN.",
       "cut", {}, {"cutter", "plt", "share", "qrplt"}, {}, "", Effect::Machine, false, "e"},
      {"cut.cancel", "Cancel the cut", "Stop sending the cut: the bytes stop between pieces, even while the cutter holds the sender.",
       "close", {}, {}, {}, "", Effect::Machine, false, "e"},
      {"cut.chart", "Print the cutter chart",
       "RIP the cutter calibration chart (marks, a 100 mm square, circles, a cross, a ruler) for the printer's cutter, "
       "as a job: its PRN for PrintExp and its cut.",
       "target", {}, {"calibration", "test cut", "square"},
       {{"qr", Kind::Flag, false, "The QR code beside mark 1 (on unless false)"}}, R"({"qr":true})", Effect::Machine, false,
       "e"},
      {"cut.open", "Open cut file\u2026",
       "Open a cut file (HP-GL .plt, GP-GL, DM/PL, CAMM-GL) on the Cut tab: its paths, its time, and sending it again.",
       "folder_open", {}, {"plt", "hpgl", "gpgl", "inspect"},
       {{"path", Kind::Text, false, "The cut file; without it, the window asks"}}, R"({"path":"out/prn/DEMO.plt"})",
       Effect::View},
      {"cut.simulate", "Play the simulation",
       "Play the cut as the simulator times it, or pause it; with `at`, show it that far through.", "play", {"P"},
       {"playback", "preview", "time"}, {{"at", Kind::Number, false, "How far through, 0 to 1 (paused there)", 0, 1}},
       R"({"at":0.5})", Effect::View, true, "el"},
      {"cut.knife", "Knife view",
       "Show the drag knife on the Cut canvas: the holder's path and the blade's tip trailing it, at the first path's "
       "corner.",
       "eye", {}, {"blade", "offset", "overcut"}, {}, "", Effect::View, true, "c"},
      // It works no machine: it sets a switch and the pace; a simulated send marks the job cut.
      {"cut.simulator", "Simulate (no cutter)",
       "Send to Tavelon's simulator instead of the cutter: it times the cut and plays it on the canvas, and a job it "
       "cuts is marked cut.",
       "", {},
       {"simulator", "preview"},
       {{"pace", Kind::Number, false, "Real seconds per simulated second while sending (0: at once)", 0, 10}},
       R"({"pace":0.1})", Effect::View, true, "c"},
      {"cut.cutter", "Choose the cutter",
       "Cut this printer's jobs on another cutter from the cutter library (saved as the printer's default cutter).", "",
       {}, {}, {{"cutter", Kind::Text, true, "The cutter's id (its file's name in cutters/)"}},
       R"({"cutter":"saga-expresscut-pro"})", Effect::Record},
      {"cut.share", "Choose the cutter's share\u2026",
       "The folder the cutter takes its files from (the flatbed's qrplt share), saved in your cutter file.", "folder_open",
       {}, {}, {{"path", Kind::Text, false, "The share folder; without it, the window asks"}},
       R"({"path":"/Volumes/qrplt"})", Effect::Record, true, "e"},
      {"cut.piece_file", "Choose a piece's cut file\u2026",
       "Cut an artwork on the CutContour layer of a DXF (or SVG or PDF) drawn over it at its natural size.", "folder_open",
       {}, {},
       {{"item", Kind::Whole, true, "Its place in the artwork list, from 0", 0},
        {"path", Kind::Text, false, "The cut file; without it, the window asks"}},
       R"({"item":0,"path":"art/logo-cut.dxf"})", Effect::Edit},
      {"cut.calibrate", "Calibrate the cutter\u2026",
       "The calibration wizard's cutter steps: print the chart, cut it, measure the square, check the circles, the "
       "cross and the marks.",
       "target", {}, {}, {}, "", Effect::View},
      {"jobs.cut", "Cut it", "Show a job's cut on the Cut tab: send it, write it, or re-encode it for the printer's cutter.",
       "cut", {}, {}, {kJob}, kDemo, Effect::View},
      {"jobs.mark_cut", "Mark cut", "Note in the job log that a job's cut is done.", "check_circle", {}, {}, {kJob}, kDemo,
       Effect::Record},
      {"jobs.cut_failed", "Mark cut failed", "Note in the job log that a job's cut failed, and why.", "warning", {}, {},
       {kJob, {"reason", Kind::Text, true, "Why it failed"}},
       R"({"job":"DEMO","reason":"the camera didn't find mark 3"})", Effect::Record},
      {"printer.setup", "Printer setup\u2026", "Choose a printer pack, the film and where jobs go.", "printer", {},
       {"pack", "setup"}, {}, "", Effect::View},
      {"printer.calibrate", "Calibrate\u2026", "The calibration steps still open for this printer and film.", "", {},
       {"calibration", "unverified", "wizard"}, {}, "", Effect::View, true, "e"},
      {"media.save_preset", "Save media preset as\u2026", "Keep the inspector's media settings as a new preset.", "save", {},
       {}, {}, "", Effect::Record},
      {"media.reload", "Reload the media preset", "Read the media preset again, dropping the inspector's unsaved edits.",
       "refresh", {}, {}, {}, "", Effect::Edit, true, "e"},
      {"help.about", "About Tavelon", "The version, the site, support and a support bundle.", "info", {},
       {"version", "support", "help"}, {}, "", Effect::View},
      {"help.support_bundle", "Save a support bundle\u2026",
       "Save the logs, settings and (if ticked in About) recent artwork in a file to send with a question.", "support", {},
       {}, {}, "", Effect::Record},
      {"app.check_updates", "Check for updates\u2026", "Look for a newer version now, whether or not automatic checks are on.",
       "update", {}, {}, {}, "", Effect::View},
      {"app.updates", "Updates\u2026", "What's new, the download and the update settings.", "prefs_updates", {}, {}, {}, "",
       Effect::View},
      {"app.preferences", "Preferences\u2026",
       "Tavelon's settings: the look, the printer and media, the keys, hot folders and updates.", "settings", {"Cmd+Comma"},
       {"settings", "options"}, {}, "", Effect::View},
      {"app.command_search", "Search commands\u2026", "Find any command by its name and run it.", "search", {"Cmd+K"}, {},
       {}, "", Effect::View, true, "", false},
      {"app.dismiss", "Dismiss the message", "Clear the message in the strip.", "", {}, {}, {}, "", Effect::View, true, "e"},
  };
  return r;
}

// Turns a row's index into its group, with each limit being the first index of the next group: 6
// for RIP, 6 + 6 = 12 for Jobs, 12 + 12 = 24 for Cut, then 27 and 31. Index 24 is jobs.cut, so
// Jobs comes up a second time. Adding a row means moving each limit after it by one.
std::string group_of(size_t i) {
  if (i < 6) return "RIP";
  if (i < 12) return "Jobs";
  if (i < 24) return "Cut";
  if (i < 27) return "Jobs";
  if (i < 31) return "Printer";
  return "Help";
}

// The table holds string views and the rows hold strings, and vectors of the two can't be compared
// directly. This copies the views into strings so that EXPECT_EQ can compare and print them.
std::vector<std::string> texts(const std::vector<std::string_view>& v) { return {v.begin(), v.end()}; }

TEST(Catalogue, TheRipJobsCutPrinterAndHelpRecordsAreAsListed) {
  const auto& specs = REGISTRY().specs();
  // The start is found by id, so commands added to the groups before RIP don't shift the
  // comparison.
  const auto start = std::find_if(specs.begin(), specs.end(), [](const Spec& s) { return s.id == "rip.start"; });
  // An ASSERT, because the lines after it count and index from start, which can't be done from the
  // end of the table.
  ASSERT_NE(start, specs.end());
  // Sizes must agree before the loop: it takes both lists by the same index, and a shorter table
  // would be read past its end. It also catches a command added at the end without a row.
  ASSERT_EQ(static_cast<size_t>(specs.end() - start), record_rows().size());
  for (size_t i = 0; i < record_rows().size(); ++i) {
    const RecordRow& want = record_rows()[i];
    const Spec& s = *(start + static_cast<std::ptrdiff_t>(i));
    // Names the command in the output of each failure below, which would otherwise show only the
    // two values that differ.
    SCOPED_TRACE(want.id);
    EXPECT_EQ(s.id, want.id);
    EXPECT_EQ(s.label, want.label);
    EXPECT_EQ(s.help, want.help);
    EXPECT_EQ(s.group, group_of(i));
    EXPECT_EQ(s.icon, want.icon);
    EXPECT_EQ(texts(s.chords), want.chords);
    EXPECT_EQ(texts(s.words), want.words);
    EXPECT_EQ(s.effect, want.effect);
    // Compared twice: here with the row, and then with the rule that ties it to the effect. A row
    // and a record that agree but break the rule still fail, so a new Machine command must set
    // agents to false in both places.
    EXPECT_EQ(s.agents, want.agents);
    // Every command a person confirms is withheld from agents, and only those.
    EXPECT_EQ(s.agents, s.effect != Effect::Machine);
    EXPECT_EQ(s.palette, want.palette);
    // None of these records uses a scope or the flags on the next line, so the rows have no fields
    // for them. A command from these groups that needs one has to get a field in RecordRow first.
    EXPECT_TRUE(s.scope.empty());
    EXPECT_FALSE(s.locked || s.uncounted || s.typing_blocks || s.headless || s.check_style || s.edits_text);
    EXPECT_TRUE(s.action);
    // Only whether each callback is there is checked, not what it answers. The letters can be
    // combined: "el" for cut.simulate means that enabled and label_now are set and that
    // menu_reason and checked must be empty.
    EXPECT_EQ(static_cast<bool>(s.enabled), want.callbacks.find('e') != std::string::npos);
    EXPECT_EQ(static_cast<bool>(s.menu_reason), want.callbacks.find('m') != std::string::npos);
    EXPECT_EQ(static_cast<bool>(s.checked), want.callbacks.find('c') != std::string::npos);
    EXPECT_EQ(static_cast<bool>(s.label_now), want.callbacks.find('l') != std::string::npos);

    // A command without parameters still has an object schema, just with no properties, so this
    // holds for rows whose params are empty too.
    EXPECT_EQ(s.params.kind(), Kind::Object);
    // An ASSERT again, since the loop below takes the table's properties by the row's index.
    ASSERT_EQ(s.params.props().size(), want.params.size());
    // The names are collected in the order of the parameters, and the vectors are compared in
    // order. So require() must list them as prop() declares them: "job" then "reason" for
    // jobs.cut_failed, and just "item" for cut.piece_file, whose path is optional.
    std::vector<std::string> required;
    for (size_t p = 0; p < want.params.size(); ++p) {
      const auto& got = s.params.props()[p];
      const Param& w = want.params[p];
      EXPECT_EQ(got.name, w.name);
      EXPECT_EQ(got.schema.kind(), w.kind) << w.name;
      EXPECT_EQ(got.help, w.help);
      // Both sides may be empty, and an empty bound equals only an empty one. For cut.piece_file
      // the item has a minimum of 0 and no maximum, while for cut.simulate `at` runs from 0 to 1.
      EXPECT_EQ(got.schema.min(), w.min) << w.name;
      EXPECT_EQ(got.schema.max(), w.max) << w.name;
      if (w.required) required.push_back(w.name);
    }
    EXPECT_EQ(s.params.required(), required);
    // No command here describes a reply: the schema is an object without properties.
    EXPECT_EQ(s.reply.kind(), Kind::Object);
    EXPECT_TRUE(s.reply.props().empty());
    if (want.example.empty()) {
      EXPECT_TRUE(s.examples.empty());
    } else {
      // Exactly one example is expected, and the ASSERT guards the examples[0] that follows.
      ASSERT_EQ(s.examples.size(), 1u);
      // The example is compared as text, so the order of its keys counts as well as their values:
      // {"job":"DEMO","reason":...} with the two swapped would fail.
      EXPECT_EQ(vask_base::write_json(s.examples[0], vask_base::JsonStyle::Compact), want.example);
      // The example is a call the schema takes.
      std::vector<std::string> problems;
      // walk() adds a line to problems for what doesn't fit the schema, so an empty list means the
      // example is accepted. This catches an example that was left behind when a parameter was
      // renamed or its range changed.
      s.params.walk(s.examples[0], "params", problems);
      // front() is reached only when the check has failed, and then the list has an entry: the
      // macro doesn't evaluate the streamed message on success.
      EXPECT_TRUE(problems.empty()) << problems.front();
    }
  }
}

}  // namespace
}  // namespace corvel_gui::commands
