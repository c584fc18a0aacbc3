#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <oneapi/tbb/task_arena.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "core/marks/overlay.hpp"
#include "core/pipeline/engine.hpp"
#include "core/pipeline/internal/sheet.hpp"
#include "core/pipeline/internal/test_fixture.hpp"
#include "core/prn/reader.hpp"
#include "core/prn/recount.hpp"
#include "core/prn/writer.hpp"
#include "core/screen/screener.hpp"
#include "core/cutter/config/config.hpp"
#include "core/input/internal/budget.hpp"
#include "core/input/internal/decode.hpp"
#include "core/input/printed.hpp"
#include "core/input/testing/fixtures.hpp"
#include "core/jobs/testing.hpp"
#include "core/packs/overrides.hpp"
#include "core/testkit/testkit.hpp"
#include "vask/base/error.hpp"
#include "vask/base/file.hpp"

namespace corvel_core::pipeline {
namespace {

namespace fs = std::filesystem;
using input::testing::TempDir;
using namespace testing;

template <class F>
std::string rip_error_of(F&& f) {
  try {
    f();
    return "ok";
  } catch (const vask_base::Error& e) {
    return e.display();
  }
}

prn::PrnSummary read_summary(const fs::path& path) {
  prn::PrnReader reader = prn::open_file(path);
  return prn::recount(reader);
}

std::vector<fs::path> files_in(const fs::path& dir) {
  std::vector<fs::path> out;
  for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename());
  std::sort(out.begin(), out.end());
  return out;
}

// Two artworks on a 40 × 30 mm sheet: a logo with transparency, one copy turned, and an
// opaque square overlapping it; crop marks on; the shipped printer prints mirrored.
struct Fixture {
  TempDir dir;
  layout::Layout layout;
  Fixture() {
    write_logo(dir / "logo.png", 150, 100, 1);
    write_png(dir / "square.png", 20, 20, {200, 30, 90, 255});
    layout = one_item_layout(dir / "logo.png", 15, 10, 1, 1, 40, 30);
    layout::JobItem sq = layout.items[0];
    sq.id = "square";
    sq.source = dir / "square.png";
    sq.width_mm = sq.height_mm = 8;
    layout.items.push_back(sq);
    layout.placements.push_back({0, 18, 2, layout::Rotation::quarters(1)});
    layout.placements.push_back({1, 10, 6, {}});
    layout.placements.push_back({0, 2, 16, layout::Rotation::quarters(2)});
    layout.marks.crop_marks = true;
  }
};

Engine engine_with_band(uint64_t band_rows) {
  config::PrinterConfig p = shipped_printer();
  p.output.band_rows = band_rows;
  return engine_of(p, shipped_media());
}

TEST(Rip, DigestDoesNotDependOnPoolOrBandHeight) {
  Fixture fx;
  std::string first;
  const struct {
    int threads;
    uint64_t band;
  } cases[] = {{1, 256}, {2, 8}, {8, 512}, {3, 13}, {8, 8}, {1, 512}};
  for (const auto& c : cases) {
    const Engine engine = engine_with_band(c.band);
    const fs::path out = fx.dir / fmt::format("t{}-b{}.prn", c.threads, c.band);
    tbb::task_arena arena(c.threads);
    const RipResult r = arena.execute([&] { return engine.rip_job_to_file(fx.layout, out, std::nullopt, {}, {}); });
    EXPECT_EQ(r.prn.sha256, sha256_of(out)) << c.threads << " " << c.band;
    if (first.empty()) first = r.prn.sha256;
    EXPECT_EQ(r.prn.sha256, first) << c.threads << " threads, band " << c.band;
    EXPECT_FALSE(fs::exists(part_path(out)));
  }
  // The fixture's file as this RIP writes it: any change to rendering, screening or the
  // format shows here.
  EXPECT_EQ(first, "bc4f12ebf1031397c419dfc63d59cbf3d2658d1cd01427414c2f197805df012f");
}

// A sheet that isn't cut prints its crop ticks where it always did, whatever cut offset it
// carries: byte for byte the fixture's file.
TEST(Rip, AnUncutSheetsCropMarksIgnoreTheCutOffset) {
  Fixture fx;
  fx.layout.marks.cut_offset_mm = 5;
  const Engine engine = engine_with_band(256);
  const RipResult r = engine.rip_job_to_file(fx.layout, fx.dir / "offset.prn", std::nullopt, {}, {});
  EXPECT_EQ(r.prn.sha256, "bc4f12ebf1031397c419dfc63d59cbf3d2658d1cd01427414c2f197805df012f");
}

// A folder for the PRN that can't be made fails with mkdir's own reason: a file in the way is
// "File exists" (the library's word was "Not a directory").
TEST(Rip, AFolderThatCantBeMadeGivesTheSystemsReason) {
  Fixture fx;
  const Engine engine = engine_with_band(256);
  std::ofstream(fx.dir / "plain") << "x";
  EXPECT_EQ(rip_error_of([&] { engine.rip_job_to_file(fx.layout, fx.dir / "plain" / "s.prn", std::nullopt, {}, {}); }),
            vask_base::io_error(EEXIST));
  EXPECT_FALSE(fs::exists(fx.dir / "plain" / "s.prn.part"));
}

// Chunks flow through the slots, the channels' screeners and the writer in whatever order the
// pool runs them: a sheet of one row (one chunk, fewer rows than a band), an odd width with
// six channels (an extended ink beside the shipped five) and the fixture, many times round
// the slots, give the same file on any pool and band height as on one thread in one band.
TEST(Rip, SameBytesWhateverTheScheduling) {
  Fixture fx;
  config::PrinterConfig six = shipped_printer();
  config::ChannelDef orange;
  orange.name = "O";
  orange.ink = config::InkKind::Orange;
  six.channels.push_back(orange);
  config::MediaPreset extended = shipped_media();
  extended.separation.method = config::SeparationMethod::CmykExtended;
  extended.separation.inks.emplace_back("O");
  const struct {
    const char* what;
    config::PrinterConfig printer;
    config::MediaPreset media;
    layout::Layout layout;
    uint32_t lines;
  } sheets[] = {
      {"one row", shipped_printer(), shipped_media(), one_item_layout(fx.dir / "logo.png", 7.3, 0.03, 0.1, 0, 9, 0.03), 1},
      {"six channels", six, extended, one_item_layout(fx.dir / "logo.png", 11.1, 7.7, 0.3, 0.2, 12, 8), 227},
      {"fixture", shipped_printer(), shipped_media(), fx.layout, 850},
  };
  for (const auto& sheet : sheets) {
    std::string want;
    for (const auto& [threads, band] : std::vector<std::pair<int, uint64_t>>{{1, 65536}, {1, 8}, {2, 13}, {8, 8}, {8, 256}}) {
      config::PrinterConfig p = sheet.printer;
      p.output.band_rows = band;
      const Engine engine = engine_of(p, sheet.media);
      const fs::path out = fx.dir / "s.prn";
      tbb::task_arena arena(threads);
      const RipResult r = arena.execute([&] { return engine.rip_job_to_file(sheet.layout, out, std::nullopt, {}, {}); });
      EXPECT_EQ(r.lines, sheet.lines) << sheet.what;
      EXPECT_EQ(r.prn.sha256, sha256_of(out)) << sheet.what;
      if (want.empty()) want = r.prn.sha256;
      EXPECT_EQ(r.prn.sha256, want) << sheet.what << ", " << threads << " threads, band " << band;
    }
  }
}

// A writer held up (a sink that pauses now and then) while the screeners run on down a long
// narrow sheet: they fill every slot of packed levels not yet written and wait for the
// writer, and no chunk's levels are packed over before they are written.
TEST(Rip, SameBytesWhileTheWriterIsHeldUp) {
  Fixture fx;
  const layout::Layout tall = one_item_layout(fx.dir / "logo.png", 10, 60, 1, 1, 12, 62);
  struct PausingSink final : prn::ByteSink {
    std::vector<uint8_t>* out;
    size_t writes = 0;
    explicit PausingSink(std::vector<uint8_t>* o) : out(o) {}
    void write(std::span<const uint8_t> b) override {
      if (++writes % 1000 == 2) std::this_thread::sleep_for(std::chrono::milliseconds(30));
      out->insert(out->end(), b.begin(), b.end());
    }
    void flush() override {}
  };
  const Engine engine = engine_with_band(256);
  for (const int threads : {2, 8}) {
    std::vector<uint8_t> held, direct;
    tbb::task_arena arena(threads);
    const RipResult a = arena.execute([&] {
      return engine.rip_job(tall, std::make_unique<PausingSink>(&held), std::nullopt, {}, {});
    });
    const RipResult b = arena.execute(
        [&] { return engine.rip_job(tall, std::make_unique<prn::VectorSink>(&direct), std::nullopt, {}, {}); });
    EXPECT_EQ(a.prn.sha256, b.prn.sha256) << threads << " threads";
    EXPECT_TRUE(held == direct) << threads << " threads";
  }
}

// A failure part way down the sheet (the sink, the progress callback, cancellation) stops the
// RIP with that failure once the work in flight has stopped; nothing is reported after it.
TEST(Rip, FailuresPartWayStopTheRip) {
  Fixture fx;
  const Engine engine = engine_with_band(64);
  struct FailingSink final : prn::ByteSink {
    size_t left;
    explicit FailingSink(size_t bytes) : left(bytes) {}
    void write(std::span<const uint8_t> b) override {
      if (b.size() > left) throw vask_base::Error("disk full");
      left -= b.size();
    }
    void flush() override {}
  };
  enum class Fault { Sink, Callback, Cancel };
  for (const Fault fault : {Fault::Sink, Fault::Callback, Fault::Cancel}) {
    for (int threads : {1, 8}) {
      auto flag = std::make_shared<std::atomic<bool>>(false);
      std::vector<float> ripping;
      const ProgressFn progress = [&](const Progress& p) {
        if (p.stage != "ripping") return;
        ripping.push_back(p.fraction);
        if (ripping.size() == 2 && fault == Fault::Callback) throw vask_base::Error("stop here");
        if (ripping.size() == 2 && fault == Fault::Cancel) flag->store(true);
      };
      // The header and some 300 lines of 5 rows of 256 bytes.
      const size_t sink_bytes = fault == Fault::Sink ? 48 + 300 * 5 * 256 : size_t{1} << 30;
      tbb::task_arena arena(threads);
      std::string got;
      arena.execute([&] {
        try {
          engine.rip_job(fx.layout, std::make_unique<FailingSink>(sink_bytes), std::nullopt, progress, flag);
          got = "ok";
        } catch (const vask_base::Cancelled&) {
          got = "cancelled";
        } catch (const vask_base::Error& e) {
          got = e.display();
        }
      });
      const char* want = fault == Fault::Sink ? "disk full" : fault == Fault::Callback ? "stop here" : "cancelled";
      EXPECT_EQ(got, want) << threads;
      // Bands of 64 rows: the sink fails in the fifth band, the others after the second.
      const size_t bands = fault == Fault::Sink ? 4 : 2;
      ASSERT_EQ(ripping.size(), bands) << want << " " << threads;
      for (size_t i = 0; i < ripping.size(); ++i) EXPECT_FLOAT_EQ(ripping[i], (64.0f * (i + 1)) / 850) << i;
    }
  }
}

// The cancel flag is read where a band starts, also where new artwork starts on the band's
// first row: a flag set at the end of one band stops the RIP before anything more is reported,
// one set while a band's artwork is prepared lets that band finish (the last band: the RIP).
TEST(Rip, CancelTakesEffectWhereTheNextBandStarts) {
  Fixture fx;
  using Seen = std::vector<std::pair<std::string, float>>;
  const auto f = [](double rows) { return static_cast<float>(rows / 850); };
  struct Case {
    uint64_t band_rows;  // the 180° copy starts on row 454, the first of the band after 454
    std::string stage;   // sets the flag when reported at row 454
    std::string want;
    Seen seen;
  };
  const Case cases[] = {
      {227, "ripping", "cancelled", {{"preparing artwork", 0}, {"ripping", f(227)}, {"ripping", f(454)}}},
      {227,
       "preparing artwork",
       "cancelled",
       {{"preparing artwork", 0}, {"ripping", f(227)}, {"ripping", f(454)}, {"preparing artwork", f(454)},
        {"ripping", f(681)}}},
      {454, "preparing artwork", "ok", {{"preparing artwork", 0}, {"ripping", f(454)}, {"preparing artwork", f(454)},
                                        {"ripping", 1}}},
  };
  for (const Case& c : cases)
    for (int threads : {1, 8}) {
      const Engine engine = engine_with_band(c.band_rows);
      auto flag = std::make_shared<std::atomic<bool>>(false);
      Seen seen;
      const ProgressFn progress = [&](const Progress& p) {
        seen.emplace_back(std::string(p.stage), p.fraction);
        if (p.stage == c.stage && p.fraction == f(454)) flag->store(true);
      };
      const fs::path out = fx.dir / "c.prn";
      fs::remove(out);
      tbb::task_arena arena(threads);
      std::string got;
      arena.execute([&] {
        got = rip_error_of([&] { engine.rip_job_to_file(fx.layout, out, std::nullopt, progress, flag); });
      });
      const std::string what = c.stage + " " + std::to_string(c.band_rows) + " " + std::to_string(threads);
      EXPECT_EQ(got, c.want) << what;
      EXPECT_EQ(seen, c.seen) << what;
      EXPECT_EQ(fs::exists(out), c.want == "ok") << what;
      EXPECT_FALSE(fs::exists(fx.dir / "c.prn.part")) << what;
    }
}

// A write that fails in a band's rows above the artwork that starts in that band comes after
// the band's preparation: "preparing artwork" is reported first, and an artwork that can't be
// prepared is the failure. One that fails in the band before comes before both.
TEST(Rip, WriteFailureAboveNewArtworkComesAfterItsPreparation) {
  Fixture fx;
  const Engine engine = engine_with_band(64);  // the 180° copy starts on row 454, in the band from 448
  struct FailingSink final : prn::ByteSink {
    size_t left;
    explicit FailingSink(size_t bytes) : left(bytes) {}
    void write(std::span<const uint8_t> b) override {
      if (b.size() > left) throw vask_base::Error("disk full");
      left -= b.size();
    }
    void flush() override {}
  };
  layout::Layout broken = fx.layout;
  layout::JobItem gone = broken.items[1];
  gone.id = "gone";
  gone.source = fx.dir / "gone.png";
  broken.items.push_back(gone);
  broken.placements.push_back({2, 30, 16, {}});
  const auto f = [](double rows) { return static_cast<float>(rows / 850); };
  const struct {
    const layout::Layout* layout;
    uint32_t fails_on_line;
    std::string want;  // the start of the message
    std::pair<std::string, float> last_seen;
  } cases[] = {
      {&fx.layout, 450, "disk full", {"preparing artwork", f(448)}},
      {&broken, 450, "loading ", {"preparing artwork", f(448)}},
      {&broken, 440, "disk full", {"ripping", f(384)}},
  };
  for (const auto& c : cases)
    for (int threads : {1, 8}) {
      const uint32_t width = sheet_of(*c.layout, engine.printer(), nullptr).width_px;
      const size_t line_bytes = size_t{prn::row_bytes_for(width)} * engine.printer().channels.size();
      std::vector<std::pair<std::string, float>> seen;
      const ProgressFn progress = [&](const Progress& p) { seen.emplace_back(std::string(p.stage), p.fraction); };
      tbb::task_arena arena(threads);
      std::string got;
      arena.execute([&] {
        got = rip_error_of([&] {
          engine.rip_job(*c.layout, std::make_unique<FailingSink>(48 + c.fails_on_line * line_bytes + 1), std::nullopt,
                         progress, {});
        });
      });
      const std::string what = std::to_string(c.fails_on_line) + " " + std::to_string(threads) + " " + got;
      EXPECT_EQ(got.rfind(c.want, 0), 0u) << what;
      if (c.want == "loading ") {
        EXPECT_NE(got.find("gone.png"), std::string::npos) << what;
      }
      ASSERT_FALSE(seen.empty()) << what;
      EXPECT_EQ(seen.back(), c.last_seen) << what;
    }
}

TEST(Rip, ResultAndFileAgree) {
  Fixture fx;
  const Engine engine = engine_of(shipped_printer(), shipped_media());
  const fs::path out = fx.dir / "sub" / "job.prn";
  const RipResult r = engine.rip_job_to_file(fx.layout, out, std::nullopt, {}, {});
  // 8 mm of left offset (227 px) and content to 28 mm (18 + the turned logo's 10) and its
  // crop ticks 4 mm beyond: 907 px.
  EXPECT_EQ(r.width_px, 227u + 907u);
  EXPECT_EQ(r.lines, 850u);
  EXPECT_EQ(r.prn.header.width, r.width_px);
  EXPECT_EQ(r.prn.header.lines, 850u);
  EXPECT_EQ(r.prn.header.channels, 5u);
  EXPECT_EQ(r.prn.header.bytes_per_row, 4 * ((r.width_px + 15) / 16));
  EXPECT_DOUBLE_EQ(r.width_mm, r.width_px / 720.0 * 25.4);
  EXPECT_DOUBLE_EQ(r.length_mm, 850 / 720.0 * 25.4);
  EXPECT_EQ(fs::file_size(out), 48 + uint64_t{850} * 5 * r.prn.header.bytes_per_row);
  EXPECT_EQ(r.color, engine.pipeline().describe());
  ASSERT_EQ(r.ink.channels.size(), 5u);
  // Ink was laid in every channel, white included, and the estimate follows the drops.
  for (size_t c = 0; c < 5; ++c) {
    const auto& d = r.prn.drops.per_channel[c];
    EXPECT_GT(d[1] + d[2] + d[3], 0u) << c;
    EXPECT_EQ(r.ink.channels[c].drops, (std::array<uint64_t, 3>{d[1], d[2], d[3]}));
  }
  EXPECT_DOUBLE_EQ(r.ink.film_m, r.length_mm / 1000);
  // The file reads back with the same summary.
  const prn::PrnSummary back = read_summary(out);
  EXPECT_EQ(back, r.prn);
}

TEST(Rip, ProgressPerBand) {
  Fixture fx;
  // 850 lines in bands of 256: items start in the first band only.
  const Engine engine = engine_with_band(256);
  std::vector<std::pair<std::string, float>> seen;
  engine.rip_job_to_file(fx.layout, fx.dir / "p.prn", std::nullopt,
                         [&](const Progress& p) { seen.emplace_back(std::string(p.stage), p.fraction); }, {});
  // The 180° copy starts at row 454, in the second band.
  const std::vector<std::pair<std::string, double>> want{{"preparing artwork", 0.0},
                                                         {"ripping", 256.0 / 850},
                                                         {"preparing artwork", 256.0 / 850},
                                                         {"ripping", 512.0 / 850},
                                                         {"ripping", 768.0 / 850},
                                                         {"ripping", 1.0}};
  ASSERT_EQ(seen.size(), want.size());
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(seen[i].first, want[i].first) << i;
    EXPECT_FLOAT_EQ(seen[i].second, static_cast<float>(want[i].second)) << i;
  }
  EXPECT_EQ(seen.back().second, 1.0f);

