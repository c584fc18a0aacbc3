/*
 * Runs the installer on real folders and archives in a temporary directory and compares the exact
 * sentences, the versions on disk and the pending record. The Install fixture sets up an installed
 * 0.3.0 and a 0.4.0 archive in the updates folder; a test alters the request or the files, then
 * installs or goes back. The internal apply_with and rollback_with shorten the start wait or make
 * a rename fail. Env changes variables of the whole process and restores them at the end of its
 * scope, so these tests can't run side by side in one process.
 */
#include "vask/update/install.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "vask/base/error.hpp"
#include "vask/update/internal/install_seams.hpp"
#include "vask/update/internal/test_support.hpp"
#include "vask/update/stage.hpp"
#include "vask/update/testing/bundles.hpp"

namespace vask_update::helper {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::env;
using testing::TempDir;
using namespace testing::bundles;

// Sets a variable, or unsets it when given no value, until the end of the scope. Two of them for
// the same name must end in reverse order, as nested scopes do, for the first value to return.
class Env {
 public:
  Env(const std::string& name, const std::optional<std::string>& value) : name_(name) {
    // Copied into a string at once, because the setenv below may invalidate the pointer that
    // getenv returned.
    if (const char* old = ::getenv(name.c_str())) old_ = old;
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  ~Env() {
    // An empty `old_` means the variable didn't exist, which differs from existing with an empty
    // value: CORVEL_NO_RELAUNCH counts even when empty.
    if (old_) ::setenv(name_.c_str(), old_->c_str(), 1);
    else ::unsetenv(name_.c_str());
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

std::string slurp(const fs::path& p) { return testing::read_bytes(p); }

// Gives "" when `f` doesn't throw, so comparing with a sentence also fails if the expected refusal
// never came. Other exception types pass through and fail the test.
std::string error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "";
}

// [SECTION] Reading bundles

TEST(Plist, TopLevelValues) {
  // Mixes plain values with a nested dictionary and an array, so a search that ignored depth would
  // wrongly find "Inner".
  const std::string doc =
      "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict>"
      "<key>CFBundleIdentifier</key><string>app.tavelon</string>"
      "<key>Nested</key><dict><key>Inner</key><string>x</string></dict>"
      "<key>CFBundleShortVersionString</key><string> 0.4.0 \n</string>"
      "<key>Count</key><integer>7</integer><key>Flag</key><true/>"
      "<key>List</key><array><string>a</string></array>"
      "<key>Amp</key><string>a &amp; b</string>"
      "<key>Wide</key><string>\u3000 0.5.0\u00A0</string>"
      "</dict></plist>";
  // Simple values come back as text, 7 as "7" and true as "true", while the dictionary and the
  // array count as no value.
  struct Case {
    std::string key;
    std::optional<std::string> value;
  } cases[] = {
      {"CFBundleIdentifier", "app.tavelon"}, {"CFBundleShortVersionString", "0.4.0"},  // trimmed
      {"Count", "7"},        {"Flag", "true"},
      {"Amp", "a & b"},      {"Wide", "0.5.0"},        // Unicode white space trimmed too
      {"Inner", std::nullopt},  // not at the top level
      {"List", std::nullopt}, {"Nested", std::nullopt}, {"Missing", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(stage::parse_plist_value(doc, c.key), c.value) << c.key;
  EXPECT_EQ(stage::parse_plist_value("<plist><dict><key>a</key>", "a"), std::nullopt);  // not well-formed
  EXPECT_EQ(stage::parse_plist_value("bplist00\x01\x02", "a"), std::nullopt);         // binary form
}

TEST(CheckBundle, IdentityVersionAndSignature) {
  env();
  TempDir dir;
  // A bundle that differs from a good one in a single respect, so the sentence shows which check
  // refused it. An empty `id` or `version` leaves that key without a value, and `plist` false
  // leaves out Info.plist.
  struct Case {
    std::string why;
    std::optional<std::string> id, version;
    bool plist = true;
    bool signatures = false;
    std::optional<std::string> expected;
  } cases[] = {
      {"passes", "app.tavelon", "0.4.0", true, false, std::nullopt},
      {"trailing blank in the version", "app.tavelon", "0.4.0 ", true, false, std::nullopt},
      {"no Info.plist", "app.tavelon", "0.4.0", false, false, "The update doesn't contain Tavelon.app."},
      {"identifier in other case", "App.Tavelon", "0.4.0", true, false,
       "The update isn't Tavelon (wrong bundle identifier)."},
      {"no identifier", std::nullopt, "0.4.0", true, false, "The update isn't Tavelon (wrong bundle identifier)."},
      {"other version", "app.tavelon", "0.5.0", true, false, "The update says it's version 0.5.0, not 0.4.0."},
      {"no version", "app.tavelon", std::nullopt, true, false, "The update says it's version , not 0.4.0."},
      // No signature can be checked here, so none passes a check that was asked for.
      {"signatures asked", "app.tavelon", "0.4.0", true, true, "The update's code signature doesn't check out."},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The bundle must be called Tavelon.app in each case, so a numbered parent folder keeps the
    // cases apart.
    const fs::path app = dir / std::to_string(n++) / "Tavelon.app";
    if (c.plist) write_bundle(app, c.id, c.version);
    else fs::create_directories(app / "Contents");
    // No running bundle is passed. The case that asks for signatures still ends at the signature
    // sentence, because that check comes before the comparison of teams.
    EXPECT_EQ(check_bundle(app, "0.4.0", std::nullopt, c.signatures), c.expected) << c.why;
  }
}

// [SECTION] System tools

TEST(Tools, ProcessState) {
  EXPECT_EQ(tools::process_state(static_cast<uint32_t>(::getpid())), tools::ProcessState::Running);
  EXPECT_EQ(tools::process_state(1), tools::ProcessState::Running);  // EPERM unless root: still running
  const pid_t child = ::fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (child == 0) ::_exit(0);
  int status = 0;
  ::waitpid(child, &status, 0);
  // The child must have been reaped by waitpid first: until then it stays in the process table as
  // a zombie and its id still exists.
  EXPECT_EQ(tools::process_state(static_cast<uint32_t>(child)), tools::ProcessState::Ended);
  // 0 and ids past the largest process id would name process groups.
  EXPECT_THROW(tools::process_state(0), vask_base::Error);
  // 0x80000000 is 2147483648, one more than a signed 32-bit process id can hold, so a plain
  // conversion would make it negative.
  EXPECT_THROW(tools::process_state(0x80000000u), vask_base::Error);
}

TEST(Tools, UnzipKeepsModesAndRefusesEscapes) {
  TempDir dir;
  write_bundle(dir / "src" / "Tavelon.app", "app.tavelon", "0.4.0");
  // A relative link that stays inside the bundle is legitimate and must come out of the archive as
  // a link, with its target text unchanged.
  fs::create_symlink("MacOS/Tavelon", dir / "src" / "Tavelon.app" / "Contents" / "Current");
  zip_tree(dir / "src", dir / "good.zip");
  ASSERT_TRUE(tools::unzip(dir / "good.zip", dir / "out"));
  const auto program = dir / "out" / "Tavelon.app" / "Contents" / "MacOS" / "Tavelon";
  // Without the execute bit the unpacked program couldn't be started.
  EXPECT_EQ(fs::status(program).permissions() & fs::perms::owner_exec, fs::perms::owner_exec);
  EXPECT_EQ(fs::read_symlink(dir / "out" / "Tavelon.app" / "Contents" / "Current"), "MacOS/Tavelon");

  // With no `link` the entry is an ordinary file and its name does the escaping. With one, the
  // name is harmless and the target leads out: "../../outside" seen from "a" ends one level above
  // the unpack folder.
  struct Case {
    std::string why, name;
    std::optional<std::string> link;
  } bad[] = {
      {"climbs out", "../evil", std::nullopt},
      {"absolute", "/tmp/evil", std::nullopt},
      {"climbs out inside", "a/../../evil", std::nullopt},
      {"link out", "a/link", "../../outside"},
      {"absolute link", "a/link", "/etc"},
  };
  for (const auto& c : bad) {
    const fs::path zip = dir / "bad.zip";
    int err = 0;
    zip_t* z = zip_open(zip.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &err);
    // libzip doesn't copy this buffer and reads it only in zip_close, so `body` has to live until
    // then.
    const std::string body = c.link.value_or("x");
    const auto idx = zip_file_add(z, c.name.c_str(), zip_source_buffer(z, body.data(), body.size(), 0), 0);
    // The upper 16 bits of the attributes hold the Unix mode. S_IFLNK there makes the entry a
    // symbolic link whose content is its target.
    if (c.link) zip_file_set_external_attributes(z, static_cast<zip_uint64_t>(idx), 0, ZIP_OPSYS_UNIX, (S_IFLNK | 0777u) << 16);
    ASSERT_EQ(zip_close(z), 0);
    // The unpack folder lies directly in `dir`, so "../evil" and "a/../../evil" would both land at
    // `dir`/evil, the path looked for below.
    const fs::path out = dir / ("bad-" + c.why);
    fs::create_directories(out);
    EXPECT_FALSE(tools::unzip(zip, out)) << c.why;
    EXPECT_FALSE(fs::exists(dir / "evil")) << c.why;
  }
  // An ordinary text file in place of an archive has to give false, not an exception.
  EXPECT_FALSE(tools::unzip(dir / "src" / "Tavelon.app" / "Contents" / "Info.plist", dir / "notzip"));
}

TEST(Wait, ForQuitAndForStart) {
  env();
  // The test's own process can't end during the call, so the 300 ms run out.
  EXPECT_EQ(error_of([] { wait_for_quit(static_cast<uint32_t>(::getpid()), 300ms); }),
            "Tavelon didn't quit, so the update wasn't installed. Quit it and try again.");
  // Process id 0 makes process_state throw, and its text must appear in the brackets of the
  // sentence.
  EXPECT_EQ(error_of([] { wait_for_quit(0, 300ms); }),
            "Couldn't tell whether Tavelon has quit (0 isn't a process id), so the update wasn't installed.");
  TempDir dir;
  // The line break at the end has to be trimmed for the version to match.
  write_text(started_path(dir.path()), "0.4.0\n");
  EXPECT_TRUE(wait_for_start(dir.path(), "0.4.0", 1));
  // A marker for another version is no confirmation, so this call uses up its whole second.
  EXPECT_FALSE(wait_for_start(dir.path(), "0.5.0", 1));
  // The marker does match here, but no time is allowed, so the file isn't read at all.
  EXPECT_FALSE(wait_for_start(dir.path(), "0.4.0", 0));
  // White space is Unicode's: a no-break space or a line separator around the version is no part of it.
  write_text(started_path(dir.path()), "\u00A00.4.0\u2028\n");
  EXPECT_TRUE(wait_for_start(dir.path(), "0.4.0", 1));
}

// [SECTION] The install

struct Install : ::testing::Test {
  // The order of these members matters: the paths are built from `dir` and `user` needs `data`.
  // Destruction runs backwards, so the variables are restored before the temporary folder goes.
  TempDir dir;
  fs::path data = dir / "data";
  fs::path target = dir / "X" / "Tavelon.app";
  fs::path staged = data / "updates" / "0.4.0" / "Tavelon-0.4.0.zip";
  Env user{"CORVEL_USER_DIR", data.string()};
  // Unset, so that a value inherited from the shell can't stop the launches that some tests wait
  // for.
  Env no_relaunch{"CORVEL_NO_RELAUNCH", std::nullopt};

  void SetUp() override {
    env();
    write_bundle(target, "app.tavelon", "0.3.0");
    release("0.4.0");
  }
  // The release archive: Tavelon.app of that version at its top.
  void release(const std::string& version, const std::string& top = "Tavelon.app", bool confirm = true) {
    // The source folder is rebuilt on each call, and the archive always goes to `staged`, whatever
    // the version. A digest taken before a call to release is therefore out of date after it.
    const fs::path src = dir / ("src-" + version + top);
    fs::remove_all(src);
    write_bundle(src / top, "app.tavelon", version, confirm);
    fs::create_directories(staged.parent_path());
    zip_tree(src, staged);
  }
  // A valid request without a process to wait for and without a relaunch. The digest is taken at
  // the time of the call, so it fits whatever archive is staged then.
  Apply request() const { return Apply{staged, sha256_hex(staged), "0.4.0", "0.3.0", "", target, data, {}, false}; }
  std::string version_at(const fs::path& app) const {
    return stage::plist_value(app, "CFBundleShortVersionString").value_or("(none)");
  }
  std::string pending() const { return slurp(pending_path(data)); }
};

TEST_F(Install, SwapsTheBundleAndRecordsIt) {
  // A marker left by the old version, planted so that its removal can be seen below.
  write_text(started_path(data), "0.3.0");
  EXPECT_EQ(apply(request()), "Installed 0.4.0. It starts next time Tavelon opens.");
  EXPECT_EQ(version_at(target), "0.4.0");
  EXPECT_EQ(version_at(previous_of(target)), "0.3.0");
  EXPECT_EQ(pending(), R"({"version":"0.4.0","from":"0.3.0","failed":null,"notes":""})");
  EXPECT_FALSE(fs::exists(started_path(data)));
  EXPECT_FALSE(fs::exists(data / "updates" / "0.4.0" / "Tavelon-0.4.0.unpacked"));
  for (const auto& e : fs::directory_iterator(data / "updates"))
    EXPECT_FALSE(e.path().filename().string().starts_with(".install-")) << "private copy left behind";
}

TEST_F(Install, RefusalsLeaveEverythingAsItWas) {
  // A copy of the good archive, given with its correct digest, so that only its place can be the
  // reason for the refusal.
  const fs::path outside = dir / "elsewhere.zip";
  fs::copy_file(staged, outside);
  const fs::path other_app = dir / "Y" / "Tavelon.app";
  write_bundle(other_app, "com.example.other", "0.3.0");
  const fs::path linked = dir / "Z" / "Tavelon.app";
  fs::create_directories(linked.parent_path());
  // The link leads to the genuine bundle, whose identifier is right. It is refused only because
  // the target has to be a folder itself.
  fs::create_directory_symlink(target, linked);
  const std::string digest = sha256_hex(staged);
  std::string upper = digest;
  // toupper is undefined for negative values, which a plain char may hold, hence the cast to
  // unsigned char.
  for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));

  // `change` spoils one thing in a request that is otherwise valid, so the expected sentence shows
  // which check stopped the install.
  struct Case {
    std::string why;
    std::function<void(Apply&)> change;
    std::string expected;
  } cases[] = {
      {"other digest", [](Apply& a) { a.sha256 = std::string(64, '0'); },
       "The downloaded update changed since it was checked, so it wasn't installed."},
      {"upper-case digest", [&](Apply& a) { a.sha256 = upper; },
       "The downloaded update changed since it was checked, so it wasn't installed."},
      {"staged outside the updates folder", [&](Apply& a) { a.staged = outside; a.sha256 = sha256_hex(outside); },
       outside.string() + " isn't a download in Tavelon's updates folder, so it wasn't installed."},
      {"missing archive", [&](Apply& a) { a.staged = data / "updates" / "gone.zip"; },
       "Can't read the update: No such file or directory (os error 2)"},
      {"target of another product", [&](Apply& a) { a.target = other_app; },
       other_app.string() + " isn't a Tavelon application bundle, so nothing was changed."},
      {"target through a link", [&](Apply& a) { a.target = linked; },
       linked.string() + " isn't a Tavelon application bundle, so nothing was changed."},
      {"target not a bundle", [&](Apply& a) { a.target = dir / "X"; },
       (dir / "X").string() + " isn't a Tavelon application bundle, so nothing was changed."},
      {"wrong version", [](Apply& a) { a.version = "0.5.0"; }, "The update says it's version 0.4.0, not 0.5.0."},
  };
  for (const auto& c : cases) {
    Apply a = request();
    c.change(a);
    EXPECT_EQ(error_of([&] { apply(a); }), c.expected) << c.why;
    // After each refusal the old version is in place, nothing was moved aside as a kept version,
    // and the other product's bundle still exists.
    EXPECT_EQ(version_at(target), "0.3.0") << c.why;
    EXPECT_FALSE(fs::exists(previous_of(target))) << c.why;
    EXPECT_TRUE(fs::exists(other_app / "Contents" / "Info.plist")) << c.why;
  }

  // request() digests the rebuilt archive, so the digest check passes and the install gets as far
  // as the bundle check. The broken archive below reaches the unpacking in the same way.
  release("0.4.0", "Other.app");
  EXPECT_EQ(error_of([&] { apply(request()); }), "The update doesn't contain Tavelon.app.");
  testing::write_bytes(staged, "not a zip");
  EXPECT_EQ(error_of([&] { apply(request()); }), "The update couldn't be unpacked.");
  EXPECT_EQ(version_at(target), "0.3.0");
}

TEST_F(Install, DeletesNeverFollowLinks) {
  // A kept bundle holding a link to a folder outside: the next install deletes the kept
  // bundle, and the folder behind the link must survive it.
  const fs::path precious = dir / "precious";
  write_text(precious / "keep.txt", "mine");
  write_bundle(previous_of(target), "app.tavelon", "0.2.0");
  fs::create_directory_symlink(precious, previous_of(target) / "Contents" / "link");
  // Here the unpack folder itself is a link. Clearing it must remove the link, not empty the
  // folder behind it.
  fs::create_directory_symlink(precious, data / "updates" / "0.4.0" / "Tavelon-0.4.0.unpacked");
  EXPECT_EQ(apply(request()), "Installed 0.4.0. It starts next time Tavelon opens.");
  EXPECT_EQ(slurp(precious / "keep.txt"), "mine");
}

TEST_F(Install, RunNotesFailuresOnce) {
  Apply a = request();
  // The right length for a digest but the wrong value, so the install stops at the comparison,
  // before anything is unpacked.
  a.sha256 = std::string(64, 'f');
  const auto out = run(a);
  EXPECT_FALSE(out.ok);
  // "from" is empty because note_failure wrote this record, not a rollback.
  EXPECT_EQ(pending(), R"({"version":"0.4.0","from":"","failed":"The downloaded update changed since it was checked, so it wasn't installed.","notes":""})");
  // A failure already on record stays as it is.
  write_pending(data, Pending{"0.4.0", "0.3.0", std::string("earlier"), ""});
  run(a);
  EXPECT_EQ(read_pending(data)->failed, "earlier");
  EXPECT_NE(slurp(data / "logs" / "app.log").find("self-update failed: The downloaded update changed"), std::string::npos);
}

TEST_F(Install, NoStartGoesBack) {
  // An empty value is still a set variable, so open starts nothing and the marker never appears.
  Env off("CORVEL_NO_RELAUNCH", "");
  Apply a = request();
  a.relaunch = true;
  // One second of waiting for the start, then the install goes back. The 120 s limit for quitting
  // plays no part, since the request names no process.
  EXPECT_EQ(error_of([&] { internal::apply_with(a, {1, 120s}); }),
            "Version 0.4.0 didn't start, so Tavelon went back to 0.3.0.");
  EXPECT_EQ(version_at(target), "0.3.0");
  EXPECT_FALSE(fs::exists(previous_of(target)));
  EXPECT_FALSE(fs::exists(dir / "X" / "Tavelon.failed"));
  // Written by the rollback, as the filled-in "from" shows.
  EXPECT_EQ(pending(),
            R"({"version":"0.4.0","from":"0.3.0","failed":"Version 0.4.0 didn't start, so Tavelon went back to 0.3.0.","notes":""})");
  EXPECT_FALSE(fs::exists(data / "launched-0.4.0.env"));  // nothing was started

  // Without a start wait the install ends at once.
  release("0.4.0");
  EXPECT_EQ(internal::apply_with(request(), {std::nullopt, 120s}), "Installed 0.4.0. It starts next time Tavelon opens.");
}

TEST_F(Install, StartedVersionConfirms) {
  Env key("CORVEL_API_KEY", "secret");
  Env home("CORVEL_HOME", "/somewhere");
  Apply a = request();
  a.relaunch = true;
  // 20 seconds is only the upper bound: the wait ends as soon as the marker names 0.4.0.
  EXPECT_EQ(internal::apply_with(a, {20, 120s}), "Updated to 0.4.0.");
  const std::string launched = slurp(data / "launched-0.4.0.env");
  EXPECT_NE(launched.find("CORVEL_USER_DIR=" + data.string()), std::string::npos);
  EXPECT_NE(launched.find("CORVEL_HOME=/somewhere"), std::string::npos);
  // The key carries the product's prefix like the two variables found above, and is still left
  // out.
  EXPECT_EQ(launched.find("CORVEL_API_KEY"), std::string::npos);
}

TEST_F(Install, RollbackOnRequest) {
  // Nothing has been installed over 0.3.0 yet, so there is no kept version.
  EXPECT_EQ(error_of([&] { rollback_macos(target, data, "0.3.0", "note"); }),
            "There's no previous version to go back to.");
  EXPECT_EQ(apply(request()), "Installed 0.4.0. It starts next time Tavelon opens.");
  EXPECT_EQ(rollback_macos(target, data, "0.4.0", "You went back from version 0.4.0."), "Back on 0.3.0.");
  EXPECT_EQ(version_at(target), "0.3.0");
  EXPECT_EQ(pending(), R"({"version":"0.4.0","from":"0.3.0","failed":"You went back from version 0.4.0.","notes":""})");
  // rollback takes the bundle that the running program belongs to, and the test program isn't in
  // one.
  EXPECT_EQ(error_of([&] { rollback(data); }), "This copy of Tavelon isn't an installed app.");
}

TEST_F(Install, FailedRestoreKeepsAnApplication) {
  EXPECT_EQ(apply(request()), "Installed 0.4.0. It starts next time Tavelon opens.");
  // The kept bundle can't move into place: the version that was there comes back.
  const auto fail_second = [calls = 0](const fs::path& from, const fs::path& to) mutable {
    std::error_code ec;
    // The first call moves the bundle aside and succeeds, the second would bring in the kept
    // version and is refused, and the third puts the first bundle back.
    if (++calls == 2) return std::make_error_code(std::errc::permission_denied);
    fs::rename(from, to, ec);
    return ec;
  };
  EXPECT_EQ(error_of([&] { internal::rollback_with(target, data, "0.4.0", "note", fail_second); }),
            "Permission denied (os error 13)");
  // Both versions are where they were before the attempt, so going back can be tried again.
  EXPECT_EQ(version_at(target), "0.4.0");
  EXPECT_EQ(version_at(previous_of(target)), "0.3.0");
}

TEST(Launch, EnvironmentAndNoRelaunch) {
  env();
  TempDir dir;
  Env a("CORVEL_HOME", "/h"), b("CORVEL_API_KEY", "k"), c("CORVEL_USER_DIR", dir.path().string());
  const auto pairs = relaunch_env();
  std::vector<std::string> names;
  for (const auto& [k, v] : pairs) names.push_back(k);
  EXPECT_NE(std::find(names.begin(), names.end(), "CORVEL_HOME"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "CORVEL_API_KEY"), names.end());

  const fs::path app = dir / "Tavelon.app";
  write_bundle(app, "app.tavelon", "0.4.0", false);
  // Only builds the command; nothing is started yet.
  const tools::Launch l = open_command(app);
  EXPECT_EQ(l.program, app / "Contents" / "MacOS" / "Tavelon");
  for (const auto& [k, v] : l.env) EXPECT_NE(k, "CORVEL_API_KEY");

  {
    // The inner scope ends before the next open, which restores the variable so that the launch
    // there can go ahead.
    Env off("CORVEL_NO_RELAUNCH", "");
    open(app);
    // Nothing signals that a launch didn't happen, so a program started by mistake gets 300 ms to
    // leave its file.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(fs::exists(dir / "launched-0.4.0.env"));
  }
  open(app);
  // The file appears some time after open returns. 600 rounds of 50 ms allow up to 30 seconds, and
  // the loop ends as soon as it exists.
  for (int i = 0; i < 600 && !fs::exists(dir / "launched-0.4.0.env"); ++i) std::this_thread::sleep_for(50ms);
  EXPECT_TRUE(fs::exists(dir / "launched-0.4.0.env"));
}

}  // namespace
}  // namespace vask_update::helper
