// The Cut inspector without a window: the subjects it offers, the job card's buttons, the
// weeding edits and what saving them removes, and the figures of the Stats.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/app/cut_testing.hpp"
#include "gui/app/frame_rules.hpp"
#include "gui/theme/theme.hpp"
#include "vask/base/file.hpp"
#include "vask/theme/tokens.hpp"
#include "vask/toolkit/painter.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/workflow/tree.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;
using corvel_core::jobs::CutStatus;
using corvel_core::jobs::QueueEntry;
using vask_workflow::tree::Control;

// Sets just the three fields that cut_subjects reads; the others keep their defaults.
QueueEntry entry(std::string job, std::optional<CutStatus> status, std::optional<std::string> sidecar) {
  QueueEntry e;
  e.job = std::move(job);
  e.cut_status = status;
  e.sidecar = std::move(sidecar);
  return e;
}

// The queue runs from oldest to newest. "b" drops out for want of a cut status and "c" for want of
// a sidecar, while both entries of "a" stay, the later one first.
TEST(CutSubjects, OnlyJobsWithACutAndASidecarNewestFirst) {
  const std::vector<QueueEntry> queue{entry("a", CutStatus::Planned, "/o/a1.json"), entry("b", std::nullopt, "/o/b.json"),
                                      entry("c", CutStatus::Written, std::nullopt), entry("a", CutStatus::Sent, "/o/a2.json")};
  const auto subjects = cut_subjects(queue);
  ASSERT_EQ(subjects.size(), 2u);
  EXPECT_EQ(subjects[0], (std::pair<std::string, std::filesystem::path>{"a", "/o/a2.json"}));
  EXPECT_EQ(subjects[1], (std::pair<std::string, std::filesystem::path>{"a", "/o/a1.json"}));
  EXPECT_TRUE(cut_subjects({}).empty());
}

// Zero pages is the edge case: it takes the plural, as two does.
TEST(CutStats, PathsAndPages) {
  EXPECT_EQ(paths_line(3, 1), "3 on 1 page");
  EXPECT_EQ(paths_line(3, 0), "3 on 0 pages");
  EXPECT_EQ(paths_line(12, 2), "12 on 2 pages");
}

// Draws the inspector alone in a test harness and reads it back through the accessibility tree.
// The panel's slots are only recorded here; a test that wants their effect passes kept_ to
// act_on_cut_inspector itself.
class Inspector : public testing::CutWorkspace {
 protected:
  void SetUp() override {
    CutWorkspace::SetUp();
    // Must come before the first frame, since frame() finds the controls only in the accessibility
    // tree.
    h_.ctx().enable_a11y();
    app_ptr_ = &start(h_.ctx());
    h_.set_ui([&](tk::Ui& ui) {
      // Cleared in each frame, so that latest_handle can't return the place of something drawn
      // earlier and gone since.
      vask_ui::registry::clear_handles();
      // The panel sets slots without clearing them, so every frame starts with empty ones.
      out_ = {};
      // A fixed area, narrower than the harness and tall enough for the open sections to be laid
      // out without scrolling. Its rectangle is kept for the test that measures the column's right
      // edge.
      auto area = ui.child(tk::Rect::from_min_size(ui.max_rect().min, {300, 1400}), tk::Direction::TopDown);
      area_ = area.max_rect();
      app().cut_inspector(area, cut_subjects(app().queue), out_);
      // A click fills a slot for one frame only, and click() runs more frames after it. The last
      // filled slots are kept here so the test can still see them.
      if (out_.command || out_.subject || out_.save) kept_ = out_;
      shapes_ = tk::Painter(ui.ctx(), tk::LayerId::background(), ui.ctx().screen_rect()).shapes_since(0);
    });
  }
  App& app() { return *app_ptr_; }
  std::vector<Control> frame() {
    const auto r = h_.run();
    controls_ = vask_workflow::tree::controls(r.tree());
    return controls_;
  }
  // Searches the controls of the last frame(), so a test that changes the app must run a frame
  // first. Where several share a name, the last one in the tree is returned.
  std::optional<Control> find(std::string_view name) {
    std::optional<Control> found;
    for (const auto& c : controls_)
      if (c.name == vask_workflow::tree::plain(name)) found = c;
    return found;
  }
  // Runs a frame first to get the control's present place, then two after the click, so that
  // controls_ shows what the click changed. It doesn't clear kept_: a test that expects no command
  // has to do that beforehand. A failed ASSERT here leaves only this helper, and the test goes on.
  void click(std::string_view name) {
    frame();
    const auto c = find(name);
    ASSERT_TRUE(c && c->rect) << name;
    h_.click_at(c->rect->center());
    frame();
    frame();
  }
  void open_weeding() { click("Weeding, order and tiling"); }

