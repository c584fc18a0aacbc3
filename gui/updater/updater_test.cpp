#include "gui/updater/updater.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "gui/testing/in_zone.hpp"
#include "vask/base/json.hpp"
#include "vask/ui/update_facts.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/internal/crypto.hpp"
#include "vask/update/internal/test_support.hpp"

namespace corvel_gui::updater {
namespace {

namespace fs = std::filesystem;
namespace vt = vask_update::testing;
using namespace std::chrono_literals;
using Clock = Updater::Clock;

const std::string kFile = "release archive bytes, enough to count\n";

std::string sha256_of(std::string_view bytes) {
  vask_update::internal::Sha256 h;
  h.update(bytes.data(), bytes.size());
  return h.hex_digest();
}

std::string release_entry(const std::string& version, const std::string& sha, uint64_t size) {
  return vt::env().signer.entry(R"({"kid":"t1","v":1,"kind":"release","version":")" + version +
                                R"(","date":1700000000,"channel":"stable","platform":"macos-arm64","url":")" +
                                vt::env().config.download_site + version + R"(/Tavelon.zip","size":)" +
                                std::to_string(size) + R"(,"sha256":")" + sha + R"(","min_os":"11.0","notes":"n"})");
}

// Serves a signed feed with the releases given and each release's file; counts file requests.
struct Site {
  std::vector<std::string> entries;
  std::string file = kFile;
  std::atomic<int> files{0};
  // When set, file requests wait for it.
  std::atomic<bool> hold{false};
  std::string older;  // the older feed's document, when served

  // The server serves the whole test program and downloads run on detached threads: a request
  // after this site has gone must not reach it (it read freed memory in a later test).
  struct Alive {
    std::mutex mutex;
    Site* site = nullptr;
  };
  std::shared_ptr<Alive> alive = std::make_shared<Alive>();

  Site() = default;
  Site(const Site&) = delete;
  Site& operator=(const Site&) = delete;
  ~Site() {
    hold = false;
    std::lock_guard lock(alive->mutex);
    alive->site = nullptr;
  }

  void serve() {
    {
      std::lock_guard lock(alive->mutex);
      alive->site = this;
    }
    vt::env().server.set_handler([alive = alive](const vt::Request& r, vt::Conn& c) {
      std::lock_guard lock(alive->mutex);
      if (!alive->site) return c.write(vt::answer(404, ""));
      alive->site->reply(r, c);
    });
  }

  void reply(const vt::Request& r, vt::Conn& c) {
    if (r.target.rfind("/v1/updates", 0) == 0) {
      std::string out = R"({"releases":[)";
      for (size_t k = 0; k < entries.size(); ++k) out += (k ? "," : "") + vask_base::json_string(entries[k]);
      c.write(vt::answer(200, out + R"(],"packs":[]})"));
    } else if (r.target == "/updates.json" && !older.empty()) {
      c.write(vt::answer(200, older));
    } else if (r.target.find("/Tavelon.zip") != std::string::npos) {
      ++files;
      while (hold) std::this_thread::sleep_for(10ms);
      c.write(vt::answer(200, file));
    } else {
      c.write(vt::answer(404, ""));
    }
  }
};

struct Fixture {
  vt::TempDir dir;
  std::unique_ptr<Updater> u;

  explicit Fixture(std::string base, bool auto_check = true, bool auto_download = false) {
    vt::env();  // the test's update configuration, installed before any updater reads it
    auto source = std::make_shared<vask_update::fetch::Https>(vask_update::fetch::Https::with_bases({std::move(base)}));
    auto inner = vask_update::updater::Updater::with(source, vt::env().config.keys, "stable", "macos-arm64",
                                                     dir / "updates");
    inner.settings = {auto_check, auto_download, false};
    u = std::make_unique<Updater>(std::move(inner), Clock::now());
    u->data_dir_override = dir.path();
  }

