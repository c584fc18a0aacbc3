/*
 * Checks how the hot folder configuration is loaded, how its paths resolve, and how print hints
 * and job names are drawn from file names. Loader cases write TOML text into a temporary folder
 * and read it back through load_text; failing ones go through load_error, which turns the thrown
 * error into text so that whole messages can be compared. The hint and stem tables call their
 * functions directly and need no files. The last test loads the example configuration from the
 * source tree and looks for the printer and media files it names.
 */
#include "core/hotfolder/config.hpp"

#include <gtest/gtest.h>

#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::hotfolder {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// Successive calls reuse the name hotfolder.toml, so one TempDir serves many texts in a row and
// the path inside the error messages stays fixed.
HotFolderConfig load_text(const TempDir& dir, const std::string& text) {
  write_file(dir / "hotfolder.toml", text);
  return HotFolderConfig::load(dir / "hotfolder.toml");
}

// Only vask_base::Error becomes text here; an exception of another type escapes and fails the
// calling test.
std::string load_error(const TempDir& dir, const std::string& text) {
  try {
    load_text(dir, text);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  // Reached when the text loaded after all. It equals no expected message, so such a case fails
  // its comparison.
  return "(loaded)";
}

constexpr const char* kMinimalFolder = "[[folders]]\npath = \"in\"\nprinter = \"p.toml\"\nmedia = \"m.toml\"\n";

TEST(HotFolderConfig, Defaults) {
  TempDir dir;
  // The folders key must be present, but an empty array is a valid value for it.
  const HotFolderConfig empty = load_text(dir, "output_dir = \"out\"\nfolders = []\n");
  EXPECT_EQ(empty.poll_seconds, 2u);
  EXPECT_EQ(empty.settle_seconds, 3u);
  EXPECT_TRUE(empty.folders.empty());
  EXPECT_EQ(empty.config_dir, dir.path());

  const HotFolderConfig one = load_text(dir, std::string("output_dir = \"out\"\n") + kMinimalFolder);
  ASSERT_EQ(one.folders.size(), 1u);
  const WatchFolder& f = one.folders[0];
  // A fresh WatchFolder holds the defaults of the struct, so the comparison proves that loading
  // leaves absent keys at those values; the checks after it pin the values themselves.
  WatchFolder want;
  want.path = "in";
  want.printer = "p.toml";
  want.media = "m.toml";
  EXPECT_EQ(f, want);
  EXPECT_EQ(f.mode, FolderMode::Single);
  EXPECT_EQ(f.batch_quiet_seconds, 10u);
  EXPECT_EQ(f.max_sheet_length_mm, 5000.0);
  EXPECT_EQ(f.default_width_mm, std::nullopt);
  EXPECT_EQ(f.default_copies, 1u);
  EXPECT_TRUE(f.allow_rotate && f.preview);
  EXPECT_FALSE(f.crop_marks || f.label || f.trim || f.cut || f.shapes);
  EXPECT_EQ(f.cut_offset_mm, 0.0);
}

TEST(HotFolderConfig, EveryKeyAndBothArrayForms) {
  TempDir dir;
  // The inline form of the array; Defaults covers the [[folders]] form. Unknown keys are accepted
  // at both levels, and a config_dir in the text can't replace the folder the file lies in.
  const HotFolderConfig c = load_text(dir, R"(output_dir = "/srv/out"
poll_seconds = 0
settle_seconds = 0
config_dir = "ignored"
colour = "ignored too"
folders = [
  { path = "a", printer = "p", media = "m", mode = "gang", batch_quiet_seconds = 30, max_sheet_length_mm = 3000, default_width_mm = 80.5, default_copies = 4, allow_rotate = false, crop_marks = true, label = true, preview = false, trim = true, cut = true, cut_offset_mm = -0.5, shapes = true, extra = [1, 2] },
]
)");
  ASSERT_EQ(c.folders.size(), 1u);
  const WatchFolder& f = c.folders[0];
  // Zero is kept as written; HotFolder::run raises the wait to one second when it sleeps.
  EXPECT_EQ(c.poll_seconds, 0u);
  EXPECT_EQ(c.config_dir, dir.path());
  EXPECT_EQ(f.mode, FolderMode::Gang);
  EXPECT_EQ(f.batch_quiet_seconds, 30u);
  EXPECT_EQ(f.max_sheet_length_mm, 3000.0);  // an integer reads as a float
  EXPECT_EQ(f.default_width_mm, 80.5);
  EXPECT_EQ(f.default_copies, 4u);
  EXPECT_TRUE(!f.allow_rotate && f.crop_marks && f.label && !f.preview && f.trim && f.cut && f.shapes);
  EXPECT_EQ(f.cut_offset_mm, -0.5);
}

TEST(HotFolderConfig, Failures) {
  TempDir dir;
  const std::string p = (dir / "hotfolder.toml").string();
  const std::string out = "output_dir = \"out\"\n";
  const std::pair<std::string, std::string> cases[] = {
      // Content errors name the file, the line and the key: the value's, or the table's end
      // (its [[folders]] header, the document's last value) for a missing key.
      {"folders = []\n", "parsing " + p + ": " + p + " line 1: missing field `output_dir`"},
      {out, "parsing " + p + ": " + p + " line 1: missing field `folders`"},
      {out + "[[folders]]\npath = \"in\"\nprinter = \"p\"\n",
       "parsing " + p + ": " + p + " line 2: `folders[0]`: missing field `media`"},
      {out + kMinimalFolder + "mode = \"Gang\"\n",
       "parsing " + p + ": " + p + " line 6: `folders[0].mode`: unknown variant `Gang`, expected `single` or `gang`"},
      {out + kMinimalFolder + "default_copies = -1\n",
       "parsing " + p + ": " + p + " line 6: `folders[0].default_copies`: invalid value: integer `-1`, expected u32"},
      {out + "poll_seconds = 1.5\nfolders = []\n",
       "parsing " + p + ": " + p + " line 2: `poll_seconds`: invalid type: floating point `1.5`, expected u64"},
      {out + kMinimalFolder + "preview = \"yes\"\n",
       "parsing " + p + ": " + p + " line 6: `folders[0].preview`: invalid type: string \"yes\", expected a boolean"},
      {out + "folders = [{ path = \"in\", printer = \"p\", media = 5 }]\n",
       "parsing " + p + ": " + p + " line 2: `folders[0].media`: invalid type: integer `5`, expected a string"},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(load_error(dir, text), want) << text;
  // Syntax errors name the place.
  EXPECT_NE(load_error(dir, "output_dir = \n").find(" at line 1 column "), std::string::npos);
  // The error is placed at the second output_dir, not at the first.
  EXPECT_NE(load_error(dir, out + out + "folders = []\n").find("duplicate field `output_dir` at line 2"),
            std::string::npos);
  // The cases above left this file behind, so it has to go before a read error can be provoked.
  fs::remove(dir / "hotfolder.toml");
  try {
    HotFolderConfig::load(dir / "hotfolder.toml");
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "reading hot folder config " + p + ": No such file or directory (os error 2)");
  }
  // The byte 0xff never occurs in UTF-8. The message begins with "reading" rather than "parsing":
  // the text is refused before its TOML is looked at.
  write_file(dir / "bad.toml", "output_dir = \"\xff\"\nfolders = []\n");
  try {
    HotFolderConfig::load(dir / "bad.toml");
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "reading hot folder config " + (dir / "bad.toml").string() + ": stream did not contain valid UTF-8");
  }
}