  tk::testing::Harness h_{{400, 1400}};
  App* app_ptr_ = nullptr;
  App::CutInspectorOut out_, kept_;
  std::vector<Control> controls_;
  std::vector<tk::ClippedShape> shapes_;
  tk::Rect area_;
};

class PiecesSection : public testing::CutWorkspace {};

// The piece list is a section as the inspector's others are: 2 points below what stands above
// it, its rows 2 points into its body and 6 points of room under them. Measured against the
// framework's bare section over a like first row, in the same column.
TEST_F(PiecesSection, IsPaddedAsTheOthers) {
  tk::testing::Harness h{{300, 800}};
  h.ctx().enable_a11y();
  App& app = start(h.ctx());
  app.layout = corvel_core::pipeline::testing::one_item_layout("/nowhere/logo.png", 20, 10, 10, 10, 100, 40);
  // `above` is the bottom of the spacer over a section and `after` the top of the spacer under it,
  // so the gaps on both sides can be measured from the section's own controls.
  struct Marks {
    float above = 0, after = 0;
  } pieces, bare;
  h.set_ui([&](tk::Ui& ui) {
    vask_ui::registry::clear_handles();
    pieces.above = ui.allocate_space({20, 10}).max.y;
    app.cut_pieces(ui);
    pieces.after = ui.allocate_space({20, 10}).min.y;
    bare.above = ui.allocate_space({20, 10}).max.y;
    vask_ui::sections::section_summary(ui, {"section", "bare-pieces"}, "Bare", true, "", [](tk::Ui& body) {
      theme::strong_label(body, "bare.png");
    });
    bare.after = ui.allocate_space({20, 10}).min.y;
  });
  // The measured tree is that of the second run. The callback fills `pieces` and `bare` anew in
  // each run, so they belong to the same frame as the rectangles.
  h.run();
  const auto controls = vask_workflow::tree::controls(h.run().tree());
  auto rect = [&](std::string_view name) {
    for (const auto& c : controls)
      if (c.name == name && c.rect) return *c.rect;
    // An ASSERT can't stand in a function that returns a value, so a missing control is recorded
    // as a failure and an empty rectangle returned.
    ADD_FAILURE() << name;
    return tk::Rect{};
  };
  const tk::Rect header = rect("Pieces"), bare_header = rect("Bare");
  // The difference of two gaps cancels the toolkit's own spacing: if the bare header stands 4
  // points below its spacer, the pieces' header must stand 6 below, which leaves the 2 under test.
  EXPECT_FLOAT_EQ((header.min.y - pieces.above) - (bare_header.min.y - bare.above), 2);
  EXPECT_FLOAT_EQ((rect("logo.png").min.y - header.max.y) - (rect("bare.png").min.y - bare_header.max.y), 2);
  // The rows' foot: the cut file's line, the piece's last.
  const tk::Rect last = rect("Cut file for logo.png (a DXF's CutContour layer)\u2026");
  EXPECT_FLOAT_EQ((pieces.after - last.max.y) - (bare.after - rect("bare.png").max.y), 6);
}

