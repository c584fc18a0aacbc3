/*
 * Runs the file transports and write_file against real temporary folders and compares the files
 * left on disk, the receipts and the error texts. The progress callback doubles as a probe: it
 * runs in the middle of a write, so tests list the folder or set the cancel flag from inside it.
 * Several sizes are larger than the 65536-byte block, which decides how often the callback runs
 * and which byte count a cancel reports. Tests that touch the disk make their own folders, so they
 * don't depend on each other.
 */
#include "core/cutter/transport/file.hpp"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/cutter/caps.hpp"
#include "core/cutter/transport/spec.hpp"
#include "core/cutter/transport/test_util.hpp"
#include "vask/base/file.hpp"

namespace {

using namespace corvel_core::cutter::transport::testing;

namespace fs = std::filesystem;
using corvel_core::cutter::transport::Cancelled;
using corvel_core::cutter::transport::DeviceStatus;
using corvel_core::cutter::transport::EncodedCut;
using corvel_core::cutter::transport::EncodedFile;
using corvel_core::cutter::transport::Receipt;
using corvel_core::cutter::transport::TransportSpec;
using corvel_core::cutter::transport::file::FileOut;
using corvel_core::cutter::transport::file::Share;

// A fresh folder for one test or one case, removed with its contents when the object goes out of
// scope.
class TempDir {
 public:
  TempDir() {
    std::string tmpl = (fs::temp_directory_path() / "transports-file-XXXXXX").string();
    // mkdtemp writes the chosen name over the X's, so it needs the string's own writable buffer.
    path_ = mkdtemp(tmpl.data());
  }
  ~TempDir() {
    // A destructor must not throw, so a failed removal is ignored.
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  const fs::path& path() const { return path_; }
  // The names in the folder, sorted.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    // The iterator has no fixed order and doesn't descend: a subfolder shows up as one name.
    for (const auto& e : fs::directory_iterator(path_)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  fs::path path_;
};

// A repeatable pattern that wraps at 256: n = 5 with seed 1 gives 1, 8, 15, 22, 29. Another seed
// starts elsewhere, so pages written into each other's files would be noticed.
std::vector<uint8_t> bytes_of(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t k = 0; k < n; ++k) v[k] = static_cast<uint8_t>(seed + k * 7);
  return v;
}

// Converts the chars to uint8_t so that a file compares directly with the bytes that were sent.
std::vector<uint8_t> contents(const fs::path& p) {
  const std::string s = vask_base::read_file(p);
  return {s.begin(), s.end()};
}

// Runs f and gives the error's one-line text ("(no error)" when it passes).
// [SECTION] FileOut

TEST(FileOut, NamesOnePageAfterTheStemAndSeveralWithTheirNumber) {
  // The number appears only when there is more than one page, and it counts from 1.
  struct Case {
    size_t pages;
    std::vector<std::string> names;
  };
  const Case cases[] = {{1, {"job-7.plt"}}, {3, {"job-7-1.plt", "job-7-2.plt", "job-7-3.plt"}}};
  for (const auto& c : cases) {
    TempDir dir;
    std::vector<std::vector<uint8_t>> pages;
    // Page k has 10 + k bytes and seed k, so pages differ in length and content; three of them
    // give 10 + 11 + 12 = 33 bytes in the receipt.
    for (size_t k = 0; k < c.pages; ++k) pages.push_back(bytes_of(10 + k, static_cast<uint8_t>(k)));
    const EncodedCut cut = cut_of(pages);
    FileOut out(dir.path(), "job-7");
    const Receipt r = out.send(cut, kIgnore, kNever);
    EXPECT_EQ(dir.names(), c.names);
    ASSERT_EQ(r.written.size(), c.pages);
    for (size_t k = 0; k < c.pages; ++k) {
      EXPECT_EQ(r.written[k], dir.path() / c.names[k]);
      EXPECT_EQ(contents(r.written[k]), cut.files[k].data);
    }
    // FileOut leaves target unset; Share is the one that fills it in.
    EXPECT_EQ(r.target, "");
    EXPECT_TRUE(r.notes.empty());
    EXPECT_EQ(r.bytes, c.pages == 1 ? 10u : 10u + 11u + 12u);
  }
}

// The old text has 28 bytes and the new page 5, so an old tail left behind would show in the
// contents. The rename puts the new file in place of the old one, and no .part name remains.
TEST(FileOut, ReplacesAnEarlierFileOfTheSameName) {
  TempDir dir;
  std::ofstream(dir.path() / "job.plt") << "an older and longer cut file";
  FileOut(dir.path(), "job").send(cut_of({bytes_of(5, 1)}), kIgnore, kNever);
  EXPECT_EQ(contents(dir.path() / "job.plt"), bytes_of(5, 1));
  EXPECT_EQ(dir.names(), std::vector<std::string>{"job.plt"});
}

TEST(FileOut, ProgressSpansAllFilesAndTheWatcherSeesOnlyThePartName) {
  TempDir dir;
  // 100000 bytes go out as blocks of 65536 and 34464, and 50000 as a single block, which makes
  // three reports.
  const EncodedCut cut = cut_of({bytes_of(100000, 3), bytes_of(50000, 4)});
  std::vector<float> seen;
  std::vector<std::vector<std::string>> folders;
  FileOut out(dir.path(), "job-7");
  out.send(
      cut,
      [&](float f) {
        seen.push_back(f);
        // Runs inside write_file, after a block is written but before the flush and the rename.
        folders.push_back(dir.names());
      },
      kNever);
  // Both files count towards one total of 150000: 65536 bytes sent, then 100000, then all.
  const std::vector<float> expected = {65536.0F / 150000, 100000.0F / 150000, 1.0F};
  ASSERT_EQ(seen.size(), expected.size());
  for (size_t k = 0; k < seen.size(); ++k) EXPECT_FLOAT_EQ(seen[k], expected[k]);
  // While a file is being written only its ".part" name is in the folder.
  EXPECT_EQ(folders[0], std::vector<std::string>{"job-7-1.plt.part"});
  // All 100000 bytes are written by now, yet the name is still the temporary one because the
  // rename comes after the last report.
  EXPECT_EQ(folders[1], std::vector<std::string>{"job-7-1.plt.part"});
  EXPECT_EQ(folders[2], (std::vector<std::string>{"job-7-1.plt", "job-7-2.plt.part"}));
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"job-7-1.plt", "job-7-2.plt"}));
}