TEST(HotFolderConfig, PathsResolveOntoTheFilesFolder) {
  // Built by hand rather than loaded: config_dir is the one field set for resolve here.
  HotFolderConfig c;
  c.config_dir = "/srv/hot";
  EXPECT_EQ(c.resolve("out"), fs::path("/srv/hot/out"));
  EXPECT_EQ(c.resolve("/abs/out"), fs::path("/abs/out"));
  EXPECT_EQ(c.resolve("~/out"), fs::path("/srv/hot/~/out"));  // no expansion
  c.config_dir.clear();  // loaded as "hotfolder.toml": relative to the working folder
  EXPECT_EQ(c.resolve("out"), fs::path("out"));
  TempDir dir;
  write_file(dir / "h.toml", "output_dir = \"out\"\nfolders = []\n");
  EXPECT_EQ(HotFolderConfig::load(dir / "h.toml").resolve("out"), dir / "out");
}

TEST(NameHints, Examples) {
  struct Case {
    const char* name;
    std::optional<double> width;
    std::optional<uint32_t> copies;
  };
  // Width and copies are judged apart, so a bad one leaves the other standing: "infx2" still gives
  // 2 copies. The first x separates them: "10x2x3" gives width 10 and the count text "2x3", which
  // is no number. Letter case of x and mm doesn't matter, and 4294967295 is the largest count a
  // uint32_t holds.
  const Case cases[] = {
      {"logo@120mmx3", 120, 3},
      {"logo@120", 120, std::nullopt},
      {"logo@x4", std::nullopt, 4},
      {"menu@55.5MMX2", 55.5, 2},
      {"a@b@80mm", 80, std::nullopt},  // only the last "@" counts
      {"name@0x5", std::nullopt, 5},
      {"name@120mm x3", std::nullopt, 3},  // the blank spoils the width
      {"name@120x3pcs", 120, std::nullopt},
      {"name@mm", std::nullopt, std::nullopt},
      {"name@120mmmm", 120, std::nullopt},
      {"name@120mmm", std::nullopt, std::nullopt},  // 120m is no number
      {"order@100x2", 100, 2},
      {"scan.final@80mm", 80, std::nullopt},
      {"logo@X0", std::nullopt, std::nullopt},  // 0 is no count
      {"logo@1e2mm", 100, std::nullopt},
      {"logo@-5mm", std::nullopt, std::nullopt},
      {"logo@+7.5x+2", 7.5, 2},
      {"logo@.5", 0.5, std::nullopt},
      {"logo@infx2", std::nullopt, 2},
      {"logo@1e999", std::nullopt, std::nullopt},  // no infinite width
      {"logo@1e-400", std::nullopt, std::nullopt},  // reads as 0
      {"logo@4.9e-324", 4.9e-324, std::nullopt},   // the least double is above 0
      {"logo@5.e1x007", 50, 7},
      {"logo@10x4294967295", 10, 4294967295u},
      {"logo@10x4294967296", 10, std::nullopt},
      {"logo@10x", 10, std::nullopt},
      {"logo@10x2x3", 10, std::nullopt},
      {"logo", std::nullopt, std::nullopt},
      {"badge@80x5", 80, 5},
  };
  for (const auto& c : cases) {
    const NameHints h = parse_name_hints(c.name);
    EXPECT_EQ(h.width_mm, c.width) << c.name;
    EXPECT_EQ(h.copies, c.copies) << c.name;
  }
}

