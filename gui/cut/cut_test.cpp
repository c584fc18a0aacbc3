/*
 * Runs `work` on small sheets, jobs and cut files written to a scratch directory and checks the
 * plan, the encoded bytes and the notes that come back; the view, port and piece helpers are
 * checked on hand-made values. The Work fixture prepares an input that can be worked as it stands,
 * and its tests change the part they are about. A subject that can't be worked throws an error
 * whose text is compared, while a cut that can be shown but not sent returns with `unsendable` set
 * and nothing encoded. The environment variables set here belong to the whole process, so they are
 * unset again afterwards.
 */
#include "gui/cut/cut.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "core/cutter/printed/printed.hpp"
#include "core/input/testing/fixtures.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/testing/scratch.hpp"
#include "vask/base/error.hpp"

namespace corvel_gui::cut {
namespace {

namespace fs = std::filesystem;
namespace cc = corvel_core::cutter;
using corvel_core::layout::CutSource;
using corvel_core::layout::JobItem;
using corvel_core::layout::Layout;

// The temporary stream closes at the end of the statement, so the bytes are written out before
// `work` opens the file. Binary mode keeps control bytes such as \x03 as they are.
void write(const fs::path& p, std::string_view bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A one-page PDF whose CutContour line the print can't lose (its content has a stray ")").
std::string stubborn_pdf() { return corvel_core::input::testing::cut_contour_pdf("/CS0 CS 1 SCN 4 w 0 36 m 72 36 l S )"); }

// googletest builds a new fixture for each test, so a test may change `in_` directly without
// affecting the next one.
class Work : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("CORVEL_PDFIUM", CORVEL_TEST_PDFIUM_DIR, 1);
    in_.cutter = cc::config::CutterConfig::load(fs::path(VASK_SOURCE_DIR) / "cutters/plain-flatbed.toml");
    // At 150 dpi the logo's 118 by 59 pixels come to about 20 by 10 mm (118 / 150 * 25.4 = 19.98),
    // in step with the 20 and 10 given to the layout below.
    in_.vector_dpi = 150;
    in_.raster_dpi = 150;
    corvel_core::pipeline::testing::write_logo(dir_ / "logo.png", 118, 59);
    in_.layout = corvel_core::pipeline::testing::one_item_layout(dir_ / "logo.png", 20, 10, 10, 10, 100, 40);
    // Without this `work` refuses the sheet before planning anything, as the first test shows.
    in_.layout.marks.cut = true;
  }
  void TearDown() override { unsetenv("CORVEL_PDFIUM"); }