// The open itself fails, and the error names job-7.plt.part since that is the path being opened.
TEST(FileOut, AMissingFolderFailsOnTheTemporaryName) {
  TempDir dir;
  const fs::path missing = dir.path() / "gone";
  FileOut out(missing, "job-7");
  EXPECT_EQ(out.status(), DeviceStatus{});  // Unknown, even so
  EXPECT_EQ(error_of([&] { out.send(cut_of({bytes_of(3, 0)}), kIgnore, kNever); }),
            "writing " + (missing / "job-7.plt.part").string() + ": No such file or directory (os error 2)");
}

// The callback sets the flag after the first block. The check before the second block then throws
// with 65536 sent, and the cleanup in write_file removes the .part file.
TEST(FileOut, ACancelLeavesNoPartlyWrittenFile) {
  TempDir dir;
  const EncodedCut cut = cut_of({bytes_of(200000, 9)});
  std::atomic<bool> cancel{false};
  FileOut out(dir.path(), "job-7");
  try {
    out.send(cut, [&](float) { cancel = true; }, cancel);
    FAIL() << "the send went through";
  } catch (const Cancelled& e) {
    EXPECT_EQ(e.display(), "cancelled after 65536 of 200000 bytes");
    EXPECT_EQ(e.sent(), 65536u);
    EXPECT_EQ(e.total(), 200000u);
  }
  EXPECT_TRUE(dir.names().empty());
}

