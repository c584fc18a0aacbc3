/*
 * Checks the guided setup of a cutter from pending tags to saved results. The first tests build a
 * CutterConfig in memory and look at the order and wording of the steps; the later ones run
 * answers through apply against real files. Those files sit in two trees under a temporary folder,
 * shipped data and the user's own, and a cutter's progress is a JSON file in the user's tree.
 * After an answer the tests load the cutter and the progress from disk again, so they check what
 * was stored and not just what apply returned.
 */
#include "core/cutter/wizard/wizard.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>

#include "core/cutter/library/library.hpp"
#include "vask/base/file.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::cutter::wizard {
namespace {

namespace fs = std::filesystem;
namespace w = corvel_core::wizard;
using registration::Registration;
using vask_product::internal::TempDir;

// Makes the parent folders first, because ofstream doesn't create them. An existing file is
// replaced whole, which the tests use to swap a file's content halfway. The unnamed stream closes
// at the end of the statement, so the text can be read back at once.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The starting point of the Folders tests: three open tags, two of them on one line, a firmware
// offset and no scale. The firmware offset is why C6 asks for one number until a test overrides
// it.
constexpr std::string_view kShipped =
    "name = \"Test Cutter\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = 40\n"
    "offset = { mode = \"firmware\" }  # PENDING_CUTTER(C6)\n"
    "[transport]\nkind = \"file\"\n[registration]\nsystem = \"none\"  # PENDING_CUTTER(C3) PENDING_CUTTER(C4)\n";

// The values come back in the expected step texts and inputs: the id in the job name
// cutter-chart-a, the name in the sentences, 0.4 as C6's overcut.
config::CutterConfig cutter_with(Registration reg, caps::OffsetMode offset = caps::OffsetMode::firmware()) {
  config::CutterConfig c;
  c.caps.id = "a";
  c.caps.name = "Test Cutter";
  c.caps.registration = std::move(reg);
  c.caps.offset = offset;
  c.filters.overcut_mm = 0.4;
  return c;
}

// Keeps the order of the steps, so one comparison checks both which steps there are and their
// sequence.
std::vector<std::string> tags_of(const std::vector<w::Step>& s) {
  std::vector<std::string> out;
  for (const auto& x : s) out.push_back(x.tag);
  return out;
}

TEST(CutterWizard, StepOrder) {
  // A std::set hands these over in the order C2 to C8, so any other order in the results comes
  // from steps.
  const std::set<std::string> all = {"C2", "C3", "C4", "C5", "C6", "C7", "C8"};
  // The registration decides which marks step follows C6. With corner squares it is C8, and C2
  // waits behind it; with PointsQr below, C2 takes that place and C8 goes to the end.
  EXPECT_EQ(tags_of(steps(cutter_with(Registration::CornerSquares{5, 2}), all, {})),
            (std::vector<std::string>{"C3", "C5", "C4", "C6", "C8", "C2", "C7"}));
  EXPECT_EQ(tags_of(steps(cutter_with(Registration::PointsQr{}), all, {})),
            (std::vector<std::string>{"C3", "C5", "C4", "C6", "C2", "C7", "C8"}));
  // The set yields C10 before C9, since it compares text. The result has C9 first, so the number
  // counts as a number, and CX, which has none, goes last.
  EXPECT_EQ(tags_of(steps(cutter_with(Registration::None{}), {"C10", "C9", "CX"}, {})),
            (std::vector<std::string>{"C9", "C10", "CX"}));
  // "+" is allowed; equal keys keep the set's order; a multibyte first character is skipped whole.
  EXPECT_EQ(tags_of(steps(cutter_with(Registration::None{}), {"X+1", "Z", "Y", "\xc3\xa9" "3", "c3"}, {})),
            (std::vector<std::string>{"X+1", "c3", "\xc3\xa9" "3", "Y", "Z"}));
  EXPECT_TRUE(steps(cutter_with(Registration::None{}), {}, {}).empty());
  // The third argument holds the verified tags, which are left out. C1 is verified but not
  // pending, and that changes nothing.
  EXPECT_TRUE(steps(cutter_with(Registration::None{}), {"C3", "C9"}, {"C3", "C9", "C1"}).empty());
  EXPECT_EQ(tags_of(steps(cutter_with(Registration::None{}), {"C3", "C4"}, {"C3"})), (std::vector<std::string>{"C4"}));
}

// Whole sentences are compared because parts of them depend on the cutter: its name and id, the
// mention of a QR code, and the blade offset. A change of wording has to be made here as well.
TEST(CutterWizard, StepTexts) {
  auto qr = cutter_with(Registration::PointsQr{}, caps::OffsetMode::host(0.25));
  auto s3 = step("C3", qr);
  EXPECT_EQ(s3.title, "Print the chart");
  EXPECT_EQ(s3.chart, "cutter");
  EXPECT_EQ(s3.text,
            "Print the cutter chart on this film (Save the cutter chart RIPs it; print its PRN from PrintExp). Are the "
            "four marks and the QR code solid, sharp and easy to see on the film?");
  EXPECT_EQ(s3.input, w::Input(w::YesNo{"Yes, they print well", "No, faint or smeared"}));
  EXPECT_EQ(step("C5", qr).text,
            "Load the printed chart on Test Cutter and send its cut from the Cut tab (the job cutter-chart-a). Did the "
            "cutter take the file and cut the whole chart?");
  auto s6 = step("C6", qr);
  EXPECT_EQ(s6.text,
            "Look at the circles where each starts and ends: a gap means more overcut, a hook less. Enter the overcut "
            "that closes them and the blade offset that makes the cross's ends and the square's corners sharp.");
  // Both 0.4 and 0.25 are the cutter's present settings, taken from cutter_with and the host
  // offset. The order matters, since answers are matched by position: overcut first, blade offset
  // second.
  EXPECT_EQ(s6.input, w::Input(w::Numbers{{w::num("Overcut", "mm", 0.4, 0, 3), w::num("Blade offset", "mm", 0.25, 0.05, 1.5)}}));
  auto plain = cutter_with(Registration::None{});
  // With a firmware offset there is no blade offset to ask for, so the step has one number.
  // YesNoAndDone and OvercutAnswers check that apply expects the same count.
  EXPECT_EQ(step("C6", plain).input, w::Input(w::Numbers{{w::num("Overcut", "mm", 0.4, 0, 3)}}));
  EXPECT_EQ(step("C8", plain).text,
            "Did Test Cutter find the four marks without help, and does the cut sit on the printed lines (the cross "
            "most of all)?");
  // The 50 and 150 belong to the step's input and don't limit apply itself, which takes 199.9 in
  // ScaleAnswers.
  EXPECT_EQ(step("C4", plain).input,
            w::Input(w::Numbers{{w::num("Across the film", "mm", 100, 50, 150), w::num("Along the feed", "mm", 100, 50, 150)}}));
  // Tags without a guide still get a usable step. C7 has a place in the order but no text of its
  // own, and c3 shows that the lookup minds upper and lower case.
  for (const char* tag : {"C10", "c3", "C7"}) {
    auto s = step(tag, plain);
    EXPECT_EQ(s.title, "Check this item");
    EXPECT_EQ(s.text, fmt::format("Item {} has no guided step. See PENDING_CUTTER.md, then mark it done.", tag));
    EXPECT_FALSE(s.chart);
    EXPECT_EQ(s.input, w::Input(w::Confirm{}));
  }
}

// Runs through the guided tags with the cutter that brings out each variant, such as C3 without
// the QR code and C2 with it. StepTexts has the opposite variants of C3 and C6.
TEST(CutterWizard, GuidedTitlesAndTheTextsEachCutterGets) {
  const auto plain = cutter_with(Registration::None{});
  const auto qr = cutter_with(Registration::PointsQr{}, caps::OffsetMode::host(0.25));
  struct Case {
    const char* tag;
    const config::CutterConfig& cutter;
    const char* title;
    const char* text;  // checked when given
  };
  const Case cases[] = {
      {"C3", plain, "Print the chart",
       "Print the cutter chart on this film (Save the cutter chart RIPs it; print its PRN from PrintExp). Are the "
       "four marks solid, sharp and easy to see on the film?"},
      {"C5", plain, "Cut it", nullptr},
      {"C4", qr, "The 100 mm square",
       "Measure the cut square with a steel rule: its side across the film, and along the feed. Tavelon scales the "
       "cut so the next one is 100 mm."},
      {"C6", plain, "Circles and cross",
       "Look at the circles where each starts and ends: a gap means more overcut, a hook less. Enter the overcut "
       "that closes them."},
      {"C2", qr, "Marks read",
       "Did Test Cutter find the four marks and the QR code without help, and does the cut sit on the printed lines "
       "(the cross most of all)?"},
      {"C8", plain, "Marks read", nullptr},
  };
  for (const Case& c : cases) {
    const auto s = step(c.tag, c.cutter);
    EXPECT_EQ(s.tag, c.tag);
    EXPECT_EQ(s.title, c.title) << c.tag;
    EXPECT_EQ(s.chart, "cutter") << c.tag;
    // Rows without a text hold a null pointer, and comparing a std::string with one is undefined
    // behaviour.
    if (c.text) {
      EXPECT_EQ(s.text, c.text) << c.tag;
    }
  }
  EXPECT_EQ(step("C2", plain).input, w::Input(w::YesNo{"Yes, read and on the lines", "No"}));
  EXPECT_EQ(step("C5", qr).input, w::Input(w::YesNo{"Yes, it cut", "No, it refused or cut wrong"}));
}

TEST(CutterWizard, ProgressFile) {
  TempDir dir;
  CutterProgress p;
  // An empty verified list is still written, while empty notes leave out their key.
  EXPECT_EQ(p.to_json(), "{\n  \"verified\": []\n}");
  // Tags and notes are given out of order on purpose; the JSON below has them sorted, so the same
  // progress gives the same bytes.
  p.verified = {"C4", "C3"};
  p.notes = {{"C5", "the cutter didn't cut the chart"}, {"C2", "x"}};
  EXPECT_EQ(p.to_json(),
            "{\n  \"verified\": [\n    \"C3\",\n    \"C4\"\n  ],\n  \"notes\": {\n    \"C2\": \"x\",\n"
            "    \"C5\": \"the cutter didn't cut the chart\"\n  }\n}");
  // save_in takes the folder above "cutters" and has to create "cutters" itself, as nothing here
  // made it. path_in below takes the "cutters" folder directly.
  p.save_in(dir.path(), "a");
  const fs::path file = dir.path() / "cutters" / "a.wizard.json";
  EXPECT_EQ(CutterProgress::path_in(dir.path() / "cutters", "a"), file);
  EXPECT_EQ(vask_base::read_file(file), p.to_json());
  EXPECT_EQ(CutterProgress::load_in(dir.path(), "a"), p);
  // Nothing left beside it.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir.path() / "cutters")) ++entries;
  EXPECT_EQ(entries, 1u);

  // Unknown keys are ignored and a missing "verified" reads as empty.
  EXPECT_EQ(CutterProgress::from_json("{\"other\": 3}"), CutterProgress{});
  // Wrong element types, a wrong value type, a list at the top, a repeated key and an unclosed
  // object. Each loads as empty progress instead of throwing, so a damaged file means starting
  // over and not a wizard that won't open.
  const char* bad[] = {"{\"verified\": [1]}", "{\"verified\": \"C3\"}", "{\"notes\": {\"C3\": 2}}", "[]",
                       "{\"verified\": [], \"verified\": []}", "{\"verified\": [\"C3\"]"};
  for (const char* text : bad) {
    write(file, text);
    EXPECT_EQ(CutterProgress::load_in(dir.path(), "a"), CutterProgress{}) << text;
  }
  // A missing file and an id with path steps in it also give empty progress, without an error.
  EXPECT_EQ(CutterProgress::load_in(dir.path(), "missing"), CutterProgress{});
  EXPECT_EQ(CutterProgress::load_in(dir.path(), "../a"), CutterProgress{});
}

TEST(CutterWizard, ProgressSkipsOtherKeysWhateverTheyHold) {
  TempDir dir;
  const fs::path file = dir.path() / "cutters" / "a.wizard.json";
  const CutterProgress kept{{"C3"}, {{"C5", "x"}}};
  struct Case {
    const char* text;
    CutterProgress expected;
  };
  // The unknown key stands last, first and in the middle, so skipping its value must leave the
  // reader at the right place for what follows. In the lower rows one unreadable value empties
  // everything: a bad note loses the C3 that was read before it.
  const Case cases[] = {
      // A later version's keys: a number past the double range or a lone surrogate is no reason
      // to lose the verified items.
      {R"({"verified": ["C3"], "notes": {"C5": "x"}, "next": 1e400})", kept},
      {R"({"next": [-1e999, {"a": "\ud800"}], "verified": ["C3"], "notes": {"C5": "x"}})", kept},
      {R"({"verified": ["C3"], "next": "\udc00 tail", "notes": {"C5": "x"}})", kept},
      // What the two keys hold must still read.
      {R"({"verified": ["C3", "\ud800"]})", {}},
      {R"({"verified": ["C3"], "notes": {"C5": "\ud800"}})", {}},
      {R"({"verified": 1e400})", {}},
      {R"({"verified": ["C3"], "notes": {"C5": 1e400}})", {}},
  };
  for (const Case& c : cases) {
    write(file, c.text);
    EXPECT_EQ(CutterProgress::load_in(dir.path(), "a"), c.expected) << c.text;
  }
}

// A shipped cutter and a user folder that doesn't exist until something writes to it. The order of
// the members matters: data and user are built from dir, so dir must be declared before them.
struct Folders {
  TempDir dir;
  fs::path data = dir.path() / "data";
  fs::path user = dir.path() / "user";
  Folders() { write(data / "cutters" / "a.toml", kShipped); }
  // Loads from disk on each call, so it sees what an earlier apply saved. A user file may hold a
  // single key, as in OvercutAnswers; the rest then comes from the shipped file.
  config::CutterConfig cutter() const { return library::load_cutter_in("a", data, user); }
  CutterProgress progress() const { return CutterProgress::load_in(user, "a"); }
  // Builds the step from the cutter as it is now, so the number of values C6 wants follows the
  // offset mode on disk.
  w::Applied apply(std::string_view tag, const w::Answer& a) const {
    auto c = cutter();
    // The qualified name is needed: a plain apply would find this member function and not the one
    // under test.
    return wizard::apply(step(tag, c), a, c, data, user);
  }
  // Gives the error's text, or "applied" when nothing was thrown, so a missing error shows up as a
  // readable mismatch. Other exception types pass through and fail the test.
  std::string error(std::string_view tag, const w::Answer& a) const {
    try {
      apply(tag, a);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return "applied";
  }
};

TEST(CutterWizard, PendingTagsFromBothFiles) {
  Folders f;
  write(f.user / "cutters" / "a.toml", "name = \"Mine\"  # PENDING_CUTTER(C4) PENDING_CUTTER(C9)\n");
  // The tags of both files are joined: C3, C4 and C6 from the shipped one, C4 and C9 from the
  // user's, with C4 counted once.
  EXPECT_EQ(pending_in("a", f.data, f.user), (std::set<std::string>{"C3", "C4", "C6", "C9"}));
  EXPECT_EQ(pending_in("a", f.data, std::nullopt), (std::set<std::string>{"C3", "C4", "C6"}));
  // Either folder may be absent, as no value or as a path that doesn't exist; neither is an error.
  EXPECT_EQ(pending_in("a", std::nullopt, f.dir.path() / "none"), (std::set<std::string>{}));
  EXPECT_EQ(pending_in("../data/cutters/a", f.user, f.user), (std::set<std::string>{}));
  // A file that can't be read as text is skipped like a missing one.
  write(f.user / "cutters" / "a.toml", "name = \"Caf\xe9\"  # PENDING_CUTTER(C9)\n");
  // The lone byte E9 isn't valid UTF-8, so C9 isn't found although the tag itself is plain ASCII.
  // The shipped tags still come through.
  EXPECT_EQ(pending_in("a", f.data, f.user), (std::set<std::string>{"C3", "C4", "C6"}));
}

TEST(CutterWizard, YesNoAndDone) {
  Folders f;
  EXPECT_EQ(f.apply("C3", w::answer::No{}),
            (w::Applied{"Not verified: the marks don't print well on this film. PENDING_CUTTER.md's C3 says what to "
                        "check; send a support bundle with a photo.",
                        false}));
  // Notes are kept by tag, so a second No replaces the first and the count stays at one.
  f.apply("C3", w::answer::No{});
  EXPECT_EQ(f.progress().notes.size(), 1u);
  EXPECT_TRUE(f.progress().verified.empty());
  EXPECT_EQ(f.apply("C3", w::answer::Yes{}), (w::Applied{"The marks print well.", true}));
  // Yes adds the tag to the verified set and also removes the note that No had left.
  EXPECT_EQ(f.progress(), (CutterProgress{{"C3"}, {}}));
  EXPECT_EQ(vask_base::read_file(f.user / "cutters" / "a.wizard.json"), "{\n  \"verified\": [\n    \"C3\"\n  ]\n}");
  EXPECT_EQ(f.apply("C5", w::answer::Yes{}), (w::Applied{"The cutter takes Tavelon's file.", true}));
  EXPECT_EQ(f.apply("C8", w::answer::No{}).verified, false);
  EXPECT_EQ(f.progress().notes.at("C8"), "the marks weren't read");
  // Done is accepted for C2 although that step asks a yes or no question, and for C7, which has no
  // guide. It isn't accepted for C4 below, where numbers are needed.
  EXPECT_EQ(f.apply("C2", w::answer::Done{}), (w::Applied{"Marked as done.", true}));
  EXPECT_EQ(f.apply("C7", w::answer::Done{}), (w::Applied{"Marked as done.", true}));
  // C8 is absent because its answer was No; it has a note instead.
  EXPECT_EQ(f.progress().verified, (std::set<std::string>{"C2", "C3", "C5", "C7"}));

  EXPECT_EQ(f.error("C7", w::answer::Yes{}), "that answer doesn't fit step C7");
  EXPECT_EQ(f.error("C3", w::answer::Numbers{{100}}), "that answer doesn't fit step C3");
  EXPECT_EQ(f.error("C3", w::answer::Order{}), "that answer doesn't fit step C3");
  // For steps that take numbers, another kind of answer and a wrong count give the same message.
  // C6 wants one here because the shipped offset is firmware.
  EXPECT_EQ(f.error("C4", w::answer::Done{}), "C4 needs 2 numbers");
  EXPECT_EQ(f.error("C4", w::answer::File{}), "C4 needs 2 numbers");
  EXPECT_EQ(f.error("C4", w::answer::Numbers{{100}}), "C4 needs 2 numbers");
  EXPECT_EQ(f.error("C6", w::answer::Yes{}), "C6 needs 1 numbers");
}

TEST(CutterWizard, ScaleAnswers) {
  Folders f;
  // The factor is 100 divided by the measured side, so a perfect square gives exactly 1 and is
  // still saved.
  EXPECT_EQ(f.apply("C4", w::answer::Numbers{{100, 100}}),
            (w::Applied{"Scale saved: × 1.00000 across, × 1.00000 along.", true}));
  ASSERT_TRUE(f.cutter().filters.scale);
  EXPECT_EQ(f.cutter().filters.scale->x, 1.0);
  EXPECT_EQ(f.progress().verified, (std::set<std::string>{"C4"}));

  // Fresh folders, because factors build up on the stored ones and f already has a scale.
  Folders g;
  // A side of 200 mm would need a factor of 0.5, which is refused, while 199.9 mm further down
  // gives about 0.50025 and is accepted.
  EXPECT_EQ(g.error("C4", w::answer::Numbers{{200, 100}}),
            "a square of 200 × 100 mm is too far from 100 mm to correct");
  // The refused answer left nothing behind: without this folder there is neither a user file nor a
  // progress file.
  EXPECT_FALSE(fs::exists(g.user / "cutters"));
  // Zero, negative, NaN and infinite sides share one message. They must be caught before the
  // division, where infinity would give a factor of 0.
  EXPECT_EQ(g.error("C4", w::answer::Numbers{{100, 0}}), "the square's sides must be above 0 mm");
  EXPECT_EQ(g.error("C4", w::answer::Numbers{{-1, 100}}), "the square's sides must be above 0 mm");
  EXPECT_EQ(g.error("C4", w::answer::Numbers{{100, std::nan("")}}), "the square's sides must be above 0 mm");
  EXPECT_EQ(g.error("C4", w::answer::Numbers{{100, INFINITY}}), "the square's sides must be above 0 mm");
  EXPECT_EQ(g.apply("C4", w::answer::Numbers{{199.9, 100}}).verified, true);
  const std::string user = vask_base::read_file(g.user / "cutters" / "a.toml");
  EXPECT_NE(user.find("[filters.scale]"), std::string::npos) << user;
  EXPECT_NEAR(g.cutter().filters.scale->x, 100 / 199.9, 1e-15);
  // A second answer multiplies onto the stored factors.
  g.apply("C4", w::answer::Numbers{{50, 80}});
  // About 0.50025 from the first answer times 100 / 50 = 2 gives about 1.0005. Along the feed it
  // is 1 times 100 / 80 = 1.25.
  EXPECT_NEAR(g.cutter().filters.scale->x, 100 / 199.9 * 2, 1e-12);
  EXPECT_NEAR(g.cutter().filters.scale->y, 1.25, 1e-12);
}

TEST(CutterWizard, OvercutAnswers) {
  Folders f;
  EXPECT_EQ(f.apply("C6", w::answer::Numbers{{0.5}}), (w::Applied{"Overcut 0.50 mm saved.", true}));
  EXPECT_EQ(f.cutter().filters.overcut_mm, 0.5);
  // Replaces the whole user file, so the overcut just saved is gone and the offset is now host,
  // which makes C6 ask for two numbers.
  write(f.user / "cutters" / "a.toml", "offset = { mode = \"host\", blade_mm = 0.25 }\n");
  EXPECT_EQ(f.error("C6", w::answer::Numbers{{0.5}}), "C6 needs 2 numbers");
  EXPECT_EQ(f.apply("C6", w::answer::Numbers{{0.25, 0.3}}),
            (w::Applied{"Overcut 0.25 mm, blade offset 0.30 mm saved.", true}));
  EXPECT_EQ(f.cutter().caps.offset, caps::OffsetMode::host(0.3));
  EXPECT_EQ(f.cutter().filters.overcut_mm, 0.25);
}

// An answer counts only if the cutter still loads when it is applied. The step and config are made
// while the file is good and go straight to apply, since Folders::apply would reload the cutter
// and fail earlier, in the helper.
TEST(CutterWizard, ItemStaysOpenWhenTheCutterNoLongerLoads) {
  Folders f;
  auto c = f.cutter();
  auto s = step("C3", c);
  write(f.data / "cutters" / "a.toml", "name = 3\n");  // broken after the step was shown
  try {
    apply(s, w::answer::Yes{}, c, f.data, f.user);
    FAIL() << "applied";
  } catch (const vask_base::Error& e) {
    // Only the prefix is compared, as the rest is the reader's own message.
    EXPECT_TRUE(e.display().starts_with("the cutter's file no longer loads: ")) << e.display();
  }
  // No progress file was written, so C3 is still open once the cutter's file is repaired.
  EXPECT_FALSE(fs::exists(CutterProgress::path_in(f.user / "cutters", "a")));
}

TEST(CutterWizard, UnwritableProgressIsAnError) {
  // Root isn't held back by permission bits, so the save would succeed and the check would fail.
  if (::geteuid() == 0) GTEST_SKIP() << "root writes anywhere";
  Folders f;
  fs::create_directories(f.user / "cutters");
  // Reading and entering stay allowed, so loading works and only creating a file in the folder
  // fails. No is enough to cause that, because it saves a note.
  fs::permissions(f.user / "cutters", fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_NE(f.error("C3", w::answer::No{}).find("Permission denied"), std::string::npos);
  // Gives back the write permission, without which nothing in the folder could be deleted.
  fs::permissions(f.user / "cutters", fs::perms::owner_all);
}

}  // namespace
}  // namespace corvel_core::cutter::wizard
