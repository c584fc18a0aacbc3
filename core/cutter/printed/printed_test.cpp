/*
 * Tests the record of a print, the decision whether another cutter can use it, and the re-encoding
 * that follows. Most tests share one stored plan with pages of 480 mm and 520 mm, so a page limit
 * between the two refuses just the second. Cutters are built with only the settings a test needs,
 * and refusals are compared as full sentences where practical. The last group loads plans through
 * real temporary files, because its errors must name the path.
 */
#include "core/cutter/printed/printed.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "core/cutter/config/config.hpp"
#include "core/cutter/dialect/dialect.hpp"
#include "core/cutter/settings.hpp"
#include "vask/base/error.hpp"

namespace corvel_core::cutter::printed {
namespace {

namespace fs = std::filesystem;
using registration::MarkChannel;
using registration::Registration;

// Everything but the name and the registration keeps its default, so there is no bed length and
// the mark ink is the default one, which the cases below expect to be black.
caps::CutterCaps cutter(std::string name, Registration r) {
  caps::CutterCaps c;
  c.name = std::move(name);
  c.registration = std::move(r);
  return c;
}

// Two pages, 480 mm and 520 mm along the feed, each with one op.
const char* const kPaged = R"({
  "sheet_mm": [300.0, 1000.0],
  "marks": {"system": "corner-squares", "marks": [], "paged": true},
  "ops": [{"path": [[1, 2], [3, 4]], "closed": false, "pass": "kiss"},
          {"path": [[1, 500], [3, 600]], "closed": false, "pass": "kiss"}],
  "pages": [{"along_mm": [0, 480], "origin_mm": [0, 0], "ops": {"start": 0, "end": 1}},
            {"along_mm": [480, 1000], "origin_mm": [0, 480], "ops": {"start": 1, "end": 2}, "code": null}],
  "source": {"kind": "made"}
})";

// The stored form is checked by the position of its keys, then by reading it back. A missing media
// kind must leave no key behind, and a missing or repeated required key must be refused.
TEST(PrintedMarks, JsonRoundTripInKeyOrder) {
  const caps::CutterCaps caps = cutter("A", Registration::CornerSquares{5, 2.5});
  const PrintedMarks p = PrintedMarks::of(caps, "film", plan::CutPlan::from_json(kPaged));
  const std::string json = vask_base::to_json(p);
  // The positions are compared as a chain. A key that isn't found gives npos, the largest value,
  // so once "marks" is known to be present the three comparisons also prove that the other keys
  // are.
  const std::size_t r = json.find("\"registration\""), i = json.find("\"ink\""), k = json.find("\"media_kind\""),
                    m = json.find("\"marks\"");
  ASSERT_NE(m, std::string::npos) << json;
  EXPECT_LT(r, i);
  EXPECT_LT(i, k);
  EXPECT_LT(k, m);
  EXPECT_EQ(vask_base::from_json<PrintedMarks>(json), p);
  // Without a media kind the key is left out and reads back as none.
  PrintedMarks none = p;
  none.media_kind.reset();
  const std::string without = vask_base::to_json(none);
  EXPECT_EQ(without.find("media_kind"), std::string::npos) << without;
  EXPECT_EQ(vask_base::from_json<PrintedMarks>(without), none);

  // The second text repeats "ink" with the very same value: the repetition alone is refused,
  // whether or not the two agree.
  const std::pair<std::string, std::string> refused[] = {
      {R"({"registration": {"system": "none"}, "marks": {"system": "none", "marks": []}})", "missing field `ink`"},
      {R"({"registration": {"system": "none"}, "ink": {"channel": "black", "percent": 100},
           "ink": {"channel": "black", "percent": 100}, "marks": {"system": "none", "marks": []}})",
       "duplicate field `ink`"},
  };
  for (const auto& [text, message] : refused) {
    try {
      (void)vask_base::from_json<PrintedMarks>(text);
      // Reached only if the text was accepted; without it a reader that refuses nothing would
      // pass.
      ADD_FAILURE() << text;
    } catch (const vask_base::Error& e) {
      // Looks for the words anywhere in the message, so the position that may follow them isn't
      // pinned.
      EXPECT_NE(e.display().find(message), std::string::npos) << e.display();
    }
  }
}