  // Runs the frame's update steps until `done` holds (a generous bound for a loaded machine).
  template <class F>
  bool frames_until(F done, Clock::time_point at = Clock::now()) {
    for (int k = 0; k < 3000; ++k) {
      u->tick(at, 1'800'000'000);
      if (done()) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }
};

std::string base() { return vt::env().server.url(""); }

TEST(GuiUpdater, ScheduleChecksTwoSecondsAfterStartAndThenDaily) {
  Site site;
  site.serve();
  Fixture f(base());
  const auto start = Clock::now();
  ASSERT_TRUE(f.u->next_check);
  EXPECT_EQ(*f.u->next_check - start <= 2s, true);
  EXPECT_GE(*f.u->next_check - start, 2s - 100ms);
  // Before it's due nothing starts.
  f.u->tick(start, 1'800'000'000);
  EXPECT_FALSE(f.u->checking());
  EXPECT_FALSE(f.u->awaiting);
  // Due: a day's schedule, and an up-to-date answer.
  const auto due = start + 3s;
  ASSERT_TRUE(f.frames_until([&] { return f.u->last_check.has_value(); }, due));
  EXPECT_EQ(*f.u->next_check, due + 86'400s);
  EXPECT_EQ(f.u->last_check->line, "Up to date (0.3.0).");
  EXPECT_EQ(f.u->last_check->at, 1'800'000'000u);
  EXPECT_TRUE(f.u->settled());
  EXPECT_EQ(f.u->state_word(), "none");
}

// A check days away still wakes the window hourly, so a clock that jumps is noticed.
TEST(GuiUpdater, TheWindowWakesForTheNextCheckAtMostAnHourAhead) {
  Fixture f(base());
  std::vector<double> asked;
  f.u->set_repaint([&](double seconds) { asked.push_back(seconds); });
  const auto now = Clock::now();
  const struct {
    std::chrono::seconds ahead;
    double wait;
  } cases[] = {{172'800s, 3600}, {3'601s, 3600}, {600s, 600}};
  for (const auto& c : cases) {
    f.u->next_check = now + c.ahead;
    asked.clear();
    f.u->tick(now, 1'800'000'000);
    EXPECT_EQ(asked, std::vector<double>{c.wait}) << c.ahead.count();
  }
  f.u->next_check.reset();
  asked.clear();
  f.u->tick(now, 1'800'000'000);
  EXPECT_TRUE(asked.empty());
  f.u->set_repaint(nullptr);
}

TEST(GuiUpdater, AutomaticCheckWithCheckingOffDoesNothingButAPersonsCheckRuns) {
  Site site;
  site.entries = {release_entry("0.4.0", sha256_of(kFile), kFile.size())};
  site.serve();
  Fixture f(base(), /*auto_check=*/false);
  EXPECT_FALSE(f.u->next_check);
  f.u->check(false);
  EXPECT_FALSE(f.u->awaiting);
  f.u->inner.held = "0.4.0";
  f.u->check(true);
  EXPECT_FALSE(f.u->inner.held);
  ASSERT_TRUE(f.frames_until([&] { return f.u->settled(); }));
  EXPECT_EQ(f.u->last_check->line, "Version 0.4.0 is out.");
  EXPECT_EQ(f.u->state_word(), "available");
  // Checking off: no automatic download.
  EXPECT_TRUE(f.u->download().holds<Download::Idle>());
  EXPECT_EQ(site.files, 0);
  // Turning checking on schedules a check for the next frame.
  f.u->inner.settings.auto_check = true;
  f.u->save_settings();
  ASSERT_TRUE(f.u->next_check);
  EXPECT_LE(*f.u->next_check, Clock::now());
  EXPECT_TRUE(fs::exists(f.dir / "update-settings.json"));
  f.u->inner.settings.auto_check = false;
  f.u->save_settings();
  EXPECT_FALSE(f.u->next_check);
}

TEST(GuiUpdater, PackUpdatesComeFromTheOlderFeedAndKeepTheirKind) {
  Site site;
  const std::string site_url = vt::env().config.download_site;
  site.older = vt::env().signer.entry(
      R"({"kid":"k1","v":1,"kind":"feed","iat":1,"app":{"version":"0.3.0","url":")" + site_url +
      R"(","notes":"","files":{}},"packs":{"rezura":"1.1","vinyl":"2.0","same":"1.0"}})");
  site.serve();
  Fixture f(base(), false);
  f.u->installed_packs = [] {
    return std::pair{std::map<std::string, std::string>{{"rezura", "1.0"}, {"vinyl", "1.0"}, {"same", "1.0"}},
                     std::set<std::string>{"vinyl"}};
  };
  f.u->check(true);
  ASSERT_TRUE(f.frames_until([&] { return f.u->settled(); }));
  ASSERT_EQ(f.u->pack_updates.size(), 2u) << f.u->last_check->line;
  EXPECT_EQ(f.u->pack_updates[0].kind, "Printer pack");
  EXPECT_EQ(f.u->pack_updates[0].id, "rezura");
  EXPECT_EQ(f.u->pack_updates[0].offered, "1.1");
  EXPECT_EQ(f.u->pack_updates[1].kind, "Cutter pack");
  EXPECT_EQ(f.u->pack_updates[1].installed, "1.0");
  // A failed check leaves the list as it was.
  vt::env().server.set_handler([](const vt::Request&, vt::Conn& c) { c.write(vt::answer(500, "")); });
  f.u->check(true);
  ASSERT_TRUE(f.frames_until([&] { return !f.u->awaiting; }));
  EXPECT_EQ(f.u->pack_updates.size(), 2u);
}

// A check that succeeds on the signed feed alone (the older one offers a release from
// elsewhere and is refused) brings no pack news: the list stays as the last feed left it,
// even when the installed packs changed since.
TEST(GuiUpdater, PackUpdatesStayWhenACheckBringsNothingOfTheOlderFeed) {
  Site site;
  const std::string site_url = vt::env().config.download_site;
  const auto older = [&](const std::string& version, const std::string& url) {
    return vt::env().signer.entry(R"({"kid":"k1","v":1,"kind":"feed","iat":1,"app":{"version":")" + version +
                                  R"(","url":")" + url + R"(","notes":"","files":{}},"packs":{"rezura":"1.1"}})");
  };
  site.older = older("0.3.0", site_url);
  site.serve();
  Fixture f(base(), false);
  std::string installed = "1.0";
  f.u->installed_packs = [&] {
    return std::pair{std::map<std::string, std::string>{{"rezura", installed}}, std::set<std::string>{}};
  };
  f.u->check(true);
  ASSERT_TRUE(f.frames_until([&] { return f.u->settled(); }));
  ASSERT_EQ(f.u->pack_updates.size(), 1u) << f.u->last_check->line;

  installed = "1.1";
  site.older = older("0.4.0", "https://elsewhere.example/Tavelon-0.4.0.zip");
  site.entries = {release_entry("0.4.0", sha256_of(kFile), kFile.size())};
  f.u->check(true);
  ASSERT_TRUE(f.frames_until([&] { return f.u->settled(); }));
  EXPECT_EQ(f.u->last_check->line, "Version 0.4.0 is out.");
  ASSERT_EQ(f.u->pack_updates.size(), 1u);
  EXPECT_EQ(f.u->pack_updates[0].installed, "1.0");
}

TEST(GuiUpdater, UnreachableSiteSaysSoAndChecksTomorrow) {
  const std::string host = "127.0.0.1:" + std::to_string(vt::closed_port());
  Fixture f("http://" + host);
  ASSERT_TRUE(f.frames_until([&] { return f.u->last_check.has_value(); }, Clock::now() + 3s));
  // The address asked, not the maker's site.
  EXPECT_NE(host, vask_update::site(vt::env().config));
  EXPECT_EQ(f.u->last_check->line, "Couldn't reach " + host + "; checks again tomorrow.");
  EXPECT_FALSE(f.u->checked_ok);
  EXPECT_FALSE(f.u->decision);
  EXPECT_TRUE(f.u->settled());
}

// A site that answered, with a newer release whose signature doesn't hold, was reached: the
// line gives the check's reason, and the failed check leaves the rest as it was.
TEST(GuiUpdater, AReachedSiteWhoseReleaseIsRefusedSaysWhyNotThatItWasUnreachable) {
  Site site;
  std::string entry = release_entry("0.4.0", sha256_of(kFile), kFile.size());
  const size_t sig = entry.rfind('.') + 1;
  ASSERT_LT(sig, entry.size());
  entry[sig] = entry[sig] == 'A' ? 'B' : 'A';
  site.entries = {entry};
  site.serve();
  Fixture f(base(), /*auto_check=*/true, /*auto_download=*/false);
  f.u->check(true);
  ASSERT_TRUE(f.frames_until([&] { return f.u->last_check.has_value(); }));
  EXPECT_EQ(f.u->last_check->line,
            "Couldn't check for updates: 1 release in the feed didn't verify with key \"t1\": nothing to install.");
  EXPECT_FALSE(f.u->checked_ok);
  EXPECT_FALSE(f.u->decision);
}

// With nothing to sign a feed only the older one is asked: its address, as its variable
// sets it, is the one named.
TEST(GuiUpdater, AnUnreachableOlderFeedIsNamedByTheAddressAsked) {
  vt::env();
  const auto& legacy = vt::env().config.legacy;
  ASSERT_TRUE(legacy);
  const std::string host = "127.0.0.1:" + std::to_string(vt::closed_port());
  const char* was = std::getenv(legacy->feed_variable.c_str());
  const std::string kept = was ? was : "";
  setenv(legacy->feed_variable.c_str(), ("http://" + host + "/feed.json").c_str(), 1);
  vt::TempDir dir;
  auto source = std::make_shared<vask_update::fetch::Https>(vask_update::fetch::Https::with_bases({base()}));
  auto inner = vask_update::updater::Updater::with(source, {}, "stable", "macos-arm64", dir / "updates");
  inner.settings = {true, false, false};
  Updater u(std::move(inner), Clock::now());
  u.data_dir_override = dir.path();
  u.check(true);
  for (int k = 0; k < 3000 && !u.last_check; ++k) {
    u.tick(Clock::now(), 1'800'000'000);
    std::this_thread::sleep_for(10ms);
  }
  if (was) setenv(legacy->feed_variable.c_str(), kept.c_str(), 1);
  else unsetenv(legacy->feed_variable.c_str());
  ASSERT_TRUE(u.last_check);
  EXPECT_EQ(u.last_check->line, "Couldn't reach " + host + "; checks again tomorrow.");
}

TEST(GuiUpdater, AutomaticDownloadVerifiesAndIsReadyOnce) {
  Site site;
  site.entries = {release_entry("0.4.0", sha256_of(kFile), kFile.size())};
  site.serve();
  Fixture f(base(), true, true);
  ASSERT_TRUE(f.frames_until([&] { return f.u->state_word() == "ready"; }, Clock::now() + 3s));
  const auto ready = f.u->download().as<Download::Ready>();
  EXPECT_EQ(ready.release.version, "0.4.0");
  EXPECT_EQ(vt::read_bytes(ready.file), kFile);
  EXPECT_EQ(f.u->auto_version, "0.4.0");
  EXPECT_EQ(site.files, 1);
  EXPECT_FALSE(f.u->fake_release());
}

TEST(GuiUpdater, ADownloadThatDoesNotMatchItsFingerprintFailsAndNothingIsKept) {
  Site site;
  site.entries = {release_entry("0.4.0", std::string(64, 'a'), kFile.size())};
  site.serve();
  Fixture f(base(), true, true);
  ASSERT_TRUE(f.frames_until([&] { return f.u->state_word() == "failed"; }, Clock::now() + 3s));
  EXPECT_FALSE(f.u->download().as<Download::Failed>().text.empty());
  EXPECT_FALSE(vask_update::legacy::staged_release(f.dir.path(), f.u->decision->release));
  // The Updates page says the update failed, not that the release is still on offer.
  const vask_ui::sheets::UpdateFacts page = facts(*f.u);
  EXPECT_EQ(page.line("Tavelon"), "Couldn't update Tavelon.");
  EXPECT_EQ(page.check_error, std::nullopt);
}

// An automatic check with automatic download off: a release that went back before is no
// news, and one already staged is offered for a restart at once without fetching it again.
TEST(GuiUpdater, AutomaticCheckSkipsAHeldReleaseAndOffersAStagedOneWithoutDownloading) {
  const struct {
    const char* name;
    bool held;
    bool staged;
    const char* line;
    const char* word;
  } cases[] = {
      {"went back before", true, false, "Up to date (0.3.0).", "none"},
      {"staged already", false, true, "Version 0.4.0 is out.", "ready"},
      {"neither", false, false, "Version 0.4.0 is out.", "available"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Site site;
    site.entries = {release_entry("0.4.0", sha256_of(kFile), kFile.size())};
    site.serve();
    Fixture f(base(), /*auto_check=*/true, /*auto_download=*/false);
    if (c.held) f.u->inner.held = "0.4.0";
    const fs::path staged = vask_update::legacy::staging_dir(f.dir.path(), "0.4.0") / "Tavelon.zip";
    if (c.staged) {
      fs::create_directories(staged.parent_path());
      vt::write_bytes(staged, kFile);
    }
    ASSERT_TRUE(f.frames_until([&] { return f.u->settled(); }, Clock::now() + 3s));
    EXPECT_EQ(f.u->last_check->line, c.line);
    EXPECT_EQ(f.u->state_word(), c.word);
    EXPECT_EQ(f.u->inner.held.has_value(), c.held);
    if (c.staged) {
      EXPECT_EQ(f.u->download().as<Download::Ready>().file, staged);
    }
    EXPECT_FALSE(f.u->auto_version);
    EXPECT_EQ(site.files, 0);
  }
}

TEST(GuiUpdater, OneDownloadAtATimeAndItsEndReplacesWhateverTheRecordHolds) {
  Site site;
  site.hold = true;
  site.entries = {release_entry("0.4.0", sha256_of(kFile), kFile.size())};
  site.serve();
  Fixture f(base(), false);
  f.u->check(true);
  ASSERT_TRUE(f.frames_until([&] { return f.u->decision.has_value(); }));
  const auto release = f.u->decision->release;
  f.u->start_download(release);
  f.u->start_download(release);
  const auto d = f.u->download().as<Download::Downloading>();
  EXPECT_EQ(d.version, "0.4.0");
  EXPECT_EQ(d.total, kFile.size());
  EXPECT_EQ(d.done, 0u);
  // A complete staged file found meanwhile is offered at once; the download that runs goes on.
  for (int k = 0; k < 500 && site.files == 0; ++k) std::this_thread::sleep_for(10ms);
  const fs::path staged = vask_update::legacy::staging_dir(f.dir.path(), "0.4.0") / "Tavelon.zip";
  fs::create_directories(staged.parent_path());
  vt::write_bytes(staged, kFile);
  ASSERT_TRUE(vask_update::legacy::staged_release(f.dir.path(), release));
  f.u->decision.reset();
  f.u->tick(Clock::now(), 1'800'000'000);
  EXPECT_EQ(f.u->state_word(), "ready");
  EXPECT_EQ(f.u->download().as<Download::Ready>().file, staged);
  // A made-up state replaces the record for now; downloads aren't cancelled, so the running
  // thread's own outcome comes back over it, and that is a real release to install.
  f.u->fake("ready");
  EXPECT_TRUE(f.u->fake_release());
  site.hold = false;
  ASSERT_TRUE(f.frames_until([&] {
    const Download now = f.u->download();
    return now.holds<Download::Ready>() && now.as<Download::Ready>().release.version == "0.4.0";
  }));
  EXPECT_EQ(site.files, 1);
  EXPECT_EQ(f.u->download().as<Download::Ready>().file, staged);
  EXPECT_FALSE(f.u->fake_release());
}

TEST(GuiUpdater, StateWordsAndRest) {
  Fixture f("http://127.0.0.1:" + std::to_string(vt::closed_port()), false);
  EXPECT_EQ(f.u->state_word(), "none");
  EXPECT_FALSE(f.u->settled());  // never checked
  f.u->last_check = LastCheck{1, "x"};
  EXPECT_TRUE(f.u->settled());
  f.u->checked_ok = true;
  EXPECT_FALSE(f.u->settled());  // a decision still to be worked out
  struct Case {
    Decision::Kind kind;
    const char* word;
  };
  for (const Case& c : {Case{Decision::Kind::None, "none"}, Case{Decision::Kind::Available, "available"},
                        Case{Decision::Kind::Manual, "manual"}}) {
    f.u->decision = Decision{c.kind, {}};
    EXPECT_EQ(f.u->state_word(), c.word);
    EXPECT_TRUE(f.u->settled());
  }
  for (const char* w : {"ready", "failed", "downloading"}) {
    f.u->fake(w);
    EXPECT_EQ(f.u->state_word(), w);
    EXPECT_EQ(f.u->settled(), std::string(w) != "downloading");
  }
  // The made-up release every offered state shows.
  ASSERT_TRUE(f.u->decision);
  const auto& made_up = f.u->decision->release;
  EXPECT_EQ(made_up.version, "0.2.0");
  EXPECT_EQ(made_up.notes, "Faster nesting, and Tavelon now updates itself.");
  EXPECT_EQ(made_up.size, 31'400'000u);
  EXPECT_EQ(made_up.date, 1793577600);
  EXPECT_EQ(made_up.sha256, std::string(64, '0'));
  EXPECT_TRUE(made_up.url.ends_with("0.2.0/Tavelon-0.2.0-macos.zip")) << made_up.url;
  // Words outside the table, and the after-update words, leave the record alone.
  for (const char* w : {"nonsense", "whatsnew", "rolledback"}) {
    EXPECT_EQ(f.u->fake(w), std::string_view(w) != "nonsense") << w;
    EXPECT_EQ(f.u->state_word(), "downloading") << w;
  }
  ASSERT_TRUE(f.u->after_update);
  EXPECT_EQ(std::get<vask_update::helper::AfterUpdate::Failed>(f.u->after_update->what).version, "0.2.0");
  f.u->fake("check-failed");
  EXPECT_NE(f.u->last_check->line.find("; checks again tomorrow."), std::string::npos);
}

TEST(GuiUpdater, TimeInUtc) {
  const InZone utc("UTC");
  EXPECT_EQ(time(1793577600), "2 Nov 00:00");
  EXPECT_EQ(time(0), "1 Jan 00:00");
  EXPECT_EQ(time(INT64_MAX), "");
  EXPECT_EQ(time(INT64_MIN), "");
}

}  // namespace
}  // namespace corvel_gui::updater
