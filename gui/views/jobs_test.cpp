#include "gui/views/jobs.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <ctime>
#include <fstream>

#include "core/jobs/sidecar.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "gui/testing/in_zone.hpp"
#include "gui/testing/scratch.hpp"
#include "vask/product/time.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/toolkit/textures.hpp"

namespace corvel_gui::views {
namespace {

namespace fs = std::filesystem;
namespace chr = std::chrono;
using corvel_core::jobs::CutStatus;
using corvel_core::jobs::JobStatus;
using corvel_core::jobs::QueueEntry;

constexpr chr::year_month_day on(int y, unsigned m, unsigned d) { return {chr::year(y), chr::month(m), chr::day(d)}; }

TEST(LocalTime, ShortTextByHowLongAgoAndTheLongText) {
  const InZone utc("UTC");
  const std::string stamp = "2024-03-05T14:03:12Z";
  const std::pair<chr::year_month_day, const char*> cases[] = {
      {on(2024, 3, 5), "Today 14:03"},
      {on(2024, 3, 6), "Yesterday 14:03"},
      {on(2024, 7, 1), "Mar 5, 14:03"},
      {on(2025, 3, 5), "Mar 5 2024, 14:03"},
      {on(2024, 3, 4), "Mar 5, 14:03"},  // a stamp from tomorrow is no "Yesterday"
  };
  for (const auto& [today, want] : cases) {
    const auto t = local_time(stamp, today);
    ASSERT_TRUE(t) << want;
    EXPECT_EQ(t->short_text, want);
    EXPECT_EQ(t->long_text, "Tuesday 5 March 2024, 14:03:12 (UTC+00:00)");
  }
  // Across a year's end "Yesterday" still counts the day before.
  EXPECT_EQ(local_time("2023-12-31T23:59:00Z", on(2024, 1, 1))->short_text, "Yesterday 23:59");
  EXPECT_EQ(local_time("2024-03-05T14:03:12ZZ", on(2024, 3, 5))->short_text, "Today 14:03");
  // Years past 9999 are written with more digits, and read.
  ASSERT_EQ(vask_product::time::stamp_utc(253402300800), "10000-01-01T00:00:00Z");
  const auto far = local_time("10000-01-01T00:00:00Z", on(2024, 3, 5));
  ASSERT_TRUE(far);
  EXPECT_EQ(far->short_text, "Jan 1 10000, 00:00");
  const auto later = local_time("12024-03-05T14:03:12Z", on(12024, 3, 5));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->short_text, "Today 14:03");
  EXPECT_EQ(later->long_text, "Tuesday 5 March 12024, 14:03:12 (UTC+00:00)");  // 25 cycles of 400 years on
}

TEST(LocalTime, TheZoneInForceIsHonoured) {
  const std::pair<const char*, std::pair<const char*, const char*>> cases[] = {
      {"EST5", {"Today 09:03", "Tuesday 5 March 2024, 09:03:12 (UTC-05:00)"}},
      {"IST-5:30", {"Today 19:33", "Tuesday 5 March 2024, 19:33:12 (UTC+05:30)"}},
      // Past midnight in the zone: the local date decides, not the UTC one.
      {"JST-11", {"Mar 6, 01:03", "Wednesday 6 March 2024, 01:03:12 (UTC+11:00)"}},
  };
  for (const auto& [tz, want] : cases) {
    const InZone zone(tz);
    const auto t = local_time("2024-03-05T14:03:12Z", on(2024, 3, 5));
    ASSERT_TRUE(t) << tz;
    EXPECT_EQ(t->short_text, want.first) << tz;
    EXPECT_EQ(t->long_text, want.second) << tz;
  }
}

TEST(LocalTime, AStampThatDoesntReadShowsAsStored) {
  const InZone utc("UTC");
  for (const char* bad : {"", "yesterday", "2024-03-05 14:03:12", "2024-02-30T14:03:12Z", "2024-03-05T24:00:00Z",
                          "2024-03-05T14:03:12.250Z", "2024-03-05T14:03", "24-03-05T14:03:12Z", "40000-03-05T14:03:12Z", "2024-03-05T14:03:12+01:00"}) {
    EXPECT_FALSE(local_time(bad, on(2024, 3, 5))) << bad;
    EXPECT_EQ(short_time(bad, on(2024, 3, 5)), bad);
  }
}

QueueEntry entry(std::string job) {
  QueueEntry e;
  e.job = std::move(job);
  e.created_utc = "2024-03-05T14:03:12Z";
  return e;
}

// Each button's name, " (off)" after one shown disabled.
std::vector<std::string> names(const std::vector<RowButton>& buttons) {
  std::vector<std::string> out;
  for (const auto& b : buttons) out.push_back(b.enabled ? b.name : b.name + " (off)");
  return out;
}

TEST(RowButtons, WhatEachJobOffers) {
  JobInfo with_sheet;
  with_sheet.layout.emplace();
  const std::string reopen = "Reopen this sheet on the Layout tab (for a reprint or a fix)";
  struct Case {
    const char* why;
    QueueEntry e;
    bool prn_exists;
    std::vector<std::string> want;
  };
  auto make = [](JobStatus s, std::optional<CutStatus> cut, bool prn, bool sidecar) {
    QueueEntry e = entry("a");
    e.status = s;
    e.cut_status = cut;
    if (prn) e.prn = "/out/a.prn";
    if (sidecar) e.sidecar = "/out/a.json";
    return e;
  };
  // What a click makes unavailable (a job marked printed, a cut marked cut) stays, disabled.
  const Case cases[] = {
      {"ripped", make(JobStatus::Done, {}, true, true), true,
       {reopen, "Reprint a", "Mark a printed", "Show in folder", "Inspect PRN"}},
      {"sent to the printer", make(JobStatus::Sent, {}, true, true), true,
       {reopen, "Reprint a", "Mark a printed", "Show in folder", "Inspect PRN"}},
      {"printed: Mark printed disabled", make(JobStatus::Printed, {}, true, true), true,
       {reopen, "Reprint a", "Mark a printed (off)", "Show in folder", "Inspect PRN"}},
      {"failed with its PRN: Mark printed disabled", make(JobStatus::Failed, {}, true, true), true,
       {reopen, "Reprint a", "Mark a printed (off)", "Show in folder", "Inspect PRN"}},
      {"its cut file written", make(JobStatus::Printed, CutStatus::Written, true, true), true,
       {reopen, "Reprint a", "Mark a printed (off)", "Mark a cut", "Cut a", "Show in folder", "Inspect PRN"}},
      {"cut: Cut, Mark cut disabled", make(JobStatus::Printed, CutStatus::Cut, true, true), true,
       {reopen, "Reprint a", "Mark a printed (off)", "Mark a cut (off)", "Cut a", "Show in folder", "Inspect PRN"}},
      {"the PRN is gone: no Reprint nor Mark printed", make(JobStatus::Done, {}, true, true), false,
       {reopen, "Show in folder", "Inspect PRN"}},
      {"no PRN: only Reopen and the cut's", make(JobStatus::Failed, CutStatus::Sent, false, true), false,
       {reopen, "Mark a cut", "Cut a"}},
      {"no PRN, planned cut", make(JobStatus::Queued, CutStatus::Planned, false, true), false,
       {reopen, "Mark a cut (off)", "Cut a"}},
      {"no PRN and no sidecar", make(JobStatus::Failed, {}, false, false), false, {}},
  };
  for (const Case& c : cases) {
    const auto got = row_buttons(c.e, &with_sheet, c.prn_exists);
    EXPECT_EQ(names(got), c.want) << c.why;
  }
  // Commands and hover texts of the full set.
  QueueEntry all = make(JobStatus::Done, CutStatus::Sent, true, true);
  const auto got = row_buttons(all, &with_sheet, true);
  const std::vector<std::pair<std::string, std::string>> want = {
      {"jobs.reopen", reopen},
      {"jobs.reprint", "Print again: copies the PRN under a new name for PrintExp (no re-RIP)"},
      {"jobs.mark_printed", "Mark a printed"},
      {"jobs.mark_cut", "Note that the cutter has cut it"},
      {"jobs.cut", "Show its cut on the Cut tab: send it, write it, re-encode it, mark it"},
      {"jobs.show_in_folder", "Show in folder"},
      {"jobs.inspect", "Inspect PRN"}};
  ASSERT_EQ(got.size(), want.size());
  for (size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].command, want[i].first);
    EXPECT_EQ(got[i].hover, want[i].second);
  }
  // Each in its own slot, the same whatever the row offers; a second click of a double click
  // never reprints nor reopens.
  std::vector<size_t> at, at_without_cuts;
  for (const RowButton& b : got) {
    at.push_back(slot_position(b.slot, true));
    EXPECT_EQ(b.deliberate, b.command == "jobs.reprint" || b.command == "jobs.reopen") << b.command;
  }
  EXPECT_EQ(at, (std::vector<size_t>{0, 1, 2, 3, 4, 5, 6}));
  for (const RowButton& b : row_buttons(make(JobStatus::Done, {}, true, true), &with_sheet, true))
    at_without_cuts.push_back(slot_position(b.slot, false));
  EXPECT_EQ(at_without_cuts, (std::vector<size_t>{0, 1, 2, 3, 4}));
  // Reopen only with a sheet to reopen.
  EXPECT_TRUE(row_buttons(all, &with_sheet, true)[0].enabled);
  EXPECT_FALSE(row_buttons(all, nullptr, true)[0].enabled);
  const JobInfo unread;
  EXPECT_FALSE(row_buttons(all, &unread, true)[0].enabled);
}

