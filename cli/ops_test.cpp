// End to end: the operator commands (printer, job, chart, calibrate, profile-info,
// support-bundle, hotfolder) of the built corvel, run as a child process.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include "cli/test_support.hpp"
#include "core/calibrate/icc.hpp"
#include "core/config/printer.hpp"
#include "core/icc/test_profiles.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/prn/sink.hpp"
#include "core/prn/test_util.hpp"
#include "core/prn/writer.hpp"
#include "core/testkit/testkit.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
namespace prn = corvel_core::prn;
using prn::testing::TempDir;

// The root of the source tree, fixed when the tests are built. The tests read the shipped printer
// and media presets from it, so a change to those presets can move expectations here, such as the
// printer name, its five channels or the film price key.
const fs::path kOpsSource = VASK_SOURCE_DIR;

// Runs the command with the temporary folder as its working directory. Relative names in the
// arguments and in the expected messages are therefore relative to that folder, which lets the
// tests compare a text such as "out/jobs.jsonl" exactly. The extra environment entries have the
// form NAME=value.
testing::Run ops_corvel(const std::vector<std::string>& args, const TempDir& dir, const std::vector<std::string>& env = {}) {
  return testing::spawn(CORVEL_EXE, args, dir.path(), env);
}

// Makes the parent folders first, so callers can name a path such as bin/colprof straight away. An
// existing file is replaced. The text is written in binary mode with its own length, so zero bytes
// and bytes that aren't UTF-8 arrive unchanged, and the temporary stream closes the file before
// the next statement starts a child that reads it.
void put(const fs::path& p, std::string_view text) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << text;
}

// Writes a complete PRN for the given header through the library's own writer. The seed is fixed,
// so the same header gives the same dots on every run.
void ops_write_prn(const fs::path& path, const prn::PrnHeader& h) {
  prn::PrnWriter w(std::make_unique<prn::FileSink>(path), h);
  std::mt19937 rng(3);
  // One buffer per channel, as wide as the image, filled anew for every line. The values stay
  // within 0 to 3 because of the remainder by 4.
  std::vector<std::vector<uint8_t>> rows(h.channels, std::vector<uint8_t>(h.width));
  for (uint32_t y = 0; y < h.lines; ++y) {
    for (auto& r : rows)
      for (auto& v : r) v = static_cast<uint8_t>(rng() % 4);
    w.write_line(std::span<const std::vector<uint8_t>>(rows));
  }
  // Must come before the file is handed to a child: it completes the PRN while the writer still
  // exists.
  w.finish();
}

// A data home of two packs: "alpha" (its printer marks P4 and P14, one verified by the user)
// and the example "beta" with nothing open; plus the shipped media preset.
struct Home {
  // Declared before the two paths on purpose: members are initialised in order of declaration, and
  // both paths are built from this folder.
  TempDir dir;
  fs::path home = dir / "home";
  fs::path user = dir / "user";
  // Points the child at this home and user folder instead of those of the machine the test runs
  // on, so the packs it lists and the answers it reads are the ones written here.
  std::vector<std::string> env() const { return {"CORVEL_HOME=" + home.string(), "CORVEL_USER_DIR=" + user.string()}; }
  // The shipped printer with its markers removed except on the lines `keep` starts.
  static std::string printer_text(const std::vector<std::string>& keep, const std::string& name) {
    std::istringstream in(testing::slurp(kOpsSource / "printers/rezura-dtf-60.toml"));
    std::string out;
    for (std::string line; std::getline(in, line);) {
      // Finds where the marker's comment begins by searching backwards from the marker for '#'. A
      // line `a = 1  # PENDING_PRINTER(P4)` loses everything from '#' on and keeps its value. With
      // no '#' before the marker the search gives npos and the line stays whole.
      size_t m = line.find("PENDING_PRINTER(");
      if (m != std::string::npos) m = line.rfind('#', m);
      bool kept = false;
      // Compares from the first column, so an indented key wouldn't match, and a short prefix also
      // keeps longer keys that begin with it: "film_price" keeps the line of film_price_per_m.
      for (const auto& k : keep) kept = kept || line.starts_with(k);
      if (m != std::string::npos && !kept) line.erase(m);
      // Replaces whatever line begins this way, in whichever table it stands, and drops what
      // followed the name on it.
      if (line.starts_with("name = ")) line = "name = \"" + name + "\"";
      out += line + "\n";
    }
    return out;
  }
  // Alpha keeps the markers on its xdpi and film_price lines, which the status output shows as P4
  // and P14; beta keeps none. Alpha's pack also lists a media file that isn't created, and listing
  // and status must still succeed with it absent.
  Home() {
    put(home / "printers/alpha.toml", printer_text({"xdpi", "film_price"}, "Rezura DTF 60"));
    put(home / "printers/beta.toml", printer_text({}, "Beta 4"));
    put(home / "media/dtf-standard.toml", testing::slurp(kOpsSource / "media/dtf-standard.toml"));
    put(home / "printers/packs/alpha.toml",
        "id = \"alpha\"\nmodel = \"Alpha 60\"\nversion = \"2.1\"\nprinter = \"alpha.toml\"\nmedia = "
        "[\"dtf-standard.toml\", \"missing.toml\"]\n");
    put(home / "printers/packs/beta.toml",
        "id = \"beta\"\nmodel = \"Beta\"\nversion = \"0.9\"\nprinter = \"beta.toml\"\nexample = true\n");
  }
};

