/*
 * Checks pack listing, manifest loading and pack lookup against files written to temporary
 * folders. The fixture points CORVEL_HOME and CORVEL_USER_DIR at two such folders, so calls that
 * take no home, such as pack_for and Installed::current, work on the same files as list_packs_in
 * does with an explicit path. Tests write manifests into the packs folder, call the library, then
 * compare the result, the error text or the log in the user folder. The last test points
 * CORVEL_HOME at the source tree instead and checks the shipped files.
 */
#include "core/packs/packs.hpp"

#include <gtest/gtest.h>

#include "core/packs/overrides.hpp"
#include "core/packs/pending.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::packs {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::read_file;
using vask_product::internal::ScopedEnv;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;

// Serves as a data home in the test of the shipped files, so it must hold printers/, media/ and
// the cutter packs.
const fs::path kPacksSource = VASK_SOURCE_DIR;

// Turns the outcome of f into a string, so that one EXPECT_EQ catches both a wrong message and a
// missing failure. Other exception types than vask_base::Error pass through and fail the test in
// GoogleTest.
template <class F>
std::string packs_error_of(F&& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

std::string manifest(const std::string& id, const std::string& model, const std::string& rest = "") {
  return "id = \"" + id + "\"\nmodel = \"" + model + "\"\nversion = \"1.0\"\nprinter = \"" + id + ".toml\"\n" + rest;
}

// Prepares an empty packs folder and a media folder for each test. Printer files aren't created,
// since listing needs the manifests alone.
class PacksTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(packs());
    fs::create_directories(home_ / "media");
    env_.set("CORVEL_HOME", home_.path().string()).set("CORVEL_USER_DIR", user_.path().string());
  }
  fs::path packs() const { return home_ / "printers" / "packs"; }
  void add(const std::string& file, const std::string& text) { write_file(packs() / file, text); }
  // Keeps the list order, so a test checks with one comparison which packs were kept and how they
  // were sorted.
  std::vector<std::string> ids() const {
    std::vector<std::string> out;
    for (const auto& p : list_packs_in(home_.path())) out.push_back(p.manifest.id);
    return out;
  }
  // The file can hold lines from earlier calls in the same test, so tests search it for a part
  // instead of comparing the whole text.
  std::string log() const { return read_file(user_ / "logs" / "app.log"); }

  ScopedEnv env_;
  TempDir home_;
  TempDir user_;
};

// The unknown key extra is accepted, and keys left out give no media, empty notes and example =
// false. Entries resolve against printers/ and media/, not against the manifest's own folder:
// "a.toml" in printers/packs/a.toml becomes printers/a.toml.
TEST_F(PacksTest, ManifestDefaultsAndResolvedPaths) {
  add("a.toml", manifest("a", "A", "extra = 1\n"));
  add("b.toml", manifest("b", "B", "media = [\"film.toml\", \"sub/gloss.toml\"]\nnotes = \"n\"\nexample = true\n"));
  const auto list = list_packs_in(home_.path());
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0].manifest, (PackManifest{"a", "A", "1.0", "a.toml", {}, "", false}));
  EXPECT_EQ(list[0].printer_path, home_ / "printers" / "a.toml");
  EXPECT_TRUE(list[0].media_paths.empty());
  EXPECT_EQ(list[1].manifest, (PackManifest{"b", "B", "1.0", "b.toml", {"film.toml", "sub/gloss.toml"}, "n", true}));
  EXPECT_EQ(list[1].media_paths, (std::vector<fs::path>{home_ / "media" / "film.toml", home_ / "media" / "sub" / "gloss.toml"}));
}

