#include "vask/update/settings.hpp"

#include <gtest/gtest.h>

#include <optional>

#include "vask/base/error.hpp"
#include "vask/update/internal/test_support.hpp"

namespace vask_update {
namespace {

using testing::env;
using testing::TempDir;

constexpr Settings kDefaults{true, true, false};

TEST(Settings, DefaultsComeFromTheConfiguration) {
  env();
  EXPECT_EQ(Settings::defaults(), kDefaults);
}

TEST(Settings, LoadTakesWhatReadsAndDefaultsTheRest) {
  env();
  struct Case {
    std::optional<std::string> file;  // none: no file at all
    Settings expected;
  };
  const Case cases[] = {
      {std::nullopt, kDefaults},
      {"{}", kDefaults},
      {R"({"auto_check":false})", {false, true, false}},
      {R"({"install_on_quit":true,"auto_download":false})", {true, false, true}},
      {R"({"auto_check":false,"theme":"dark","auto_check2":1})", {false, true, false}},  // unknown keys skipped
      {"[false]", {false, true, false}},
      {"[false,false,true]", {false, false, true}},
      {"  \n{\"auto_download\": false}\n\t ", {true, false, false}},
      // Any fault spoils the whole file, including the keys that read.
      {R"({"auto_check":false,"auto_check":false})", kDefaults},
      {R"({"auto_check":false,"auto_download":null})", kDefaults},
      {R"({"auto_check":false,"auto_download":0})", kDefaults},
      {R"({"auto_check":"false"})", kDefaults},
      {R"({"auto_check":false} x)", kDefaults},
      {"[false,false,true,true]", kDefaults},
      {"true", kDefaults},
      {"", kDefaults},
      {"auto_check = false", kDefaults},
  };
  for (const auto& c : cases) {
    TempDir dir;
    if (c.file) testing::write_bytes(dir / "update-settings.json", *c.file);
    EXPECT_EQ(Settings::load(dir.path()), c.expected) << c.file.value_or("(no file)");
  }
}

TEST(Settings, SavedFileIsExact) {
  env();
  EXPECT_EQ(settings_json({true, false, true}),
            "{\n  \"auto_check\": true,\n  \"auto_download\": false,\n  \"install_on_quit\": true\n}");
  TempDir dir;
  const auto user = dir / "not" / "there" / "yet";
  const Settings s{false, true, true};
  s.save(user);
  EXPECT_EQ(testing::read_bytes(user / "update-settings.json"),
            "{\n  \"auto_check\": false,\n  \"auto_download\": true,\n  \"install_on_quit\": true\n}");
  EXPECT_EQ(Settings::load(user), s);
  // Only the settings file is left in the folder: no temporary file outlives the save.
  size_t entries = 0;
  for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(user)) ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(Settings, SaveGoesThroughItsOwnTemporaryName) {
  env();
  // A stray temporary file of an interrupted save is taken up and renamed by the next one.
  TempDir dir;
  testing::write_bytes(dir / "update-settings.json.tmp", "{\"auto_check\": tr");
  testing::write_bytes(dir / "update-settings.json", "old");
  const Settings s{false, false, true};
  s.save(dir.path());
  EXPECT_EQ(testing::read_bytes(dir / "update-settings.json"), settings_json(s));
  EXPECT_FALSE(std::filesystem::exists(dir / "update-settings.json.tmp"));

  // A link at that name is not written through: the file it leads to stays as it was.
  TempDir linked;
  testing::write_bytes(linked / "elsewhere", "not yours");
  std::filesystem::create_symlink(linked / "elsewhere", linked / "update-settings.json.tmp");
  EXPECT_THROW(s.save(linked.path()), vask_base::Error);
  EXPECT_EQ(testing::read_bytes(linked / "elsewhere"), "not yours");
  EXPECT_FALSE(std::filesystem::exists(linked / "update-settings.json"));
}

TEST(Settings, SaveFailureIsGivenBackAndKeepsTheOldFile) {
  env();
  TempDir dir;
  testing::write_bytes(dir / "plain-file", "x");
  try {
    Settings{}.save(dir / "plain-file" / "user");
    FAIL() << "saved below a plain file";
  } catch (const vask_base::Error& e) {
    EXPECT_NE(std::string(e.what()).find("os error"), std::string::npos) << e.what();
  }

  // A folder where the file should be: the rename fails and the folder (standing for the old
  // file) is untouched.
  std::filesystem::create_directories(dir / "user" / "update-settings.json" / "keep");
  EXPECT_THROW(Settings{}.save(dir / "user"), vask_base::Error);
  EXPECT_TRUE(std::filesystem::is_directory(dir / "user" / "update-settings.json" / "keep"));
}

}  // namespace
}  // namespace vask_update
