/*
 * Runs whole print jobs through run_job in temporary folders and compares what they leave behind:
 * the output files, the returned Sidecar and the lines of the job queue. Job supplies the artwork
 * and the layout, engine_with the engine, and each test reads the results back from disk to check
 * them against the returned record. A layout marked for cutting gets through only with an engine
 * that was given a transport, because the plain one has no cutter. The later tests cover failures,
 * which must leave no queue line, and two jobs racing for one name.
 */
#include "core/jobs/runner.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <regex>
#include <set>
#include <thread>

#include "core/cutter/config/config.hpp"
#include "core/jobs/names.hpp"
#include "core/jobs/queue.hpp"
#include "core/jobs/testing.hpp"
#include "core/nest/auto_layout.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "core/prn/reader.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"
#include "vask/product/internal/test_support.hpp"

namespace corvel_core::jobs {
namespace {

namespace fs = std::filesystem;
namespace fixture = pipeline::testing;
namespace tr = cutter::transport;
using vask_product::internal::TempDir;

// Returns the display text of a vask_base::Error thrown by f, or a fixed text when f returns
// normally, so a comparison with an expected message fails readably when nothing was thrown.
// Exceptions not derived from vask_base::Error pass through to the test framework.
std::string runner_error_of(const std::function<void()>& f) {
  try {
    f();
  } catch (const vask_base::Error& e) {
    return e.display();
  }
  return "(no error)";
}

// A small sheet: one 20 × 10 mm logo placed twice, and an item never placed.
struct Job {
  // Must stay declared before out, whose initialiser uses it: members are initialised in order of
  // declaration.
  TempDir dir;
  // Only a path here; run_job creates the folder itself.
  fs::path out = dir / "out";
  layout::Layout layout;

  explicit Job(std::string name, bool cut = false) {
    fixture::write_logo(dir / "logo.png", 236, 118);
    layout = fixture::one_item_layout(dir / "logo.png", 20, 10, 5, 5, 60, 40);
    layout.name = std::move(name);
    // Item 0 again at x = 30 mm. The first copy starts at 5 and is 20 wide, so it ends at 25 and
    // the two leave a gap of 5 mm.
    layout.placements.push_back({0, 30, 5, {}});
    layout::JobItem spare = layout.items[0];
    spare.id = "spare";
    // No such file exists. With no placement using the item, the job can still finish, and its
    // record shows zero copies and no digest.
    spare.source = dir / "missing.png";
    layout.items.push_back(spare);
    if (cut) {
      // Laid out by the nester, so the registration marks find their room.
      layout::Marks marks;
      marks.cut = true;
      const config::PrinterConfig printer = fixture::shipped_printer();
      // Made from the same printer settings as the cutter in engine_with, so the room the nester
      // leaves suits the cutter that the job then runs with; only the transport differs.
      const cutter::config::CutterConfig c = cutter::config::CutterConfig::generic(printer.cut);
      const auto [above, below] = printer.cut_bands_mm();
      // Only the logo goes to the nester, so a cut job has no spare item. The two copies are asked
      // for by count, since the nester makes the placements.
      std::vector<layout::JobItem> items{layout.items[0]};
      items[0].copies = 2;
      layout = nest::auto_layout_for(layout.name, items, printer,
                                     nest::CutterRoom{c.caps, c.filters.tile_mm, c.filters.page_gap_mm},
                                     nest::CutBands{above, below}, marks, false, false);
    }
  }
};

// Without a transport the engine has no cutter, and asking for one throws, which
// FailuresLeaveNoQueueLine relies on. With one, the cutter is the printer's generic configuration
// with just its transport replaced.
pipeline::Engine engine_with(std::optional<tr::TransportSpec> transport) {
  config::PrinterConfig printer = fixture::shipped_printer();
  if (!transport) return fixture::engine_of(printer, fixture::shipped_media());
  cutter::config::CutterConfig c = cutter::config::CutterConfig::generic(printer.cut);
  c.transport = *transport;
  return pipeline::Engine::with_cutter(printer, fixture::shipped_media(),
                                       std::make_shared<const cutter::config::CutterConfig>(std::move(c)));
}

const pipeline::ProgressFn kQuiet = [](const pipeline::Progress&) {};

// The space in the name tells the two names apart: files use the safe form "a-b", while the
// sidecar and the queue line keep "a b".
TEST(RunJob, WritesTheJobsFilesAndOneQueueLine) {
  Job job("a b");
  const pipeline::Engine engine = engine_with(std::nullopt);
  const Sidecar s = run_job(engine, job.layout, job.out, true, kQuiet, nullptr);

  for (const char* f : {"a-b.prn", "a-b.preview.png", "a-b.json", "jobs.jsonl"}) EXPECT_TRUE(fs::exists(job.out / f)) << f;
  EXPECT_FALSE(fs::exists(job.out / "a-b.prn.part"));
  EXPECT_FALSE(fs::exists(job.out / "a-b.cut.json"));
  const std::string png = vask_base::read_file(job.out / "a-b.preview.png");
  EXPECT_EQ(png.substr(0, 8), "\x89PNG\r\n\x1a\n");

  // The returned record equals the one on disk, so the checks on s below hold for the written file
  // too.
  EXPECT_EQ(s, Sidecar::deserialize(vask_base::read_file(job.out / "a-b.json")));
  EXPECT_EQ(s.job, "a b");
  EXPECT_EQ(s.prn, (job.out / "a-b.prn").string());
  EXPECT_EQ(s.preview, (job.out / "a-b.preview.png").string());
  EXPECT_EQ(s.printer, engine.printer().name);
  EXPECT_EQ(s.media, engine.media().name);
  EXPECT_EQ(s.color, s.result.color);
  EXPECT_EQ(s.sheet_width_mm, s.result.width_mm);
  EXPECT_EQ(s.film_length_mm, s.result.length_mm);
  EXPECT_EQ(s.pieces, 2u);
  // run_job rewrites the artwork paths to their recorded form and renames the layout if its name
  // is taken. Equality holds because the paths are already absolute and the name was free.
  EXPECT_EQ(s.layout, job.layout);
  ASSERT_EQ(s.sources.size(), 2u);
  EXPECT_EQ(s.sources[0].copies, 2u);
  EXPECT_EQ(s.sources[0].sha256, file_sha256(job.dir / "logo.png"));
  EXPECT_EQ(s.sources[1].copies, 0u);
  EXPECT_EQ(s.sources[1].sha256, std::nullopt);  // unreadable: no digest, and the job goes on
  EXPECT_EQ(s.device.xdpi, engine.printer().prn.xdpi);
  EXPECT_EQ(s.device.channels.size(), engine.printer().channels.size());
  EXPECT_FALSE(s.cut || s.cut_file);

  const auto q = read_queue(job.out);
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].job, "a b");
  EXPECT_EQ(q[0].status, JobStatus::Done);
  EXPECT_EQ(q[0].created_utc, s.created_utc);
  EXPECT_EQ(q[0].sidecar, (job.out / "a-b.json").string());
  EXPECT_EQ(q[0].film_length_mm, s.result.length_mm);
  EXPECT_EQ(q[0].total_cost, s.result.ink.total_cost);
  EXPECT_EQ(q[0].source, "corvel");
  const std::string line = vask_base::read_file(job.out / "jobs.jsonl");
  // A job without a cut leaves the cut fields out of its queue line altogether.
  EXPECT_EQ(line.find("cut_"), std::string::npos);
}

