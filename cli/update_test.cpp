// The update commands: the installer and the settings run as the built program (Tavelon's own
// configuration); the checks and downloads run in this process against a loopback feed signed
// with the update library's test keys.
#include "cli/update.hpp"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

#include "cli/test_support.hpp"
#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/update/internal/test_support.hpp"
#include "vask/update/testing/bundles.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using UpdateTempDir = vask_update::testing::TempDir;
using namespace vask_update::testing::bundles;

// Sets a variable, or removes it when given no value, for as long as the object lives. The
// environment belongs to the whole process, so objects for the same name must end in the reverse
// order of their making.
class Env {
 public:
  Env(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. A
    // variable that wasn't set leaves old_ empty, which is different from one set to an empty
    // string.
    if (const char* old = ::getenv(name_.c_str())) old_ = old;
    if (value) ::setenv(name_.c_str(), value->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }
  // A variable that didn't exist before is removed again, not left behind as an empty one.
  ~Env() {
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

// [SECTION] The installer and the settings, as the program runs them

struct Installer : ::testing::Test {
  // Must stay the first member: the paths below are built from it, and members are initialised in
  // the order they are declared.
  UpdateTempDir dir;
  fs::path data = dir / "data";
  fs::path target = dir / "X" / "Tavelon.app";
  // The same layout a real download leaves, updates/<version>/Tavelon-<version>.zip;
  // DownloadAndApply expects this path too.
  fs::path staged = data / "updates" / "0.4.0" / "Tavelon-0.4.0.zip";

  // Two bundles with the same name and identifier: 0.3.0 is the installed one, and 0.4.0 is built
  // in a folder apart and zipped. Zipping the parent folder puts Tavelon.app at the top of the
  // archive.
  void SetUp() override {
    write_bundle(target, "app.tavelon", "0.3.0");
    write_bundle(dir / "src" / "Tavelon.app", "app.tavelon", "0.4.0");
    fs::create_directories(staged.parent_path());
    zip_tree(dir / "src", staged);
  }
  // Runs the program as a separate process. CORVEL_USER_DIR is added to whatever the test passes,
  // so notes, logs and settings land under the temporary folder. Another exe can be given to run a
  // copy that lies inside the bundle.
  testing::Run corvel(const std::vector<std::string>& args, const std::string& exe = CORVEL_EXE,
                      std::vector<std::string> env = {}) {
    env.push_back("CORVEL_USER_DIR=" + data.string());
    return testing::spawn(exe, args, dir.path(), env);
  }
  // The order matters to the callers: the target has to stay last, because tests change it through
  // args.back(), and --staged with its path has to stay at positions 2 and 3, which
  // GrammarOfSelfUpdate cuts out.
  std::vector<std::string> apply_args(const std::string& digest) const {
    return {"self-update", "apply", "--staged", staged.string(), "--sha256", digest, "--version", "0.4.0",
            "--from", "0.3.0", "--target", target.string()};
  }
};

// The digest is taken from the archive itself, so the install goes through. Besides the message,
// the test looks at the three traces it leaves: the old bundle beside the new one, the pending
// note and the log.
TEST_F(Installer, SelfUpdateApplyInstalls) {
  const auto r = corvel(apply_args(sha256_hex(staged)));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "self-update: Installed 0.4.0. It starts next time Tavelon opens.\n");
  EXPECT_TRUE(fs::is_directory(dir / "X" / "Tavelon.app.previous"));
  // A null in "failed" is what marks success. "from" holds the version that was replaced; in the
  // failure notes of the tests below it is empty.
  EXPECT_EQ(testing::slurp(data / "updates" / "pending.json"),
            R"({"version":"0.4.0","from":"0.3.0","failed":null,"notes":""})");
  EXPECT_NE(testing::slurp(data / "logs" / "app.log").find("self-update: Installed 0.4.0."), std::string::npos);
}

// A target typed with a trailing separator (as a shell completes a folder) names the same
// bundle: it is kept, swapped and recorded as without it.
TEST_F(Installer, ATargetWithATrailingSeparatorIsTheSameBundle) {
  // A std::filesystem path ending in "/" has an empty file name, and one ending in "/." has the
  // file name ".". A neighbour such as Tavelon.app.previous can't be named from either without
  // cleaning the path first.
  for (const std::string tail : {"/", "/."}) {
    SCOPED_TRACE(tail);
    auto args = apply_args(sha256_hex(staged));
    args.back() += tail;
    const auto r = corvel(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "self-update: Installed 0.4.0. It starts next time Tavelon opens.\n");
    EXPECT_TRUE(fs::is_directory(dir / "X" / "Tavelon.app.previous"));
    // Undo the install for the next round: the old bundle back in place, the archive again.
    fs::remove_all(target);
    // The new bundle has to be gone before this, since a directory can't be renamed onto one that
    // isn't empty.
    fs::rename(dir / "X" / "Tavelon.app.previous", target);
    // The zip itself has to survive a round, as apply_args hashes it again at the start of the
    // next.
    fs::remove_all(data / "updates" / "0.4.0" / "Tavelon-0.4.0.unpacked");
  }
}

// A path that isn't UTF-8 is named as text: the failure note stays JSON the desktop program
// reads back, and the message says U+FFFD where the byte was.
TEST_F(Installer, AFailureNamingAPathThatIsntTextIsNotedAsText) {
  auto args = apply_args(sha256_hex(staged));
  // The literal is split because a hex escape takes as many hex digits as follow: the "e" of
  // "elon" would otherwise be read as part of \xff.
  args.back() = (dir / "X" / "Tav\xff" "elon.app").string();
  const auto r = corvel(args);
  // The one bad byte becomes one U+FFFD, and the same sentence is expected both on standard output
  // and in the note.
  const std::string why = (dir / "X").string() + "/Tav\uFFFDelon.app isn't a Tavelon application bundle, so nothing was changed.";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "self-update failed: " + why + "\n");
  EXPECT_EQ(testing::slurp(data / "updates" / "pending.json"),
            R"({"version":"0.4.0","from":"","failed":")" + why + R"(","notes":""})");
}

// The digest has the right form but isn't the archive's, so the installer refuses the file. With
// --relaunch the app must come back even so, in the version that was in place.
TEST_F(Installer, FailureIsNotedAndTheAppStartsWithOnlyItsVariables) {
  auto args = apply_args(std::string(64, '0'));
  args.push_back("--relaunch");
  // One variable that must reach the app, CORVEL_HOME, and two that must not. CORVEL_USER_DIR is
  // added by corvel() and has to get through as well.
  const auto r = corvel(args, CORVEL_EXE,
                        {"CORVEL_API_KEY=secret", "CORVEL_HOME=" + dir.path().string(), "CORVEL_OTHER=x"});
  const std::string why = "The downloaded update changed since it was checked, so it wasn't installed.";
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "self-update failed: " + why + "\n");
  EXPECT_EQ(r.err, "error: " + why + "\n");
  EXPECT_EQ(testing::slurp(data / "updates" / "pending.json"),
            R"({"version":"0.4.0","from":"","failed":")" + why + R"(","notes":""})");
  // The version in place (0.3.0) was started again, with the allowed variables alone.
  const fs::path launched = data / "launched-0.3.0.env";
  // The app starts on its own and may write this file after the command has returned, hence the
  // wait: 600 rounds of 50 ms, so up to 30 seconds. The version in the file name shows which
  // bundle was started.
  for (int i = 0; i < 600 && !fs::exists(launched); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const std::string env = testing::slurp(launched);
  // The newline at the end makes this match the whole value, not the beginning of a longer one.
  // The two forbidden variables are searched by name alone, so they would be found with any value.
  EXPECT_NE(env.find("CORVEL_USER_DIR=" + data.string() + "\n"), std::string::npos) << env;
  EXPECT_NE(env.find("CORVEL_HOME=" + dir.path().string() + "\n"), std::string::npos) << env;
  EXPECT_EQ(env.find("CORVEL_API_KEY"), std::string::npos) << env;
  EXPECT_EQ(env.find("CORVEL_OTHER"), std::string::npos) << env;
}

// Status 2 means the command line was wrong, as opposed to 1 for a command that ran and failed.
TEST_F(Installer, GrammarOfSelfUpdate) {
  auto no_staged = apply_args(sha256_hex(staged));
  // Removes "--staged" and its path together, so what remains is well formed and lacks just the
  // required option.
  no_staged.erase(no_staged.begin() + 2, no_staged.begin() + 4);
  EXPECT_EQ(corvel(no_staged).status, 2);
  EXPECT_EQ(corvel({"self-update"}).status, 2);
  const auto help = corvel({"--help"});
  // The general help leaves self-update out, while its own help below still works and lists
  // rollback.
  EXPECT_EQ(help.out.find("self-update"), std::string::npos);
  const auto own = corvel({"self-update", "--help"});
  EXPECT_EQ(own.status, 0);
  EXPECT_NE(own.out.find("rollback"), std::string::npos) << own.out;
}

// Three cases in turn: inside a bundle with no earlier version, inside one that has it, and
// outside any bundle. The first two use different spellings of the command, which end in the same
// handler.
TEST_F(Installer, RollbackFromInsideTheBundle) {
  // This program copied into the bundle finds the bundle it runs from.
  const fs::path exe = target / "Contents" / "MacOS" / "corvel";
  fs::copy_file(CORVEL_EXE, exe);
  auto r = corvel({"update", "rollback"}, exe.string());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: There's no previous version to go back to.\n");

  write_bundle(dir / "X" / "Tavelon.app.previous", "app.tavelon", "0.2.0");
  r = corvel({"self-update", "rollback"}, exe.string());
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Back on 0.2.0.\n");
  // After going back, "version" is the one that was left, 0.3.0, and "from" the one now in place,
  // 0.2.0. "failed" carries the reason although the rollback itself succeeded.
  EXPECT_EQ(testing::slurp(data / "updates" / "pending.json"),
            R"({"version":"0.3.0","from":"0.2.0","failed":"You went back from version 0.3.0.","notes":""})");

  r = corvel({"update", "rollback"});  // the build tree's program is in no bundle
  EXPECT_EQ(r.err, "error: This copy of Tavelon isn't an installed app.\n");
}

// Starts from an empty user folder, so the first output shows the defaults.
TEST_F(Installer, SettingsShowAndChange) {
  auto r = corvel({"update", "settings"});
  EXPECT_EQ(r.out,
            "Check for updates automatically: on\nDownload updates in the background: on\n"
            "Install downloaded updates when Tavelon quits: off\n");
  // Showing the settings must not write them.
  EXPECT_FALSE(fs::exists(data / "update-settings.json"));
  // --auto-download is left out on purpose: it has to keep its default of true while the other two
  // change.
  r = corvel({"update", "settings", "--install-on-quit", "true", "--auto-check", "false", "--json"});
  EXPECT_EQ(r.out, "{\"auto_check\":false,\"auto_download\":true,\"install_on_quit\":true}\n");
  // A second process prints the same, which proves the change was saved and not just echoed.
  EXPECT_EQ(corvel({"update", "settings", "--json"}).out, r.out);
  EXPECT_EQ(corvel({"update", "settings", "--auto-check", "yes"}).status, 2);
}

TEST_F(Installer, FailedCheckIsAnError) {
  // Tavelon's own feed key can't have signed this feed: the check fails, never "up to date".
  write_text(dir / "feed.json", "not a signed feed");
  // The feed is given as a plain file path, so the test needs no server.
  const auto r = corvel({"update", "check"}, CORVEL_EXE, {"CORVEL_UPDATE_FEED=" + (dir / "feed.json").string()});
  EXPECT_EQ(r.status, 1);
  // Nothing on standard output, so a script that reads it can't mistake the failure for a plan.
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "error: Couldn't check for updates: the feed is not signed.\n");
}

