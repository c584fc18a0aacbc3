// The Jobs tab drawn by the App in a window-sized frame without a window: loading the facts,
// the search, the count, the empty state, the chips and what a click asks for; and the list's
// scroll area on its own.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/jobs/sidecar.hpp"
#include "gui/panels/display.hpp"
#include "gui/testing/app_start.hpp"
#include "gui/views/jobs.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/ui/registry.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;
using corvel_core::jobs::CutStatus;
using corvel_core::jobs::JobStatus;
using corvel_core::jobs::QueueEntry;

// The last node of that name: the rows come after the window's bars.
const tk::Node* node(const tk::TreeUpdate& tree, std::string_view label) {
  const tk::Node* found = nullptr;
  for (const auto& [id, n] : tree.nodes)
    if (n.label == label) found = &n;
  return found;
}

// The job names laid out this frame, top to bottom.
std::vector<std::string> job_rows(const tk::TreeUpdate& tree, std::string_view prefix) {
  std::vector<std::pair<float, std::string>> found;
  for (const auto& [id, n] : tree.nodes)
    if (n.role == tk::Role::Label && n.label.starts_with(prefix) && n.bounds) found.emplace_back(n.bounds->min.y, n.label);
  std::sort(found.begin(), found.end());
  std::vector<std::string> out;
  for (auto& f : found) out.push_back(std::move(f.second));
  return out;
}

struct JobsTab : AppStart {
  void SetUp() override {
    AppStart::SetUp();
    setenv("CORVEL_GUI_NO_REVEAL", "1", 1);  // a command that shows a folder prints it instead
    h_ = std::make_unique<tk::testing::Harness>(tk::Vec2{1500, 940});
    app_ = start({{"CORVEL_GUI_OUT", out().string()}});
    app_->setup.reset();
    app_->tab = Tab::Jobs;
    h_->set_context_ui([this](tk::Context& ctx) { app_->frame_ui(ctx); });
  }
  std::unique_ptr<App> start(Vars vars) {
    StartInput in;
    in.env = [vars = std::move(vars)](std::string_view name) -> std::optional<std::string> {
      auto it = vars.find(name);
      if (it == vars.end()) return std::nullopt;
      return it->second;
    };
    return std::make_unique<App>(h_->ctx(), Saved{}, Hooks{}, std::move(in));
  }
  void TearDown() override {
    app_.reset();
    unsetenv("CORVEL_GUI_NO_REVEAL");
    AppStart::TearDown();
  }
  fs::path out() const { return dir() / "out"; }
  // A job line with its sidecar (and its PRN when asked for).
  QueueEntry add(std::string job, bool prn = true) {
    fs::create_directories(out());
    QueueEntry e;
    e.job = std::move(job);
    e.created_utc = "2024-03-05T14:03:12Z";
    e.source = e.job + ".png";
    e.total_cost = 1.5;
    e.film_length_mm = 1234;
    corvel_core::jobs::Sidecar car;
    car.job = e.job;
    car.printer = "Rezura 60";
    car.media = "Glossy";
    const fs::path sidecar = out() / (e.job + ".json");
    write_file(sidecar, car.serialize());
    e.sidecar = sidecar.string();
    if (prn) {
      write_file(out() / (e.job + ".prn"), "PRN");
      e.prn = (out() / (e.job + ".prn")).string();
    }
    return e;
  }
  void append(const QueueEntry& e) { corvel_core::jobs::append_queue(out(), e); }
  tk::testing::FrameResult run() {
    vask_ui::registry::clear_handles();
    return h_->run();
  }
  void click(std::string_view label) {
    const auto shown = run();
    const tk::Node* n = node(shown.tree(), label);
    ASSERT_TRUE(n && n->bounds) << label;
    h_->click_at(n->bounds->center());
    run();
  }
  std::unique_ptr<tk::testing::Harness> h_;
  std::unique_ptr<App> app_;
};

TEST_F(JobsTab, TwentyNewJobsLoadOverFourFrames) {
  for (int i = 0; i < 20; ++i) append(add(fmt::format("job-{:02}", i)));
  app_->refresh_queue_now();
  ASSERT_EQ(app_->queue.size(), 20u);
  std::vector<size_t> loaded;
  for (int frame = 0; frame < 5; ++frame) {
    run();
    loaded.push_back(app_->job_facts.size());
  }
  EXPECT_EQ(loaded, (std::vector<size_t>{6, 12, 18, 20, 20}));
  // Loaded rows show the printer and film after the time.
  const std::string when = views::short_time("2024-03-05T14:03:12Z", views::local_today());
  EXPECT_TRUE(node(run().tree(), when + ", Rezura 60, Glossy"));
}