TEST(RunJob, WithoutPreview) {
  Job job("plain");
  const Sidecar s = run_job(engine_with(std::nullopt), job.layout, job.out, false, kQuiet, nullptr);
  EXPECT_EQ(s.preview, std::nullopt);
  EXPECT_FALSE(fs::exists(job.out / "plain.preview.png"));
  // Unlike the queue's cut fields, an absent preview keeps its key in the sidecar, with null as
  // the value.
  EXPECT_NE(vask_base::read_file(job.out / "plain.json").find("\"preview\": null"), std::string::npos);
}

// A source's copies are the placements of every item with its id, the ids compared byte for
// byte: two items sharing an id both count the placements of both, while ids that differ only
// in case or in how an accent is encoded count apart.
TEST(RunJob, SourcesCountThePlacementsOfTheirId) {
  TempDir dir;
  fixture::write_logo(dir / "logo.png", 118, 118);
  layout::Layout layout = fixture::one_item_layout(dir / "logo.png", 10, 10, 2, 5, 120, 20);
  layout.name = "ids";
  layout.placements.clear();
  struct Case {
    std::string id;
    size_t placed;
    uint32_t copies;
  };
  // Columns are the id, the placements made for that row, and the copies expected. The two "a"
  // rows place 2 and 1, so both expect 3. The placements add up to 2 + 1 + 1 + 1 + 1 + 2 + 0 = 8,
  // the number of pieces.
  const Case cases[] = {
      {"a", 2, 3}, {"b", 1, 1}, {"a", 1, 3}, {"A", 1, 1}, {"\u00e9", 1, 1}, {"e\u0301", 2, 2}, {"unplaced", 0, 0},
  };
  // A copy, not a reference: the next line empties the vector it comes from.
  layout::JobItem item = layout.items[0];
  layout.items.clear();
  for (const Case& c : cases) {
    item.id = c.id;
    layout.items.push_back(item);
    // Each placement points at the item just added and sits 13 mm right of the one before. The
    // eighth starts at 2 + 13 * 7 = 93 mm and ends at 103, inside the 120 mm sheet.
    for (size_t k = 0; k < c.placed; ++k)
      layout.placements.push_back({layout.items.size() - 1, 2 + 13.0 * layout.placements.size(), 5, {}});
  }
  const Sidecar s = run_job(engine_with(std::nullopt), layout, dir / "out", false, kQuiet, nullptr);
  EXPECT_EQ(s.pieces, 8u);
  ASSERT_EQ(s.sources.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(s.sources[i].id, cases[i].id);
    EXPECT_EQ(s.sources[i].copies, cases[i].copies) << i << " " << cases[i].id;
  }
}