// Feeds on 127.0.0.1 as an operator serves them, checked by the program with Tavelon's own
// configuration and an operator's key "op" in the user folder: each way a check fails has its
// own sentence and status 1; only a feed that isn't reached blames the connection.
TEST_F(Installer, CheckMessagesSayWhatFailed) {
  // The user folder will list op's public key and not the stranger's. Signing with one and
  // claiming the other's id gives the forged case.
  const vask_update::testing::Signer op("operator key"), stranger("someone else");
  std::string hex;
  // Two digits per byte, with the leading zero kept: a byte of 10 is written "0a".
  for (uint8_t b : op.public_key()) hex += fmt::format("{:02x}", b);
  write_text(data / "update.toml", "[older_feed]\nkeys = [{ id = \"op\", public_key = \"" + hex + "\" }]\n");
  const std::string site = "https://tavelon.app/download/";
  // The size of 2000000 is what reads "2.0 MB" in the last case. The made-up digest does no harm,
  // as a check doesn't download the archive.
  auto app = [&](const std::string& url) {
    return R"({"version":"0.9.0","url":"https://tavelon.app/download","files":{"macos-aarch64":{"url":")" + url +
           R"(","sha256":")" + std::string(64, 'e') + R"(","size":2000000}}})";
  };
  // The signer and the key id are separate arguments so that they can disagree: a stranger
  // claiming "op" fails on the signature, and one claiming "k1" fails because no such key is
  // configured.
  auto feed = [&](const vask_update::testing::Signer& by, const std::string& kid, const std::string& release) {
    return by.entry(R"({"kid":")" + kid + R"(","v":1,"kind":"feed","iat":1,"app":)" + release + "}");
  };
  // Apart from the unsigned feed, the entries differ from the good one in a single respect, so a
  // message can be traced to its cause. In /escape.json the signature is good and the address is
  // at fault: %2e%2e is ".." in percent-encoding.
  std::map<std::string, std::string> served = {
      {"/offered.json", feed(op, "op", app(site + "0.9.0/Tavelon.zip"))},
      {"/forged.json", feed(stranger, "op", app(site + "0.9.0/Tavelon.zip"))},
      {"/k1.json", feed(stranger, "k1", app(site + "0.9.0/Tavelon.zip"))},
      {"/unsigned.json", R"({"v":1,"kind":"feed","iat":1,"app":{"version":"0.9.0","url":"x"}})"},
      {"/other.json", feed(op, "op", app("https://pelmo.example/download/0.9.0/Pelmo.zip"))},
      {"/malformed.json", feed(op, "op", "[]")},
      {"/escape.json", feed(op, "op", app(site + "0.9.0/%2e%2e/%2e%2e/x.zip"))},
  };
  vask_update::testing::LoopbackServer server([served](const vask_update::testing::Request& r,
                                                       vask_update::testing::Conn& c) {
    // An address that isn't in the map answers 404; the /missing.json case relies on that.
    const auto it = served.find(r.target);
    c.write(it == served.end() ? vask_update::testing::answer(404, "") : vask_update::testing::answer(200, it->second));
  });
  const std::string head = "error: Couldn't check for updates";
  // A port nobody listens on gives a refused connection without leaving the machine.
  const std::string closed = "127.0.0.1:" + std::to_string(vask_update::testing::closed_port());
  struct Case {
    std::string feed;
    int status;
    std::string out, err;
  };
  // Column 48 in the malformed case is the closing bracket of "[]" in the signed text: the part up
  // to and including `"app":` takes 46 characters. Any change to the fields that feed() writes
  // before it moves that number.
  const Case cases[] = {
      {"http://" + closed + "/updates.json", 1, "",
       head + " (couldn't reach " + closed + "). Check the internet connection and try again.\n"},
      {server.url("/missing.json"), 1, "", head + ": the update feed answered 404 Not Found.\n"},
      {server.url("/forged.json"), 1, "", head + ": the feed's signature did not verify with key \"op\".\n"},
      {server.url("/k1.json"), 1, "", head + ": the feed is signed with key \"k1\", which is not configured.\n"},
      {server.url("/unsigned.json"), 1, "", head + ": the feed is not signed.\n"},
      {server.url("/other.json"), 1, "",
       head + ": the feed is for another product: it offers 0.9.0 from https://pelmo.example/download/0.9.0/Pelmo.zip, "
              "not from " + site + ".\n"},
      {server.url("/malformed.json"), 1, "",
       head + ": the feed is malformed: invalid length 0, expected struct AppRelease with 7 elements at line 1 column 48.\n"},
      {server.url("/escape.json"), 1, "",
       head + ": the feed offers Tavelon 0.9.0, but its download address " + site +
           "0.9.0/%2e%2e/%2e%2e/x.zip was refused: its path has a \"..\" or \".\" step.\n"},
      {server.url("/offered.json"), 0,
       "Tavelon 0.9.0 is available (2.0 MB). `corvel update apply` installs it.\n\n", ""},
  };
  for (const Case& c : cases) {
    fs::remove(data / "updates.json");  // the check cache: the last good feed would stand in
    const auto r = corvel({"update", "check"}, CORVEL_EXE, {"CORVEL_UPDATE_FEED=" + c.feed});
    EXPECT_EQ(r.status, c.status) << c.feed << "\n" << r.err;
    EXPECT_EQ(r.out, c.out) << c.feed;
    EXPECT_EQ(r.err, c.err) << c.feed;
  }
  // The older feed's release carries no date: none is shown.
  fs::remove(data / "updates.json");
  // The feed's "iat" is 1, yet "released" must be null: the time of signing isn't taken for a
  // release date.
  const auto j = corvel({"update", "check", "--json"}, CORVEL_EXE, {"CORVEL_UPDATE_FEED=" + server.url("/offered.json")});
  EXPECT_EQ(j.status, 0) << j.err;
  EXPECT_NE(j.out.find(R"("release":{"notes":"","released":null,"version":"0.9.0"})"), std::string::npos) << j.out;
}