// The first report comes after the 10-byte file, the second after one block of the next: 10 +
// 65536 = 65546 of 70010 bytes. Cleanup covers just the file being written, so j-1.plt, already
// renamed, stays.
TEST(FileOut, ACancelInALaterFileKeepsTheEarlierOnes) {
  TempDir dir;
  const EncodedCut cut = cut_of({bytes_of(10, 1), bytes_of(70000, 2)});
  std::atomic<bool> cancel{false};
  int calls = 0;
  const std::string err = error_of([&] {
    FileOut(dir.path(), "j").send(
        cut,
        [&](float) {
          if (++calls == 2) cancel = true;
        },
        cancel);
  });
  EXPECT_EQ(err, "cancelled after 65546 of 70010 bytes");
  EXPECT_EQ(dir.names(), std::vector<std::string>{"j-1.plt"});
}

// send checks the flag before it calls write_file, so not even an empty .part file is created.
TEST(FileOut, ACancelBeforeTheFirstFileWritesNothing) {
  TempDir dir;
  const std::atomic<bool> cancel{true};
  EXPECT_EQ(error_of([&] { FileOut(dir.path(), "j").send(cut_of({bytes_of(10, 1)}), kIgnore, cancel); }),
            "cancelled after 0 of 10 bytes");
  EXPECT_TRUE(dir.names().empty());
}

// With no bytes the block loop in write_file never runs, so nothing is reported and no fraction of
// a zero total is asked for. The files are still opened, flushed and renamed.
TEST(FileOut, EmptyFilesAreCreatedWithoutProgress) {
  TempDir dir;
  int calls = 0;
  const Receipt r = FileOut(dir.path(), "e").send(cut_of({{}, {}}), [&](float) { ++calls; }, kNever);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(dir.names(), (std::vector<std::string>{"e-1.plt", "e-2.plt"}));
  EXPECT_EQ(fs::file_size(dir.path() / "e-1.plt"), 0u);
}

// The transport writes into the subfolder "a", so a file that escaped through "../" would show up
// beside it.
TEST(FileOut, RefusesAStemThatLeadsOutOfItsFolder) {
  struct Case {
    std::string stem;
    std::string expected;
  };
  // Only a slash and the two exact names are refused. With the extension added, "..." becomes
  // "....plt" and ".job" becomes ".job.plt", both ordinary file names.
  const Case cases[] = {
      {"../job", R"("../job" can't name the cut files: a file name can't hold "/")"},
      {"a/b", R"("a/b" can't name the cut files: a file name can't hold "/")"},
      {".", R"("." can't name the cut files: it is a folder's name)"},
      {"..", R"(".." can't name the cut files: it is a folder's name)"},
      {"...", "(no error)"},
      {".job", "(no error)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stem);
    TempDir dir;
    fs::create_directory(dir.path() / "a");
    EXPECT_EQ(error_of([&] { FileOut(dir.path() / "a", c.stem).send(cut_of({bytes_of(4, 0)}), kIgnore, kNever); }),
              c.expected);
    if (c.expected != "(no error)") {
      EXPECT_EQ(dir.names(), std::vector<std::string>{"a"});
      EXPECT_TRUE(fs::is_empty(dir.path() / "a"));
    }
  }
}

TEST(FileOut, AFolderOrStemWithANulWritesNothingElsewhere) {
  // The system would stop reading the path at the NUL and write the file "cut" or "out/job".
  const std::string nul(1, '\0');
  // One case for the folder and one for the stem, because both end up in the path that write_file
  // checks.
  struct Case {
    std::string dir, stem;
  };
  const Case cases[] = {{"cut" + nul + "x", "job"}, {"out", "job" + nul + "x"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.dir + "/" + c.stem);
    TempDir dir;
    fs::create_directory(dir.path() / "out");
    // The expected text keeps the NUL: the error shows the full name, not the part before it.
    const std::string part = (dir.path() / c.dir / (c.stem + ".plt.part")).string();
    EXPECT_EQ(error_of([&] { FileOut(dir.path() / c.dir, c.stem).send(cut_of({bytes_of(4, 0)}), kIgnore, kNever); }),
              "writing " + part + ": Invalid argument (os error 22)");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"out"});
    EXPECT_TRUE(fs::is_empty(dir.path() / "out"));
  }
}

