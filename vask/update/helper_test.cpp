/*
 * Checks the install records, the bundle paths and the hand-over to the installer, largely against
 * real files in temporary folders. Code that depends on where the running executable lies can't be
 * tried fully from the test program, so a probe program is copied into a made-up bundle, run there
 * and judged by its output. Tests that reach installed() call env() first. For the hand-over,
 * Bundle sets up the bundle and the user folder, and a shell script plays the helper and writes
 * down how it was started.
 */
#include "vask/update/helper.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "vask/base/error.hpp"
#include "vask/update/internal/test_support.hpp"


namespace vask_update::helper {
namespace {

namespace fs = std::filesystem;
using testing::env;
using testing::read_bytes;
using testing::run_program;
using testing::TempDir;
using testing::write_bytes;

// Hidden entries count as well, so a leftover probe file, whose name starts with a dot, would
// show.
size_t entries_in(const fs::path& dir) {
  size_t n = 0;
  for ([[maybe_unused]] const auto& e : fs::directory_iterator(dir)) ++n;
  return n;
}

// A copy of the probe program placed at `at` (its folders made), runnable there.
fs::path place_probe(const fs::path& at) {
  fs::create_directories(at.parent_path());
  // A copy and not a link, because a link would lead back to the original's folder. copy_file
  // carries the permission bits over, which keeps the copy runnable.
  fs::copy_file(VASK_UPDATE_PROBE, at, fs::copy_options::overwrite_existing);
  return at;
}

// [SECTION] Install records

TEST(Pending, WrittenCompactInFieldOrder) {
  env();
  EXPECT_EQ(pending_json({"0.4.0", "0.3.0", std::nullopt, "Faster RIP."}),
            R"({"version":"0.4.0","from":"0.3.0","failed":null,"notes":"Faster RIP."})");
  EXPECT_EQ(pending_json({"0.4.0", "", "The bundle isn't Tavelon's.", ""}),
            R"({"version":"0.4.0","from":"","failed":"The bundle isn't Tavelon's.","notes":""})");

  TempDir dir;
  // The line feed and the quotes have to be escaped in the file and come back unchanged, so both
  // the bytes and the value read are compared.
  const Pending p{"0.4.0", "0.3.0", std::nullopt, "line one\nline \"two\""};
  write_pending(dir / "user", p);  // makes user/updates/
  EXPECT_EQ(pending_path(dir / "user"), dir / "user" / "updates" / "pending.json");
  EXPECT_EQ(read_bytes(pending_path(dir / "user")),
            R"({"version":"0.4.0","from":"0.3.0","failed":null,"notes":"line one\nline \"two\""})");
  EXPECT_EQ(read_pending(dir / "user"), p);
}

TEST(Pending, Reading) {
  env();
  struct Case {
    std::string text;
    std::optional<Pending> expected;
  };
  // The first five read: missing keys leave their fields empty, an unknown key is skipped, and an
  // array fills the fields by position. The others give no record: a repeated key even with equal
  // values, a wrong type, null where the field isn't optional, text after the value, a fifth array
  // item and an empty file.
  const Case cases[] = {
      {R"({"version":"0.4.0"})", Pending{"0.4.0", "", std::nullopt, ""}},
      {R"({"version":"0.4.0","failed":"disk full","extra":[1,2]})", Pending{"0.4.0", "", "disk full", ""}},
      {R"({"failed":null,"notes":"n"})", Pending{"", "", std::nullopt, "n"}},
      {R"(["0.4.0","0.3.0",null,"n"])", Pending{"0.4.0", "0.3.0", std::nullopt, "n"}},
      {R"(["0.4.0"])", Pending{"0.4.0", "", std::nullopt, ""}},
      {R"({"version":"0.4.0","version":"0.4.0"})", std::nullopt},
      {R"({"version":"0.4.0","failed":3})", std::nullopt},
      {R"({"version":"0.4.0","notes":null})", std::nullopt},
      {R"({"version":"0.4.0"}{})", std::nullopt},
      {R"(["0.4.0","0.3.0",null,"n","more"])", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    TempDir dir;
    fs::create_directories(dir / "updates");
    write_bytes(dir / "updates" / "pending.json", c.text);
    EXPECT_EQ(read_pending(dir.path()), c.expected) << c.text;
  }
  TempDir empty;
  EXPECT_EQ(read_pending(empty.path()), std::nullopt);
}

TEST(StartedIn, SettlesTheRecord) {
  env();
  using Installed = AfterUpdate::Installed;
  using Failed = AfterUpdate::Failed;
  struct Case {
    const char* name;
    Pending record;
    std::optional<AfterUpdate> expected;
    bool record_kept;
    bool marker;  // "last-start-ok" written
  };
  // The running version is "0.3.0" throughout. "0.3.0 " with a trailing space doesn't match, as
  // the comparison is exact, so its record stays as if another version were under way. Both
  // failures are reported and cleared, though only one names the running version.
  const Case cases[] = {
      {"this version installed", {"0.3.0", "0.2.0", std::nullopt, "notes"}, AfterUpdate{Installed{"0.2.0", "notes"}},
       false, true},
      {"another version under way", {"0.4.0", "0.3.0", std::nullopt, ""}, std::nullopt, true, false},
      {"a written differently", {"0.3.0 ", "0.2.0", std::nullopt, ""}, std::nullopt, true, false},
      {"failed, this version", {"0.3.0", "", "it broke", ""}, AfterUpdate{Failed{"0.3.0", "it broke"}}, false, false},
      {"failed, another version", {"0.4.0", "", "it broke", ""}, AfterUpdate{Failed{"0.4.0", "it broke"}}, false,
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    write_pending(dir.path(), c.record);
    EXPECT_EQ(started_in(dir.path(), "0.3.0"), c.expected) << c.name;
    EXPECT_EQ(fs::exists(pending_path(dir.path())), c.record_kept) << c.name;
    const auto marker = dir / "updates" / "last-start-ok";
    EXPECT_EQ(fs::exists(marker), c.marker) << c.name;
    if (c.marker) {
      EXPECT_EQ(read_bytes(marker), "0.3.0") << c.name;
    }
  }
  TempDir none;
  EXPECT_EQ(started_in(none.path(), "0.3.0"), std::nullopt);
  EXPECT_FALSE(fs::exists(none / "updates"));
}

// Runs the probe from inside the bundle, since started_in finds the bundle to tidy up after from
// its own executable.
TEST(StartedIn, RemovesTheKeptBundleOfTheRunningProgram) {
  env();
  for (const bool this_version : {true, false}) {
    TempDir dir;
    const auto apps = dir / "Applications";
    const auto probe = place_probe(apps / "Tavelon.app" / "Contents" / "MacOS" / "corvel-gui");
    fs::create_directories(apps / "Tavelon.app.previous" / "Contents" / "MacOS");
    write_bytes(apps / "Tavelon.app.previous" / "Contents" / "MacOS" / "corvel-gui", "old");
    const auto user = dir / "user";
    // With "0.4.0" in the record and "0.3.0" running, the install isn't settled, so the kept
    // bundle has to stay for the installer to go back to.
    write_pending(user, {this_version ? "0.3.0" : "0.4.0", "0.2.0", std::nullopt, "n"});

    const std::string out = run_program({probe.string(), "started", user.string(), "0.3.0"});
    EXPECT_EQ(out, this_version ? "installed from=0.2.0 notes=n\n" : "none\n");
    EXPECT_EQ(fs::exists(apps / "Tavelon.app.previous"), !this_version);
    EXPECT_TRUE(fs::exists(probe));
  }
}

// [SECTION] Paths of the bundle

TEST(PreviousOf, BesideTheBundle) {
  // A trailing "/" or "/." is stripped before the suffix is added; left in, ".previous" would end
  // up inside the bundle. The last two paths have no name to extend, so ".previous" goes beneath
  // them.
  const std::pair<fs::path, fs::path> cases[] = {
      {"/Applications/Tavelon.app", "/Applications/Tavelon.app.previous"},
      {"/Applications/Tavelon.app/", "/Applications/Tavelon.app.previous"},
      {"/Applications/Tavelon.app/.", "/Applications/Tavelon.app.previous"},
      {"Tavelon.app", "Tavelon.app.previous"},
      {"/", "/.previous"},
      {"/a/..", "/a/../.previous"},
  };
  for (const auto& [bundle, kept] : cases) EXPECT_EQ(previous_of(bundle), kept) << bundle;
}

TEST(AppBundle, ThreeLevelsAboveTheExecutable) {
  TempDir dir;
  const auto real = dir / "Tavelon.app" / "Contents" / "MacOS" / "corvel-gui";
  fs::create_directories(real.parent_path());
  write_bytes(real, "");
  // The temporary folder may itself be reached through a link, and app_bundle_of returns resolved
  // paths, so the expected one is resolved as well.
  const fs::path bundle = fs::canonical(dir / "Tavelon.app");
  fs::create_directories(dir / "Plain" / "Contents" / "MacOS");
  // The links cross over: this one sits in a plain folder and leads into the bundle, the one in
  // "Link.app" leads out to a plain folder. Only the place a link leads to may decide.
  fs::create_symlink(real, dir / "Plain" / "Contents" / "MacOS" / "link");
  fs::create_directories(dir / "Link.app" / "Contents" / "MacOS");
  write_bytes(dir / "Plain" / "Contents" / "MacOS" / "plain", "");
  fs::create_symlink(dir / "Plain" / "Contents" / "MacOS" / "plain", dir / "Link.app" / "Contents" / "MacOS" / "link");

  const std::pair<fs::path, std::optional<fs::path>> cases[] = {
      {real, bundle},
      {dir / "Tavelon.app" / "Contents" / "MacOS" / ".." / "MacOS" / "corvel-gui", bundle},
      {dir / "Plain" / "Contents" / "MacOS" / "link", bundle},             // links are followed first
      {dir / "Link.app" / "Contents" / "MacOS" / "link", std::nullopt},  // … to where they lead
      {dir / "Tavelon.app" / "Contents" / "MacOS" / "missing", std::nullopt},
      {"/", std::nullopt},
  };
  for (const auto& [exe, expected] : cases) EXPECT_EQ(app_bundle_of(exe), expected) << exe;
  EXPECT_EQ(running_app_bundle(), std::nullopt);  // the test program lives in no bundle
}

TEST(AppBundle, OfTheRunningProgramInAFakeBundle) {
  env();
  struct Case {
    const char* bundle;  // the folder three levels up, or none
    const char* inside;
    bool found;
  };
  // The folder's name is free but its ending isn't: ".APP" and ".app.bak" are refused, and so is a
  // bare ".app", which has no extension.
  const Case cases[] = {
      {"Tavelon.app", "Contents/MacOS/corvel-gui", true},
      {"Other name.app", "Contents/MacOS/corvel-gui", true},
      {"Tavelon", "Contents/MacOS/corvel-gui", false},
      {".app", "Contents/MacOS/corvel-gui", false},
      {"Tavelon.APP", "Contents/MacOS/corvel-gui", false},
      {"Tavelon.app.bak", "Contents/MacOS/corvel-gui", false},
      {"Tavelon.app", "Contents/corvel-gui", false},  // two levels: the folder above the bundle
  };
  for (const auto& c : cases) {
    TempDir dir;
    const auto probe = place_probe(dir / c.bundle / c.inside);
    const std::string expected = c.found ? fs::canonical(dir / c.bundle).string() + "\n" : "none\n";
    EXPECT_EQ(run_program({probe.string(), "bundle"}), expected) << c.bundle << "/" << c.inside;
  }
}

TEST(FolderWritable, ProbesTheHoldingFolder) {
  env();
  TempDir dir;
  fs::create_directories(dir / "apps");
  // "Tavelon.app" doesn't exist here; only the folder that would hold it has to take the file.
  EXPECT_TRUE(folder_writable(dir / "apps" / "Tavelon.app"));
  EXPECT_TRUE(folder_writable(dir / "apps" / "Tavelon.app" / ""));  // a trailing "/" names the same bundle
  EXPECT_EQ(entries_in(dir / "apps"), 0u);                          // the probe file is gone
  EXPECT_FALSE(folder_writable(dir / "missing" / "Tavelon.app"));
  EXPECT_FALSE(folder_writable("/"));
  EXPECT_FALSE(folder_writable(""));
}

TEST(FolderWritable, ReadOnlyFolderForAnOrdinaryUser) {
  env();
  TempDir dir;
  // Group and others get execute only, enough for the unprivileged user to pass through to the
  // folders below.
  fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec);
  const auto locked = dir / "locked";
  const auto open = dir / "open";
  fs::create_directories(locked);
  fs::create_directories(open);
  fs::create_directories(locked / "Tavelon.app");
  // The bundle is open to everyone while its folder is read-only, so a probe put inside the bundle
  // by mistake would succeed and give status 3.
  fs::permissions(locked / "Tavelon.app", fs::perms::all);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                              fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(open, fs::perms::all);

  // Permission bits don't stop root, so the calls run as an ordinary user. The number returned
  // names the first check that failed, with 0 for none.
  const auto status = testing::as_unprivileged([&] {
    if (folder_writable(locked / "Tavelon.app")) return 1;
    if (!folder_writable(open / "Tavelon.app")) return 2;
    if (folder_writable(locked / "Tavelon.app" / ".")) return 3;  // "/." names the same bundle
    return 0;
  });
  if (!status) GTEST_SKIP() << "no unprivileged user to run as";
  EXPECT_EQ(*status, 0) << "1: a read-only folder counted as writable; 2: a writable one didn't; 3: the bundle "
                           "itself was probed";
  // "locked" holds its bundle and nothing else, so a count of 1 means no probe file stayed behind.
  EXPECT_EQ(entries_in(locked), 1u);
  EXPECT_EQ(entries_in(locked / "Tavelon.app"), 0u);
  EXPECT_EQ(entries_in(open), 0u);
}

// [SECTION] Hand-over

Apply sample(bool with_pid, bool relaunch) {
  Apply a;
  a.staged = "/Users/pat/Library/Application Support/Tavelon/updates/0.4.0/Tavelon-0.4.0.zip";
  a.sha256 = std::string(64, 'e');
  a.version = "0.4.0";
  a.from = "0.3.0";
  // A shell would change the quotes, the variable and the backticks, so they show that the notes
  // go over as one untouched argument.
  a.notes = "Faster RIP.\n\"Quoted\" $HOME; `no shell`";
  a.target = "/Applications/Tavelon.app";
  a.data = "/Users/pat/Library/Application Support/Tavelon";
  if (with_pid) a.pid = 4711;
  a.relaunch = relaunch;
  return a;
}

TEST(ApplyArgs, TheInstallerCommandLine) {
  const std::vector<std::string> head = {"self-update", "apply",
                                         "--staged",    "/Users/pat/Library/Application Support/Tavelon/updates/0.4.0/Tavelon-0.4.0.zip",
                                         "--sha256",    std::string(64, 'e'),
                                         "--version",   "0.4.0",
                                         "--from",      "0.3.0",
                                         "--notes",     "Faster RIP.\n\"Quoted\" $HOME; `no shell`",
                                         "--target",    "/Applications/Tavelon.app"};
  // Two command words and six option pairs make 14; the pid pair and the relaunch flag bring the
  // full form to 17.
  ASSERT_EQ(head.size(), 14u);
  std::vector<std::string> full = head;
  full.insert(full.end(), {"--pid", "4711", "--relaunch"});
  std::vector<std::string> pid_only = head;
  pid_only.insert(pid_only.end(), {"--pid", "4711"});
  std::vector<std::string> relaunch_only = head;
  relaunch_only.push_back("--relaunch");

  EXPECT_EQ(sample(false, false).args(), head);
  EXPECT_EQ(sample(true, true).args(), full);
  EXPECT_EQ(sample(true, false).args(), pid_only);
  EXPECT_EQ(sample(false, true).args(), relaunch_only);
  EXPECT_EQ(full.size(), 17u);
}

TEST(LaunchHelper, RefusedWithoutAHelperProgram) {
  env();  // the test configuration names no helper program
  try {
    // The configuration is checked before anything on disk, so the made-up paths from sample() are
    // never touched.
    launch_helper(sample(true, true));
    FAIL() << "launched";
  } catch (const vask_base::Error& e) {
    EXPECT_STREQ(e.what(), "Tavelon has no command-line update helper.");
  }
}

// A stand-in for corvel: records where it runs from, its parent, its standard streams and
// its arguments (NUL-separated, since they may hold line feeds).
constexpr const char* kFakeHelper = R"(#!/bin/sh
fd0=$(readlink /proc/$$/fd/0); fd1=$(readlink /proc/$$/fd/1); fd2=$(readlink /proc/$$/fd/2)
printf 'run %s ppid=%s fds=%s,%s,%s\n' "$0" "$PPID" "$fd0" "$fd1" "$fd2" >> "$0.runs"
printf '%s\0' "$@" >> "$0.args"
echo "this goes nowhere"
)";

// Members are initialised in the order written and later ones use earlier ones: dir comes first,
// macos before probe, and user before staged and copy. The probe takes the program's place in the
// bundle, and helper() puts a script beside it, where launch_helper looks.
struct Bundle {
  TempDir dir;
  fs::path macos = dir / "Applications" / "Tavelon.app" / "Contents" / "MacOS";
  fs::path probe = place_probe(macos / "corvel-gui");
  fs::path user = dir / "user";
  fs::path staged = user / "updates" / "0.4.0" / "Tavelon 0.4.0.zip";
  fs::path copy = user / "updates" / "helper" / "corvel";