TEST(RowChips, LabelsTonesAndHoverLines) {
  const InZone utc("UTC");
  const auto today = on(2024, 3, 5);
  struct Case {
    JobStatus s;
    const char* label;
    Tone tone;
  };
  for (const Case c : {Case{JobStatus::Queued, "Queued", Tone::Muted}, Case{JobStatus::Done, "Ripped", Tone::Success},
                       Case{JobStatus::Sent, "Sent", Tone::Success}, Case{JobStatus::Printed, "Printed", Tone::Accent},
                       Case{JobStatus::Failed, "Failed", Tone::Error}}) {
    QueueEntry e = entry("a");
    e.status = c.s;
    const Chip chip = state_chip(e, today);
    EXPECT_EQ(chip.label, c.label);
    EXPECT_EQ(chip.tone, c.tone) << c.label;
    EXPECT_EQ(chip.hover, "") << c.label;
  }
  struct CutCase {
    CutStatus s;
    const char* label;
    Tone tone;
  };
  for (const CutCase c : {CutCase{CutStatus::Planned, "Cut planned", Tone::Muted},
                          CutCase{CutStatus::Written, "Cut file ready", Tone::Success},
                          CutCase{CutStatus::Sent, "Sent to cutter", Tone::Success}, CutCase{CutStatus::Cut, "Cut", Tone::Accent},
                          CutCase{CutStatus::Failed, "Cut failed", Tone::Error}}) {
    QueueEntry e = entry("a");
    e.cut_status = c.s;
    EXPECT_EQ(cut_chip(e, today).label, c.label);
    EXPECT_EQ(cut_chip(e, today).tone, c.tone) << c.label;
  }
  QueueEntry e = entry("a");
  e.error = "ink ran out";
  e.reprint_of = "a-0";
  e.updated_utc = "2024-03-05T09:30:00Z";
  e.cut_status = CutStatus::Failed;
  e.cut_code = "K7Q2";
  e.cut_error = "missed the marks";
  e.cut_updated_utc = "not a time";
  EXPECT_EQ(state_chip(e, today).hover, "ink ran out\nReprint of a-0\nChanged Today 09:30");
  EXPECT_EQ(cut_chip(e, today).hover, "Job code K7Q2 (its QR code and cut file)\nmissed the marks\nChanged not a time");
}

