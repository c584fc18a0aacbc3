/*
 * Runs write_bundle against a temporary home folder and reads the finished zip back. Fixture
 * builds the user, data, output and artwork folders and a queue of 25 jobs, several of them with
 * one particular defect, and points the environment at them. The tests then compare entry names
 * and order, queue text, PRN header lines and about notes with texts derived from the same job
 * numbers. Changing what a job number stands for in Fixture therefore means changing the
 * expectations in the first two tests as well.
 */
#include "core/pipeline/result.hpp"
#include "core/support/bundle.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <regex>

#include "core/jobs/queue.hpp"
#include "core/packs/overrides.hpp"
#include "core/packs/packs.hpp"
#include "core/prn/header.hpp"
#include "core/prn/reader.hpp"
#include "vask/base/error.hpp"
#include "vask/product/internal/test_support.hpp"
#include "vask/product/internal/zip_reader.hpp"

namespace corvel_core::support {
namespace {

namespace fs = std::filesystem;
using vask_product::internal::read_zip;
using vask_product::internal::ScopedEnv;
using vask_product::internal::TempDir;
using vask_product::internal::write_file;
using vask_product::internal::ZipItem;

// Two digits, so that job and artwork names have a fixed width: 7 gives "07".
std::string two(int k) { return (k < 10 ? "0" : "") + std::to_string(k); }

// The sizes agree with each other: 2 lines of 4 bytes make a body of 32 bytes over 4 channels. The
// expected header text further down repeats these values, with the magic as the numbers 65 to 68.
prn::PrnHeader small_header() {
  prn::PrnHeader h;
  h.magic = {'A', 'B', 'C', 'D'};
  h.xdpi = 720;
  h.ydpi = 1440;
  h.width = 16;
  h.bytes_per_row = 4;
  h.lines = 2;
  h.width_m = 1.0f;
  h.channels = 4;
  h.passes = 3;
  return h;
}

// 32 body bytes complete a small_header file; fewer make it truncated.
void write_prn(const fs::path& p, size_t body_bytes) {
  const auto head = prn::to_bytes(small_header());
  write_file(p, std::string(head.begin(), head.end()) + std::string(body_bytes, '\0'));
}

// The job name goes into the JSON as it is, so it must not hold quotes or backslashes, while the
// source paths are escaped. The result part is serialised from the real type and so follows its
// changes.
std::string sidecar_text(const std::string& job, const std::vector<std::string>& sources) {
  std::string s = "{\"job\":\"" + job + "\",\"created_utc\":\"2025-01-31T08:05:09Z\",\"prn\":\"x.prn\",\"preview\":null,"
                  "\"printer\":\"P\",\"media\":\"M\",\"color\":\"c\",\"sources\":[";
  for (size_t k = 0; k < sources.size(); ++k)
    s += (k ? "," : "") + std::string("{\"id\":\"i\",\"path\":") + vask_base::json_string(sources[k]) +
         ",\"width_mm\":1,\"height_mm\":1,\"copies\":1}";
  return s + "],\"sheet_width_mm\":1,\"film_length_mm\":1,\"pieces\":1,\"result\":" + vask_base::to_json(pipeline::RipResult{}, false) + ",\"layout\":{\"name\":\"l\",\"sheet_width_mm\":1,"
             "\"sheet_length_mm\":1,\"items\":[],\"placements\":[]},"
             "\"device\":{\"xdpi\":1,\"ydpi\":1,\"passes\":1,\"mirror\":false,\"channels\":[]}}";
}

// A home folder holding the user folder, a data home without packs, and an output folder
// of 25 jobs whose queue, PRNs and sidecars exercise every road of the bundle.
struct Fixture {
  // Members are initialised in the order they are declared: t has to stand before home, and home
  // before the four folders made from it.
  TempDir t;
  ScopedEnv env;
  fs::path home = t.path();
  fs::path user = home / "user";
  fs::path data = home / "data";
  fs::path out = home / "out";
  fs::path art = home / "art";
  std::vector<jobs::QueueEntry> queue;

