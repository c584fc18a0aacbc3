#include "vask/update/legacy.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <limits>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/update/fetch.hpp"
#include "vask/update/internal/crypto.hpp"
#include "vask/update/internal/test_support.hpp"

namespace vask_update::legacy {
namespace {

using testing::env;
using testing::TempDir;

std::string site() { return env().config.download_site; }
const Keys& feed_keys() { return env().config.legacy->keys; }

std::string feed_json(const std::string& version, const std::string& app_extra = "",
                      const std::string& top_extra = R"(,"packs":{"rezura":"1.1"})") {
  return R"({"kid":"k1","v":1,"kind":"feed","iat":1700000000,"app":{"version":")" + version + R"(","url":")" + site() +
         R"(","files":{"macos-aarch64":{"url":")" + site() + version + R"(/Tavelon.zip","sha256":")" +
         std::string(64, 'c') + R"(","size":10}})" + app_extra + "}" + top_extra + "}";
}

std::string with(std::string text, const std::string& from, const std::string& to) {
  const size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  return text.replace(at, from.size(), to);
}

int64_t now() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

TEST(VerifyFeed, Checks) {
  const auto& s = env().signer;
  const std::string base = feed_json("0.4.0");
  struct Case {
    std::string json;
    bool accepted;
    const char* why;
  };
  const Case cases[] = {
      {base, true, "good"},
      {with(base, R"("v":1)", R"("v":2)"), false, "format version 2"},
      {with(base, R"("kind":"feed")", R"("kind":"feed ")"), false, "kind with a trailing blank"},
      {with(base, R"("iat":1700000000,)", ""), false, "iat missing"},
      {with(base, R"(,"packs":{"rezura":"1.1"})", ""), true, "packs missing"},
      {base.substr(0, base.size() - 1) + R"(,"app":{"version":"1","url":"u"}})", false, "app twice"},
      {R"({"kid":"k1","v":1,"kind":"feed","iat":1,"app":["0.5.0","u"]})", true, "app as an array"},
      {R"({"kid":"k1","v":1,"kind":"feed","iat":1,"app":["0.5.0"]})", false, "array without the url"},
  };
  for (const auto& c : cases) EXPECT_EQ(verify_feed(s.entry(c.json), feed_keys()).has_value(), c.accepted) << c.why;
  EXPECT_FALSE(verify_feed(env().other_signer.entry(base), feed_keys()));

  const auto feed = verify_feed(s.entry(with(base, R"("rezura":"1.1")", R"("rezura":"1.0","rezura":"1.2")")), feed_keys());
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->packs.at("rezura"), "1.2");  // a repeated pack keeps its last value
  const auto bare = verify_feed(s.entry(with(base, R"(,"packs":{"rezura":"1.1"})", "")), feed_keys());
  ASSERT_TRUE(bare);
  EXPECT_TRUE(bare->packs.empty());
  EXPECT_EQ(bare->app.notes, "");
  EXPECT_EQ(bare->app.released, std::nullopt);
}

struct Fetches {
  int count = 0;
  std::optional<std::string> text;
  Fetcher fetcher() {
    return [this](std::string_view) {
      ++count;
      return text;
    };
  }
};