TEST(ShownJobs, TheSameRowsAsTheFilterWalkKeptWhileNothingChanged) {
  std::vector<QueueEntry> q;
  using namespace std::string_literals;
  for (std::string name : {"ab"s, "cd"s, "Banner-01"s, "tee"s, "my-BANNER"s, "banner"s, ""s, "x\0y"s, "Ärmel"s, "χορός"s})
    q.push_back(entry(std::move(name)));
  ShownJobs shown;
  for (const char* filter : {"", "BANNER", "banner-0", "bc", "b", "ab", "a", "nothing", "y", "tee", "ärmel", "ÄRM", "ΧΟΡΌΣ"}) {
    const auto& rows = shown.of(q, 1, filter);
    EXPECT_EQ(rows, panels::shown_jobs(q, filter)) << filter;
  }
  EXPECT_EQ(shown.of(q, 1, "ÄRM").size(), 1u) << "capitals beyond ASCII lower-cased";
  EXPECT_EQ(shown.of(q, 1, "ΧΟΡΌΣ").size(), 1u) << "a word's last capital sigma is the final one";
  // A filter holding a NUL only matches names that hold it.
  EXPECT_EQ(shown.of(q, 1, std::string_view("x\0y", 3)), panels::shown_jobs(q, std::string_view("x\0y", 3)));
  EXPECT_EQ(shown.of(q, 1, std::string_view("x\0y", 3)).size(), 1u);
  // Kept while the queue's version stays; a new version makes them again.
  EXPECT_EQ(shown.of(q, 1, "banner").size(), 3u);
  q[0].job = "banner-new";
  EXPECT_EQ(shown.of(q, 1, "banner").size(), 3u) << "the same version: kept";
  EXPECT_EQ(shown.of(q, 2, "banner").size(), 4u);
  q.push_back(entry("BANNER-last"));
  EXPECT_EQ(shown.of(q, 2, "banner").front()->job, "BANNER-last") << "another size: made again";
}

