/*
 * Exercises Task on real worker threads, then decode_prn on a PRN ripped once for the suite. Two
 * of the Task cases hold the worker with a latch or the cancel flag, so its state is known when
 * the test looks. Results come through take_when_done, which polls before taking. The Decode cases
 * share one folder, made before the first of them and removed after the last.
 */
#include "gui/tasks/task.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <latch>
#include <thread>

#include "core/pipeline/internal/test_fixture.hpp"
#include "core/jobs/runner.hpp"
#include "core/view/view.hpp"
#include "gui/tasks/bodies.hpp"
#include "vask/base/error.hpp"

namespace corvel_gui::tasks {
namespace {

namespace fs = std::filesystem;

template <class T>
std::optional<Outcome<T>> take_when_done(Task<T>& t) {
  // Gives up after 120000 sleeps of at least 1 ms, two minutes or more; take() then returns
  // nothing and the caller's ASSERT_TRUE fails.
  for (int i = 0; i < 120000 && !t.finished(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return t.take();
}

TEST(Task, ReportsProgressGivesNothingWhileRunningThenTheValue) {
  std::latch go(1);
  std::atomic<int> wakes{0};
  auto t = Task<int>::spawn([&] { ++wakes; }, [&](const Report& report, const Cancel&) {
    report(0.5f, "half");
    // Keeps the worker running until the test has checked the report, so the first take() surely
    // meets an unfinished task.
    go.wait();
    return 42;
  });
  // Fraction and message are swapped in under one lock, so once the message is there the fraction
  // belongs to the same report.
  for (int i = 0; i < 60000 && t.fraction().message.empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_EQ(t.fraction().fraction, 0.5f);
  EXPECT_EQ(t.fraction().message, "half");
  EXPECT_FALSE(t.take());  // never waits for a running worker
  go.count_down();
  auto out = take_when_done(t);
  ASSERT_TRUE(out);
  EXPECT_EQ(std::get<0>(*out), 42);
  // The last wake comes after the done flag, but take() has joined the worker by now, so it is
  // counted.
  EXPECT_EQ(wakes.load(), 2);  // the report and the end
  EXPECT_FALSE(t.take());      // taken once
}

TEST(Task, ErrorsKeepTheirChainAndAnythingElseIsACrash) {
  // An empty wake function is allowed: the worker tests it before each call.
  auto failing = Task<int>::spawn({}, [](const Report&, const Cancel&) -> int {
    return vask_base::with_context("ripping tee", []() -> int { throw vask_base::Error("disk full"); });
  });
  auto out = take_when_done(failing);
  ASSERT_TRUE(out);
  EXPECT_EQ(std::get<1>(*out).message, "ripping tee: disk full");
  EXPECT_THROW(std::get<1>(*out).rethrow(), vask_base::Error);

  // An int is no std::exception, so the worker's catch-all stores the fixed text and an empty
  // exception pointer.
  auto crashing = Task<int>::spawn({}, [](const Report&, const Cancel&) -> int { throw 7; });
  out = take_when_done(crashing);
  ASSERT_TRUE(out);
  EXPECT_EQ(std::get<1>(*out).message, "worker crashed");
}

TEST(Task, TheBodySeesTheCancelFlag) {
  auto t = Task<bool>::spawn({}, [](const Report&, const Cancel& cancel) {
    while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return true;
  });
  // The body loops until this is set, so getting a result shows that the worker shares the flag.
  t.request_cancel();
  auto out = take_when_done(t);
  ASSERT_TRUE(out);
  EXPECT_TRUE(std::get<0>(*out));
}

// A real PRN of a small sheet, ripped once for the decode cases.
class Decode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // The process id keeps test processes running at the same time out of each other's folder.
    dir_ = fs::temp_directory_path() / ("corvel-gui-decode-" + std::to_string(getpid()));
    fs::create_directories(dir_);
    namespace fx = corvel_core::pipeline::testing;
    fx::write_logo(dir_ / "logo.png", 118, 118);
    auto sheet = fx::one_item_layout(dir_ / "logo.png", 10, 10, 10, 10, 560, 30);
    // The job's output takes this name: the cases open tee.prn.
    sheet.name = "tee";
    const auto engine = fx::engine_of(fx::shipped_printer(), fx::shipped_media());
    corvel_core::jobs::run_job(engine, sheet, dir_, false, {}, {});
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }
  static fs::path dir_;
};
fs::path Decode::dir_;

TEST_F(Decode, UsesThePrintersChannelsOnlyWhenTheCountMatches) {
  const auto printer = corvel_core::pipeline::testing::shipped_printer();
  const fs::path prn = dir_ / "tee.prn";
  corvel_core::view::ViewOptions o;
  o.max_side_px = kPrnPreviewSide;
  o.level_weights = kDefaultStrengths;
  o.background = kPrnBackground;
  const auto n = static_cast<uint32_t>(printer.channels.size());
  auto mine = printer.channels;
  for (auto& c : mine) c.preview_rgb = std::array<uint8_t, 3>{200, 0, 0};
  auto fewer = mine;
  fewer.pop_back();
  struct Case {
    std::optional<std::vector<corvel_core::config::ChannelDef>> given;
    std::vector<corvel_core::config::ChannelDef> used;
  };
  // The same count, one entry short, and no list at all; the last two must give the picture the
  // defaults give.
  const Case cases[] = {{mine, mine}, {fewer, corvel_core::view::default_channels(n)},
                        {std::nullopt, corvel_core::view::default_channels(n)}};
  for (const Case& c : cases) {
    PrnRequest r;
    r.path = prn;
    r.channels = c.given;
    Report report = [](float, std::string_view) {};
    const DecodedPrn d = decode_prn(r, report);
    EXPECT_EQ(d.path, prn);
    EXPECT_LE(std::max(d.view.composite.width, d.view.composite.height), kPrnPreviewSide);
    EXPECT_EQ(d.view.channels.size(), n);
    EXPECT_EQ(d.view.composite.pixels, corvel_core::view::render(prn, c.used, o).composite.pixels)
        << (c.given ? c.given->size() : 0);
  }
}

TEST_F(Decode, AFileThatIsNoPrnFailsBeforeRendering) {
  // The temporary stream closes at the end of this statement, so the text is on disk before
  // decode_prn opens the file.
  std::ofstream(dir_ / "bad.prn") << "not a prn";
  PrnRequest r;
  r.path = dir_ / "bad.prn";
  Report report = [](float, std::string_view) {};
  EXPECT_THROW(decode_prn(r, report), std::exception);
}

}  // namespace
}  // namespace corvel_gui::tasks
