/*
 * Exercises the lookup of the data folder, of files in it and of the output folder. Most tests
 * fill a `Places` by hand, in the order CORVEL_HOME, executable, working folder, HOME, and create
 * the folders that must exist in a `TempDir`. The last test alone calls the forms without
 * arguments, after a `ScopedEnv` has set the variables they read. The order of `search_roots`,
 * checked first, is what the later expectations on `home`, `find` and `list_configs` rest on.
 */
#include "core/paths/paths.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include "vask/product/internal/test_support.hpp"

namespace corvel_core::paths {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::ScopedEnv;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;
using Paths = std::vector<fs::path>;

// Makes the pair of folders by which `home` knows a data folder; a root with `printers` alone is
// passed over.
void data_home(const fs::path& root) {
  fs::create_directories(root / "printers");
  fs::create_directories(root / "media");
}

// Changes the working folder for one scope.
class InFolder {
 public:
  explicit InFolder(const fs::path& p) : before_(fs::current_path()) { fs::current_path(p); }
  // Runs also when a failed ASSERT leaves the test early, so later tests start in the folder they
  // expect.
  ~InFolder() { fs::current_path(before_); }

 private:
  fs::path before_;
};

TEST(SearchRoots, OrderOfCandidates) {
  struct Case {
    const char* why;
    Places at;
    Paths want;
  };
  // For /opt/a/b/c/d/prog the climb takes the executable's folder and three above it, ending at
  // /opt/a and leaving out /opt. For /x/prog it gives /x and / once, although the root is its own
  // parent.
  const Case cases[] = {
      {"everything", {"/env", "/opt/a/b/c/d/prog", "/work", std::nullopt},
       {"/env", "/opt/a/b/c/d", "/opt/a/b/c", "/opt/a/b", "/opt/a", "/work"}},
      {"the root ends the climb", {std::nullopt, "/x/prog", "/work", std::nullopt}, {"/x", "/", "/work"}},
      {"an executable in the root", {std::nullopt, "/prog", std::nullopt, std::nullopt}, {"/"}},
      {"no executable path", {"/env", std::nullopt, "/work", std::nullopt}, {"/env", "/work"}},
      {"empty CORVEL_HOME is a root", {"", std::nullopt, "/work", std::nullopt}, {"", "/work"}},
      {"nothing known", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(search_roots(c.at), c.want) << c.why;
}

TEST(BundleResources, OnlyInsideContentsWithPrinters) {
  TempDir t;
  const fs::path app = t / "X.app" / "Contents";
  fs::create_directories(app / "MacOS");
  fs::create_directories(app / "Resources" / "printers");
  // No file is created at this path: the lookup works from the executable's path, not from the
  // file.
  const fs::path exe = app / "MacOS" / "prog";

  Places at{std::nullopt, exe, t.path(), std::nullopt};
  EXPECT_EQ(bundle_resources(at), app / "Resources");
  // The temp folder stands twice, once as the third folder above the executable's and once as the
  // working folder: duplicates are kept.
  EXPECT_EQ(search_roots(at), (Paths{app / "Resources", app / "MacOS", app, t / "X.app", t.path(), t.path()}));
  at.corvel_home = "/env";
  EXPECT_EQ(search_roots(at)[1], app / "Resources") << "right after CORVEL_HOME";

  struct Case {
    const char* why;
    std::function<void()> change;
  };
  // Both changes act on one tree, in order: the first swaps the folder for a file, the second
  // removes that file. `fs::remove` can take the folder away because it is empty.
  const Case refusals[] = {
      {"printers is a file", [&] { fs::remove(app / "Resources" / "printers"); write_file(app / "Resources" / "printers", ""); }},
      {"no printers", [&] { fs::remove(app / "Resources" / "printers"); }},
  };
  for (const auto& c : refusals) {
    c.change();
    EXPECT_EQ(bundle_resources(at), std::nullopt) << c.why;
  }

  // Case counts: "contents" is not a bundle.
  const fs::path lower = t / "Y.app" / "contents";
  // The tree is complete apart from the spelling of its name, so the name alone can cause the
  // refusal.
  fs::create_directories(lower / "MacOS");
  fs::create_directories(lower / "Resources" / "printers");
  EXPECT_EQ(bundle_resources({std::nullopt, lower / "MacOS" / "prog", std::nullopt, std::nullopt}), std::nullopt);
  // A bare file name has an empty parent path, which leaves no folders to recognise a bundle by.
  EXPECT_EQ(bundle_resources({std::nullopt, fs::path("prog"), std::nullopt, std::nullopt}), std::nullopt);
}

TEST(Home, FirstRootWithPrintersAndMedia) {
  TempDir t;
  fs::create_directories(t / "env");  // neither printers/ nor media/
  write_file(t / "env" / "hotfolder.toml", "");
  fs::create_directories(t / "half" / "printers");  // printers/ only
  const fs::path exe_dir = t / "half" / "bin";
  fs::create_directories(exe_dir);
  data_home(t.path());  // the exe's grandparent
  data_home(t / "cwd");

  // The roots in order are t/env, t/half/bin, t/half, t, the folder above t and t/cwd. `home`
  // passes over the first three and stops at t, so t/cwd isn't reached although it has both
  // folders.
  Places at{(t / "env").string(), exe_dir / "prog", t / "cwd", std::nullopt};
  EXPECT_EQ(home(at), t.path()) << "CORVEL_HOME without the folders is skipped; the earlier of two wins";
  EXPECT_EQ(find(at, "hotfolder.toml"), t / "env" / "hotfolder.toml") << "but find still looks there";
  // `find` takes the first root that has the name, whether or not that root is a data home, so its
  // answer can lie outside the folder `home` gives.
  EXPECT_EQ(find(at, "printers"), t / "half" / "printers") << "a folder counts; no kind check";
  EXPECT_EQ(find(at, "nothing.toml"), std::nullopt);

  // Without the executable the roots shrink to t/env and t/cwd, and only the second has both
  // folders.
  at.exe.reset();
  EXPECT_EQ(home(at), t / "cwd");
  at.cwd.reset();
  EXPECT_EQ(home(at), std::nullopt);
}

TEST(Home, EmptyCorvelHomeMeansTheWorkingFolder) {
  TempDir t;
  data_home(t / "here");
  data_home(t / "there");
  // Declared after `t`, so the working folder is put back before `t` is destroyed.
  InFolder in(t / "here");
  const Places at{"", std::nullopt, t / "there", std::nullopt};
  // The empty path comes back as it stands, not made absolute. t/there has both folders too and
  // would win if the empty root were dropped.
  EXPECT_EQ(home(at), fs::path(""));
  write_file(t / "here" / "printers" / "p.toml", "");
  const auto list = list_configs(at, "printers");
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].path, fs::path("printers") / "p.toml");
}

TEST(ListConfigs, TomlEntriesSortedByStem) {
  TempDir t;
  data_home(t.path());
  // Of these nine names five pass. `c.TOML` fails on case and `notes.txt` on its extension, while
  // `.toml` and `toml` have no extension at all, since a single leading dot belongs to the stem.
  for (const char* name : {"b.toml", "a.toml", "c.TOML", ".toml", "notes.txt", "a.b.toml", "toml", "\xff.toml", "..toml"})
    write_file(t / "printers" / name, "");
  fs::create_directory(t / "printers" / "x.toml");  // not checked for being a file
  const Places at{t.path().string(), std::nullopt, std::nullopt, std::nullopt};
  const auto p = t / "printers";
  // Sorting goes by stem, so "a" comes before "a.b"; by whole file name a.b.toml would come before
  // a.toml. The byte 0xFF isn't UTF-8, so its stem shows U+FFFD, while the path keeps the raw byte
  // and still names the file.
  EXPECT_EQ(list_configs(at, "printers"),
            (std::vector<ConfigEntry>{{".", p / "..toml"},  // two dots: the last one starts the extension
                                      {"a", p / "a.toml"},
                                      {"a.b", p / "a.b.toml"},
                                      {"b", p / "b.toml"},
                                      {"x", p / "x.toml"},
                                      {"\xef\xbf\xbd", p / "\xff.toml"}}));
  EXPECT_TRUE(list_configs(at, "media").empty());
  EXPECT_TRUE(list_configs(at, "cutters").empty()) << "a missing folder";
  EXPECT_TRUE(list_configs(Places{}, "printers").empty()) << "no data home";
}

// HOME's Documents folder is used unless HOME is missing or the data home holds the marker as a
// file. Then the output goes to out/prn in the data home, or in the working folder when there is
// no data home.
TEST(DefaultOutputDir, HomeDocumentsUnlessInTheSourceTree) {
  struct Case {
    const char* why;
    bool has_home, marker_file, marker_dir;
    std::optional<std::string> home_var;
    std::function<fs::path(const fs::path& root)> want;
  };
  const Case cases[] = {
      {"installed", true, false, false, "/h", [](const fs::path&) { return fs::path("/h/Documents/corvel/prn"); }},
      {"source tree", true, true, false, "/h", [](const fs::path& r) { return r / "out" / "prn"; }},
      {"a folder is no marker", true, false, true, "/h", [](const fs::path&) { return fs::path("/h/Documents/corvel/prn"); }},
      {"no HOME", true, false, false, std::nullopt, [](const fs::path& r) { return r / "out" / "prn"; }},
      {"no HOME, no data home", false, false, false, std::nullopt, [](const fs::path&) { return fs::path("./out/prn"); }},
      {"no data home", false, false, false, "/h", [](const fs::path&) { return fs::path("/h/Documents/corvel/prn"); }},
  };
  for (const auto& c : cases) {
    TempDir t;
    if (c.has_home) data_home(t.path());
    if (c.marker_file) write_file(t / std::string(kSourceTreeMarker), "");
    if (c.marker_dir) fs::create_directory(t / std::string(kSourceTreeMarker));
    // The data home is given as CORVEL_HOME alone. With no executable and no working folder, a
    // case without it has no roots to search.
    const Places at{c.has_home ? std::optional<std::string>(t.path().string()) : std::nullopt, std::nullopt,
                    std::nullopt, c.home_var};
    EXPECT_EQ(default_output_dir(at), c.want(t.path())) << c.why;
  }
}

// The plain forms read the process: CORVEL_HOME, HOME, the executable and the working folder.
TEST(ProcessPlaces, PlainFormsReadTheEnvironment) {
  TempDir t;
  data_home(t.path());
  write_file(t / "printers" / "rezura-dtf-60.toml", "");
  ScopedEnv env;
  env.set("CORVEL_HOME", t.path().string()).set("HOME", "/h");
  EXPECT_EQ(search_roots().front(), t.path());
  // The executable's folder follows CORVEL_HOME directly because the test program isn't inside a
  // bundle; otherwise the bundle's resources would take index 1.
  EXPECT_EQ(search_roots()[1], fs::read_symlink("/proc/self/exe").parent_path());
  EXPECT_EQ(search_roots().back(), fs::current_path());
  EXPECT_EQ(home(), t.path());
  EXPECT_EQ(find("printers/rezura-dtf-60.toml"), t / "printers" / "rezura-dtf-60.toml");
  ASSERT_EQ(list_configs("printers").size(), 1u);
  EXPECT_EQ(list_configs("printers")[0].stem, "rezura-dtf-60");
  EXPECT_EQ(default_output_dir(), fs::path("/h/Documents/corvel/prn"));
  EXPECT_EQ(bundle_resources(), std::nullopt);

  // Unlike an empty CORVEL_HOME, which is a root of its own, an empty HOME names no folder.
  env.set("HOME", "");
  EXPECT_EQ(default_output_dir(), t / "out" / "prn") << "an empty HOME counts as unset";
}

}  // namespace
}  // namespace corvel_core::paths