// The 8 bytes are written and flushed before the rename fails, so the cleanup is reached with the
// descriptor already closed.
TEST(WriteFile, AFailedRenameRemovesTheTemporaryFile) {
  TempDir dir;
  // A folder with something in it can't be replaced by a file.
  fs::create_directories(dir.path() / "x.plt" / "inside");
  const std::vector<uint8_t> data = bytes_of(8, 0);
  corvel_core::cutter::transport::file::SendProgress p{kIgnore, kNever, 0, 8};
  const std::string err = error_of([&] { corvel_core::cutter::transport::file::write_file(dir.path() / "x.plt", data, true, p); });
  const std::string part = (dir.path() / "x.plt.part").string();
  const std::string final_path = (dir.path() / "x.plt").string();
  // rfind at position 0 tests for a prefix; the system's own reason after it is left open.
  EXPECT_EQ(err.rfind("renaming " + part + " to " + final_path + ": ", 0), 0u) << err;
  EXPECT_EQ(dir.names(), std::vector<std::string>{"x.plt"});
}

// A name that isn't UTF-8 is shown as text in every failure, each ill-formed byte one U+FFFD:
// the messages go to the log and the desktop, which take UTF-8 only.
TEST(WriteFile, NamesThatArentUtf8AreShownAsText) {
  TempDir dir;
  fs::create_directories(dir.path() / "caf\xE9.plt" / "inside");
  const std::string at = dir.path().string();
  struct Case {
    const char* target;
    bool atomic;
    std::string message_start;
  };
  // The first two fail at open, with and without the temporary name, and the third at the rename,
  // whose message shows two paths.
  const Case cases[] = {
      {"gone\xE9/x.plt", true, "writing " + at + "/gone\uFFFD/x.plt.part: No such file or directory"},
      {"gone\xE9/x.plt", false, "writing " + at + "/gone\uFFFD/x.plt: No such file or directory"},
      {"caf\xE9.plt", true, "renaming " + at + "/caf\uFFFD.plt.part to " + at + "/caf\uFFFD.plt: "},
  };
  for (const Case& c : cases) {
    corvel_core::cutter::transport::file::SendProgress p{kIgnore, kNever, 0, 8};
    const std::string err = error_of(
        [&] { corvel_core::cutter::transport::file::write_file(dir.path() / c.target, bytes_of(8, 0), c.atomic, p); });
    EXPECT_EQ(err.rfind(c.message_start, 0), 0u) << err;
  }
}

// [SECTION] Share

TEST(Share, NamesEachFileAfterItsJobCode) {
  TempDir dir;
  // 70000 bytes make two blocks, so the first report sees the folder while the file is unfinished,
  // and its temporary name is already in lower case.
  const EncodedCut cut = cut_of({bytes_of(70000, 5)}, {"AB12CD"});
  Share share(dir.path().string(), "{code}.plt", true);
  std::vector<std::vector<std::string>> folders;
  const Receipt r = share.send(cut, [&](float) { folders.push_back(dir.names()); }, kNever);
  ASSERT_FALSE(folders.empty());
  EXPECT_EQ(folders[0], std::vector<std::string>{"ab12cd.plt.part"});
  EXPECT_EQ(dir.names(), std::vector<std::string>{"ab12cd.plt"});
  EXPECT_EQ(contents(dir.path() / "ab12cd.plt"), cut.files[0].data);
  EXPECT_EQ(r.written, std::vector<fs::path>{dir.path() / "ab12cd.plt"});
  EXPECT_EQ(r.target, dir.path().string());
  EXPECT_EQ(r.bytes, 70000u);
  EXPECT_TRUE(r.notes.empty());
}

