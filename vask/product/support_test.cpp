/*
 * Checks the support bundle at three stages: the path and text helpers, what support_file_with
 * gathers from a user folder, and the zip that write leaves on disk. The gathering tests point the
 * product at a temporary folder through UserDir, then look at collected or about_text without
 * writing a zip. The writing tests fill a SupportFile by hand, call write and, where it succeeds,
 * mostly read the result back with read_zip. Several end by counting folder entries, so that a
 * leftover temporary file fails them.
 */
#include "vask/product/support.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"
#include "vask/product/internal/zip_reader.hpp"
#include "vask/product/tavelon.hpp"

namespace vask_product::support {
namespace {

namespace fs = std::filesystem;
using internal::read_zip;
using internal::ScopedEnv;
using internal::TempDir;
using internal::write_file;

// Trailing slashes and backslashes of the home don't count: "/h\/" matches as "/h", so "a /h/b and
// /h/c" becomes "a ~/b and ~/c". A home of "/" or "" must change nothing, or each slash of a path
// would become "~".
TEST(AsTilde, Cases) {
  struct Case {
    const char* text;
    const char* home;
    const char* want;
  } cases[] = {
      {"/Users/ann/x", "/Users/ann/", "~/x"},
      {"/Users/ann/x", "/", "/Users/ann/x"},
      {"/Users/ann/x", "", "/Users/ann/x"},
      {"a /h/b and /h/c", "/h\\/", "a ~/b and ~/c"},
      {"/h/h/h", "/h/h", "~/h"},  // non-overlapping, from the start
  };
  // The cast picks the string_view overload; a bare const char* converts to optional<string> just
  // as well, and the call would be ambiguous.
  for (const auto& c : cases) EXPECT_EQ(as_tilde(c.text, std::string_view(c.home)), c.want) << c.text << " " << c.home;
  EXPECT_EQ(as_tilde("/h/x", std::optional<std::string>()), "/h/x");
}

TEST(HomeFolder, HomeThenUserProfile) {
  ScopedEnv env;
  env.set("HOME", "/home/ann").set("USERPROFILE", "C:\\Users\\ann");
  EXPECT_EQ(home_folder(), "/home/ann");
  // "/" is one byte, under the two-byte minimum, so the lookup moves on to USERPROFILE.
  env.set("HOME", "/");
  EXPECT_EQ(home_folder(), "C:\\Users\\ann");
  // A HOME that isn't UTF-8 is passed over, not repaired; with USERPROFILE unset nothing remains
  // to fall back on.
  env.set("HOME", "/home/\xff").set("USERPROFILE", std::nullopt);
  EXPECT_EQ(home_folder(), std::nullopt);
}

// A trailing slash or "." is skipped, so "/a/b/." still gives "b", but ".." is no ordinary name
// and gives "". The byte 0xFF comes out as U+FFFD, so the result can be used as UTF-8 text.
TEST(FileName, Cases) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b.png", "b.png"}, {"b.png", "b.png"}, {"/a/b/", "b"},     {"/a/b/.", "b"},
      {"/a/..", ""},         {"/", ""},          {"", ""},           {"a\xff.png", "a\xef\xbf\xbd.png"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(file_name(in), want) << in;
}

// A user folder of its own, with the log folder inside.
struct UserDir {
  // Members are destroyed in reverse order, so env goes before the folder that its variable names.
  TempDir dir;
  ScopedEnv env;
  UserDir() {
    // This is the override_var of the tavelon() record, so support_file_with looks here and not in
    // the real user folder.
    env.set("CORVEL_USER_DIR", dir.path().string());
    fs::create_directories(dir / "logs");
  }
  fs::path logs() const { return dir / "logs"; }
};

std::string numbered_lines(int n, const char* end = "\n") {
  std::string s;
  for (int k = 1; k <= n; ++k) s += "line " + std::to_string(k) + end;
  return s;
}

TEST(SupportFileWith, LogTail) {
  UserDir u;
  SupportOptions opt;
  opt.log_tail = true;
  struct Case {
    std::string log;
    std::optional<std::string> want;
  } cases[] = {
      {numbered_lines(150), numbered_lines(150).substr(0, numbered_lines(150).size() - 1)},
      {numbered_lines(250, "\r\n"), [] {
         // Of 250 lines the last 200 are kept, so the text starts after the first 50. The expected
         // text is built with plain "\n" although the log has "\r\n", and the final line end is
         // dropped.
         std::string s = numbered_lines(250).substr(numbered_lines(50).size());
         s.pop_back();
         return s;
       }()},
      {"ok\n\xff\xfe\n", std::nullopt},
      {"one\r\ntw\ro\r\nthree\r", "one\ntw\ro\nthree\r"},  // a CR goes only before its LF
  };
  for (const auto& c : cases) {
    write_file(u.logs() / "app.log", c.log);
    const SupportFile sf = tavelon().support_file_with(opt);
    // A log that isn't valid UTF-8 gives no entry at all, rather than one with replacement
    // characters.
    if (!c.want) {
      EXPECT_TRUE(sf.collected.empty());
      continue;
    }
    ASSERT_EQ(sf.collected.size(), 1u);
    EXPECT_EQ(sf.collected[0].name, "logs/app.log");
    EXPECT_EQ(sf.collected[0].bytes, *c.want);
  }
  const std::string tail = [&] {
    write_file(u.logs() / "app.log", numbered_lines(250));
    return tavelon().support_file_with(opt).collected.at(0).bytes;
  }();
  // 200 lines joined by newlines have 199 of them, because the last line loses its own.
  EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 199);
  EXPECT_EQ(tail.substr(0, 8), "line 51\n");
}

TEST(SupportFileWith, FiveNewestCrashReportsNewestFirst) {
  UserDir u;
  u.env.set("HOME", "/home/ann");
  for (int k = 1; k <= 7; ++k)
    write_file(u.logs() / ("crash-2025-01-0" + std::to_string(k) + "T00-00-00Z.txt"), "at /home/ann/x " + std::to_string(k));
  // Lies in the same folder but isn't named like a crash report, so it must not take one of the
  // five places.
  write_file(u.logs() / "other.txt", "no");
  SupportOptions opt;
  opt.crash_files = true;
  opt.hide_home = true;
  const SupportFile sf = tavelon().support_file_with(opt);
  ASSERT_EQ(sf.collected.size(), 5u);
  // k = 0 expects report 7 and k = 4 expects report 3; reports 1 and 2 fall outside kCrashReports.
  // The "~" in the bytes shows that hide_home reaches into the report's text.
  for (int k = 0; k < 5; ++k) {
    EXPECT_EQ(sf.collected[k].name, "logs/crash-2025-01-0" + std::to_string(7 - k) + "T00-00-00Z.txt");
    EXPECT_EQ(sf.collected[k].bytes, "at ~/x " + std::to_string(7 - k));
  }
}

TEST(SupportFileWith, AboutNotes) {
  UserDir u;
  // The home is the folder right above the user folder, so the hidden form is "~/" and the
  // folder's own name.
  u.env.set("HOME", u.dir.path().parent_path().string());
  SupportOptions opt;
  opt.about = true;
  std::string notes = *tavelon().support_file_with(opt).about_text;
  EXPECT_EQ(notes.substr(0, 13), "Tavelon 0.3.0");
  // The time changes from run to run, so just the first digit of the year is checked.
  EXPECT_NE(notes.find("\nWritten 2"), std::string::npos);
  EXPECT_NE(notes.find("\nUser folder: " + u.dir.path().string() + "\n"), std::string::npos);
  EXPECT_EQ(std::count(notes.begin(), notes.end(), '\n'), 4);
  opt.hide_home = true;
  notes = *tavelon().support_file_with(opt).about_text;
  EXPECT_NE(notes.find("\nUser folder: ~/" + u.dir.path().filename().string() + "\n"), std::string::npos) << notes;
}

TEST(SupportFileWrite, DeflateDefaultTimeTopFolderAndOrder) {
  TempDir t;
  write_file(t / "big.txt", std::string(100000, 'x'));
  // Opening a FIFO for reading normally blocks until a writer comes, so a plain open in file()
  // would hang this test.
  ASSERT_EQ(::mkfifo((t / "fifo.png").c_str(), 0600), 0);
  SupportFile sf;
  sf.name = "tavelon-support";
  // Six entries are offered and two survive from here. The FIFO, the missing file and the
  // 100000-byte file capped at 99999 are left out, and the second "a/big.txt" loses to the first,
  // which is why items[0] still holds the x's.
  sf.file("a/big.txt", t / "big.txt")
      .file("a/fifo.png", t / "fifo.png")
      .file("a/missing", t / "missing")
      .file("a/capped", t / "big.txt", 99999)
      .bytes("b/empty.txt", "")
      .bytes("a/big.txt", "duplicate");
  sf.about_text = "notes\n";
  sf.collected.push_back(SupportEntry{"logs/app.log", "log", std::nullopt});

  // Neither sub nor dir exists yet; write has to make both.
  const fs::path zip = t / "sub" / "dir" / "bundle.zip";
  const auto names = sf.write(zip);
  EXPECT_EQ(names, (std::vector<std::string>{"a/big.txt", "b/empty.txt", "about.txt", "logs/app.log"}));
  const auto items = read_zip(zip);
  ASSERT_EQ(items.size(), 4u);
  for (size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(items[k].name, "tavelon-support/" + names[k]);
    EXPECT_EQ(items[k].method, ZIP_CM_DEFLATE) << items[k].name;
    EXPECT_EQ(items[k].mtime, internal::dos_epoch()) << items[k].name;
  }
  EXPECT_EQ(items[0].data, std::string(100000, 'x'));
  EXPECT_EQ(items[2].data, "notes\n");
  // A second opinion from a separate program: unzip -t unpacks each entry and checks its CRC. The
  // command must be installed for this to pass.
  EXPECT_EQ(std::system(("unzip -tq " + zip.string() + " >/dev/null").c_str()), 0);
  // Nothing but the bundle is left in its folder.
  EXPECT_EQ(std::distance(fs::directory_iterator(zip.parent_path()), fs::directory_iterator()), 1);
}

TEST(SupportFileWrite, UnwritableFolderLeavesNothing) {
  // A folder under a regular file fails for every user, root included.
  TempDir t;
  write_file(t / "file", "x");
  SupportFile sf;
  sf.name = "tavelon-support";
  sf.bytes("a", "b");
  try {
    sf.write(t / "file" / "bundle.zip");
    ADD_FAILURE() << "written";
  } catch (const vask_base::Error& e) {
    // The text must carry the operating system's error number; which number is left open.
    EXPECT_NE(e.display().find("(os error"), std::string::npos) << e.display();
  }
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 1);
}