  // Bands of 8 rows (band_rows 4 counts as 8): the item placed at 16 mm starts in the band
  // holding row 453 and is prepared there.
  const Engine small = engine_with_band(4);
  seen.clear();
  small.rip_job_to_file(fx.layout, fx.dir / "q.prn", std::nullopt,
                        [&](const Progress& p) { seen.emplace_back(std::string(p.stage), p.fraction); }, {});
  size_t ripping = 0;
  std::vector<float> preparing;
  for (auto& [stage, f] : seen) {
    if (stage == "ripping") ++ripping;
    if (stage == "preparing artwork") preparing.push_back(f);
  }
  EXPECT_EQ(ripping, (850 + 7) / 8);
  EXPECT_EQ(seen.back(), (std::pair<std::string, float>{"ripping", 1.0f}));
  // 1 mm → row 28 (band 24), 2 mm → row 57 (band 56), 6 mm → 170 (band 168); the turned
  // and the 180° copies are other keys: 453 (band 448).
  const std::vector<double> starts{24, 56, 168, 448};
  ASSERT_EQ(preparing.size(), starts.size());
  for (size_t i = 0; i < starts.size(); ++i) EXPECT_FLOAT_EQ(preparing[i], static_cast<float>(starts[i] / 850));
}

// The progress callback and the sink are the caller's: whatever the pool, both are called on
// the thread that called the RIP, also where that thread screens channels of its own.
TEST(Rip, CallbackAndSinkRunOnTheCallingThread) {
  Fixture fx;
  const Engine engine = engine_with_band(64);
  struct Calls {
    std::thread::id caller;
    size_t all = 0, elsewhere = 0;
    void count() {
      ++all;
      if (std::this_thread::get_id() != caller) ++elsewhere;
    }
  };
  struct Sink final : prn::ByteSink {
    Calls* calls;
    explicit Sink(Calls* c) : calls(c) {}
    void write(std::span<const uint8_t>) override { calls->count(); }
    void flush() override {}
  };
  for (int threads : {1, 2, 3, 8}) {
    tbb::task_arena arena(threads);
    arena.execute([&] {
      Calls writes{std::this_thread::get_id()}, reports{std::this_thread::get_id()};
      engine.rip_job(fx.layout, std::make_unique<Sink>(&writes), std::nullopt,
                     [&](const Progress&) { reports.count(); }, {});
      EXPECT_GT(reports.all, 10u) << threads;
      EXPECT_EQ(reports.elsewhere, 0u) << threads;
      EXPECT_GT(writes.all, 100u) << threads;
      EXPECT_EQ(writes.elsewhere, 0u) << threads;
    });
  }
}

