/*
 * Checks the status sentence and the copied fields by assigning an updater's state by hand,
 * without starting a check. The helper fresh returns a new updater over one shared configuration,
 * and release supplies the manifest that gets offered. One test runs a table of state and download
 * pairs through UpdateFacts::of and line; the other changes a single updater step by step and
 * takes new facts after each change.
 */
#include "vask/ui/update_facts.hpp"

#include <gtest/gtest.h>

#include "vask/product/product.hpp"
#include "vask/update/config.hpp"
#include "vask/update/updater.hpp"

namespace vask_ui::sheets {
namespace {

namespace up = vask_update::updater;
using vask_update::manifest::Manifest;

// The running program is Tavelon 0.3.0.
up::Updater fresh() {
  // The product comes before the configuration that is built from it. As function-local statics
  // both are made on the first call and last until the program ends.
  static const vask_product::Product product = [] {
    vask_product::Product p;
    p.name = "Tavelon";
    p.id = "tavelon";
    p.version = "0.3.0";
    return p;
  }();
  static const vask_update::Config config{.product = product};
  // The comma expression gives the static a bool to hold, which makes install run on the first
  // call only, however many updaters the tests make.
  static const bool installed = (vask_update::install(config), true);
  (void)installed;
  return up::Updater::with(nullptr, {}, "stable", "macos-arm64", "/nonexistent/updates");
}

// Newer than the running 0.3.0. Only the version is set, since the sentences use nothing else of a
// manifest.
Manifest release() {
  Manifest m;
  m.version = "0.4.0";
  return m;
}

// The rows with a download show which side wins: over an offer the download's phase decides the
// sentence, while under a failure or a running check it is ignored.
TEST(UpdateFacts, LineForEveryState) {
  const struct {
    const char* name;
    up::State state;
    std::optional<Download> download;
    const char* want;
  } cases[] = {
      {"idle", {up::State::Idle{}}, {}, "Not checked yet."},
      {"checking", {up::State::Checking{}}, {}, "Checking for updates\u2026"},
      {"up to date names the running version", {up::State::UpToDate{}}, {}, "Up to date: 0.3.0 is the newest."},
      {"offered", {up::State::Offered{release()}}, {}, "Tavelon 0.4.0 is available."},
      {"downloading", {up::State::Offered{release()}}, Download{UpdateState::Downloading{release()}},
       "Downloading Tavelon 0.4.0\u2026"},
      {"ready", {up::State::Offered{release()}}, Download{UpdateState::Ready{release(), "/tmp/t.zip"}},
       "Tavelon 0.4.0 is ready to install."},
      {"failed", {up::State::Failed{"Couldn't check for updates: no network."}}, {}, "Couldn't update Tavelon."},
      {"failed otherwise", {up::State::Failed{"anything else"}}, {}, "Couldn't update Tavelon."},
      {"a stale download under a failure", {up::State::Failed{"x"}}, Download{UpdateState::Downloading{release()}},
       "Couldn't update Tavelon."},
      {"a download that failed", {up::State::Offered{release()}}, Download{UpdateState::Failed{"The download stopped."}},
       "Couldn't update Tavelon."},
      {"a failed download under a new check", {up::State::Checking{}}, Download{UpdateState::Failed{"x"}},
       "Checking for updates\u2026"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new updater for each row, so that nothing carries over from the row before.
    up::Updater u = fresh();
    u.state = c.state;
    EXPECT_EQ(UpdateFacts::of(u, c.download).line("Tavelon"), c.want);
  }
}

// The facts are a snapshot, so a change to the updater shows only after the next call of
// UpdateFacts::of.
TEST(UpdateFacts, CopiesTheUpdater) {
  up::Updater u = fresh();
  UpdateFacts f = UpdateFacts::of(u);
  EXPECT_EQ(f.line("Tavelon"), "Not checked yet.");
  EXPECT_EQ(f.current_version, "0.3.0");
  EXPECT_EQ(f.check_error, std::nullopt);
  EXPECT_EQ(f.held_version, std::nullopt);
  EXPECT_FALSE(f.checking);

  u.state = {up::State::Failed{"Couldn't check for updates: bad feed."}};
  u.held = "0.4.0";
  u.settings.auto_check = false;
  // The flag comes from the job's presence alone, so checking turns true although the state set
  // above is Failed.
  u.job.emplace(nullptr);  // waiting for a check's answer
  f = UpdateFacts::of(u);
  EXPECT_EQ(f.check_error, std::optional<std::string>("Couldn't check for updates: bad feed."));
  EXPECT_EQ(f.held_version, std::optional<std::string>("0.4.0"));
  EXPECT_TRUE(f.checking);
  EXPECT_FALSE(f.auto_check);

  u.state = {up::State::Offered{release()}};
  f = UpdateFacts::of(u, Download{UpdateState::Ready{release(), "/tmp/t.zip"}});
  ASSERT_TRUE(std::holds_alternative<UpdateState::Ready>(f.state.is));
  EXPECT_EQ(std::get<UpdateState::Ready>(f.state.is).file, "/tmp/t.zip");
  // Each call builds the facts anew, so the earlier failure's text is gone once the updater holds
  // an offer.
  EXPECT_EQ(f.check_error, std::nullopt);

  // A failed download is no failed check: the page shows no check's reason for it.
  f = UpdateFacts::of(u, Download{UpdateState::Failed{"The download stopped."}});
  EXPECT_TRUE(std::holds_alternative<UpdateState::Failed>(f.state.is));
  EXPECT_EQ(f.check_error, std::nullopt);
}

}  // namespace
}  // namespace vask_ui::sheets