TEST(SupportFileWrite, ANameAsLongAsTheFolderTakes) {
  // 255 bytes is what the folder holds; the temporary name must not need more.
  TempDir t;
  // 251 letters and the four of ".zip" make 255 bytes.
  const fs::path zip = t / (std::string(251, 'x') + ".zip");
  SupportFile sf;
  sf.name = "x-support";
  sf.bytes("a", "long");
  EXPECT_EQ(sf.write(zip), std::vector<std::string>{"a"});
  const auto items = read_zip(zip);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data, "long");
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 1);
}

TEST(SupportFileWrite, ModeIsThatOfANewFile) {
  // As any newly created file: 0666 less the umask, so a group-shared folder keeps it shared.
  const struct {
    mode_t umask;
    fs::perms want;
  } cases[] = {{002, fs::perms(0664)}, {022, fs::perms(0644)}, {077, fs::perms(0600)}};
  TempDir t;
  SupportFile sf;
  sf.name = "x-support";
  sf.bytes("a", "b");
  for (const auto& c : cases) {
    // The umask goes into the name in decimal (2, 18, 63), so each round creates a new file. A
    // shared name would be a replacement from the second round on, and that keeps the old file's
    // mode.
    const fs::path zip = t / ("b" + std::to_string(c.umask) + ".zip");
    // The umask belongs to the whole process, so it is changed just around the write and put back
    // before the check.
    const mode_t old = ::umask(c.umask);
    sf.write(zip);
    ::umask(old);
    EXPECT_EQ(fs::status(zip).permissions() & fs::perms::all, c.want) << "umask " << std::oct << c.umask;
  }
}