// [SECTION] Sidecars, previews and the facts cache

// A PNG file that is only its header: the size it declares, no pixels.
void png_header(const fs::path& path, uint32_t w, uint32_t h) {
  std::string b = "\x89PNG\r\n\x1a\n";
  b += std::string("\0\0\0\x0d", 4) + "IHDR";
  for (uint32_t v : {w, h})
    for (int shift = 24; shift >= 0; shift -= 8) b += static_cast<char>((v >> shift) & 0xFF);
  b += std::string("\x08\x06\0\0\0", 5) + std::string(4, '\0');
  std::ofstream(path, std::ios::binary) << b;
}

class Sidecars : public ::testing::Test {
 protected:
  fs::path sidecar(const std::string& name, const std::string& printer, std::optional<std::string> preview) {
    corvel_core::jobs::Sidecar car;
    car.job = name;
    car.printer = printer;
    car.media = "Glossy film";
    car.preview = std::move(preview);
    car.layout.name = name;
    const fs::path p = dir_ / (name + ".json");
    std::ofstream(p, std::ios::binary) << car.serialize();
    return p;
  }
  // `n` jobs named prefix0, prefix1…, each with a sidecar whose preview is one small logo.
  std::vector<QueueEntry> jobs_with_a_logo(int n, const std::string& prefix) {
    corvel_core::pipeline::testing::write_logo(dir_ / "logo.png", 32, 16);
    std::vector<QueueEntry> q;
    for (int i = 0; i < n; ++i) {
      QueueEntry e = entry(prefix + std::to_string(i));
      e.sidecar = sidecar(e.job, "P", (dir_ / "logo.png").string()).string();
      q.push_back(e);
    }
    return q;
  }
  Scratch dir_{"jobs-facts"};
  vask_toolkit::testing::Harness h_{{200, 200}};
};