// The middle of the run of columns [first, last] that hold ink, as a fraction of the width.
double ink_centre(uint32_t first, uint32_t last, uint32_t width) { return (first + last + 1) / 2.0 / width; }

// The preview is the sheet as it will look on the garment: 8-bit RGB, at most 1200 pixels a
// side, grey 200 where nothing is printed, and the printer's mirroring undone.
TEST(RunJob, PreviewShowsTheSheetAsItWillLook) {
  TempDir dir;
  fixture::write_png(dir / "red.png", 531, 118, {255, 0, 0, 255});
  // The 45 mm artwork starts 5 mm in, so its centre lies at 27.5 / 120, about 0.23 of the sheet's
  // width. Centred artwork would look the same mirrored or not.
  layout::Layout layout = fixture::one_item_layout(dir / "red.png", 45, 10, 5, 5, 120, 20);
  layout.name = "look";
  const pipeline::Engine engine = engine_with(std::nullopt);
  // The last check expects the preview's centre at 1 minus the film's, which is true only for a
  // printer that mirrors.
  ASSERT_TRUE(engine.printer().output.mirror);
  const Sidecar s = run_job(engine, layout, dir / "out", true, kQuiet, nullptr);
  ASSERT_TRUE(s.preview);

  // Where the film gets ink.
  prn::PrnReader reader = prn::open_file(s.prn);
  const prn::PrnHeader h = reader.header();
  // The film must be wider than the preview's limit, or the size check below would pass without
  // any reduction.
  ASSERT_GT(h.width, 1200u);
  std::vector<uint8_t> line(reader.line_bytes());
  // Starts as an empty range, first above last, so the first inked column sets both ends. If no
  // ink is found it stays that way and the assertion after the loop stops the test.
  uint32_t prn_first = h.width, prn_last = 0;
  while (reader.read_line(line))
    for (uint32_t c = 0; c < h.channels; ++c)
      for (uint32_t x = 0; x < h.width; ++x)
        if (prn::level_at(line.data() + size_t{c} * h.bytes_per_row, x) != 0) {
          prn_first = std::min(prn_first, x);
          prn_last = std::max(prn_last, x);
        }
  ASSERT_LE(prn_first, prn_last);
  // A fraction of the width, so film and preview compare despite their different sizes. The last
  // column counts as inked: columns 2 to 5 of 10 give (2 + 5 + 1) / 2 / 10 = 0.4.
  const double prn_centre = ink_centre(prn_first, prn_last, h.width);
  ASSERT_GT(std::abs(prn_centre - 0.5), 0.1) << "the ink must lie to one side for the mirror to show";

  const std::string png = vask_base::read_file(*s.preview);
  // A PNG opens with 8 signature bytes, then the header chunk's length and type, 4 each, and the
  // width and height, 4 each. That puts the bit depth at byte 24 and the colour type at 25.
  ASSERT_GT(png.size(), 26u);
  EXPECT_EQ(static_cast<int>(png[24]), 8);  // bit depth
  EXPECT_EQ(static_cast<int>(png[25]), 2);  // colour type: RGB, no alpha
  png_image pi{};
  pi.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_memory(&pi, png.data(), png.size()));
  // Set after the header is read, which fills in the file's own format, and before the buffer is
  // sized, because PNG_IMAGE_SIZE depends on it.
  pi.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> px(PNG_IMAGE_SIZE(pi));
  ASSERT_TRUE(png_image_finish_read(&pi, nullptr, px.data(), 0, nullptr));
  EXPECT_LE(std::max(pi.width, pi.height), 1200u);
  EXPECT_GT(pi.width, 600u);  // reduced no more than needed

  // Matches exactly the background run_job gives the renderer, so any other colour counts as ink.
  const auto grey = [&](uint32_t x, uint32_t y) {
    const uint8_t* p = &px[(size_t{y} * pi.width + x) * 3];
    return p[0] == 200 && p[1] == 200 && p[2] == 200;
  };
  EXPECT_TRUE(grey(0, 0) && grey(pi.width - 1, pi.height - 1));
  uint32_t first = pi.width, last = 0;
  for (uint32_t y = 0; y < pi.height; ++y)
    for (uint32_t x = 0; x < pi.width; ++x)
      if (!grey(x, y)) {
        first = std::min(first, x);
        last = std::max(last, x);
      }
  ASSERT_LE(first, last);
  // The film is printed mirrored; the preview turns it back.
  EXPECT_NEAR(ink_centre(first, last, pi.width), 1.0 - prn_centre, 0.02)
      << "preview " << first << ".." << last << " of " << pi.width << ", film " << prn_first << ".." << prn_last
      << " of " << h.width;
}