TEST(SupportFileWrite, AFolderNameIsRefusedWithoutMakingIt) {
  // The folder that would hold the bundle is made; the named folder itself is not.
  TempDir t;
  fs::create_directories(t / "there");
  const std::string folder = "Is a directory (os error 21)";
  // "new/." has to look inside new, which doesn't exist, hence error 2; "there/." names a folder
  // that does exist, hence error 21.
  const struct {
    const char* path;
    std::string error;
  } cases[] = {{"new/", folder},      {"new/.", "No such file or directory (os error 2)"},
               {"there/", folder},    {"there/.", folder},
               {"there/..", folder},  {"deep/new/", folder}};
  SupportFile sf;
  sf.name = "x-support";
  sf.bytes("a", "b");
  for (const auto& c : cases) {
    try {
      sf.write(t / c.path);
      ADD_FAILURE() << c.path << " written";
    } catch (const vask_base::Error& e) {
      EXPECT_EQ(e.display(), c.error) << c.path;
    }
    // Checked in each round, so a folder made by mistake is reported with the path that made it.
    EXPECT_FALSE(fs::exists(t / "new")) << c.path;
    EXPECT_FALSE(fs::exists(t / "deep" / "new")) << c.path;
  }
  // "deep/new/" is held by deep, which is made; nothing else is left behind.
  EXPECT_TRUE(fs::is_directory(t / "deep"));
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 2);
  EXPECT_TRUE(fs::is_empty(t / "there"));
}