// Follows one home through four states: no answers yet, P4 verified by the user, an added pack
// with wide characters, and no packs. The steps build on each other, so their order matters.
TEST(CorvelPrinter, ListAndStatus) {
  Home h;
  auto r = testing::spawn(CORVEL_EXE, {"printer", "list"}, h.dir.path(), h.env());
  ASSERT_EQ(r.status, 0) << r.err;
  // Takes the first line with its newline. If the output had none, npos + 1 would wrap to 0 and
  // give an empty string, so the comparison below would fail rather than pass by chance.
  const std::string first = r.out.substr(0, r.out.find('\n') + 1);
  // The id fills 17 places with its blanks (5 + 12) and the version 11 (3 + 8). The second line of
  // a pack is indented by the same 17, so it stands under the version.
  EXPECT_EQ(first, "alpha            2.1        Alpha 60\n");
  // P13 opens the list although P4 and P14 are the ones marked in the printer file: it is a step
  // that prints a test job and has no place in a file, as the status output below shows.
  EXPECT_NE(r.out.find("\n                 open: P13 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("beta             0.9        Beta  [example]\n                 calibrated\n"), std::string::npos)
      << r.out;

  // Written only now, so the list above ran without answers. The status run must show P4 as
  // verified because of this file while P13 and P14 stay open.
  put(h.user / "overrides/alpha.toml", "verified = [\"P4\"]\n");
  // Only the printer file is named here; the command has to find the pack it belongs to, whose id,
  // version and model head the output.
  r = testing::spawn(CORVEL_EXE, {"printer", "status", "-p", (h.home / "printers/alpha.toml").string()}, h.dir.path(),
                     h.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("Pack alpha 2.1 (Alpha 60)\nRezura DTF 60\n")) << r.out;
  EXPECT_NE(r.out.find("  verified P4   alpha.toml: prn.xdpi\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  OPEN     P13  (prints a test job)\n"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  OPEN     P14  alpha.toml: roll.film_price_per_m"), std::string::npos) << r.out;

  // The id and version columns count characters, not terminal columns.
  put(h.home / "printers/packs/wide.toml",
      "id = \"\u65E5\u672C\"\nmodel = \"Wide\"\nversion = \"\u4E8C\"\nprinter = \"alpha.toml\"\nexample = true\n");
  r = testing::spawn(CORVEL_EXE, {"printer", "list"}, h.dir.path(), h.env());
  ASSERT_EQ(r.status, 0) << r.err;
  // Two characters and 15 blanks make 17, one character and 10 blanks make 11. Padding by UTF-8
  // bytes would leave 11 blanks after the six-byte id, and padding by terminal columns 13. The
  // leading newline also shows that this example pack isn't the first one listed.
  EXPECT_NE(r.out.find("\n\u65E5\u672C               \u4E8C          Wide  [example]\n"), std::string::npos) << r.out;

  // The folder is made again empty, so the failure is tested for a folder without packs and not
  // for a missing one.
  fs::remove_all(h.home / "printers/packs");
  fs::create_directories(h.home / "printers/packs");
  r = testing::spawn(CORVEL_EXE, {"printer", "list"}, h.dir.path(), h.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: no printer packs found (printers/packs/*.toml)\n");
}

// Lines already printed stay when a later pack's calibration answers can't be read.
TEST(CorvelPrinter, ListStopsAtABrokenOverridesFileAfterThePacksBefore) {
  Home h;
  // An array that is never closed isn't valid TOML. Only beta's file is broken, so alpha still has
  // what it needs to be listed.
  put(h.user / "overrides/beta.toml", "verified = [\n");
  const auto r = testing::spawn(CORVEL_EXE, {"printer", "list"}, h.dir.path(), h.env());
  EXPECT_EQ(r.status, 1);
  // Non-example packs come first: alpha is printed, beta fails.
  EXPECT_TRUE(r.out.starts_with("alpha            2.1        Alpha 60\n                 open: ")) << r.out;
  // Beta's own line must not appear either: its answers are read before anything about the pack is
  // printed.
  EXPECT_EQ(r.out.find("beta"), std::string::npos) << r.out;
  EXPECT_TRUE(r.err.starts_with("error: parsing " + (h.user / "overrides/beta.toml").string() + ": ")) << r.err;
}

// The places come from the files read as text, as the tags do: a media file that isn't UTF-8
// adds no place to a tag the printer file marks.
TEST(CorvelPrinter, StatusTakesNoPlacesFromAFileThatIsntText) {
  Home h;
  // The lone byte e9 makes the whole file invalid UTF-8, although it stands in a comment. The line
  // after it marks P4 as well, so a reader that overlooked the bad byte would list this media file
  // as a second place for P4.
  put(h.home / "media/dtf-standard.toml",
      testing::slurp(kOpsSource / "media/dtf-standard.toml") + "# caf\xe9\nextra = 1  # PENDING_PRINTER(P4)\n");
  const auto r = testing::spawn(CORVEL_EXE, {"printer", "status", "-p", (h.home / "printers/alpha.toml").string()},
                                h.dir.path(), h.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("  OPEN     P4   alpha.toml: prn.xdpi\n"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("dtf-standard.toml"), std::string::npos) << r.out;
}

// Drafts a printer description from a PRN in three ways: with the closest pack chosen by the
// command, with a pack named through --like, and with a name that matches no pack. The comparison
// goes to standard error and the draft to standard output, so the draft can be redirected alone.
TEST(CorvelPrinter, ImportDraftsAReloadableDescription) {
  Home h;
  // Six channels against the packs' five, so the comparison must report a change and the draft
  // must invent a channel.
  auto hd = prn::testing::header_for(64, 30, 6, 720, 1440);
  hd.passes = 6;
  ops_write_prn(h.dir / "riin.prn", hd);
  auto r = testing::spawn(CORVEL_EXE, {"printer", "import", "riin.prn"}, h.dir.path(), h.env());
  ASSERT_EQ(r.status, 0) << r.err;
  // Both have 5 channels against the file's 6, both 720x1440 in their list but at 720x720:
  // the non-example pack scores 1 more.
  EXPECT_TRUE(r.err.starts_with("Compared with pack alpha (Alpha 60):\n  magic          pack RZDF         file ABCD"))
      << r.err;
  EXPECT_NE(r.err.find("\n  channels       pack 5            file 6            CHANGED\n"), std::string::npos);
  ASSERT_TRUE(r.out.starts_with("# Drafted by `corvel printer import` from riin.prn.\n")) << r.out;
  // The draft opens with a block of comments that ends at the first blank line. Skipping the two
  // newlines (+ 2) leaves the description itself, which must parse and validate like any printer
  // file.
  const auto draft = corvel_core::config::PrinterConfig::parse(r.out.substr(r.out.find("\n\n") + 2));
  draft.validate();
  EXPECT_EQ(draft.name, "Rezura DTF 60 (drafted from riin.prn)");
  EXPECT_EQ(draft.prn.magic, "ABCD");
  EXPECT_EQ(draft.prn.passes, 6u);
  ASSERT_EQ(draft.channels.size(), 6u);
  // The channel the pack can't name is called after its index, counted from 0, and W keeps the
  // last place: index 4 becomes "ch4" and index 5 is W.
  EXPECT_EQ(draft.channels[4].name, "ch4");
  EXPECT_EQ(draft.channels[5].name, "W");

  // The explicit pack overrides the choice that picked alpha above. With -o the draft goes to the
  // file, so standard output must be empty and standard error ends by naming the file.
  r = testing::spawn(CORVEL_EXE, {"printer", "import", "riin.prn", "--like", "beta", "-o", "draft.toml"},
                     h.dir.path(), h.env());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(r.err.starts_with("Compared with pack beta (Beta):\n"));
  EXPECT_TRUE(r.err.ends_with("Draft written to draft.toml\n"));
  EXPECT_TRUE(testing::slurp(h.dir / "draft.toml").starts_with("# Drafted by"));

  // "Beta" is the model of that pack and differs from its id "beta" in case. The option takes the
  // id exactly as written, so this is refused.
  r = testing::spawn(CORVEL_EXE, {"printer", "import", "riin.prn", "--like", "Beta"}, h.dir.path(), h.env());
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: no pack \"Beta\"\n");
}

// Builds a queue entry with a fixed time, so whole listings can be compared as text. Fields not
// set here keep their defaults; the default status is the one listed as "Ripped".
corvel_core::jobs::QueueEntry entry(std::string job, double film_mm, double cost) {
  corvel_core::jobs::QueueEntry e;
  e.job = std::move(job);
  e.created_utc = "2026-01-02T03:04:05Z";
  e.film_length_mm = film_mm;
  e.total_cost = cost;
  return e;
}

// Runs list, mark and reprint on one queue in that order. Marking changes the queue file that the
// later steps read, so the cases can't be reordered freely.
TEST(CorvelJob, ListMarkAndReprint) {
  TempDir dir;
  const fs::path out = dir / "out";
  fs::create_directories(out);
  // Chosen to show the rounding: 1234.5 mm is listed as 1.23 m and 3.456 as 3.46.
  auto a = entry("logo", 1234.5, 3.456);
  a.prn = (out / "logo.prn").string();
  ops_write_prn(out / "logo.prn", prn::testing::header_for(16, 4, 5));
  // This name has 39 characters, more than its column of 32. It must be printed whole and push the
  // rest of its line to the right, not be cut. Its 10 mm of film is listed as 0.01 m.
  auto b = entry("a-job-name-that-is-longer-than-32-chars", 10, 0.5);
  b.status = corvel_core::jobs::JobStatus::Queued;
  b.cut_status = corvel_core::jobs::CutStatus::Written;
  b.cut_code = "K7";
  auto c = entry("plain", 0, 0);
  c.cut_code = "X1";  // a code without a cut state shows nothing
  c.reprint_of = "old";
  put(out / "jobs.jsonl", corvel_core::jobs::queue_line(a) + corvel_core::jobs::queue_line(b) +
                              corvel_core::jobs::queue_line(c));
  auto r = ops_corvel({"job", "list", "-o", "out"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "Ripped   logo                                1.23 m  $   3.46  2026-01-02T03:04:05Z\n"
            "Queued   a-job-name-that-is-longer-than-32-chars    0.01 m  $   0.50  2026-01-02T03:04:05Z  [Cut file "
            "ready, K7]\n"
            "Ripped   plain                               0.00 m  $   0.00  2026-01-02T03:04:05Z  (reprint of old)\n");

  // One `job mark` call: the arguments after "mark", and the status and exact output expected.
  // Success speaks on standard output, failure on standard error, and the other stream must stay
  // empty.
  struct Mark {
    std::vector<std::string> args;
    int status;
    std::string out, err;
  };
  // The rows run in order on the same queue. The state is matched without regard to case
  // ("PRINTED") but not trimmed (" sent" is unknown). "done" is accepted although the message
  // doesn't offer it, and is shown as "Ripped".
  const Mark marks[] = {
      {{"logo", "PRINTED"}, 0, "logo: Printed\n", ""},
      {{"logo", "done", "--note", "again"}, 0, "logo: Ripped\n", ""},
      {{"logo", " sent"}, 1, "", "error: unknown state \" sent\": queued, ripped, sent, printed or failed\n"},
      {{"nobody", "sent"}, 1, "", "error: no job named \"nobody\" in out/jobs.jsonl\n"},
  };
  for (const auto& m : marks) {
    std::vector<std::string> args = {"job", "mark"};
    args.insert(args.end(), m.args.begin(), m.args.end());
    args.insert(args.end(), {"-o", "out"});
    r = ops_corvel(args, dir);
    EXPECT_EQ(r.status, m.status) << m.args[1];
    EXPECT_EQ(r.out, m.out);
    EXPECT_EQ(r.err, m.err);
  }
  // Reads the file itself to see what the four calls left. The last mark that succeeded wins, its
  // note is stored in the error field even though the job didn't fail, and the refused calls added
  // or removed no entry.
  const auto q = corvel_core::jobs::read_queue(out);
  ASSERT_EQ(q.size(), 3u);
  EXPECT_EQ(q[0].status, corvel_core::jobs::JobStatus::Done);
  EXPECT_EQ(q[0].error, "again");

  r = ops_corvel({"job", "reprint", "logo", "-o", "out"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "reprint ready: out/logo-reprint.prn\n");
  EXPECT_TRUE(fs::exists(out / "logo-reprint.prn"));
  // This entry was queued without a PRN path, so there is nothing to copy. The job exists, and the
  // message therefore differs from the one for an unknown name.
  r = ops_corvel({"job", "reprint", "plain", "-o", "out"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: plain has no PRN file to print again\n");
  // The queue is named as `job mark` names it, in the folder as typed.
  r = ops_corvel({"job", "reprint", "nobody", "-o", "out"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, "error: no job named \"nobody\" in out/jobs.jsonl\n");

  // The name column counts characters: two katakana (four terminal columns) take 30 blanks.
  fs::create_directories(dir / "wide");
  put(dir / "wide/jobs.jsonl", corvel_core::jobs::queue_line(entry("\u30ED\u30B4", 0, 0)));
  r = ops_corvel({"job", "list", "-o", "wide"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // 2 characters and 30 blanks fill the 32 places. Counted in UTF-8 bytes the name would take 6 of
  // them and get only 26 blanks.
  EXPECT_EQ(r.out, "Ripped   \u30ED\u30B4                                  0.00 m  $   0.00  2026-01-02T03:04:05Z\n");
}

TEST(CorvelProfileInfo, UsableUnusableAndMissing) {
  TempDir dir;
  // Writes the bytes by pointer and length, since a profile contains zero bytes. An empty vector
  // gives an empty file, which one of the cases needs.
  auto save = [&](const char* name, const std::vector<uint8_t>& bytes) {
    std::ofstream(dir / name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  };
  save("cmyk.icc", corvel_core::icc::testing::cmyk_output_profile("Film CMYK"));
  save("rgb.icc", corvel_core::icc::testing::rgb_profile("My sRGB", false));
  save("empty.icc", {});
  save("hostname", {'h', 'o', 's', 't', '\n'});
  std::vector<uint8_t> cut = corvel_core::icc::testing::cmyk_output_profile("Cut");
  // Half a profile keeps its header, which names the colour space, but loses data further on. That
  // is why the message can still say CMYK while calling the profile unnamed and its tables
  // unreadable.
  cut.resize(cut.size() / 2);
  save("cut.icc", cut);
  // One file with the exit status and the exact text of both streams. A usable profile is
  // described on standard output; for the others that stream must be empty.
  struct Case {
    const char* file;
    int status;
    std::string out, err;
  };
  // Only a usable profile succeeds; any other file fails the command, saying what it is.
  const Case cases[] = {
      {"cmyk.icc", 0, "Film CMYK: CMYK, usable as an output profile\n", ""},
      {"rgb.icc", 1, "", "error: rgb.icc (My sRGB) is an RGB profile, not a CMYK profile: the printer can't print through it\n"},
      {"empty.icc", 1, "", "error: empty.icc is empty, not an ICC profile\n"},
      {"hostname", 1, "", "error: hostname isn't an ICC profile, or it is damaged\n"},
      {"cut.icc", 1, "",
       "error: cut.icc (unnamed profile) is a CMYK profile whose colour tables can't be read (damaged or cut short): "
       "nothing can be printed through it\n"},
      {"missing.icc", 1, "", "error: reading missing.icc: No such file or directory (os error 2)\n"},
  };
  for (const auto& c : cases) {
    const auto r = ops_corvel({"profile-info", c.file}, dir);
    EXPECT_EQ(r.status, c.status) << c.file;
    EXPECT_EQ(r.out, c.out);
    EXPECT_EQ(r.err, c.err);
  }
}

TEST(CorvelCalibrate, LinearizeAndIcc) {
  TempDir dir;
  // The black rows use a small "k" and other steps than cyan (25 instead of 50), so a channel's
  // name is accepted in either case and the channels needn't share their percentages.
  put(dir / "m.csv",
      "channel,percent,value\nC,0,0.05\nC,50,0.7\nC,100,1.4\nk,0,0.04\nk,25,0.5\nk,100,1.6\n");
  auto r = ops_corvel({"calibrate", "linearize", "-i", "m.csv", "-o", "curves.json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string json = testing::slurp(dir / "curves.json");
  // 21 points a channel: 22 "[" per channel list (the list and its points).
  EXPECT_NE(r.out.find("C: 50% \u2192 "), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("wrote curves.json; point the media preset's `linearization` at it\n")) << r.out;
  size_t opens = 0;
  for (char ch : json) opens += ch == '[';
  // Two channels at 1 + 21 brackets make 44 in the whole file, so an extra point, a missing one or
  // another array would show.
  EXPECT_EQ(opens, 2u * 22u) << json;
  EXPECT_EQ(r.err, "");  // C and K are every printer's

  // Rows under a name no printer's channel has make a curve no RIP applies: said, still written.
  put(dir / "named.csv", "cyan,0,0.05\ncyan,50,0.7\ncyan,100,1.4\nWhite,0,0\nWhite,50,1\nWhite,100,2\n"
                         "m,0,0\nm,50,1\nm,100,2\n");
  r = ops_corvel({"calibrate", "linearize", "-i", "named.csv", "-o", "named.json"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The names are compared in capitals. The text is matched whole, which proves that the rows
  // named "m" count as channel M and bring no third warning.
  EXPECT_EQ(r.err,
            "warning: no printer here has a channel CYAN: its curve is written but never applied (channels: C, M, Y, "
            "K, W, O)\n"
            "warning: no printer here has a channel WHITE: its curve is written but never applied (channels: C, M, Y, "
            "K, W, O)\n");
  EXPECT_TRUE(fs::exists(dir / "named.json"));

  // "lab" isn't one of the accepted kinds. A bad argument ends with status 2, unlike the status 1
  // of a command that started and failed.
  r = ops_corvel({"calibrate", "linearize", "-i", "m.csv", "-o", "c.json", "--kind", "lab"}, dir);
  EXPECT_EQ(r.status, 2);

  // A stand-in colprof that makes the profile it is asked for, telling its progress as
  // colprof does on its standard output: that goes to the log, the result stays alone.
  put(dir / "bin/colprof",
      "#!/bin/sh\necho 'No of test patches = 2'\nprintf '  0%%\\r****\\r100%%\\n'\n"
      "while [ \"$1\" != -O ]; do shift; done\nprintf icc > \"$2\"\nprintf 'Done'\n");
  // A file written by put() can't be executed, so the script needs this before corvel can run it.
  fs::permissions(dir / "bin/colprof", fs::perms::owner_all);
  put(dir / "m.txt",
      "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
      "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\nA2 100 0 0 0 55 -37 -50\nEND_DATA\n");
  r = ops_corvel({"calibrate", "icc", "-i", "m.txt", "-o", "film.icc"}, dir, {"CORVEL_ARGYLL=" + (dir / "bin").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote film.icc; set the media preset's color.output_profile to it\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(testing::slurp(dir / "film.icc"), "icc");
  std::string log;
  // No user folder is set for these runs, so the test doesn't assume where the log lies: it
  // searches the whole temporary tree and joins every app.log it finds.
  for (const auto& e : fs::recursive_directory_iterator(dir.path()))
    if (e.path().filename() == "app.log") log += testing::slurp(e.path());
  for (const char* line : {" colprof: No of test patches = 2\n", " colprof: ****\n", " colprof: 100%\n", " colprof: Done\n"})
    EXPECT_NE(log.find(line), std::string::npos) << line << " in\n" << log;
  // With the debug log on, standard error shows them too.
  r = ops_corvel({"calibrate", "icc", "-i", "m.txt", "-o", "film.icc"}, dir,
                 {"CORVEL_ARGYLL=" + (dir / "bin").string(), "CORVEL_LOG=debug"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "wrote film.icc; set the media preset's color.output_profile to it\n");
  EXPECT_NE(r.err.find("DEBUG corvel::calibrate: colprof line=No of test patches = 2\n"), std::string::npos) << r.err;
}

// Only "lab-l" reads the value column as L*: the same ramp measured either way gives the same curve.
TEST(CorvelCalibrate, LinearizeKindSaysWhatTheValuesAre) {
  TempDir dir;
  // Both ramps give the same share of the full range. At 25% it is (0.45 - 0.05) / 1.3 = 0.308 and
  // (95 - 75) / 65 = 0.308; at 50% both give 0.615. Half the range lies between them, at 25 + 25 x
  // (0.5 - 0.308) / (0.615 - 0.308) = 40.6%, the number expected below.
  put(dir / "density.csv", "channel,percent,value\nC,0,0.05\nC,25,0.45\nC,50,0.85\nC,75,1.15\nC,100,1.35\n");
  put(dir / "lightness.csv", "channel,percent,value\nC,0,95\nC,25,75\nC,50,55\nC,75,40\nC,100,30\n");
  struct Case {
    std::vector<std::string> kind;
    const char* input;
    const char* note;
  };
  // The first row passes no kind, which shows that density is the default.
  const Case cases[] = {
      {{}, "density.csv", "(Density)"},
      {{"--kind", "density"}, "density.csv", "(Density)"},
      {{"--kind", "lab-l"}, "lightness.csv", "(LabL)"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"calibrate", "linearize", "-i", c.input, "-o", "curves.json"};
    args.insert(args.end(), c.kind.begin(), c.kind.end());
    const auto r = ops_corvel(args, dir);
    ASSERT_EQ(r.status, 0) << c.input << r.err;
    EXPECT_TRUE(r.out.starts_with("C: 50% \u2192 40.6%\n")) << c.input << r.out;
    // The file records the kind, so a curve tells later how its measurements were read.
    EXPECT_NE(testing::slurp(dir / "curves.json").find(c.note), std::string::npos) << c.input;
  }
}

// A description outside ASCII reaches the profile whole: profile-info reads it back as given.
TEST(CorvelCalibrate, IccDescriptionOutsideAscii) {
  TempDir dir;
  const std::vector<uint8_t> made = corvel_core::icc::testing::cmyk_output_profile("from colprof");
  // The view is given its length, because a profile contains zero bytes at which a plain C string
  // would end.
  put(dir / "bin/made.icc", std::string_view(reinterpret_cast<const char*>(made.data()), made.size()));
  put(dir / "bin/colprof", "#!/bin/sh\nwhile [ \"$1\" != -O ]; do shift; done\ncp \"${0%/*}/made.icc\" \"$2\"\n");
  fs::permissions(dir / "bin/colprof", fs::perms::owner_all);
  put(dir / "m.txt",
      "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
      "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\nA2 100 0 0 0 55 -37 -50\nEND_DATA\n");
  auto r = ops_corvel({"calibrate", "icc", "-i", "m.txt", "-o", "film.icc", "--description", "Café ü"}, dir,
                  {"CORVEL_ARGYLL=" + (dir / "bin").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  // A second process reads the file from disk, so the accented letters must survive both the
  // writing and the reading of the profile.
  r = ops_corvel({"profile-info", "film.icc"}, dir);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "Café ü: CMYK, usable as an output profile\n");
}

TEST(CorvelCalibrate, IccQuotedKeywordsAreValues) {
  // A measurement file whose description and sample id spell keywords, quoted, as the CTI3
  // writer quotes them, reads.
  TempDir dir;
  put(dir / "bin/colprof", "#!/bin/sh\nwhile [ \"$1\" != -O ]; do shift; done\nprintf icc > \"$2\"\n");
  fs::permissions(dir / "bin/colprof", fs::perms::owner_all);
  // If quotes were ignored, the descriptor would open the column list too early, and the second
  // sample's id would end the data after one patch. The --description below spells a keyword as
  // well, for the text corvel passes on.
  put(dir / "m.txt",
      "CTI3\nDESCRIPTOR \"BEGIN_DATA_FORMAT\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\n"
      "END_DATA_FORMAT\nBEGIN_DATA\nA1 0 0 0 0 95 0 -2\n\"END_DATA\" 100 0 0 0 55 -37 -50\nEND_DATA\n");
  const auto r = ops_corvel({"calibrate", "icc", "-i", "m.txt", "-o", "a.icc", "--description", "BEGIN_DATA_FORMAT"}, dir,
                        {"CORVEL_ARGYLL=" + (dir / "bin").string()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::slurp(dir / "a.icc"), "icc");
}

TEST(CorvelCalibrate, IccLeavesTheMeasurementFileAsItWas) {
  // The instrument's file and the profile in one folder: meas.ti3 gives meas.icc.
  TempDir dir;
  put(dir / "bin/colprof", "#!/bin/sh\nwhile [ \"$1\" != -O ]; do shift; done\nprintf icc > \"$2\"\n");
  fs::permissions(dir / "bin/colprof", fs::perms::owner_all);
  // TMPDIR leads here, so what the command leaves behind in its temporary folder can be seen. The
  // folder must be empty again after the run.
  fs::create_directories(dir / "tmp");
  // Kept as a string so the file can be compared byte for byte after both runs. This one carries
  // XYZ columns, where the other measurement files here have Lab.
  const std::string measured =
      "CTI3\nDESCRIPTOR \"Argyll Calibration Target chart information 3\"\nKEYWORD \"DEVICE_CLASS\"\n"
      "DEVICE_CLASS \"OUTPUT\"\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K XYZ_X XYZ_Y XYZ_Z\n"
      "END_DATA_FORMAT\nBEGIN_DATA\n1 0 0 0 0 90 92 75\n2 100 0 0 0 15 22 50\nEND_DATA\n";
  put(dir / "same/meas.ti3", measured);
  const std::vector<std::string> env = {"CORVEL_ARGYLL=" + (dir / "bin").string(), "TMPDIR=" + (dir / "tmp").string()};
  auto r = ops_corvel({"calibrate", "icc", "-i", "same/meas.ti3", "-o", "same/meas.icc"}, dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(testing::slurp(dir / "same/meas.ti3"), measured);
  EXPECT_EQ(testing::slurp(dir / "same/meas.icc"), "icc");
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  // Nor does the profile go over it.
  r = ops_corvel({"calibrate", "icc", "-i", "same/meas.ti3", "-o", "same/../same/meas.ti3"}, dir, env);
  EXPECT_EQ(r.status, 1);
  // The output is spelled through "same/.." so that its text differs from the input's. Comparing
  // the two names as typed would miss that they are one file; the message still repeats both as
  // typed.
  EXPECT_EQ(r.err, "error: the profile same/../same/meas.ti3 would replace the measurement file same/meas.ti3\n");
  EXPECT_EQ(testing::slurp(dir / "same/meas.ti3"), measured);
}

// A profile that exists stays as it was when the run fails (the real ArgyllCMS colprof, given
// one patch, first empties the file it is to write) or is stopped with Ctrl-C; a folder that
// isn't there is refused before the measurements are read.
TEST(CorvelCalibrate, IccFailureOrStopLeavesTheProfileAsItWas) {
  // This test needs the real colprof for its first run and fails, rather than being skipped, where
  // it isn't installed.
  ASSERT_TRUE(corvel_core::calibrate::find_argyll("colprof")) << "ArgyllCMS colprof is not on PATH (package argyll)";
  TempDir dir;
  const std::string old = "the profile of last week";
  put(dir / "film.icc", old);
  fs::create_directories(dir / "tmp");
  const std::string tmp = "TMPDIR=" + (dir / "tmp").string();
  put(dir / "one.txt",
      "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
      "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\nEND_DATA\n");
  // No CORVEL_ARGYLL here, so the installed colprof runs and fails on the single patch. The end of
  // the message is compared, since other text may stand before it.
  auto r = ops_corvel({"calibrate", "icc", "-i", "one.txt", "-o", "film.icc"}, dir, {tmp});
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.ends_with("error: colprof failed (exit status: 1)\n")) << r.err;
  EXPECT_EQ(testing::slurp(dir / "film.icc"), old);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));

  r = ops_corvel({"calibrate", "icc", "-i", "missing.txt", "-o", "nowhere/film.icc"}, dir);
  EXPECT_EQ(r.status, 1);
  // The input is missing too, yet the message speaks of the output: this is what shows that the
  // folder is checked first.
  EXPECT_EQ(r.err, "error: writing nowhere/film.icc: No such file or directory (os error 2)\n");

  // Ctrl-C while a colprof that has emptied the profile runs on.
  put(dir / "bin/colprof",
      "#!/bin/sh\nwhile [ \"$1\" != -O ]; do shift; done\n: > \"$2\"\necho $$ > \"${0%/*}/pid\"\nexec sleep 600\n");
  fs::permissions(dir / "bin/colprof", fs::perms::owner_all);
  // Started without waiting, because the signal has to arrive while colprof is still running. The
  // script ends in exec, so the number it wrote to the pid file is also that of the sleeping
  // process.
  const testing::Child child = testing::start(CORVEL_EXE, {"calibrate", "icc", "-i", "one.txt", "-o", "film.icc"},
                                              dir.path(), {tmp, "CORVEL_ARGYLL=" + (dir / "bin").string()});
  ASSERT_GT(child.pid, 0);
  // Once colprof has started; a guard, not a time bound.
  for (int k = 0; k < 12000 && testing::slurp(dir / "bin/pid").empty(); ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ::kill(child.pid, SIGINT);
  r = testing::finish_or_kill(child);
  // The shell's convention for a command ended by a signal: 128 + 2 = 130 for SIGINT. The signal
  // went to corvel alone and not to a process group, as it would from a terminal, so ending
  // colprof is left to corvel.
  EXPECT_EQ(r.status, 128 + SIGINT) << r.err;
  EXPECT_EQ(testing::slurp(dir / "film.icc"), old);
  EXPECT_TRUE(fs::is_empty(dir / "tmp"));
  const std::string pid = testing::slurp(dir / "bin/pid");
  // Stops the test before the conversion below, which would throw on an empty text.
  ASSERT_FALSE(pid.empty());
  // Signal 0 delivers nothing and only asks whether the process exists. A process that has ended
  // but wasn't reaped still counts as existing.
  const bool colprof_ran_on = ::kill(std::stoi(pid), 0) == 0;
  // Ends a colprof that ran on, so a failing test doesn't leave a process sleeping for ten
  // minutes.
  if (colprof_ran_on) ::kill(std::stoi(pid), SIGKILL);
  EXPECT_FALSE(colprof_ran_on);
}

// Sweeps the same configuration twice: over an empty folder, then over a good file, a broken one
// and one just written.
TEST(CorvelHotfolder, OnceSweepsAndMissingConfig) {
  TempDir dir;
  auto r = ops_corvel({"hotfolder", "--once", "-c", "none.toml"}, dir);
  EXPECT_EQ(r.status, 1);
  EXPECT_TRUE(r.err.starts_with("error: reading hot folder config none.toml: ")) << r.err;

  put(dir / "hotfolder.toml", "output_dir = \"out\"\nsettle_seconds = 3\n[[folders]]\npath = \"hot\"\nprinter = \"" +
                                  (kOpsSource / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                                  (kOpsSource / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  // Without -c the configuration is hotfolder.toml in the working directory. The folder "hot"
  // doesn't exist yet and this run has to make it: the synth call below writes into it and makes
  // no folder itself.
  r = ops_corvel({"hotfolder", "--once"}, dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "");  // an empty folder

  r = ops_corvel({"synth", "hot/logo.png", "--width-mm", "8", "--height-mm", "8", "--dpi", "72"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  put(dir / "hot/broken\xff.png", "not a png");  // a name that isn't UTF-8 is shown as text
  // Five minutes is well beyond the settle time of three seconds, so both files count as settled.
  // The copy made after this keeps its fresh time and is the one reported as settling.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(dir / "hot/logo.png", old);
  fs::last_write_time(dir / "hot/broken\xff.png", old);
  put(dir / "hot/fresh.png", testing::slurp(dir / "hot/logo.png"));  // just written: left for later
  r = ops_corvel({"hotfolder", "--once"}, dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("done "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("FAILED "), std::string::npos) << r.out;
  // The byte ff can't stand in UTF-8 and is shown as the replacement character U+FFFD, whose
  // encoding is EF BF BD. The raw byte must not reach the output.
  EXPECT_NE(r.out.find("/broken\xEF\xBF\xBD.png: "), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("\xff"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("fresh"), std::string::npos) << r.out;
  EXPECT_TRUE(r.out.ends_with("\n1 file still settling, skipped\n")) << r.out;
  EXPECT_TRUE(fs::exists(dir / "hot/fresh.png"));
  EXPECT_TRUE(fs::exists(dir / "hot/done/logo.png"));
}

// The sweep reports its second pass only: a file that the first pass already took (a settle
// time of 0) is RIPped and filed, and not printed.
TEST(CorvelHotfolder, OnceLeavesTheFirstPassUnreported) {
  TempDir dir;
  put(dir / "hotfolder.toml", "output_dir = \"out\"\nsettle_seconds = 0\n[[folders]]\npath = \"hot\"\nprinter = \"" +
                                  (kOpsSource / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                                  (kOpsSource / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  fs::create_directories(dir / "hot");
  auto r = ops_corvel({"synth", "hot/logo.png", "--width-mm", "8", "--height-mm", "8", "--dpi", "72"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  put(dir / "hot/broken.png", "not a png");
  // The old times don't matter for settling here, as the settle time is 0; both files are ready in
  // the first pass.
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  fs::last_write_time(dir / "hot/logo.png", old);
  fs::last_write_time(dir / "hot/broken.png", old);
  r = ops_corvel({"hotfolder", "--once"}, dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  // Neither the job made nor the failure is printed, so the folders checked below are what shows
  // that both files were handled.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(dir / "hot/done/logo.png"));
  EXPECT_TRUE(fs::exists(dir / "hot/failed/broken.png"));
  EXPECT_TRUE(fs::exists(dir / "out/logo.prn"));
}

// A sweep that couldn't look into a watched folder swept nothing there: it says so and fails,
// after the lines of the folders it did sweep. (Run without the rights that let root list any
// folder, so root and a user see the same.)
TEST(CorvelHotfolder, OnceFailsForAFolderItCouldntList) {
  TempDir dir;
  const std::string printer = (kOpsSource / "printers/rezura-dtf-60.toml").string();
  const std::string media = (kOpsSource / "media/dtf-standard.toml").string();
  // The folder that can't be listed comes first, so the "done" line of the second one proves that
  // the sweep went on past the error.
  put(dir / "hotfolder.toml", "output_dir = \"out\"\nsettle_seconds = 1\n[[folders]]\npath = \"shut\"\nprinter = \"" +
                                  printer + "\"\nmedia = \"" + media + "\"\n[[folders]]\npath = \"open\"\nprinter = \"" +
                                  printer + "\"\nmedia = \"" + media + "\"\npreview = false\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  fs::create_directories(dir / "open");
  auto r = ops_corvel({"synth", "open/logo.png", "--width-mm", "8", "--height-mm", "8", "--dpi", "72"}, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  fs::last_write_time(dir / "open/logo.png", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  fs::create_directories(dir / "shut");
  fs::permissions(dir / "shut", fs::perms::owner_write | fs::perms::owner_exec);  // no listing
  r = testing::finish(testing::start(CORVEL_EXE, {"hotfolder", "--once"}, dir.path(), env, "", testing::Rights::NoOverride));
  // Given back before the checks and the skip, which can leave the function, so that the folder
  // can be listed again when the temporary tree is removed.
  fs::permissions(dir / "shut", fs::perms::owner_all);
  if (r.status == testing::kCantDropRights) GTEST_SKIP() << "running as root without the right to drop capabilities";
  EXPECT_EQ(r.status, 1) << r.err;
  // The finished job is still reported although the sweep ends with status 1.
  EXPECT_EQ(r.out, "done logo\n");
  EXPECT_TRUE(r.err.ends_with("error: listing hot folder shut: Permission denied (os error 13)\n")) << r.err;
}

// A source the watcher may not read fails like a broken one: into failed/ with the reason
// beside it and a "failed" queue line, not left in the folder unsaid at every sweep.
TEST(CorvelHotfolder, AnUnreadableSourceIsFiledAsFailed) {
  TempDir dir;
  put(dir / "hotfolder.toml", "output_dir = \"out\"\nsettle_seconds = 1\n[[folders]]\npath = \"hot\"\nprinter = \"" +
                                  (kOpsSource / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                                  (kOpsSource / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  fs::create_directories(dir / "hot");
  ASSERT_EQ(ops_corvel({"synth", "hot/shut.png", "--width-mm", "8", "--height-mm", "8", "--dpi", "72"}, dir).status, 0);
  fs::last_write_time(dir / "hot/shut.png", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  // Taken away last: synth has to write the file and its time has to be set before it becomes
  // unreadable.
  fs::permissions(dir / "hot/shut.png", fs::perms::none);
  const auto r = testing::finish(
      testing::start(CORVEL_EXE, {"hotfolder", "--once"}, dir.path(), env, "", testing::Rights::NoOverride));
  if (r.status == testing::kCantDropRights) GTEST_SKIP() << "running as root without the right to drop capabilities";
  // A source that fails is an outcome of the sweep, not a failure of it, so the status is 0. A
  // watched folder that can't be listed gives 1 instead.
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out.starts_with("FAILED ")) << r.out;
  EXPECT_FALSE(fs::exists(dir / "hot/shut.png"));
  EXPECT_TRUE(fs::exists(dir / "hot/failed/shut.png"));
  const std::string why = testing::slurp(dir / "hot/failed/shut.error.txt");
  EXPECT_NE(why.find("Permission denied"), std::string::npos) << why;
  const auto q = corvel_core::jobs::read_queue(dir / "out");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].job, "shut");
  EXPECT_EQ(q[0].status, corvel_core::jobs::JobStatus::Failed);
  // The queue entry and the text file beside the source must give the same reason, word for word.
  EXPECT_EQ(q[0].error, why);
}

// Puts four layouts into the watched folder: one whose artwork lies inside and three that reach
// the same file outside by its absolute path, through a link and through "..". The first must be
// RIPped and the others refused with a reason.
TEST(CorvelHotfolder, LayoutsUseOnlyTheirWatchedFolder) {
  TempDir dir;
  put(dir / "hotfolder.toml", "output_dir = \"out\"\nsettle_seconds = 1\n[[folders]]\npath = \"hot\"\nprinter = \"" +
                                  (kOpsSource / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                                  (kOpsSource / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  // The nest calls name no printer or media, so CORVEL_HOME points at the source tree with the
  // shipped presets.
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string(), "CORVEL_HOME=" + kOpsSource.string()};
  fs::create_directories(dir / "hot/art");
  fs::create_directories(dir / "elsewhere");
  for (const char* art : {"hot/art/logo.png", "elsewhere/logo.png"})
    ASSERT_EQ(ops_corvel({"synth", art, "--width-mm", "8", "--height-mm", "8", "--dpi", "72"}, dir).status, 0);
  fs::create_directory_symlink(dir / "elsewhere", dir / "hot/link");
  // Layouts from nest hold absolute paths; inside the folder they are fine.
  for (const auto& [art, layout] : {std::pair{"hot/art/logo.png", "hot/inside.json"},
                                    std::pair{"elsewhere/logo.png", "hot/outside.json"}}) {
    const auto r = ops_corvel({"nest", art, "-o", layout}, dir, env);
    ASSERT_EQ(r.status, 0) << r.err;
  }
  // The ways out that nest never writes: through a link inside the folder, and "..".
  const std::string outside = testing::slurp(dir / "hot/outside.json");
  // Nest writes resolved paths, and the temporary folder may itself lie behind a link, so the path
  // to search for has to be resolved too. The assertion below keeps the replacement from being
  // tried on a text that lacks it.
  const std::string resolved = fs::canonical(dir / "elsewhere/logo.png").string();
  ASSERT_NE(outside.find(resolved), std::string::npos) << outside;
  // Both look harmless as text. The first begins with the watched folder but passes through the
  // link. The second is taken from "hot": art/.. is hot again, the next .. is its parent, and from
  // there it enters elsewhere.
  for (const auto& [name, path] : {std::pair{"hot/linked.json", (dir / "hot/link/logo.png").string()},
                                   std::pair{"hot/dotdot.json", std::string("art/../../elsewhere/logo.png")}}) {
    // Starts from the layout nest wrote and swaps the path alone, so a refusal can't come from
    // another difference between the files.
    std::string text = outside;
    text.replace(text.find(resolved), resolved.size(), path);
    put(dir / name, text);
  }
  const auto old = fs::file_time_type::clock::now() - std::chrono::minutes(5);
  for (const char* f : {"hot/inside.json", "hot/outside.json", "hot/linked.json", "hot/dotdot.json"})
    fs::last_write_time(dir / f, old);

  const auto r = ops_corvel({"hotfolder", "--once"}, dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("done inside\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::exists(dir / "out/inside.prn"));
  const std::string watched = fs::canonical(dir / "hot").string();
  for (const char* refused : {"outside.json", "linked.json", "dotdot.json"}) {
    const std::string line = "FAILED " + watched + "/" + std::string(refused) + ": ";  // resolved at start
    const size_t at = r.out.find(line);
    ASSERT_NE(at, std::string::npos) << refused << "\n" << r.out;
    // Cuts the reason out of the output: from the end of the prefix to the end of that line. The
    // length is the newline's position less where the line starts and less the prefix.
    const std::string why = r.out.substr(at + line.size(), r.out.find('\n', at) - at - line.size());
    EXPECT_TRUE(why.ends_with("which is outside the folders this layout may use (" + watched + ")")) << why;
  }
  EXPECT_FALSE(fs::exists(dir / "out/outside.prn"));
}

// A source whose job is made but that can't be filed ("done" is a file here) is RIPped once,
// in this sweep and in the next, which finds its job made and files it when it can.
TEST(CorvelHotfolder, ASourceThatCantBeFiledIsRippedOnce) {
  TempDir dir;
  // The configuration lies in a subfolder and not in the working directory, so the paths checked
  // at the end show which of the two relative names are taken from.
  put(dir / "conf/hotfolder.toml", "output_dir = \"output\"\nsettle_seconds = 1\n[[folders]]\npath = \"hot\"\nprinter = \"" +
                                       (kOpsSource / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                                       (kOpsSource / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  fs::create_directories(dir / "conf/hot");
  ASSERT_EQ(ops_corvel({"synth", "conf/hot/logo.png", "--width-mm", "8", "--height-mm", "8", "--dpi", "72"}, dir).status, 0);
  fs::last_write_time(dir / "conf/hot/logo.png", fs::file_time_type::clock::now() - std::chrono::minutes(5));
  put(dir / "conf/hot/done", "a file where the folder should be");
  // The job's time must lie in a later second than the source's arrival.
  const std::string arrived = corvel_core::jobs::now_utc();
  for (int k = 0; k < 4000 && corvel_core::jobs::now_utc() == arrived; ++k)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  const std::string stays =
      "couldn't move logo.png to done/: Not a directory (os error 20); it stays and won't be RIPped again until it "
      "changes\n";
  for (int run = 0; run < 2; ++run) {
    const auto r = ops_corvel({"hotfolder", "--once", "-c", "conf/hotfolder.toml"}, dir, env);
    ASSERT_EQ(r.status, 0) << r.err;
    // The first run makes the job and then fails to file the source. The second, a new process,
    // finds the job made and repeats only the notice; the queue keeps one entry both times.
    EXPECT_EQ(r.out, (run == 0 ? "done logo\n" : "") + stays) << run;
    EXPECT_EQ(corvel_core::jobs::read_queue(dir / "conf/output").size(), 1u) << run;
  }
  // The name a second job for the same source would have taken.
  EXPECT_FALSE(fs::exists(dir / "conf/output/logo-2.prn"));
  // Once it can be filed, the next start files it without a second job.
  fs::remove(dir / "conf/hot/done");
  const auto r = ops_corvel({"hotfolder", "--once", "-c", "conf/hotfolder.toml"}, dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  // Filing a source whose job was made earlier isn't reported as a new job, so this run prints
  // nothing.
  EXPECT_EQ(r.out, "");
  EXPECT_TRUE(fs::exists(dir / "conf/hot/done/logo.png"));
  const auto q = corvel_core::jobs::read_queue(dir / "conf/output");
  ASSERT_EQ(q.size(), 1u);
  // The configuration's relative paths are taken from its folder and recorded absolute.
  const fs::path out = fs::canonical(dir / "conf/output");
  EXPECT_EQ(q[0].prn, (out / "logo.prn").string());
  EXPECT_EQ(q[0].sidecar, (out / "logo.json").string());
  const auto s = corvel_core::jobs::Sidecar::deserialize(testing::slurp(out / "logo.json"));
  EXPECT_EQ(s.sources.at(0).path, (fs::canonical(dir / "conf/hot") / "logo.png").string());
}

// A file from a machine whose clock runs an hour fast is taken once it has been still for the
// settle time, with a warning naming the skew, not an hour later.
TEST(CorvelHotfolder, AFileDatedAheadIsTakenWithAWarning) {
  TempDir dir;
  put(dir / "hotfolder.toml", "output_dir = \"out\"\nsettle_seconds = 1\n[[folders]]\npath = \"hot\"\nprinter = \"" +
                                  (kOpsSource / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                                  (kOpsSource / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  fs::create_directories(dir / "hot");
  ASSERT_EQ(ops_corvel({"synth", "hot/ahead.png", "--width-mm", "8", "--height-mm", "8", "--dpi", "72"}, dir).status, 0);
  // One hour ahead, against a settle time of one second. Judged by its date alone the file would
  // keep settling for that hour.
  fs::last_write_time(dir / "hot/ahead.png", fs::file_time_type::clock::now() + std::chrono::hours(1));
  // Sweeps until it is taken; the limit is a guard, not a time bound.
  testing::Run r;
  for (int k = 0; k < 100; ++k) {
    r = ops_corvel({"hotfolder", "--once"}, dir, env);
    ASSERT_EQ(r.status, 0) << r.err;
    if (r.out.starts_with("done ")) break;
    // Until the file is taken, a sweep must report it as settling and nothing else.
    EXPECT_EQ(r.out, "1 file still settling, skipped\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Checked again after the loop, which also ends when the 100 tries are used up without the file
  // being taken.
  EXPECT_EQ(r.out, "done ahead\n");
  // The skew shrinks as time passes between dating the file and the sweep: 3600 s may be reported
  // as 3598. The pattern takes 3500 to 3699.
  EXPECT_TRUE(std::regex_search(
      r.err, std::regex("ahead\\.png is dated 3[56]\\d\\d s ahead of this computer's clock; taken once it stayed "
                        "unchanged for 1 s")))
      << r.err;
  EXPECT_TRUE(fs::exists(dir / "hot/done/ahead.png"));
}

// One watcher a folder: a second `corvel hotfolder` on it, watching or sweeping, is refused
// naming the folder, and takes nothing from it.
TEST(CorvelHotfolder, ASecondWatcherOfAFolderIsRefused) {
  TempDir dir;
  put(dir / "hotfolder.toml", "output_dir = \"out\"\nsettle_seconds = 0\npoll_seconds = 1\n[[folders]]\npath = \"hot\"\n"
                              "printer = \"" + (kOpsSource / "printers/rezura-dtf-60.toml").string() + "\"\nmedia = \"" +
                              (kOpsSource / "media/dtf-standard.toml").string() + "\"\npreview = false\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  const testing::Child first = testing::start(CORVEL_EXE, {"hotfolder"}, dir.path(), env, "first");
  ASSERT_GT(first.pid, 0);
  // It holds the folder once it says it is watching.
  bool held = false;
  // Up to 12000 waits of 5 ms, about a minute. The loop ends as soon as the watcher says it is
  // watching; trying earlier could let the second watcher get the folder first.
  for (int k = 0; k < 12000 && !held; ++k) {
    held = testing::slurp(first.err).find("watching hot folders") != std::string::npos;
    if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Not fatal on purpose: the test has to go on to the signal below, or the first watcher would
  // run on.
  EXPECT_TRUE(held) << testing::slurp(first.err);
  // Both ways of starting are tried while the first holds the folder, since a single sweep would
  // take files from it just as a watcher would.
  for (const std::vector<std::string>& args : {std::vector<std::string>{"hotfolder"}, {"hotfolder", "--once"}}) {
    const auto r = ops_corvel(args, dir, env);
    EXPECT_EQ(r.status, 1) << args.size();
    EXPECT_NE(r.err.find("error: hot folder hot: another corvel hotfolder is watching it (it holds "), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("hot/.corvel-hotfolder.lock); stop that one first or watch another folder"), std::string::npos)
        << r.err;
  }
  ::kill(first.pid, SIGINT);
  // Waits for the first watcher to end before the folder is tried again; until then it may still
  // hold the lock.
  const testing::Run r = testing::finish(first);
  EXPECT_EQ(r.status, 0) << r.err;
  // Once the first has gone the folder is free again.
  EXPECT_EQ(ops_corvel({"hotfolder", "--once"}, dir, env).status, 0);
}

// Ctrl-C ends a watcher with status 0. The test waits for the watcher's first line, not for a
// time: a slow build starts slowly.
TEST(CorvelHotfolder, CtrlCEndsTheWatcherWithStatusZero) {
  TempDir dir;
  // No folders at all: the watcher has nothing to do but poll, so the test sees the stop itself
  // and not the end of a job.
  put(dir / "hotfolder.toml", "output_dir = \"out\"\npoll_seconds = 1\nfolders = []\n");
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  const testing::Child child = testing::start(CORVEL_EXE, {"hotfolder"}, dir.path(), env);
  ASSERT_GT(child.pid, 0);
  bool watching = false;
  for (int k = 0; k < 24000 && !watching; ++k) {
    watching = testing::slurp(child.err).find("watching hot folders") != std::string::npos;
    if (!watching) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Not fatal, so that the child still gets its signal and is waited for when it never spoke up.
  EXPECT_TRUE(watching) << testing::slurp(child.err);
  ::kill(child.pid, SIGINT);
  const testing::Run r = testing::finish(child);
  // Stopping is the normal end of a watcher, hence 0, whereas an interrupted `calibrate icc` gives
  // 130.
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST(CorvelChart, AllForCmykWhiteAndTheExactKeyword) {
  TempDir dir;
  // Shared by both runs, so the second can fail over the name of the chart alone.
  const std::vector<std::string> config = {"-p", (kOpsSource / "printers/rezura-dtf-60.toml").string(), "-m",
                                           (kOpsSource / "media/dtf-standard.toml").string()};
  std::vector<std::string> args = {"chart", "all", "-o", "charts"};
  args.insert(args.end(), config.begin(), config.end());
  auto r = ops_corvel(args, dir);
  ASSERT_EQ(r.status, 0) << r.err;
  // The charts expected for this printer. One more kind exists, hue-sectors, which "all" leaves
  // out here; the checks below make sure that its file isn't written.
  const char* kinds[] = {"channel-id", "orientation", "drop-sizes", "ink-limits", "linearization", "white-tests",
                         "icc-target"};
  size_t lines = 0;
  for (char ch : r.out) lines += ch == '\n';
  EXPECT_EQ(lines, 7u) << r.out;
  for (const char* k : kinds) {
    for (const char* ext : {".prn", ".preview.png", ".txt"}) EXPECT_TRUE(fs::exists(dir / "charts" / (std::string(k) + ext))) << k << ext;
    // Data is first written under a .part name; none may be left after success.
    EXPECT_FALSE(fs::exists(dir / "charts" / (std::string(k) + ".prn.part")));
  }
  EXPECT_FALSE(fs::exists(dir / "charts/hue-sectors.prn"));
  EXPECT_TRUE(fs::exists(dir / "charts/icc-target.ti1"));
  EXPECT_TRUE(fs::exists(dir / "charts/linearization-measurements.csv"));
  const std::string txt = testing::slurp(dir / "charts/channel-id.txt");
  EXPECT_NE(txt.find("\n\nPrinter: Rezura DTF 60\nSize: "), std::string::npos) << txt;
  EXPECT_NE(txt.find("\nPRN sha256: "), std::string::npos);
  EXPECT_TRUE(r.out.starts_with("channel-id     ")) << r.out;
  EXPECT_NE(r.out.find(" mm  charts/channel-id.prn\n"), std::string::npos) << r.out;

  args = {"chart", "ALL", "-o", "charts2"};
  args.insert(args.end(), config.begin(), config.end());
  r = ops_corvel(args, dir);
  EXPECT_EQ(r.status, 1);
  // Unlike the states of `job mark`, a chart's name must match in case. The list offers
  // hue-sectors too, as it names what can be asked for and not what "all" chose.
  EXPECT_EQ(r.err,
            "error: unknown chart \"ALL\"; one of channel-id, orientation, drop-sizes, ink-limits, linearization, "
            "white-tests, icc-target, hue-sectors\n");
}

TEST(CorvelSupportBundle, WritesTheZipAndNamesTheContact) {
  TempDir dir;
  const std::vector<std::string> env = {"CORVEL_USER_DIR=" + (dir / "user").string()};
  // No -o is given, so the zip gets its default name in the working directory. The jobs folder
  // "out" doesn't exist, and the bundle must be written without it.
  auto r = ops_corvel({"support-bundle", "-p", (kOpsSource / "printers/rezura-dtf-60.toml").string(), "-m",
                   (kOpsSource / "media/dtf-standard.toml").string(), "--jobs", "out"},
                  dir, env);
  ASSERT_EQ(r.status, 0) << r.err;
  // The number of files in the bundle follows the opening bracket and is left open, so adding one
  // to the bundle doesn't break this test.
  ASSERT_TRUE(r.out.starts_with("wrote tavelon-support.zip (")) << r.out;
  EXPECT_TRUE(r.out.ends_with(" files): send it to support@tavelon.app\n")) << r.out;
  EXPECT_TRUE(fs::exists(dir / "tavelon-support.zip"));
}

}  // namespace
}  // namespace corvel

namespace corvel {
namespace {

// Every failure to open, read or write a file names it. "afile/x" fails for any user, root
// included: its parent is a file.
TEST(CorvelFiles, ErrorsNameTheFile) {
  TempDir dir;
  put(dir / "afile", "text");
  fs::create_directories(dir / "adir");
  // Readable, well-formed SVG whose size is zero, for the failures that come from the content and
  // not from opening the file.
  put(dir / "bad.svg", "<svg xmlns='http://www.w3.org/2000/svg' width='0' height='0'></svg>");
  put(dir / "m.txt",
      "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
      "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\nEND_DATA\n");
  ops_write_prn(dir / "good.prn", prn::testing::header_for(8, 2, 1));
  // Commands given no printer or media take the shipped presets from here, so a case fails over
  // the file it names and not over a missing preset.
  const std::vector<std::string> env = {"CORVEL_HOME=" + kOpsSource.string(), "CORVEL_USER_DIR=" + (dir / "user").string()};
  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Some rows also fix which fault is told first: with bad.svg and a missing printer file
  // together, the printer file must be the one named.
  const Case cases[] = {
      {{"inspect-prn", "missing.prn"}, "reading missing.prn: No such file or directory"},
      {{"inspect-prn", "adir"}, "reading adir: Is a directory"},
      {{"inspect-prn", "afile/x.prn"}, "reading afile/x.prn: Not a directory"},
      {{"view-prn", "missing.prn"}, "reading missing.prn: No such file or directory"},
      {{"view-prn", "good.prn", "-o", "afile/view"}, "creating afile/view: Not a directory"},
      {{"estimate", "missing.prn"}, "reading missing.prn: No such file or directory"},
      {{"round-trip", "missing.prn", "o.prn"}, "reading missing.prn: No such file or directory"},
      {{"round-trip", "good.prn", "nofolder/o.prn"}, "writing nofolder/o.prn: No such file or directory"},
      {{"printer", "import", "adir"}, "reading adir: Is a directory"},
      {{"profile-info", "missing.icc"}, "reading missing.icc: No such file or directory"},
      {{"profile-info", "adir"}, "reading adir: Is a directory"},
      {{"synth", "nofolder/x.png"}, "writing nofolder/x.png: No such file or directory"},
      {{"synth", "afile/x.png"}, "writing afile/x.png: Not a directory"},
      {{"calibrate", "icc", "-i", "missing.txt", "-o", "x.icc"}, "reading missing.txt: No such file or directory"},
      {{"calibrate", "linearize", "-i", "adir", "-o", "c.json"}, "reading adir: Is a directory"},
      {{"rip", "missing.png", "-o", "o.prn"}, "loading missing.png: No such file or directory"},
      {{"rip", "adir", "-o", "o.prn"}, "adir is a folder, not an artwork file or a layout"},
      {{"rip", "bad.svg", "-o", "o.prn"}, "loading bad.svg: SVG has an invalid size"},
      {{"rip", "missing.json", "-o", "o.prn"}, "reading layout missing.json: No such file or directory"},
      {{"rip", "bad.svg", "-p", "missing.toml", "-o", "o.prn"}, "reading printer config missing.toml: No such file"},
      {{"preview", "bad.svg", "-o", "p.png"}, "loading bad.svg: SVG has an invalid size"},
      {{"nest", "missing.png", "-o", "s.json"}, "no such file missing.png: No such file or directory"},
      {{"hotfolder", "-c", "adir"}, "reading hot folder config adir: Is a directory"},
      {{"chart", "channel-id", "-o", "afile/charts"}, "creating afile/charts: Not a directory"},
  };
  for (const Case& c : cases) {
    const auto r = ops_corvel(c.args, dir, env);
    // Joins the arguments into the command as typed, so a failure among these many rows says which
    // one it was.
    std::string line = c.args[0];
    for (size_t k = 1; k < c.args.size(); ++k) line += " " + c.args[k];
    EXPECT_EQ(r.status, 1) << line << ": " << r.err;
    // Searched for instead of compared, since the message may go on with the system's error
    // number.
    EXPECT_NE(r.err.find("error: " + std::string(c.error)), std::string::npos) << line << ":\n" << r.err;
  }
}

// An output named where a device, pipe or socket lies (/dev/full, a FIFO) is refused, naming it:
// a file renamed into its place would have replaced it and the command reported success.
TEST(CorvelFiles, AnOutputThatIsADevicePipeOrSocketIsLeftAsItIs) {
  TempDir dir;
  put(dir / "m.csv", "channel,percent,value\nC,0,0.05\nC,50,0.7\nC,100,1.4\n");
  corvel_core::testkit::save_png_with_dpi(corvel_core::testkit::logo(40, 20, 0), dir / "logo.png", 254);
  const std::string printer = (kOpsSource / "printers/rezura-dtf-60.toml").string();
  const std::string media = (kOpsSource / "media/dtf-standard.toml").string();
  const std::vector<std::string> env = {"CORVEL_HOME=" + kOpsSource.string(), "CORVEL_USER_DIR=" + (dir / "user").string()};
  const struct {
    std::vector<std::string> args;
    std::string pipe;
  } cases[] = {
      {{"rip", "logo.png", "-o", "p.prn", "--no-sidecar"}, "p.prn"},
      {{"rip", "logo.png", "-o", "jobs/p.prn"}, "jobs/p.prn"},
      {{"nest", "logo.png", "-o", "p.json"}, "p.json"},
      {{"preview", "logo.png", "-o", "p.png"}, "p.png"},
      {{"calibrate", "linearize", "-i", "m.csv", "-o", "p.json"}, "p.json"},
      {{"support-bundle", "-p", printer, "-m", media, "-o", "p.zip"}, "p.zip"},
  };
  // Puts a pipe where the output should go, runs the command, and checks three things: the
  // refusal, that the pipe is still a pipe, and that nothing else was left in its folder.
  for (const auto& c : cases) {
    const fs::path pipe = dir / c.pipe;
    fs::create_directories(pipe.parent_path());
    // Nobody reads from this pipe. Opening it for writing would block until someone did, so the
    // command has to look at what lies there before it opens it.
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0) << c.pipe;
    const auto r = ops_corvel(c.args, dir, env);
    EXPECT_EQ(r.status, 1) << c.args[0] << " " << c.pipe << ": " << r.out;
    EXPECT_NE(r.err.find(c.pipe + " is a device, pipe or socket, not a file: give the name of a file to write\n"),
              std::string::npos)
        << c.args[0] << ": " << r.err;
    // Looks at the entry itself without following links, so a regular file or a link put in its
    // place would be noticed.
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe))) << c.args[0] << " " << c.pipe;
    // Nothing beside it: no part, temporary or job file (the inputs, the user folder and the
    // child's captured output aside).
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(pipe.parent_path())) {
      const std::string n = e.path().filename().string();
      if (e.path() != pipe && n != "m.csv" && n != "logo.png" && n != "user" && n != "jobs" && n != ".stdout" &&
          n != ".stderr")
        left.push_back(n);
    }
    EXPECT_EQ(left, std::vector<std::string>{}) << c.args[0];
    // Two cases use p.json, and mkfifo fails where something already exists.
    fs::remove(pipe);
  }
}

// Files that are read but aren't what the command needs: the message names the file and says
// in words what is wrong with it.
TEST(CorvelFiles, WrongContentIsNamedAndSaidInWords) {
  TempDir dir;
  put(dir / "passwd", "root:x:0:0:root:/root:/bin/bash\n");
  // A layout that is valid in itself but whose one item names a file without an extension, so the
  // message must name the artwork and not the layout.
  put(dir / "sheet.json", R"({"name": "n", "sheet_width_mm": 100, "sheet_length_mm": 100, "items": [{"id": "a", )"
                          R"("source": "passwd", "width_mm": 10, "height_mm": 10}], "placements": [[0, 0, 0, 0]]})");
  put(dir / "lab.txt",
      "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\nBEGIN_DATA\nA1 95 0 -2\nEND_DATA\n");
  put(dir / "short.prn", "PRN");
  const std::vector<uint8_t> rgb = corvel_core::icc::testing::rgb_profile("My sRGB", false);
  // The preset below names "rgb.icc" and the expected message says media/rgb.icc: a profile is
  // looked up from the folder of its media file, so the two must lie together.
  put(dir / "media/rgb.icc", std::string_view(reinterpret_cast<const char*>(rgb.data()), rgb.size()));
  std::string media = testing::slurp(kOpsSource / "media/dtf-standard.toml");
  const std::string builtin = R"(output_profile = "builtin")";
  // If the shipped preset stopped saying "builtin", find would give npos and replace would throw,
  // so the test can't go on with an unchanged preset.
  media.replace(media.find(builtin), builtin.size(), R"(output_profile = "rgb.icc")");
  put(dir / "media/rgb.toml", media);
  const std::vector<std::string> env = {"CORVEL_HOME=" + kOpsSource.string(), "CORVEL_USER_DIR=" + (dir / "user").string()};
  // The same passwd file appears with and without the RGB preset. With it the profile is what gets
  // reported, which shows that the profile is checked before the artwork.
  const struct {
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {{"rip", "sheet.json", "-o", "o.prn"},
       "error: passwd has no file extension to tell what kind of artwork it is (supported: png, "},
      {{"rip", "passwd", "-o", "o.prn"}, "error: passwd has no file extension to tell what kind of artwork it is"},
      {{"calibrate", "icc", "-i", "lab.txt", "-o", "x.icc"},
       "error: reading lab.txt: measurement file has no CMYK_C column, which gives the cyan percentage each patch "
       "was printed with (its columns: SAMPLE_ID, LAB_L, LAB_A, LAB_B)\n"},
      {{"inspect-prn", "short.prn"},
       "error: reading short.prn: the file is 3 bytes, shorter than the 48-byte header of a PRN file: it isn't one, "
       "or it was cut short\n"},
      {{"rip", "passwd", "-o", "o.prn", "-m", "media/rgb.toml"},
       "error: using output profile media/rgb.icc: the output profile is an RGB profile; the printer needs a CMYK profile\n"},
  };
  for (const auto& c : cases) {
    const auto r = ops_corvel(c.args, dir, env);
    EXPECT_EQ(r.status, 1) << c.error;
    // Compares as many characters as the row gives, so a row can stop before a part that may
    // change, such as the list of supported kinds.
    EXPECT_EQ(r.err.substr(0, c.error.size()), c.error);
  }
}

// Files the command may not read and folders it may not write into: named in every message. The
// commands run without the capabilities that let root read any file, so root and a user see the
// same refusals.
TEST(CorvelFiles, UnreadableFilesAndUnwritableFoldersAreNamed) {
  TempDir dir;
  // The content doesn't matter, as no command should get to see it; the extension decides which
  // reader is tried.
  for (const char* f : {"u.prn", "u.icc", "u.txt", "u.png", "u.svg", "u.json", "u.toml"}) {
    put(dir / f, "x");
    fs::permissions(dir / f, fs::perms::none);
  }
  fs::create_directories(dir / "ro");
  // The folder can be listed and entered but nothing can be made in it, so the failures below come
  // from writing and not from finding the folder.
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec);
  ops_write_prn(dir / "good.prn", prn::testing::header_for(8, 2, 1));
  put(dir / "m.txt",
      "CGATS.17\nBEGIN_DATA_FORMAT\nSAMPLE_ID CMYK_C CMYK_M CMYK_Y CMYK_K LAB_L LAB_A LAB_B\nEND_DATA_FORMAT\n"
      "BEGIN_DATA\nA1 0 0 0 0 95 0 -2\n\"A 2\" 100 0 0 0 55 -37 -50\nEND_DATA\n");
  // A stand-in colprof that makes the profile it is asked for.
  put(dir / "bin/colprof", "#!/bin/sh\nwhile [ \"$1\" != -O ]; do shift; done\nprintf icc > \"$2\"\n");
  fs::permissions(dir / "bin/colprof", fs::perms::owner_all);
  const std::vector<std::string> env = {"CORVEL_HOME=" + kOpsSource.string(), "CORVEL_USER_DIR=" + (dir / "user").string(),
                                        "CORVEL_ARGYLL=" + (dir / "bin").string()};
  auto run = [&](const std::string& program, const std::vector<std::string>& args) {
    return testing::finish(testing::start(program, args, dir.path(), env, "", testing::Rights::NoOverride));
  };
  // A trial with a plain program before the table: it shows whether rights can be dropped here,
  // and the assertion below whether a file without permissions is then really refused. Without
  // that refusal none of the rows would mean anything.
  const testing::Run probe = run("/bin/cat", {"u.txt"});
  if (probe.status == testing::kCantDropRights) {
    GTEST_SKIP() << "running as root without the right to drop capabilities";
  }
  ASSERT_NE(probe.status, 0) << "a file without permissions was read: " << probe.out;

  struct Case {
    std::vector<std::string> args;
    const char* error;
  };
  // Added to each expected text, so every message must give the reason directly after the name of
  // the file.
  const std::string denied = ": Permission denied (os error 13)";
  const Case cases[] = {
      {{"inspect-prn", "u.prn"}, "reading u.prn"},
      {{"view-prn", "u.prn"}, "reading u.prn"},
      {{"estimate", "u.prn"}, "reading u.prn"},
      {{"round-trip", "u.prn", "o.prn"}, "reading u.prn"},
      {{"printer", "import", "u.prn"}, "reading u.prn"},
      {{"profile-info", "u.icc"}, "reading u.icc"},
      {{"calibrate", "linearize", "-i", "u.txt", "-o", "c.json"}, "reading u.txt"},
      {{"calibrate", "icc", "-i", "u.txt", "-o", "x.icc"}, "reading u.txt"},
      {{"rip", "u.png", "-o", "o.prn"}, "loading u.png"},
      {{"rip", "u.svg", "-o", "o.prn"}, "loading u.svg"},
      {{"rip", "u.json", "-o", "o.prn"}, "reading layout u.json"},
      {{"rip", "u.png", "-p", "u.toml", "-o", "o.prn"}, "reading printer config u.toml"},
      {{"preview", "u.png", "-o", "p.png"}, "loading u.png"},
      {{"nest", "u.png", "-o", "s.json"}, "u.png"},
      {{"hotfolder", "-c", "u.toml"}, "reading hot folder config u.toml"},
      {{"printer", "status", "-p", "u.toml"}, "reading printer config u.toml"},
      {{"synth", "ro/x.png"}, "writing ro/x.png"},
      {{"round-trip", "good.prn", "ro/o.prn"}, "writing ro/o.prn"},
      {{"view-prn", "good.prn", "-o", "ro/view"}, "creating ro/view"},
      {{"printer", "import", "good.prn", "-o", "ro/draft.toml"}, "writing ro/draft.toml"},
      {{"support-bundle", "-o", "ro/b.zip"}, "writing ro/b.zip"},
      {{"chart", "channel-id", "-o", "ro/charts"}, "creating ro/charts"},
  };
  for (const Case& c : cases) {
    const auto r = run(CORVEL_EXE, c.args);
    std::string line = c.args[0];
    for (size_t k = 1; k < c.args.size(); ++k) line += " " + c.args[k];
    EXPECT_EQ(r.status, 1) << line << ": " << r.err;
    EXPECT_NE(r.err.find(std::string(c.error) + denied), std::string::npos) << line << ":\n" << r.err;
  }
  // Outputs of commands whose inputs are fine.
  ASSERT_EQ(ops_corvel({"synth", "good.png", "--width-mm", "5", "--height-mm", "5", "--dpi", "72"}, dir).status, 0);
  // These four need readable inputs to get as far as their output. RIP names o.prn.part because it
  // writes under that name first. The first pair spells out its types, and the plain braces after
  // it take theirs from it.
  for (const auto& [args, error] : {std::pair{std::vector<std::string>{"nest", "good.png", "-o", "ro/s.json"},
                                              std::string("writing ro/s.json")},
                                    {{"rip", "good.png", "-o", "ro/o.prn"}, "creating ro/o.prn.part"},
                                    {{"preview", "good.png", "-o", "ro/p.png"}, "writing ro/p.png"},
                                    {{"calibrate", "icc", "-i", "m.txt", "-o", "ro/x.icc"}, "writing ro/x.icc"}}) {
    const auto r = run(CORVEL_EXE, args);
    EXPECT_EQ(r.status, 1) << args[0] << ": " << r.err;
    EXPECT_NE(r.err.find(error + denied), std::string::npos) << args[0] << ":\n" << r.err;
  }
}

}  // namespace
}  // namespace corvel