TEST_F(Sidecars, TheFactsAndAThumbnailOfAtMost160By120) {
  corvel_core::pipeline::testing::write_logo(dir_ / "wide.png", 400, 100);
  JobInfo info = load_job_info(sidecar("a", "Rezura 60", (dir_ / "wide.png").string()), h_.ctx());
  EXPECT_EQ(info.printer, "Rezura 60");
  EXPECT_EQ(info.media, "Glossy film");
  ASSERT_TRUE(info.layout);
  EXPECT_EQ(info.layout->name, "a");
  ASSERT_TRUE(info.thumb);
  EXPECT_EQ(info.thumb_pixels, (vask_toolkit::Vec2{160, 40}));
  EXPECT_TRUE(info.modified);

  // A preview whose path is gone is looked for beside the sidecar; a small one is enlarged.
  corvel_core::pipeline::testing::write_logo(dir_ / "tall.png", 10, 20);
  info = load_job_info(sidecar("b", "P", "/elsewhere/tall.png"), h_.ctx());
  ASSERT_TRUE(info.thumb);
  EXPECT_EQ(info.thumb_pixels, (vask_toolkit::Vec2{60, 120}));

  // Without a preview, or with one that doesn't decode: the facts without a thumbnail.
  std::ofstream(dir_ / "broken.png") << "not a picture";
  for (std::optional<std::string> preview : {std::optional<std::string>{}, std::optional<std::string>{"broken.png"},
                                             std::optional<std::string>{"missing.png"}}) {
    info = load_job_info(sidecar("c", "P", preview), h_.ctx());
    EXPECT_EQ(info.printer, "P");
    EXPECT_FALSE(info.thumb) << preview.value_or("none");
  }
}

TEST_F(Sidecars, WhatCantBeReadGivesTheEmptyFacts) {
  std::ofstream(dir_ / "bad.json") << "{\"job\": ";
  fs::create_directories(dir_ / "folder.json");
  // A pipe would hold the window up until something wrote to it.
  ASSERT_EQ(mkfifo((dir_ / "pipe.json").c_str(), 0600), 0);
  for (const char* name : {"bad.json", "missing.json", "folder.json", "pipe.json"}) {
    const JobInfo info = load_job_info(dir_ / name, h_.ctx());
    EXPECT_EQ(info.printer, "") << name;
    EXPECT_FALSE(info.layout) << name;
    EXPECT_FALSE(info.thumb) << name;
  }
}

TEST_F(Sidecars, ASidecarOverSixteenMegabytesIsNotRead) {
  // The same valid sidecar, once small and once padded past the limit with blanks that a
  // reader would skip.
  const fs::path p = sidecar("big", "Rezura 60", std::nullopt);
  EXPECT_EQ(load_job_info(p, h_.ctx()).printer, "Rezura 60");
  const uintmax_t size = fs::file_size(p);
  std::ofstream(p, std::ios::binary | std::ios::app) << std::string(kMaxSidecarBytes - size, ' ');
  EXPECT_EQ(load_job_info(p, h_.ctx()).printer, "Rezura 60") << "exactly the limit";
  std::ofstream(p, std::ios::binary | std::ios::app) << ' ';
  EXPECT_EQ(load_job_info(p, h_.ctx()).printer, "");
}