TEST_F(JobsTab, TheSearchMatchesJobNamesAndTheChipCountsEveryJob) {
  append(add("banner-01"));
  QueueEntry tee = add("tee");
  tee.source = "banner.png";  // the source doesn't count
  append(tee);
  append(add("Logo"));
  app_->refresh_queue_now();
  app_->jobs_search = "BANNER";
  auto shown = run();
  EXPECT_TRUE(node(shown.tree(), "banner-01"));
  EXPECT_FALSE(node(shown.tree(), "tee"));
  EXPECT_FALSE(node(shown.tree(), "Logo"));
  EXPECT_TRUE(node(shown.tree(), "3")) << "the count chip counts all jobs";
  // Nothing matches: the header and an empty list, no empty state.
  app_->jobs_search = "nothing";
  shown = run();
  EXPECT_FALSE(node(shown.tree(), "banner-01"));
  EXPECT_FALSE(node(shown.tree(), "No jobs yet"));
  EXPECT_TRUE(node(shown.tree(), "Search jobs"));
}

TEST_F(JobsTab, AnEmptyQueueShowsOnlyTheHeaderAndTheEmptyState) {
  app_->refresh_queue_now();
  const auto shown = run();
  EXPECT_TRUE(node(shown.tree(), "No jobs yet"));
  EXPECT_TRUE(node(shown.tree(), "Search jobs"));
  EXPECT_TRUE(node(shown.tree(), "0"));
  EXPECT_TRUE(node(shown.tree(), "Read the job log again"));
  EXPECT_TRUE(node(shown.tree(), "Every RIP into " + panels::short_path(out(), 48) + " is listed here"));
}

TEST_F(JobsTab, ChipsAndTheirHoverTexts) {
  QueueEntry ripped = add("ripped");
  ripped.reprint_of = "first";
  append(ripped);
  QueueEntry cut = add("cut-job");
  cut.status = JobStatus::Printed;
  cut.cut_status = CutStatus::Written;
  cut.cut_code = "K7Q2";
  append(cut);
  app_->refresh_queue_now();
  const auto shown = run();
  const tk::Node* chip = node(shown.tree(), "Ripped");
  ASSERT_TRUE(chip);
  EXPECT_EQ(chip->description, "Reprint of first");
  const tk::Node* ready = node(shown.tree(), "Cut file ready");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->description, "Job code K7Q2 (its QR code and cut file)");
  EXPECT_TRUE(node(shown.tree(), "Mark cut-job cut"));
  EXPECT_TRUE(node(shown.tree(), "Cut cut-job"));
  EXPECT_TRUE(node(shown.tree(), "$1.50"));
  EXPECT_TRUE(node(shown.tree(), "1.23 m"));
}

TEST_F(JobsTab, AClickRunsTheRowsCommandAndTheRefreshButtonItsOwn) {
  append(add("banner-01"));
  app_->refresh_queue_now();
  run();
  run();
  const std::pair<const char*, const char*> cases[] = {
      {"Reprint banner-01", "jobs.reprint"},
      {"Mark banner-01 printed", "jobs.mark_printed"},
      {"Show in folder", "jobs.show_in_folder"},
      {"Inspect PRN", "jobs.inspect"},
      {"Read the job log again", "jobs.refresh"},
  };
  for (const auto& [label, want] : cases) {
    app_->last_asked.reset();
    app_->tab = Tab::Jobs;
    click(label);
    EXPECT_EQ(app_->last_asked, want) << label;
  }
}