TEST_F(Inspector, SubjectTexts) {
  // Two entries share a name and differ in their sidecar, which shows below that the item is found
  // by name.
  app().queue = {entry("logo", CutStatus::Planned, "/o/old.json"), entry("logo", CutStatus::Written, "/o/new.json")};
  frame();
  auto cutting = find("Cutting");
  ASSERT_TRUE(cutting);
  EXPECT_EQ(cutting->value, "This sheet");
  app().cut.subject.value = cut::Subject::Job{"logo", "/o/new.json"};
  frame();
  EXPECT_EQ(find("Cutting")->value, "Job logo");
  app().cut.subject.value = cut::Subject::File{"/tmp/x/plot.plt"};
  frame();
  EXPECT_EQ(find("Cutting")->value, "File plot.plt");
  // Of two same-named jobs the newer is the one shown as chosen.
  const auto subjects = cut_subjects(app().queue);
  // The subject holds the older sidecar, yet item 1, the newer entry, is returned. A job gone from
  // the queue and an opened file have no item, and a default subject is the sheet, item 0.
  EXPECT_EQ(subject_item(cut::Subject{cut::Subject::Job{"logo", "/o/old.json"}}, subjects), 1u);
  EXPECT_EQ(subject_item(cut::Subject{cut::Subject::Job{"gone", "/o/gone.json"}}, subjects), std::nullopt);
  EXPECT_EQ(subject_item(cut::Subject{cut::Subject::File{"/tmp/x/plot.plt"}}, subjects), std::nullopt);
  EXPECT_EQ(subject_item(cut::Subject{}, subjects), 0u);

  // A pick becomes the subject after the panel, and the canvas fits it.
  app().queue.push_back(entry("badge", CutStatus::Cut, "/o/badge.json"));
  click("Cutting");
  EXPECT_TRUE(vask_ui::registry::latest_handle("dialog:Cutting:This sheet"));
  auto job = vask_ui::registry::latest_handle("dialog:Cutting:Job badge");
  ASSERT_TRUE(job);
  // Emptied so that the subject tested below can only come from this pick.
  kept_ = {};
  h_.click_at(*job);
  frame();
  frame();
  ASSERT_TRUE(kept_.subject);
  EXPECT_EQ(*kept_.subject, (cut::Subject{cut::Subject::Job{"badge", "/o/badge.json"}}));
  // Set to false first, so that finding it true proves act_on_cut_inspector asked for the fit.
  app().cut.fit = false;
  app().act_on_cut_inspector(kept_);
  EXPECT_TRUE(app().cut.fit);
  EXPECT_EQ(app().cut.subject, (cut::Subject{cut::Subject::Job{"badge", "/o/badge.json"}}));
}

// The column stops 6 points short of the scroll bar: the picker runs up to that edge, and no
// control of the job card, the weeding or the stats reaches past it.
TEST_F(Inspector, TheColumnKeepsSixPointsFromTheScrollBar) {
  // pick_cutter returns an error text or nothing. A loaded cutter is needed here, as the weeding
  // section isn't drawn without one.
  ASSERT_EQ(app().pick_cutter("velo-qr-60"), std::nullopt);
  cut::Worked w;
  w.job = cut::JobCut{"logo", "K7Q2", "velo-qr-60", std::nullopt};
  w.plan.pages.resize(1);
  app().cut.worked = w;
  open_weeding();
  // The tick brings up two of the controls measured below: the least gap, and the save button that
  // appears with the first edit.
  click("Weed lines between pieces");
  frame();
  // In the area 300 points wide, a scroll bar of 8 points would put the edge 286 points from the
  // left.
  const float edge = area_.max.x - h_.ctx().style().spacing.scroll_bar_width - 6;
  const auto cutting = find("Cutting");
  ASSERT_TRUE(cutting && cutting->rect);
  // The picker takes all the width it is offered, so it must meet the edge exactly; the others may
  // end before it, with 0.01 allowed for float rounding.
  EXPECT_FLOAT_EQ(cutting->rect->max.x, edge);
  for (const char* name : {"Why it failed", "Mark cut", "Least gap", "Page gap", "Save for this cutter", "Lifts"}) {
    const auto c = find(name);
    ASSERT_TRUE(c && c->rect) << name;
    EXPECT_LE(c->rect->max.x, edge + 0.01f) << name;
  }
}

TEST_F(Inspector, MarkCutFailedWantsAReasonAndSendsItAsTyped) {
  cut::Worked w;
  w.job = cut::JobCut{"logo", "K7Q2", "velo-qr-60", std::nullopt};
  app().cut.worked = w;
  // The entry gives the card its chip: Written shows as "Cut file ready".
  app().queue = {entry("logo", CutStatus::Written, "/o/logo.json")};
  frame();
  EXPECT_TRUE(find("Cut file ready"));
  EXPECT_TRUE(find("Printed for velo-qr-60; re-encoded for this cutter."));
  click("Mark cut");
  ASSERT_TRUE(kept_.command);
  EXPECT_EQ(kept_.command->first, "jobs.mark_cut");
  // The arguments are parsed and not compared as text, so the JSON's spacing and key order don't
  // matter.
  EXPECT_EQ(vask_base::parse_json(kept_.command->second).find("job")->as_string(), "logo");

  // White space alone is no reason, Unicode's included (no-break, ideographic).
  for (const char* blank : {"   ", "\t\n", "\u00A0", " \u3000 "}) {
    app().cut.fail_reason = blank;
    frame();
    ASSERT_TRUE(find("Mark cut failed"));
    EXPECT_TRUE(find("Mark cut failed")->disabled) << blank;
    // kept_ still holds the mark_cut command from above, which would otherwise be taken for one
    // sent by the disabled button.
    kept_ = {};
    click("Mark cut failed");
    EXPECT_FALSE(kept_.command) << blank;
  }

  app().cut.fail_reason = "  missed the marks ";
  frame();
  EXPECT_FALSE(find("Mark cut failed")->disabled);
  click("Mark cut failed");
  ASSERT_TRUE(kept_.command);
  EXPECT_EQ(kept_.command->first, "jobs.cut_failed");
  // The outer spaces arrive too: only the blank test trims, not the text sent.
  EXPECT_EQ(vask_base::parse_json(kept_.command->second).find("reason")->as_string(), "  missed the marks ");
  app().act_on_cut_inspector(kept_);
  EXPECT_EQ(app().cut.fail_reason, "");
}

