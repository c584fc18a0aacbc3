/*
 * Drives the updater through whole checks and single decisions, with feeds built and signed on the
 * spot instead of fetched. The entry builders make signed strings, signed_feed and older_feed wrap
 * them, and FakeSource hands them to the check thread. check_and_take then waits for the wake
 * call, polls, and state_text turns the resulting state into one comparable string. Each test
 * calls env() first, which holds the configuration and the signing keys the builders use. The
 * source's plain fields are read on the check thread without a lock, so a test changes them only
 * between checks. The running version throughout is 0.3.0, so 0.4.0 counts as newer and 0.2.0 as
 * older.
 */
#include "vask/update/updater.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/update/internal/test_support.hpp"

namespace vask_update::updater {
namespace {

namespace fs = std::filesystem;
using manifest::Manifest;
using testing::env;
using testing::TempDir;
using namespace std::chrono_literals;

std::string site() { return env().config.download_site; }

// The version and notes are pasted into the JSON without escaping, so they must hold no quotes or
// backslashes. The 64 letters form a checksum of the right length; no test downloads the file.
// Giving different notes to the two feeds lets a test tell which one a merged release came from.
std::string release_entry(const std::string& version, const std::string& notes = "") {
  return env().signer.entry(R"({"kid":"t1","v":1,"kind":"release","version":")" + version +
                            R"(","date":1700000000,"channel":"stable","platform":"macos-arm64","url":")" + site() +
                            version + R"(/Tavelon.zip","size":42,"sha256":")" + std::string(64, 'a') +
                            R"(","min_os":"11.0","notes":")" + notes + R"("})");
}

// The id appears twice, as the field and as a folder in the address, so that both name the same
// pack. As in release_entry, nothing is escaped.
std::string pack_entry(const std::string& id, const std::string& version) {
  return env().signer.entry(R"({"kid":"t1","v":1,"kind":"pack","id":")" + id + R"(","version":")" + version +
                            R"(","url":")" + site() + "packs/" + id + "/" + version + R"(/pack.zip","sha256":")" +
                            std::string(64, 'b') + R"(","size":7})");
}

// The entry with its signature's first character changed: it no longer verifies.
std::string tampered(std::string entry) {
  // An entry is payload, ".", signature. The payload is base64url, whose alphabet has no ".", so
  // the first one found is the separator.
  const size_t dot = entry.find('.');
  // Swapping with 'A' or 'B' guarantees a different character that is still valid base64url. The
  // first character carries six real bits of the signature; the last one may hold unused bits, and
  // changing those could leave the decoded bytes as they were.
  entry[dot + 1] = entry[dot + 1] == 'A' ? 'B' : 'A';
  return entry;
}

// Takes entries as they are, signed or not, and quotes each as a JSON string, so even
// "not-an-entry" gives a readable feed. No arguments give {"releases":[],"packs":[]}, the answer
// of a site with nothing to offer.
vask_base::Node signed_feed(const std::vector<std::string>& releases, const std::vector<std::string>& packs = {}) {
  const auto array = [](const std::vector<std::string>& entries) {
    std::string out = "[";
    for (size_t k = 0; k < entries.size(); ++k) out += (k ? "," : "") + vask_base::json_string(entries[k]);
    return out + "]";
  };
  // parse_json turns the text into the same Node type that Source::feed returns, so look receives
  // what a fetched feed would give it.
  return vask_base::parse_json(R"({"releases":)" + array(releases) + R"(,"packs":)" + array(packs) + "}");
}

// Signed under key id "k1", where the signed feed's entries use "t1", and with the file listed
// under macos-aarch64 rather than macos-arm64. The version goes in unchecked, which lets a test
// offer "x" and see where an unreadable version is sorted.
std::string older_feed(const std::string& version, const std::string& notes = "") {
  return env().signer.entry(R"({"kid":"k1","v":1,"kind":"feed","iat":1,"app":{"version":")" + version +
                            R"(","url":")" + site() + R"(","notes":")" + notes + R"(","files":{"macos-aarch64":{"url":")" +
                            site() + version + R"(/Tavelon.zip","sha256":")" + std::string(64, 'c') +
                            R"(","size":10}}},"packs":{"rezura":"1.1"}})");
}

// A source whose answers the test sets; counts what the check thread asked.
class FakeSource : public fetch::Source {
 public:
  // Called on the check thread for each signed feed request. A function rather than a value, so
  // that a test can also make the request fail by throwing.
  std::function<vask_base::Node()> signed_answer = [] { return signed_feed({}); };
  // The raw text the older feed's site answers, passed on unchecked, so it may be unsigned or
  // malformed. Empty means that the site couldn't be read.
  std::optional<std::string> older;
  // When set, the signed feed waits for it.
  std::optional<std::shared_future<void>> gate;
  // The overrides below are const, hence mutable; the check thread counts while the test's thread
  // may read, hence atomic.
  mutable std::atomic<int> feeds{0};
  mutable std::atomic<int> legacies{0};