TEST(Rip, FailuresLeaveNoFiles) {
  Fixture fx;
  const Engine engine = engine_of(shipped_printer(), shipped_media());
  const fs::path dir = fx.dir / "out";
  fs::create_directories(dir);

  // Cancelled before the call: no progress at all, whether or not the artwork starts at the
  // sheet's first row (where its preparation comes before any row is made).
  auto flag = std::make_shared<std::atomic<bool>>(true);
  const layout::Layout at_top = one_item_layout(fx.dir / "square.png", 8, 8, 0, 0, 40, 30);
  for (const layout::Layout* l : {static_cast<const layout::Layout*>(&fx.layout), &at_top}) {
    int calls = 0;
    try {
      engine.rip_job_to_file(*l, dir / "job.prn", std::nullopt, [&](const Progress&) { ++calls; }, flag);
      ADD_FAILURE() << "no error";
    } catch (const vask_base::Cancelled& e) {
      EXPECT_STREQ(e.what(), "cancelled");
    }
    EXPECT_EQ(calls, 0) << l->placements[0].y_mm;
    EXPECT_TRUE(files_in(dir).empty());
  }

  layout::Layout empty = fx.layout;
  empty.placements.clear();
  EXPECT_EQ(rip_error_of([&] { engine.rip_job_to_file(empty, dir / "job.prn", std::nullopt, {}, {}); }),
            "layout test sheet has nothing placed");
  EXPECT_TRUE(files_in(dir).empty());
  // The sheet's own faults are found before the flag is read.
  EXPECT_EQ(rip_error_of([&] { engine.rip_job_to_file(empty, dir / "job.prn", std::nullopt, {}, flag); }),
            "layout test sheet has nothing placed");
  EXPECT_TRUE(files_in(dir).empty());

  layout::Layout cut = fx.layout;
  cut.marks.cut = true;
  EXPECT_EQ(rip_error_of([&] { engine.rip_job_to_file(cut, dir / "job.prn", "C1", {}, {}); }),
            "the printer's cutter couldn't be read: no cutter in the tests");
  EXPECT_TRUE(files_in(dir).empty());

  layout::Layout missing = fx.layout;
  missing.items[1].source = fx.dir / "gone.png";
  const std::string msg = rip_error_of([&] { engine.rip_job_to_file(missing, dir / "job.prn", std::nullopt, {}, {}); });
  EXPECT_NE(msg.find("gone.png"), std::string::npos) << msg;
  EXPECT_TRUE(files_in(dir).empty());
}