TEST(Stem, Cases) {
  // The last dot ends the stem unless it is the leading one, as in ".profile". A trailing slash is
  // passed over, and a byte that isn't UTF-8 turns into U+FFFD, the three bytes ef bf bd.
  const std::pair<fs::path, std::string> cases[] = {
      {"/a/b/.profile", ".profile"},
      {"/a/b/report.final.pdf", "report.final"},
      {"/", ""},
      {"", ""},
      {"a/..", ""},
      {"a.tar.gz", "a.tar"},
      {"a.", "a"},
      {"a", "a"},
      {"dir/order@100x2.png", "order@100x2"},
      {"dir/sub/", "sub"},
      {"dir/b.png/.", "b"},  // "." components name nothing
      {".", ""},
      {"...", ".."},
      {"x/\xff.png", "\xef\xbf\xbd"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(stem(path), want) << path;
}

TEST(HotFolderConfig, TheShippedExampleLoads) {
  const fs::path home(VASK_SOURCE_DIR);
  // Relative paths in the example resolve against the source tree, because config_dir is the
  // folder the file was loaded from.
  const HotFolderConfig c = HotFolderConfig::load(home / "hotfolder.example.toml");
  ASSERT_EQ(c.folders.size(), 2u);
  EXPECT_EQ(c.folders[1].mode, FolderMode::Gang);
  for (const auto& f : c.folders) {
    EXPECT_TRUE(fs::is_regular_file(c.resolve(f.printer))) << f.printer;
    EXPECT_TRUE(fs::is_regular_file(c.resolve(f.media))) << f.media;
  }
}

}  // namespace
}  // namespace corvel_core::hotfolder
