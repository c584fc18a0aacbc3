/*
 * Sends short hand-written pages through the simulator transport and checks the notes, progress,
 * stored runs and errors that come back. The test cutter has 40 units per mm, and the timing tests
 * use a motion that leaves only tool time, so the expected figures can be worked out by hand. Pace
 * stays at 0 unless a test sets it; those that do compare the send with the steady clock or stop
 * it from a second thread. The last test reaches the transport through TransportSpec instead of
 * constructing it.
 */
#include "core/cutter/transport/sim.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <limits>
#include <thread>

#include <fmt/format.h>

#include "core/cutter/transport/spec.hpp"

namespace corvel_core::cutter::transport::sim {
namespace {

using Clock = std::chrono::steady_clock;

caps::CutterCaps cutter(dialect::DialectKind kind = dialect::DialectKind::Hpgl) {
  caps::CutterCaps c;
  c.id = "sim";
  c.dialect = {kind, dialect::Park::InPlace};
  c.units_per_mm = 40;
  c.axes = {caps::FilmAxis::AcrossWidth, caps::FilmAxis::AlongFeed};
  c.transports = {TransportKind::Simulator};
  c.passes = {{plan::Pass::Kiss, 1, {}, {}}};
  return c;
}

// Motion so quick that only the tool times count: each stroke takes down + up seconds.
cutter::sim::Motion tool_time_only(double down, double up) {
  return {1e9, 1e9, 1e15, down, up};
}

// index counts from 0, while notes and error texts print it plus one.
EncodedFile page(std::string_view text, size_t index, std::optional<std::string> code = {}) {
  EncodedFile f;
  f.data.assign(text.begin(), text.end());
  f.page = index;
  f.code = std::move(code);
  return f;
}

// 17 strokes, 3180 mm of cut together.
std::string seventeen_strokes() {
  std::string s = "IN;SP1;";
  // At 40 units per mm, sixteen strokes of 7500 units are 187.5 mm each and the last, of 7200, is
  // 180 mm: 3000 + 180 = 3180 mm. The tests' 2.5 s of tool time per stroke makes 17 * 2.5 = 42.5
  // s.
  for (int k = 0; k < 17; ++k) s += fmt::format("PU0,{};PD{},{};", k * 400, k < 16 ? 7500 : 7200, k * 400);
  return s + "PU;SP0;\n";
}

TEST(CutSimTransport, PaceZeroReportsEachPageAtOnce) {
  SimulatorTransport t(cutter(), tool_time_only(1.25, 1.25));
  // A second owner of the run list, as a caller would keep to read the runs.
  const auto handle = t.runs;
  // The second page draws 40 units, or 1 mm, which its note rounds to 0.00 m. Its XY is an
  // instruction the parser skips and tallies, and the third page has no bytes at all.
  EncodedCut cut{"plt", {page(seventeen_strokes(), 0, "A1"), page("IN;PU0,0;PD40,0;XY;", 1), page("", 2)}};
  std::vector<float> progress;
  std::atomic<bool> cancel{false};
  const auto before = Clock::now();
  const Receipt r = t.send(cut, [&](float f) { progress.push_back(f); }, cancel);
  // Played out at pace, the pages would take 45 s.
  EXPECT_LT(Clock::now() - before, std::chrono::seconds(10));
  // One report per page, the empty one included: it adds no bytes, so the second and third reports
  // are both 1.
  ASSERT_EQ(progress.size(), 3u);
  EXPECT_EQ(progress.back(), 1.0f);
  EXPECT_LT(progress[0], progress[1]);
  EXPECT_EQ(r.target, "simulator");
  EXPECT_EQ(r.bytes, cut_bytes(cut));
  EXPECT_TRUE(r.written.empty());
  ASSERT_EQ(r.notes.size(), 3u);
  EXPECT_EQ(r.notes[0], "page 1: 42.5 s, 3.18 m cut, 17 lifts");
  EXPECT_EQ(r.notes[1], "page 2: 2.5 s, 0.00 m cut, 1 lifts");
  EXPECT_EQ(r.notes[2], "page 3: 0.0 s, 0.00 m cut, 0 lifts");  // an empty page file is no error
  std::lock_guard lock(handle->mutex);
  ASSERT_EQ(handle->runs.size(), 3u);
  EXPECT_EQ(handle->runs[0].code, "A1");
  EXPECT_EQ(handle->runs[0].bytes, cut.files[0].data.size());
  EXPECT_EQ(handle->runs[1].page, 1u);
  EXPECT_EQ(handle->runs[1].skipped, (std::map<std::string, uint64_t, std::less<>>{{"XY", 1}}));
  EXPECT_EQ(handle->runs[0].simulation.lifts, 17u);
}

TEST(CutSimTransport, ParsesWithTheCuttersLanguage) {
  struct Case {
    dialect::DialectKind kind;
    std::string_view data;
  };
  // The literal is split after \x03 because a hex escape takes in every hex digit that follows,
  // and D4000 would become part of it. Each case draws 4000 units, which at 40 per mm is 100 mm.
  const Case cases[] = {{dialect::DialectKind::Gpgl, "H\x03M0,0\x03" "D4000,0\x03"},
                        {dialect::DialectKind::Dmpl, ";:H A L0 ECM U0,0 D4000,0 "},
                        {dialect::DialectKind::CammGl, "IN;PA;!PZ0,0;PU0,0;PD4000,0;"}};
  for (const auto& c : cases) {
    SimulatorTransport t(cutter(c.kind), {});
    std::atomic<bool> cancel{false};
    (void)t.send({"x", {page(c.data, 0)}}, {}, cancel);
    EXPECT_DOUBLE_EQ(t.runs->runs.at(0).simulation.cut_mm, 100) << dialect::label(c.kind);
  }
}

TEST(CutSimTransport, UnreadablePageFailsTheSend) {
  SimulatorTransport t(cutter(dialect::DialectKind::Dmpl), {});
  std::atomic<bool> cancel{false};
  // Only the middle page is unreadable: it has bytes but gives no commands. Its index 1 is
  // reported as page 2, and the send ends before the third page is looked at.
  EncodedCut cut{"dmpl", {page(";:U0,0 D40,0", 0), page("@@@", 1), page(";:U0,0", 2)}};
  try {
    (void)t.send(cut, {}, cancel);
    ADD_FAILURE() << "sent";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "the simulator couldn't read page 2 as DM/PL");
  }
  EXPECT_EQ(t.runs->runs.size(), 1u);  // the page before the failure stays
}

TEST(CutSimTransport, MotionErrorPassesUnchanged) {
  // The last figure is the pen-up time. The page itself parses, so the error comes from building
  // the simulation, and send lets it through without adding a page number.
  SimulatorTransport t(cutter(), {300, 600, 2000, 0.05, -1});
  std::atomic<bool> cancel{false};
  try {
    (void)t.send({"plt", {page("PU0,0;", 0)}}, {}, cancel);
    ADD_FAILURE() << "sent";
  } catch (const vask_base::Error& e) {
    EXPECT_EQ(e.display(), "the simulator's pen_up_s can't be negative");
  }
}

TEST(CutSimTransport, PlaysOutAtPace) {
  SimulatorTransport t(cutter(), tool_time_only(2, 2));  // one stroke: 4 s
  t.pace = 1;
  std::atomic<bool> cancel{false};
  std::vector<float> progress;
  const auto start = Clock::now();
  // The page is 14 bytes, 6 for PU0,0; and 8 for PD400,0; and at pace 1 they are spread over the
  // stroke's 4 s.
  const auto r = t.send({"plt", {page("PU0,0;PD400,0;", 0)}}, [&](float f) { progress.push_back(f); }, cancel);
  const double took = std::chrono::duration<double>(Clock::now() - start).count();
  EXPECT_GT(took, 3.95);
  EXPECT_LT(took, 7.5);  // not at half the pace; the margin is for a loaded machine
  EXPECT_EQ(r.bytes, 14u);
  ASSERT_FALSE(progress.empty());
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  EXPECT_EQ(progress.back(), 1.0f);
  // A report needs at least one more whole byte, so the 10 ms polling, some 400 rounds in 4 s,
  // can't give more than 14.
  EXPECT_LE(progress.size(), 14u);  // only when the byte count moves

  // A page of no simulated time is reported at once, whatever the pace.
  const auto again = Clock::now();
  (void)t.send({"plt", {page("IN;", 0)}}, {}, cancel);
  EXPECT_LT(Clock::now() - again, std::chrono::seconds(2));  // a stroke of the pace takes 4 s
}

// A pace whose play-out time isn't finite would never count the page: it is reported at once.
TEST(CutSimTransport, PaceOfNoFiniteTimeReportsAtOnce) {
  // Both overflow by different routes: the first pace is infinite itself, while 1e308 is finite
  // and becomes infinite only when multiplied by the 4 s.
  for (const double pace : {std::numeric_limits<double>::infinity(), 1e308}) {
    SimulatorTransport t(cutter(), tool_time_only(2, 2));  // one stroke: 4 s
    t.pace = pace;
    std::atomic<bool> cancel{false};
    std::promise<void> sent;
    // Keeps a send that never finishes from hanging the test: after 30 s without the promise being
    // set, the flag turns the send into Cancelled, which the catch below reports as a failure.
    std::thread stopper([&cancel, done = sent.get_future()] {
      if (done.wait_for(std::chrono::seconds(30)) == std::future_status::timeout) cancel = true;
    });
    std::vector<float> progress;
    try {
      const auto r = t.send({"plt", {page("PU0,0;PD400,0;", 0)}}, [&](float f) { progress.push_back(f); }, cancel);
      EXPECT_EQ(r.bytes, 14u) << pace;
    } catch (const Cancelled&) {
      ADD_FAILURE() << "pace " << pace << " played out without end";
    }
    // Set on both paths and before the join, or the join would wait out the stopper's 30 s.
    sent.set_value();
    stopper.join();
    // Exactly one report shows that the page was counted in one go and not played out.
    EXPECT_EQ(progress, std::vector<float>{1.0f}) << pace;
  }
}

TEST(CutSimTransport, CancelDuringPlayOut) {
  SimulatorTransport t(cutter(), tool_time_only(2, 2));
  t.pace = 1;
  std::atomic<bool> cancel{false};
  Clock::time_point set;
  std::thread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    // Written before the flag is stored. The send throws only after loading the flag as true, so
    // the catch block can read this time without a data race.
    set = Clock::now();
    cancel = true;
  });
  EncodedCut cut{"plt", {page("PU0,0;PD400,0;", 0), page("PU0,0;", 1)}};
  try {
    (void)t.send(cut, {}, cancel);
    ADD_FAILURE() << "sent";
  } catch (const Cancelled& e) {
    EXPECT_LT(Clock::now() - set, std::chrono::seconds(2));  // the stroke alone takes 4 s
    // The total covers both pages, 14 + 6 = 20 bytes, although the second is never reached.
    EXPECT_EQ(e.total(), cut_bytes(cut));
    // At about 200 ms of 4 s the count is floor(0.05 * 14) = 0, but a late stopper may let a few
    // bytes through, so the test asks only for less than the full page.
    EXPECT_LT(e.sent(), 14u);
  }
  stopper.join();
  // The run is appended after play-out, so the interrupted page leaves nothing behind.
  EXPECT_TRUE(t.runs->runs.empty());
  // A flag set before the first page stops it there.
  EXPECT_THROW((void)t.send(cut, {}, cancel), Cancelled);
}

TEST(CutSimTransport, StatusAndOpen) {
  SimulatorTransport t(cutter(), {});
  EXPECT_EQ(t.status().state, DeviceStatus::Ready);
  EXPECT_EQ(t.kind(), TransportKind::Simulator);
  const auto c = cutter();
  const auto opened = TransportSpec(TransportSpec::Simulator{}).open({"/tmp", "job", c, {}});
  EXPECT_EQ(opened->kind(), TransportKind::Simulator);
  EXPECT_EQ(opened->status().state, DeviceStatus::Ready);
  std::atomic<bool> cancel{false};
  // One note for the one page shows that the opened transport really simulates and doesn't just
  // report its kind.
  EXPECT_EQ(opened->send({"plt", {page("PU0,0;PD40,0;", 0)}}, {}, cancel).notes.size(), 1u);
}

}  // namespace
}  // namespace corvel_core::cutter::transport::sim