  Fixture() {
    // With HOME set to the temporary folder, paths inside it must turn into "~" in the bundle,
    // which several tests look for.
    env.set("HOME", home.string()).set("CORVEL_USER_DIR", user.string()).set("CORVEL_HOME", data.string());
    for (const auto& d : {user / "logs", user / "overrides", data / "printers", data / "media", out, art})
      fs::create_directories(d);
    write_file(data / "printers" / "p1.toml", "name = \"P1\"\n");
    write_file(data / "media" / "m.toml", "name = \"M\"\n");
    // Listed out of order on purpose for the notes, which are expected to show P1 before R2.
    write_file(user / "overrides" / "p1.toml", "verified = [\"R2\", \"P1\"]\n");
    write_file(user / "logs" / "app.log", "started at " + home.string() + "/x\n");
    write_file(user / "logs" / "crash-2025-01-01T00-00-00Z.txt", "boom");

    std::string lines;
    for (int k = 1; k <= 25; ++k) {
      jobs::QueueEntry e;
      // The last job has a space and a dot in its name, to show the artwork folder being named
      // "Summer-Sale-png".
      e.job = k == 25 ? "Summer Sale.png" : "job-" + two(k);
      e.created_utc = "2025-01-31T08:05:09Z";
      e.source = "corvel";
      e.film_length_mm = k;
      const std::string safe = k == 25 ? "Summer-Sale-png" : e.job;
      e.prn = (out / (safe + ".prn")).string();
      e.sidecar = (out / (safe + ".json")).string();
      std::vector<std::string> sources{(art / (two(k) + ".png")).string()};
      write_file(sources[0], "art " + two(k));
      // PRN defects by job: 7 names a file that doesn't exist, 8 is a FIFO, 9 is cut short, 13 is
      // a folder and 14 has rows of no bytes. The other jobs get a complete file.
      if (k == 7) e.prn = (out / "gone.prn").string();
      else if (k == 8) ::mkfifo(e.prn->c_str(), 0600);
      else if (k == 9) write_prn(*e.prn, 2);
      else if (k == 13) fs::create_directories(*e.prn);
      else if (k == 14) {
        prn::PrnHeader h = small_header();  // rows of no bytes: the reader's error names the file
        h.width = h.bytes_per_row = 0;
        const auto head = prn::to_bytes(h);
        write_file(*e.prn, std::string(head.begin(), head.end()));
      }
      else write_prn(*e.prn, 32);
      // The file was written above, but the entry no longer names it, so job 12 must have no
      // header line.
      if (k == 12) e.prn.reset();
      // Jobs 10 and 11, with a broken sidecar and none at all, must be missing from the artwork
      // but keep their queue and header lines.
      if (k == 10) write_file(*e.sidecar, "{not json");
      else if (k == 11) e.sidecar.reset();
      else if (k == 24) {
        // What a crafted sidecar on a shared folder may name: none of it but ok.PNG goes in.
        write_file(art / "secret.txt", "secret");
        ::mkfifo((art / "pipe.png").c_str(), 0600);
        // A folder and a FIFO with an artwork name satisfy the extension checks, so leaving them
        // out depends on the file type.
        fs::create_directories(art / "folder.png");
        write_file(art / "ok.PNG", "ok");
        fs::create_symlink(art / "secret.txt", art / "link.png");
        fs::create_symlink(art / "ok.PNG", art / "link-ok.png");
        // Of these, ok.PNG and link-ok.png are expected in the bundle. "/" is there because it has
        // no last component to use as an entry name.
        sources = {(art / "secret.txt").string(), (art / "pipe.png").string(), (art / "folder.png").string(),
                   (art / "ok.PNG").string(), "/", (art / "missing.png").string(),
                   (art / "link.png").string(), (art / "link-ok.png").string()};
        write_file(*e.sidecar, sidecar_text(e.job, sources));
      } else {
        write_file(*e.sidecar, sidecar_text(e.job, sources));
      }
      lines += jobs::queue_line(e);
      // A line that is no entry must not stop the queue from being read; jobs 6 to 25 are still
      // expected.
      if (k == 3) lines += "garbage line\n";
      // Stored after the edits above, so queue[k - 1] is job k just as its line in the file has
      // it.
      queue.push_back(e);
    }
    write_file(out / "jobs.jsonl", lines);
  }