// The job's code is in the style's monospace text (12 points), not the body's size.
TEST_F(Inspector, TheJobCodeIsInTheMonospaceTextStyle) {
  cut::Worked w;
  w.job = cut::JobCut{"logo", "K7Q2", "velo-qr-60", std::nullopt};
  app().cut.worked = w;
  frame();
  std::optional<tk::FontId> font;
  // The accessibility tree isn't asked for the font; it is read from the painted text itself,
  // found by its content.
  for (const auto& s : shapes_)
    if (const auto* t = std::get_if<tk::shape::Text>(&s.shape); t && t->galley->text() == "K7Q2")
      font = t->galley->job.sections.at(0).format.font;
  ASSERT_TRUE(font);
  const tk::FontId mono = h_.ctx().style().font(tk::TextStyle::monospace());
  EXPECT_EQ(mono.size, vask_theme::Tokens::current().size[5]);
  EXPECT_EQ(font->family, mono.family);
  EXPECT_EQ(font->size, mono.size);
}

// The chip and the cut error come from the job's newest queue entry, and only while it has a
// cut status; without an entry both Mark buttons are still there.
TEST_F(Inspector, JobCardChipAndCutErrorNeedTheEntrysCutStatus) {
  // The worked cut is the same in all cases and only the queue changes, so each difference in the
  // card comes from the entry.
  cut::Worked w;
  w.job = cut::JobCut{"logo", "K7Q2", "velo-qr-60", std::nullopt};
  app().cut.worked = w;
  // The error is set whatever the status, so the case without a status shows that the card holds
  // it back.
  const auto with_error = [](std::optional<CutStatus> status) {
    QueueEntry e = entry("logo", status, "/o/logo.json");
    e.cut_error = "the knife broke";
    return e;
  };
  const struct {
    const char* name;
    std::vector<QueueEntry> queue;
    const char* chip;
    bool error;
  } cases[] = {
      {"no entry", {entry("other", CutStatus::Failed, "/o/other.json")}, nullptr, false},
      {"no cut status", {with_error(std::nullopt)}, nullptr, false},
      {"failed", {with_error(CutStatus::Failed)}, "Cut failed", true},
      {"the newest entry counts", {with_error(CutStatus::Failed), entry("logo", CutStatus::Cut, "/o/logo2.json")},
       "Cut", false},
  };
  for (const auto& c : cases) {
    app().queue = c.queue;
    frame();
    // "Cut" is left out of this list because the panel's own title has that name and would be
    // found in every case. The last case is tested by the absence of the other four chips and of
    // the older entry's error.
    for (const char* chip : {"Cut planned", "Cut file ready", "Sent to cutter", "Cut failed"})
      EXPECT_EQ(find(chip).has_value(), c.chip && std::string_view(chip) == c.chip) << c.name << ": " << chip;
    EXPECT_EQ(find("the knife broke").has_value(), c.error) << c.name;
    EXPECT_TRUE(find("Mark cut")) << c.name;
    EXPECT_TRUE(find("Mark cut failed")) << c.name;
  }
}

