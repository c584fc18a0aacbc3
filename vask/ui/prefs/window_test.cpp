/*
 * Drives the preferences window with simulated clicks, keys and direct value edits, then checks
 * its footer, page list, title bar and stored values. Most tests build a Rig and let it settle,
 * change rig.values or send input through rig.h, and call run(); rig.last then tells what that
 * frame reported, as an optional outcome and a list of changed keys. rig.click() needs no run()
 * after it before rig.last is read. The title bar tests do without a Rig and paint title_bar in a
 * bare harness, looking at the shapes it drew.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "vask/ui/color.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/prefs.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"

namespace vask_ui::prefs {
namespace {

using testing::enabled;
using testing::node;
using testing::Rig;
using vask_ui::testing::latest_rect;
namespace tk = vask_toolkit;

// Dirtiness is a comparison with the snapshot, not a count of edits: the first click makes the
// flag differ and enables Apply, the second puts the old value back and disables it again.
TEST(PrefsFooter, ApplyFollowsDirtinessInTheFrameAnEditLands) {
  Rig rig;
  auto r = rig.settle();
  EXPECT_FALSE(enabled(r.tree(), "Apply"));
  EXPECT_TRUE(enabled(r.tree(), "OK"));
  EXPECT_TRUE(enabled(r.tree(), "Cancel"));
  ASSERT_TRUE(rig.state.snapshot);

  const tk::Node* flag = node(r.tree(), tk::Role::CheckBox, "Flag");
  ASSERT_TRUE(flag && flag->bounds);
  const tk::Vec2 at = flag->bounds->center();  // the node goes with the frame it came in
  rig.h.click_at(at);
  r = rig.run();
  EXPECT_EQ(rig.last.changed, std::vector<std::string>{"general.flag"});
  EXPECT_TRUE(rig.values.boolean("general.flag"));
  EXPECT_TRUE(enabled(r.tree(), "Apply"));
  EXPECT_EQ(r.output.repaint_delay, 0) << "the frame that changes dirtiness asks for another";

  rig.h.click_at(at);
  r = rig.run();
  EXPECT_EQ(rig.last.changed, std::vector<std::string>{"general.flag"});
  EXPECT_FALSE(enabled(r.tree(), "Apply"));
  // A frame without input reports an empty list, so changed covers a single frame and does not
  // build up over the session.
  r = rig.run();
  EXPECT_TRUE(rig.last.changed.empty());
  EXPECT_FALSE(rig.last.outcome);
}

// Both ways out must behave alike, so each gets a fresh Rig and runs the same edits.
TEST(PrefsFooter, CancelAndTheCloseButtonRestoreTheSnapshotAndListEachKeyOnce) {
  for (std::string_view button : {"dialog:cancel", "prefs:close"}) {
    SCOPED_TRACE(std::string(button));
    Rig rig;
    rig.settle();
    // Copied here because the window drops its own snapshot when it closes, and the restored
    // values still need something to be compared with.
    const Values opened = rig.values;
    rig.values.set(rig.schema, "general.name", std::string("xy"));
    rig.values.set(rig.schema, "general.count", int64_t{7});
    // put takes no schema, unlike set, so cancelling has to undo keys written without one as well.
    rig.values.put("extra.kept", std::string("outside"));
    rig.run();
    rig.click(button);
    ASSERT_TRUE(rig.last.outcome);
    EXPECT_EQ(*rig.last.outcome, PrefsOutcome::Cancelled);
    // The keys come back in sorted order, not in the order of the edits above, where general.name
    // was first.
    EXPECT_EQ(rig.last.changed, (std::vector<std::string>{"extra.kept", "general.count", "general.name"}));
    EXPECT_TRUE(rig.values.changed_from(opened).empty());
    EXPECT_FALSE(rig.state.open);
    EXPECT_FALSE(rig.state.snapshot);
  }
}

TEST(PrefsFooter, EscapeCancelsReturnAndOutsideClicksDoNothing) {
  Rig rig;
  rig.settle();
  // Enter must not act as a press of OK, with or without Shift, so neither may produce an outcome.
  rig.h.key(tk::Key::Enter);
  rig.run();
  EXPECT_FALSE(rig.last.outcome);
  rig.h.key(tk::Key::Enter, tk::Modifiers::shift_only());
  rig.run();
  EXPECT_FALSE(rig.last.outcome);
  rig.h.click_at({4, 810});
  rig.run();
  EXPECT_FALSE(rig.last.outcome);
  EXPECT_TRUE(rig.state.open);
  rig.h.key(tk::Key::Escape);
  rig.run();
  ASSERT_TRUE(rig.last.outcome);
  EXPECT_EQ(*rig.last.outcome, PrefsOutcome::Cancelled);
  EXPECT_FALSE(rig.state.open);
}

// A colour well's picker open on a page takes its Escape: the window stays open with its edits.
TEST(PrefsFooter, AnEscapeThatClosesAColourPickerLeavesTheWindowOpen) {
  Rig rig({1100, 1600});
  std::array<uint8_t, 3> rgb{1, 2, 3};
  // The well edits rgb by reference, so rgb has to stay alive for as long as the rig runs frames.
  rig.host.custom_field = [&](tk::Ui& ui, const Field&, Values&) {
    (void)vask_ui::color::well(ui, rgb, "Garment", false);
    return false;
  };
  rig.settle();
  const tk::Vec2 well = rig.handle("colour:Garment");
  // The pointer rests on the well for one frame before the press, and two frames follow the click
  // before the popup's rectangle is looked up.
  rig.h.move_to(well);
  rig.run();
  rig.h.click_at(well);
  rig.run();
  rig.run();
  ASSERT_TRUE(latest_rect("kit:popup"));
  rig.h.key(tk::Key::Escape);
  rig.run();
  rig.run();
  EXPECT_FALSE(latest_rect("kit:popup"));
  EXPECT_FALSE(rig.last.outcome);
  EXPECT_TRUE(rig.state.open);
  // With the popup gone the same key reaches the window, which shows that the first Escape was
  // used up by the picker and not just ignored.
  rig.h.key(tk::Key::Escape);
  rig.run();
  ASSERT_TRUE(rig.last.outcome);
  EXPECT_EQ(*rig.last.outcome, PrefsOutcome::Cancelled);
}

// Gives each test an empty folder. The process id in its name keeps test processes running side by
// side apart; tests within one process share the path, so it is cleared at both ends.
class Scratch : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = std::filesystem::temp_directory_path() / ("prefs-window-" + std::to_string(getpid()));
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  void fails_then_saves(const std::filesystem::path& place);
  std::filesystem::path dir;
};

TEST_F(Scratch, AFailedSaveKeepsTheWindowOpenAndALaterOkClearsIt) {
  // A read-only folder (which the super-user may still write), and a folder that is a file.
  const std::filesystem::path locked = dir / "locked", blocker = dir / "blocker";
  std::filesystem::create_directories(locked);
  std::filesystem::permissions(locked, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // The temporary stream closes at the end of the statement, leaving a plain file. A path below it
  // cannot be created by any user, so this case holds for the super-user too.
  std::ofstream(blocker) << "x";
  std::vector<std::filesystem::path> places = {blocker / "prefs.json"};
  if (geteuid() != 0) places.push_back(locked / "prefs.json");
  for (const auto& place : places) {
    SCOPED_TRACE(place.string());
    fails_then_saves(place);
  }
  // Write permission comes back before TearDown, because deleting anything inside the folder would
  // need it.
  std::filesystem::permissions(locked, std::filesystem::perms::owner_all);
}

// A failed ASSERT returns from this helper and not from the test that calls it, so the loop goes
// on to the next place and the folder's permissions are still put back.
void Scratch::fails_then_saves(const std::filesystem::path& place) {
  Rig rig;
  rig.host.save_path = place;
  rig.settle();
  rig.click("dialog:ok");
  EXPECT_FALSE(rig.last.outcome);
  EXPECT_TRUE(rig.state.open);
  ASSERT_TRUE(rig.state.save_error);
  // rfind with position 0 can match at the very start alone, which makes it a prefix test.
  EXPECT_EQ(rig.state.save_error->rfind("Couldn't save your preferences: ", 0), 0u) << *rig.state.save_error;
  // The prefix is 32 characters long, so the message needs at least 33: some reason has to follow
  // the colon.
  EXPECT_GT(rig.state.save_error->size(), std::string_view("Couldn't save your preferences: ").size());
  auto r = rig.run();
  EXPECT_TRUE(node(r.tree(), tk::Role::Label, *rig.state.save_error)) << "the footer shows it";

  // No value has been edited, so this OK must write the file although nothing differs from the
  // snapshot.
  rig.host.save_path = dir / "prefs.json";
  rig.click("dialog:ok");
  ASSERT_TRUE(rig.last.outcome);
  EXPECT_EQ(*rig.last.outcome, PrefsOutcome::Ok);
  EXPECT_FALSE(rig.state.save_error);
  EXPECT_FALSE(rig.state.open);
  EXPECT_TRUE(std::filesystem::exists(dir / "prefs.json"));
  // Removed so that the next place has to create the file itself; a leftover would satisfy the
  // exists check without a save.
  std::filesystem::remove(dir / "prefs.json");
}

TEST(PrefsFooter, ApplyWithoutAPathRetakesTheSnapshot) {
  Rig rig;
  rig.settle();
  rig.values.set(rig.schema, "general.count", int64_t{9});
  auto r = rig.run();
  ASSERT_TRUE(enabled(r.tree(), "Apply"));
  rig.click("dialog:apply");
  ASSERT_TRUE(rig.last.outcome);
  EXPECT_EQ(*rig.last.outcome, PrefsOutcome::Applied);
  EXPECT_TRUE(rig.state.open);
  // Apply takes a new snapshot holding count 9, so the values no longer differ from it and the
  // button goes dim in the next frame.
  ASSERT_TRUE(rig.state.snapshot);
  EXPECT_TRUE(rig.values.changed_from(*rig.state.snapshot).empty());
  r = rig.run();
  EXPECT_FALSE(enabled(r.tree(), "Apply"));
}

TEST(PrefsFooter, PageDefaultsReportsOnlyTheKeysItChanged) {
  Rig rig;
  rig.settle();
  // Nothing differs from the defaults yet: the click still reports its outcome, with an empty key
  // list.
  rig.click("prefs:defaults");
  ASSERT_TRUE(rig.last.outcome);
  EXPECT_EQ(*rig.last.outcome, PrefsOutcome::PageDefaults);
  EXPECT_TRUE(rig.last.changed.empty());
  rig.values.set(rig.schema, "general.gap", 7.5);
  rig.values.set(rig.schema, "general.flag", true);
  rig.run();
  rig.click("prefs:defaults");
  EXPECT_EQ(*rig.last.outcome, PrefsOutcome::PageDefaults);
  EXPECT_EQ(rig.last.changed, (std::vector<std::string>{"general.flag", "general.gap"}));
  EXPECT_TRUE(rig.values.changed_from(rig.schema.defaults()).empty());
}

TEST(PrefsPages, HiddenFieldsNeverListAPageNorEnableDefaults) {
  struct Case {
    bool opt_in, mac;
    std::vector<std::string> pages;
    bool frame_choice = true;
  };
  // The hidden page appears with opt-in, or off the Mac while frame_choice is on. Row one has
  // neither, row two has opt-in, row three is off the Mac, and row four loses the page again
  // because frame_choice is off.
  const Case cases[] = {
      {false, true, {"general", "printer", "privacy"}},
      {true, true, {"general", "printer", "hidden", "privacy"}},
      {false, false, {"general", "printer", "hidden", "privacy"}},
      {false, false, {"general", "printer", "privacy"}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.opt_in << c.mac << c.frame_choice);
    Rig rig;
    rig.host.show_opt_in = c.opt_in;
    rig.host.mac = c.mac;
    rig.host.frame_choice = c.frame_choice;
    std::vector<std::string> ids;
    for (const Page* p : shown_pages(rig.host)) ids.push_back(p->id);
    EXPECT_EQ(ids, c.pages);
  }
  // Listed through its facts alone, the hidden page still has nothing to restore.
  Rig rig;
  // The host gets a pointer and a count, so facts must outlive the frames run below.
  const PageFacts facts{.page = "hidden", .section = "Only", .note = "A note."};
  rig.host.facts = {&facts, 1};
  rig.state.page = "hidden";
  auto r = rig.settle();
  EXPECT_EQ(rig.state.page, "hidden");
  EXPECT_FALSE(enabled(r.tree(), "Restore page defaults"));
  EXPECT_FALSE(latest_rect("prefs:field:hidden.a"));
  EXPECT_FALSE(latest_rect("prefs:field:hidden.b"));
  // This page mixes hidden and visible fields; the visible ones are enough to enable the button.
  rig.state.page = "printer";
  r = rig.run();
  EXPECT_TRUE(enabled(r.tree(), "Restore page defaults"));
  EXPECT_FALSE(latest_rect("prefs:field:printer.internal"));
  EXPECT_FALSE(latest_rect("prefs:field:printer.frame"));
  EXPECT_TRUE(latest_rect("prefs:field:printer.speed"));
}

TEST(PrefsPages, AnEmptyOrVanishedPageOpensTheFirstShownPage) {
  // "hidden" falls back here because this host has no facts for it, unlike in the test above. One
  // frame must be enough to replace the page.
  for (std::string_view start : {"", "gone", "hidden", "hot"}) {
    SCOPED_TRACE(std::string(start));
    Rig rig;
    rig.state.page = start;
    rig.run();
    EXPECT_EQ(rig.state.page, "general");
  }
}

TEST(PrefsWindow, ClosedCallsOnlyTidyAndKeepThePage) {
  Rig rig;
  rig.state.page = "printer";
  rig.settle();
  close(rig.state);
  // These leftovers are written after close(), so it is the closed frame itself that has to clear
  // the search and the pending slider.
  rig.state.search = "abc";
  rig.state.pending_slider = std::pair{std::string("general.soft"), 0.2};
  rig.state.save_error = "kept";
  rig.run();
  EXPECT_FALSE(rig.state.snapshot);
  EXPECT_TRUE(rig.state.search.empty());
  EXPECT_FALSE(rig.state.pending_slider);
  EXPECT_EQ(rig.state.page, "printer");
  EXPECT_EQ(rig.state.save_error, "kept");
  EXPECT_FALSE(latest_rect("prefs:window"));
}

TEST(PrefsWindow, IsTenThirdsOfTheDialogMetricWideAndPublishesItsParts) {
  Rig rig;
  rig.settle();
  const auto w = latest_rect("prefs:window");
  ASSERT_TRUE(w);
  // Ten thirds of 264 is 880.
  EXPECT_FLOAT_EQ(w->width(), 880);
  for (const char* name : {"prefs:close", "prefs:search", "prefs:pages", "prefs:page_body", "prefs:defaults",
                           "dialog:ok", "dialog:apply", "dialog:cancel", "prefs:page:general", "prefs:page:printer"})
    EXPECT_TRUE(latest_rect(name)) << name;
}

// The search field's key hint reads the way the host writes chords.
TEST(PrefsWindow, TheSearchKeyHintFollowsTheHost) {
  const struct {
    bool mac;
    std::string_view hint;
  } cases[] = {{true, "\uE1C4F"}, {false, "Ctrl+F"}};  // ⌘ is drawn with the icon font's glyph
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mac);
    tk::testing::Harness h({900, 200});
    h.ctx().set_fonts(vask_look::fonts::definitions());
    PrefsState state;
    state.open = true;
    std::vector<tk::ClippedShape> shapes;
    h.set_ui([&](tk::Ui& ui) { shapes = vask_ui::testing::painted_by(ui, [&] { title_bar(ui, state, c.mac); }); });
    h.run();
    bool found = false;
    for (const auto& s : vask_ui::testing::shapes_of<tk::shape::Text>(shapes)) found |= s.galley->text() == c.hint;
    EXPECT_TRUE(found);
  }
}

// The title keeps its start when the bar is too narrow for it, and is whole when it fits.
TEST(PrefsWindow, ATitleTooLongForTheBarIsCutAtItsEnd) {
  for (const float width : {900.0f, 360.0f}) {
    SCOPED_TRACE(width);
    tk::testing::Harness h({width, 200});
    h.ctx().set_fonts(vask_look::fonts::definitions());
    PrefsState state;
    state.open = true;
    std::vector<std::string> painted;
    h.set_ui([&](tk::Ui& ui) {
      painted = vask_ui::testing::texts(vask_ui::testing::painted_by(ui, [&] { title_bar(ui, state, true); }));
    });
    h.run();
    // A title cut at its end still starts with P, so this filter finds both the whole and the
    // shortened form.
    std::erase_if(painted, [](const std::string& s) { return !s.starts_with("P"); });
    ASSERT_EQ(painted.size(), 1u);
    if (width > 500) {
      EXPECT_EQ(painted[0], "Preferences");
    } else {
      EXPECT_TRUE(painted[0].ends_with("\u2026")) << painted[0];
      // The ellipsis takes three bytes in UTF-8 and "Preferences" eleven, so at most seven bytes
      // of the title may be left.
      EXPECT_LT(painted[0].size(), std::string_view("Preferences").size());
    }
  }
}

// The search field's frame marks the keyboard only while the window is focused: a window in the
// background keeps the focus record, and the typed search, but nothing in it has the keyboard.
TEST(PrefsWindow, TheSearchFrameShowsTheKeyboardOnlyWhileTheWindowIsFocused) {
  const vask_theme::Tokens t = vask_theme::Tokens::light();
  vask_ui::testing::TokensInForce in_force(t);
  tk::testing::Harness h({900, 200});
  h.ctx().set_fonts(vask_look::fonts::definitions());
  PrefsState state;
  state.open = true;
  std::vector<tk::ClippedShape> shapes;
  h.set_ui([&](tk::Ui& ui) {
    registry::clear_handles();
    shapes = vask_ui::testing::painted_by(ui, [&] { title_bar(ui, state, true); });
  });
  h.run();
  const auto field = latest_rect("prefs:search");
  ASSERT_TRUE(field);
  // Finds the stroked rectangle that lies exactly on the search field, skipping plain fills. It
  // reads shapes by reference and so sees the latest frame; with no match it gives a default
  // colour.
  auto frame = [&] {
    for (const auto& s : vask_ui::testing::shapes_of<tk::shape::RectShape>(shapes))
      if (s.rect == *field && s.stroke.width > 0) return s.stroke.color;
    return tk::Color{};
  };
  EXPECT_EQ(frame(), vask_ui::testing::tk(t.control_border));
  h.click_at(field->center());
  h.type("ink");
  h.run();
  h.run();
  EXPECT_EQ(state.search, "ink");
  EXPECT_EQ(frame(), vask_ui::testing::tk(t.form_primary));
  h.set_window_focused(false);
  h.run();
  h.run();
  EXPECT_EQ(frame(), vask_ui::testing::tk(t.control_border));
  EXPECT_EQ(state.search, "ink");
}

TEST(UpdateSettings, ReadsThreeBooleansFalseWhenMissingOrNotBoolean) {
  Values v;
  EXPECT_FALSE(update_settings(v).auto_check);
  v.put("updates.auto_check", true);
  // Text that spells true is not a boolean and must not be converted.
  v.put("updates.auto_download", std::string("true"));
  v.put("updates.install_on_quit", true);
  // The names bind by member order, so the struct has to declare check, download and install in
  // that sequence.
  const auto [check, download, install] = update_settings(v);
  EXPECT_TRUE(check);
  EXPECT_FALSE(download);
  EXPECT_TRUE(install);
}

}  // namespace
}  // namespace vask_ui::prefs