// An upright PNG is made in rows beside the flow; a full-page crop takes the same page whole.
// Both give the same file on any pool and band height, the rows read before their turn or
// not, 8-bit or 16-bit (whose rows are read directly only in rows).
TEST(Rip, ArtworkMadeInRowsPrintsAsTheWholeArtwork) {
  TempDir dir;
  write_logo(dir / "tall.png", 300, 900, 4);
  {
    // The logo at 16 bits, low bytes that move each sample's scaled value up or down.
    const testkit::RgbaImage logo = testkit::logo(300, 900, 4);
    std::vector<uint16_t> samples(logo.pixels.size());
    for (size_t i = 0; i < samples.size(); ++i)
      samples[i] = static_cast<uint16_t>(logo.pixels[i] * 256 + ((logo.pixels[i] * 37 + i) & 0xFF));
    input::testing::write_file(dir / "tall16.png", input::testing::png_bytes(300, 900, 4, 16, samples));
  }
  for (const char* file : {"tall.png", "tall16.png"}) {
    SCOPED_TRACE(file);
    layout::Layout rows = one_item_layout(dir / file, 10, 30, 1, 2, 44, 36);
    rows.placements.push_back({0, 12, 4, layout::Rotation::quarters(1)});  // a turned copy is made whole
    layout::Layout whole = rows;
    whole.items[0].crop = {0.0, 0.0, 1.0, 1.0};
    std::string want;
    for (const auto& [threads, band] : std::vector<std::pair<int, uint64_t>>{{1, 512}, {8, 8}, {3, 64}, {8, 4096}}) {
      const Engine engine = engine_with_band(band);
      tbb::task_arena arena(threads);
      const RipResult a =
          arena.execute([&] { return engine.rip_job_to_file(whole, dir / "a.prn", std::nullopt, {}, {}); });
      const RipResult b = arena.execute([&] { return engine.rip_job_to_file(rows, dir / "b.prn", std::nullopt, {}, {}); });
      if (want.empty()) want = a.prn.sha256;
      EXPECT_EQ(a.prn.sha256, want) << threads << " threads, band " << band;
      EXPECT_EQ(b.prn.sha256, want) << threads << " threads, band " << band;
      EXPECT_EQ(b.warnings, a.warnings);
    }
  }
}

// A tall PNG placed once is read and prepared in rings of rows a fraction of its height: it
// prints as the same page made whole (a full-page crop), with and without a choke, with
// either alpha mode and threshold, enlarged and reduced, with a mask coarser than the art.
TEST(Rip, ArtworkInARingOfRowsPrintsAsTheWholeArtwork) {
  TempDir dir;
  write_logo(dir / "tall.png", 120, 2400, 5);
  struct Case {
    const char* name;
    double choke_mm;
    config::AlphaMode alpha;
    float threshold;
    uint32_t mask_dpi;
    double scale;  // of the page's own 10.16 × 203.2 mm
  };
  const Case cases[] = {
      {"defaults", 0.18, config::AlphaMode::Threshold, 0.5f, 720, 1.0},
      {"no choke, scaled alpha", 0.0, config::AlphaMode::Scaled, 0.5f, 720, 1.0},
      {"wide choke, high threshold, reduced", 2.0, config::AlphaMode::Threshold, 0.9f, 720, 0.5},
      {"enlarged", 0.5, config::AlphaMode::Threshold, 0.2f, 720, 1.5},
      {"coarse mask", 1.0, config::AlphaMode::Scaled, 0.5f, 150, 1.0},
  };
  for (const Case& c : cases) {
    config::MediaPreset media = shipped_media();
    media.white.choke_x_mm = media.white.choke_y_mm = c.choke_mm;
    media.white.alpha_mode = c.alpha;
    media.white.alpha_threshold = c.threshold;
    media.white.mask_dpi = c.mask_dpi;
    const double w = 10.16 * c.scale, h = 203.2 * c.scale;
    layout::Layout rows = one_item_layout(dir / "tall.png", w, h, 1, 2, w + 4, h + 5);
    layout::Layout whole = rows;
    whole.items[0].crop = {0.0, 0.0, 1.0, 1.0};
    const Engine engine = engine_of(shipped_printer(), media);
    // The ring is what is tested: it holds a part of the page.
    const Sheet sheet = sheet_of(rows, engine.printer(), nullptr);
    const Engine::ItemStart start =
        engine.start_item(rows, 0, {}, Engine::Window{sheet.rects[0].y1 - sheet.rects[0].y0, 8});
    ASSERT_TRUE(start.rows) << c.name;
    EXPECT_LT(start.rows->prepared()->rows_held, 2400u) << c.name;
    for (const int threads : {1, 3, 8}) {
      tbb::task_arena arena(threads);
      const RipResult a = arena.execute([&] { return engine.rip_job_to_file(whole, dir / "a.prn", std::nullopt, {}, {}); });
      const RipResult b = arena.execute([&] { return engine.rip_job_to_file(rows, dir / "b.prn", std::nullopt, {}, {}); });
      EXPECT_EQ(b.prn.sha256, a.prn.sha256) << c.name << ", " << threads << " threads";
    }
  }
}

// The decoders' bound lowered for a test, restored at the end.
struct DecodeBound {
  explicit DecodeBound(uint64_t bytes) { input::internal::set_decode_budget_bytes(bytes); }
  ~DecodeBound() { input::internal::set_decode_budget_bytes(input::internal::kDecodeBudgetBytes); }
};