  // Counted before waiting at the gate, so a request that is being held counts already. A wrong
  // channel or platform throws, which makes the mistake visible as a failed check instead of an
  // empty feed.
  vask_base::Node feed(std::string_view channel, std::string_view platform) const override {
    ++feeds;
    // Holds the check thread here until the test fulfils the promise. If a test returns early,
    // destroying the promise also makes the future ready, so the thread isn't left waiting.
    if (gate) gate->wait();
    if (channel != "stable" || platform != "macos-arm64") throw vask_base::Error("wrong channel or platform");
    return signed_answer();
  }
  // Counts requests to the site, not reads of the cache. That difference is what the once-a-day
  // tests measure.
  std::optional<std::string> legacy(std::string_view) const override {
    ++legacies;
    return older;
  }
};

// Without keys the signed feed isn't asked at all, so the outcome rests on the older feed alone.
// The channel and platform must match those FakeSource::feed accepts.
Updater make(const std::shared_ptr<FakeSource>& source, const fs::path& updates, bool with_keys = true) {
  return Updater::with(source, with_keys ? env().config.keys : Keys{}, "stable", "macos-arm64", updates);
}

// Starts a check and waits for its wake call; the result is then in, so the first poll takes it.
void check_and_take(Updater& u, uint64_t now = 1000, bool asked = false) {
  // A promise can be fulfilled once, so each call makes its own. It is shared because
  // std::function needs a copyable target and a promise can only be moved; the captured pointer
  // also keeps it alive for as long as the wake function exists.
  auto woken = std::make_shared<std::promise<void>>();
  auto done = woken->get_future();
  // Set before check_with, since the check thread uses the wake function the updater holds when
  // the check starts.
  u.wake = [woken] { woken->set_value(); };
  u.check_with(now, asked);
  // A failed ASSERT returns from this helper only; the calling test goes on and will then usually
  // report a wrong state too.
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready) << "the check never woke its owner";
  EXPECT_TRUE(u.poll());
  EXPECT_FALSE(u.job.has_value());
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the contents.
std::vector<std::pair<std::string, std::string>> versions_and_notes(const std::vector<Manifest>& releases) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& r : releases) out.emplace_back(r.version, r.notes);
  return out;
}

// Failed is the remaining case and isn't tested for: a further alternative in State would make the
// last line throw std::bad_variant_access. Failed's unreachable flag isn't part of the text; the
// wording of the message shows the difference.
std::string state_text(const State& s) {
  if (s.holds<State::Idle>()) return "idle";
  if (s.holds<State::Checking>()) return "checking";
  if (s.holds<State::UpToDate>()) return "up to date";
  if (s.holds<State::Offered>()) return "offered " + s.as<State::Offered>().release.version;
  return "failed: " + s.as<State::Failed>().message;
}

// [SECTION] Checks

