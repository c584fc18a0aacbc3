/*
 * Checks load_config on real files: the shipped file alone, a user file laid over it and files
 * that must be refused. Whole ConfigFile records and full error texts are compared, so a changed
 * default, merge rule or wording shows up here. The last test starts the probe program as a child
 * process and hands it folders and a feed address through environment variables, which takes the
 * configuration as far as a signed feed fetched over HTTPS. What the tests write goes into
 * temporary folders; the shipped file in the source tree is only read.
 */
#include "vask/update/config_file.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>

#include "vask/base/error.hpp"
#include "vask/update/internal/test_support.hpp"

extern char** environ;

namespace vask_update {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_bytes;

const fs::path kShipped = fs::path(VASK_SOURCE_DIR) / kConfigFile;

// Two digits per byte, zero-padded, so 32 bytes give the 64 lower-case characters that
// `public_key` must have: the byte 0x0a becomes "0a", not "a".
std::string hex(const std::array<uint8_t, 32>& key) {
  std::string out;
  for (uint8_t b : key) out += fmt::format("{:02x}", b);
  return out;
}

// A call that succeeds gives "(no error)", which matches none of the expected texts. Exceptions of
// other types pass through and fail the test.
std::string error_of(const auto& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

// The values the program had built in before they moved into the shipped file; the older
// feed's "k1" had a made-up key whose private half no one holds, so the file lists it without.
TEST(ConfigFile, TheShippedFileHoldsTheProgramsValues) {
  // No user path is given, so the values seen are those of the shipped file and nothing else.
  const ConfigFile c = load_config(kShipped, std::nullopt);
  EXPECT_EQ(c.download_site, "https://tavelon.app/download/");
  EXPECT_EQ(c.download_page, "https://tavelon.app/download");
  EXPECT_EQ(c.servers, std::vector<std::string>{"https://tavelon.app"});
  EXPECT_TRUE(c.keys.empty());
  EXPECT_TRUE(c.unpublished.empty());
  EXPECT_EQ(c.older_feed_url, "https://tavelon.app/updates.json");
  EXPECT_TRUE(c.older_keys.empty());
  EXPECT_EQ(c.older_unpublished, std::vector<std::string>{"k1"});
}

TEST(ConfigFile, AUserFileReplacesFeedsAndKeysOnly) {
  const testing::Signer signer("mirror key");
  const std::string key = hex(signer.public_key());
  // Each case starts from these values and states just its difference, so fields that the user
  // file must leave alone are compared as well.
  const ConfigFile shipped = load_config(kShipped, std::nullopt);
  struct Case {
    const char* name;
    std::string text;
    std::function<void(ConfigFile&)> change;  // from the shipped values
  };
  const Case cases[] = {
      {"empty: the shipped values", "", [](ConfigFile&) {}},
      {"servers", "servers = [\"https://mirror.example\"]\n",
       [](ConfigFile& c) { c.servers = {"https://mirror.example"}; }},
      {"signed-feed keys", "keys = [{ id = \"m1\", public_key = \"" + key + "\" }, { id = \"m2\" }]\n",
       [&](ConfigFile& c) {
         // One array feeds two lists: an entry with a `public_key` becomes a key, and one with an
         // `id` alone is listed as unpublished.
         c.keys = {Key{"m1", signer.public_key()}};
         c.unpublished = {"m2"};
       }},
      {"the older feed's address alone", "[older_feed]\nurl = \"https://mirror.example/updates.json\"\n",
       [](ConfigFile& c) { c.older_feed_url = "https://mirror.example/updates.json"; }},
      {"the older feed's keys", "[older_feed]\nkeys = [{ id = \"m1\", public_key = \"" + key + "\" }]\n",
       [&](ConfigFile& c) {
         c.older_keys = {Key{"m1", signer.public_key()}};
         // The user's array replaces the shipped one instead of adding to it, so the shipped "k1"
         // disappears while the older feed's address stays.
         c.older_unpublished = {};
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_bytes(dir / "update.toml", c.text);
    ConfigFile want = shipped;
    c.change(want);
    EXPECT_EQ(load_config(kShipped, dir / "update.toml"), want) << c.name;
  }
  // A user folder without the file: the shipped values.
  TempDir none;
  EXPECT_EQ(load_config(kShipped, none / "update.toml"), shipped);
}

TEST(ConfigFile, Refusals) {
  struct Case {
    const char* name;
    std::string text;
    // True loads the text as the user file over the shipped one; false loads it as the shipped
    // file itself, which has more fields and must be complete.
    bool user;
    std::string error;  // after "reading <file>: "
  };
  const std::string key_error = "the `public_key` of key \"x\" must be 64 lower-case hexadecimal characters (32 bytes)";
  const Case cases[] = {
      {"the download site from a user file", "download_site = \"https://mirror.example/\"\n", true,
       "unknown field `download_site`, expected one of `servers`, `keys`, `older_feed` at line 1 column 13"},
      {"a short key", "keys = [{ id = \"x\", public_key = \"abcd\" }]\n", true, key_error},
      {"an upper-case key", "keys = [{ id = \"x\", public_key = \"" + std::string(64, 'A') + "\" }]\n", true,
       key_error},
      {"an empty id", "keys = [{ id = \"\" }]\n", true, "a key has an empty `id`"},
      {"a server without scheme", "servers = [\"mirror.example\"]\n", true,
       "`servers` must be a full address (scheme://host/...), not \"mirror.example\""},
      {"a shipped file without keys",
       "download_site = \"https://a.example/d/\"\ndownload_page = \"https://a.example/d\"\nservers = []\n"
       "[older_feed]\nurl = \"https://a.example/u.json\"\n",
       false, "missing field `keys` at line 5 column 33"},
      {"a site without its final slash",
       "download_site = \"https://a.example/d\"\ndownload_page = \"https://a.example/d\"\nservers = []\nkeys = []\n"
       "[older_feed]\nurl = \"https://a.example/u.json\"\n",
       false, "`download_site` must end with \"/\""},
      // Read as text, as every other settings file: not a TOML mistake.
      {"a user file that isn't UTF-8", "servers = [\"https://caf\xe9.example/\"]\n", true,
       "stream did not contain valid UTF-8"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    write_bytes(dir / "update.toml", c.text);
    const std::string got = error_of([&] {
      if (c.user) load_config(kShipped, dir / "update.toml");
      else load_config(dir / "update.toml", std::nullopt);
    });
    // The prefix must name the file at fault, so that a mistake in the user's file isn't put down
    // to the shipped one.
    EXPECT_EQ(got, "reading " + (dir / "update.toml").string() + ": " + c.error) << c.name;
  }
  TempDir empty;
  // A missing shipped file is an error, unlike a missing user file. The search is tied to position
  // 0, so "(no error)" can't match.
  EXPECT_EQ(error_of([&] { load_config(empty / "update.toml", std::nullopt); }).rfind("reading ", 0), 0u);
}

// Runs the probe program with extra environment variables; what it printed.
std::string probe(const std::vector<std::string>& args, const std::vector<std::string>& env) {
  std::vector<std::string> env_s;
  for (char** e = environ; *e; ++e) {
    const std::string_view v(*e);
    // Settings of whoever runs the tests are dropped here, so they can't change what the probe
    // reads.
    if (!v.starts_with("CORVEL_") && !v.starts_with("VASK_UPDATE_")) env_s.emplace_back(v);
  }
  // Added after the filter, because the test's own variables carry the same two prefixes and would
  // be dropped by it.
  env_s.insert(env_s.end(), env.begin(), env.end());
  std::vector<std::string> argv = {VASK_UPDATE_PROBE};
  argv.insert(argv.end(), args.begin(), args.end());
  return testing::run_program(argv, env_s);
}

// Tavelon's own configuration, read from the files, with an operator's key in the user
// folder: a feed signed with that key, served over HTTPS on loopback, verifies end to end;
// without the user's file, the same feed is refused naming the key.
TEST(ConfigFile, AUserKeyVerifiesAFeedEndToEndOverLoopbackHttps) {
  TempDir dir;
  const auto tls = testing::make_test_ca(dir.path());
  const testing::Signer mirror("operator's mirror key");
  const std::string zip = "https://tavelon.app/download/0.9.0/Tavelon.zip";
  // The `kid` inside the signed text must equal the `id` written to the user's file further down;
  // the refusal text quotes it.
  const std::string feed = mirror.entry(
      R"({"kid":"mirror","v":1,"kind":"feed","iat":1,"app":{"version":"0.9.0","url":"https://tavelon.app/download",)"
      R"("files":{"macos-aarch64":{"url":")" + zip + R"(","sha256":")" + std::string(64, 'e') + R"(","size":10}}}})");
  testing::LoopbackServer server(
      [feed](const testing::Request& r, testing::Conn& c) {
        c.write(r.target == "/updates.json" ? testing::answer(200, feed) : testing::answer(404, ""));
      },
      tls);
  fs::create_directories(dir / "user");
  // The home variable must stay first: the plain HTTP run below takes it as env[0].
  const std::vector<std::string> env = {std::string("VASK_UPDATE_PROBE_HOME=") + VASK_SOURCE_DIR,
                                        "CORVEL_USER_DIR=" + (dir / "user").string(),
                                        "CORVEL_UPDATE_FEED=" + server.url("/updates.json")};
  // The user folder exists but is still empty. This run has to come first, before a good check
  // leaves a feed in that folder's cache.
  EXPECT_EQ(probe({"check", tls.ca.string()}, env),
            "Couldn't check for updates: the feed is signed with key \"mirror\", which is not configured.\n");
  write_bytes(dir / "user/update.toml",
              "[older_feed]\nkeys = [{ id = \"mirror\", public_key = \"" + hex(mirror.public_key()) + "\" }]\n");
  // Nothing but the user's file has changed since the refused run, so the key in it is what makes
  // the difference.
  EXPECT_EQ(probe({"check", tls.ca.string()}, env), "offered 0.9.0\n");
  // Over plain HTTP the feed isn't reached at all: the server speaks only TLS. (A fresh user
  // folder: the last good feed is kept in the check cache.)
  fs::create_directories(dir / "fresh");
  // The key goes along, so the failure below can come only from the connection and not from a
  // missing key.
  fs::copy_file(dir / "user/update.toml", dir / "fresh/update.toml");
  const std::vector<std::string> plain = {
      env[0], "CORVEL_USER_DIR=" + (dir / "fresh").string(),
      "CORVEL_UPDATE_FEED=http://127.0.0.1:" + std::to_string(server.port()) + "/updates.json"};
  EXPECT_EQ(probe({"check", tls.ca.string()}, plain),
            "Couldn't check for updates (couldn't reach 127.0.0.1:" + std::to_string(server.port()) +
                "). Check the internet connection and try again.\n");
}

}  // namespace
}  // namespace vask_update
