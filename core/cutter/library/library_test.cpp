/*
 * Runs the loading code on real folders and compares whole results: the ids that loaded, their
 * sources, and every problem with its exact path and text. Fixture builds a data home and a user
 * folder in which each file stands for one case, and several tests share it. Expected problems are
 * ordered lists, so the tests also pin the reporting order. Parser messages come from toml_error,
 * which leaves the parser's wording out of the expectations.
 */
#include "core/cutter/library/library.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "vask/base/toml.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::cutter::library {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::TempDir;

// Binary mode matters here because some texts hold bytes that aren't UTF-8 and must reach the disk
// unchanged.
void library_write(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// The smallest complete description used here. extra goes before [transport] because in TOML a
// bare key after a table header would belong to that table.
std::string description(std::string_view name, std::string_view extra = "") {
  return "name = \"" + std::string(name) +
         "\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = 40\n" + std::string(extra) +
         "\n[transport]\nkind = \"file\"\n\n[registration]\nsystem = \"none\"\n";
}

// No escaping is done, so arguments must not hold quotes or backslashes.
std::string pack(std::string_view id, std::string_view model, std::string_view version, std::string_view cutter) {
  return fmt::format("id = \"{}\"\nmodel = \"{}\"\nversion = \"{}\"\ncutter = \"{}\"\n", id, model, version, cutter);
}

// Asks the parser itself for its message; a text that parses gives an empty string.
std::string toml_error(std::string_view text) {
  try {
    vask_base::parse_toml(text);
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "";
}

// The letters are cases: a and f merge well, b is only shipped, c is only shipped and invalid, d
// is a partial file with nothing to merge over, e is only the user's, and g and i have a user's
// file that can't be parsed or read. A new file here changes the exact lists several tests expect.
struct Fixture {
  TempDir dir;
  fs::path data = dir / "data";
  fs::path user = dir / "user";

  Fixture() {
    const fs::path s = data / "cutters", u = user / "cutters";
    library_write(s / "a.toml", description("Shipped A", "overcut_mm = 0.5"));
    library_write(s / "b.toml", description("Shipped B"));
    library_write(s / "c.toml", description("Shipped C", "page_gap_mm = -1"));
    library_write(s / "f.toml", description("Shipped F", "bed_mm = [600, 900, 1]"));
    library_write(s / "g.toml", description("Shipped G"));
    library_write(s / "i.toml", description("Shipped I"));
    // This one and "My Cutter.toml" are listed by toml_files and then refused by the id rule, so
    // they become problems. The two after them are never listed.
    library_write(s / ".a.toml", description("Hidden"));
    library_write(s / "My Cutter.toml", description("Spaced"));
    library_write(s / "a.TOML", "not read");
    library_write(s / ".a.toml.part", "not read");
    library_write(s / "packs" / "1.toml", pack("a", "Model A", "1.2", "a.toml"));
    // The cutter exists but the manifest names another file, so the pack is both attached and
    // reported.
    library_write(s / "packs" / "2.toml", pack("b", "Model B", "2.0", "other.toml"));
    library_write(s / "packs" / "3.toml", pack("z", "Model Z", "0.1", "z.toml"));
    // Cutter e is only in the user's folder, so the manifest names its file correctly and is still
    // a problem.
    library_write(s / "packs" / "4.toml", pack("e", "Model E", "9.9", "e.toml"));
    // An id with a slash must not be turned into a path, so its problem names the packs folder.
    library_write(s / "packs" / "5.toml", pack("../up", "Model U", "1", "../up.toml"));
    library_write(s / "packs" / "6.toml", pack("My Cutter", "Model S", "1", "mine.toml"));
    // An empty id gets through the manifest reader and has to be caught by the check against the
    // shipped cutters.
    library_write(s / "packs" / "7.toml", pack("", "Model N", "1", ".toml"));
    library_write(u / "a.toml", "name = \"Mine\"\n");
    // Without a shipped file to supply the rest, a name alone isn't a whole description.
    library_write(u / "d.toml", "name = \"Partial\"\n");
    library_write(u / "e.toml", description("User E"));
    // Two values over the shipped three tell replacing an array from merging it by position.
    library_write(u / "f.toml", "bed_mm = [500, 800]\n");
    library_write(u / "g.toml", "name = = 1\n");
    library_write(u / "i.toml", "name = \"Caf\xe9\"\n");  // Latin-1, not UTF-8
    // Packs are only read from the data home.
    library_write(u / "packs" / "1.toml", pack("e", "User pack", "5", "e.toml"));
  }
};

TEST(CutterLibrary, LoadsSourcesPacksAndProblems) {
  Fixture fx;
  const Library lib = Library::load(fx.data, fx.user);
  std::vector<std::string> ids;
  for (const auto& [id, _] : lib.cutters) ids.push_back(id);
  // c, d, g and i fail for their content, and the hidden and the spaced names for their ids.
  EXPECT_EQ(ids, (std::vector<std::string>{"a", "b", "e", "f"}));

  const fs::path s = fx.data / "cutters", u = fx.user / "cutters";
  const Entry& a = lib.cutters.at("a");
  EXPECT_EQ(a.source, (Source{Source::Merged{s / "a.toml", u / "a.toml"}}));
  EXPECT_EQ(a.config.caps.name, "Mine");
  // The name came from the user's file and this value from the shipped one, which shows both
  // halves of the merge.
  EXPECT_EQ(a.config.filters.overcut_mm, 0.5);
  ASSERT_TRUE(a.pack);
  EXPECT_EQ(a.pack->version, "1.2");
  EXPECT_EQ(lib.cutters.at("b").source, (Source{Source::Shipped{s / "b.toml"}}));
  ASSERT_TRUE(lib.cutters.at("b").pack);  // a pack naming the wrong file still annotates its cutter
  // A user-only cutter never carries a pack, even with a manifest of its id.
  EXPECT_EQ(lib.cutters.at("e").source, (Source{Source::User{u / "e.toml"}}));
  EXPECT_FALSE(lib.cutters.at("e").pack);
  // Arrays are replaced whole, never joined.
  EXPECT_EQ(lib.cutters.at("f").config.caps.bed, (caps::Bed{500.0, 800.0}));

  const std::string id_rule = "can't be a cutter's id: letters, digits, '-' and '_'";
  // Cutters come first, in byte order of id, where '.' sorts before 'M' and 'M' before small
  // letters. The packs follow in the same order, starting with the empty id.
  const std::vector<std::pair<fs::path, std::string>> problems = {
      {s / ".a.toml", "cutter .a: \".a\" " + id_rule},
      {s / "My Cutter.toml", "cutter My Cutter: \"My Cutter\" " + id_rule},
      {s / "c.toml", "cutter c: page_gap_mm can't be negative"},
      {u / "d.toml", "cutter d: " + (u / "d.toml").string() + " line 1: missing field `kind`"},
      {u / "g.toml", "parsing " + (u / "g.toml").string() + ": " + toml_error("name = = 1\n")},
      {u / "i.toml", "reading " + (u / "i.toml").string() + ": stream did not contain valid UTF-8"},
      {s / "packs" / ".toml", "pack  names .toml, which isn't cutters/.toml"},
      {s / "packs", "pack ../up names ../up.toml, which isn't cutters/../up.toml"},
      {s / "packs" / "My Cutter.toml", "pack My Cutter names mine.toml, which isn't cutters/My Cutter.toml"},
      {s / "packs" / "b.toml", "pack b names other.toml, which isn't cutters/b.toml"},
      {s / "packs" / "e.toml", "pack e names e.toml, which isn't cutters/e.toml"},
      {s / "packs" / "z.toml", "pack z names z.toml, which isn't cutters/z.toml"},
  };
  EXPECT_EQ(lib.problems, problems);
  // b counts although its manifest names the wrong file; e doesn't, because its cutter carries no
  // pack.
  EXPECT_EQ(lib.pack_versions(), (std::map<std::string, std::string>{{"a", "1.2"}, {"b", "2.0"}}));
}

TEST(CutterLibrary, FileNamesThatArentUtf8AreShownAsText) {
  // Latin-1 folder and file names: each ill-formed byte is one U+FFFD in the messages.
  TempDir dir;
  // The literal is split because a hex escape takes every hex digit after it: "\xe9es" would read
  // the following 'e' as part of the number.
  const fs::path data = dir / "donn\xe9" "es", user = dir / "utilisateur\xe9";
  const fs::path s = data / "cutters", u = user / "cutters";
  // The folder names as messages show them. The paths of the problems keep the raw bytes; only the
  // text is converted.
  const std::string st = (dir / "donn\uFFFD" "es" / "cutters").string(), ut = (dir / "utilisateur\uFFFD" / "cutters").string();
  library_write(s / "m.toml", description("Shipped M"));
  library_write(u / "m.toml", "name = = 1\n");
  library_write(s / "o.toml", description("Shipped O"));
  // Valid TOML with a refused value, so the failure comes after the merge and the message names
  // both files.
  library_write(u / "o.toml", "page_gap_mm = -2\n");
  library_write(u / "d.toml", "name = \"Partial\"\n");
  library_write(u / "l.toml", "name = \"Caf\xe9\"\n");
  library_write(s / "caf\xe9.toml", description("Odd"));
  // The name exists in both folders, so the id is refused inside the merge context, unlike the
  // user-only name below.
  library_write(u / "caf\xe9.toml", "name = \"Odd too\"\n");
  library_write(u / "r\xe9.toml", description("Odd"));
  const std::string id_rule = "can't be a cutter's id: letters, digits, '-' and '_'";
  // The order follows the raw bytes of the ids, not the converted text.
  const std::vector<std::pair<fs::path, std::string>> problems = {
      {u / "caf\xe9.toml", ut + "/caf\uFFFD.toml over " + st + "/caf\uFFFD.toml: cutter caf\uFFFD: \"caf\uFFFD\" " + id_rule},
      {u / "d.toml", "cutter d: " + ut + "/d.toml line 1: missing field `kind`"},
      {u / "l.toml", "reading cutter " + ut + "/l.toml: stream did not contain valid UTF-8"},
      {u / "m.toml", "parsing " + ut + "/m.toml: " + toml_error("name = = 1\n")},
      {u / "o.toml", ut + "/o.toml over " + st + "/o.toml: cutter o: page_gap_mm can't be negative"},
      {u / "r\xe9.toml", "cutter r\uFFFD: \"r\uFFFD\" " + id_rule},
  };
  EXPECT_EQ(Library::load(data, user).problems, problems);
}

// Folders that weren't given and folders that don't exist both give an empty library.
TEST(CutterLibrary, FoldersMissing) {
  const Library none = Library::load(std::nullopt, std::nullopt);
  EXPECT_TRUE(none.cutters.empty());
  EXPECT_TRUE(none.problems.empty());
  TempDir dir;
  EXPECT_TRUE(Library::load(dir / "no", dir / "no").cutters.empty());

  Fixture fx;
  // The data home alone: no user files, so b..g load as shipped and c still fails.
  const Library shipped = Library::load(fx.data, std::nullopt);
  EXPECT_EQ(shipped.cutters.at("a").config.caps.name, "Shipped A");
  // The user's g.toml is what doesn't parse, so without that folder the shipped one loads.
  EXPECT_EQ(shipped.cutters.count("g"), 1u);
  EXPECT_EQ(shipped.pack_versions(), (std::map<std::string, std::string>{{"a", "1.2"}, {"b", "2.0"}}));
}

TEST(CutterLibrary, OfTwoManifestsWithOneIdTheLaterInListingOrderCounts) {
  TempDir dir;
  library_write(dir / "cutters" / "a.toml", description("A"));
  const fs::path packs = dir / "cutters" / "packs";
  // An example with the last model name, so it ends the listing on both counts.
  library_write(packs / "1.toml", pack("a", "Zed", "1", "a.toml") + "example = true\n");
  library_write(packs / "2.toml", pack("a", "Alpha", "2", "a.toml"));
  library_write(packs / "3.toml", pack("a", "Beta", "3", "a.toml"));
  // Listing order: Alpha, Beta, then the example; the example wins.
  EXPECT_EQ(Library::load(dir.path(), std::nullopt).pack_versions(), (std::map<std::string, std::string>{{"a", "1"}}));
  // Without the example the listing is Alpha, Beta, so version 3 of Beta is stored last and stays.
  fs::remove(packs / "1.toml");
  EXPECT_EQ(Library::load(dir.path(), std::nullopt).pack_versions(), (std::map<std::string, std::string>{{"a", "3"}}));
  // The stable sort keeps 0.toml before 3.toml, so 3.toml still replaces it in the map.
  library_write(packs / "0.toml", pack("a", "Beta", "0", "a.toml"));  // equal models: the later file name wins
  EXPECT_EQ(Library::load(dir.path(), std::nullopt).pack_versions(), (std::map<std::string, std::string>{{"a", "3"}}));
}

TEST(CutterLibrary, LoadOneById) {
  Fixture fx;
  // Loading one cutter and loading the whole library must give the same configuration for a merged
  // pair.
  EXPECT_EQ(load_cutter_in("a", fx.data, fx.user), Library::load(fx.data, fx.user).cutters.at("a").config);
  EXPECT_EQ(load_cutter_in("e", fx.data, fx.user).caps.name, "User E");
  EXPECT_EQ(load_cutter_in("a", fx.data, std::nullopt).caps.name, "Shipped A");

  // Gives the error text, or "loaded" when nothing was thrown, so an unexpected success fails the
  // comparison visibly.
  auto error = [&](std::string_view id, std::optional<fs::path> data, std::optional<fs::path> user) {
    try {
      load_cutter_in(id, data, user);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return std::string("loaded");
  };
  const fs::path s = fx.data / "cutters", u = fx.user / "cutters";
  EXPECT_EQ(error("a", std::nullopt, std::nullopt),
            "There's no cutter \"a\": it isn't in Tavelon's cutters folder or yours.");
  EXPECT_EQ(error("My Cutter", fx.data, fx.user), "\"My Cutter\" can't be a cutter's id");
  // The id rule answers before any lookup; otherwise the message would say there's no such cutter.
  EXPECT_EQ(error("../data/cutters/a", fx.user, fx.user), "\"../data/cutters/a\" can't be a cutter's id");
  EXPECT_EQ(error("", fx.data, fx.user), "\"\" can't be a cutter's id");
  EXPECT_EQ(error("d", fx.data, fx.user), "cutter d: " + (fx.user / "cutters/d.toml").string() + " line 1: missing field `kind`");
  EXPECT_EQ(error("g", fx.data, fx.user),
            "parsing " + (u / "g.toml").string() + ": " + toml_error("name = = 1\n"));
  // Until now b was only shipped. With this file it merges, and the refused value has to be
  // reported with both paths.
  library_write(u / "b.toml", "page_gap_mm = -2\n");
  EXPECT_EQ(error("b", fx.data, fx.user),
            (u / "b.toml").string() + " over " + (s / "b.toml").string() + ": cutter b: page_gap_mm can't be negative");
  fs::create_directories(u / "h.toml");  // a folder is no candidate
  EXPECT_EQ(error("h", fx.data, fx.user), "There's no cutter \"h\": it isn't in Tavelon's cutters folder or yours.");
}

TEST(CutterLibrary, MergedKeepsShippedKeysAndTablesKeyByKey) {
  TempDir dir;
  // The first table goes in through extra and the second after the last table, since a table
  // header may follow another table's keys.
  library_write(dir / "s.toml", description("S", "[pens]\ncut = 2\ndraw = 3") + "[filters]\nmin_segment_mm = 0.2\n");
  library_write(dir / "u.toml", "[pens]\ncut = 4\n[filters.scale]\nx = 1.01\ny = 1\n");
  const config::CutterConfig c = load_merged("m", dir / "s.toml", dir / "u.toml");
  EXPECT_EQ(c.caps.passes.size(), 2u);
  // The user's cut = 4 replaces 2, while draw keeps the shipped 3 because the user's [pens]
  // doesn't mention it.
  EXPECT_EQ(c.caps.passes[0].pen, 4u);
  EXPECT_EQ(c.caps.passes[1].pen, 3u);
  // The user's file adds a scale table inside filters, and the shipped key beside it has to
  // survive.
  EXPECT_EQ(c.filters.min_segment_mm, 0.2);
  ASSERT_TRUE(c.filters.scale);
  EXPECT_EQ(c.filters.scale->x, 1.01);
  try {
    // load_merged needs both files. load_cutter_in looks first and never asks it for a missing
    // one.
    load_merged("m", dir / "s.toml", dir / "none.toml");
    ADD_FAILURE();
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "reading " + (dir / "none.toml").string() + ": No such file or directory (os error 2)");
  }
}

}  // namespace
}  // namespace corvel_core::cutter::library