// A page past the decoders' bound (lowered here so that a small file passes it) prints in
// rows as it prints whole within the bound; where it would have to be held whole, the RIP
// says why it can't and what to do, never the decoder's text.
TEST(Rip, PagePastTheDecodeBoundPrintsInRowsOrSaysWhy) {
  TempDir dir;
  write_logo(dir / "tall.png", 128, 2400, 3);  // 1.2 MB of pixels
  layout::Layout rows = one_item_layout(dir / "tall.png", 10.84, 203.2, 1, 2, 14, 210);
  layout::Layout whole = rows;
  whole.items[0].crop = {0.0, 0.0, 1.0, 1.0};
  const Engine engine = engine_of(shipped_printer(), shipped_media());
  const std::string want = engine.rip_job_to_file(whole, dir / "a.prn", std::nullopt, {}, {}).prn.sha256;

  const DecodeBound bound(uint64_t{512} << 10);
  EXPECT_NE(rip_error_of([&] { input::load_item_printed(whole.items[0], false, 300); }).find("memory limit exceeded"),
            std::string::npos);
  for (const int threads : {1, 8}) {
    tbb::task_arena arena(threads);
    EXPECT_EQ(arena.execute([&] { return engine.rip_job_to_file(rows, dir / "b.prn", std::nullopt, {}, {}); }).prn.sha256,
              want)
        << threads << " threads";
  }

  const std::string item = "preparing " + (dir / "tall.png").string() + ": art (128×2400 pixels) is too large to ";
  layout::Layout turned = rows, upside_down = rows, twice = rows, cropped = rows;
  turned.placements[0].rotation = layout::Rotation::quarters(1);
  turned.sheet_width_mm = 210;
  upside_down.placements[0].rotation = layout::Rotation::quarters(2);
  twice.placements.push_back({0, 1, 5, {}});
  twice.sheet_length_mm = 215;
  cropped.items[0].crop = {0.0, 0.1, 1.0, 0.9};
  config::MediaPreset flood_media = shipped_media();
  flood_media.white.background_removal = config::BackgroundRemoval::Flood;
  const Engine flood = engine_of(shipped_printer(), flood_media);
  struct Case {
    const char* name;
    const Engine& engine;
    const layout::Layout& layout;
    std::string message;
  };
  const Case cases[] = {
      {"turned", engine, turned, item + "turn on the sheet: rotate the file before placing it"},
      {"upside down", engine, upside_down, item + "turn on the sheet: rotate the file before placing it"},
      {"two copies", engine, twice, item + "place more than once at different heights: place it once"},
      {"cropped", engine, cropped, item + "crop on the sheet: crop the file before placing it"},
      {"flood", flood, rows,
       item + "key out its background from the edges: take the background out of the file, or key it out "
              "everywhere (global)"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(rip_error_of([&] { c.engine.rip_job_to_file(c.layout, dir / "c.prn", std::nullopt, {}, {}); }), c.message)
        << c.name;
    EXPECT_FALSE(fs::exists(dir / "c.prn.part")) << c.name;
  }
}

// Past the bound, a page the RIP reads in rows already is told what limits it (the rows the
// printer needs of it at once), not to be saved as the kind of file it is; a file that only a
// whole read can turn upright is told that.
TEST(Rip, PagesPastTheDecodeBoundSayWhatLimitsThem) {
  TempDir dir;
  write_logo(dir / "wide.png", 2000, 300, 5);  // 2.4 MB of pixels, 8 kB a row
  write_logo(dir / "tall.png", 128, 2400, 3);
  const std::string tall = vask_base::read_file(dir / "tall.png");
  const std::string exif("MM\0\x2a\0\0\0\x08\0\x01\x01\x12\0\x03\0\0\0\x01\0\x06\0\0\0\0\0\0", 26);
  input::testing::write_file(dir / "turned.png", input::testing::png_with_chunk(tall, "eXIf", exif));
  const Engine engine = engine_of(shipped_printer(), shipped_media());
  const DecodeBound bound(uint64_t{1} << 20);
  const auto error = [&](const char* file, uint32_t w_px, uint32_t h_px) {
    // Printed at 254 dpi.
    const layout::Layout l = one_item_layout(dir / file, w_px / 10.0, h_px / 10.0, 1, 1, 250, 260);
    return rip_error_of([&] { engine.rip_job_to_file(l, dir / "c.prn", std::nullopt, {}, {}); });
  };
  const std::string wide = error("wide.png", 2000, 300);
  EXPECT_EQ(wide.rfind("preparing " + (dir / "wide.png").string() +
                           ": art (2000×300 pixels) is too large to print at this size: the ",
                       0),
            0u)
      << wide;
  EXPECT_THAT(wide, ::testing::EndsWith(
                        " MB, more than the 1 MB a picture may hold at once: print it larger, or save it with fewer "
                        "pixels"));
  EXPECT_EQ(error("turned.png", 2400, 128),
            "preparing " + (dir / "turned.png").string() +
                ": art (2400×128 pixels) is too large to turn the way its file says it is shown: save it the right "
                "way up, as an 8-bit PNG that isn't interlaced");
  EXPECT_FALSE(fs::exists(dir / "c.prn.part"));
}

// A PNG damaged towards its end (a chunk's CRC, the file cut short) fails the RIP with the
// error its load gives, however far the rows above it had gone, and leaves no file.
TEST(Rip, ArtworkDamagedTowardsItsEndFailsAsItsLoad) {
  TempDir dir;
  write_logo(dir / "good.png", 400, 1200, 9);
  const std::string good = vask_base::read_file(dir / "good.png");
  // The last IDAT chunk.
  size_t last = 0;
  for (size_t at = 8; at + 8 <= good.size();) {
    const uint32_t n = input::internal::be32(reinterpret_cast<const uint8_t*>(good.data() + at));
    if (good.compare(at + 4, 4, "IDAT") == 0) last = at;
    at += 12 + size_t{n};
  }
  ASSERT_GT(last, 8u);
  const uint32_t last_n = input::internal::be32(reinterpret_cast<const uint8_t*>(good.data() + last));
  std::string bad_crc = good;
  bad_crc[last + 8 + last_n] ^= 0x01;
  const std::string cut = good.substr(0, last + 8 + last_n / 2);
  for (const auto& [name, bytes] : {std::pair{"crc.png", bad_crc}, {"cut.png", cut}}) {
    input::testing::write_file(dir / name, bytes);
    layout::Layout l = one_item_layout(dir / name, 10, 30, 1, 2, 12, 34);
    const std::string load = rip_error_of([&] { input::load_item_printed(l.items[0], false, 300); });
    ASSERT_NE(load, "ok") << name;
    fs::create_directories(dir / "out");
    for (int threads : {1, 8}) {
      tbb::task_arena arena(threads);
      const std::string got = arena.execute([&] {
        return rip_error_of([&] { engine_with_band(64).rip_job_to_file(l, dir / "out" / "o.prn", std::nullopt, {}, {}); });
      });
      EXPECT_EQ(got, load) << name << " " << threads;
      EXPECT_TRUE(files_in(dir / "out").empty()) << name;
    }
  }
}

TEST(Rip, FailedRenameKeepsThePart) {
  Fixture fx;
  const Engine engine = engine_of(shipped_printer(), shipped_media());
  // The output path is a folder that isn't empty: the rename fails.
  const fs::path out = fx.dir / "job.prn";
  fs::create_directories(out / "inside");
  const std::string msg = rip_error_of([&] { engine.rip_job_to_file(fx.layout, out, std::nullopt, {}, {}); });
  EXPECT_NE(msg.find("os error"), std::string::npos) << msg;
  const fs::path part = fx.dir / "job.prn.part";
  ASSERT_TRUE(fs::exists(part));
  const prn::PrnSummary s = read_summary(part);
  EXPECT_EQ(s.header.lines, 850u);
  EXPECT_EQ(fs::file_size(part), 48 + uint64_t{850} * 5 * s.header.bytes_per_row);
}

TEST(Rip, PartPath) {
  EXPECT_EQ(part_path("a/job.prn"), fs::path("a/job.prn.part"));
  EXPECT_EQ(part_path("a/job"), fs::path("a/job.prn.part"));
  EXPECT_EQ(part_path("job.x.prn"), fs::path("job.x.prn.part"));
}

TEST(Rip, LowResolutionWarnedOnce) {
  TempDir dir;
  write_png(dir / "small.png", 1000, 100, {0, 0, 0, 255});
  layout::Layout l = one_item_layout(dir / "small.png", 254, 25.4, 0, 0, 300, 300);
  l.items[0].id = "banner";
  l.placements.push_back({0, 0, 30, layout::Rotation::quarters(2)});
  // Turned a quarter, its artwork's width still runs along the item's width_mm.
  l.placements.push_back({0, 260, 0, layout::Rotation::quarters(1)});
  config::PrinterConfig p = shipped_printer();
  p.prn.xdpi = p.prn.ydpi = 72;  // keep the sheet small
  p.prn.resolutions.clear();
  const Engine engine = engine_of(p, shipped_media());
  std::vector<std::string> logged;
  const RipResult r = engine.rip_job_to_file(l, dir / "o.prn", std::nullopt, {}, {},
                                             [&](std::string_view w) { logged.emplace_back(w); });
  EXPECT_EQ(r.warnings, (std::vector<std::string>{"banner prints at 100 dpi (below 150); it may look soft"}));
  EXPECT_EQ(logged, r.warnings);
  // A caller without a log of its own: the program's log gets it once, as a warning.
  const jobs::testing::LogCapture capture;
  EXPECT_EQ(engine.rip_job_to_file(l, dir / "o.prn", std::nullopt, {}, {}).warnings, r.warnings);
  const std::vector<jobs::LogEvent> events = capture.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].level, jobs::LogLevel::Warn);
  EXPECT_EQ(events[0].target, "corvel_core::pipeline");
  EXPECT_EQ(events[0].message, r.warnings[0]);
}

TEST(Rip, SheetGeometry) {
  config::PrinterConfig p = shipped_printer();
  p.roll.left_offset_mm = 0;
  layout::Layout l = one_item_layout("a.png", 290, 20, 10, 0, 584, 1000);
  Sheet s = sheet_of(l, p, nullptr);
  EXPECT_EQ(s.width_px, 8504u);
  EXPECT_EQ(s.lines, 28346u);
  // The label asks for at least 40 mm, and for its whole text at full size as far as the
  // printer prints across.
  l.items[0].width_mm = 20;
  l.marks.label = true;
  l.marks.label_height_mm = 1;
  EXPECT_EQ(sheet_of(l, p, nullptr).width_px, 1134u);
  l.marks.label_height_mm = 6;
  l.name = "Order-17";
  const uint32_t label_px = 28 + 28 * 6 * 15;  // "ORDER-17  yyyy-mm-dd  1000MM" from 1 mm in, 15 px cells
  EXPECT_EQ(sheet_of(l, p, nullptr).width_px, label_px);
  p.roll.printable_width_mm = 48;
  EXPECT_EQ(sheet_of(l, p, nullptr).width_px, 1361u);
  p.roll.printable_width_mm = 584;
  l.marks.label_height_mm = layout::Marks{}.label_height_mm;
  // Full width: the printable width and the left offset, whatever is placed.
  p.output.full_width = true;
  p.roll.left_offset_mm = 8;
  s = sheet_of(l, p, nullptr);
  EXPECT_EQ(s.width_px, 227u + 16554u);
  EXPECT_EQ(s.left_px, 227u);
  // A turned piece's footprint; positions offset and rounded.
  p.output.full_width = false;
  l.marks.label = false;
  l.placements[0].rotation = layout::Rotation::quarters(3);
  s = sheet_of(l, p, nullptr);
  EXPECT_EQ(s.width_px, 227u + 850u);
  EXPECT_EQ(s.rects[0].x0, 227 + 283);
  EXPECT_EQ(s.rects[0].x1, 227 + 850);
  EXPECT_EQ(s.rects[0].y0, 0);
  EXPECT_EQ(s.rects[0].y1, 567);
  // A QR-point cutter's marks add half a mark and its outset.
  cutter::caps::CutterCaps caps;
  cutter::registration::Registration::PointsQr pq;
  pq.mark = {cutter::registration::MarkShape::Circle, 5, 10};
  caps.registration = pq;
  EXPECT_EQ(sheet_of(l, p, &caps).width_px, 227u + 1205u);  // 42.5 mm
  // A contour cut runs its offset, and a host blade's, outside the pieces, with the marks
  // around it: the sheet holds them.
  l.marks.cut = true;
  l.marks.cut_offset_mm = 2;
  EXPECT_EQ(sheet_of(l, p, &caps).width_px, 227u + 1261u);  // 44.5 mm
  caps.offset = cutter::caps::OffsetMode::host(0.5);
  EXPECT_EQ(sheet_of(l, p, &caps).width_px, 227u + 1276u);  // 45 mm
  caps.registration = cutter::registration::Registration::CornerSquares{5, 3};
  EXPECT_EQ(sheet_of(l, p, &caps).width_px, 227u + 921u);  // 32.5 mm
}