// A delivery that fails doesn't fail the job: run_job still returns, and the state and error go
// into both the sidecar and the queue line.
TEST(RunJob, CutStateByTransport) {
  TempDir shares;
  tr::TransportSpec::Share on;
  on.path = (shares / "share").string();
  on.write_on_rip = true;
  // Only this folder is created; the path in gone stays absent, which makes its delivery fail.
  fs::create_directory(on.path);
  tr::TransportSpec::Share off = on;
  off.write_on_rip = false;
  tr::TransportSpec::Share gone = on;
  gone.path = (shares / "not-there").string();
  struct Case {
    tr::TransportSpec spec;
    CutStatus state;
    bool to_share;
  };
  const Case cases[] = {
      {tr::TransportSpec::File{}, CutStatus::Written, false},
      {on, CutStatus::Written, true},
      {off, CutStatus::Planned, false},
      {tr::TransportSpec::TcpRaw{"127.0.0.1", 9}, CutStatus::Planned, false},
      {gone, CutStatus::Failed, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(tr::debug_text(c.spec));
    // A new job, and so a new folder, for each case: the name is free every time and the queue
    // holds a single line.
    Job job("cut me", true);
    const Sidecar s = run_job(engine_with(c.spec), job.layout, job.out, false, kQuiet, nullptr);
    ASSERT_TRUE(s.cut);
    EXPECT_TRUE(std::regex_match(s.cut->code, std::regex("^[a-z2-7]{8}$"))) << s.cut->code;
    EXPECT_EQ(s.cut->state, c.state);
    EXPECT_EQ(s.cut->plan, (job.out / "cut-me.cut.json").string());
    EXPECT_TRUE(fs::exists(job.out / "cut-me.cut.json"));
    EXPECT_TRUE(fs::exists(job.out / "cut-me.cut.svg"));
    ASSERT_FALSE(s.cut->encoded.empty());
    // run_job takes the first file encoded into the output folder, from a list copied before
    // delivery, so a copy on the share never becomes cut_file.
    EXPECT_EQ(s.cut_file, s.cut->encoded.front());
    EXPECT_TRUE(fs::exists(*s.cut_file));
    if (c.to_share) {
      // The share's copy is listed last and named by the cut code, not by the job.
      EXPECT_EQ(s.cut->encoded.back(), (fs::path(on.path) / (s.cut->code + ".plt")).string());
      EXPECT_TRUE(fs::exists(s.cut->encoded.back()));
    }
    const auto q = read_queue(job.out);
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].cut_code, s.cut->code);
    EXPECT_EQ(q[0].cut_status, c.state);
    EXPECT_EQ(q[0].cut_error, s.cut->error);
    if (c.state == CutStatus::Failed) {
      ASSERT_TRUE(q[0].cut_error);
      // rfind with position 0 tests for a prefix; the rest of the message depends on the system.
      EXPECT_EQ(q[0].cut_error->rfind("The cut file couldn't go to the cutter's share: ", 0), 0u) << *q[0].cut_error;
    } else {
      EXPECT_EQ(s.cut->error, std::nullopt);
    }
  }
}