// Each bad manifest is tried in two ways: load must fail with the exact text, while the list must
// drop the pack and carry on. All cases overwrite x.toml, so an empty list shows that this one
// manifest was dropped.
TEST_F(PacksTest, ManifestErrors) {
  const fs::path p = packs() / "x.toml";
  struct Case {
    const char* why;
    std::string text;
    std::string want;  // after "parsing pack <path>: "
  };
  // Lines and columns count from 1. For the missing field the position is just past the end of the
  // text: version = "1" has 13 characters, which gives column 14. For a wrong type it is the last
  // character of the value: in example = "yes" the value fills columns 11 to 15, which gives
  // column 15.
  const Case cases[] = {
      {"no printer", "id = \"x\"\nmodel = \"X\"\nversion = \"1\"\n", "missing field `printer` at line 3 column 14"},
      {"a number for the version", "id = \"x\"\nmodel = \"X\"\nversion = 1\nprinter = \"x.toml\"\n",
       "invalid type: integer `1`, expected a string at line 3 column 11"},
      {"a string for example", manifest("x", "X", "example = \"yes\"\n"), "invalid type: string \"yes\", expected a boolean at line 5 column 15"},
      {"media holding a number", manifest("x", "X", "media = [\"a.toml\", 2]\n"), "invalid type: integer `2`, expected a string at line 5 column 20"},
      // Packs arrive through updates: their entries must stay inside printers/ and media/.
      {"an absolute printer", "id = \"x\"\nmodel = \"X\"\nversion = \"1\"\nprinter = \"/etc/passwd\"\n",
       "`printer` entry \"/etc/passwd\" must name a file inside the printers folder"},
      {"a printer above the folder", "id = \"x\"\nmodel = \"X\"\nversion = \"1\"\nprinter = \"../x.toml\"\n",
       "`printer` entry \"../x.toml\" must name a file inside the printers folder"},
      {"a media entry climbing out", manifest("x", "X", "media = [\"ok.toml\", \"a/../../b.toml\"]\n"),
       "`media` entry \"a/../../b.toml\" must name a file inside the media folder"},
      {"an absolute media entry", manifest("x", "X", "media = [\"/tmp/m.toml\"]\n"),
       "`media` entry \"/tmp/m.toml\" must name a file inside the media folder"},
  };
  for (const auto& c : cases) {
    write_file(p, c.text);
    EXPECT_EQ(packs_error_of([&] { PackManifest::load(p); }), "parsing pack " + p.string() + ": " + c.want) << c.why;
    EXPECT_TRUE(list_packs_in(home_.path()).empty()) << c.why;
  }
  // Entries come back as written, so "sub/./c.toml" keeps its single dot.
  write_file(p, manifest("x", "X", "media = [\"a..b.toml\", \"sub/./c.toml\"]\n"));
  EXPECT_EQ(PackManifest::load(p).media, (std::vector<std::string>{"a..b.toml", "sub/./c.toml"}))
      << "dots inside a name are no way out";
  // A missing file fails before any parsing, hence "reading pack" and not "parsing pack" at the
  // front.
  EXPECT_EQ(packs_error_of([&] { PackManifest::load(packs() / "none.toml"); }),
            "reading pack " + (packs() / "none.toml").string() + ": No such file or directory (os error 2)");
  // A file name that isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  EXPECT_EQ(packs_error_of([&] { PackManifest::load(packs() / "caf\xe9.toml"); }),
            "reading pack " + (packs() / "caf\uFFFD.toml").string() + ": No such file or directory (os error 2)");
  // Ill-formed UTF-8 in the content also fails at the reading step. Searching backwards from
  // position 0 can match at the very start alone, so a result of 0 means the message begins with
  // this prefix, and the rest of it is left open.
  write_file(p, "id = \"\xff\"");
  EXPECT_EQ(packs_error_of([&] { PackManifest::load(p); }).rfind("reading pack " + p.string() + ": ", 0), 0u);
}

// Each of the other entries is passed over for its own reason: an extension in capitals, another
// extension, a name that is nothing but an extension, a manifest that doesn't parse, and a folder
// whose name would fit.
TEST_F(PacksTest, OnlyTomlFilesAreRead) {
  add("good.toml", manifest("good", "Good"));
  add("caps.TOML", manifest("caps", "Caps"));
  add("other.txt", manifest("other", "Other"));
  add(".toml", manifest("dot", "Dot"));
  add("broken.toml", "id = ");
  fs::create_directories(packs() / "folder.toml");
  EXPECT_EQ(ids(), std::vector<std::string>{"good"});
}

TEST_F(PacksTest, NoPacksFolder) {
  fs::remove_all(packs());
  EXPECT_TRUE(list_packs_in(home_.path()).empty());
  EXPECT_TRUE(list_packs_in(home_ / "nowhere").empty());
  // The cutter packs of the data home are still reported; the user's cutter files play no part.
  fs::create_directories(home_ / "cutters" / "packs");
  fs::create_directories(user_ / "cutters");
  write_file(home_ / "cutters" / "cut-1.toml",
             "name = \"C\"\nkind = \"roll\"\ndialect = \"hpgl\"\nunits_per_mm = 40\n[transport]\nkind = \"file\"\n"
             "[registration]\nsystem = \"none\"\n");
  // The file name differs from the id on purpose: the result must be keyed by "cut-1", not by
  // "any-name".
  write_file(home_ / "cutters" / "packs" / "any-name.toml",
             "id = \"cut-1\"\nmodel = \"C\"\nversion = \"2.0\"\ncutter = \"cut-1.toml\"\n");
  write_file(user_ / "cutters" / "cut-1.toml", "page_gap_mm = -1\n");
  // The first member maps ids to versions, the second is the set of ids that come from cutter
  // packs. With the printer packs gone, both hold just "cut-1".
  EXPECT_EQ(Installed::current(), (Installed{{{"cut-1", "2.0"}}, {"cut-1"}}));
}