TEST(Look, MergesBothFeedsNewestFirst) {
  env();
  using Found = std::vector<std::pair<std::string, std::string>>;
  struct Case {
    const char* name;
    std::vector<std::string> signed_releases;
    std::optional<std::string> older;
    Found expected;
  };
  // look doesn't drop releases by the running version: 0.3.0 and even "x" are in the result, and
  // choosing among them is left to offer and decision. In the second case both feeds name 0.4.0,
  // and the notes "signed" show which copy was kept.
  const Case cases[] = {
      {"unreadable versions last",
       {release_entry("0.3.0"), release_entry("0.4.1"), release_entry("0.4.0")},
       older_feed("x"),
       {{"0.4.1", ""}, {"0.4.0", ""}, {"0.3.0", ""}, {"x", ""}}},
      {"one version from both feeds is the signed feed's",
       {release_entry("0.4.0", "signed")},
       older_feed("0.4.0", "older"),
       {{"0.4.0", "signed"}}},
      {"the older feed's release ordered among the others",
       {release_entry("0.4.0"), release_entry("0.3.5")},
       older_feed("0.3.9", "older"),
       {{"0.4.0", ""}, {"0.3.9", "older"}, {"0.3.5", ""}}},
      {"nothing anywhere", {}, std::nullopt, {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto source = std::make_shared<FakeSource>();
    // Capturing c by reference works because look is called directly here, on this thread and
    // within the same turn of the loop. The older feed names the pack rezura 1.1 too, yet the
    // count below stays at one with or without that feed.
    source->signed_answer = [&c] { return signed_feed(c.signed_releases, {pack_entry("rezura", "1.1")}); };
    source->older = c.older;
    const Outcome out = look(*source, env().config.keys, "stable", "macos-arm64", dir.path(), true);
    // The streamed part is evaluated only when the assertion fails, so std::get<Problem> isn't
    // reached while the result is a Checked, where it would throw.
    ASSERT_TRUE(std::holds_alternative<Checked>(out)) << c.name << ": " << std::get<legacy::Problem>(out).text;
    const Checked& found = std::get<Checked>(out);
    EXPECT_EQ(versions_and_notes(found.releases), c.expected) << c.name;
    ASSERT_EQ(found.packs.size(), 1u) << c.name;
    EXPECT_EQ(found.packs[0].id, "rezura");
    EXPECT_EQ(found.legacy.has_value(), c.older.has_value()) << c.name;
  }
}

TEST(Updater, CheckOutcomes) {
  env();
  // This pair wraps the reason when a feed couldn't be reached. Failures of other kinds are
  // spelled out in full in the cases, since they use a colon and don't mention the connection.
  const std::string wrap_head = "failed: Couldn't check for updates (";
  const std::string wrap_tail = "). Check the internet connection and try again.";
  struct Case {
    const char* name;
    bool with_keys;
    std::function<vask_base::Node()> signed_answer;
    std::optional<std::string> older;
    std::string state;
    int feeds;  // times the signed feed was asked
  };
  // The return type has to be written out: a lambda that only throws is deduced to return void,
  // which doesn't convert to a function returning a Node.
  const auto refused = []() -> vask_base::Node { throw vask_base::Error("it answered 503"); };
  // A failed signed feed is forgiven as soon as the older feed answers, even with nothing new:
  // 0.4.0 there is offered and 0.3.0 gives "up to date". Only when both fail does the signed
  // feed's reason surface. The std::runtime_error at the end takes another path than
  // vask_base::Error and gives a fixed sentence without its text "boom".
  const Case cases[] = {
      {"signed feed offers", true, [] { return signed_feed({release_entry("0.4.0")}); }, std::nullopt,
       "offered 0.4.0", 1},
      {"nothing newer", true, [] { return signed_feed({release_entry("0.3.0")}); }, std::nullopt, "up to date", 1},
      {"signed feed fails, nothing else", true, refused, std::nullopt, wrap_head + "it answered 503" + wrap_tail, 1},
      {"signed feed fails, the older feed offers", true, refused, older_feed("0.4.0"), "offered 0.4.0", 1},
      {"signed feed fails, the older feed has the running version", true, refused, older_feed("0.3.0"),
       "up to date", 1},
      {"signed feed empty, older feed silent", true, [] { return signed_feed({}); }, std::nullopt, "up to date", 1},
      {"no keys: only the older feed, silent", false, refused, std::nullopt,
       wrap_head + "couldn't reach " + legacy::asked_of(env().config.legacy->feed_url) + wrap_tail, 0},
      {"no keys: only the older feed, offering", false, refused, older_feed("0.5.0"), "offered 0.5.0", 0},
      // What the feed's checks dropped is said when nothing is offered, never "up to date".
      {"a newer release that doesn't verify", true, [] { return signed_feed({tampered(release_entry("0.4.0"))}); },
       std::nullopt,
       "failed: Couldn't check for updates: 1 release in the feed didn't verify with key \"t1\": nothing to install.",
       1},
      {"several dropped, grouped by check", true,
       [] {
         // The two tampered releases are reported as one group of 2 although the unsigned entry
         // stands between them. Packs are counted apart from releases even when the same check
         // failed.
         return signed_feed({tampered(release_entry("0.4.0")), "not-an-entry", tampered(release_entry("0.5.0"))},
                            {tampered(pack_entry("rezura", "1.2"))});
       },
       std::nullopt,
       "failed: Couldn't check for updates: 2 releases in the feed didn't verify with key \"t1\"; 1 release in the "
       "feed is not a signed entry; 1 pack update in the feed didn't verify with key \"t1\": nothing to install.",
       1},
      {"an older release that doesn't verify is no news", true,
       [] { return signed_feed({release_entry("0.3.0"), tampered(release_entry("0.2.0"))}); }, std::nullopt,
       "up to date", 1},
      {"a good newer release is offered whatever else was dropped", true,
       [] { return signed_feed({tampered(release_entry("0.5.0")), release_entry("0.4.0")}); }, std::nullopt,
       "offered 0.4.0", 1},
      {"the check thread breaks down", true, []() -> vask_base::Node { throw std::runtime_error("boom"); },
       std::nullopt, "failed: The update check stopped. Try again.", 1},
  };
  for (const auto& c : cases) {
    // A new folder for each case: the older feed's cache lies beside the updates folder, and one
    // left by an earlier case would answer for a silent site.
    TempDir dir;
    auto source = std::make_shared<FakeSource>();
    source->signed_answer = c.signed_answer;
    source->older = c.older;
    Updater u = make(source, dir / "updates", c.with_keys);
    check_and_take(u);
    EXPECT_EQ(state_text(u.state), c.state) << c.name;
    EXPECT_EQ(source->feeds.load(), c.feeds) << c.name;
  }
}

// An older feed payload over the app release `app` (JSON), signed by `signer` under `kid`.
std::string older_payload(const testing::Signer& signer, const std::string& kid, const std::string& app,
                          const std::string& kind = "feed") {
  // The signer and the key id are independent, so a payload can claim "k1" while another key
  // signed it, or name an id that isn't configured. The app part is raw JSON and need not be an
  // object.
  return signer.entry(R"({"kid":")" + kid + R"(","v":1,"kind":")" + kind + R"(","iat":1,"app":)" + app + "}");
}

// Only the file's address varies; the release's own url stays on the site. The case of another
// product is therefore decided by where the file lies.
std::string app_with_file(const std::string& url) {
  return R"({"version":"0.4.0","url":")" + site() + R"(","files":{"macos-aarch64":{"url":")" + url +
         R"(","sha256":")" + std::string(64, 'c') + R"(","size":10}}})";
}