// A double click on "Mark printed": the first click marks the job printed, the second lands
// on the same place, the button now disabled, and queues no reprint; the row's buttons keep
// their places. A double click on Reprint queues one reprint; a lone click after a pause, another.
TEST_F(JobsTab, ADoubleClickNeitherReprintsNorMovesTheButtons) {
  QueueEntry e = add("banner-01");
  e.status = JobStatus::Done;
  append(e);
  app_->refresh_queue_now();
  run();
  const auto before = run();
  const auto place = [](const tk::TreeUpdate& tree, std::string_view label) {
    const tk::Node* n = node(tree, label);
    return n && n->bounds ? std::optional(*n->bounds) : std::nullopt;
  };
  const auto mark = place(before.tree(), "Mark banner-01 printed");
  const auto reprint = place(before.tree(), "Reprint banner-01");
  const auto inspect = place(before.tree(), "Inspect PRN");
  ASSERT_TRUE(mark && reprint && inspect);
  const auto jobs_named = [&](std::string_view stem) {
    app_->refresh_queue_now();
    size_t n = 0;
    for (const QueueEntry& q : app_->queue) n += q.job.starts_with(stem);
    return n;
  };
  h_->click_at(mark->center());
  run();
  h_->click_at(mark->center());
  const auto after = run();
  run();
  EXPECT_EQ(app_->queue.back().status, JobStatus::Printed);
  EXPECT_EQ(jobs_named("banner-01"), 1u) << "the second click reprinted";
  const tk::Node* still = node(after.tree(), "Mark banner-01 printed");
  ASSERT_TRUE(still && still->bounds);
  EXPECT_TRUE(still->disabled);
  EXPECT_EQ(*still->bounds, *mark);
  EXPECT_EQ(place(after.tree(), "Reprint banner-01"), reprint);
  EXPECT_EQ(place(after.tree(), "Inspect PRN"), inspect);
  // Reprint: a double click queues one copy; a click after a pause, another.
  h_->click_at(reprint->center());
  run();
  h_->click_at(reprint->center());
  run();
  run();
  EXPECT_EQ(jobs_named("banner-01"), 2u);
  h_->advance(1);
  h_->click_at(reprint->center());
  run();
  run();
  EXPECT_EQ(jobs_named("banner-01"), 3u);
}

// A reprint that fails says what failed, and one click logs its error once.
TEST_F(JobsTab, AFailedReprintSaysSoOnceWithItsLeadIn) {
  QueueEntry e = add("banner-01");
  append(e);
  // A PRN that can't be read: a folder in its place.
  fs::remove(*e.prn);
  fs::create_directories(*e.prn);
  std::vector<std::string> logged;
  app_->log = [&](std::string_view line) { logged.emplace_back(line); };
  app_->refresh_queue_now();
  run();
  run();
  click("Reprint banner-01");
  for (int i = 0; i < 4; ++i) run();
  ASSERT_TRUE(app_->problem);
  EXPECT_TRUE(app_->problem->starts_with("Could not reprint banner-01: ")) << *app_->problem;
  size_t errors = 0;
  for (const std::string& l : logged) errors += l.starts_with("error: ");
  EXPECT_EQ(errors, 1u) << ::testing::PrintToString(logged);
}

// Rows with more or fewer action buttons (a "mark printed" one, a cut's two, none without a
// PRN) and chips of other widths: the cost, the film, the chips and the actions' end stand
// at one x in every row.
TEST_F(JobsTab, CostFilmStateAndActionsStandInColumnsAcrossRows) {
  struct Row {
    const char* job;
    bool prn;
    JobStatus status;
    std::optional<CutStatus> cut;
    const char* state;
  };
  const Row rows[] = {
      {"ripped", true, JobStatus::Done, std::nullopt, "Ripped"},  // offers "mark printed"
      {"printed", true, JobStatus::Printed, std::nullopt, "Printed"},
      {"queued", true, JobStatus::Queued, std::nullopt, "Queued"},
      {"cut-job", true, JobStatus::Done, CutStatus::Written, "Ripped"},
      {"lost-prn", false, JobStatus::Failed, CutStatus::Sent, "Failed"},
  };
  for (size_t i = 0; i < std::size(rows); ++i) {
    QueueEntry e = add(rows[i].job, rows[i].prn);
    e.status = rows[i].status;
    e.cut_status = rows[i].cut;
    e.total_cost = 1.25 + static_cast<double>(i);         // "$1.25", "$2.25", …
    e.film_length_mm = 1000 * static_cast<double>(i + 1);  // "1.00 m", "2.00 m", …
    append(e);
  }
  app_->refresh_queue_now();
  run();
  run();
  const auto shown = run();
  const auto left_of = [&](const std::string& label, float y) -> std::optional<float> {
    std::optional<float> x;
    for (const auto& [id, n] : shown.tree().nodes)
      if (n.label == label && n.bounds && n.bounds->min.y <= y && n.bounds->max.y >= y) x = n.bounds->min.x;
    return x;
  };
  std::vector<float> cost, film, state, inspect, row_y;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const tk::Node* name = node(shown.tree(), rows[i].job);
    ASSERT_TRUE(name && name->bounds) << rows[i].job;
    const float y = name->bounds->center().y;
    const auto c = left_of(fmt::format("${:.2f}", 1.25 + static_cast<double>(i)), y + 18);
    const auto f = left_of(fmt::format("{:.2f} m", static_cast<double>(i + 1)), y + 18);
    const auto s = left_of(rows[i].state, y + 18);
    ASSERT_TRUE(c && f && s) << rows[i].job;
    cost.push_back(*c);
    film.push_back(*f);
    state.push_back(*s);
    if (rows[i].prn) {
      const auto at = left_of("Inspect PRN", y + 18);
      ASSERT_TRUE(at) << rows[i].job;
      inspect.push_back(*at);
    }
  }
  for (const auto* column : {&cost, &film, &state, &inspect})
    for (float x : *column) EXPECT_FLOAT_EQ(x, column->front());
  // The columns follow one another.
  EXPECT_LT(inspect.front(), cost.front());
  EXPECT_LT(cost.front(), film.front());
  EXPECT_LT(film.front(), state.front());
}