// The sort looks at example first, then at the model, then at the file name. Models compare byte
// by byte, so "B" (0x42) comes before "a" (0x61). The ids differ within a case because packs
// sharing one would shrink to a single entry.
TEST_F(PacksTest, Order) {
  struct Case {
    const char* why;
    std::vector<std::pair<std::string, std::string>> files;  // file name, manifest
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {"example packs last", {{"1.toml", manifest("zeta", "Zeta")}, {"2.toml", manifest("alpha", "Alpha", "example = true\n")}},
       {"zeta", "alpha"}},
      {"models by bytes", {{"1.toml", manifest("lower", "a")}, {"2.toml", manifest("upper", "B")}}, {"upper", "lower"}},
      {"a prefix first", {{"1.toml", manifest("long", "Rezura 60")}, {"2.toml", manifest("short", "Rezura")}},
       {"short", "long"}},
      {"equal models by file name", {{"b.toml", manifest("second", "M")}, {"a.toml", manifest("first", "M")}},
       {"first", "second"}},
  };
  for (const auto& c : cases) {
    // Manifests left from the previous case would join this case's list, so the folder is emptied
    // first.
    fs::remove_all(packs());
    fs::create_directories(packs());
    for (const auto& [file, text] : c.files) add(file, text);
    EXPECT_EQ(ids(), c.want) << c.why;
  }
}

// Manifests with one id: the first in list order stands for the id in the list and in
// pack_for, and the ones left out are logged; the installed version is the last one's.
TEST_F(PacksTest, SharedIdHasOneWinner) {
  add("b-new.toml", "id = \"rz\"\nmodel = \"Rezura\"\nversion = \"2.0\"\nprinter = \"new.toml\"\n");
  add("a-old.toml", "id = \"rz\"\nmodel = \"Rezura\"\nversion = \"1.0\"\nprinter = \"old.toml\"\n");
  add("c.toml", "id = \"rz\"\nmodel = \"Another\"\nversion = \"3.0\"\nprinter = \"another.toml\"\n");
  const auto list = list_packs_in(home_.path());
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].manifest.version, "3.0") << "Another sorts before Rezura";
  // The folder /x doesn't exist and needn't: the name "rz" is enough for the match.
  EXPECT_EQ(pack_for("/x/rz.toml")->manifest.version, "3.0");
  // Each later manifest overwrites the version before it: 3.0, then 1.0, then 2.0, which stays.
  // The winner of the list and the installed version therefore differ here.
  EXPECT_EQ(Installed::current().versions, (std::map<std::string, std::string>{{"rz", "2.0"}}))
      << "Another, then Rezura from a-old.toml, then from b-new.toml";
  const std::string text = log();
  EXPECT_NE(text.find("printer pack \"rz\": " + (home_ / "printers" / "old.toml").string() + " left out, " +
                      (home_ / "printers" / "another.toml").string() + " has the same id"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find((home_ / "printers" / "new.toml").string() + " left out"), std::string::npos) << text;

  // A data home whose name isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
  const fs::path odd = home_ / "caf\xe9";
  fs::create_directories(odd / "printers" / "packs");
  write_file(odd / "printers" / "packs" / "a.toml", manifest("rz", "R"));
  write_file(odd / "printers" / "packs" / "b.toml", manifest("rz", "R"));
  ASSERT_EQ(list_packs_in(odd).size(), 1u);
  // Both manifests have the id "rz" and so name the same printer file, which is why this path
  // stands on both sides of the message.
  const std::string shown = (home_ / "caf\uFFFD" / "printers" / "rz.toml").string();
  EXPECT_NE(log().find("printer pack \"rz\": " + shown + " left out, " + shown + " has the same id"), std::string::npos)
      << log();
}

