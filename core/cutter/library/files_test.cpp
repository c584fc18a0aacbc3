/*
 * Checks the id rule, the folder listing, the manifest order and the marker scan against real
 * files in a temporary folder and against literal texts. Files are made with write, and names
 * reduces the listed paths to file names so that expectations don't depend on where the folder is.
 * Several inputs are near misses, each breaking one rule.
 */
#include "core/cutter/library/files.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "vask/product/internal/test_support.hpp"

namespace corvel_core::cutter::library {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;

// Parent folders are made first because ofstream doesn't create them; binary mode keeps the bytes
// as given.
void write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const auto& p : paths) out.push_back(p.filename().string());
  return out;
}

TEST(CutterIds, Rule) {
  for (const char* good : {"a", "roll-60", "Cut_2", "0"}) EXPECT_TRUE(is_cutter_id(good)) << good;
  // The last two show that bytes outside ASCII are refused even when they are valid UTF-8, and
  // that a trailing newline isn't forgiven.
  for (const char* bad : {"", "my.cutter", "My Cutter", "a/b", "..", "caf\xc3\xa9", "a\n"})
    EXPECT_FALSE(is_cutter_id(bad)) << bad;
  try {
    check_cutter_id("my.cutter");
    FAIL();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "\"my.cutter\" can't be a cutter's id");
  }
}

TEST(CutterFiles, TakesRegularTomlFilesSortedByName) {
  TempDir dir;
  // ".toml" is all stem and has no extension, while "..toml" and ".a.toml" do have one. The match
  // is case-sensitive, so "a.TOML" stays out.
  for (const char* name :
       {"b.toml", "a.toml", ".a.toml", "..toml", ".toml", ".a.toml.part", "a.TOML", "c.txt", "B.toml"})
    write(dir.path() / name, "");
  fs::create_directories(dir.path() / "packs");
  write(dir.path() / "packs" / "p.toml", "");
  // The name fits but it is a folder, so the regular-file check drops it.
  fs::create_directories(dir.path() / "folder.toml");
  // A link counts as what it leads to: this one is listed under its own name, the next leads
  // nowhere and is left out.
  fs::create_symlink(dir.path() / "b.toml", dir.path() / "link.toml");
  fs::create_symlink(dir.path() / "missing", dir.path() / "dangling.toml");
  // Byte order: '.' sorts before capitals, and capitals before small letters.
  EXPECT_EQ(names(toml_files(dir.path())),
            (std::vector<std::string>{"..toml", ".a.toml", "B.toml", "a.toml", "b.toml", "link.toml"}));
  EXPECT_TRUE(toml_files(dir.path() / "none").empty());
  // A regular file can't be listed as a folder, which gives none, just like a missing one.
  EXPECT_TRUE(toml_files(dir.path() / "b.toml").empty());
}

TEST(CutterPacks, ListingOrderAndRefusals) {
  TempDir dir;
  const fs::path packs = dir.path() / "cutters" / "packs";
  auto manifest = [](std::string id, std::string model, bool example, std::string extra = "") {
    return "id = \"" + id + "\"\nmodel = \"" + model + "\"\nversion = \"1.0\"\ncutter = \"" + id + ".toml\"\n" +
           (example ? "example = true\n" : "") + extra;
  };
  // By model alone this would tie for first place; being an example sends it to the end.
  write(packs / "1.toml", manifest("ex", "Alpha", true));
  write(packs / "2.toml", manifest("zed", "Zeta", false));
  write(packs / "3.toml", manifest("al", "Alpha", false, "notes = \"first\"\n"));
  write(packs / "4.toml", manifest("al2", "Alpha", false));
  // From here on each manifest has one thing wrong: an unknown key, a missing model, broken TOML,
  // a string for a boolean, the wrong extension case, and a number for the version.
  write(packs / "5.toml", manifest("extra", "A", false, "colour = \"red\"\n"));
  write(packs / "6.toml", "id = \"nomodel\"\nversion = \"1\"\ncutter = \"nomodel.toml\"\n");
  write(packs / "7.toml", "not toml at all = = =");
  write(packs / "8.toml", manifest("bad", "B", false, "example = \"yes\"\n"));
  write(packs / "9.TOML", manifest("caps", "A", false));
  write(packs / "10.toml", "id = \"num\"\nmodel = \"A\"\nversion = 1.0\ncutter = \"num.toml\"\n");
  const auto list = list_cutter_packs_in(dir.path());
  std::vector<std::string> ids;
  for (const auto& p : list) ids.push_back(p.id);
  // "al" and "al2" share the model Alpha, so they keep the order of 3.toml and 4.toml.
  EXPECT_EQ(ids, (std::vector<std::string>{"al", "al2", "zed", "ex"}));
  EXPECT_EQ(list[0], (CutterPack{"al", "Alpha", "1.0", "al.toml", "first", false}));
  EXPECT_TRUE(list_cutter_packs_in(dir.path() / "nothing").empty());
}

// In the case with C5 and C6 the first tag runs to the only ")" and reads "C5 PENDING_CUTTER(C6",
// which is refused; the search then finds the second marker and takes C6. A marker with no ")"
// after it gives nothing.
TEST(PendingCutterTags, Markers) {
  struct Case {
    std::string text;
    std::set<std::string> tags;
  } cases[] = {
      {"a = 1  # PENDING_CUTTER(C3)\nb = 2  # PENDING_CUTTER(C3)", {"C3"}},
      {"PENDING_CUTTER(C10) PENDING_CUTTER(C2) PENDING_CUTTER(C4)", {"C10", "C2", "C4"}},
      {"PENDING_CUTTER(C) PENDING_CUTTER(c3) PENDING_CUTTER( C3) PENDING_CUTTER(C3x)", {}},
      {"PENDING_CUTTER(PENDING_CUTTER(C4))", {"C4"}},
      {"PENDING_CUTTER(C5", {}},
      {"PENDING_CUTTER(C5 PENDING_CUTTER(C6)", {"C6"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(pending_cutter_tags(c.text), c.tags) << c.text;
}

}  // namespace
}  // namespace corvel_core::cutter::library