TEST(CheckWith, OncePerDayCachedAndReverified) {
  TempDir dir;
  const auto& s = env().signer;
  const std::string doc1 = s.entry(feed_json("0.4.0"));
  const std::string doc2 = s.entry(feed_json("0.5.0"));
  Fetches f;

  // No cache: fetches at once, stores the document and the time.
  f.text = doc1;
  auto feed = check_with(dir.path() / "user", "u", feed_keys(), false, f.fetcher());
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->app.version, "0.4.0");
  EXPECT_EQ(f.count, 1);
  const auto cache = vask_base::parse_json(testing::read_bytes(dir.path() / "user" / "updates.json"));
  EXPECT_NEAR(static_cast<double>(cache.find("checked")->as_int()), static_cast<double>(now()), 5);
  EXPECT_EQ(cache.find("token")->as_string(), doc1);
  EXPECT_EQ(testing::read_bytes(dir.path() / "user" / "updates.json"),
            R"({"checked":)" + std::to_string(cache.find("checked")->as_int()) + R"(,"token":)" +
                vask_base::json_string(doc1) + "}");

  // Within a day: the stored document, no fetch.
  f.text = doc2;
  feed = check_with(dir.path() / "user", "u", feed_keys(), false, f.fetcher());
  EXPECT_EQ(f.count, 1);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->app.version, "0.4.0");

  // Forced: fetched; a document whose signature fails leaves the stored one.
  f.text = env().other_signer.entry(feed_json("0.6.0"));
  feed = check_with(dir.path() / "user", "u", feed_keys(), true, f.fetcher());
  EXPECT_EQ(f.count, 2);
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->app.version, "0.4.0");

  // Forced with a good document: it replaces the stored one.
  f.text = doc2;
  feed = check_with(dir.path() / "user", "u", feed_keys(), true, f.fetcher());
  ASSERT_TRUE(feed);
  EXPECT_EQ(feed->app.version, "0.5.0");

  // The stored document is verified again: other keys see nothing.
  EXPECT_FALSE(check_with(dir.path() / "user", "u", {}, false, f.fetcher()));
  EXPECT_EQ(f.count, 3);
}