// [SECTION] Checks and downloads in this process

struct Feed : ::testing::Test {
  UpdateTempDir dir;
  // One server, signer and configuration shared by the tests in this process. A handler set by an
  // earlier test stays in force, so each test sets its own before it checks.
  const vask_update::testing::Env& env = vask_update::testing::env();
  // Declared after dir, whose path it needs, and therefore restored before that folder is removed.
  Env user{"CORVEL_USER_DIR", dir.path().string()};
  Env server{"VASK_UPDATE_TEST_SERVER", env.server.url("")};
  // entry() takes its size and digest from these bytes and serve() copies them, so the order in
  // which a test changes them and calls the two decides whether the feed and the download agree.
  std::string zip_bytes = std::string(1500, 'z');

  // Builds one signed release. With manual set it asks for at least 0.3.5 to install by itself;
  // the running version is 0.3.0, so the updater can offer it as a manual download only.
  std::string entry(const std::string& version, const std::string& notes, bool manual = false,
                    int64_t date = 1700000000) const {
    return env.signer.entry(R"({"kid":"t1","v":1,"kind":"release","version":")" + version + R"(","date":)" +
                            std::to_string(date) + R"(,"channel":"stable","platform":"macos-arm64","url":")" +
                            env.config.download_site + version + R"(/Tavelon-)" + version + R"(.zip","size":)" +
                            std::to_string(zip_bytes.size()) + R"(,"sha256":")" + sha(zip_bytes) +
                            R"(","min_os":"11.0","notes":")" + notes + R"(")" +
                            (manual ? R"(,"min_auto":"0.3.5")" : "") + "}");
  }
  // Goes through a temporary file because sha256_hex is given a path, not bytes.
  static std::string sha(const std::string& bytes) {
    UpdateTempDir d;
    vask_update::testing::write_bytes(d / "f", bytes);
    return sha256_hex(d / "f");
  }
  // Releases are embedded as JSON strings, since each is a signed text and not an object. The
  // handler keeps its own copies of feed and archive, so a later change to zip_bytes isn't served
  // until this is called again.
  void serve(const std::vector<std::string>& releases) {
    std::string feed = R"({"releases":[)";
    for (size_t k = 0; k < releases.size(); ++k) feed += (k ? "," : "") + vask_base::json_string(releases[k]);
    feed += R"(],"packs":[]})";
    env.server.set_handler([feed, zip = zip_bytes](const vask_update::testing::Request& r, vask_update::testing::Conn& c) {
      // Matched by its beginning, so a query after the path makes no difference.
      if (r.target.starts_with("/v1/updates")) c.write(vask_update::testing::answer(200, feed));
      else if (r.target.find(".zip") != std::string::npos) c.write(vask_update::testing::answer(200, zip));
      else c.write(vask_update::testing::answer(404, ""));
    });
  }
  template <class F>
  std::string out_of(F f) {
    ::testing::internal::CaptureStdout();
    // f has to return normally, because the capture is ended after it. Calls that are expected to
    // throw are therefore made outside this helper.
    f();
    return ::testing::internal::GetCapturedStdout();
  }
};