TEST(Share, FileNameFromTheTemplate) {
  struct Case {
    std::string name;
    std::string code;
    std::string expected;  // the name, or the error
  };
  const std::string tail = " can't be a file in the cutter's share: its name is the job code and an extension";
  // An error quotes the name after replacing and lower-casing, so a refused row expects "ab
  // cut.plt" rather than the template. "cut.plt" has only allowed characters and fails for want of
  // {code}.
  const Case cases[] = {
      {"{code}.plt", "AB12CD", "ab12cd.plt"},
      {"{code}.PLT", "AB12CD", "ab12cd.plt"},
      {"cut-{code}_{code}.plt", "X9", "cut-x9_x9.plt"},
      {"cut.plt", "AB12CD", "\"cut.plt\"" + tail},
      {"{code} cut.plt", "AB", "\"ab cut.plt\"" + tail},
      {".{code}", "AB", "\".ab\"" + tail},
      {"{code}", "", "\"\"" + tail},
      {"{code}.plt", "../AB", "\"../ab.plt\"" + tail},
      {"{code}.plt", "AB/CD", "\"ab/cd.plt\"" + tail},
      {"{code}É.plt", "AB", "\"abé.plt\"" + tail},
      // Lower case as Unicode has it: the dotted capital I keeps its dot, a final sigma is final.
      {"{code}.plt", "İX", "\"i\u0307x.plt\"" + tail},
      {"{code}-ΟΣ", "A", "\"a-ος\"" + tail},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name + " " + c.code);
    std::string got;
    try {
      // file_name works on strings alone, so the folder "/s" needn't exist.
      got = Share("/s", c.name, true).file_name(c.code);
    } catch (const vask_base::Error& e) {
      got = e.display();
    }
    EXPECT_EQ(got, c.expected);
  }
}