TEST_F(Sidecars, OnlySmallRegularRasterFilesAreDecoded) {
  corvel_core::pipeline::testing::write_logo(dir_ / "ok.png", 8, 8);
  png_header(dir_ / "fifty.png", 10000, 5000);
  png_header(dir_ / "over.png", 10000, 5001);
  corvel_core::pipeline::testing::write_logo(dir_ / "huge.png", 8, 8);
  fs::resize_file(dir_ / "huge.png", kMaxPreviewBytes + 1);  // sparse: no disk used
  corvel_core::pipeline::testing::write_logo(dir_ / "limit.png", 8, 8);
  fs::resize_file(dir_ / "limit.png", kMaxPreviewBytes);
  ASSERT_EQ(mkfifo((dir_ / "pipe.png").c_str(), 0600), 0);
  std::ofstream(dir_ / "art.svg") << "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'/>";
  const std::pair<const char*, bool> cases[] = {
      {"ok.png", true},     {"fifty.png", true},  {"over.png", false}, {"huge.png", false},
      {"limit.png", true},  {"pipe.png", false},  {"art.svg", false},  {"missing.png", false},
  };
  for (const auto& [name, want] : cases) EXPECT_EQ(decodable_preview(dir_ / name), want) << name;
  // A sidecar naming the pipe gets no thumbnail, and the window is not held up opening it.
  EXPECT_FALSE(load_job_info(sidecar("p", "P", (dir_ / "pipe.png").string()), h_.ctx()).thumb);
}

std::vector<const QueueEntry*> pointers(const std::vector<QueueEntry>& q) {
  std::vector<const QueueEntry*> out;
  for (const auto& e : q) out.push_back(&e);
  return out;
}

TEST_F(Sidecars, SixAFrameForRowsInOrNearView) {
  std::vector<QueueEntry> q;
  for (int i = 0; i < 20; ++i) {
    QueueEntry e = entry("j" + std::to_string(i));
    e.sidecar = sidecar(e.job, "P", std::nullopt).string();
    q.push_back(e);
  }
  q[3].sidecar.reset();  // nothing to read for it
  const auto rows = pointers(q);
  JobFacts facts;
  std::vector<size_t> sizes;
  bool waiting = true;
  for (int frame = 0; frame < 6 && waiting; ++frame) {
    h_.run();
    waiting = facts.update(rows, {0, 12}, h_.ctx());
    // A pass run again in the same frame shares the frame's budget.
    facts.update(rows, {0, 12}, h_.ctx());
    sizes.push_back(facts.size());
  }
  EXPECT_EQ(sizes, (std::vector<size_t>{6, 12, 18, 19}));

  // Far down a long list only the rows about the view are read.
  std::vector<QueueEntry> long_q(2000, q[0]);
  for (size_t i = 0; i < long_q.size(); ++i) long_q[i].sidecar = (dir_ / ("none-" + std::to_string(i))).string();
  JobFacts far;
  for (int frame = 0; frame < 40; ++frame) {
    h_.run();
    far.update(pointers(long_q), {1000, 1013}, h_.ctx());
  }
  EXPECT_GT(far.size(), 13u);
  EXPECT_LT(far.size(), 100u);
  for (size_t i : {size_t{0}, size_t{900}, size_t{1100}, size_t{1999}})
    EXPECT_FALSE(far.find(*long_q[i].sidecar)) << i;
  EXPECT_TRUE(far.find(*long_q[1000].sidecar));
}

// Decoding a preview is the costly part of a row's facts, and a preview may be large: the
// frame decodes none itself. The thumbnails come in later frames, and until the last has
// come the frames ask for more.
TEST_F(Sidecars, ThumbnailsAreDecodedBesideTheFrame) {
  std::vector<QueueEntry> q = jobs_with_a_logo(10, "t");
  q[9].sidecar = sidecar("t9", "P", (dir_ / "missing.png").string()).string();
  const auto rows = pointers(q);
  JobFacts facts;
  h_.run();
  EXPECT_TRUE(facts.update(rows, {0, 10}, h_.ctx()));
  EXPECT_EQ(facts.thumbs(), 0u) << "the frame waits for no decode";
  facts.update(rows, {0, 10}, h_.ctx());  // a pass run again shares the frame's budget
  EXPECT_EQ(facts.size(), 6u);
  bool waiting = true;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (waiting && std::chrono::steady_clock::now() < until) {
    h_.run();
    waiting = facts.update(rows, {0, 10}, h_.ctx());
  }
  EXPECT_FALSE(waiting);
  EXPECT_EQ(facts.size(), 10u);
  EXPECT_EQ(facts.thumbs(), 9u);
  // The same picture as a thumbnail made on the spot.
  const JobInfo* made = facts.find(*q[0].sidecar);
  ASSERT_TRUE(made && made->thumb);
  EXPECT_EQ(made->thumb_pixels, load_job_info(*q[0].sidecar, h_.ctx()).thumb_pixels);
  EXPECT_EQ(facts.find(*q[9].sidecar)->printer, "P");
  EXPECT_FALSE(facts.find(*q[9].sidecar)->thumb) << "a preview that can't be read leaves the cell bare";
}

