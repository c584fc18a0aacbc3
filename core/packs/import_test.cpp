/*
 * Checks the choice of a base pack and the drafting from a header. The ImportTest cases write
 * packs into a temporary data home and go through list_packs and closest_pack, so scoring runs on
 * real files; the ImportRiin cases parse a base from text and need no home. printer_toml supplies
 * the descriptions for both, with channels and resolution as the parts that vary.
 */
#include "core/packs/import.hpp"

#include <gtest/gtest.h>

#include "core/prn/test_util.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::packs {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::ScopedEnv;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// A valid printer description with the given inks (text forms) and resolution.
std::string printer_toml(const std::string& name, const std::vector<std::pair<std::string, std::string>>& channels,
                         uint32_t xdpi = 720, uint32_t ydpi = 720) {
  // The description's own resolution is added to the list unless it is the default: 360x360 gives
  // [[720, 720], [720, 1440], [360, 360]], while 720x720 leaves the two fixed entries.
  std::string s = "name = \"" + name + "\"\n[prn]\nmagic = \"RZDF\"\nxdpi = " + std::to_string(xdpi) +
                  "\nydpi = " + std::to_string(ydpi) +
                  "\npasses = 4\nfield_0x28 = 1\nresolutions = [[720, 720], [720, 1440]" +
                  (xdpi == 720 && ydpi == 720 ? "" : ", [" + std::to_string(xdpi) + ", " + std::to_string(ydpi) + "]") +
                  "]\n";
  for (const auto& [n, ink] : channels) s += "[[channels]]\nname = \"" + n + "\"\nink = \"" + ink + "\"\nprice_per_ml = 0.1\n";
  s += "[roll]\nroll_width_mm = 600.0\nprintable_width_mm = 584.0\nleft_offset_mm = 8.0\nmargin_top_mm = 10.0\n"
       "margin_bottom_mm = 15.0\nitem_gap_mm = 4.0\n[output]\nmirror = true\n"
       "[drops]\nlevel_volume_pl = [3.5, 7.0, 12.0]\nlevel_strength = [0.35, 0.6, 1.0]\nmedium_start = 0.3\n"
       "large_start = 0.55\n";
  return s;
}