TEST_F(Inspector, WeedingEditsStayUntilSavedAndSavingRemovesWhatWasUnticked) {
  ASSERT_EQ(app().pick_cutter("velo-qr-60"), std::nullopt);
  open_weeding();
  EXPECT_FALSE(app().cut.filters);  // opening alone changes nothing
  EXPECT_FALSE(find("Save for this cutter"));
  // A borrowed pointer into the config the app holds. It is read only before the first save, which
  // may put another config in its place.
  const auto* config = std::get<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(app().cutter).get();
  const bool bed = config->caps.bed.length_mm.has_value();
  EXPECT_TRUE(find(bed ? "Page length" : "Tiles"));
  if (!bed && !config->filters.tile_mm) {
    EXPECT_TRUE(find("one piece of film"));
  }

  ASSERT_FALSE(config->filters.weed_border);
  // The first click stores the edited filters. The second is compared with that copy and not with
  // the cutter's file, so it differs again and is stored, with no border, as before the first.
  click("Weed border round each page");
  click("Weed border round each page");
  ASSERT_TRUE(app().cut.filters);  // back where it started, but edited
  EXPECT_FALSE(app().cut.filters->weed_border);
  ASSERT_TRUE(find("Save for this cutter"));
  EXPECT_FALSE(find("Save for this cutter")->disabled);
  click("Save for this cutter");
  EXPECT_TRUE(kept_.save);
  app().act_on_cut_inspector(kept_);
  EXPECT_FALSE(app().cut.filters);
  const std::filesystem::path file = user() / "cutters" / "velo-qr-60.toml";
  std::string saved = vask_base::read_file(file);
  EXPECT_EQ(saved.find("weed_border"), std::string::npos) << saved;
  // The page gap is part of every save, edited or not, so finding it proves the file was written.
  EXPECT_NE(saved.find("page_gap_mm"), std::string::npos) << saved;

  // A border stored before: unticking it and saving takes it out of the user's file.
  vask_base::Node border = vask_base::Node::table();
  border.set("offset_mm", vask_base::Node::f64(5));
  vask_base::Node filters = vask_base::Node::table();
  filters.set("weed_border", border);
  vask_base::Node table = vask_base::Node::table();
  table.set("filters", filters);
  // Stores a border with nothing to remove, so that the user's file has one to lose. The border's
  // box then starts ticked, and a single click below unticks it.
  ASSERT_EQ(app().save_cut_choice_removing(table, {}), std::nullopt);
  ASSERT_NE(vask_base::read_file(file).find("weed_border"), std::string::npos);
  frame();
  click("Weed border round each page");
  ASSERT_TRUE(app().cut.filters);
  EXPECT_FALSE(app().cut.filters->weed_border);
  click("Save for this cutter");
  app().act_on_cut_inspector(kept_);
  EXPECT_EQ(app().problem, std::nullopt);
  saved = vask_base::read_file(file);
  EXPECT_EQ(saved.find("weed_border"), std::string::npos) << saved;
}

// A cutter's file may hold nan, which equals nothing, itself included: showing such a value
// untouched is still no edit, and no save row comes up.
TEST_F(Inspector, OpeningTheWeedingOverANanEditsNothing) {
  ASSERT_EQ(app().pick_cutter("velo-qr-60"), std::nullopt);
  const struct {
    const char *group, *key;
  } cases[] = {{"weed_border", "offset_mm"}, {"weed_lines", "min_gap_mm"}};
  for (const auto& c : cases) {
    vask_base::Node group = vask_base::Node::table();
    // The weed lines are written with their margin and directions beside the nan, so the least gap
    // is the only odd value in the group.
    if (std::string_view(c.group) == "weed_lines") {
      group.set("margin_mm", vask_base::Node::f64(2));
      group.set("across", vask_base::Node::boolean(true));
      group.set("along", vask_base::Node::boolean(true));
    }
    group.set(c.key, vask_base::Node::f64(std::nan("")));
    vask_base::Node filters = vask_base::Node::table();
    filters.set(c.group, group);
    vask_base::Node table = vask_base::Node::table();
    table.set("filters", filters);
    // Both groups are removed before the new one is written, or the second case would still carry
    // the first one's nan. Picking the cutter again then loads the file just written.
    ASSERT_EQ(app().save_cut_choice_removing(table, {"filters.weed_border", "filters.weed_lines"}), std::nullopt);
    ASSERT_EQ(app().pick_cutter("velo-qr-60"), std::nullopt);
    frame();
    // The section may still be open from the first case, and another click would close it.
    if (!find("Weed border round each page")) open_weeding();
    ASSERT_TRUE(find("Weed border round each page")) << c.group;
    frame();
    EXPECT_FALSE(app().cut.filters) << c.group;
    EXPECT_FALSE(find("Save for this cutter")) << c.group;
  }
}