TEST(SupportFileWrite, ALinkIsWrittenThrough) {
  // The link stays and what it names gets the bundle, even when that isn't there yet.
  const struct {
    const char* link;
    // Read relative to the link's own folder: "../d.zip" in sub/c.zip means d.zip at the top.
    const char* to;
    const char* written;
  } cases[] = {{"a.zip", "real.zip", "real.zip"},
               {"b.zip", "sub/real.zip", "sub/real.zip"},
               {"sub/c.zip", "../d.zip", "d.zip"},
               {"e.zip", "f.zip", "sub/g.zip"}};  // e -> f -> sub/g, not there
  TempDir t;
  fs::create_directories(t / "sub");
  write_file(t / "real.zip", "old");
  write_file(t / "sub" / "real.zip", "old");
  // The second hop for e.zip. If only one link were followed, f.zip itself would be replaced and
  // sub/g.zip never made.
  fs::create_symlink("sub/g.zip", t / "f.zip");
  SupportFile sf;
  sf.name = "x-support";
  sf.bytes("a", "new");
  for (const auto& c : cases) {
    fs::create_symlink(c.to, t / c.link);
    EXPECT_EQ(sf.write(t / c.link), std::vector<std::string>{"a"}) << c.link;
    EXPECT_TRUE(fs::is_symlink(t / c.link)) << c.link;
    const auto items = read_zip(t / c.written);
    ASSERT_EQ(items.size(), 1u) << c.link;
    EXPECT_EQ(items[0].data, "new") << c.link;
  }
  // Nothing but the links and what they name is left.
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 7);
  // In sub: real.zip, c.zip and g.zip. The seven at the top are sub, real.zip, f.zip and the links
  // a.zip, b.zip and e.zip, with d.zip written through c.zip.
  EXPECT_EQ(std::distance(fs::directory_iterator(t / "sub"), fs::directory_iterator()), 3);
}

TEST(SupportFileWrite, ReplacesAnExistingBundle) {
  TempDir t;
  write_file(t / "b.zip", "old");
  // Made private by its owner; it stays so.
  fs::permissions(t / "b.zip", fs::perms(0600));
  SupportFile sf;
  sf.name = "x-support";
  sf.bytes("a", "new");
  sf.write(t / "b.zip");
  const auto items = read_zip(t / "b.zip");
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].data, "new");
  // The rename puts a different file under the name, so the old mode has to be carried over; a new
  // file under umask 022 would show 0644.
  EXPECT_EQ(fs::status(t / "b.zip").permissions() & fs::perms::all, fs::perms(0600));
  EXPECT_EQ(std::distance(fs::directory_iterator(t.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace vask_product::support