const std::vector<std::pair<std::string, std::string>> kCmyk = {
    {"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}};
const std::vector<std::pair<std::string, std::string>> kCmykw = {
    {"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}, {"K", "black"}, {"W", "white"}};

// A data home made anew for each test. The two environment variables point at temporary folders,
// so packs and user settings of the machine running the test play no part.
class ImportTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(home_ / "printers" / "packs");
    fs::create_directories(home_ / "media");
    env_.set("CORVEL_HOME", home_.path().string()).set("CORVEL_USER_DIR", user_.path().string());
  }
  // A pack `id` whose printer description is `toml`; packs sort by model, so `model` orders them.
  void add(const std::string& id, const std::string& model, const std::string& toml, bool example = false) {
    // The manifest in printers/packs names its printer file by bare file name, and that file lies
    // one folder up, in printers.
    write_file(home_ / "printers" / (id + ".toml"), toml);
    write_file(home_ / "printers" / "packs" / (id + ".toml"),
               "id = \"" + id + "\"\nmodel = \"" + model + "\"\nversion = \"1\"\nprinter = \"" + id + ".toml\"\n" +
                   (example ? "example = true\n" : ""));
  }
  // Lists the packs again on each call, so a pack added between two expectations takes part in the
  // second.
  std::string chosen(const prn::PrnHeader& h) {
    const auto p = closest_pack(list_packs(), h);
    return p ? p->manifest.id : "(none)";
  }
  ScopedEnv env_;
  TempDir home_;
  TempDir user_;
};

TEST_F(ImportTest, ClosestPackScores) {
  EXPECT_EQ(chosen(prn::testing::header_for(16, 4, 5)), "(none)");
  // Same channels and resolution but an example (8 + 2 + 0) beats a non-example of another
  // resolution (8 + 0 + 1).
  add("ex", "B example", printer_toml("Ex", kCmykw), true);
  // Model "A other" sorts before "B example", so this pack would lose a tie. Its win in the last
  // expectation below comes from the score, 11 against 8.
  add("other", "A other", printer_toml("Other", kCmykw, 360, 360));
  EXPECT_EQ(chosen(prn::testing::header_for(16, 4, 5)), "ex");
  EXPECT_EQ(chosen(prn::testing::header_for(16, 4, 4)), "ex");              // 0 + 2 + 0 against 0 + 0 + 1
  EXPECT_EQ(chosen(prn::testing::header_for(16, 4, 5, 360, 360)), "other");  // 8 + 0 + 0 against 8 + 2 + 1
}

TEST_F(ImportTest, EqualScoresTakeTheLaterPackAndBrokenOnesScoreZero) {
  // Both descriptions score 8 + 2 + 1 = 11 for a 4-channel header at the default resolution, so
  // only their order decides.
  add("a", "A", printer_toml("A", kCmyk));
  add("b", "B", printer_toml("B", kCmyk));
  EXPECT_EQ(chosen(prn::testing::header_for(16, 4, 4)), "b");
  // A name alone is not a loadable description. Model C sorts last, where an equal score would
  // win, so b staying chosen shows that the broken pack really scored lower.
  add("c", "C", "name = \"broken\"\n");
  EXPECT_EQ(chosen(prn::testing::header_for(16, 4, 4)), "b");
  EXPECT_EQ(chosen(prn::testing::header_for(16, 4, 9, 100, 100)), "b");  // 1 each for a, b; c 0
}

// One "name=ink" string per channel lets a single comparison check count, order and inks.
std::vector<std::string> names(const config::PrinterConfig& p) {
  std::vector<std::string> out;
  for (const auto& c : p.channels) out.push_back(c.name + "=" + c.ink.text());
  return out;
}

TEST(ImportRiin, ChannelDrafting) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> base;
    uint32_t channels;
    std::vector<std::string> want;
  };
  // In turn: extra channels without white all become spots; with white the last one stays white; a
  // smaller count cuts the process colours short; an equal count keeps the base's own order, where
  // a redraft would have given C, M, Y, K.
  const Case cases[] = {
      {kCmyk, 6, {"C=cyan", "M=magenta", "Y=yellow", "K=black", "ch4=spot:ch4", "ch5=spot:ch5"}},
      {kCmykw, 6, {"C=cyan", "M=magenta", "Y=yellow", "K=black", "ch4=spot:ch4", "W=white"}},
      {kCmyk, 2, {"C=cyan", "M=magenta"}},
      {{{"K", "black"}, {"C", "cyan"}, {"M", "magenta"}, {"Y", "yellow"}}, 4,
       {"K=black", "C=cyan", "M=magenta", "Y=yellow"}},
  };
  for (const auto& c : cases) {
    const auto base = config::PrinterConfig::parse(printer_toml("Base", c.base));
    const auto got = import_riin(prn::testing::header_for(16, 4, c.channels), base, "x.prn");
    EXPECT_EQ(names(got.printer), c.want);
  }
}