// An empty json field means that the JSON form isn't compared for that case. The first case offers
// the running version itself, which must count as up to date.
TEST_F(Feed, CheckReportsEachPlan) {
  struct Case {
    std::string why;
    std::vector<std::string> releases;
    std::string text, json;
  } cases[] = {
      {"nothing newer", {entry("0.3.0", "")}, "Up to date (Tavelon 0.3.0).\n",
       "{\"running\":\"0.3.0\",\"status\":\"up-to-date\"}\n"},
      {"automatic", {entry("0.4.0", "Faster."), entry("0.3.0", "")},
       "Tavelon 0.4.0 is available (0.0 MB). `corvel update apply` installs it.\nFaster.\n",
       R"({"release":{"notes":"Faster.","released":1700000000,"version":"0.4.0"},"running":"0.3.0","size":1500,"status":"available"})"
       "\n"},
      // the feed's first second is a date like any other
      {"dated 0", {entry("0.4.0", "", false, 0)},
       "Tavelon 0.4.0 is available (0.0 MB). `corvel update apply` installs it.\n\n",
       R"({"release":{"notes":"","released":0,"version":"0.4.0"},"running":"0.3.0","size":1500,"status":"available"})"
       "\n"},
      {"empty notes", {entry("0.4.0", "")},
       "Tavelon 0.4.0 is available (0.0 MB). `corvel update apply` installs it.\n\n", ""},
      {"manual", {entry("0.4.0", "New.", true)},
       "Tavelon 0.4.0 is available. It can't install itself on this copy; download it from "
       "https://downloads.example.test:8443/download.\n",
       R"({"release":{"notes":"New.","released":1700000000,"version":"0.4.0"},"running":"0.3.0","status":"manual","url":"https://downloads.example.test:8443/download"})"
       "\n"},
  };
  for (const auto& c : cases) {
    // Text and JSON are two separate checks against the same feed, so both forms must come from
    // the same plan.
    serve(c.releases);
    EXPECT_EQ(out_of([] { update::check(false); }), c.text) << c.why;
    if (!c.json.empty()) {
      EXPECT_EQ(out_of([] { update::check(true); }), c.json) << c.why;
    }
  }
}