// Each row pairs a printed record with the cutter asked to read it; no value means the cutter can
// read the marks.
TEST(PrintedMarks, ReadBy) {
  const caps::CutterCaps squares = cutter("Cutter A", Registration::CornerSquares{5, 2.5});
  caps::CutterCaps white_on_film = cutter("Cutter W", Registration::CornerSquares{5, 2.5});
  // Only film gets white ink and the default ink stays as it was. The difference therefore appears
  // only when the record's media kind is used for the lookup.
  white_on_film.mark_ink.media["film"] = registration::MarkInk{MarkChannel::White, 100};
  const plan::CutPlan plan = plan::CutPlan::from_json(kPaged);
  struct Case {
    const char* name;
    PrintedMarks printed;
    caps::CutterCaps caps;
    std::optional<std::string> refusal;
  };
  const Case cases[] = {
      {"same", PrintedMarks::of(squares, "film", plan), squares, std::nullopt},
      {"none by none", PrintedMarks::of(cutter("N", Registration::None{}), std::nullopt, plan),
       cutter("M", Registration::None{}), std::nullopt},
      // Without marks the inks don't matter.
      {"none by none in white", PrintedMarks::of(cutter("N", Registration::None{}), "film", plan),
       [] {
         // Both the default and the film ink differ from the printed one, so this row would be
         // refused if the ink were compared before the check for no marks.
         caps::CutterCaps c = cutter("M", Registration::None{});
         c.mark_ink.default_ink.channel = MarkChannel::White;
         c.mark_ink.media["film"] = registration::MarkInk{MarkChannel::WhiteUnderBlack, 100};
         return c;
       }(),
       std::nullopt},
      {"systems differ", PrintedMarks::of(squares, std::nullopt, plan), cutter("Cutter N", Registration::None{}),
       "This job was printed with four corner squares; Cutter N reads no marks. Print the job again for it."},
      {"settings differ", PrintedMarks::of(squares, std::nullopt, plan),
       cutter("Cutter B", Registration::CornerSquares{6, 2.5}),
       "This job's marks (5 mm squares 2.5 mm clear) aren't the ones Cutter B reads (6 mm squares 2.5 mm clear). "
       "Print the job again for it."},
      {"ink differs", PrintedMarks::of(squares, "film", plan), white_on_film,
       "This job's marks were printed in black; Cutter W reads them in white on film media. Print the job again "
       "for it."},
  };
  for (const Case& c : cases) EXPECT_EQ(c.printed.read_by(c.caps), c.refusal) << c.name;
  // Without a recorded media kind the cutter's default ink counts, and the message says "this".
  caps::CutterCaps white = white_on_film;
  // The record has no media kind, so the lookup falls back to the default ink. It has to be
  // changed here, as the film entry alone wouldn't cause a refusal.
  white.mark_ink.default_ink.channel = MarkChannel::White;
  EXPECT_EQ(PrintedMarks::of(squares, std::nullopt, plan).read_by(white),
            "This job's marks were printed in black; Cutter W reads them in white on this media. Print the job "
            "again for it.");
}

// One registration with settings and two without: the first is described by its sizes, with 3
// written without a decimal and 1.5 with one, the others by name.
TEST(Describe, Registrations) {
  Registration::PointsQr points;
  points.mark.size_mm = 3;
  points.mark.outset_mm = 1.5;
  points.code.size_mm = 12;
  EXPECT_EQ(describe(points), "3 mm points 1.5 mm out, a 12 mm code");
  EXPECT_EQ(describe(Registration::GraphtecArms{}), "Graphtec ARMS marks");
  EXPECT_EQ(describe(Registration::None{}), "no marks");
}

// The record comes from the same cutter that is asked, so the marks agree and only the length
// check can refuse.
TEST(Reencode, PagesLongerThanTheCuttersPageAreRefused) {
  const plan::CutPlan plan = plan::CutPlan::from_json(kPaged);
  caps::CutterCaps bed = cutter("Cutter A", Registration::CornerSquares{5, 2.5});
  const PrintedMarks printed = PrintedMarks::of(bed, std::nullopt, plan);
  filter::FilterSettings tiles;
  tiles.tile_mm = 400;
  // At 500 the first page, 480 long, fits and the second, 520 long, doesn't. Had the tile length
  // of 400 been used, page 1 would have been named.
  bed.bed.length_mm = 500;
  // The bed's length wins over the tile length.
  EXPECT_EQ(reencode_refusal(printed, plan, bed, tiles),
            "Page 2 as printed is 520 mm long, longer than Cutter A's 500 mm page. Print the job again for it.");
  // Without a bed length the tile length of 400 counts. Both pages are now too long, and the first
  // one is reported.
  bed.bed.length_mm.reset();
  EXPECT_EQ(reencode_refusal(printed, plan, bed, tiles),
            "Page 1 as printed is 480 mm long, longer than Cutter A's 400 mm page. Print the job again for it.");
  // Default filter settings have no tile length, so with no bed length either there is no limit to
  // exceed.
  EXPECT_EQ(reencode_refusal(printed, plan, bed, {}), std::nullopt);
}

