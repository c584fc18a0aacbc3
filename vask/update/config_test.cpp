/*
 * Checks how an update configuration becomes the texts, paths and values the updater reads: the
 * site cut from the download page, filled message placeholders, the record built from update.toml,
 * and the readers that need an installed record. A process holds one installed configuration,
 * which testing::env() or install() puts in place and a different one can't replace. The fatal
 * cases therefore run in child processes of their own.
 */
#include "vask/update/config.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "vask/product/product.hpp"
#include "vask/product/tavelon.hpp"
#include "vask/update/internal/test_support.hpp"
#include "vask/update/tavelon.hpp"

namespace vask_update {
namespace {

Config with_page(std::string page) {
  return Config{.product = vask_product::tavelon(), .download_page = std::move(page)};
}

TEST(UpdateConfig, SiteIsTheDownloadPagesHost) {
  struct Case {
    std::string page, host;
  };
  const Case cases[] = {
      {"https://tavelon.app/download", "tavelon.app"},
      {"https://tavelon.app:8443/download/x", "tavelon.app:8443"},
      {"tavelon.app/download", "tavelon.app"},
      {"https://", ""},
      {"plain", "plain"},
      {"a://b://c/d", "b:"},  // only the first "://" is cut
  };
  for (const auto& c : cases) EXPECT_EQ(site(with_page(c.page)), c.host) << c.page;
}

TEST(UpdateConfig, WordsFillPlaceholders) {
  const Config c = with_page("https://tavelon.app/download");
  struct Case {
    std::string message, want;
  };
  // `{page}` is filled without its scheme. Unknown or unclosed placeholders stay as they are.
  const Case cases[] = {
      {"nothing to fill", "nothing to fill"},
      {"{name} and {name}", "Tavelon and Tavelon"},
      {"see {site}", "see tavelon.app"},
      {"open {page}", "open tavelon.app/download"},
      {"{other} {name", "{other} {name"},
  };
  for (const auto& k : cases) EXPECT_EQ(words(c, k.message), k.want) << k.message;

  // Text that a replacement brings in is filled by the later replacements.
  vask_product::Product odd = vask_product::tavelon();
  // `{name}` is filled before `{site}`: "{name}" becomes "X{site}" and then "Xh.example".
  odd.name = "X{site}";
  const Config c2{.product = odd, .download_page = "https://h.example/p"};
  EXPECT_EQ(words(c2, "{name}"), "Xh.example");
}

// The record is built from the shipped update.toml of the data home (here the source tree).
TEST(UpdateConfig, TavelonValues) {
  // The folder counts only in the first call of the process; later calls get the record already
  // built.
  const Config& c = tavelon(std::filesystem::path(VASK_SOURCE_DIR));
  EXPECT_EQ(&c, &tavelon(std::nullopt));  // built once, by the first call
  EXPECT_EQ(c.problem, std::nullopt);
  EXPECT_TRUE(c.keys.empty());
  EXPECT_EQ(c.servers, std::vector<std::string>{"https://tavelon.app"});
  EXPECT_EQ(c.download_page, "https://tavelon.app/download");
  EXPECT_EQ(c.download_site, "https://tavelon.app/download/");
  EXPECT_EQ(site(c), "tavelon.app");
  EXPECT_EQ(c.bundle_id, vask_product::tavelon().bundle_id);
  EXPECT_EQ(c.helper, "corvel");
  EXPECT_EQ(c.start_timeout, 90u);
  ASSERT_TRUE(c.legacy);
  EXPECT_EQ(c.legacy->feed_url, "https://tavelon.app/updates.json");
  EXPECT_EQ(c.legacy->feed_variable, "CORVEL_UPDATE_FEED");
  // "k1" has no published public key: it is listed in the file, and verifies nothing.
  EXPECT_TRUE(owned(c.legacy->keys).empty());
  EXPECT_EQ(words(c, "{name} is on {site}"), "Tavelon is on tavelon.app");
}

TEST(UpdateConfig, InstalledReaders) {
  const auto& e = testing::env();
  // Addresses are compared, not values: the installed record is the caller's own object, so it
  // must outlive its readers.
  EXPECT_EQ(&installed(), &e.config);
  install(e.config);  // the same record again: harmless
  EXPECT_EQ(&installed(), &e.config);

  const Keys k = keys();
  ASSERT_EQ(k.size(), 2u);
  EXPECT_EQ(k[0].id, "t1");
  EXPECT_EQ(k[1].id, "t2");

  testing::TempDir dir;
  ::setenv("CORVEL_USER_DIR", dir.path().c_str(), 1);
  EXPECT_EQ(updates_dir(), dir.path() / "updates");
  // updates_dir() names the folder without creating it, so a caller that writes there must create
  // it first.
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "updates"));
  ::unsetenv("CORVEL_USER_DIR");
}

TEST(UpdateConfig, Channel) {
  testing::env();
  struct Case {
    const char* value;
    std::string want;
  };
  // Only the exact text "internal" leaves the stable channel; another case, a stray space or
  // newline, or invalid UTF-8 falls back to "stable".
  const Case cases[] = {
      {nullptr, "stable"},        {"internal", "internal"}, {"Internal", "stable"},
      {" internal", "stable"},    {"internal\n", "stable"}, {"stable", "stable"},
      {"\xff", "stable"},
  };
  for (const auto& c : cases) {
    if (c.value) ::setenv("VASK_UPDATE_TEST_CHANNEL", c.value, 1);
    else ::unsetenv("VASK_UPDATE_TEST_CHANNEL");
    // The variable is read at each call, so changing it needs no new install.
    EXPECT_EQ(channel(), c.want) << (c.value ? c.value : "(unset)");
  }
  ::unsetenv("VASK_UPDATE_TEST_CHANNEL");
}

TEST(UpdateConfigDeathTest, NothingInstalledIsFatal) {
  // This style starts the test program afresh for the child, so nothing is installed there even if
  // earlier tests installed a record here.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(updates_dir(), "vask-update: no update config is installed\\. .*main function");
  EXPECT_DEATH(keys(), "vask-update: no update config is installed\\.");
  EXPECT_DEATH(channel(), "vask-update: no update config is installed\\.");
}

TEST(UpdateConfigDeathTest, SecondConfigIsFatal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The first install must succeed and the second must die, with both product names in the
  // message. The records are static because install() keeps hold of the object it is given.
  EXPECT_DEATH(
      {
        static vask_product::Product other_product = vask_product::tavelon();
        other_product.name = "Other";
        static const Config other{.product = other_product};
        install(tavelon(std::nullopt));
        install(other);
      },
      "vask-update: Tavelon's update config is installed already; Other's can't replace it");
}

}  // namespace
}  // namespace vask_update