  BundleOptions options(bool artwork) const {
    BundleOptions o;
    o.printer_path = data / "printers" / "p1.toml";
    o.media_path = data / "media" / "m.toml";
    o.output_dir = out;
    o.include_artwork = artwork;
    o.extra = {{"extra/state.json", "{}"}};
    return o;
  }
};

std::vector<std::string> names_of(const std::vector<ZipItem>& items) {
  std::vector<std::string> out;
  for (const auto& i : items) out.push_back(i.name);
  return out;
}

// The result refers into `items`. Passing a temporary is fine as long as the data is copied within
// the same statement, as the tests do with `.data`. A missing entry throws, which fails the test
// with the entry's name.
const ZipItem& item(const std::vector<ZipItem>& items, const std::string& name) {
  for (const auto& i : items)
    if (i.name == "tavelon-support/" + name) return i;
  throw std::runtime_error("no entry " + name);
}

TEST(WriteBundle, EntriesInOrderWithRecentJobsAndArtwork) {
  Fixture f;
  // The "bundles" folder doesn't exist yet, so writing has to create it.
  const fs::path zip = f.home / "bundles" / "support.zip";
  const auto names = write_bundle(zip, f.options(true));

  // Jobs 25 and 24 are spelled out because their names don't follow the pattern of the loop below.
  std::vector<std::string> want{"config/printer.toml", "config/overrides.toml", "config/media.toml", "jobs/jobs.jsonl",
                                "jobs/prn-headers.txt", "artwork/Summer-Sale-png/25.png", "artwork/job-24/ok.PNG",
                                "artwork/job-24/link-ok.png"};
  // Artwork runs from the newest job to the oldest of the last 20, hence 23 down to 6. Job 12
  // stays in: it lacks a PRN, not a sidecar.
  for (int k = 23; k >= 6; --k)
    if (k != 10 && k != 11) want.push_back("artwork/job-" + two(k) + "/" + two(k) + ".png");
  for (const char* n : {"extra/state.json", "about.txt", "logs/app.log", "logs/crash-2025-01-01T00-00-00Z.txt"})
    want.push_back(n);
  EXPECT_EQ(names, want);

  const auto items = read_zip(zip);
  std::vector<std::string> in_zip;
  // The returned names leave out the top folder that the entries have inside the archive.
  for (const auto& n : want) in_zip.push_back("tavelon-support/" + n);
  EXPECT_EQ(names_of(items), in_zip);
  for (const auto& i : items) {
    EXPECT_EQ(i.method, ZIP_CM_DEFLATE) << i.name;
    EXPECT_EQ(i.mtime, vask_product::internal::dos_epoch()) << i.name;
  }
  // A second opinion from the system's unzip, which must be installed for this test to pass.
  EXPECT_EQ(std::system(("unzip -tq " + zip.string() + " >/dev/null").c_str()), 0);
  EXPECT_EQ(item(items, "artwork/Summer-Sale-png/25.png").data, "art 25");
  EXPECT_EQ(item(items, "config/overrides.toml").data, "verified = [\"R2\", \"P1\"]\n");
  // The log file ends in a line break, but its entry is expected without one.
  EXPECT_EQ(item(items, "logs/app.log").data, "started at ~/x");
  // One item in the folder means that the zip is there and no temporary file was left beside it.
  EXPECT_EQ(std::distance(fs::directory_iterator(zip.parent_path()), fs::directory_iterator()), 1);
}

TEST(WriteBundle, QueueTextAndPrnHeaders) {
  Fixture f;
  const fs::path zip = f.home / "b.zip";
  write_bundle(zip, f.options(false));
  const auto items = read_zip(zip);
  for (const auto& i : items) EXPECT_EQ(i.name.find("/artwork/"), std::string::npos) << i.name;

  std::string want_queue;
  for (int k = 6; k <= 25; ++k) {
    std::string line = jobs::queue_line(f.queue[k - 1]);
    // Replaces the home folder wherever it occurs in the line. The search starts over after a
    // replacement, and it ends because "~" can't contain the path.
    for (size_t at; (at = line.find(f.home.string())) != std::string::npos;) line.replace(at, f.home.string().size(), "~");
    want_queue += line;
  }
  EXPECT_EQ(item(items, "jobs/jobs.jsonl").data, want_queue);

  const std::string header =
      "PrnHeader { magic: [65, 66, 67, 68], xdpi: 720, ydpi: 1440, bytes_per_row: 4, lines: 2, width: 16, "
      "width_m: 1.0, channels: 4, bpp: 2, passes: 3, field_0x28: 0, field_0x2c: 0 }";
  // Job 6 opens the list, being the first of the last 20.
  std::string want_headers = "job-06.prn: " + header + "\n";
  want_headers += "gone.prn: No such file or directory (os error 2)\n";
  want_headers += "job-08.prn: not a regular file\n";
  // The header takes 80 - 32 = 48 bytes, so a body of 2 bytes makes a file of 50.
  want_headers += "job-09.prn: file is 50 bytes but the header describes 80\n";
  // A folder gets the reader's own words for it ("Is a directory (os error 21)" on most systems).
  std::string folder_error;
  // Opens job 13's folder directly, so that the expected text is whatever this system says. If
  // nothing were thrown, the check for an empty string below would fail.
  try {
    prn::open_file(*f.queue[12].prn);
  } catch (const vask_base::Error& e) {
    folder_error = e.display();
  }
  EXPECT_FALSE(folder_error.empty());
  // Job 12 matches no branch and adds nothing. Jobs 10 and 11 get the ordinary line, since their
  // PRNs are whole.
  for (int k = 10; k <= 24; ++k)
    if (k == 13) want_headers += "job-13.prn: " + folder_error + "\n";
    else if (k == 14) want_headers += "job-14.prn: the header describes 2 lines of 0 bytes (width 0, 4 channels)\n";
    else if (k != 12) want_headers += "job-" + two(k) + ".prn: " + header + "\n";
  want_headers += "Summer-Sale-png.prn: " + header + "\n";
  EXPECT_EQ(item(items, "jobs/prn-headers.txt").data, want_headers);
}

TEST(WriteBundle, AboutNotes) {
  Fixture f;
  const fs::path zip = f.home / "b.zip";
  write_bundle(zip, f.options(false));
  const std::string about = item(read_zip(zip), "about.txt").data;
  // regex_match has to cover the whole text, so an extra line, such as one for a pack, would fail
  // as well.
  const std::regex want(
      "Tavelon 0\\.3\\.0\n[a-z]+ [a-z0-9_]+\nWritten \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ\n"
      "User folder: ~/user\n"
      "Printer config: ~/data/printers/p1\\.toml\n"
      "Verified: \\{\"P1\", \"R2\"\\}\nOpen: \\[\\]\n"
      "Media preset: ~/data/media/m\\.toml\n");
  EXPECT_TRUE(std::regex_match(about, want)) << about;
}

TEST(WriteBundle, PackLineAndOpenItems) {
  Fixture f;
  const fs::path zip = f.home / "b.zip";
  BundleOptions o;
  o.printer_path = f.data / "printers" / "p1.toml";
  // A printer of no pack keeps its calibration lines, with nothing open, and has no pack line.
  write_bundle(zip, o);
  const std::string packless = item(read_zip(zip), "about.txt").data;
  EXPECT_NE(packless.find("\nVerified: {\"P1\", \"R2\"}\nOpen: []\n"), std::string::npos) << packless;
  EXPECT_EQ(packless.find("Pack:"), std::string::npos) << packless;

  // From here on the same printer belongs to a pack, and the same zip path is written again.
  fs::create_directories(f.data / "printers" / "packs");
  write_file(f.data / "printers" / "packs" / "p1.toml",
             "id = \"p1\"\nmodel = \"Model\"\nversion = \"2.1\"\nprinter = \"p1.toml\"\n");
  write_file(f.data / "printers" / "p1.toml",
             "name = \"P1\"\n[prn]\nxdpi = 720 # PENDING_PRINTER(P1)\nydpi = 720 # PENDING_PRINTER(P3)\n");
  write_bundle(zip, o);
  const std::string about = item(read_zip(zip), "about.txt").data;
  // The open items are the pack's, in its order; P1 is verified.
  std::string open;
  // The expected list is built with the pack's own pending call. The two checks after it make sure
  // that it does hold P3 and not the verified P1, so the comparison can't succeed on an empty
  // list.
  for (const auto& tag : packs::pack_for(*o.printer_path)->pending(packs::Overrides::load_in(f.user, *o.printer_path)))
    open += (open.empty() ? "\"" : ", \"") + tag + "\"";
  EXPECT_NE(open.find("\"P3\""), std::string::npos);
  EXPECT_EQ(open.find("\"P1\""), std::string::npos);
  EXPECT_NE(about.find("\nVerified: {\"P1\", \"R2\"}\nOpen: [" + open + "]\nPack: p1 2.1\n"), std::string::npos) << about;

  // Overrides that don't parse take away only the verified and open lines.
  write_file(f.user / "overrides" / "p1.toml", "verified = 3\n");
  write_bundle(zip, o);
  const auto items = read_zip(zip);
  const std::string broken = item(items, "about.txt").data;
  EXPECT_EQ(broken.find("Verified:"), std::string::npos) << broken;
  EXPECT_NE(broken.find("\nPack: p1 2.1\n"), std::string::npos) << broken;
  // The file that failed to parse is still in the bundle, byte for byte.
  EXPECT_EQ(item(items, "config/overrides.toml").data, "verified = 3\n");
}

TEST(WriteBundle, NoOptionsAndNoQueue) {
  Fixture f;
  fs::remove(f.user / "logs" / "app.log");
  const fs::path zip = f.home / "b.zip";
  BundleOptions o;
  // This folder doesn't exist, which must count as an empty queue and not as an error.
  o.output_dir = f.home / "empty";
  const auto names = write_bundle(zip, o);
  EXPECT_EQ(names, (std::vector<std::string>{"jobs/jobs.jsonl", "jobs/prn-headers.txt", "about.txt",
                                             "logs/crash-2025-01-01T00-00-00Z.txt"}));
  const auto items = read_zip(zip);
  EXPECT_EQ(item(items, "jobs/jobs.jsonl").data, "");
  const std::string about = item(items, "about.txt").data;
  // With no printer or media there are four lines: product, system, time of writing and user
  // folder.
  EXPECT_EQ(std::count(about.begin(), about.end(), '\n'), 4) << about;
}

TEST(WriteBundle, UnwritableDestinationLeavesNoFile) {
  Fixture f;
  write_file(f.home / "plain", "x");
  // The parent is a regular file, so the folder for the zip can't be made. The error must carry
  // the full path in front of the system's reason.
  const fs::path zip = f.home / "plain" / "b.zip";
  try {
    write_bundle(zip, f.options(true));
    ADD_FAILURE() << "written";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "writing " + zip.string() + ": Not a directory (os error 20)");
  }
  const fs::path ro = f.home / "ro";
  fs::create_directories(ro);
  // Read and execute without write: the folder can be entered, but no file can be created in it.
  fs::permissions(ro, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(ro.c_str(), W_OK) != 0) {  // root may write anyway
    EXPECT_THROW(write_bundle(ro / "b.zip", f.options(false)), vask_base::Error);
    EXPECT_FALSE(fs::exists(ro / "b.zip"));
  }
}

}  // namespace
}  // namespace corvel_core::support
