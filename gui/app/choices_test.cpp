/*
 * Checks the start-up rules with no real environment or disk: `fake_env` answers variable look-ups
 * from a map, and `facts` supplies fixed lists, a set of paths that count as existing and a fixed
 * default folder. The StartChoice tests mostly run both through `choose_start` and compare the
 * outcome; the later ones call the small parsers directly.
 */
#include "gui/app/choices.hpp"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace corvel_gui::app {
namespace {

namespace fs = std::filesystem;
using Vars = std::map<std::string, std::string, std::less<>>;

// The map moves into the closure, so the returned `Env` can outlive the argument. The transparent
// `std::less<>` in `Vars` lets `find` take the `string_view` without building a string.
Env fake_env(Vars vars) {
  return [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
    auto it = vars.find(name);
    if (it == vars.end()) return std::nullopt;
    return it->second;
  };
}

// `files` holds the user's own paths; the listed configurations are added so that they exist too.
// "alpha" stands before the default printer on purpose of order: a result of rezura-dtf-60 can
// then come only from the stem match, not from the first-listed rule.
StartFacts facts(std::set<fs::path> files) {
  StartFacts f;
  f.printers = {{"alpha", "/d/printers/alpha.toml"}, {"rezura-dtf-60", "/d/printers/rezura-dtf-60.toml"}};
  f.media = {{"dtf-standard", "/d/media/dtf-standard.toml"}, {"gloss", "/d/media/gloss.toml"}};
  for (const auto& e : f.printers) files.insert(e.path);
  for (const auto& e : f.media) files.insert(e.path);
  // Captured by value, since `files` is a parameter that ends with this call while `f.exists` is
  // used later.
  f.exists = [files](const fs::path& p) { return files.contains(p); };
  f.is_builtin = [](std::string_view id) { return id == "tavelon-process-dark" || id == "nord"; };
  f.default_out = [] { return fs::path("/default/out"); };
  return f;
}

TEST(StartChoice, Table) {
  Saved saved;
  saved.theme = "nord";  // a dark theme of the list, saved while dark
  saved.dark = true;
  saved.printer = "/user/mine.toml";
  saved.media = "/user/film.toml";
  saved.out_dir = "/saved/out";
  // Its two configuration paths are left out of `user` below, so `exists` refuses them, and the
  // reset folder makes `default_out` decide.
  Saved gone = saved;
  gone.printer = "/user/deleted.toml";
  gone.media = "/user/deleted-film.toml";
  gone.out_dir.reset();
  const std::set<fs::path> user{"/user/mine.toml", "/user/film.toml"};

  const struct {
    const char* name;
    Vars env;
    // A reference, so the rows share `saved` and `gone`, which must outlive the table.
    const Saved& saved;
    std::string theme;
    fs::path printer, media, out;
    SetupOpen setup;
  } cases[] = {
      {"saved", {}, saved, "nord", "/user/mine.toml", "/user/film.toml", "/saved/out", SetupOpen::No},
      {"theme dark", {{"CORVEL_GUI_THEME", "dark"}}, saved, "tavelon-process-dark", "/user/mine.toml",
       "/user/film.toml", "/saved/out", SetupOpen::No},
      {"theme light", {{"CORVEL_GUI_THEME", "light"}}, saved, "tavelon-process-light", "/user/mine.toml",
       "/user/film.toml", "/saved/out", SetupOpen::No},
      {"theme id", {{"CORVEL_GUI_THEME", "id:nord"}}, saved, "nord", "/user/mine.toml", "/user/film.toml",
       "/saved/out", SetupOpen::No},
      {"theme Dark", {{"CORVEL_GUI_THEME", "Dark"}}, saved, "nord", "/user/mine.toml", "/user/film.toml",
       "/saved/out", SetupOpen::No},
      {"theme id:nope", {{"CORVEL_GUI_THEME", "id:nope"}}, saved, "nord", "/user/mine.toml",
       "/user/film.toml", "/saved/out", SetupOpen::No},
      {"environment stems",
       {{"CORVEL_GUI_PRINTER", "alpha"}, {"CORVEL_GUI_MEDIA", "gloss"}, {"CORVEL_GUI_OUT", "rel/out"}},
       saved, "nord", "/d/printers/alpha.toml", "/d/media/gloss.toml", "rel/out", SetupOpen::No},
      {"saved files gone", {}, gone, "nord", "/d/printers/rezura-dtf-60.toml", "/d/media/dtf-standard.toml",
       "/default/out", SetupOpen::FirstRun},
      {"unknown printer name counts as set", {{"CORVEL_GUI_PRINTER", "nope"}}, gone, "nord",
       "/d/printers/rezura-dtf-60.toml", "/d/media/dtf-standard.toml", "/default/out", SetupOpen::No},
      {"setup asked", {{"CORVEL_GUI_SETUP", ""}}, saved, "nord", "/user/mine.toml", "/user/film.toml",
       "/saved/out", SetupOpen::Asked},
  };
  // Each row gets a fresh environment and fresh facts, so no row affects another; the trace names
  // the row that fails.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const StartChoice got = choose_start(fake_env(c.env), c.saved, facts(user));
    EXPECT_EQ(got.look.theme, c.theme);
    EXPECT_EQ(got.printer, c.printer);
    EXPECT_EQ(got.media, c.media);
    EXPECT_EQ(got.out_dir, c.out);
    EXPECT_EQ(got.setup, c.setup);
  }
}