  // Gives the text of the error `work` throws. A run that succeeds gives "(no error)", so a
  // missing refusal shows up as a readable mismatch; exceptions of unrelated types pass through
  // and fail the test.
  std::string error_of(const WorkInput& in) {
    try {
      (void)work(in);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return "(no error)";
  }

  // A job's plan and sidecar, printed with `marks`.
  fs::path job(const std::string& name, std::optional<cc::printed::PrintedMarks> marks) {
    // A closed 20 by 10 mm rectangle. The closing edge follows from the flag, so the first corner
    // isn't repeated.
    cc::plan::CutOp op{{{10, 10}, {30, 10}, {30, 20}, {10, 20}}, true, cc::plan::Pass::Kiss, 0};
    const cc::plan::CutPlan plan =
        cc::plan::CutPlan::single_page({}, {op}, cc::plan::PlanSource::job(name), 100, 40, {0, 0});
    // The plan is saved even for a job without marks. Only the sidecar's link names it, so what
    // makes a job cuttable is the link and not a plan file lying beside it.
    plan.save(dir_ / (name + ".cut.json"));
    corvel_core::jobs::Sidecar s;
    s.job = name;
    if (marks) {
      corvel_core::jobs::CutLink link;
      // The code and the cutter's id come back in `Worked::job`, where the job test compares them.
      link.code = "K7Q2";
      link.cutter_id = "plain-flatbed";
      link.registration = *marks;
      link.plan = (dir_ / (name + ".cut.json")).string();
      s.cut = link;
    }
    write(dir_ / (name + ".json"), s.serialize());
    return dir_ / (name + ".json");
  }

  Scratch dir_{"cut-work"};
  WorkInput in_;
};

// Switched-off cutting and an empty sheet throw. A sheet with artwork is planned, timed and given
// knife paths, but has no encoded cut because only a RIPped job can be sent.
TEST_F(Work, SheetOffOrEmptyIsRefusedAndAWorkedSheetNeverGoes) {
  WorkInput off = in_;
  off.layout.marks.cut = false;
  EXPECT_EQ(error_of(off), "Contour cut is off for this sheet.");
  WorkInput empty = in_;
  empty.layout.placements.clear();
  EXPECT_EQ(error_of(empty), "Add artwork to the sheet first.");

  const Worked w = work(in_);
  EXPECT_EQ(w.unsendable, "RIP the sheet first: the cut goes with the printed job, its marks and its code.");
  EXPECT_FALSE(w.encoded);
  EXPECT_FALSE(w.job);
  ASSERT_FALSE(w.plan.ops.empty());  // the traced outline of the logo
  EXPECT_GT(w.sim.total_s, 0);
  EXPECT_FALSE(w.knife_paths.empty());
  EXPECT_TRUE(w.key.empty());
  EXPECT_TRUE(w.notes.empty());
}

TEST_F(Work, EachItemWhosePrintKeepsItsContourLineGetsItsNote) {
  write(dir_ / "a.pdf", stubborn_pdf());
  write(dir_ / "b.pdf", stubborn_pdf());
  write(dir_ / "c.svg",
        "<svg xmlns='http://www.w3.org/2000/svg' width='20' height='20'><rect width='20' height='20' fill='blue'/>"
        "<path id='CutContour' d='M0 10 L20 10' stroke='#ff00ff'/></svg>");
  // The logo is item 0, so these become items 1, 2 and 3. Notes are keyed by that index: the PDFs
  // are expected at 1 and 3, and the SVG at 2 gets none.
  for (const char* f : {"a.pdf", "c.svg", "b.pdf"}) {
    JobItem item = in_.layout.items[0];
    item.source = dir_ / f;
    item.cut_source = CutSource::Contour;
    in_.layout.items.push_back(item);  // listed, not placed
  }
  const Worked w = work(in_);
  ASSERT_EQ(w.notes.size(), 2u);
  EXPECT_EQ(w.notes.at(1), "a.pdf: this PDF's CutContour line will print; export SVG");
  EXPECT_EQ(w.notes.at(3), "b.pdf: this PDF's CutContour line will print; export SVG");
}

TEST_F(Work, MarkInkChoosesWhiteMarksByMediaKind) {
  in_.cutter.caps.mark_ink.media["dark-film"] = {cc::registration::MarkChannel::WhiteUnderBlack, 100};
  struct Case {
    std::optional<std::string> kind;
    bool white;
  };
  // No media kind, a kind without an entry of its own, and the kind entered above. "film" stays
  // without white marks, so part of a kind's name isn't enough to match.
  for (const Case& c : {Case{std::nullopt, false}, Case{"film", false}, Case{"dark-film", true}}) {
    WorkInput in = in_;
    in.media_kind = c.kind;
    EXPECT_EQ(work(in).white_marks, c.white) << c.kind.value_or("none");
  }
}

TEST_F(Work, JobsCutIsReencodedOrShownWithTheRefusal) {
  // An empty plan, needed only because `PrintedMarks::of` takes one.
  const cc::plan::CutPlan any = cc::plan::CutPlan::single_page({}, {}, cc::plan::PlanSource::made(), 1, 1, {0, 0});
  WorkInput plain = in_;
  plain.subject.value = Subject::Job{"bare", job("bare", std::nullopt)};
  EXPECT_EQ(error_of(plain), "bare wasn't RIPped with Contour cut: it has nothing to cut.");

  WorkInput fits = in_;
  // The marks are made from the capabilities of the cutter in use, so they agree with it and the
  // cut is encoded.
  fits.subject.value = Subject::Job{"fits", job("fits", cc::printed::PrintedMarks::of(in_.cutter.caps, std::nullopt, any))};
  const Worked ok = work(fits);
  ASSERT_TRUE(ok.encoded);
  EXPECT_EQ(ok.encoded->extension, "plt");
  EXPECT_FALSE(ok.unsendable);
  EXPECT_EQ(ok.job, (JobCut{"fits", "K7Q2", "plain-flatbed", std::nullopt}));

  // Only the registration differs from the cutter in use. A job printed with these marks is
  // refused for sending, yet its plan is still returned so it can be shown.
  cc::caps::CutterCaps squares = in_.cutter.caps;
  squares.registration = cc::registration::Registration::CornerSquares{5, 2.5};
  WorkInput other = in_;
  other.subject.value = Subject::Job{"squares", job("squares", cc::printed::PrintedMarks::of(squares, std::nullopt, any))};
  const Worked refused = work(other);
  EXPECT_FALSE(refused.encoded);
  ASSERT_TRUE(refused.unsendable);
  EXPECT_NE(refused.unsendable->find("Print the job again for it."), std::string::npos) << *refused.unsendable;
  // The refusal is given twice, with the job and as the reason the cut can't go, and both must
  // have the same text.
  EXPECT_EQ(refused.job->refusal, refused.unsendable);
  ASSERT_EQ(refused.plan.ops.size(), 1u);  // the job's own plan
  // The second corner of the rectangle from `job`, which shows that the plan was read from the
  // job's saved file.
  EXPECT_EQ(refused.plan.ops[0].path[1], (cc::plan::Point{30, 10}));
}

TEST_F(Work, AJobsSidecarIsReadAsText) {
  fs::create_directories(dir_ / "folder.json");
  // \xe9 opens a three-byte sequence in UTF-8, but a quote follows it, so the text is invalid even
  // though the JSON around it is well formed.
  write(dir_ / "latin.json", "{\"job\":\"caf\xe9\"}");
  struct Case {
    const char* sidecar;
    const char* error;
  };
  for (const Case& c : {Case{"none.json", "No such file or directory (os error 2)"},
                        Case{"folder.json", "Is a directory (os error 21)"},
                        Case{"latin.json", "stream did not contain valid UTF-8"}}) {
    WorkInput in = in_;
    in.subject.value = Subject::Job{"j", (dir_ / c.sidecar).string()};
    EXPECT_EQ(error_of(in), c.error) << c.sidecar;
  }
}

TEST_F(Work, CutFilesPassInTheCuttersDialectAndAreReencodedOtherwise) {
  struct Case {
    const char* name;
    std::string bytes;
    bool passed;  // the file's own bytes go to the cutter
    // Empty means the note isn't checked.
    std::string note;
  };
  // In the second row QQ, QR1 and QS are the three skipped commands, and the file still passes
  // unchanged. The GP-GL literal is split after each \x03 because a following D would be read as
  // one more hex digit.
  const Case cases[] = {
      {"logo.plt", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU0,0;", true, "HP-GL logo.plt"},
      {"skips.plt", "IN;SP1;PU0,0;QQ;PD400,0,400,400;QR1;QS;PU0,0;", true, "HP-GL skips.plt, 3 commands skipped"},
      {"tabs.cut", "PU\t0,0;PD\t400,0,400,400;", true, ""},  // not told apart: read as the cutter's
      {"logo.gpgl", "H\x03" "M0,0\x03" "D400,0,400,400\x03", false, "GP-GL logo.gpgl"},
  };
  for (const Case& c : cases) {
    write(dir_ / c.name, c.bytes);
    WorkInput in = in_;
    in.subject.value = Subject::File{dir_ / c.name};
    const Worked w = work(in);
    ASSERT_TRUE(w.encoded) << c.name;
    ASSERT_EQ(w.encoded->files.size(), 1u) << c.name;
    const std::string sent(w.encoded->files[0].data.begin(), w.encoded->files[0].data.end());
    EXPECT_EQ(sent == c.bytes, c.passed) << c.name;
    EXPECT_EQ(w.encoded->extension, "plt");
    // Searching backwards from position 0 can match only at the start, so this checks that the
    // re-encoded cut begins with "IN;".
    if (!c.passed) { EXPECT_EQ(sent.rfind("IN;", 0), 0u) << sent; }
    if (!c.note.empty()) {
      EXPECT_EQ(w.source_note, c.note) << c.name;
    }
    EXPECT_FALSE(w.unsendable);
    EXPECT_FALSE(w.white_marks);
    EXPECT_FALSE(w.plan.ops.empty()) << c.name;
  }
  // The pen moves but is never lowered, so there is nothing to cut; that is an error and not an
  // empty plan.
  write(dir_ / "empty.plt", "IN;SP1;PU0,0;");
  WorkInput none = in_;
  none.subject.value = Subject::File{dir_ / "empty.plt"};
  EXPECT_EQ(error_of(none), "empty.plt isn't a cut file Tavelon can read.");
}

// A cut file is cut as it was drawn: a cutter that overcuts closed paths overcuts none of the
// file's, whether the file goes as it is or is re-encoded.
TEST_F(Work, CutFilesTakeNoneOfTheCuttersFilters) {
  write(dir_ / "square.plt", "IN;SP1;PU0,0;PD400,0,400,400,0,400,0,0;PU0,0;");
  write(dir_ / "square.gpgl", "H\x03" "M0,0\x03" "D400,0,400,400,0,400,0,0\x03");
  in_.cutter.filters.overcut_mm = 3;
  for (const char* name : {"square.plt", "square.gpgl"}) {
    WorkInput in = in_;
    in.subject.value = Subject::File{dir_ / name};
    const Worked w = work(in);
    ASSERT_EQ(w.plan.ops.size(), 1u) << name;
    EXPECT_TRUE(w.plan.ops[0].closed) << name;
    // The file visits five points, the last one back at the start. The repeat is dropped and
    // `closed` stands for it, leaving four; points added by an overcut would raise the count.
    EXPECT_EQ(w.plan.ops[0].path.size(), 4u) << name;
  }
}

// A file that sets its own coordinate step is measured in it, not in the cutter's 40 units a mm;
// an unrecognised file reads in the cutter's own language and step. The cutter's x runs along
// the feed.
TEST_F(Work, CutFilesReadInTheirOwnCoordinateStep) {
  struct Case {
    const char* name;
    std::string bytes;
    cc::plan::Point end;  // the last point on the sheet, mm
  };
  // File x becomes sheet y. With ECN, 100,50 gives y 10 and x 5, a step of 0.1 mm; with EC5, 200
  // gives 25.4, a step of 0.127 mm. The last two use the cutter's step: 100 / 40 = 2.5 and 400 /
  // 40 = 10.
  const Case cases[] = {
      {"step.dmpl", ";:ECN U0,0 D100,0,100,50 ", {5, 10}},
      {"coarse.dmpl", ";:EC5 U0,0 D200,0 ", {0, 25.4}},
      {"own.dmpl", ";:U0,0 D100,0,100,50 ", {1.25, 2.5}},
      {"bare.plt", "PD\t400,0,400,400;", {10, 10}},
  };
  for (const Case& c : cases) {
    write(dir_ / c.name, c.bytes);
    WorkInput in = in_;
    in.subject.value = Subject::File{dir_ / c.name};
    const Worked w = work(in);
    ASSERT_EQ(w.plan.ops.size(), 1u) << c.name;
    EXPECT_EQ(w.plan.ops[0].path.back(), c.end) << c.name;
  }
}

// The flag is up before the call, so the result doesn't depend on timing.
TEST_F(Work, ARaisedCancelStopsTheRun) {
  const std::atomic<bool> stop{true};
  EXPECT_THROW((void)work(in_, &stop), vask_base::Cancelled);
}

// A host offset brings its own distance, 0.4 mm here. The firmware mode carries none, so the knife
// view falls back to `kFirmwareBladeMm`.
TEST_F(Work, BladeModeFollowsTheCuttersOffset) {
  in_.cutter.caps.offset = cc::caps::OffsetMode::host(0.4);
  const Worked host = work(in_);
  EXPECT_EQ(host.blade, BladeMode::Host);
  EXPECT_EQ(host.blade_mm, 0.4);
  in_.cutter.caps.offset = cc::caps::OffsetMode::firmware();
  const Worked fw = work(in_);
  EXPECT_EQ(fw.blade, BladeMode::Firmware);
  EXPECT_EQ(fw.blade_mm, 0.25);
}

// A worked cut with one open path on a 100 by 50 mm page and one knife path pointing at op 0,
// which is all that `fit_camera` and `knife_spot` need here.
Worked with_op(std::vector<cc::plan::Point> points) {
  Worked w;
  w.plan = cc::plan::CutPlan::single_page({}, {{std::move(points), false, cc::plan::Pass::Kiss, {}}},
                                          cc::plan::PlanSource::made(), 100, 50, {0, 0});
  w.knife_paths.push_back({{}, {}, 0});
  return w;
}

TEST(FitCamera, CentresTheSheetAndFloorsTheScale) {
  // The frame covers sheet and path together, 120 by 50 mm, so its centre is (60, 25) and not the
  // sheet's (50, 25). The view below leaves 1200 by 500 points inside the margins.
  Worked w = with_op({{0, 0}, {120, 10}});  // reaches past the 100 mm sheet
  vask_canvas::Camera2d cam = CutState::default_camera();
  const vask_canvas::Rect2d view{{0, 0}, {1248, 548}};
  fit_camera(cam, view, w, std::nullopt);
  EXPECT_DOUBLE_EQ(cam.scale, 10);  // min(1200 / 120, 500 / 50)
  EXPECT_EQ(cam.to_screen(view, {60, 25}), view.center());

  vask_canvas::Camera2d wide = cam;
  wide.min_scale = 0.001;
  // The margins use up all 48 points, leaving no room. The scale still stops at 0.05 though the
  // camera would allow 0.001, so the floor is `fit_camera`'s own.
  fit_camera(wide, {{0, 0}, {48, 48}}, w, std::nullopt);
  EXPECT_DOUBLE_EQ(wide.scale, 0.05);

  fit_camera(cam, view, w, cc::plan::Point{40, 20});  // the knife spot ± 1.5 mm
  EXPECT_DOUBLE_EQ(cam.scale, 60);                    // 500 / 3, held to the range
  EXPECT_EQ(cam.to_screen(view, {40, 20}), view.center());
}

// The empty pattern accepts any output, so only the program's end is checked. googletest runs
// suites whose names end in DeathTest before the others.
TEST(FitCameraDeathTest, AReversedScaleRangeStopsTheProgram) {
  vask_canvas::Camera2d cam;
  cam.min_scale = 10;
  cam.max_scale = 1;
  EXPECT_DEATH(fit_camera(cam, {{0, 0}, {100, 100}}, Worked{}, std::nullopt), "");
}

TEST(KnifeSpot, TakesTheSharpestCornerOfLongEnoughSegments) {
  // The hairpin at (10, 0) and (10, 0.5) has a 0.5 mm leg; the right angle at (20, 0.5) wins.
  EXPECT_EQ(knife_spot(with_op({{0, 0}, {10, 0}, {10, 0.5}, {20, 0.5}, {20, 10}})), (cc::plan::Point{20, 0.5}));
  // A path without a corner falls back to its first point, and so does the next one, whose two
  // legs of 0.5 mm are too short to count.
  EXPECT_EQ(knife_spot(with_op({{0, 0}, {10, 0}})), (cc::plan::Point{0, 0}));
  EXPECT_EQ(knife_spot(with_op({{5, 5}, {5.5, 5}, {5.5, 5.5}})), (cc::plan::Point{5, 5}));
  Worked past = with_op({{0, 0}, {10, 0}});
  // The plan has only op 0, so this knife path points past its end and there is no spot.
  past.knife_paths[0].op = 1;
  EXPECT_EQ(knife_spot(past), std::nullopt);
  EXPECT_EQ(knife_spot(Worked{}), std::nullopt);
}

TEST(Ports, TheVariableIsSplitAtSemicolons) {
  // Empty pieces between or after the semicolons are dropped, while the spaces in the next value
  // are kept as part of the name.
  setenv("CORVEL_GUI_PORTS", "a;;b;", 1);
  EXPECT_EQ(ports(), (std::vector<std::string>{"a", "b"}));
  setenv("CORVEL_GUI_PORTS", " /dev/x ;/dev/y", 1);
  EXPECT_EQ(ports(), (std::vector<std::string>{" /dev/x ", "/dev/y"}));
  // Set but empty offers no ports at all, unlike unset, which lists /dev.
  setenv("CORVEL_GUI_PORTS", "", 1);
  EXPECT_TRUE(ports().empty());
  unsetenv("CORVEL_GUI_PORTS");
  // A value that isn't UTF-8 counts as unset: the devices of /dev are offered instead.
  const std::vector<std::string> listed = ports();
  // The byte \xff can't occur in UTF-8. It discards the whole value, including the well-formed
  // first name; comparing with the list just taken keeps the test independent of the machine's
  // devices.
  setenv("CORVEL_GUI_PORTS", "/dev/ttyS0;\xff", 1);
  EXPECT_EQ(ports(), listed);
  unsetenv("CORVEL_GUI_PORTS");
}

// A piece offers the file's own cut contour only where one can be: a cut file of its own, or
// artwork of a kind that carries contours (told by the extension in any case).
TEST(PieceChoices, TracedAloneUnlessACutFileOrAContourKind) {
  const std::vector<CutSource> traced{CutSource::Traced}, all{CutSource::Traced, CutSource::Contour, CutSource::Both};
  struct Case {
    const char* source;
    std::optional<const char*> cut_file;
    const std::vector<CutSource>* want;
  };
  // A PNG gets all three choices once it has a cut file. "cut.svg/" still counts as SVG although
  // `std::filesystem` sees an empty file name after the slash.
  const Case cases[] = {
      {"logo.png", std::nullopt, &traced},  {"logo.png", "logo.dxf", &all}, {"logo", std::nullopt, &traced},
      {"badge.SVG", std::nullopt, &all},    {"art.pdf", std::nullopt, &all}, {"art.ai", std::nullopt, &all},
      {"plot.Dxf", std::nullopt, &all},     {"cut.svg/", std::nullopt, &all}, {"photo.tiff", std::nullopt, &traced},
  };
  for (const Case& c : cases) {
    JobItem item;
    item.source = c.source;
    if (c.cut_file) item.cut_file = fs::path(*c.cut_file);
    EXPECT_EQ(piece_choices(item), *c.want) << c.source << (c.cut_file ? " with a cut file" : "");
  }
}

TEST(CutStateDefault, StartsOnTheSheetWithTheCameraToFit) {
  const CutState s;
  EXPECT_TRUE(s.subject.is_sheet());
  EXPECT_TRUE(std::holds_alternative<std::monostate>(s.worked));
  EXPECT_TRUE(s.fit);
  EXPECT_EQ(s.camera.min_scale, 0.05);
  EXPECT_EQ(s.camera.max_scale, 60);
  // The starting rectangle is inside out, from plus to minus infinity, which marks it as empty.
  EXPECT_GT(s.viewport.min.x, s.viewport.max.x);
  EXPECT_EQ(debug_text(s.subject), "Sheet");
  // Quotes inside a name are escaped, so the text stays unambiguous as part of the cut key.
  EXPECT_EQ(debug_text(Subject{Subject::Job{"a \"b\"", "/o/a.json"}}), R"(Job { name: "a \"b\"", sidecar: "/o/a.json" })");
}

}  // namespace
}  // namespace corvel_gui::cut