TEST(CheckWith, WhenToFetch) {
  const auto& s = env().signer;
  const std::string doc = s.entry(feed_json("0.4.0"));
  struct Case {
    const char* name;
    std::optional<std::string> cache;
    bool fetches;
  };
  const int64_t t = now();
  const std::string token = vask_base::json_string(doc);
  const Case cases[] = {
      {"missing cache", std::nullopt, true},
      {"damaged cache", "{\"checked\":", true},
      {"cache of another shape", R"({"token":null})", true},
      {"checked an hour ago", R"({"checked":)" + std::to_string(t - 3600) + R"(,"token":)" + token + "}", false},
      {"checked over a day ago", R"({"checked":)" + std::to_string(t - 86'401) + R"(,"token":)" + token + "}", true},
      {"clock went back", R"({"checked":)" + std::to_string(t + 3600) + R"(,"token":)" + token + "}", true},
      {"cache as an array", "[" + std::to_string(t - 60) + "," + token + "]", false},
      // Far more than a day ago, though the distance doesn't fit in 64 bits.
      {"checked at the earliest time there is", R"({"checked":-9223372036854775808,"token":)" + token + "}", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    if (c.cache) testing::write_bytes(dir / "updates.json", *c.cache);
    Fetches f;
    f.text = doc;
    const auto feed = check_with(dir.path(), "u", feed_keys(), false, f.fetcher());
    EXPECT_EQ(f.count, c.fetches ? 1 : 0);
    EXPECT_TRUE(feed);
  }

  // A failed fetch also waits a day, and without a stored document gives nothing.
  TempDir dir;
  Fetches f;
  EXPECT_FALSE(check_with(dir.path(), "u", feed_keys(), false, f.fetcher()));
  EXPECT_FALSE(check_with(dir.path(), "u", feed_keys(), false, f.fetcher()));
  EXPECT_EQ(f.count, 1);
  EXPECT_EQ(testing::read_bytes(dir / "updates.json").find(R"(,"token":null})") != std::string::npos, true);
}

// A cache that can't be written costs the once-a-day limit, not the feed: the fetched
// document is given, and with no cache left behind the next call fetches again.
TEST(CheckWith, ACacheThatCantBeWritten) {
  TempDir dir;
  testing::write_bytes(dir / "taken", "a file where the folder would go");
  Fetches f;
  f.text = env().signer.entry(feed_json("0.4.0"));
  for (int call = 1; call <= 2; ++call) {
    const auto feed = check_with(dir.path() / "taken", "u", feed_keys(), false, f.fetcher());
    ASSERT_TRUE(feed);
    EXPECT_EQ(feed->app.version, "0.4.0");
    EXPECT_EQ(f.count, call);
  }
  EXPECT_EQ(testing::read_bytes(dir / "taken"), "a file where the folder would go");
}

// What a failed check names: the host and port, or the file; never a login in the address.
TEST(AskedOf, TheHostWithoutALogin) {
  const std::pair<const char*, const char*> cases[] = {
      {"https://downloads.example.test:8443/a/feed.json", "downloads.example.test:8443"},
      {"https://anna:s3cret@downloads.example.test:8443/a", "downloads.example.test:8443"},
      {"https://a@b:c@h?x=1", "h"},
      {"http://h#frag", "h"},
      {"file:///srv/feed.json", "/srv/feed.json"},
      {"h/feed.json", "h/feed.json"},
  };
  for (const auto& [url, want] : cases) EXPECT_EQ(asked_of(url), want) << url;
}

TEST(FeedUrlFor, EnvironmentFirst) {
  const LegacyFeed& settings = *env().config.legacy;
  ::unsetenv("VASK_UPDATE_TEST_FEED");
  EXPECT_EQ(feed_url_for(settings).url, settings.feed_url);
  EXPECT_FALSE(feed_url_for(settings).from_env);
  ::setenv("VASK_UPDATE_TEST_FEED", "file:///tmp/feed.json", 1);
  EXPECT_EQ(feed_url_for(settings).url, "file:///tmp/feed.json");
  EXPECT_TRUE(feed_url_for(settings).from_env);
  ::setenv("VASK_UPDATE_TEST_FEED", "", 1);
  EXPECT_EQ(feed_url_for(settings).url, "");
  EXPECT_TRUE(feed_url_for(settings).from_env);
  ::setenv("VASK_UPDATE_TEST_FEED", "\xff", 1);
  EXPECT_FALSE(feed_url_for(settings).from_env);
  ::unsetenv("VASK_UPDATE_TEST_FEED");
}

TEST(Fetch, FilesPathsAndHttp) {
  TempDir dir;
  testing::write_bytes(dir / "feed.json", "signed text");
  testing::write_bytes(dir / "bad.json", "\xff\xfe");
  EXPECT_EQ(fetch("file://" + (dir / "feed.json").string()), "signed text");
  EXPECT_EQ(fetch((dir / "feed.json").string()), "signed text");
  EXPECT_FALSE(fetch((dir / "bad.json").string()));
  EXPECT_FALSE(fetch((dir / "missing.json").string()));
  EXPECT_FALSE(fetch(""));
  {
    // A plain name is read from the working folder.
    const auto old = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    EXPECT_EQ(fetch("feed.json"), "signed text");
    std::filesystem::current_path(old);
  }

  testing::LoopbackServer server([](const testing::Request& r, testing::Conn& c) {
    if (r.target == "/ok") return c.write(testing::answer(200, "feed text"));
    if (r.target == "/big") return c.write(testing::answer(200, std::string(65'537, 'x')));
    if (r.target == "/limit") return c.write(testing::answer(200, std::string(65'536, 'x')));
    if (r.target == "/binary") return c.write(testing::answer(200, "\xff"));
    c.write(testing::answer(404, "not here"));
  });
  EXPECT_EQ(fetch(server.url("/ok")), "feed text");
  EXPECT_EQ(fetch(server.url("/limit"))->size(), 65'536u);
  EXPECT_FALSE(fetch(server.url("/big")));
  EXPECT_FALSE(fetch(server.url("/binary")));
  // A refusal is what the server said, not a feed that couldn't be had.
  try {
    fetch(server.url("/missing"));
    ADD_FAILURE() << "no error";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "the update feed answered 404 Not Found");
  }
  EXPECT_FALSE(fetch("http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x"));
  EXPECT_FALSE(fetch("gopher://127.0.0.1:" + std::to_string(server.port()) + "/ok"));  // http(s) only
}

TEST(ReleasedAt, ReleasedThenDate) {
  struct Case {
    std::optional<int64_t> released;
    std::string date;
    std::optional<int64_t> want;
  };
  const Case cases[] = {
      {0, "2024-05-07", 0},
      {std::nullopt, "1970-01-01", 0},
      {std::nullopt, "1970-01-02", 86'400},
      {std::nullopt, "2024-5-7", 1'715'040'000},
      {std::nullopt, "+2024-+05-+07", 1'715'040'000},
      {std::nullopt, "2024-02-30", 1'709'251'200},  // the same as 2024-03-01
      {std::nullopt, "2024-03-01", 1'709'251'200},
      {std::nullopt, "2000-02-29", 951'782'400},
      {std::nullopt, "1969-12-31", -86'400},
      {std::nullopt, "2024-13-01", std::nullopt},
      {std::nullopt, "2024-00-10", std::nullopt},
      {std::nullopt, "2024-05-32", std::nullopt},
      {std::nullopt, "2024-05-00", std::nullopt},
      {std::nullopt, "2024-05", std::nullopt},
      {std::nullopt, "2024-05-07T10:00:00Z", std::nullopt},
      {std::nullopt, "2024-05-07-1", std::nullopt},
      {std::nullopt, "2024- 5-07", std::nullopt},
      {std::nullopt, "", std::nullopt},
      {std::nullopt, "99999999999999999-01-01", std::nullopt},  // past the signed 64-bit seconds
  };
  for (const auto& c : cases) {
    AppRelease r;
    r.released = c.released;
    r.date = c.date;
    EXPECT_EQ(r.released_at(), c.want) << c.date;
  }
}

UpdateFile file(std::string url, std::string sha = std::string(64, 'a'), uint64_t size = 10) {
  return UpdateFile{std::move(url), std::move(sha), size};
}

TEST(FileFor, PlatformKeysAndFallback) {
  const std::string v = "0.4.0";
  const std::string good = site() + v + "/Tavelon.zip";
  const std::string universal = site() + v + "/Tavelon-universal.zip";
  struct Case {
    const char* name;
    std::map<std::string, UpdateFile> files;
    std::string platform;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"arm64 maps to aarch64", {{"macos-aarch64", file(good)}}, "macos-arm64", good},
      {"only universal", {{"macos-universal", file(universal)}}, "macos-arm64", universal},
      {"upper-case SHA-256 falls back",
       {{"macos-aarch64", file(good, std::string(64, 'A'))}, {"macos-universal", file(universal)}},
       "macos-arm64", universal},
      {"size 0 falls back", {{"macos-aarch64", file(good, std::string(64, 'a'), 0)}, {"macos-universal", file(universal)}},
       "macos-arm64", universal},
      {"off the site falls back",
       {{"macos-aarch64", file("https://elsewhere.example/0.4.0/x.zip")}, {"macos-universal", file(universal)}},
       "macos-arm64", universal},
      {"x86_64", {{"macos-x86_64", file(good)}}, "macos-x86_64", good},
      {"linux never falls back", {{"macos-universal", file(universal)}}, "linux-x64", std::nullopt},
      {"windows", {{"windows-x64", file(good)}}, "windows-x64", good},
      {"another key by name", {{"plan9", file(good)}}, "plan9", good},
      {"nothing acceptable", {{"macos-universal", file(universal, "short")}}, "macos-arm64", std::nullopt},
  };
  for (const auto& c : cases) {
    AppRelease r;
    r.version = v;
    r.files = c.files;
    const UpdateFile* f = r.file_for(c.platform);
    EXPECT_EQ(f ? std::optional<std::string>(f->url) : std::nullopt, c.want) << c.name;
  }
}

TEST(AllowedUrl, BelowTheVersionFolder) {
  struct Case {
    std::string url, version;
    bool allowed;
  };
  const Case cases[] = {
      {site() + "0.4.0/Tavelon.zip", "0.4.0", true},
      {site() + "0.4.0/", "0.4.0", false},  // equal to the prefix
      {site() + "0.4.0/sub/Tavelon.zip", "0.4.0", true},
      {site() + "0.4.0/a..b.dmg", "0.4.0", false},
      {site() + "0.4.0/../x.zip", "0.4.0", false},
      {site() + "0.4.1/Tavelon.zip", "0.4.0", false},
      {site() + "0.4.0Tavelon.zip", "0.4.0", false},
      {"https://elsewhere.example/download/0.4.0/x.zip", "0.4.0", false},
      {site() + "../0.4.0/x.zip", "../0.4.0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_url(c.url, c.version), c.allowed) << c.url;
}

// Addresses are compared after percent-decoding, step by step: what a server that decodes
// escapes would serve must lie in the release's folder too.
TEST(AllowedUrl, EncodedFormsAreDecodedFirst) {
  struct Case {
    std::string url;
    std::optional<std::string> why;  // none: allowed
  };
  const std::string dots = "its path has a \"..\" or \".\" step";
  const std::string separator = "its path has an encoded separator";
  const std::string escape = "it has a \"%\" without two hexadecimal digits";
  const std::string prefix = site() + "0.4.0/";
  const Case cases[] = {
      {prefix + "Tavelon.zip", std::nullopt},
      {prefix + "Tavelon%20Beta.zip", std::nullopt},
      {prefix + "%2e%2e/%2e%2e/x.zip", dots},
      {prefix + "%2E%2E/x.zip", dots},
      {prefix + ".%2e/x.zip", dots},
      {prefix + "%2e/x.zip", dots},
      {prefix + "./x.zip", dots},
      {prefix + "sub%2f..%2fx.zip", separator},
      {prefix + "sub%2F%2E%2E%2Fx.zip", separator},
      {prefix + "..%5cx.zip", separator},
      {prefix + "x%00.zip", separator},
      {prefix + "x%2.zip", escape},
      {prefix + "x%zz.zip", escape},
      {prefix + "x.zip%", escape},
      {prefix + "sub//x.zip", "its path has an empty step"},
      {site() + "%30.4.0/x.zip", "it is not written as below " + prefix},
      {"HTTP" + site().substr(site().find(':')) + "0.4.0/x.zip", "it is not written as below " + prefix},
      {"ftp" + site().substr(site().find(':')) + "0.4.0/x.zip", "it is not on " + site().substr(0, site().find("/download"))},
      {"https://elsewhere.example/download/0.4.0/x.zip", "it is not on " + site().substr(0, site().find("/download"))},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refused_address(c.url, "0.4.0"), c.why) << c.url;
    EXPECT_EQ(allowed_url(c.url, "0.4.0"), !c.why) << c.url;
  }
}

TEST(AsManifest, FieldByField) {
  AppRelease r;
  r.version = "0.4.0";
  r.url = "https://tavelon.app/download";
  r.notes = "Notes.";
  r.date = "1970-01-02";
  r.min_auto = "0.2.0";
  r.files["macos-aarch64"] = file(site() + "0.4.0/Tavelon.zip", std::string(64, 'd'), 99);
  const manifest::Manifest m = as_manifest(r, "stable", "macos-arm64");
  EXPECT_EQ(m.version, "0.4.0");
  EXPECT_EQ(m.date, 86'400);
  EXPECT_EQ(m.channel, "stable");
  EXPECT_EQ(m.platform, "macos-arm64");
  EXPECT_EQ(m.url, site() + "0.4.0/Tavelon.zip");
  EXPECT_EQ(m.size, 99u);
  EXPECT_EQ(m.sha256, std::string(64, 'd'));
  EXPECT_EQ(m.min_os, "");
  EXPECT_EQ(m.notes, "Notes.");
  EXPECT_EQ(m.min_auto, "0.2.0");

  AppRelease bare;
  bare.version = "0.4.0";
  bare.url = "https://tavelon.app/download";
  const manifest::Manifest b = as_manifest(bare, "internal", "linux-x64");
  EXPECT_EQ(b.url, bare.url);
  EXPECT_EQ(b.size, 0u);
  EXPECT_EQ(b.sha256, "");
  EXPECT_EQ(b.date, std::numeric_limits<int64_t>::max());
}

TEST(Compare, AppAndPacks) {
  Feed feed;
  feed.app.version = "0.4.0";
  feed.packs = {{"a", "1.1"}, {"b", "2.0"}, {"c", "1.0"}, {"offered-only", "9"}};
  const std::map<std::string, std::string> installed{{"a", "1.0"}, {"b", "2.0"}, {"c", "1.0.1"}, {"d", "0.1"}};
  const Available newer = compare(feed, "0.3.0", installed);
  ASSERT_TRUE(newer.app);
  EXPECT_EQ(newer.app->version, "0.4.0");
  EXPECT_EQ(newer.packs, (std::vector<PackUpdate>{{"a", "1.0", "1.1"}}));
  EXPECT_FALSE(compare(feed, "0.4.0", {}).app);
  EXPECT_FALSE(compare(feed, "0.4.0.0", {}).app);
}

TEST(FileName, StrictLastPart) {
  struct Case {
    std::string url;
    std::optional<std::string> name;
  };
  const Case cases[] = {
      {"https://h/d/0.4.0/app-0.4.0+1.dmg", "app-0.4.0+1.dmg"},
      {"Tavelon_1.zip", "Tavelon_1.zip"},
      {"https://h/d/.hidden", std::nullopt},
      {"https://h/d/", std::nullopt},
      {"https://h/d/a b.dmg", std::nullopt},
      {"https://h/d/x.dmg?y=1", std::nullopt},
      {"https://h/d/%2e%2e", std::nullopt},
      {"https://h/d/..", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(file_name(c.url), c.name) << c.url;
}

struct Staging : ::testing::Test {
  TempDir user;
  std::string content = "the release archive bytes";
  std::string sha = [this] {
    internal::Sha256 s;
    s.update(content.data(), content.size());
    return s.hex_digest();
  }();
  std::string url = site() + "0.4.0/Tavelon.zip";
  UpdateFile good{url, sha, content.size()};
  std::vector<std::pair<uint64_t, uint64_t>> progress;

  void SetUp() override {
    env().server.clear_requests();
    env().server.set_handler([this](const testing::Request& r, testing::Conn& c) {
      if (r.target == "/download/0.4.0/Tavelon.zip") return c.write(testing::answer(200, content));
      if (r.target == "/download/0.4.0/short.zip") return c.write(testing::answer(200, content.substr(0, 5)));
      c.write(testing::answer(404, ""));
    });
  }
  // The server outlives the fixture: a later request must not reach this one's members.
  void TearDown() override {
    env().server.set_handler([](const testing::Request&, testing::Conn& c) { c.write(testing::answer(404, "")); });
  }
  std::filesystem::path dl(std::string_view version, const UpdateFile& f) {
    return download_file(user.path(), version, f, [this](uint64_t a, uint64_t b) { progress.emplace_back(a, b); });
  }
  std::string failure(std::string_view version, const UpdateFile& f) {
    try {
      dl(version, f);
    } catch (const vask_base::Error& e) {
      return e.display();
    }
    return "(no failure)";
  }
};

TEST_F(Staging, DownloadsVerifiesAndPrunes) {
  const auto updates = user.path() / "updates";
  std::filesystem::create_directories(updates / "0.3.9");
  std::filesystem::create_directories(updates / "packs");
  testing::write_bytes(updates / "pending.json", "{}");

  EXPECT_EQ(staging_dir(user.path(), "0.4.0"), updates / "0.4.0");
  EXPECT_FALSE(staged_file(user.path(), "0.4.0", good));
  const auto path = dl("0.4.0", good);
  EXPECT_EQ(path, updates / "0.4.0" / "Tavelon.zip");
  EXPECT_EQ(testing::read_bytes(path), content);
  EXPECT_FALSE(std::filesystem::exists(updates / "0.4.0" / "Tavelon.zip.part"));
  EXPECT_FALSE(std::filesystem::exists(updates / "0.3.9"));
  EXPECT_TRUE(std::filesystem::exists(updates / "packs"));
  EXPECT_TRUE(std::filesystem::exists(updates / "pending.json"));
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back(), (std::pair<uint64_t, uint64_t>(content.size(), content.size())));

  // Already staged: one progress report, nothing fetched.
  EXPECT_EQ(staged_file(user.path(), "0.4.0", good), path);
  manifest::Manifest m;
  m.version = "0.4.0";
  m.url = url;
  m.sha256 = sha;
  m.size = content.size();
  EXPECT_EQ(staged_release(user.path(), m), path);
  progress.clear();
  env().server.clear_requests();
  EXPECT_EQ(download_release(user.path(), m, [this](uint64_t a, uint64_t b) { progress.emplace_back(a, b); }), path);
  EXPECT_EQ(progress, (std::vector<std::pair<uint64_t, uint64_t>>{{content.size(), content.size()}}));
  EXPECT_TRUE(env().server.requests().empty());

  // A staged file whose length or digest differs isn't reported (nor deleted).
  EXPECT_FALSE(staged_file(user.path(), "0.4.0", UpdateFile{url, sha, content.size() + 1}));
  EXPECT_FALSE(staged_file(user.path(), "0.4.0", UpdateFile{url, std::string(64, '0'), content.size()}));
  EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(Staging, FingerprintMismatchDeletesThePart) {
  const UpdateFile wrong{url, std::string(64, '0'), content.size()};
  EXPECT_EQ(failure("0.4.0", wrong),
            "The download doesn't match the update feed's fingerprint (SHA-256), so it was deleted. Nothing was "
            "installed.");
  EXPECT_TRUE(std::filesystem::is_directory(user.path() / "updates" / "0.4.0"));
  EXPECT_FALSE(std::filesystem::exists(user.path() / "updates" / "0.4.0" / "Tavelon.zip.part"));
  EXPECT_FALSE(std::filesystem::exists(user.path() / "updates" / "0.4.0" / "Tavelon.zip"));
}

TEST_F(Staging, FailureMessages) {
  const auto partial = user.path() / "updates" / "0.4.0" / "short.zip.part";
  EXPECT_EQ(failure("0.4.0", UpdateFile{site() + "0.4.0/short.zip", sha, content.size()}),
            "The download stopped at 5 of " + std::to_string(content.size()) +
                " bytes. It carries on from there next time.");
  EXPECT_EQ(std::filesystem::file_size(partial), 5u);
  EXPECT_EQ(failure("0.4.0", UpdateFile{site() + "0.4.0/missing.zip", sha, 3}), "The download server answered 404.");
  EXPECT_EQ(failure("0.4.0", UpdateFile{url, sha, 4}), "The download is bigger than the update feed says. It was deleted.");
  EXPECT_EQ(failure("0.4.0", UpdateFile{site() + "0.4.0/", sha, 4}), "The update's file name isn't one Tavelon accepts.");
  EXPECT_EQ(failure("0.4.0", UpdateFile{"http://127.0.0.1:" + std::to_string(testing::closed_port()) + "/x.zip", sha, 4})
                .rfind("Couldn't download the update: ", 0),
            0u);
  // A version is one folder name inside the updates folder, never a path of its own.
  for (const char* v : {"/tmp/elsewhere", "0.4/../..", "..", "."})
    EXPECT_EQ(failure(v, good), "The update's version isn't one Tavelon accepts.") << v;
  EXPECT_FALSE(staged_file(user.path(), "/tmp", good));
}

// What stands in the staging folder decides the message: each is the sentence for that
// failure, with the folder's or the partial file's path where it names one.
TEST_F(Staging, FailuresOfTheStagingFolder) {
  const auto dir = user.path() / "updates" / "0.4.0";
  env().server.set_handler([this](const testing::Request& r, testing::Conn& c) {
    // The server's file is shorter now than the part already held.
    if (r.header("range")) return c.write(testing::answer(416, ""));
    c.write(testing::answer(200, content));
  });
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string want;
    bool part_left;
  };
  const Case cases[] = {
      {"the updates folder is a file", [&] { testing::write_bytes(user / "updates", "x"); },
       "Couldn't make " + dir.string() + ": Not a directory (os error 20)", false},
      // Plain files in the updates folder outlive a prune, one named after the version too.
      {"the staging folder is a file",
       [&] {
         std::filesystem::create_directories(user / "updates");
         testing::write_bytes(dir, "x");
       },
       "Couldn't make " + dir.string() + ": File exists (os error 17)", false},
      {"the partial name is a folder", [&] { std::filesystem::create_directories(dir / "Tavelon.zip.part"); },
       "Couldn't write " + (dir / "Tavelon.zip.part").string() + ": Is a directory (os error 21)", true},
      {"a refused range",
       [&] {
         std::filesystem::create_directories(dir);
         testing::write_bytes(dir / "Tavelon.zip.part", "the r");
       },
       "The download didn't match the server's file. Try again.", false},
      {"the file's own name is a folder", [&] { std::filesystem::create_directories(dir / "Tavelon.zip" / "x"); },
       "Is a directory (os error 21)", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(user.path() / "updates");
    c.arrange();
    EXPECT_EQ(failure("0.4.0", good), c.want);
    EXPECT_EQ(std::filesystem::exists(dir / "Tavelon.zip.part"), c.part_left);
  }
}

// A user folder whose name isn't UTF-8 is named as text, each ill-formed byte one U+FFFD.
TEST_F(Staging, AFolderThatIsntUtf8IsShownAsText) {
  const auto odd = user.path() / "u\xe9";
  const std::string shown = (user.path() / "u\uFFFD/updates/0.4.0").string();
  struct Case {
    std::function<void()> arrange;
    std::string want;
  };
  const Case cases[] = {
      {[&] { testing::write_bytes(odd, "x"); }, "Couldn't make " + shown + ": Not a directory (os error 20)"},
      {[&] { std::filesystem::create_directories(odd / "updates/0.4.0/Tavelon.zip.part"); },
       "Couldn't write " + shown + "/Tavelon.zip.part: Is a directory (os error 21)"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove_all(odd);
    c.arrange();
    std::string message = "(no error)";
    try {
      download_file(odd, "0.4.0", good, nullptr);
    } catch (const vask_base::Error& e) {
      message = e.display();
    }
    EXPECT_EQ(message, c.want);
  }
}

// A part left by an earlier try is carried on from: the counts passed on include the bytes
// already held, and the finished file is the whole release.
TEST_F(Staging, AResumedDownloadCountsThePartAlreadyHeld) {
  const auto dir = user.path() / "updates" / "0.4.0";
  std::filesystem::create_directories(dir);
  testing::write_bytes(dir / "Tavelon.zip.part", content.substr(0, 5));
  env().server.set_handler([this](const testing::Request& r, testing::Conn& c) {
    if (r.header("range") == "bytes=5-") return c.write(testing::answer(206, content.substr(5)));
    c.write(testing::answer(500, ""));
  });
  EXPECT_EQ(testing::read_bytes(dl("0.4.0", good)), content);
  ASSERT_FALSE(progress.empty());
  for (const auto& [held, size] : progress) {
    EXPECT_GT(held, 5u);
    EXPECT_EQ(size, content.size());
  }
  EXPECT_EQ(progress.back().first, content.size());
}

TEST_F(Staging, ReleaseOffTheSiteIsRefused) {
  manifest::Manifest m;
  m.version = "0.4.0";
  m.url = "https://elsewhere.example/download/0.4.0/Tavelon.zip";
  m.sha256 = sha;
  m.size = content.size();
  std::filesystem::create_directories(user.path() / "updates" / "0.3.9");
  try {
    download_release(user.path(), m, {});
    ADD_FAILURE() << "downloaded";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "The update's file isn't on downloads.example.test:8443, so it wasn't downloaded.");
  }
  EXPECT_TRUE(std::filesystem::exists(user.path() / "updates" / "0.3.9"));  // nothing pruned
  EXPECT_FALSE(std::filesystem::exists(user.path() / "updates" / "0.4.0"));
  EXPECT_TRUE(env().server.requests().empty());
}

// Every operation that stages, downloads or judges an address needs the installed
// configuration, whatever its arguments hold: without one the program stops with the reason.
TEST(LegacyDeathTest, WithoutAnInstalledConfig) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const std::filesystem::path user = "/nonexistent-user-folder";
  AppRelease bare;
  bare.version = "0.4.0";
  bare.url = "u";
  const UpdateFile nameless{"https://h/d/", std::string(64, 'a'), 1};
  manifest::Manifest release;
  release.version = "0.4.0";
  release.url = nameless.url;
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"allowed_url", [] { (void)allowed_url("https://h/d/0.4.0/x.zip", "0.4.0"); }},
      {"file_for", [&] { (void)bare.file_for("macos-arm64"); }},
      {"as_manifest", [&] { (void)as_manifest(bare, "stable", "linux-x64"); }},
      {"staging_dir", [&] { (void)staging_dir(user, "0.4.0"); }},
      {"staged_file", [&] { (void)staged_file(user, "0.4.0", nameless); }},
      {"staged_release", [&] { (void)staged_release(user, release); }},
      {"prune", [&] { prune(user, "0.4.0"); }},
      {"download_file", [&] { (void)download_file(user, "0.4.0", nameless, {}); }},
      {"download_release", [&] { (void)download_release(user, release, {}); }},
  };
  for (const auto& [name, call] : calls)
    EXPECT_DEATH(call(), "vask-update: no update config is installed\\.") << name;
}

}  // namespace
}  // namespace vask_update::legacy