TEST_F(Inspector, WithoutAPrinterSavingWaits) {
  // The cutter stays loaded, so the weeding can still be edited; only saving it depends on the
  // printer.
  app().printer.reset();
  open_weeding();
  click("Weed lines between pieces");
  ASSERT_TRUE(app().cut.filters);
  EXPECT_TRUE(find("Choose a printer first"));
  ASSERT_TRUE(find("Save for this cutter"));
  EXPECT_TRUE(find("Save for this cutter")->disabled);
  // Undo works while the save button is disabled, and it leaves no edits behind.
  click("Undo changes");
  EXPECT_FALSE(app().cut.filters);
}

TEST_F(Inspector, StatsFigures) {
  cut::Worked w;
  w.plan.ops.resize(3);
  w.plan.pages.resize(1);
  // 3725.2 s is 62 minutes (3720 s) and 5 seconds, the seconds padded to two digits. Under a
  // minute one decimal is kept, so the pass's 59.94 s reads "59.9 s". The lengths are divided by
  // 1000: 1234 mm is "1.23 m".
  w.sim.total_s = 3725.2;
  w.sim.cut_mm = 1234;
  w.sim.travel_mm = 560;
  w.sim.lifts = 7;
  w.sim.per_pass[corvel_core::cutter::plan::Pass::Kiss] = {59.94, 1234, 3};
  // The size is the sum over both files, 100 + 23 = 123 bytes, and the extension is shown in
  // capitals.
  w.encoded = corvel_core::cutter::transport::EncodedCut{"plt", {{std::vector<uint8_t>(100), std::nullopt, 0, {}},
                                                                 {std::vector<uint8_t>(23), std::nullopt, 1, {}}}};
  app().cut.worked = w;
  frame();
  for (const char* text : {"62 min 05 s", "3 on 1 page", "1.23 m", "0.56 m", "7", "59.9 s, 1.23 m", "123 bytes of PLT",
                           "The simulator's estimate (PENDING_CUTTER C10 until a real cutter is timed)."})
    EXPECT_TRUE(find(text)) << text;
}

// The files the last send wrote are named as text, a byte that isn't UTF-8 as U+FFFD: the
// toolkit reads a stray byte as the start of a character and swallows the ones after it.
TEST_F(Inspector, WrittenFilesAreNamedAsText) {
  corvel_core::cutter::transport::Receipt receipt;
  // The slash ends the hex escape, as it isn't a hex digit, so the path holds the single byte E9
  // between "caf" and "/a.plt".
  receipt.written = {"/o/caf\xe9/a.plt", "/o/b.plt"};
  app().cut.receipt = receipt;
  frame();
  for (const char* text : {"Wrote /o/caf\uFFFD/a.plt", "Wrote /o/b.plt"}) EXPECT_TRUE(find(text)) << text;
}

// A bed with a length is the page length even where the cutter's file also sets a tile
// length: that row isn't editable, and saving other edits keeps the tile length in the file.
TEST_F(Inspector, TheBedsLengthStandsOverATileLengthWhichSavingKeeps) {
  ASSERT_EQ(app().pick_cutter("plain-flatbed"), std::nullopt);
  vask_base::Node table = vask_base::Node::table();
  // The tile length is a key at the top of the cutter's file, though the loaded config keeps it
  // among its filters.
  table.set("tile_mm", vask_base::Node::f64(300));
  ASSERT_EQ(app().save_cut_choice_removing(table, {}), std::nullopt);
  // Taken after the save, so that it points at the config with the new tile length. The two checks
  // below make sure that both lengths are really set.
  const auto* config = std::get<std::shared_ptr<const corvel_core::cutter::config::CutterConfig>>(app().cutter).get();
  ASSERT_TRUE(config->caps.bed.length_mm);
  ASSERT_EQ(config->filters.tile_mm, 300);
  open_weeding();
  const auto length = find("Page length");
  ASSERT_TRUE(length);
  EXPECT_TRUE(find(fmt::format("{:.0f} mm (the bed)", *config->caps.bed.length_mm)));
  EXPECT_FALSE(find("Tiles"));
  // Any edit will do: the save button is drawn only once there is one. The save then writes the
  // tile length from the edited copy, which the panel left alone, so 300 is still in the file.
  click("Weed lines between pieces");
  click("Save for this cutter");
  ASSERT_TRUE(kept_.save);
  app().act_on_cut_inspector(kept_);
  EXPECT_EQ(app().problem, std::nullopt);
  const std::string saved = vask_base::read_file(user() / "cutters" / "plain-flatbed.toml");
  EXPECT_NE(saved.find("tile_mm = 300"), std::string::npos) << saved;
  EXPECT_NE(saved.find("weed_lines"), std::string::npos) << saved;
}

}  // namespace
}  // namespace corvel_gui::app
