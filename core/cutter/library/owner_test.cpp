/*
 * Runs saves end to end in a temporary folder tree: a shipped cutter goes into the data folder,
 * choices are saved to the user folder, and the result is checked both as file bytes and as the
 * cutter loaded from the two folders together. Refused saves are checked through their full
 * message, and most also by the files left on disk. The tests build a fresh fixture each, so none
 * depends on another, but inside a test the steps run in order, since later saves start from the
 * file the earlier ones left.
 */
#include "core/cutter/library/owner.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "core/cutter/library/library.hpp"
#include "vask/base/file.hpp"
#include "vask/base/toml.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::cutter::library {
namespace {

namespace fs = std::filesystem;
using vask_base::Node;
using vask_product::internal::TempDir;

// Creates the parent folders first, because an output stream won't. Binary mode keeps the bytes as
// given, which the ill-formed UTF-8 case needs, and the temporary stream closes at the end of the
// statement, so the file is complete before the caller reads it.
void owner_write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// A whole description that loads by itself, so a user file laid over it may hold a single key. The
// order filter is here so that a test can tell a key removed from the user's table from one
// removed from the cutter.
constexpr std::string_view kShipped =
    "name = \"Shipped\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = 40\noffset = { mode = \"firmware\" }\n"
    "[transport]\nkind = \"file\"\n[registration]\nsystem = \"none\"\n"
    "[filters.order]\ninner_first = true\nby_pass = false\nnearest_neighbour = false\n";

// The exact text a saved file must begin with. It ends in a blank line, so expected keys can be
// appended directly.
std::string header(std::string_view id) {
  return "# Your choices for cutter " + std::string(id) +
         ", merged over Tavelon's file (written by the Cut tab and the\n"
         "# calibration wizard). Delete this file to go back to Tavelon's.\n\n";
}

Node table(std::string_view toml) { return vask_base::parse_toml(toml); }

// `dir` must stay the first member: the two paths are built from it, and it is destroyed last.
// Only the data side is created; the user folder is left absent, which the first-save and id tests
// rely on.
struct Folders {
  TempDir dir;
  fs::path data = dir / "data";
  fs::path user = dir / "user";
  Folders() { owner_write(data / "cutters" / "a.toml", kShipped); }
  // Turns a save into text to compare: the displayed error, or "saved" when nothing was thrown, so
  // an unexpected success shows up as a readable mismatch. Other exception types pass through and
  // fail the test.
  std::string error(std::string_view id, const Node& choices, const std::vector<std::string>& remove = {},
                    bool with_data = true) {
    try {
      save_owner_choice_removing(with_data ? std::optional(data) : std::nullopt, user, id, choices, remove);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return "saved";
  }
};

TEST(OwnerChoices, FirstSaveMakesTheFolderAndTheFile) {
  Folders f;
  const fs::path written = save_owner_choice_removing(f.data, f.user, "a", table("name = \"Mine\"\novercut_mm = 0.3"), {});
  EXPECT_EQ(written, f.user / "cutters" / "a.toml");
  // The choices were given without a final newline and the file has one: the table is written out
  // afresh, not copied as text.
  EXPECT_EQ(vask_base::read_file(written), header("a") + "name = \"Mine\"\novercut_mm = 0.3\n");
  EXPECT_EQ(load_cutter_in("a", f.data, f.user).caps.name, "Mine");
  EXPECT_EQ(owner_file(f.user, "a"), written);
  EXPECT_FALSE(fs::exists(f.user / "cutters" / ".a.toml.part"));
}

// A user file that is a link to nothing doesn't exist: the save starts from an empty table
// and puts the file in the link's place.
TEST(OwnerChoices, ALinkToNothingIsNoUserFile) {
  Folders f;
  fs::create_directories(f.user / "cutters");
  fs::create_symlink(f.dir / "gone.toml", f.user / "cutters" / "a.toml");
  const fs::path written = save_owner_choice_removing(f.data, f.user, "a", table("overcut_mm = 0.3"), {});
  EXPECT_FALSE(fs::is_symlink(written));
  EXPECT_EQ(vask_base::read_file(written), header("a") + "overcut_mm = 0.3\n");
  // Writing through the link would have created its target, so this shows that the link itself was
  // replaced.
  EXPECT_FALSE(fs::exists(f.dir / "gone.toml"));
}

TEST(OwnerChoices, RemovesThenMergesAndDropsComments) {
  Folders f;
  owner_write(f.user / "cutters" / "a.toml",
        "# an old comment\nname = \"Old\"\nspeed_cm_s = 20\n[filters.weed_border]\noffset_mm = 2\n");
  // None of these removals is an error: "nope.deep" names no table, "name.inner" goes through a
  // string, the second "speed_cm_s" finds nothing left, and "filters.order" is only in the shipped
  // file.
  save_owner_choice_removing(f.data, f.user, "a", table("[filters]\nmin_segment_mm = 0.1\n"),
                             {"filters.weed_border", "nope.deep", "name.inner", "speed_cm_s", "speed_cm_s", "filters.order"});
  EXPECT_EQ(vask_base::read_file(f.user / "cutters" / "a.toml"),
            header("a") + "name = \"Old\"\n\n[filters]\nmin_segment_mm = 0.1\n");
  // The shipped order filter, removed only from the user's table, still applies.
  const config::CutterConfig c = load_cutter_in("a", f.data, f.user);
  EXPECT_TRUE(c.filters.order);
  EXPECT_FALSE(c.filters.weed_border);

  // Nothing chosen, nothing removed: the header and the keys, written afresh, once.
  save_owner_choice_removing(f.data, f.user, "a", Node::table(), {});
  EXPECT_EQ(vask_base::read_file(f.user / "cutters" / "a.toml"),
            header("a") + "name = \"Old\"\n\n[filters]\nmin_segment_mm = 0.1\n");

  // Removed and chosen: the chosen value stays.
  save_owner_choice_removing(f.data, f.user, "a", table("name = \"New\""), {"name"});
  EXPECT_EQ(load_cutter_in("a", f.data, f.user).caps.name, "New");
}

TEST(OwnerChoices, RefusedChoicesLeaveTheFileAlone) {
  Folders f;
  const fs::path target = f.user / "cutters" / "a.toml";
  const std::string before = "# kept as it is\nname = \"Mine\"\n";
  owner_write(target, before);
  // The value parses but fails the cutter's own check. The message names the temporary file, since
  // the merged result is loaded from there before any rename.
  EXPECT_EQ(f.error("a", table("page_gap_mm = -1")),
            "cutter a wouldn't load with that: " + (f.user / "cutters" / ".a.toml.part").string() + " over " +
                (f.data / "cutters" / "a.toml").string() + ": cutter a: page_gap_mm can't be negative");
  EXPECT_EQ(vask_base::read_file(target), before);
  EXPECT_FALSE(fs::exists(f.user / "cutters" / ".a.toml.part"));

  // Without a shipped file the user's file must be a whole description.
  EXPECT_EQ(f.error("a", table("name = \"x\""), {}, false), "cutter a wouldn't load with that: cutter a: missing field `kind` at line 4 column 11");
  EXPECT_EQ(f.error("solo", table("name = \"x\"")), "cutter solo wouldn't load with that: cutter solo: missing field `kind` at line 4 column 11");
  EXPECT_EQ(vask_base::read_file(target), before);
  EXPECT_FALSE(fs::exists(f.user / "cutters" / "solo.toml"));
  EXPECT_FALSE(fs::exists(f.user / "cutters" / ".solo.toml.part"));

  // A broken user file stops every save until it is mended.
  owner_write(target, "name = = 2\n");
  const std::string broken = f.error("a", table("name = \"x\""));
  // Finding the prefix at position 0 means "starts with"; the parser's own wording after it is
  // left open.
  EXPECT_EQ(broken.rfind("parsing " + target.string() + ": ", 0), 0u) << broken;
  EXPECT_EQ(vask_base::read_file(target), "name = = 2\n");
  // A lone 0xE9 byte is not valid UTF-8, so this fails while reading, before the parser sees it.
  owner_write(target, "name = \"Caf\xe9\"\n");
  EXPECT_EQ(f.error("a", table("name = \"x\"")), "reading " + target.string() + ": stream did not contain valid UTF-8");
  EXPECT_EQ(vask_base::read_file(target), "name = \"Caf\xe9\"\n");

  // A folder name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  f.user = f.dir / "utilisateur\xe9";
  const std::string shown = (f.dir / "utilisateur\uFFFD" / "cutters").string();
  EXPECT_EQ(f.error("a", table("page_gap_mm = -1")), "cutter a wouldn't load with that: " + shown + "/.a.toml.part over " +
                                                         (f.data / "cutters" / "a.toml").string() +
                                                         ": cutter a: page_gap_mm can't be negative");
  owner_write(f.user / "cutters" / "a.toml", "name = = 2\n");
  const std::string odd = f.error("a", table("name = \"x\""));
  EXPECT_EQ(odd.rfind("parsing " + shown + "/a.toml: ", 0), 0u) << odd;
}

TEST(OwnerChoices, IdsAreCheckedBeforeAnyFile) {
  Folders f;
  for (const char* id : {"a b", "a.b", "../a", "a/b", ""}) {
    EXPECT_EQ(f.error(id, table("name = \"x\"")), "\"" + std::string(id) + "\" can't be a cutter's id");
    EXPECT_THROW(owner_file(f.user, id), vask_base::Error);
  }
  // Holds only if the id is refused before the user folder is created.
  EXPECT_FALSE(fs::exists(f.user));
}

TEST(OwnerChoices, DeletingTheFileBringsBackTheShippedCutter) {
  Folders f;
  const config::CutterConfig shipped = load_cutter_in("a", f.data, f.user);
  save_owner_choice_removing(f.data, f.user, "a", table("name = \"Mine\""), {});
  // Proves the saved choice had an effect; without it the last comparison could pass trivially.
  EXPECT_NE(load_cutter_in("a", f.data, f.user), shipped);
  fs::remove(f.user / "cutters" / "a.toml");
  EXPECT_EQ(load_cutter_in("a", f.data, f.user), shipped);
}

}  // namespace
}  // namespace corvel_core::cutter::library