TEST(StartChoice, SingleThemeLookFollowsNothing) {
  // The whole look is compared here, not just the theme id as in the table, so the light and dark
  // ids it carries must match as well.
  const StartChoice got = choose_start(fake_env({{"CORVEL_GUI_THEME", "dark"}}), Saved{}, facts({}));
  EXPECT_EQ(got.look, vask_ui::look::Look::one("tavelon-process-dark", "tavelon-process-light", "tavelon-process-dark"));
}

TEST(StartChoice, FirstListedWithoutTheDefaultsAndSetupWhenNothingListed) {
  StartFacts f = facts({});
  // Neither list has a default stem, so the last fallback is reached: media takes "z" as the first
  // entry, while the variable picks "c" over the first-listed "b".
  f.printers = {{"b", "/b.toml"}, {"c", "/c.toml"}};
  f.media = {{"z", "/z.toml"}};
  StartChoice got = choose_start(fake_env({{"CORVEL_GUI_PRINTER", "c"}}), Saved{}, f);
  EXPECT_EQ(got.printer, fs::path("/c.toml"));
  EXPECT_EQ(got.media, fs::path("/z.toml"));
  // The empty record has no saved printer, yet the sheet stays closed because the variable is set
  // and a printer was found.
  EXPECT_EQ(got.setup, SetupOpen::No);

  f.printers.clear();
  f.media.clear();
  // With nothing listed, neither a set printer variable nor a request for the sheet changes the
  // result: a missing printer gives FirstRun before Asked is considered.
  for (const Vars& env : {Vars{}, Vars{{"CORVEL_GUI_PRINTER", "x"}}, Vars{{"CORVEL_GUI_SETUP", "1"}}}) {
    got = choose_start(fake_env(env), Saved{}, f);
    EXPECT_FALSE(got.printer);
    EXPECT_FALSE(got.media);
    EXPECT_EQ(got.setup, SetupOpen::FirstRun);
  }
}

TEST(StartChoice, ConfigNameMustBeUtf8AndExact) {
  const Entries list{{"alpha", "/a.toml"}};
  EXPECT_EQ(config_named("alpha", list), fs::path("/a.toml"));
  EXPECT_FALSE(config_named("Alpha", list));
  EXPECT_FALSE(config_named("alpha ", list));
  // The entry's stem has the very same bytes, so only the UTF-8 check can refuse it.
  EXPECT_FALSE(config_named(std::string("alph\xff"), Entries{{std::string("alph\xff"), "/x"}}));
}

TEST(StartVariables, SelectAndTab) {
  const struct {
    std::optional<std::string> value;
    std::optional<size_t> want;
  } selects[] = {{"+2", 2},    {"2", 2},     {"0", 0},         {"3", std::nullopt}, {"-1", std::nullopt},
                 {"2x", std::nullopt}, {"", std::nullopt}, {"+", std::nullopt},  {" 1", std::nullopt},
                 {"99999999999999999999999", std::nullopt}, {std::nullopt, std::nullopt}};
  // With a count of 3 the highest index accepted is 2, so "3" is the first one out of range. The
  // "<unset>" text tells a missing value from an empty one in a failure message.
  for (const auto& c : selects) EXPECT_EQ(select_index(c.value, 3), c.want) << c.value.value_or("<unset>");

  const struct {
    std::optional<std::string> value;
    Tab want;
  } tabs[] = {{"proof", Tab::Proof}, {"cut", Tab::Cut},     {"inspect", Tab::Inspect}, {"viewer", Tab::Inspect},
              {"jobs", Tab::Jobs},   {"queue", Tab::Jobs},  {"Jobs", Tab::Layout},     {"", Tab::Layout},
              {std::nullopt, Tab::Layout}};
  for (const auto& c : tabs) EXPECT_EQ(tab_named(c.value), c.want) << c.value.value_or("<unset>");
}

TEST(CommandLine, ExtensionsAndOrder) {
  EXPECT_EQ(extension_of("a/b.DTFJOB"), "dtfjob");
  EXPECT_EQ(extension_of("x/.prn"), std::nullopt);
  EXPECT_EQ(extension_of(".."), std::nullopt);
  EXPECT_EQ(extension_of("name"), std::nullopt);
  EXPECT_EQ(extension_of("a.tar.GZ"), "gz");

  // Paths in this set count as regular files, so "folder" and "missing.png" are skipped simply by
  // being absent.
  const std::set<fs::path> files{"a.PRN", "b.png", "c.DTFJOB", "d.svg", ".prn", "e.json"};
  const auto regular = [&](const fs::path& p) { return files.contains(p); };
  // Kinds are interleaved to show that each output list keeps the order of the arguments, and
  // upper-case extensions show that case is ignored.
  const Arguments got = arguments({"a.PRN", "b.png", "c.DTFJOB", "folder", "d.svg", "missing.png"}, regular);
  const std::vector<Opening> want{{Opening::Kind::Prn, "a.PRN"}, {Opening::Kind::Layout, "c.DTFJOB"}};
  EXPECT_EQ(got.open, want);
  EXPECT_EQ(got.artwork, (std::vector<fs::path>{"b.png", "d.svg"}));
  EXPECT_EQ(got.skipped, (std::vector<fs::path>{"folder", "missing.png"}));

  // ".prn" is in the set but has no extension by the leading-dot rule, so it lands in artwork and
  // not among the files to open.
  const Arguments alone = arguments({".prn", "e.json"}, regular);
  EXPECT_EQ(alone.open, (std::vector<Opening>{{Opening::Kind::Layout, "e.json"}}));
  EXPECT_EQ(alone.artwork, (std::vector<fs::path>{".prn"}));
}

}  // namespace
}  // namespace corvel_gui::app