TEST(Rip, SheetHoldsTheCropMarksOfTheRightMostPieces) {
  config::PrinterConfig p = shipped_printer();
  p.roll.left_offset_mm = 0;
  struct Case {
    double x_mm;
    uint32_t width_px;  // at 720 dpi
  };
  const Case cases[] = {
      {10, 8617},    // pieces end at 300 mm, their ticks at 304 mm
      {292, 16554},  // ticks past the 584 mm the printer prints across stop there
  };
  for (const Case& c : cases) {
    layout::Layout l = one_item_layout("a.png", 290, 20, c.x_mm, 10, 584, 40);
    l.marks.crop_marks = true;
    const Sheet s = sheet_of(l, p, nullptr);
    EXPECT_EQ(s.width_px, c.width_px) << c.x_mm;
    const auto overlay = marks::build(l, p, std::nullopt, s.width_px, s.lines, s.left_px);
    ASSERT_TRUE(overlay.has_value());
    int64_t right = 0;
    for (const auto& row : overlay->layers[0].rows)
      for (const marks::Span& span : row) right = std::max(right, span.second);
    if (c.x_mm + 294 <= 584) { EXPECT_LE(right, int64_t{s.width_px}) << c.x_mm; }
  }
}

TEST(Rip, RefusedBeforeRendering) {
  config::PrinterConfig p = shipped_printer();
  layout::Layout wide = one_item_layout("a.png", 590, 20, 0, 0, 600, 100);
  EXPECT_EQ(rip_error_of([&] { sheet_of(wide, p, nullptr); }),
            "the sheet's content is 590 mm wide, more than the 584 mm Rezura DTF 60 can print across; move or shrink "
            "the pieces");
  // A full-width printer prints its printable width whatever the layout says.
  p.output.full_width = true;
  EXPECT_EQ(rip_error_of([&] { sheet_of(wide, p, nullptr); }), "ok");
  EXPECT_EQ(rip_error_of([&] { check_band_budget(16668, 5, 32); }), "ok");
  EXPECT_EQ(rip_error_of([&] { check_band_budget(25'000'000, 5, 32); }),
            "a band of 32 rows 25000000 pixels wide in 5 channels needs 39578 MiB, more than the 1024 MiB a RIP may "
            "take");

  // Through the engine: a roll 900 m wide.
  TempDir dir;
  p.output.full_width = false;
  p.roll.roll_width_mm = p.roll.printable_width_mm = 900000;
  const Engine engine = engine_of(p, shipped_media());
  layout::Layout far = one_item_layout(dir / "none.png", 10, 10, 800000, 0, 900000, 10);
  EXPECT_NE(rip_error_of([&] { engine.rip_job_to_file(far, dir / "f.prn", std::nullopt, {}, {}); }).find("more than the 1024 MiB"),
            std::string::npos);
  EXPECT_TRUE(files_in(dir.path()).empty());
}

TEST(Rip, EmptyChannelPrintsOnlyMarks) {
  Fixture fx;
  config::PrinterConfig p = shipped_printer();
  config::ChannelDef gold;
  gold.name = "G";
  gold.ink = config::InkKind::spot(*config::SpotName::make("gold"));
  p.channels.push_back(gold);
  config::ChannelDef red;
  red.name = "R";
  red.ink = config::InkKind::Red;
  p.channels.push_back(red);
  layout::Layout l = fx.layout;
  l.marks.crop_marks = false;
  const Engine engine = engine_of(p, shipped_media());
  const RipResult r = engine.rip_job_to_file(l, fx.dir / "e.prn", std::nullopt, {}, {});
  ASSERT_EQ(r.prn.drops.per_channel.size(), 7u);
  for (size_t c = 5; c < 7; ++c) {
    const auto& d = r.prn.drops.per_channel[c];
    EXPECT_EQ(d[1] + d[2] + d[3], 0u) << c;
  }
}

// Pixels with a drop in one channel of a file, in the columns [x0, x1) of every line.
uint64_t drops_in(const fs::path& prn, uint32_t channel, uint32_t x0, uint32_t x1) {
  prn::PrnReader r = prn::open_file(prn);
  std::vector<uint8_t> line(r.line_bytes());
  uint64_t n = 0;
  while (r.read_line(line)) {
    const uint8_t* row = line.data() + size_t{channel} * r.header().bytes_per_row;
    for (uint32_t x = x0; x < x1; ++x) n += prn::level_at(row, x) != 0;
  }
  return n;
}

TEST(Rip, LaterPlacementsReplaceWhereTheyPrintAndMirrorMovesColumns) {
  TempDir dir;
  write_png(dir / "red.png", 10, 10, {255, 0, 0, 255});
  // Black, clear, black in three stripes of 2 mm.
  std::vector<uint16_t> px;
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 3; ++x)
      for (uint16_t v : {uint16_t{0}, uint16_t{0}, uint16_t{0}, uint16_t(x == 1 ? 0 : 255)}) px.push_back(v);
  input::testing::write_file(dir / "stripes.png", input::testing::png_bytes(3, 10, 4, 8, px));
  layout::Layout l = one_item_layout(dir / "red.png", 10, 10, 0, 0, 20, 10);
  layout::JobItem st = l.items[0];
  st.id = "stripes";
  st.source = dir / "stripes.png";
  st.width_mm = 6;
  l.items.push_back(st);
  l.placements.push_back({1, 2, 0, {}});

  config::PrinterConfig p = shipped_printer();
  p.roll.left_offset_mm = 0;
  p.output.mirror = false;
  const Engine plain = engine_of(p, shipped_media());
  p.output.mirror = true;
  const Engine mirrored = engine_of(p, shipped_media());
  plain.rip_job_to_file(l, dir / "plain.prn", std::nullopt, {}, {});
  const RipResult r = mirrored.rip_job_to_file(l, dir / "mirrored.prn", std::nullopt, {}, {});
  const uint32_t w = r.width_px;  // 283: the content ends at 10 mm
  ASSERT_EQ(w, 283u);
  // Magenta (channel 1) where red shows: 0..2 mm, 4..6 mm (under the clear stripe) and 8..10
  // mm; none under the black stripes at 2..4 and 6..8 mm. Columns inside each stripe.
  const struct {
    uint32_t x0, x1;
  } stripes[] = {{10, 47}, {67, 103}, {124, 160}, {180, 216}, {237, 273}};
  for (size_t i = 0; i < std::size(stripes); ++i) {
    const auto& s = stripes[i];
    const bool m = i % 2 == 0;
    EXPECT_EQ(drops_in(dir / "plain.prn", 1, s.x0, s.x1) > 0, m) << i;
    EXPECT_EQ(drops_in(dir / "plain.prn", 3, s.x0, s.x1) > 0, !m) << i;  // black
    // Mirrored: the same stripes from the right-hand end of the row.
    EXPECT_EQ(drops_in(dir / "mirrored.prn", 1, w - s.x1, w - s.x0) > 0, m) << i;
    EXPECT_EQ(drops_in(dir / "mirrored.prn", 3, w - s.x1, w - s.x0) > 0, !m) << i;
  }
}