TEST(Share, ChecksEverythingBeforeWritingAnyByte) {
  TempDir dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  const std::string share = (dir.path() / "qrplt").string();
  fs::create_directory(share);
  struct Case {
    std::string path;
    std::string name;
    EncodedCut cut;
    std::string expected;
  };
  // Builds two pages of 5 bytes with the given job codes; nullopt leaves a page without one.
  const auto two = [](std::optional<std::string> a, std::optional<std::string> b) {
    return cut_of({bytes_of(5, 0), bytes_of(5, 1)}, {std::move(a), std::move(b)});
  };
  const std::string file_path = (dir.path() / "plain-file").string();
  const std::string missing = (dir.path() / "gone").string();
  // The folder before the NUL is there; the one named isn't.
  const std::string past_nul = share + std::string(1, '\0') + "x";
  const Case cases[] = {
      {"", "{code}.plt", two("A", "B"),
       "No share folder is set for this cutter: choose its share folder (the cutter's qrplt) on the Cut tab."},
      {missing, "{code}.plt", two("A", "B"),
       "The cutter's share folder " + missing + " isn't there: is the cutter on and the share connected?"},
      {file_path, "{code}.plt", two("A", "B"),
       "The cutter's share folder " + file_path + " isn't there: is the cutter on and the share connected?"},
      {past_nul, "{code}.plt", two("A", "B"),
       "The cutter's share folder " + past_nul + " isn't there: is the cutter on and the share connected?"},
      {share, "{code}.plt", two("A", std::nullopt),
       "The share names each file after its job code, and page 2 has none: RIP the sheet again to give it one."},
      {share, "{code}.plt", two("AB", "ab"), "two pages would both be ab.plt in the share"},
      {share, "cut.plt", two("A", "B"),
       "\"cut.plt\" can't be a file in the cutter's share: its name is the job code and an extension"},
      {share, "{code}.plt", two("A", "B!"),
       "\"b!.plt\" can't be a file in the cutter's share: its name is the job code and an extension"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(error_of([&] { Share(c.path, c.name, true).send(c.cut, kIgnore, kNever); }), c.expected);
    // In several rows page 1 is fine and only page 2 is refused. A send that checked each page
    // just before writing it would leave a.plt or ab.plt here.
    EXPECT_TRUE(fs::is_empty(share));
  }
}

TEST(Share, StatusSaysWhetherTheFolderIsThere) {
  TempDir dir;
  std::ofstream(dir.path() / "plain-file") << "x";
  const std::string file_path = (dir.path() / "plain-file").string();
  const std::string missing = (dir.path() / "gone").string();
  // The link leads back to the folder itself and passes, because is_folder follows links.
  fs::create_directory_symlink(dir.path(), dir.path() / "link");
  const std::string past_nul = dir.path().string() + std::string(1, '\0') + "x";
  struct Case {
    std::string path;
    DeviceStatus expected;
  };
  const Case cases[] = {
      {"", {DeviceStatus::NotSet,
            "No share folder is set for this cutter: choose its share folder (the cutter's qrplt) on the Cut tab."}},
      {missing,
       {DeviceStatus::NotThere,
        "The cutter's share folder " + missing + " isn't there: is the cutter on and the share connected?"}},
      {file_path,
       {DeviceStatus::NotThere,
        "The cutter's share folder " + file_path + " isn't there: is the cutter on and the share connected?"}},
      {past_nul,
       {DeviceStatus::NotThere,
        "The cutter's share folder " + past_nul + " isn't there: is the cutter on and the share connected?"}},
      {dir.path().string(), {DeviceStatus::Unknown, ""}},
      {(dir.path() / "link").string(), {DeviceStatus::Unknown, ""}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(Share(c.path, "{code}.plt", true).status(), c.expected);
  }
}

// The first report comes at 3 bytes and the second at 3 + 65536 = 65539 of 200003, where the
// cancel is set. Without atomic the unfinished page already stands under p2.plt, so the cleanup
// has to remove that final name.
TEST(Share, WithoutAtomicWritesTheFinalNameAndRemovesItOnCancel) {
  TempDir dir;
  const EncodedCut cut = cut_of({bytes_of(3, 0), bytes_of(200000, 1)}, {"P1", "P2"});
  std::atomic<bool> cancel{false};
  std::vector<std::vector<std::string>> folders;
  const std::string err = error_of([&] {
    Share(dir.path().string(), "{code}.plt", false)
        .send(
            cut,
            [&](float) {
              folders.push_back(dir.names());
              if (folders.size() == 2) cancel = true;
            },
            cancel);
  });
  EXPECT_EQ(err, "cancelled after 65539 of 200003 bytes");
  ASSERT_EQ(folders.size(), 2u);
  EXPECT_EQ(folders[1], (std::vector<std::string>{"p1.plt", "p2.plt"}));
  // the finished first file stays; the cancelled one is gone
  EXPECT_EQ(dir.names(), std::vector<std::string>{"p1.plt"});
}

// As with FileOut, an empty page still gets its file, here named after its job code.
TEST(Share, EmptyFilesAreCreatedWithoutProgress) {
  TempDir dir;
  int calls = 0;
  const Receipt r =
      Share(dir.path().string(), "{code}.plt", true).send(cut_of({{}}, {"Z1"}), [&](float) { ++calls; }, kNever);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(r.bytes, 0u);
  EXPECT_EQ(dir.names(), std::vector<std::string>{"z1.plt"});
}

// [SECTION] Through TransportSpec::open

TEST(FileTransports, OpenBuildsThemFromTheSpecAndContext) {
  // The file transport takes its folder and stem from the context, the share its folder and
  // template from the spec.
  TempDir dir;
  const corvel_core::cutter::caps::CutterCaps caps;
  const corvel_core::cutter::transport::OpenContext context{dir.path(), "sheet-1", caps, {}};
  // Only the share uses the code QR1, as qr1.cut; the plain file is named after the stem.
  const EncodedCut cut = cut_of({bytes_of(4, 0)}, {"QR1"});

  const auto file = TransportSpec(TransportSpec::File{}).open(context);
  EXPECT_EQ(file->send(cut, kIgnore, kNever).written, std::vector<fs::path>{dir.path() / "sheet-1.plt"});

  fs::create_directory(dir.path() / "qrplt");
  const auto share =
      TransportSpec(TransportSpec::Share{(dir.path() / "qrplt").string(), "{code}.cut", true, false}).open(context);
  EXPECT_EQ(share->send(cut, kIgnore, kNever).written, std::vector<fs::path>{dir.path() / "qrplt" / "qr1.cut"});

  // A share read with only its kind has no folder yet.
  const auto unset = TransportSpec(TransportSpec::Share{}).open(context);
  // open accepts a share without a folder. The gap shows as NotSet in status and stops send before
  // it writes.
  EXPECT_EQ(unset->status().state, DeviceStatus::NotSet);
  EXPECT_EQ(error_of([&] { unset->send(cut, kIgnore, kNever); }),
            "No share folder is set for this cutter: choose its share folder (the cutter's qrplt) on the Cut tab.");
}

}  // namespace
