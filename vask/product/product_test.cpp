/*
 * Checks the folder rules, the environment reads, the legacy move and the temporary fallback,
 * mostly as tables of cases. Tests of the rules for a given platform pass a map through lookup_in
 * instead of the environment, so they give the same result on any build; the others set real
 * variables through ScopedEnv. The TempFallback fixture clears the variables that lead to a user
 * folder, so data_dir_or_temp has to use the temporary one. The once-flag of the legacy move can't
 * be reset, so a single test spends it.
 */
#include "vask/product/product.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <map>

#include <gtest/gtest.h>

#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"
#include "vask/product/tavelon.hpp"

namespace vask_product {
namespace {

namespace fs = std::filesystem;
using internal::read_file;
using internal::ScopedEnv;
using internal::TempDir;
using Env = std::map<std::string, std::string, std::less<>>;

// The map is captured by copy, so the Lookup stays valid after a temporary Env passed in is gone.
// Unlike env_set_nonempty it hands out an empty value as it is, so cases about empty variables go
// through the real environment.
Lookup lookup_in(const Env& env) {
  return [env](std::string_view name) -> std::optional<std::string> {
    auto it = env.find(name);
    if (it == env.end()) return std::nullopt;
    return it->second;
  };
}

DataDir with_flags(bool use_config_home, bool dot_fallback) {
  DataDir d = tavelon().user_dir;
  d.use_config_home = use_config_home;
  d.dot_fallback = dot_fallback;
  return d;
}

// The folder rule as a pure function of (platform, environment), on every platform.
TEST(DataDirResolve, FollowsThePlatformTable) {
  struct Case {
    const char* why;
    DataDir dir;
    Platform platform;
    Env env;
    std::optional<fs::path> want;
  };
  // The expected paths spell out the product's three folder names: corvel on macOS, Tavelon on
  // Windows and tavelon elsewhere. A want of nullopt means that resolve gives no folder.
  const DataDir ours = tavelon().user_dir;
  const Case cases[] = {
      {"override wins, nothing appended", ours, Platform::MacOs, {{"CORVEL_USER_DIR", "/x/y"}, {"HOME", "/h"}}, "/x/y"},
      {"override on Windows", ours, Platform::Windows, {{"CORVEL_USER_DIR", "/x/y"}, {"APPDATA", "/a"}}, "/x/y"},
      {"override on other platforms", ours, Platform::Other, {{"CORVEL_USER_DIR", "rel/dir"}}, "rel/dir"},
      {"macOS home", ours, Platform::MacOs, {{"HOME", "/h"}}, "/h/Library/Application Support/corvel"},
      {"macOS ignores XDG", ours, Platform::MacOs, {{"XDG_CONFIG_HOME", "/c"}}, std::nullopt},
      {"macOS without home", ours, Platform::MacOs, {}, std::nullopt},
      {"Windows APPDATA", ours, Platform::Windows, {{"APPDATA", "/roaming"}, {"HOME", "/h"}}, "/roaming/Tavelon"},
      {"Windows without APPDATA", ours, Platform::Windows, {{"HOME", "/h"}}, std::nullopt},
      {"XDG_CONFIG_HOME", ours, Platform::Other, {{"XDG_CONFIG_HOME", "/c"}, {"HOME", "/h"}}, "/c/tavelon"},
      {"HOME alone", ours, Platform::Other, {{"HOME", "/h"}}, "/h/.config/tavelon"},
      {"the data home is not the config home", ours, Platform::Other, {{"XDG_DATA_HOME", "/d"}, {"HOME", "/h"}},
       "/h/.config/tavelon"},
      {"nothing set", ours, Platform::Other, {}, std::nullopt},
      {"data home variable", with_flags(false, false), Platform::Other, {{"XDG_DATA_HOME", "/d"}}, "/d/tavelon"},
      {"data home under HOME", with_flags(false, false), Platform::Other, {{"HOME", "/h"}}, "/h/.local/share/tavelon"},
      {"dot fallback, macOS", with_flags(true, true), Platform::MacOs, {}, "./Library/Application Support/corvel"},
      {"dot fallback, other", with_flags(true, true), Platform::Other, {}, "./.config/tavelon"},
      {"dot fallback, Windows uses home as it is", with_flags(true, true), Platform::Windows, {{"HOME", "/h"}},
       "/h/Tavelon"},
      {"dot fallback, Windows without home", with_flags(true, true), Platform::Windows, {}, "./Tavelon"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.dir.resolve(c.platform, lookup_in(c.env)), c.want) << c.why;
  }

  // Both variables are set and USERPROFILE is first in the list, so /u wins although HOME sorts
  // first in the map.
  DataDir two_homes = ours;
  two_homes.home_vars = {"USERPROFILE", "HOME"};
  EXPECT_EQ(two_homes.resolve(Platform::Other, lookup_in({{"HOME", "/h"}, {"USERPROFILE", "/u"}})),
            fs::path("/u/.config/tavelon"))
      << "home variables are tried in list order";
}

// The real environment of this (Linux) build: an empty variable counts as unset.
TEST(DataDirResolve, ProcessEnvironmentTreatsEmptyAsUnset) {
  // nullopt stands for a variable that isn't set and "" for one set but empty; both must lead on
  // to the next source. With an empty override and XDG_CONFIG_HOME=/c the result is /c/tavelon.
  struct Case {
    const char* why;
    std::optional<std::string> user_dir, xdg, home;
    std::optional<fs::path> want;
  };
  const Case cases[] = {
      {"override", "/x/y", "/c", "/h", "/x/y"},
      {"empty override", "", "/c", "/h", "/c/tavelon"},
      {"empty XDG_CONFIG_HOME", std::nullopt, "", "/h", "/h/.config/tavelon"},
      {"empty HOME", std::nullopt, std::nullopt, "", std::nullopt},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    env.set("CORVEL_USER_DIR", c.user_dir).set("XDG_CONFIG_HOME", c.xdg).set("HOME", c.home);
    EXPECT_EQ(tavelon().data_dir(), c.want) << c.why;
  }
}

// An unset, an empty and an ill-formed value must all read as none. The bytes c3 a9 form one UTF-8
// character and pass; ff can't occur in UTF-8, so that value is dropped whole.
TEST(ProductEnv, ReadsPrefixedVariableWhenUsable) {
  struct Case {
    std::optional<std::string> value;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"/data", "/data"},
      {"", std::nullopt},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"bad\xff", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    ScopedEnv env;
    // HOME is set too, to a value no case expects, so reading it instead of CORVEL_HOME would show
    // at once.
    env.set("CORVEL_HOME", c.value).set("HOME", "/not/this");
    EXPECT_EQ(tavelon().env("HOME"), c.want) << c.value.value_or("(unset)");
  }
}

// No variable's name holds "=" or a NUL: getenv would match the start of another's entry.
TEST(ProductEnv, ANameWithAnEqualsSignOrANulNamesNoVariable) {
  ScopedEnv env;
  env.set("CORVEL_HOME", "a=b");
  EXPECT_EQ(tavelon().env("HOME"), "a=b");
  EXPECT_EQ(tavelon().env("HOME=a"), std::nullopt);
  // The lengths 6 here and 13 below take in the NUL and the x after it; without them the view
  // would end at the NUL and name the variable that is set.
  EXPECT_EQ(tavelon().env(std::string_view("HOME\0x", 6)), std::nullopt);
  EXPECT_EQ(env_set_nonempty("CORVEL_HOME=a"), std::nullopt);
  EXPECT_EQ(env_set_nonempty(std::string_view("CORVEL_HOME\0x", 13)), std::nullopt);
}

// Calls move_legacy directly, since move_legacy_once would do nothing after the first case.
TEST(LegacyMove, MovesAnOldFolderOnlyWhenNothingIsInTheWay) {
  struct Case {
    const char* why;
    bool old_is_dir, old_is_file, new_exists;
    bool moved;
  };
  const Case cases[] = {
      {"old folder, nothing new", true, false, false, true},
      {"new folder already there", true, false, true, false},
      {"old is a file", false, true, false, false},
      {"no old folder", false, false, false, false},
  };
  for (const auto& c : cases) {
    TempDir t;
    if (c.old_is_dir) {
      fs::create_directory(t / "old");
      internal::write_file(t / "old" / "note", "kept");
    }
    if (c.old_is_file) internal::write_file(t / "old", "file");
    if (c.new_exists) fs::create_directory(t / "new");
    DataDir::move_legacy("old", t / "new");
    // Only a folder that came from "old" holds the note, so its text tells a real move from a
    // "new" folder that was there before. In the other cases the file is absent and read_file has
    // to give some other text.
    EXPECT_EQ(read_file(t / "new" / "note") == "kept", c.moved) << c.why;
    if (c.moved) {
      EXPECT_FALSE(fs::exists(t / "old")) << c.why;
    } else if (c.old_is_dir) {
      EXPECT_TRUE(fs::exists(t / "old" / "note")) << c.why;
    }
  }
  // A path without a parent has no sibling to move from; nothing is touched.
  DataDir::move_legacy("old", "new-without-parent");
  EXPECT_FALSE(fs::exists("new-without-parent"));
}

// The one test that uses the process-wide once-flag (each test runs in its own process under
// ctest; in one process, no other test reaches it).
TEST(LegacyMove, ProductWithLegacyFolderMovesItOncePerProcess) {
  TempDir t;
  Product p = tavelon();
  p.user_dir.legacy = "OldName";
  fs::create_directory(t / "OldName");
  internal::write_file(t / "OldName" / "prefs.json", "{}");

  // Named explicitly, the folder is used as it is and nothing moves (the flag stays unused).
  EXPECT_EQ(p.data_dir(Platform::Other, lookup_in({{"CORVEL_USER_DIR", (t / "tavelon").string()}})),
            t / "tavelon");
  EXPECT_FALSE(fs::exists(t / "tavelon"));

  // With XDG_CONFIG_HOME at the temporary folder the user folder is t/tavelon, and the legacy
  // folder is its sibling t/OldName.
  const Env env{{"XDG_CONFIG_HOME", t.path().string()}};
  EXPECT_EQ(p.data_dir(Platform::Other, lookup_in(env)), t / "tavelon");
  EXPECT_EQ(read_file(t / "tavelon" / "prefs.json"), "{}");
  EXPECT_FALSE(fs::exists(t / "OldName"));

  // Once only: a new old folder stays where it is.
  fs::remove_all(t / "tavelon");
  fs::create_directory(t / "OldName");
  // The path comes back although nothing exists there: data_dir names the folder but doesn't
  // create it.
  EXPECT_EQ(p.data_dir(Platform::Other, lookup_in(env)), t / "tavelon");
  EXPECT_TRUE(fs::exists(t / "OldName"));
  EXPECT_FALSE(fs::exists(t / "tavelon"));
}

TEST(LegacyMove, ThisProductMovesNothing) {
  EXPECT_FALSE(tavelon().user_dir.legacy.has_value());
  TempDir t;
  // Folders named like the product's other folder names stay where they are.
  for (const char* name : {"corvel", "Tavelon", "tavelon-old"}) fs::create_directory(t / name);
  // The three folders lie beside t/tavelon, where a legacy move would look, and nothing is at
  // t/tavelon to stop one. Only the unset legacy name keeps them in place.
  EXPECT_EQ(tavelon().data_dir(Platform::Other, lookup_in({{"XDG_CONFIG_HOME", t.path().string()}})),
            t / "tavelon");
  EXPECT_FALSE(fs::exists(t / "tavelon"));
  for (const char* name : {"corvel", "Tavelon", "tavelon-old"}) EXPECT_TRUE(fs::is_directory(t / name));
}

// Leaves resolve with no variable to use and points the system's temporary folder at tmp_, so the
// fallback folder in these tests is tmp_/tavelon-<euid>.
class TempFallback : public ::testing::Test {
 protected:
  void SetUp() override {
    env_.set("CORVEL_USER_DIR", std::nullopt).set("XDG_CONFIG_HOME", std::nullopt).set("HOME", std::nullopt);
    env_.set("TMPDIR", tmp_.path().string());
  }
  fs::path expected() const { return tmp_ / ("tavelon-" + std::to_string(geteuid())); }
  ScopedEnv env_;
  TempDir tmp_;
};

TEST_F(TempFallback, IsAPrivateFolderOfThisUser) {
  ASSERT_FALSE(tavelon().data_dir());
  EXPECT_EQ(tavelon().data_dir_or_temp(), expected());
  struct stat st {};
  // lstat and not stat: a link to a folder would otherwise pass as a folder.
  ASSERT_EQ(::lstat(expected().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_EQ(st.st_uid, geteuid());
  // Found again as it is on the next call.
  EXPECT_EQ(tavelon().data_dir_or_temp(), expected());

  tavelon().log("no user folder");
  EXPECT_NE(read_file(expected() / "logs" / "app.log").find(" no user folder\n"), std::string::npos);
}

// Each plant puts something at the expected path before the call, so mkdir in private_temp_dir
// meets EEXIST and the later checks must refuse it. The 0755 folder fails on its mode: 0755 & 077
// is 055.
TEST_F(TempFallback, RefusesAFolderSomeoneElseCouldHavePlanted) {
  struct Case {
    const char* why;
    std::function<void(const fs::path&)> plant;
  };
  const fs::path victim = tmp_ / "victim";
  const Case cases[] = {
      {"a symlink to another folder", [&](const fs::path& p) { fs::create_directory(victim); fs::create_directory_symlink(victim, p); }},
      {"a folder others may enter", [](const fs::path& p) { fs::create_directory(p); ::chmod(p.c_str(), 0755); }},
      {"a file", [](const fs::path& p) { internal::write_file(p, "x"); }},
      {"another user's folder",
       [](const fs::path& p) {
         fs::create_directory(p);
         ::chmod(p.c_str(), 0700);
         if (::chown(p.c_str(), 65534, 65534) != 0) GTEST_SKIP() << "needs root to give a folder away";
       }},
  };
  for (const auto& c : cases) {
    // remove_all takes away a planted link itself and not its target, so victim is cleared on its
    // own.
    fs::remove_all(expected());
    fs::remove_all(victim);
    c.plant(expected());
    // GTEST_SKIP only returns from the plant function; this check leaves the case as well.
    if (IsSkipped()) continue;
    EXPECT_THROW(tavelon().data_dir_or_temp(), vask_base::Error) << c.why;
    tavelon().log("must not land");  // silently dropped, never written through the plant
    EXPECT_FALSE(fs::exists(victim / "logs")) << c.why;
    EXPECT_FALSE(fs::exists(expected() / "logs")) << c.why;
  }
}

// A temporary folder whose name isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
TEST_F(TempFallback, AFolderThatIsntUtf8IsShownAsText) {
  // This file makes mkdir fail with ENOTDIR, since a part of the path isn't a folder; the name
  // starting with "gone" doesn't exist and gives ENOENT.
  internal::write_file(tmp_ / "f\xe9", "a file, not a folder");
  const std::string at = tmp_.path().string();
  const std::string folder = "/tavelon-" + std::to_string(geteuid());
  struct Case {
    const char* temp_root;
    std::string message_start;
  };
  const Case cases[] = {
      {"gone\xe9", "creating " + at + "/gone\uFFFD" + folder + ": No such file"},
      {"f\xe9", "creating " + at + "/f\uFFFD" + folder + ": Not a directory"},
  };
  for (const Case& c : cases) {
    std::string message = "(no error)";
    try {
      (void)private_temp_dir(tmp_ / c.temp_root, "tavelon");
    } catch (const vask_base::Error& e) {
      message = e.display();
    }
    // rfind with position 0 can match only at the start, so whatever follows the expected text in
    // the message is left open.
    EXPECT_EQ(message.rfind(c.message_start, 0), 0u) << message;
  }
  // A file in the folder's place is refused by the folder's name.
  fs::create_directories(tmp_ / "d\xe9");
  // Here mkdir meets EEXIST and the open fails with ENOTDIR, so the error comes from refuse and
  // not from the failed creation. Its text holds no system message and is compared whole.
  internal::write_file(tmp_ / ("d\xe9" + folder), "x");
  std::string refused;
  try {
    (void)private_temp_dir(tmp_ / "d\xe9", "tavelon");
  } catch (const vask_base::Error& e) {
    refused = e.display();
  }
  EXPECT_EQ(refused, "the fallback folder " + at + "/d\uFFFD" + folder + " is not a folder");
}

}  // namespace
}  // namespace vask_product