TEST_F(Sidecars, ASidecarThatChangedIsReadAgain) {
  const fs::path p = sidecar("a", "First", std::nullopt);
  std::vector<QueueEntry> q{entry("a")};
  q[0].sidecar = p.string();
  const auto rows = pointers(q);
  JobFacts facts;
  h_.run();
  facts.update(rows, {0, 1}, h_.ctx());
  ASSERT_EQ(facts.find(p.string())->printer, "First");
  // Rewritten with the same time: not read again (each sidecar once while it stays as it was).
  const auto when = fs::last_write_time(p);
  sidecar("a", "Second", std::nullopt);
  fs::last_write_time(p, when);
  h_.run();
  facts.update(rows, {0, 1}, h_.ctx());
  EXPECT_EQ(facts.find(p.string())->printer, "First");
  fs::last_write_time(p, when + chr::seconds(5));
  h_.run();
  facts.update(rows, {0, 1}, h_.ctx());
  EXPECT_EQ(facts.find(p.string())->printer, "Second");
  // A sidecar that didn't exist when first asked for is read once it appears.
  q[0].sidecar = (dir_ / "late.json").string();
  h_.run();
  facts.update(rows, {0, 1}, h_.ctx());
  EXPECT_EQ(facts.find(*q[0].sidecar)->printer, "");
  sidecar("late", "Late", std::nullopt);
  h_.run();
  facts.update(rows, {0, 1}, h_.ctx());
  EXPECT_EQ(facts.find(*q[0].sidecar)->printer, "Late");
}

TEST_F(Sidecars, ThumbnailsFarOffScreenAreFreedAndMadeAgain) {
  std::vector<QueueEntry> q = jobs_with_a_logo(600, "j");
  const auto rows = pointers(q);
  JobFacts facts;
  // Until the rows about the view have their facts and thumbnails.
  const auto settle = [&](panels::RowRange view) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool waiting = true;
    for (int frame = 0; (frame < 40 || waiting) && std::chrono::steady_clock::now() < until; ++frame) {
      h_.run();
      waiting = facts.update(rows, view, h_.ctx());
    }
  };
  const size_t base = vask_toolkit::texture_count(h_.ctx());
  size_t most = 0;
  for (size_t top = 0; top + 13 <= q.size(); top += 13) {
    h_.run();
    facts.update(rows, {top, top + 13}, h_.ctx());
    most = std::max(most, vask_toolkit::texture_count(h_.ctx()) - base);
  }
  settle({587, 600});
  // The textures stay bounded by the rows kept about the view, not by the queue.
  EXPECT_LT(most, 250u);
  EXPECT_EQ(facts.thumbs(), vask_toolkit::texture_count(h_.ctx()) - base);
  EXPECT_FALSE(facts.find(*q[0].sidecar)->thumb);
  EXPECT_EQ(facts.find(*q[0].sidecar)->printer, "P");  // the facts themselves stay
  EXPECT_TRUE(facts.find(*q[595].sidecar)->thumb);
  settle({0, 13});
  EXPECT_TRUE(facts.find(*q[0].sidecar)->thumb);
  EXPECT_FALSE(facts.find(*q[595].sidecar)->thumb);
}

}  // namespace
}  // namespace corvel_gui::views
