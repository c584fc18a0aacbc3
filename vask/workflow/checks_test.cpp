/*
 * Runs check_one over a table of checks against one fixed list of controls, a fake menu bar and
 * files made in the temporary folder. Each table result is flattened to a single string, so notes
 * and failure messages are compared the same way, word for word. The rows lean on the fixed
 * arguments of the call in the loop and on the order of the controls, so a change to either can
 * upset many of them. Focus that leads nowhere and a number outside its tolerance are tried after
 * the table.
 */
#include <fstream>

#include <gtest/gtest.h>

#include "vask/workflow/driver.hpp"
#include "vask/workflow/testing/rig.hpp"

namespace vask_workflow::driver {
namespace {

using script::CheckKind;
using vask_toolkit::Rect;
using vask_toolkit::Role;

// Gives every control a rect, because the Disabled check passes over controls that have none. The
// number and disabled fields are left for the caller to set.
Control control(uint64_t id, Role role, std::string name, std::optional<std::string> value = {}) {
  Control c;
  c.id = id;
  c.role = role;
  c.name = std::move(name);
  c.value = std::move(value);
  c.rect = Rect({0, 0}, {10, 10});
  return c;
}

// Built once and shared by const reference, so a test that needs other values must copy it. The
// fields have an empty name and are found through the label just before them: asking for Width
// leads to control 2.
const std::vector<Control>& screen() {
  static const std::vector<Control> list = [] {
    std::vector<Control> l;
    l.push_back(control(1, Role::Label, "Width"));
    l.push_back(control(2, Role::SpinButton, "", "120.4"));
    // With number set, 120.4 is compared as a number and a tolerance can apply; as text it would
    // have to match exactly.
    l.back().number = 120.4;
    l.push_back(control(3, Role::Label, "Name"));
    l.push_back(control(4, Role::TextInput, "", "Ada Lovelace"));
    l.push_back(control(5, Role::Button, "Save"));
    l.push_back(control(6, Role::Button, "Print"));
    l.back().disabled = true;
    l.push_back(control(7, Role::Label, "Ready to print 3 sheets"));
    l.push_back(control(8, Role::Label, "Note"));
    // This field has no value at all, which is not the same as an empty one; the Note rows show
    // that a text field in this state counts as holding empty text.
    l.push_back(control(9, Role::TextInput, ""));
    return l;
  }();
  return list;
}

struct Case {
  Check check;
  std::string expected;  // "ok" or "ok: note" for a pass, else the message
};

// The defaults let a row give only what its kind reads: the count kinds pass empty texts to reach
// count, and an unset within leaves value checks at 1e-6.
Check chk(CheckKind k, std::string text = {}, std::string text2 = {}, uint64_t count = 0,
          std::optional<double> within = {}) {
  return Check{k, std::move(text), std::move(text2), count, within};
}

TEST(Checks, TableOfChecks) {
  const std::string empty = (std::filesystem::temp_directory_path() / "vask-wf-empty.prn").string();
  const std::string full = (std::filesystem::temp_directory_path() / "vask-wf-full.prn").string();
  const std::string folder = std::filesystem::temp_directory_path().string();
  std::ofstream(empty).close();
  std::ofstream(full) << "12345";
  testing::FakePlatform platform;
  // The pair is ticked, then enabled: Rulers can be chosen but has no tick, Grid is ticked but
  // greyed, so each menu kind gets both a passing and a failing row.
  platform.menu["Rulers"] = {false, true};
  platform.menu["Grid"] = {true, false};
  const Case cases[] = {
      {chk(CheckKind::Focused, "Save"), "ok"},
      {chk(CheckKind::Focused, "Print"), "\"Save\" has the keyboard, not \"Print\""},
      {chk(CheckKind::Objects, "", "", 3), "ok"},
      {chk(CheckKind::Objects, "", "", 2), "3 pieces, not 2"},
      {chk(CheckKind::ObjectsOver, "", "", 2), "ok: 3"},
      {chk(CheckKind::ObjectsOver, "", "", 3), "3 pieces, not over 3"},
      {chk(CheckKind::Selected, "", "", 1), "ok"},
      {chk(CheckKind::Selected, "", "", 0), "1 selected, not 0"},
      {chk(CheckKind::Shown, "Save"), "ok"},
      {chk(CheckKind::Shown, "Ada Lovelace"), "ok"},  // by its value
      {chk(CheckKind::Shown, "Sav"), "\"Sav\" isn't on screen"},
      {chk(CheckKind::Hidden, "Save"), "\"Save\" is still on screen"},
      {chk(CheckKind::Hidden, "Open"), "ok"},
      {chk(CheckKind::Contains, "3 sheets"), "ok"},
      {chk(CheckKind::Contains, "Lovelace"), "ok"},
      {chk(CheckKind::Contains, "4 sheets"), "no text on screen contains \"4 sheets\""},
      {chk(CheckKind::Lacks, "Open"), "ok"},
      {chk(CheckKind::Lacks, "Print"), "\"Print\" is on screen"},
      {chk(CheckKind::Disabled, "Print"), "ok"},
      {chk(CheckKind::Disabled, "Save"), "\"Save\" can be used"},
      {chk(CheckKind::Disabled, "Open"), "\"Open\" isn't on screen"},
      {chk(CheckKind::Value, "Width", "120", 0, 0.5), "ok: 120.4"},
      {chk(CheckKind::Value, "Width", "120"), "the field after \"Width\" holds \"120.4\", not \"120\""},
      {chk(CheckKind::Value, "Width", "120.4"), "ok: 120.4"},
      {chk(CheckKind::Value, "Name", "Ada Lovelace"), "ok: Ada Lovelace"},
      {chk(CheckKind::Value, "Name", "Ada"), "the field after \"Name\" holds \"Ada Lovelace\", not \"Ada\""},
      {chk(CheckKind::Value, "Height", "1"), "no field after \"Height\""},
      {chk(CheckKind::Value, "Note", ""), "ok"},
      {chk(CheckKind::Value, "Note", "x"), "the field after \"Note\" holds \"\", not \"x\""},
      {chk(CheckKind::Value, "Name", ""), "the field after \"Name\" holds \"Ada Lovelace\", not \"\""},
      {chk(CheckKind::Saved), "this app doesn't say whether its work is saved"},
      {chk(CheckKind::Unsaved), "this app doesn't say whether its work is saved"},
      {chk(CheckKind::File, full), "ok: 5 bytes"},
      {chk(CheckKind::File, empty), empty + " wasn't written"},
      {chk(CheckKind::File, "/nonexistent/a.prn"), "/nonexistent/a.prn wasn't written"},
      // a folder is no file written, whatever size the file system gives it
      {chk(CheckKind::File, folder), folder + " wasn't written"},
      {chk(CheckKind::Tool, "Knife"), "this app doesn't say which tool is active"},
      {chk(CheckKind::Toast, "Saved"), "no message saying \"Saved\"; showing: []"},
      {chk(CheckKind::Font, "Plex"), "no lettering is selected"},
      {chk(CheckKind::Tabs, "", "", 1), "this app doesn't say how many documents open there are"},
      {chk(CheckKind::Front, "a.svg"), "this app doesn't say which document is in front"},
      {chk(CheckKind::Menu, "Rulers"), "ok"},
      {chk(CheckKind::Menu, "Ruler"), "the menu bar has no \"Ruler\""},
      {chk(CheckKind::Checked, "Rulers"), "\"Rulers\" is not ticked"},
      {chk(CheckKind::Unchecked, "Rulers"), "ok"},
      {chk(CheckKind::Checked, "Grid"), "ok"},
      {chk(CheckKind::Unchecked, "Grid"), "\"Grid\" is ticked"},
      {chk(CheckKind::Checked, "Nope"), "the menu bar has no \"Nope\""},
      {chk(CheckKind::Greyed, "Grid"), "ok"},
      {chk(CheckKind::Greyed, "Rulers"), "\"Rulers\" can be chosen"},
  };
  for (const auto& c : cases) {
    // The keyboard is on control 5 (Save), 1 is selected and there are 3 pieces; the Focused,
    // Selected and Objects rows expect these numbers.
    CheckResult r = check_one(c.check, screen(), 5, 1, 3, platform);
    // The note is added only when there is one, so a bare pass reads "ok" and ObjectsOver 2 reads
    // "ok: 3".
    std::string got = std::holds_alternative<Passed>(r)
                          ? (std::get<Passed>(r).note.empty() ? "ok" : "ok: " + std::get<Passed>(r).note)
                          : std::get<std::string>(r);
    EXPECT_EQ(got, c.expected) << static_cast<int>(c.check.kind) << " " << c.check.text;
  }
  // Nothing has the keyboard, or the widget that has it isn't in the tree.
  for (std::optional<uint64_t> kb : {std::optional<uint64_t>{}, std::optional<uint64_t>{99}})
    EXPECT_EQ(std::get<std::string>(check_one(chk(CheckKind::Focused, "Save"), screen(), kb, 0, 0, platform)),
              "nothing has the keyboard (wanted \"Save\")");
  // 120.6 is outside 0.5 of 120.
  auto wide = screen();
  // Only number changes while value stays 120.4, so the 120.6 in the message shows that the number
  // is what gets compared and reported.
  wide[1].number = 120.6;
  EXPECT_EQ(std::get<std::string>(check_one(chk(CheckKind::Value, "Width", "120", 0, 0.5), wide, {}, 0, 0, platform)),
            "the field after \"Width\" holds \"120.6\", not \"120\"");
  // A failed EXPECT doesn't end the test, so the files are removed even when rows fail.
  std::filesystem::remove(empty);
  std::filesystem::remove(full);
}

}  // namespace
}  // namespace vask_workflow::driver