// An id given twice takes its last version, so "rz" ends at 9 and the replacement is logged. An id
// in both arguments takes the cutter pack's version, so "shared" gets 4.1 rather than 1, and it
// counts as a cutter pack.
TEST_F(PacksTest, InstalledOfAGivenList) {
  auto pack = [](std::string id, std::string version) {
    Pack p;
    p.manifest.id = std::move(id);
    p.manifest.version = std::move(version);
    return p;
  };
  const Installed got =
      Installed::of({pack("rz", "1"), pack("shared", "1"), pack("rz", "9")}, {{"shared", "4.1"}, {"cut", "0.2"}});
  EXPECT_EQ(got.versions, (std::map<std::string, std::string>{{"cut", "0.2"}, {"rz", "9"}, {"shared", "4.1"}}));
  EXPECT_EQ(got.cutter_packs, (std::set<std::string>{"cut", "shared"}));
  EXPECT_NE(log().find("printer pack \"rz\": version 9 replaces version 1, which comes earlier"), std::string::npos);
}

// The id is compared, case included, with the file name less its last extension. The manifest's
// printer entry plays no part: the first pack names something-else.toml and is still found as
// rezura-dtf-60. For "rezura-dtf-60.toml.bak" the stem is "rezura-dtf-60.toml", which matches no
// id.
TEST_F(PacksTest, PackForMatchesTheStemOnly) {
  add("p.toml", "id = \"rezura-dtf-60\"\nmodel = \"R\"\nversion = \"1\"\nprinter = \"something-else.toml\"\n");
  add("q.toml", manifest("Other", "Q"));
  struct Case {
    fs::path printer;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/anywhere/rezura-dtf-60.toml", "rezura-dtf-60"},
      {"rezura-dtf-60", "rezura-dtf-60"},
      {"/a/Rezura-dtf-60.toml", std::nullopt},
      {"/a/other.toml", std::nullopt},
      {"/a/Other.toml", "Other"},
      {"/a/rezura-dtf-60.toml.bak", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto got = pack_for(c.printer);
    EXPECT_EQ(got ? std::optional<std::string>(got->manifest.id) : std::nullopt, c.want) << c.printer;
  }
}

// Reads the source tree's own files, so a change to the shipped printer, its media, its markers or
// the cutter packs may need a change here too. It stays outside the fixture because that one sets
// CORVEL_HOME to an empty folder; the user folder is still temporary.
TEST(ShippedPack, DefaultPrinterWithItsMedia) {
  ScopedEnv env;
  TempDir user;
  env.set("CORVEL_HOME", kPacksSource.string()).set("CORVEL_USER_DIR", user.path().string());
  const fs::path printer = kPacksSource / "printers" / "rezura-dtf-60.toml";
  const auto pack = pack_for(printer);
  ASSERT_TRUE(pack);
  EXPECT_EQ(pack->manifest.model, "Rezura DTF 60");
  EXPECT_FALSE(pack->manifest.example);
  EXPECT_EQ(pack->printer_path, printer);
  EXPECT_EQ(pack->media_paths, std::vector<fs::path>{kPacksSource / "media" / "dtf-standard.toml"});
  const config::PrinterConfig p = load_printer(pack->printer_path);
  // This loop would pass on an empty list, but the comparison of media_paths above rules that out.
  for (const auto& media : pack->media_paths) EXPECT_NO_THROW(load_media(media, pack->printer_path).validate()) << media;
  const Installed installed = Installed::current();
  // Compared with the manifest instead of a literal, so raising the printer pack's version needs
  // no change here. The cutter pack ids and the version 1.0.0 below are literals and do.
  EXPECT_EQ(installed.versions.at("rezura-dtf-60"), pack->manifest.version);
  EXPECT_EQ(installed.cutter_packs, (std::set<std::string>{"practice-sim", "velo-qr-60"}));
  EXPECT_EQ(installed.versions.at("velo-qr-60"), "1.0.0");

  // The markers in the shipped files give the wizard real items: each one a known step.
  const std::vector<std::string> open = pack->pending(Overrides{});
  EXPECT_EQ(open, (std::vector<std::string>{"P13", "P1", "P2", "P4", "P6", "P3", "P7", "P10", "P8", "P9", "P11", "P14",
                                            "P16"}));
  // 23 is the position given to a tag outside the display table, so anything lower is a known one.
  for (const auto& tag : open) EXPECT_LT(display_position(tag), 23u) << tag;
  Overrides done;
  // P13 is added while any P item is open, yet it must stay out once verified, even with ten other
  // P items left.
  done.verified = {"P13", "P4", "P9"};
  EXPECT_EQ(pack->pending(done),
            (std::vector<std::string>{"P1", "P2", "P6", "P3", "P7", "P10", "P8", "P11", "P14", "P16"}));
}

}  // namespace
}  // namespace corvel_core::packs