TEST(RunJob, FailuresLeaveNoQueueLine) {
  {
    Job job("stopped");
    // Set before the job starts, so the RIP is cancelled after the part file has been claimed, and
    // that file must be gone afterwards.
    auto cancel = std::make_shared<std::atomic<bool>>(true);
    EXPECT_THROW(run_job(engine_with(std::nullopt), job.layout, job.out, true, kQuiet, cancel), vask_base::Cancelled);
    EXPECT_FALSE(fs::exists(job.out / "stopped.prn"));
    EXPECT_FALSE(fs::exists(job.out / "stopped.prn.part"));
    EXPECT_FALSE(fs::exists(job.out / "jobs.jsonl"));
  }
  {
    // The layout wants a cut but the engine has no cutter. run_job asks for it after creating the
    // folder and before claiming a name, so the folder stays, empty.
    Job job("cut", true);
    EXPECT_EQ(runner_error_of([&] { run_job(engine_with(std::nullopt), job.layout, job.out, true, kQuiet, nullptr); }),
              "the printer's cutter couldn't be read: no cutter in the tests");
    EXPECT_TRUE(fs::is_directory(job.out));
    EXPECT_TRUE(fs::is_empty(job.out));
  }
  {
    Job job("x");
    // A plain file where the output path needs a folder, so creating the folder fails with the
    // system's error.
    vask_product::internal::write_file(job.dir / "file", "");
    EXPECT_EQ(runner_error_of([&] { run_job(engine_with(std::nullopt), job.layout, job.dir / "file/out", true, kQuiet, nullptr); }),
              "creating " + (job.dir / "file/out").string() + ": Not a directory (os error 20)");
  }
  // A record that can't hold a path fails with the JSON writer's own message, whichever of the
  // layout's paths it is: nothing was written yet, so no file is named.
  for (const bool in_cut_file : {false, true}) {
    SCOPED_TRACE(in_cut_file ? "cut file" : "source");
    Job job("odd");
    // The byte 0xff never occurs in valid UTF-8, though a Linux file name may hold it.
    const fs::path odd = job.dir / "logo\xff.png";
    // A real copy, so the artwork can still be read and the job gets through the RIP. It fails
    // only when the sidecar is turned into text, and the finished part file must then be removed.
    fs::copy_file(job.layout.items[0].source, odd);
    if (in_cut_file) {
      job.layout.items[1].cut_file = odd;
    } else {
      job.layout.items[0].source = odd;
    }
    EXPECT_EQ(runner_error_of([&] { run_job(engine_with(std::nullopt), job.layout, job.out, false, kQuiet, nullptr); }),
              "path contains invalid UTF-8 characters");
    EXPECT_TRUE(fs::is_empty(job.out));
  }
}

}  // namespace
}  // namespace corvel_core::jobs

namespace corvel_core::jobs {
namespace {

// Two producers RIPping a job of one name into one folder at the same moment: each claims its
// own name, and both PRNs are whole.
TEST(RunJob, ConcurrentJobsOfOneNameGetTheirOwnFiles) {
  Job job("same");
  const pipeline::Engine engine = engine_with(std::nullopt);
  // A run with the folder to itself gives the bytes to compare the racing jobs with.
  const Sidecar alone = run_job(engine, job.layout, job.dir / "alone", false, kQuiet, nullptr);
  const std::string expected = vask_base::read_file(alone.prn);
  // Sized beforehand, so each thread writes its own element and the vector never reallocates under
  // them.
  std::vector<Sidecar> made(2);
  {
    // Leaving the block joins both threads, so the checks below see finished jobs.
    std::vector<std::jthread> producers;
    for (size_t k = 0; k < 2; ++k)
      producers.emplace_back([&, k] { made[k] = run_job(engine, job.layout, job.out, false, kQuiet, nullptr); });
  }
  EXPECT_NE(made[0].prn, made[1].prn);
  std::set<std::string> jobs = {made[0].job, made[1].job};
  // Either thread may win the name, hence a set. The loser takes the next free name, and its
  // record carries that name too.
  EXPECT_EQ(jobs, (std::set<std::string>{"same", "same-2"}));
  for (const Sidecar& s : made) {
    const std::string bytes = vask_base::read_file(s.prn);
    EXPECT_EQ(bytes.size(), expected.size()) << s.prn;
    // The other job's layout was renamed to "same-2", so it is held only to the same length.
    if (s.job == "same") {
      EXPECT_EQ(bytes, expected);
    }
    EXPECT_FALSE(fs::exists(s.prn + ".part"));
  }
  EXPECT_FALSE(fs::exists(job.out / "same.prn.part"));
  EXPECT_EQ(read_queue(job.out).size(), 2u);
  // A name whose sidecar alone is left is not taken again.
  EXPECT_EQ(unique_name(job.out, "same"), "same-3");
  // Kept in a variable so the claim stays held: a second claim then fails, and unique_name passes
  // over the name although no finished file bears it.
  const PartClaim other = claim_part(job.out, "other");
  EXPECT_TRUE(other);
  EXPECT_FALSE(claim_part(job.out, "other"));
  EXPECT_EQ(unique_name(job.out, "other"), "other-2");
}

}  // namespace
}  // namespace corvel_core::jobs