TEST_F(JobsTab, TheCostAndTheFilmAreCellsOf70By20OnTheButtonsMiddleLine) {
  append(add("tee"));
  app_->refresh_queue_now();
  run();
  const auto shown = run();
  const tk::Node* button = node(shown.tree(), "Reprint tee");
  ASSERT_TRUE(button && button->bounds);
  for (const char* label : {"$1.50", "1.23 m"}) {
    const tk::Node* n = node(shown.tree(), label);
    ASSERT_TRUE(n && n->bounds) << label;
    EXPECT_FLOAT_EQ(n->bounds->width(), 70) << label;
    EXPECT_FLOAT_EQ(n->bounds->height(), 20) << label;
    EXPECT_FLOAT_EQ(n->bounds->center().y, button->bounds->center().y) << label;
  }
}

TEST_F(JobsTab, AThousandJobsLayOutOnlyTheRowsInViewNewestFirst) {
  std::vector<QueueEntry> q;
  for (int i = 0; i < 1000; ++i) {
    QueueEntry e;
    e.job = fmt::format("job-{:04}", i);
    e.created_utc = "2024-03-05T14:03:12Z";
    q.push_back(e);
  }
  app_->queue = q;
  app_->queue_read_at = std::chrono::steady_clock::now() + std::chrono::hours(1);  // not read over
  run();
  auto rows = job_rows(run().tree(), "job-");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.front(), "job-0999");
  EXPECT_LT(rows.size(), 20u);
  // Scrolled to the very bottom the oldest job is the last row.
  h_->move_to({700, 500});
  run();
  h_->push(tk::event::Scroll({0, -1e6f}));
  run();
  rows = job_rows(run().tree(), "job-");
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back(), "job-0000");
}

// [SECTION] The rows' scroll area alone

TEST(FixedRows, ContentOfPitchTimesRowsLessOneSpacingAndOnlyTheRowsInView) {
  tk::testing::Harness h({800, 600});
  std::vector<std::pair<size_t, tk::Rect>> laid;
  std::optional<panels::RowRange> told;
  float spacing = 0;
  h.set_ui([&](tk::Ui& ui) {
    laid.clear();
    spacing = ui.style().spacing.item_spacing.y;
    views::fixed_rows(
        ui, tk::Id::from("rows"), 1000, [&](panels::RowRange r) { told = r; },
        [&](tk::Ui& row, size_t i) { laid.emplace_back(i, row.max_rect()); });
  });
  h.run();
  h.run();
  const float pitch = panels::kJobRowHeight + spacing;
  ASSERT_FALSE(laid.empty());
  // In view and one more.
  const size_t in_view = static_cast<size_t>(std::ceil(600 / pitch));
  EXPECT_EQ(laid.size(), in_view + 1);
  EXPECT_EQ(laid.front().first, 0u);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->first, 0u);
  EXPECT_EQ(told->last, laid.size());
  for (const auto& [i, r] : laid) {
    EXPECT_FLOAT_EQ(r.min.y, pitch * i) << i;
    EXPECT_FLOAT_EQ(r.height(), panels::kJobRowHeight) << i;
  }
  // At the very bottom the last row ends at the view's bottom: the content is p × n − s.
  h.move_to({400, 300});
  h.run();
  h.push(tk::event::Scroll({0, -1e7f}));
  h.run();
  h.run();
  ASSERT_FALSE(laid.empty());
  EXPECT_EQ(laid.back().first, 999u);
  EXPECT_NEAR(laid.back().second.max.y, 600, 0.01);
  EXPECT_EQ(laid.size(), in_view + 1);
}

}  // namespace
}  // namespace corvel_gui::app