  void helper(const char* script, fs::perms mode = fs::perms::owner_all | fs::perms::group_read |
                                                   fs::perms::group_exec | fs::perms::others_read |
                                                   fs::perms::others_exec) {
    write_bytes(macos / "corvel", script);
    fs::permissions(macos / "corvel", mode);
  }
  // The modes go to a single probe process, which matters because the set of installers already
  // started lives in that process's memory.
  std::string launch(std::vector<std::string> modes) {
    std::vector<std::string> argv = {probe.string(), "launch", user.string(), staged.string(),
                                     (dir / "Applications" / "Tavelon.app").string()};
    argv.insert(argv.end(), modes.begin(), modes.end());
    return run_program(argv);
  }
};

std::vector<std::string> split_nul(const std::string& s) {
  std::vector<std::string> out;
  size_t at = 0;
  // Each item ends with a NUL, so "a\0b\0" gives "a" and "b". An empty argument is kept as an
  // empty item, and text after the last NUL is dropped.
  for (size_t end; (end = s.find('\0', at)) != std::string::npos; at = end + 1) out.push_back(s.substr(at, end - at));
  return out;
}

TEST(LaunchHelper, StartsACopyOnceWithTheArguments) {
  env();
  struct Case {
    std::vector<std::string> modes;  // r: restart to update, q: install on quit
    bool relaunch;                   // of the one installer started
  };
  // The first call decides: in {"q", "r"} the installer starts without --relaunch, and the later
  // "r" has the same key, so it returns without adding the flag.
  const Case cases[] = {{{"r", "q"}, true}, {{"q", "r"}, false}, {{"r"}, true}};
  for (const auto& c : cases) {
    Bundle b;
    b.helper(kFakeHelper);
    fs::create_directories(b.copy.parent_path());
    // Something has to be in the way already, so that the rename is seen to replace it and not
    // just to create a file.
    write_bytes(b.copy, "an older copy");

    // A hand-over that is ignored still succeeds, so two modes give "ok" twice and then a single
    // child.
    std::string expected;
    for (size_t k = 0; k < c.modes.size(); ++k) expected += "ok\n";
    expected += "children 1\n";  // one installer, whatever the number of hand-over calls
    ASSERT_EQ(b.launch(c.modes), expected) << c.modes[0];

    EXPECT_EQ(read_bytes(b.copy), kFakeHelper);  // the older copy replaced
    EXPECT_NE(fs::status(b.copy).permissions() & fs::perms::owner_exec, fs::perms::none);
    const std::string runs = read_bytes(b.copy.string() + ".runs");
    const auto ppid_at = runs.find("ppid=");
    ASSERT_NE(ppid_at, std::string::npos) << runs;
    const std::string ppid = runs.substr(ppid_at + 5, runs.find(' ', ppid_at) - ppid_at - 5);
    // The script appends to this file, so a second run would add a line and break the equality.
    EXPECT_EQ(runs, "run " + b.copy.string() + " ppid=" + ppid + " fds=/dev/null,/dev/null,/dev/null\n");

    // The value after --pid has to equal the parent the script saw, which ties the argument to the
    // process that made the hand-over.
    std::vector<std::string> args = {"self-update", "apply",   "--staged", b.staged.string(), "--sha256",
                                     std::string(64, 'a'), "--version", "0.4.0", "--from", "0.3.0",
                                     "--notes", "Faster RIP.\nNew media.", "--target",
                                     (b.dir / "Applications" / "Tavelon.app").string(), "--pid", ppid};
    if (c.relaunch) args.push_back("--relaunch");
    EXPECT_EQ(split_nul(read_bytes(b.copy.string() + ".args")), args);
  }
}

TEST(LaunchHelper, Messages) {
  env();
  struct Case {
    const char* name;
    std::function<void(Bundle&)> setup;
    std::string output;
  };
  const std::string missing = "error: This copy of Tavelon is missing its corvel helper; use the download page.\n";
  // The cases follow launch_helper's steps: finding the helper, making its folder, replacing the
  // copy and starting it. None of them may leave a child.
  const Case cases[] = {
      {"no helper beside the program", [](Bundle&) {}, missing + "children 0\n"},
      {"a folder of the helper's name", [](Bundle& b) { fs::create_directories(b.macos / "corvel"); },
       missing + "children 0\n"},
      {"the user folder is a file",
       [](Bundle& b) {
         b.helper(kFakeHelper);
         write_bytes(b.user, "");
       },
       "error: Not a directory (os error 20)\nchildren 0\n"},
      {"the copy can't replace what is there",
       [](Bundle& b) {
         b.helper(kFakeHelper);
         // A file can't be renamed over a folder, so the copying works and the rename after it
         // fails.
         fs::create_directories(b.copy / "busy");
       },
       "error: Couldn't prepare the update helper: Is a directory (os error 21)\nchildren 0\n"},
      // Not started, so a later hand-over tries again.
      {"the helper can't be run",
       [](Bundle& b) { b.helper(kFakeHelper, fs::perms::owner_read | fs::perms::owner_write); },
       "error: Couldn't start the update helper: Permission denied (os error 13)\n"
       "error: Couldn't start the update helper: Permission denied (os error 13)\nchildren 0\n"},
  };
  for (const auto& c : cases) {
    Bundle b;
    c.setup(b);
    // Both calls have to fail with the same message, which shows that a failed start isn't
    // remembered. If the key were kept, the second call would return quietly and print no error.
    const bool twice = std::string(c.name) == "the helper can't be run";
    EXPECT_EQ(b.launch(twice ? std::vector<std::string>{"r", "q"} : std::vector<std::string>{"r"}), c.output)
        << c.name;
  }
}

}  // namespace
}  // namespace vask_update::helper