TEST_F(Feed, FailedCheckIsAnError) {
  // The server is reached but answers 500, which has to end as an error in the same way as a feed
  // that doesn't verify.
  env.server.set_handler([](const vask_update::testing::Request&, vask_update::testing::Conn& c) {
    c.write(vask_update::testing::answer(500, "down"));
  });
  EXPECT_THROW(update::check(false), vask_base::Error);
}

// A newer release whose signature doesn't check out is said, with its key, not taken for
// "up to date": the check fails (status 1 from the command), in text and in JSON alike.
TEST_F(Feed, ANewerReleaseThatDoesntVerifyFailsTheCheck) {
  std::string bad = entry("0.4.0", "Faster.");
  const size_t dot = bad.find('.');
  // Puts a different letter in that place whatever was there: 'A' becomes 'B' and anything else
  // becomes 'A'. Writing a fixed letter could leave the entry unchanged by chance.
  bad[dot + 1] = bad[dot + 1] == 'A' ? 'B' : 'A';
  // The second entry is good and equals the running version. Skipping the bad one without a word
  // would therefore read as "up to date".
  serve({bad, entry("0.3.0", "")});
  for (const bool json : {false, true}) {
    try {
      update::check(json);
      ADD_FAILURE() << "the check passed";
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(),
                "Couldn't check for updates: 1 release in the feed didn't verify with key \"t1\": nothing to install.");
    }
  }
}