TEST(Reencode, RefusesOrPreparesAndEncodesACopy) {
  const plan::CutPlan plan = plan::CutPlan::from_json(kPaged);
  // The record is fixed at 5 mm squares 3 mm out, while each call varies the cutter. The prefix
  // "refused" or "failed" tells whether the checks or the driver stopped the work.
  auto outcome = [&](const config::CutterConfig& c) {
    try {
      const Reencoded r = reencode(PrintedMarks::of(cutter("Printer's", Registration::CornerSquares{5, 3}), std::nullopt, plan),
                                   plan, c);
      return fmt::format("{} files of {}", r.encoded.files.size(), r.encoded.extension);
    } catch (const ReencodeError& e) {
      return fmt::format("{}: {}", e.kind() == ReencodeError::Kind::Refused ? "refused" : "failed", e.display());
    }
  };
  // The generic cutter of the default [cut] reads 5 mm squares 3 mm out.
  config::CutterConfig generic = config::CutterConfig::generic(settings::CutSettings{});
  // The plan has two pages and gives two files, one for each.
  EXPECT_EQ(outcome(generic), "2 files of plt");

  config::CutterConfig tiled = generic;
  tiled.filters.tile_mm = 500;
  EXPECT_EQ(outcome(tiled),
            "refused: Page 2 as printed is 520 mm long, longer than Generic HPGL cutter (the printer's [cut])'s 500 mm "
            "page. Print the job again for it.");
  config::CutterConfig other = generic;
  other.caps.registration = Registration::CornerSquares{6, 3};
  // rfind with position 0 only matches at the very start, so this tests the prefix and leaves out
  // the settings' wording, which has its own test.
  EXPECT_EQ(outcome(other).rfind("refused: This job's marks (", 0), 0u) << outcome(other);
  // The marks still match, so the checks let the job through and the failure comes from the
  // driver. 25 units per mm isn't among the steps the message lists.
  config::CutterConfig dmpl = generic;
  dmpl.caps.dialect.kind = dialect::DialectKind::Dmpl;
  dmpl.caps.units_per_mm = 25;
  EXPECT_EQ(outcome(dmpl),
            "failed: DM/PL has no coordinate step for 25 units per mm (it has 39.37, 7.874, 10 and 40)");
  config::CutterConfig zero = generic;
  zero.caps.units_per_mm = 0;
  EXPECT_EQ(outcome(zero), "failed: cutter generic-hpgl: units_per_mm must be above 0");

  // The given plan is left as it is, and the result is the driver's own.
  config::CutterConfig scaled = generic;
  // A scale of 1.01 along one axis makes the prepared plan differ from the given one, so the
  // checks below can tell the copy from the original.
  scaled.filters.scale = filter::scale::ScaleCalibration{1.01, 1};
  const Reencoded r = reencode(PrintedMarks::of(generic.caps, std::nullopt, plan), plan, scaled);
  // Compares with a plan read afresh from the text, so a change made to the given plan would show.
  EXPECT_EQ(plan, plan::CutPlan::from_json(kPaged));
  EXPECT_NE(r.prepared, plan);
  ASSERT_EQ(r.encoded.files.size(), 2u);
  // The second file must hold page index 1 encoded from the prepared, scaled plan with the same
  // caps; encoding the given plan instead would lose the scaling.
  EXPECT_EQ(r.encoded.files[1].data, dialect::encode_page(r.prepared, 1, scaled.caps));
  EXPECT_EQ(r.encoded.files[1].origin_mm, (plan::Point{0, 480}));
}