// The sheet rendered the plain way, pixel by pixel: each placement's pixel centres sampled from
// its prepared item in placement order, a pixel with nothing in it left alone, the marks on
// top, each channel screened row by row and written. The RIP's bands, rings of rows, shared
// column tables, wide sampling and screen groups must give these bytes exactly.
std::vector<uint8_t> plain_render(const Engine& e, const layout::Layout& l) {
  const config::PrinterConfig& p = e.printer();
  const Sheet sheet = sheet_of(l, p, nullptr);
  const uint32_t w = sheet.width_px, lines = sheet.lines;
  const auto px = [](double mm, uint32_t dpi) { return std::max<int64_t>(std::llround(mm / 25.4 * dpi), 0); };
  std::map<std::pair<size_t, unsigned>, prepare::Prepared> prepared;
  for (const layout::Placement& pl : l.placements)
    if (!prepared.contains({pl.item, pl.rotation.quarter_turns()}))
      prepared.emplace(std::pair{pl.item, pl.rotation.quarter_turns()}, e.prepare_item(l, pl.item, pl.rotation));
  const std::optional<marks::Overlay> overlay = marks::build(l, p, std::nullopt, w, lines, sheet.left_px);
  const std::vector<separate::Substitute>& subs = e.separator().substitutes();
  std::vector<config::InkKind> inks;
  std::vector<screen::Screener> screeners;
  for (const config::ChannelDef& c : p.channels) {
    inks.push_back(c.ink);
    screeners.emplace_back(w, screen::drop_ladder(p.drops, c.ink), e.media().screen,
                           static_cast<float>(static_cast<double>(p.prn.xdpi) / p.prn.ydpi));
  }
  prn::PrnHeader h;
  std::copy(p.prn.magic.begin(), p.prn.magic.end(), h.magic.begin());
  h.xdpi = p.prn.xdpi;
  h.ydpi = p.prn.ydpi;
  h.bytes_per_row = 4 * ((w + 15) / 16);
  h.lines = lines;
  h.width = w;
  h.width_m = static_cast<float>(static_cast<double>(w) / p.prn.xdpi * 0.0254);
  h.channels = static_cast<uint32_t>(p.channels.size());
  h.bpp = 2;
  h.passes = p.prn.passes;
  h.field_0x28 = p.prn.field_0x28;
  std::vector<uint8_t> out;
  prn::PrnWriter writer(std::make_unique<prn::VectorSink>(&out), h);
  const size_t channels = p.channels.size();
  std::vector<float> row(channels * w);
  std::vector<std::vector<uint8_t>> levels(channels, std::vector<uint8_t>(w));
  std::vector<float> extra(subs.size());
  for (uint32_t y = 0; y < lines; ++y) {
    std::fill(row.begin(), row.end(), 0.0f);
    for (const layout::Placement& pl : l.placements) {
      const layout::JobItem& it = l.items[pl.item];
      const bool swap = pl.rotation.swaps_sides();
      const int64_t x0 = sheet.left_px + px(pl.x_mm, p.prn.xdpi);
      const int64_t x1 = sheet.left_px + px(pl.x_mm + (swap ? it.height_mm : it.width_mm), p.prn.xdpi);
      const int64_t y0 = px(pl.y_mm, p.prn.ydpi), y1 = px(pl.y_mm + (swap ? it.width_mm : it.height_mm), p.prn.ydpi);
      if (y < y0 || y >= y1) continue;
      const prepare::Prepared& item = prepared.at({pl.item, pl.rotation.quarter_turns()});
      for (int64_t i = std::max<int64_t>(x0, 0); i < std::min<int64_t>(x1, w); ++i) {
        const double v = (y + 0.5 - y0) / static_cast<double>(y1 - y0);
        const double u = (i + 0.5 - x0) / static_cast<double>(x1 - x0);
        const double a[] = {u, v, 1 - u, 1 - v}, b[] = {v, 1 - u, 1 - v, u};
        const unsigned q = pl.rotation.quarter_turns();
        const std::array<float, 4> cmyk = item.sample_cmyk(a[q], b[q]);
        const float white = item.sample_white(a[q], b[q]);
        if (!extra.empty()) item.sample_extra(a[q], b[q], extra);
        if (white == 0 && std::all_of(cmyk.begin(), cmyk.end(), [](float f) { return f == 0; }) &&
            std::all_of(extra.begin(), extra.end(), [](float f) { return f == 0; }))
          continue;
        const size_t col = p.output.mirror ? w - 1 - static_cast<size_t>(i) : static_cast<size_t>(i);
        for (size_t c = 0; c < channels; ++c) {
          float value = 0;
          if (inks[c].is_process()) value = cmyk[static_cast<size_t>(inks[c].member())];
          else if (inks[c] == config::InkKind::White) value = white;
          else
            for (size_t k = 0; k < subs.size(); ++k)
              if (subs[k].channel == c) {
                value = extra[k];
                break;
              }
          row[c * w + col] = static_cast<float>(value / 255.0);
        }
      }
    }
    if (overlay) overlay->apply_row(y, row, w, p.output.mirror, inks);
    for (size_t c = 0; c < channels; ++c) screeners[c].row(std::span<const float>(row.data() + c * w, w), levels[c]);
    writer.write_line(std::span<const std::vector<uint8_t>>(levels));
  }
  writer.finish();
  return out;
}

TEST(Rip, MatchesThePlainPixelByPixelRender) {
  Fixture fx;
  // Artwork shrunk a hundredfold and stretched threefold, placed upright once (made in rows)
  // and turned; one copy ends past a full-width printer's printable width.
  write_logo(fx.dir / "big.png", 1003, 701, 3);
  write_logo(fx.dir / "tiny.png", 3, 2, 4);
  layout::Layout l = fx.layout;
  for (const auto& [id, w, h] : {std::tuple{"big", 7.3, 5.1}, std::tuple{"tiny", 9.7, 6.5}}) {
    layout::JobItem it = l.items[0];
    it.id = id;
    it.source = fx.dir / (std::string(id) + ".png");
    it.width_mm = w;
    it.height_mm = h;
    l.items.push_back(it);
  }
  l.placements.push_back({0, 20.3, 14.7, layout::Rotation::quarters(3)});
  l.placements.push_back({2, 30.1, 1.3, {}});
  l.placements.push_back({3, 29.9, 8.2, {}});
  l.placements.push_back({3, 1.1, 20.2, layout::Rotation::quarters(1)});
  l.placements.push_back({2, 12.2, 22.7, layout::Rotation::quarters(3)});
  const struct {
    bool mirror;
    uint32_t xdpi, ydpi;
    double left_mm;
    bool full_width;
    uint64_t band;
    int threads;
    config::ScreenAlgorithm screen;
    bool orange;  // the printer with an orange channel and its media's separation
  } cases[] = {
      {true, 720, 720, 0, false, 32, 2, config::ScreenAlgorithm::Jarvis, false},
      {false, 720, 720, 0, false, 32, 8, config::ScreenAlgorithm::FloydSteinberg, true},
      {true, 97, 61, 3.3, false, 5, 3, config::ScreenAlgorithm::Stucki, false},
      {false, 300, 600, 1, false, 9, 1, config::ScreenAlgorithm::BlueNoise, true},
      {true, 200, 200, 2, true, 64, 4, config::ScreenAlgorithm::Jarvis, true},
      {false, 200, 200, 0, true, 8, 2, config::ScreenAlgorithm::FloydSteinberg, false},
  };
  for (const auto& c : cases) {
    config::PrinterConfig p = c.orange ? config::PrinterConfig::load(source_dir() / "printers/rezura-dtf-60-orange.toml")
                                       : shipped_printer();
    config::MediaPreset m =
        c.orange ? config::MediaPreset::load(source_dir() / "media/dtf-orange.toml") : shipped_media();
    p.output.mirror = c.mirror;
    p.prn.xdpi = c.xdpi;
    p.prn.ydpi = c.ydpi;
    p.prn.resolutions.clear();
    p.roll.left_offset_mm = c.left_mm;
    p.output.full_width = c.full_width;
    if (c.full_width) p.roll.printable_width_mm = 30;
    p.output.band_rows = c.band;
    m.screen.algorithm = c.screen;
    const Engine engine = engine_of(p, m);
    ASSERT_EQ(engine.separator().empty(), !c.orange);
    std::vector<uint8_t> ripped;
    tbb::task_arena arena(c.threads);
    arena.execute([&] { engine.rip_job(l, std::make_unique<prn::VectorSink>(&ripped), std::nullopt, {}, {}); });
    const std::vector<uint8_t> plain = plain_render(engine, l);
    ASSERT_EQ(ripped.size(), plain.size()) << c.xdpi << "x" << c.ydpi;
    EXPECT_TRUE(ripped == plain) << c.xdpi << "x" << c.ydpi << " mirror " << c.mirror << " full " << c.full_width;
  }
}