TEST(ImportRiin, DraftNotesAndTextReload) {
  const auto base = config::PrinterConfig::parse(printer_toml("Base", kCmykw));
  // Five channels match the base, so the channels note alone reads "same"; passes is changed below
  // to differ from the base's 4.
  auto h = prn::testing::header_for(1440, 720, 5, 720, 360);  // 50.8 mm wide, 50.8 mm long
  h.passes = 8;
  const auto got = import_riin(h, base, "job.prn");
  EXPECT_EQ(got.printer.name, "Base (drafted from job.prn)");
  // Fatal on purpose: the lines below index the notes up to 5 and would read past the end of a
  // shorter list.
  ASSERT_EQ(got.notes.size(), 6u);
  EXPECT_EQ(got.notes[0], "magic          pack RZDF         file ABCD         CHANGED");
  EXPECT_EQ(got.notes[1], "resolution     pack 720x720      file 720x360      CHANGED");
  EXPECT_EQ(got.notes[2], "passes         pack 4            file 8            CHANGED");
  EXPECT_EQ(got.notes[3], "field 0x28     pack 1            file 0            CHANGED");
  EXPECT_EQ(got.notes[4], "channels       pack 5            file 5            same");
  EXPECT_EQ(got.notes[5], "sample         51 mm wide, 51 mm long (the job in the file, not the printer's width)");
  const std::vector<std::pair<uint32_t, uint32_t>> res = {{720, 720}, {720, 1440}, {720, 360}};
  EXPECT_EQ(got.printer.prn.resolutions, res);  // appended, not sorted in
  EXPECT_TRUE(got.text.starts_with("# Drafted by `corvel printer import` from job.prn.\n"));
  // The first blank line ends the comment header, so the TOML body starts two characters further
  // on.
  const size_t body = got.text.find("\n\n");
  const auto again = config::PrinterConfig::parse(got.text.substr(body + 2));
  again.validate();
  EXPECT_EQ(again, got.printer);
  // Padding widens but never cuts: the 15-character key and the 13-character value exceed their
  // columns of 14 and 12 and appear whole.
  EXPECT_EQ(comparison("a-very-long-key", "1234567890123", "x"), "a-very-long-key pack 1234567890123 file x            CHANGED");
  // Fields count characters: a full-width (two-column) letter is one.
  EXPECT_EQ(comparison("magic", "\uFF32\uFF3A\uFF24\uFF26", "ABCD"),
            "magic          pack \uFF32\uFF3A\uFF24\uFF26         file ABCD         CHANGED");
}

// The header comment names the file; a line break or another control character in the name
// would end the comment or be refused in it, and the draft wouldn't load.
TEST(ImportRiin, ControlCharactersOfTheSourceStayOutOfTheComment) {
  const auto base = config::PrinterConfig::parse(printer_toml("Base", kCmykw));
  // Left as it is, the line break would turn "name = 1" into a TOML line of its own. The four
  // control characters each become U+FFFD and the tab stays.
  const std::string source = "a\nname = 1\r\x01\x7f\tb.prn";
  const auto got = import_riin(prn::testing::header_for(16, 4, 5), base, source);
  EXPECT_TRUE(got.text.starts_with(
      "# Drafted by `corvel printer import` from a\uFFFDname = 1\uFFFD\uFFFD\uFFFD\tb.prn.\n# From the file"))
      << got.text;
  // The name keeps the raw source; only the comment is altered. The whole text is parsed next,
  // header included, since the header is what is being tested.
  EXPECT_EQ(got.printer.name, "Base (drafted from " + source + ")");
  EXPECT_EQ(config::PrinterConfig::parse(got.text), got.printer);
}

TEST(ImportRiin, ResolutionAlreadyListedAndRefusals) {
  const auto base = config::PrinterConfig::parse(printer_toml("Base", kCmyk));
  const auto got = import_riin(prn::testing::header_for(16, 4, 4, 720, 1440), base, "a.prn");
  // 720x1440 is already in the base's list, so it is not appended a second time.
  EXPECT_EQ(got.printer.prn.resolutions.size(), 2u);
  auto zero = prn::testing::header_for(16, 4, 4, 0, 720);
  // Caught by hand because the message matters too: it must start with the draft's name, not the
  // base's.
  try {
    import_riin(zero, base, "z.prn");
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "printer Base (drafted from z.prn): resolution must be non-zero");
  }
  // Zero differs from the base's 4, so the channels are redrafted as an empty list, and the import
  // must refuse that.
  EXPECT_THROW(import_riin(prn::testing::header_for(16, 4, 0), base, "c.prn"), vask_base::Error);
  auto bad = prn::testing::header_for(16, 4, 4);
  // 0xff can't occur in UTF-8, so the draft's magic holds U+FFFD in its place and the import ends
  // in an error.
  bad.magic = {0xff, 'A', 'B', 'C'};
  EXPECT_THROW(import_riin(bad, base, "m.prn"), vask_base::Error);
}

}  // namespace
}  // namespace corvel_core::packs