// With only the older feed, each way it can fail has its own sentence; only a feed that
// couldn't be fetched blames the connection.
TEST(Updater, CheckMessagesSayWhatFailed) {
  env();
  const std::string head = "failed: Couldn't check for updates";
  const std::string good = app_with_file(site() + "0.4.0/Tavelon.zip");
  // The payload names a listed key, and "AAAA" is valid base64url for three bytes. The entry thus
  // gets past its form and the key lookup and fails at the signature itself.
  const std::string payload_b64 = testing::b64url(R"({"kid":"k1","v":1,"kind":"feed"})");
  struct Case {
    const char* name;
    std::optional<std::string> older;
    std::string state;
  };
  // In the malformed case the text before the app value is 46 characters long and "no release"
  // with its quotes takes 12, which gives column 58. Changing the fields older_payload writes
  // before it moves that number. In the address case, 0.4.0/%2e%2e decodes to a step back to the
  // site's folder, and the second %2e%2e leaves it.
  const Case cases[] = {
      {"not reached", std::nullopt,
       head + " (couldn't reach " + legacy::asked_of(env().config.legacy->feed_url) +
           "). Check the internet connection and try again."},
      {"signed by another key under a listed id", older_payload(env().other_signer, "k1", good),
       head + ": the feed's signature did not verify with key \"k1\"."},
      {"signed by a key that isn't configured", older_payload(env().signer, "k9", good),
       head + ": the feed is signed with key \"k9\", which is not configured."},
      {"unsigned", std::string(R"({"v":1,"kind":"feed"})"), head + ": the feed is not signed."},
      {"another product's", older_payload(env().signer, "k1", app_with_file("https://other.example/download/0.4.0/O.zip")),
       head + ": the feed is for another product: it offers 0.4.0 from https://other.example/download/0.4.0/O.zip, "
              "not from " + site() + "."},
      {"malformed", older_payload(env().signer, "k1", R"("no release")"),
       head + ": the feed is malformed: invalid type: string \"no release\", expected struct AppRelease at line 1 column 58."},
      {"not a feed", older_payload(env().signer, "k1", good, "release"),
       head + ": the feed is not an update feed (kind \"release\", version 1)."},
      {"bad signature bytes", payload_b64 + ".AAAA", head + ": the feed's signature did not verify with key \"k1\"."},
      {"a download address that leaves its folder once decoded",
       older_payload(env().signer, "k1", app_with_file(site() + "0.4.0/%2e%2e/%2e%2e/x.zip")),
       head + ": the feed offers Tavelon 0.4.0, but its download address " + site() +
           "0.4.0/%2e%2e/%2e%2e/x.zip was refused: its path has a \"..\" or \".\" step."},
      {"offered", older_payload(env().signer, "k1", good), "offered 0.4.0"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto source = std::make_shared<FakeSource>();
    source->older = c.older;
    Updater u = make(source, dir / "updates", false);
    check_and_take(u, 1000, true);
    EXPECT_EQ(state_text(u.state), c.state) << c.name;
  }
}

TEST(Updater, PollNeverWaitsAndOneCheckRunsAtATime) {
  env();
  TempDir dir;
  std::promise<void> open_gate;
  auto source = std::make_shared<FakeSource>();
  // With the gate closed the check can't finish, so the assertions about the Checking state hold
  // however the threads are scheduled.
  source->gate = open_gate.get_future().share();
  source->signed_answer = [] { return signed_feed({release_entry("0.4.0")}, {pack_entry("rezura", "1.1")}); };
  source->older = older_feed("0.3.5");
  Updater u = make(source, dir / "updates");
  EXPECT_FALSE(u.poll());  // no check: nothing to take
  EXPECT_TRUE(u.state.holds<State::Idle>());

  auto woken = std::make_shared<std::promise<void>>();
  auto done = woken->get_future();
  u.wake = [woken] { woken->set_value(); };
  u.check_with(100, false);
  EXPECT_TRUE(u.state.holds<State::Checking>());
  EXPECT_TRUE(u.job.has_value());
  EXPECT_EQ(u.checked_at, 100u);

  // The check thread is held inside the feed request: poll looks and comes back.
  for (int k = 0; k < 100; ++k) ASSERT_FALSE(u.poll());
  u.check_with(200, true);  // ignored while a check runs
  EXPECT_EQ(u.checked_at, 100u);
  EXPECT_TRUE(u.state.holds<State::Checking>());

  open_gate.set_value();
  ASSERT_EQ(done.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(u.poll());
  // The first poll took the result and cleared the job, so a second one finds nothing to take.
  EXPECT_FALSE(u.poll());
  EXPECT_EQ(state_text(u.state), "offered 0.4.0");
  EXPECT_EQ(source->feeds.load(), 1);
  EXPECT_EQ(versions_and_notes(u.releases), (std::vector<std::pair<std::string, std::string>>{{"0.4.0", ""}, {"0.3.5", ""}}));
  ASSERT_EQ(u.packs.size(), 1u);
  ASSERT_TRUE(u.legacy.has_value());
  EXPECT_EQ(u.legacy->app.version, "0.3.5");

  // A later check that brings no older feed keeps the one from before; a failed check keeps
  // the releases.
  source->older.reset();
  fs::remove(dir / "updates.json");  // the older feed's cache, which would still give its feed
  source->signed_answer = [] { return signed_feed({}); };
  check_and_take(u, 300, true);
  // The signed feed answered, and its empty list is enough for "up to date" although the older
  // feed couldn't be read and has no cache left.
  EXPECT_EQ(state_text(u.state), "up to date");
  ASSERT_TRUE(u.legacy.has_value());
  EXPECT_EQ(u.checked_at, 300u);
  // The check before brought no releases, so one is put in by hand; otherwise the size tested at
  // the end couldn't show that a failed check leaves the list alone.
  Manifest kept;
  kept.version = "0.4.0";
  u.releases = {kept};
  // A cached older feed would answer in place of the failing signed feed, and the check wouldn't
  // fail.
  fs::remove(dir / "updates.json");
  source->signed_answer = []() -> vask_base::Node { throw vask_base::Error("it answered 500"); };
  check_and_take(u, 400, true);
  EXPECT_TRUE(u.state.holds<State::Failed>());
  EXPECT_EQ(u.releases.size(), 1u);
}

TEST(Updater, CheckOutlivesItsUpdater) {
  env();
  TempDir dir;
  std::promise<void> open_gate;
  auto source = std::make_shared<FakeSource>();
  source->gate = open_gate.get_future().share();
  auto woken = std::make_shared<std::promise<void>>();
  auto done = woken->get_future();
  {
    // The updater goes away at the end of this block while its thread still waits at the gate. The
    // gate opens only afterwards, so a destructor that joined the thread would hang here. The
    // source and the promise live on through their shared pointers.
    Updater u = make(source, dir / "updates");
    u.wake = [woken] { woken->set_value(); };
    u.check_with(1, false);
  }
  open_gate.set_value();
  EXPECT_EQ(done.wait_for(30s), std::future_status::ready);  // finished and dropped its result
}

TEST(Updater, OlderFeedFetchedOncePerDayUnlessAsked) {
  env();
  TempDir dir;
  auto source = std::make_shared<FakeSource>();
  source->older = older_feed("0.4.0");
  Updater u = make(source, dir / "updates");
  // The times 1, 2 and 3 end up in checked_at. look takes no time argument, so whether the cache
  // is a day old isn't worked out from them.
  check_and_take(u, 1, false);
  check_and_take(u, 2, false);
  EXPECT_EQ(source->legacies.load(), 1);           // the second check used the cache …
  EXPECT_EQ(state_text(u.state), "offered 0.4.0");  // … which still offers the release
  EXPECT_TRUE(fs::exists(dir / "updates.json"));   // beside the updates folder
  check_and_take(u, 3, true);
  EXPECT_EQ(source->legacies.load(), 2);
}

// The check's user folder is the one that holds the updates folder, however the updates
// folder is written.
TEST(Updater, OlderFeedCacheBesideTheUpdatesFolder) {
  env();
  // A path that ends in "/" has an empty last part, and its parent_path is the same folder without
  // the slash. Taking the parent of "updates/" directly would put the cache inside the updates
  // folder. In the last case "deeper" doesn't exist beforehand either, so storing the cache has to
  // create it.
  const std::pair<const char*, const char*> cases[] = {
      {"updates", ""}, {"updates/", ""}, {"updates//", ""}, {"deeper/updates/", "deeper"}};
  for (const auto& [spelling, holder] : cases) {
    TempDir dir;
    auto source = std::make_shared<FakeSource>();
    source->older = older_feed("0.4.0");
    Updater u = make(source, dir.path() / spelling);
    check_and_take(u);
    EXPECT_EQ(state_text(u.state), "offered 0.4.0") << spelling;
    EXPECT_TRUE(fs::exists(dir.path() / holder / "updates.json")) << spelling;
    EXPECT_FALSE(fs::exists(dir.path() / spelling / "updates.json")) << spelling;
  }
}

// The older feed's cache keeps a day's checks from asking the site; a check a person asks for
// reads the site. When the site can't be read or its answer is refused, the cached feed can't
// tell them nothing newer is out: that check fails with why. A release the cache offers is
// still offered (so an update already staged installs without the site).
TEST(Updater, AnAskedCheckThatCantReadTheFeedIsNoUpToDate) {
  env();
  const std::string head = "failed: Couldn't check for updates";
  const std::string unreached = head + " (couldn't reach " + legacy::asked_of(env().config.legacy->feed_url) +
                                "). Check the internet connection and try again.";
  struct Case {
    const char* name;
    std::string cached;                // the version the first check's feed names
    std::optional<std::string> older;  // what the site answers after it
    std::string asked;                 // the state of a check a person asks for then
  };
  const Case cases[] = {
      {"not reached, nothing newer cached", "0.3.0", std::nullopt, unreached},
      {"refused, nothing newer cached", "0.3.0", std::string(R"({"v":1,"kind":"feed"})"),
       head + ": the feed is not signed."},
      {"not reached, a release cached", "0.4.0", std::nullopt, "offered 0.4.0"},
      {"a newer feed", "0.3.0", older_feed("0.5.0"), "offered 0.5.0"},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto source = std::make_shared<FakeSource>();
    source->older = older_feed(c.cached);
    Updater u = make(source, dir / "updates", false);
    // Fills the cache. The updater has no keys, so what follows depends on the cache and the
    // site's older feed alone.
    check_and_take(u, 1, false);
    const std::string first = state_text(u.state);
    source->older = c.older;
    check_and_take(u, 2, false);  // within the day: the cache answers, the site isn't asked
    // In the last case the site already names 0.5.0, yet this check still says "up to date" from
    // the cached 0.3.0. The asked check below is the one that finds it.
    EXPECT_EQ(state_text(u.state), first) << c.name;
    EXPECT_EQ(source->legacies.load(), 1) << c.name;
    check_and_take(u, 3, true);
    EXPECT_EQ(state_text(u.state), c.asked) << c.name;
    EXPECT_EQ(source->legacies.load(), 2) << c.name;
  }
}

TEST(Updater, NoThreadMeansAFailedCheckNotAnEndedProgram) {
  env();
  TempDir dir;
  fs::permissions(dir.path(), fs::perms::all);  // the child's user writes the feed cache here
  auto source = std::make_shared<FakeSource>();
  source->signed_answer = [] { return signed_feed({release_entry("0.4.0")}); };
  // Runs in a child process, so results come back as a number rather than through test assertions.
  // On Linux this limit isn't applied to root, hence the unprivileged user. Codes 10 to 12 mean
  // that a limit call itself failed; 1 to 3 are explained at the end.
  const auto status = testing::as_unprivileged([&] {
    rlimit saved{};
    if (getrlimit(RLIMIT_NPROC, &saved) != 0) return 10;
    rlimit none = saved;
    // Only the soft limit is lowered. An unprivileged process can't raise its hard limit again,
    // and the second half of the test needs the saved limits back.
    none.rlim_cur = 0;  // no new thread for this user
    if (setrlimit(RLIMIT_NPROC, &none) != 0) return 11;
    Updater u = make(source, dir / "updates");
    u.check_with(7, false);
    const bool failed = state_text(u.state) == "failed: The update check stopped. Try again.";
    // A check whose thread never started must leave no job behind, or the next check_with would be
    // ignored as if one were still running.
    if (!failed || u.job || u.poll()) return 1;

    if (setrlimit(RLIMIT_NPROC, &saved) != 0) return 12;
    u.check_with(8, false);  // a later check, once threads can start, runs as usual
    if (!u.job) return 2;
    // Polls every 10 ms, at most 3000 times, so it waits about 30 seconds. No wake function is set
    // here; if time runs out, the state is still Checking and the code is 3.
    for (int k = 0; k < 3000 && !u.poll(); ++k) std::this_thread::sleep_for(10ms);
    return state_text(u.state) == "offered 0.4.0" ? 0 : 3;
  });
  if (!status) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*status, 0) << "1: not reported as a failed check; 2, 3: the next check didn't run";
}

// [SECTION] What to do about the releases

TEST(Updater, OfferAndDecision) {
  env();
  // The defaults describe a release that may install by itself: a size above 0, a checksum of 64
  // characters and no min_auto. Each case then changes one of these.
  const auto release = [](std::string version, uint64_t size = 42, size_t sha = 64,
                          std::optional<std::string> min_auto = std::nullopt) {
    Manifest m;
    m.version = std::move(version);
    m.size = size;
    m.sha256 = std::string(sha, 'a');
    m.min_auto = std::move(min_auto);
    return m;
  };
  // Repeats a letter that may take several bytes. 32 times "é" is 64 bytes in UTF-8, so a check of
  // the byte length alone would accept it as a checksum.
  const auto with_sha = [](Manifest m, size_t n, std::string_view letter) {
    m.sha256.clear();
    for (size_t i = 0; i < n; ++i) m.sha256 += letter;
    return m;
  };
  struct Case {
    const char* name;
    std::vector<Manifest> releases;
    std::optional<std::string> held;
    std::string offer;     // "up to date" or "offered <version>"
    std::string decision;  // "nothing", "auto <version>", "manual <version>"
  };
  // The newest release alone decides. With 0.4.0 held, 0.3.1 isn't offered in its place, and 0.5.0
  // with size 0 gives a manual offer, not an automatic 0.4.0. The last list is unsorted, so being
  // first in it isn't enough. A held version is compared as text: "0.4.0 " with a blank holds
  // nothing.
  const Case cases[] = {
      {"nothing held back", {release("0.4.0")}, std::nullopt, "offered 0.4.0", "auto 0.4.0"},
      {"63-character SHA-256", {release("0.4.0", 42, 63)}, std::nullopt, "offered 0.4.0", "manual 0.4.0"},
      {"65-character SHA-256", {release("0.4.0", 42, 65)}, std::nullopt, "offered 0.4.0", "manual 0.4.0"},
      {"64 bytes but 32 characters", {with_sha(release("0.4.0"), 32, "\u00e9")}, std::nullopt, "offered 0.4.0",
       "manual 0.4.0"},
      {"size 0", {release("0.4.0", 0)}, std::nullopt, "offered 0.4.0", "manual 0.4.0"},
      {"min_auto above the running version", {release("0.4.0", 42, 64, "0.3.1")}, std::nullopt, "offered 0.4.0",
       "manual 0.4.0"},
      {"min_auto the running version", {release("0.4.0", 42, 64, "0.3.0")}, std::nullopt, "offered 0.4.0",
       "auto 0.4.0"},
      {"min_auto below", {release("0.4.0", 42, 64, "0.2")}, std::nullopt, "offered 0.4.0", "auto 0.4.0"},
      {"the newest is held", {release("0.4.0"), release("0.3.1")}, "0.4.0", "up to date", "nothing"},
      {"another version is held", {release("0.4.0")}, "0.3.9", "offered 0.4.0", "auto 0.4.0"},
      {"held, written differently", {release("0.4.0")}, "0.4.0 ", "offered 0.4.0", "auto 0.4.0"},
      {"only the running version", {release("0.3.0"), release("0.2.0")}, std::nullopt, "up to date", "nothing"},
      {"no releases", {}, std::nullopt, "up to date", "nothing"},
      {"newest of several", {release("0.3.1"), release("0.5.0", 0), release("0.4.0")}, std::nullopt,
       "offered 0.5.0", "manual 0.5.0"},
  };
  TempDir dir;
  for (const auto& c : cases) {
    Updater u = make(std::make_shared<FakeSource>(), dir / "updates");
    // Filled in directly, so no check runs: offer and decision work from the releases and the held
    // version, whatever the state says.
    u.releases = c.releases;
    u.held = c.held;
    EXPECT_EQ(state_text(u.offer()), c.offer) << c.name;
    const Decision d = u.decision();
    std::string got = "nothing";
    if (d.holds<Decision::Auto>()) got = "auto " + d.as<Decision::Auto>().release.version;
    if (d.holds<Decision::Manual>()) got = "manual " + d.as<Decision::Manual>().release.version;
    EXPECT_EQ(got, c.decision) << c.name;
  }
}

// [SECTION] Held versions

TEST(Updater, RecallHeld) {
  env();
  struct Case {
    const char* name;
    std::vector<std::pair<std::string, std::string>> notes;  // file name, content
    std::optional<std::string> held;
    std::vector<std::string> kept;
  };
  // The version is the file name before ".install.told", and the last line decides: "installing",
  // then "failed" holds 0.4.0, while "rolled back", then "installed" holds nothing. A note for a
  // newer version stays even when it holds nothing; one for an unreadable version, the running one
  // or an older one is deleted. "install.told" has no dot in front, so it isn't taken for a note,
  // whereas ".install.told" is one with an empty version.
  const Case cases[] = {
      {"rolled back", {{"0.4.0.install.told", "rolled back\n"}}, "0.4.0", {"0.4.0.install.told"}},
      {"failed, after other lines, CRLF", {{"0.4.0.install.told", "installing\r\nfailed\r\n"}}, "0.4.0",
       {"0.4.0.install.told"}},
      {"no final line feed", {{"0.4.0.install.told", "x\nrolled back"}}, "0.4.0", {"0.4.0.install.told"}},
      {"another last line", {{"0.4.0.install.told", "rolled back\ninstalled\n"}}, std::nullopt,
       {"0.4.0.install.told"}},
      {"a lone CR is part of the line", {{"0.4.0.install.told", "failed\r"}}, std::nullopt, {"0.4.0.install.told"}},
      {"empty note", {{"0.4.0.install.told", ""}}, std::nullopt, {"0.4.0.install.told"}},
      {"not text", {{"0.4.0.install.told", "rolled back\n\xff\n"}}, std::nullopt, {"0.4.0.install.told"}},
      {"the running version and older ones go",
       {{"0.3.0.install.told", "rolled back\n"}, {"0.2.9.install.told", "failed\n"}}, std::nullopt, {}},
      {"unreadable versions go",
       {{"x.install.told", "rolled back\n"}, {".install.told", "failed\n"}, {"0.4.install.told", "failed\n"}},
       std::nullopt,
       {}},
      {"other files stay",
       {{"0.4.0.install", "failed\n"}, {"pending.json", "{}"}, {"install.told", "failed\n"}},
       std::nullopt,
       {"0.4.0.install", "install.told", "pending.json"}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto updates = dir / "updates";
    fs::create_directories(updates);
    for (const auto& [name, content] : c.notes) testing::write_bytes(updates / name, content);
    Updater u = make(std::make_shared<FakeSource>(), updates);
    u.recall_held();
    EXPECT_EQ(u.held, c.held) << c.name;
    std::vector<std::string> kept;
    for (const auto& e : fs::directory_iterator(updates)) kept.push_back(e.path().filename().string());
    // A directory is listed in no fixed order, so the names are sorted, and each case has to list
    // its kept files in sorted order.
    std::sort(kept.begin(), kept.end());
    EXPECT_EQ(kept, c.kept) << c.name;
  }

  // A version held already stays held.
  TempDir dir;
  fs::create_directories(dir / "updates");
  testing::write_bytes(dir / "updates" / "0.4.0.install.told", "failed\n");
  Updater u = make(std::make_shared<FakeSource>(), dir / "updates");
  u.held = "0.9.0";
  u.recall_held();
  EXPECT_EQ(u.held, "0.9.0");
  // An updates folder that isn't there changes nothing.
  Updater missing = make(std::make_shared<FakeSource>(), dir / "nowhere");
  missing.recall_held();
  EXPECT_EQ(missing.held, std::nullopt);
}

TEST(Updater, RolledBackHoldsAndNotes) {
  env();
  struct Case {
    std::string version;
    bool holds;
  };
  // Holds only a readable version newer than the running 0.3.0. For the others neither the field
  // nor the note may appear, so "0.4" leaves no file that recall_held would have to clear away.
  const Case cases[] = {{"0.4.0", true}, {"0.3.0", false}, {"0.2.0", false}, {"0.4", false}, {"x", false}};
  for (const auto& c : cases) {
    TempDir dir;
    // Neither folder exists yet, so writing the note has to create both.
    const auto updates = dir / "not-yet" / "updates";
    Updater u = make(std::make_shared<FakeSource>(), updates);
    u.rolled_back(c.version);
    EXPECT_EQ(u.held.has_value(), c.holds) << c.version;
    const auto note = updates / (c.version + ".install.told");
    EXPECT_EQ(fs::exists(note), c.holds) << c.version;
    if (!c.holds) continue;
    EXPECT_EQ(u.held, c.version);
    EXPECT_EQ(testing::read_bytes(note), "rolled back\n");
    Updater next = make(std::make_shared<FakeSource>(), updates);  // the next start remembers it
    next.recall_held();
    EXPECT_EQ(next.held, c.version);
  }
}

// [SECTION] The program's own updater

struct ScopedEnv {
  // Sets or, given no value, removes an environment variable for the length of a scope. The
  // environment belongs to the whole process, so a value left behind would reach the tests that
  // run later.
  std::string name;
  std::optional<std::string> old;
  ScopedEnv(std::string n, const std::optional<std::string>& value) : name(std::move(n)) {
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned. An empty old means the variable wasn't set, which is kept apart from set to
    // "".
    if (const char* v = getenv(name.c_str())) old = v;
    if (value) setenv(name.c_str(), value->c_str(), 1);
    else unsetenv(name.c_str());
  }
  ~ScopedEnv() {
    if (old) setenv(name.c_str(), old->c_str(), 1);
    else unsetenv(name.c_str());
  }
};

TEST(Updater, ServerOverride) {
  const Config& config = env().config;
  const std::vector<std::string> configured = {"https://updates.example.test", "https://backup.example.test"};
  struct Case {
    std::optional<std::string> value;
    std::vector<std::string> bases;
  };
  // An override replaces the whole list, the backup address included. Empty or blank text counts
  // as not set, and "///" loses all three slashes.
  const Case cases[] = {
      {std::nullopt, configured},
      {"", configured},
      {" \t\n", configured},
      {"http://127.0.0.1:8080", {"http://127.0.0.1:8080"}},
      {"http://127.0.0.1:8080///", {"http://127.0.0.1:8080"}},
      {" http://a.test/ ", {" http://a.test/ "}},  // blanks are kept, so the "/" isn't last
  };
  for (const auto& c : cases) {
    ScopedEnv e("VASK_UPDATE_TEST_SERVER", c.value);
    EXPECT_EQ(server_bases(config), c.bases) << c.value.value_or("(unset)");
  }
}

TEST(Updater, MadeForTheProgram) {
  env();
  TempDir dir;
  // Both variables and the settings file must be in place before the updater is made, since its
  // constructor reads them.
  ScopedEnv user("CORVEL_USER_DIR", dir.path().string());
  ScopedEnv server("VASK_UPDATE_TEST_SERVER", "http://127.0.0.1:9/");
  testing::write_bytes(dir / "update-settings.json", R"({"install_on_quit":true,"auto_check":false})");
  const Updater u;
  // The file turns the first value off and the third on; the second isn't in the file and keeps
  // its default, as the comparison with with() below shows.
  EXPECT_EQ(u.settings, (Settings{false, true, true}));
  EXPECT_EQ(u.updates_dir, dir / "updates");
  EXPECT_EQ(u.keys, env().config.keys);
  EXPECT_EQ(u.channel, "stable");
  EXPECT_EQ(u.platform, "macos-arm64");
  EXPECT_TRUE(u.state.holds<State::Idle>());
  EXPECT_EQ(u.checked_at, 0u);
  // The source is held through its base class, so the cast proves that the real HTTPS source was
  // chosen and gives access to its addresses. No check is started, so nothing is contacted.
  const auto* https = dynamic_cast<const fetch::Https*>(u.source.get());
  ASSERT_NE(https, nullptr);
  EXPECT_EQ(https->bases(), std::vector<std::string>{"http://127.0.0.1:9"});

  // with() starts from the configured defaults, whatever the file says.
  EXPECT_EQ(make(std::make_shared<FakeSource>(), dir / "updates").settings, (Settings{true, true, false}));
}

}  // namespace
}  // namespace vask_update::updater