TEST_F(Feed, DownloadAndApply) {
  // With nothing newer, download is an error whose text is the sentence `check` would have
  // printed.
  serve({entry("0.3.0", "")});
  try {
    update::download(false);
    ADD_FAILURE() << "downloaded while up to date";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "Up to date (Tavelon 0.3.0).");
  }

  serve({entry("0.4.0", "Faster.")});
  ::testing::internal::CaptureStderr();
  const std::string out = out_of([] { update::download(false); });
  const std::string err = ::testing::internal::GetCapturedStderr();
  const fs::path staged = dir / "updates" / "0.4.0" / "Tavelon-0.4.0.zip";
  EXPECT_EQ(out, "Downloaded 0.4.0 to " + staged.string() + ". `corvel update apply` installs it.\n");
  // Just the end is compared, because the percentages before it depend on the pieces in which the
  // data arrives.
  EXPECT_TRUE(err.ends_with("\rDownloading 0.4.0 … 100 %\n")) << err;
  EXPECT_EQ(vask_update::testing::read_bytes(staged), zip_bytes);
  // Asked again with the archive already staged: the JSON form names the same path.
  EXPECT_EQ(out_of([] { update::download(true); }),
            R"({"path":")" + staged.string() + R"(","status":"downloaded","version":"0.4.0"})" "\n");

  // This test program is in no application bundle; the download stays staged.
  ::testing::internal::CaptureStderr();
  // Stops at the bundle lookup, after the download step, which is why a progress line is still
  // expected below.
  try {
    update::apply();
    ADD_FAILURE() << "applied outside a bundle";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(),
              "This corvel isn't inside Tavelon.app, so there's nothing to update; download it from "
              "https://downloads.example.test:8443/download.");
  }
  // The file was staged already: one report, complete at once.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "\rDownloading 0.4.0 … 100 %\n");
  EXPECT_TRUE(fs::exists(staged));
}

// A download that fails after its progress line was drawn ends that line first, so the error
// reads on a line of its own.
TEST_F(Feed, AFailedDownloadEndsItsProgressLine) {
  // Signed while zip_bytes still holds the z's, so the feed vouches for the digest of those.
  const std::string offered = entry("0.4.0", "Faster.");
  // The length is kept, so the size agrees and the digest alone gives the change away.
  zip_bytes = std::string(zip_bytes.size(), 'x');  // not the bytes the feed vouches for
  serve({offered});
  ::testing::internal::CaptureStderr();
  std::string message;
  try {
    update::download(false);
  } catch (const vask_base::Error& e) {
    message = e.display();
  }
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(message.find("The download doesn't match"), std::string::npos) << message;
  EXPECT_NE(err.find("Downloading 0.4.0 … "), std::string::npos) << err;
  // The newline after the percent sign comes from fetch's catch block; without it the error would
  // continue the progress line.
  EXPECT_TRUE(err.ends_with(" %\n")) << err;
}

}  // namespace
}  // namespace corvel