// Copies on the very same pixels: only the one on top counts, so memory and time follow the
// distinct pieces however often one is placed.
TEST(Rip, CopiesOnTheSamePixelsKeepTheTopOne) {
  TempDir dir;
  write_png(dir / "red.png", 10, 10, {255, 0, 0, 255});
  write_png(dir / "black.png", 10, 10, {0, 0, 0, 255});
  layout::Layout l = one_item_layout(dir / "red.png", 10, 10, 0, 0, 20, 10);
  layout::JobItem black = l.items[0];
  black.id = "black";
  black.source = dir / "black.png";
  black.width_mm = 6;
  l.items.push_back(black);
  // Red, black over its middle, then many more red copies over both.
  l.placements.push_back({1, 2, 0, {}});
  for (int k = 0; k < 1000; ++k) l.placements.push_back({0, 0, 0, {}});
  l.placements.push_back({0, 0, 0, layout::Rotation::quarters(2)});  // turned: other samples

  config::PrinterConfig p = shipped_printer();
  p.roll.left_offset_mm = 0;
  p.output.mirror = false;
  const Sheet s = sheet_of(l, p, nullptr);
  ASSERT_EQ(s.rects.size(), 3u);
  EXPECT_EQ(s.rects[0].item, 1u);
  EXPECT_EQ(s.rects[1].item, 0u);
  EXPECT_EQ(s.rects[1].rotation, layout::Rotation());
  EXPECT_EQ(s.rects[2].rotation, layout::Rotation::quarters(2));

  // The red on top covers the black wholly.
  engine_of(p, shipped_media()).rip_job_to_file(l, dir / "top.prn", std::nullopt, {}, {});
  EXPECT_GT(drops_in(dir / "top.prn", 1, 0, 283), 0u);
  EXPECT_EQ(drops_in(dir / "top.prn", 3, 0, 283), 0u);
}

TEST(Rip, SynthArtworkOnTheShippedFiles) {
  // What `corvel synth` writes (the logo at 300 dpi) on a simple layout, RIPped with the
  // shipped printer and media as the data home holds them.
  const input::testing::ScopedUserDir user;  // no calibration overrides of this machine's user
  TempDir dir;
  testkit::save_png_with_dpi(testkit::logo(1181, 945, 0), dir / "synth.png", 300);
  layout::Layout l = one_item_layout(dir / "synth.png", 100, 80, 5, 10, 120, 100);
  l.marks.crop_marks = true;
  const Engine engine = engine_of(packs::load_printer(source_dir() / "printers/rezura-dtf-60.toml"),
                                  packs::load_media(source_dir() / "media/dtf-standard.toml",
                                                    source_dir() / "printers/rezura-dtf-60.toml"));
  const RipResult r = engine.rip_job_to_file(l, dir / "out" / "synth.prn", std::nullopt, {}, {});
  EXPECT_TRUE(r.warnings.empty());
  EXPECT_EQ(r.prn.sha256, sha256_of(dir / "out" / "synth.prn"));
  EXPECT_EQ(r.lines, 2835u);
  for (const auto& d : r.prn.drops.per_channel) EXPECT_GT(d[1] + d[2] + d[3], 0u);
}

std::shared_ptr<const cutter::config::CutterConfig> qr_cutter() {
  cutter::config::CutterConfig c = cutter::config::CutterConfig::generic({});
  c.caps.name = "QR cutter";
  cutter::registration::Registration::PointsQr pq;
  pq.mark = {cutter::registration::MarkShape::Circle, 5, 10};
  pq.code.size_mm = 12;
  pq.code.gap_mm = 3;
  c.caps.registration = pq;
  return std::make_shared<const cutter::config::CutterConfig>(c);
}

TEST(Rip, ContourCutSheets) {
  const input::testing::ScopedUserDir user;
  TempDir dir;
  write_png(dir / "a.png", 20, 20, {30, 90, 200, 255});
  layout::Layout l = one_item_layout(dir / "a.png", 30, 30, 20, 20, 80, 70);
  l.marks.cut = true;

  // The shipped printer names no default cutter: the generic cutter of its [cut] table, with
  // corner squares in black.
  const Engine generic = Engine::make(shipped_printer(), shipped_media());
  ASSERT_TRUE(generic.cutter());
  const RipResult with_marks = generic.rip_job_to_file(l, dir / "cut.prn", std::nullopt, {}, {});
  layout::Layout uncut = l;
  uncut.marks.cut = false;
  const RipResult without = generic.rip_job_to_file(uncut, dir / "uncut.prn", std::nullopt, {}, {});
  EXPECT_GT(with_marks.prn.drops.per_channel[3][3], without.prn.drops.per_channel[3][3]);

  // A QR-point cutter needs the job's code, and widens the sheet by half a mark and its
  // outset; a sheet that isn't cut needs neither.
  config::PrinterConfig p = shipped_printer();
  const Engine qr = Engine::with_cutter(p, shipped_media(), qr_cutter());
  EXPECT_EQ(rip_error_of([&] { qr.rip_job_to_file(l, dir / "qr.prn", std::nullopt, {}, {}); }),
            "QR cutter's marks carry the job's code, which a RIP gets as a job (with its sidecar)");
  EXPECT_FALSE(fs::exists(dir / "qr.prn.part"));
  const RipResult coded = qr.rip_job_to_file(l, dir / "qr.prn", "JOB42", {}, {});
  EXPECT_EQ(coded.width_px, 227u + 1772u);  // 50 mm + 2.5 + 10 mm
  EXPECT_EQ(qr.rip_job_to_file(uncut, dir / "qr-uncut.prn", std::nullopt, {}, {}).width_px, 227u + 1417u);

  // A default cutter that can't be read: kept as text; sheets that aren't cut still RIP.
  p.default_cutter = "no-such-cutter";
  const Engine broken = Engine::make(p, shipped_media());
  ASSERT_TRUE(std::holds_alternative<std::string>(broken.cutter_state()));
  const std::string kept = std::get<std::string>(broken.cutter_state());
  EXPECT_EQ(kept.rfind("printer Rezura DTF 60's default_cutter: ", 0), 0u) << kept;
  // Asked for, the cutter fails with the reason kept; a printer without one gives none.
  EXPECT_EQ(rip_error_of([&] { (void)broken.cutter(); }), "the printer's cutter couldn't be read: " + kept);
  EXPECT_FALSE(
      Engine::with_cutter(shipped_printer(), shipped_media(), std::shared_ptr<const cutter::config::CutterConfig>())
          .cutter());
  EXPECT_EQ(rip_error_of([&] { broken.rip_job_to_file(uncut, dir / "b.prn", std::nullopt, {}, {}); }), "ok");
  EXPECT_EQ(rip_error_of([&] { broken.rip_job_to_file(l, dir / "c.prn", "JOB42", {}, {}); }),
            "the printer's cutter couldn't be read: " + kept);
}

TEST(Rip, EngineLoadReadsTheShippedFiles) {
  const input::testing::ScopedUserDir user;
  const Engine e = Engine::load(source_dir() / "printers/rezura-dtf-60.toml", source_dir() / "media/dtf-standard.toml");
  EXPECT_EQ(e.printer().name, "Rezura DTF 60");
  EXPECT_EQ(e.media().kind, "dtf");
  EXPECT_EQ(rip_error_of([&] { Engine::load(source_dir() / "printers/none.toml", source_dir() / "media/dtf-standard.toml"); })
                .rfind("reading printer config", 0),
            0u);
}

}  // namespace
}  // namespace corvel_core::pipeline