class PlanFile : public ::testing::Test {
 protected:
  // The running test's name is part of the file name, so tests of this group don't write to each
  // other's file.
  void SetUp() override {
    path_ = fs::temp_directory_path() /
            ("tavelon-plan-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
             ".cut.json");
  }
  void TearDown() override { fs::remove(path_); }
  // Writes the text, replacing what was there, and loads it; the stream closes at the end of its
  // statement, so the text is on disk first. The file stays in place afterwards, which lets a test
  // call load_plan(path_) next and look at the same plan.
  std::string error_of(const std::string& text) {
    std::ofstream(path_) << text;
    try {
      (void)load_plan(path_);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return "no error";
  }
  fs::path path_;
};

// Unknown keys are skipped, missing optional ones get defaults, and errors of reading and parsing
// begin with the file's path.
TEST_F(PlanFile, ReadingRules) {
  std::string unknown = kPaged;
  // Replacing zero characters inserts the new key just before "source".
  unknown.replace(unknown.find("\"source\""), 0, "\"extra\": {\"x\": 1}, ");
  EXPECT_EQ(error_of(unknown), "no error");
  EXPECT_EQ(load_plan(path_).notes.size(), 0u);
  // The second page has "code": null in the text, which must read the same as no key at all.
  EXPECT_FALSE(load_plan(path_).pages[1].code.has_value());

  // An unknown key is skipped in every record of the file: mark set, mark, code, op, page,
  // its op range and the source (beside the variant's own keys).
  const std::string every = R"({"sheet_mm": [10, 10], "x": 1,
    "marks": {"system": "points-qr", "x": 1, "marks": [{"at_mm": [0, 0], "size_mm": 3, "shape": "circle", "x": 1}],
              "codes": [{"page": 0, "payload": "A", "at_mm": [1, 1], "size_mm": 5, "x": 1}]},
    "ops": [{"path": [[1, 2]], "closed": false, "pass": "weed", "piece": null, "x": 1}],
    "pages": [{"along_mm": [0, 10], "origin_mm": [0, 0], "ops": {"start": 0, "end": 1, "x": 1}, "x": 1}],
    "source": {"kind": "made", "name": "not the variant's", "x": 1}})";
  EXPECT_EQ(error_of(every), "no error");
  // Loads the text that error_of has just written. The absent "mirrored" and "paged" read as
  // false, and the null "piece" as none.
  const plan::CutPlan read = load_plan(path_);
  ASSERT_EQ(read.marks.codes.size(), 1u);
  EXPECT_FALSE(read.marks.codes[0].mirrored);
  EXPECT_FALSE(read.marks.paged);
  EXPECT_FALSE(read.ops[0].piece.has_value());

  std::string no_pages = kPaged;
  const std::size_t at = no_pages.find("\"pages\"");
  // Cuts from "pages" up to the next key, comma included, so the rest stays well-formed JSON and
  // the missing field is the only fault.
  no_pages.erase(at, no_pages.find("\"source\"") - at);
  EXPECT_EQ(error_of(no_pages).rfind("reading " + path_.string() + ": missing field `pages`", 0), 0u)
      << error_of(no_pages);

  const std::string trailing = error_of(std::string(kPaged) + " x");
  EXPECT_NE(trailing.find("trailing characters"), std::string::npos) << trailing;
  EXPECT_EQ(trailing.rfind("reading " + path_.string() + ": ", 0), 0u) << trailing;

  // Bytes that aren't UTF-8 fail the reading as text, inside a string or after the plan.
  std::string latin1 = kPaged;
  // 0xE9 followed by a quote isn't valid UTF-8. It sits under a key that no field reads, so a
  // reader that checks only the values it uses would miss it.
  latin1.replace(latin1.find("\"source\""), 0, "\"extra\": \"caf\xe9\", ");
  // In the second text the bad byte comes after a complete plan. The expected message is the one
  // about UTF-8, not the one about trailing characters, so the whole file is checked before it is
  // parsed.
  for (const std::string& text : {latin1, std::string(kPaged) + "\n\xff"})
    EXPECT_EQ(error_of(text), "reading " + path_.string() + ": stream did not contain valid UTF-8");

  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  const fs::path odd = fs::temp_directory_path() / "tavelon-plan-caf\xe9.cut.json";
  const std::string shown = (fs::temp_directory_path() / "tavelon-plan-caf\uFFFD.cut.json").string();
  // An empty array is valid JSON but has none of the plan's fields, so the file opens and the
  // error comes from parsing. That error must carry the path in readable form.
  std::ofstream(odd) << "[]";
  const std::string missing = [&] {
    try {
      (void)load_plan(odd);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return std::string("no error");
  }();
  // Removed by hand because TearDown only knows path_, and before the check so that a failed
  // expectation leaves nothing behind.
  fs::remove(odd);
  EXPECT_EQ(missing.rfind("reading " + shown + ": invalid length 0, expected struct CutPlan with 6 elements", 0), 0u)
      << missing;
}

}  // namespace
}  // namespace corvel_core::cutter::printed
