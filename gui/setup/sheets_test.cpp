// The printer-setup and calibration wizard sheets, drawn by the frame and answered by clicks.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/charts/render.hpp"
#include "core/jobs/queue.hpp"
#include "gui/panels/display.hpp"
#include "gui/setup/state.hpp"
#include "gui/testing/app_start.hpp"
#include "gui/testing/packs.hpp"
#include "vask/toolkit/a11y.hpp"
#include "vask/ui/registry.hpp"

namespace corvel_gui::app {
namespace {

namespace tk = vask_toolkit;

struct Found {
  tk::Role role;
  std::string label;
  bool disabled;
  tk::Rect bounds;
};

class Sheets : public AppStart {
 protected:
  void two_packs() { testing::write_two_packs(home()); }

  void drive(App& app) {
    h_.ctx().enable_a11y();
    h_.set_context_ui([&app](tk::Context& ctx) { app.frame_ui(ctx); });
  }

  // Where the last frame drew the sheet's window; nothing when it drew none.
  static tk::Rect sheet_rect() {
    return vask_ui::registry::RECTS.with([](auto& items) -> std::optional<tk::Rect> {
      for (auto it = items.rbegin(); it != items.rend(); ++it)
        if (it->name == "dialog:window") return it->rect;
      return std::nullopt;
    }).value_or(tk::Rect::nothing());
  }

  std::vector<Found> frame() {
    const tk::testing::FrameResult r = h_.run();
    std::vector<Found> out;
    for (const auto& [id, n] : r.tree().nodes)
      out.push_back({n.role, n.label, n.disabled, n.bounds.value_or(tk::Rect{})});
    last_ = out;
    return out;
  }
  // Two frames: the second sees where the first laid the sheet out.
  std::vector<Found> settle() {
    frame();
    return frame();
  }
  std::optional<Found> find(std::string_view label, std::optional<tk::Role> role = std::nullopt) const {
    for (const Found& f : last_)
      if (f.label == label && (!role || f.role == *role)) return f;
    return std::nullopt;
  }
  void click(std::string_view label, std::optional<tk::Role> role = tk::Role::Button) {
    const auto f = find(label, role);
    ASSERT_TRUE(f) << label;
    h_.click_at(f->bounds.center());
    frame();
  }

  std::vector<Found> last_;
};

TEST_F(Sheets, SetupCardsFooterAndCalibrate) {
  two_packs();
  auto app = start({{"CORVEL_GUI_SETUP", "1"}});
  ASSERT_TRUE(app->setup);
  ASSERT_TRUE(app->setup->first_run);
  ASSERT_EQ(app->setup->packs.size(), 2u);
  drive(*app);
  settle();
  for (const char* chip : {"Example", "3 to calibrate", "Calibrated"}) EXPECT_TRUE(find(chip)) << chip;
  EXPECT_TRUE(find("Jet A", tk::Role::RadioButton));
  EXPECT_TRUE(find("Use this printer", tk::Role::Button));
  EXPECT_TRUE(find("Use it and calibrate", tk::Role::Button));
  EXPECT_FALSE(find("Cancel", tk::Role::Button));  // required: no way out without a choice

  // Escape and a backdrop click leave a required sheet open.
  h_.key(tk::Key::Escape);
  frame();
  h_.click_at({2, 298});
  frame();
  EXPECT_TRUE(app->setup);

  // Another card resets the film to that pack's first; then calibrate with it.
  // The first card (the window is short: the second may be out of view) takes the choice
  // back from the second and resets the film to its first.
  const std::string first = app->setup->packs[0].manifest.model;
  app->setup->pack_row = 1;
  app->setup->media_row = 1;
  settle();
  click(first, tk::Role::RadioButton);
  ASSERT_TRUE(app->setup);
  EXPECT_EQ(app->setup->pack_row, 0u);
  EXPECT_EQ(app->setup->media_row, 0u);
  settle();
  click("Use it and calibrate");
  EXPECT_FALSE(app->setup);
  ASSERT_TRUE(app->wizard);
  EXPECT_EQ(app->status, "Printer: " + first);
  EXPECT_EQ(app->wizard->steps.size(), first == "Jet B" ? 3u : 0u);
}

TEST_F(Sheets, DismissableSetupHasCancelAndKeepsTheFolder) {
  two_packs();
  auto app = start({});
  app->open_setup(false);
  drive(*app);
  settle();
  EXPECT_TRUE(find("Cancel", tk::Role::Button));
  const fs::path before = app->out_dir;
  app->setup->out_dir = (dir() / "elsewhere").string();
  click("Cancel");
  EXPECT_FALSE(app->setup);
  EXPECT_EQ(app->out_dir, before);

  app->open_setup(false);
  settle();
  h_.key(tk::Key::Escape);
  frame();
  EXPECT_FALSE(app->setup);  // Escape closes a sheet that isn't required
}

// The sheet opens on the pack and film in use, their files compared as paths; a folder
// picked in the dialog is dropped with the sheet by Cancel.
TEST_F(Sheets, OpensOnTheChoiceInUseAndCancelDropsAPickedFolder) {
  two_packs();
  auto app = start({});
  app->printer_path = home() / "printers/./jet-b.toml";
  app->media_path = home() / "media//film-b.toml";
  app->open_setup(false);
  ASSERT_TRUE(app->setup);
  ASSERT_EQ(app->setup->packs.at(app->setup->pack_row).manifest.model, "Jet B");
  EXPECT_EQ(app->setup->media_row, 1u);

  const fs::path before = app->out_dir, picked = dir() / "picked";
  fs::create_directories(picked);
  drive(*app);
  settle();
  h_.move_to({200, 150});  // the folder row lies below the short window's fold
  h_.push(tk::event::Scroll{{0, -400}});
  settle();
  click("Choose the output folder");
  ASSERT_TRUE(app->dialogs.open());
  app->dialogs.answer(picked);
  settle();
  EXPECT_EQ(app->setup->out_dir, picked.string());
  click("Cancel");
  EXPECT_FALSE(app->setup);
  EXPECT_EQ(app->out_dir, before);
  app->open_setup(false);
  settle();
  ASSERT_TRUE(app->setup);
  EXPECT_EQ(app->setup->out_dir, before.string());
}

// The jobs of the folder left behind are forgotten: their facts, and the queue on the next frame.
TEST_F(Sheets, UsingAPrinterForgetsTheJobsOfTheFolderLeft) {
  two_packs();
  auto app = start({});
  const fs::path left = dir() / "left", chosen = dir() / "chosen";
  fs::create_directories(left);
  fs::create_directories(chosen);
  app->out_dir = left;
  corvel_core::jobs::QueueEntry e;
  e.job = "OLD";
  e.created_utc = "2024-03-05T14:03:12Z";
  e.sidecar = (left / "OLD.json").string();
  corvel_core::jobs::append_queue(left, e);
  app->refresh_queue_now();
  app->tab = Tab::Jobs;
  drive(*app);
  settle();
  ASSERT_EQ(app->job_facts.size(), 1u);
  app->open_setup(false);
  app->setup->out_dir = chosen.string();
  settle();
  click("Use this printer");
  EXPECT_FALSE(app->setup);
  EXPECT_EQ(app->out_dir, chosen);
  EXPECT_EQ(app->status.rfind("Printer: ", 0), 0u) << app->status;
  EXPECT_EQ(app->job_facts.size(), 0u);
  frame();
  EXPECT_TRUE(app->queue.empty());
  EXPECT_EQ(app->job_facts.size(), 0u);
}

// The output folder row: its text on the button's centre line; a folder whose name is not
// UTF-8 is taken as it is, not as the text shown for it, kept when untouched and when picked
// in the folder dialog.
TEST_F(Sheets, TheOutputFolderRow) {
  two_packs();
  auto app = start({});
  const fs::path kept = dir() / "caf\xe9", picked = dir() / "pick\xff";
  fs::create_directories(kept);
  fs::create_directories(picked);
  app->out_dir = kept;
  app->open_setup(false);
  drive(*app);
  const auto scroll_down = [&] {  // the folder row lies below the short window's fold
    settle();
    h_.move_to({200, 150});
    h_.push(tk::event::Scroll{{0, -400}});
    settle();
  };
  scroll_down();
  // The folder's text stands on its button's centre line.
  const auto shown = find(panels::short_path(kept, 46));
  const auto choose = find("Choose the output folder");
  ASSERT_TRUE(shown && choose);
  EXPECT_NEAR(shown->bounds.center().y, choose->bounds.center().y, 1);
  click("Use this printer");
  ASSERT_FALSE(app->setup);
  EXPECT_EQ(app->out_dir, kept);

  app->open_setup(false);
  scroll_down();
  click("Choose the output folder");
  ASSERT_TRUE(app->dialogs.open());
  EXPECT_EQ(app->dialogs.question()->start_dir, kept);
  app->dialogs.answer(picked);
  settle();
  click("Use this printer");
  ASSERT_FALSE(app->setup);
  EXPECT_EQ(app->out_dir, picked);
}

TEST_F(Sheets, NoPacks) {
  auto app = start({});
  app->open_setup(false);
  drive(*app);
  settle();
  EXPECT_TRUE(find("No printer packs found next to the program."));
  const auto use = find("Use this printer", tk::Role::Button);
  ASSERT_TRUE(use);
  EXPECT_TRUE(use->disabled);
  click("Use it and calibrate");
  EXPECT_TRUE(app->setup);  // nothing to use: it stays open
  EXPECT_FALSE(app->wizard);
}

// A model name longer than the card is wide: its chips go on in a line below it, inside the
// sheet, the count still against the card's right edge.
TEST_F(Sheets, ChipsOfALongModelGoOnBelowItInsideTheSheet) {
  two_packs();
  const std::string a = "Jet A, the example pack of a shop that names its printers at length",
                    b = "Jet B, the second printer of a shop that names its printers at length";
  const auto rename = [&](const char* file, const char* from, const std::string& to) {
    const fs::path p = home() / "printers/packs" / file;
    std::string text = testing::read_text(p);
    text.replace(text.find(from), std::string_view(from).size(), to);
    std::ofstream(p, std::ios::binary) << text;
  };
  rename("jet-a.toml", "Jet A", a);
  rename("jet-b.toml", "Jet B", b);
  auto app = start({});
  app->open_setup(false);
  drive(*app);
  settle();
  const tk::Rect sheet = sheet_rect();
  ASSERT_GT(sheet.width(), 0);
  struct Case {
    std::string model;
    std::vector<std::string> chips;  // the count last
  };
  std::optional<float> right;
  for (const Case& c : {Case{a, {"Example", "Calibrated"}}, Case{b, {"3 to calibrate"}}}) {
    const auto card = find(c.model, tk::Role::RadioButton);
    const auto model = find(c.model, tk::Role::Label);
    ASSERT_TRUE(card && model) << c.model;
    EXPECT_LE(card->bounds.max.x, sheet.max.x) << c.model;
    for (const std::string& chip : c.chips) {
      const auto f = find(chip, tk::Role::Label);
      ASSERT_TRUE(f) << chip;
      EXPECT_LE(f->bounds.max.x, card->bounds.max.x) << chip;
      EXPECT_GT(f->bounds.min.y, model->bounds.min.y + 0.5f) << chip;
    }
    const float end = find(c.chips.back(), tk::Role::Label)->bounds.max.x;
    if (right) {
      EXPECT_NEAR(end, *right, 0.5f) << c.model;
    }
    right = end;
  }
}

// A card counts its pack's open items against the user's overrides, and against none when
// they can't be read; the sheet stays drawn either way.
TEST_F(Sheets, TheOpenCountReadsTheOverridesOrNone) {
  two_packs();
  auto app = start({});
  app->open_setup(false);
  drive(*app);
  const fs::path over = user() / "overrides/jet-b.toml";
  struct Case {
    std::optional<std::string> text;  // none: a folder where the file would be
    const char* chip;
  };
  for (const Case& c : {Case{"verified = [\"P4\"]\n", "2 to calibrate"}, Case{"verified = [\n", "3 to calibrate"},
                        Case{std::nullopt, "3 to calibrate"}}) {
    fs::remove_all(over);
    fs::create_directories(over.parent_path());
    if (c.text) std::ofstream(over, std::ios::binary) << *c.text;
    else fs::create_directories(over);
    settle();
    ASSERT_TRUE(app->setup);
    EXPECT_TRUE(find(c.chip, tk::Role::Label)) << c.chip;
    EXPECT_TRUE(find("Calibrated", tk::Role::Label));
  }
}

TEST(SetupRules, DragStepsAndStripeLabels) {
  EXPECT_DOUBLE_EQ(setup::drag_step(0, 1), 0.01);
  EXPECT_DOUBLE_EQ(setup::drag_step(0, 2000), 5);
  EXPECT_DOUBLE_EQ(setup::drag_step(3, 3), 0.01);
  EXPECT_EQ(setup::stripe_label(1), "1 stripe");
  EXPECT_EQ(setup::stripe_label(2), "2 stripes");
  EXPECT_EQ(setup::stripe_label(4), "4 stripes");
}

class Wizard : public Sheets {
 protected:
  std::unique_ptr<App> shipped() {
    ship();
    auto app = start({{"CORVEL_GUI_PRINTER", "rezura-dtf-60"}, {"CORVEL_GUI_MEDIA", "dtf-standard"}});
    app->open_wizard();
    drive(*app);
    return app;
  }
  size_t step_at(const App& app, std::string_view tag) const {
    for (size_t i = 0; i < app.wizard->steps.size(); ++i)
      if (app.wizard->steps[i].tag == tag) return i;
    ADD_FAILURE() << "no step " << tag;
    return 0;
  }
  // A chart is written on a task: a sanitizer build on a busy machine takes well over ten
  // seconds for one, so the wait is for the result, with a limit only against a hang.
  static void wait_for_chart(App& app) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
    while (!app.take_chart_save() && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
};

TEST_F(Wizard, SkipWrapsAndClearsTheMessage) {
  auto app = shipped();
  ASSERT_GE(app->wizard->steps.size(), 2u);
  const size_t last = app->wizard->steps.size() - 1;
  app->wizard->current = last;
  app->wizard->message = setup::WizardMessage{"old", true};
  settle();
  EXPECT_TRUE(find(fmt::format("Step {} of {}", last + 1, last + 1)));
  click("Skip for now");
  ASSERT_TRUE(app->wizard);
  EXPECT_EQ(app->wizard->current, 0u);
  EXPECT_FALSE(app->wizard->message);

  // A single step stays where it is.
  app->wizard->steps.resize(1);
  settle();
  click("Skip for now");
  EXPECT_EQ(app->wizard->current, 0u);
}

TEST_F(Wizard, ChannelOrderRows) {
  auto app = shipped();
  app->wizard->current = step_at(*app, "P1");
  app->prime_step(*app->wizard);
  settle();
  const size_t n = app->printer->channels.size();
  ASSERT_EQ(app->wizard->order.size(), n);
  EXPECT_TRUE(find("1 stripe", tk::Role::Label));
  for (size_t i = 2; i <= n; ++i) EXPECT_TRUE(find(fmt::format("{} stripes", i), tk::Role::Label)) << i;
  EXPECT_FALSE(find(fmt::format("{} stripes", n + 1), tk::Role::Label));
}

// A step's instructions longer than the sheet is wide wrap, every line of them shown.
TEST_F(Wizard, LongInstructionsWrap) {
  auto app = shipped();
  size_t longest = 0;
  for (size_t i = 0; i < app->wizard->steps.size(); ++i)
    if (app->wizard->steps[i].text.size() > app->wizard->steps[longest].text.size()) longest = i;
  app->wizard->current = longest;
  app->prime_step(*app->wizard);
  settle();
  const std::string& text = app->wizard->steps[longest].text;
  ASSERT_GT(text.size(), 150u);
  const auto shown = find(text, tk::Role::Label);
  ASSERT_TRUE(shown) << text;
  EXPECT_GT(shown->bounds.height(), 2.5f * 13) << "three lines or more";
}

TEST_F(Wizard, EscapeClosesIt) {
  auto app = shipped();
  settle();
  h_.key(tk::Key::Escape);
  frame();
  EXPECT_FALSE(app->wizard);
}

// An answer pressed in the frame the sheet is dismissed in goes with the sheet: nothing stored.
TEST_F(Wizard, DismissedWithAnAnswerStoresNothing) {
  auto app = shipped();
  const size_t at = step_at(*app, "P13");
  app->wizard->current = at;
  app->prime_step(*app->wizard);
  settle();
  const auto& yes = std::get<corvel_core::wizard::YesNo>(app->wizard->steps[at].input).yes;
  const auto button = find(yes, tk::Role::Button);
  ASSERT_TRUE(button);
  h_.key(tk::Key::Escape);
  h_.click_at(button->bounds.center());
  frame();
  EXPECT_FALSE(app->wizard);
  EXPECT_FALSE(fs::exists(corvel_core::packs::Overrides::path_in(user(), *app->printer_path)));

  // The same press without the Escape is stored.
  app->open_wizard();
  app->wizard->current = step_at(*app, "P13");
  app->prime_step(*app->wizard);
  settle();
  click(yes);
  ASSERT_TRUE(app->wizard);
  EXPECT_TRUE(fs::exists(corvel_core::packs::Overrides::path_in(user(), *app->printer_path)));
}

// Charts are written on a task; the frame that takes its result reports it.
TEST_F(Wizard, PrinterChartsWriteTheirFiles) {
  auto app = shipped();
  struct Case {
    std::string chart, tag;  // a step that asks for the chart
    std::vector<std::string> extra;
  };
  for (const Case& c : std::vector<Case>{{"linearization", "P8", {"linearization-measurements.csv"}},
                                         {"icc-target", "P9", {"icc-target.ti1"}},
                                         {"channel-id", "P13", {}}}) {
    app->wizard->current = step_at(*app, c.tag);
    app->prime_step(*app->wizard);
    ASSERT_EQ(app->wizard->steps[app->wizard->current].chart, c.chart);
    ASSERT_EQ(app->start_chart_save(c.chart, h_.ctx()), std::nullopt) << c.chart;
    EXPECT_TRUE(app->start_chart_save(c.chart, h_.ctx()));  // one at a time
    wait_for_chart(*app);
    const fs::path charts = dir() / "out" / "charts";
    EXPECT_TRUE(fs::is_regular_file(charts / (c.chart + ".prn"))) << c.chart;
    EXPECT_FALSE(fs::exists(corvel_core::charts::part_path(charts / (c.chart + ".prn"))));
    EXPECT_TRUE(fs::is_regular_file(charts / (c.chart + ".txt"))) << c.chart;
    for (const auto& e : c.extra) EXPECT_TRUE(fs::is_regular_file(charts / e)) << e;
    ASSERT_TRUE(app->wizard->message);
    EXPECT_TRUE(app->wizard->message->ok) << app->wizard->message->text;
    EXPECT_EQ(app->wizard->message->text,
              fmt::format("Saved {}. Print it from PrintExp.", (charts / (c.chart + ".prn")).string()));
    ASSERT_TRUE(app->wizard->after_file);
    EXPECT_EQ(app->wizard->after_file->first, (charts / (c.chart + ".prn")).string());
  }
  EXPECT_FALSE(fs::exists(dir() / "out" / "charts" / "channel-id-measurements.csv"));

  // Skipped on to a step of another chart while it was written: the message says where it
  // went, but its PRN and notes aren't shown as that step's chart.
  app->wizard->current = step_at(*app, "P8");  // linearization
  app->prime_step(*app->wizard);
  ASSERT_EQ(app->start_chart_save("icc-target", h_.ctx()), std::nullopt);
  wait_for_chart(*app);
  ASSERT_TRUE(app->wizard->message);
  EXPECT_TRUE(app->wizard->message->text.ends_with("icc-target.prn. Print it from PrintExp.")) << app->wizard->message->text;
  EXPECT_FALSE(app->wizard->after_file);
}

TEST_F(Wizard, ChartFailureLeavesNoPrn) {
  auto app = shipped();
  // "charts" taken by a file: nothing can be written there.
  write_file(dir() / "out" / "charts", "in the way");
  ASSERT_EQ(app->start_chart_save("linearization", h_.ctx()), std::nullopt);
  wait_for_chart(*app);
  ASSERT_TRUE(app->wizard->message);
  EXPECT_FALSE(app->wizard->message->ok);
  // mkdir's own reason for the file in the way, not the library's "Not a directory".
  EXPECT_EQ(app->wizard->message->text,
            fmt::format("Could not write the chart: creating {}: File exists (os error 17)", (dir() / "out" / "charts").string()));
  fs::remove(dir() / "out" / "charts");

  // The PRN's own place taken by a folder: the render fails and its part file goes.
  fs::create_directories(dir() / "out" / "charts" / "linearization.prn" / "x");
  ASSERT_EQ(app->start_chart_save("linearization", h_.ctx()), std::nullopt);
  wait_for_chart(*app);
  EXPECT_FALSE(app->wizard->message->ok);
  EXPECT_FALSE(fs::exists(dir() / "out" / "charts" / "linearization.prn.part"));
  EXPECT_FALSE(fs::is_regular_file(dir() / "out" / "charts" / "linearization.prn"));
}

// A printer chart doesn't wait for a RIP; only the cutter chart, which is RIPped itself, does.
TEST_F(Wizard, OnlyTheCutterChartWaitsForARip) {
  auto app = shipped();
  app->rip_task = tasks::Task<corvel_core::jobs::Sidecar>::spawn(
      [] {}, [](const tasks::Report&, const tasks::Cancel& cancel) -> corvel_core::jobs::Sidecar {
        while (!cancel->load()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        throw std::runtime_error("stopped");
      });
  EXPECT_EQ(app->start_chart_rip(true, h_.ctx()), "A RIP is running: the chart waits for it");
  EXPECT_EQ(app->start_chart_save("linearization", h_.ctx()), std::nullopt);
  wait_for_chart(*app);
  ASSERT_TRUE(app->wizard->message);
  EXPECT_TRUE(app->wizard->message->ok) << app->wizard->message->text;
  EXPECT_TRUE(fs::is_regular_file(dir() / "out" / "charts" / "linearization.prn"));
  app->rip_task->request_cancel();
  app->rip_task->join();
  app->rip_task.reset();
}

TEST_F(Wizard, AnswersKeepTheIndexWhenVerifiedAndNeedAUserFolder) {
  auto app = shipped();
  // A check item that verifies: "done" counts and the next item moves up.
  size_t check = app->wizard->steps.size();
  for (size_t i = 0; i < app->wizard->steps.size(); ++i)
    if (std::holds_alternative<corvel_core::wizard::YesNo>(app->wizard->steps[i].input) &&
        !setup::cutter_step(app->wizard->steps[i].tag)) {
      check = i;
      break;
    }
  ASSERT_LT(check, app->wizard->steps.size());
  const std::string tag = app->wizard->steps[check].tag;
  const size_t before = app->wizard->steps.size();
  app->wizard->current = check;
  app->apply_answer(*app->wizard, corvel_core::wizard::answer::Yes{});
  ASSERT_TRUE(app->wizard->message);
  EXPECT_TRUE(app->wizard->message->text.starts_with(tag + ": ")) << app->wizard->message->text;
  if (app->wizard->message->ok) {
    EXPECT_EQ(app->wizard->done, 1u);
    EXPECT_EQ(app->wizard->steps.size(), before - 1);
    EXPECT_EQ(app->wizard->current, std::min(check, app->wizard->steps.size() - 1));
  } else {
    EXPECT_EQ(app->wizard->current, std::min(check + 1, app->wizard->steps.size() - 1));
  }

  // Without a user folder a printer answer is refused and nothing moves.
  app->user_folder.reset();
  const auto steps = app->wizard->steps;
  const size_t at = app->wizard->current;
  app->apply_answer(*app->wizard, corvel_core::wizard::answer::Yes{});
  EXPECT_EQ(app->wizard->message->text, "there's no user folder on this system");
  EXPECT_FALSE(app->wizard->message->ok);
  EXPECT_EQ(app->wizard->steps, steps);
  EXPECT_EQ(app->wizard->current, at);
  EXPECT_TRUE(fs::is_empty(user()) || !fs::exists(fs::temp_directory_path() / "tavelon" / "overrides"));

  // Without a printer and film chosen, an answer is ignored.
  app->wizard->message.reset();
  app->media_path.reset();
  app->apply_answer(*app->wizard, corvel_core::wizard::answer::Yes{});
  EXPECT_FALSE(app->wizard->message);
}

// A "C" and digits is the cutter's; "C" alone or with a letter goes to the printer's wizard.
TEST_F(Wizard, CutterAndPrinterStepsByTag) {
  auto app = shipped();
  struct Case {
    std::string tag;
    bool cutter;
  };
  for (const Case& c : std::vector<Case>{{"C12", true}, {"C", false}, {"C1a", false}}) {
    setup::WizardState w;
    corvel_core::wizard::Step s;
    s.tag = c.tag;
    s.input = corvel_core::wizard::Confirm{};
    w.steps = {s};
    app->cutter = std::string("the cutter file is broken");  // a printer answer reloads it
    app->apply_answer(w, corvel_core::wizard::answer::Done{});
    ASSERT_TRUE(w.message) << c.tag;
    if (c.cutter) {
      EXPECT_EQ(w.message->text, "the cutter file is broken");
      EXPECT_FALSE(w.message->ok);
    } else {
      EXPECT_NE(w.message->text, "the cutter file is broken") << c.tag;
    }
  }
  app->cutter = std::string("the cutter file is broken");
  // The cutter's load error comes before the missing user folder.
  app->user_folder.reset();
  setup::WizardState w;
  corvel_core::wizard::Step s;
  s.tag = "C3";
  s.input = corvel_core::wizard::Confirm{};
  w.steps = {s};
  app->apply_answer(w, corvel_core::wizard::answer::Done{});
  EXPECT_EQ(w.message->text, "the cutter file is broken");
}

// Resting the pointer on a step's chip shows the step's title, on the sheet's body as elsewhere.
TEST_F(Wizard, AStepChipShowsItsTitleOnHover) {
  auto app = shipped();
  settle();
  const size_t at = step_at(*app, "P2");
  const auto chip = find("P2", tk::Role::Label);
  ASSERT_TRUE(chip);
  h_.move_to(chip->bounds.center());
  frame();
  h_.advance(2);
  frame();
  std::vector<std::string> tips;
  for (const auto& [id, n] : h_.run().tree().nodes)
    if (n.role == tk::Role::Tooltip) tips.push_back(n.label);
  EXPECT_EQ(tips, std::vector<std::string>{app->wizard->steps[at].title});
}

// More open items than one line holds: the chips go on in lines below, all inside the sheet.
TEST_F(Wizard, ProgressChipsWrapInsideTheSheet) {
  auto app = shipped();
  ASSERT_FALSE(app->wizard->steps.empty());
  const corvel_core::wizard::Step step = app->wizard->steps.front();
  app->wizard->steps.clear();
  for (int i = 1; i <= 40; ++i) {
    corvel_core::wizard::Step s = step;
    s.tag = fmt::format("P{}", 100 + i);
    app->wizard->steps.push_back(s);
  }
  app->wizard->current = 0;
  app->wizard->done = 3;
  settle();
  const tk::Rect sheet = sheet_rect();
  ASSERT_GT(sheet.width(), 0);
  std::vector<float> tops;
  for (int i = 1; i <= 41; ++i) {
    const std::string tag = i <= 40 ? fmt::format("P{}", 100 + i) : "3 done";
    const auto chip = find(tag, tk::Role::Label);
    ASSERT_TRUE(chip) << tag;
    EXPECT_GE(chip->bounds.min.x, sheet.min.x) << tag;
    EXPECT_LE(chip->bounds.max.x, sheet.max.x) << tag;
    if (tops.empty() || chip->bounds.min.y > tops.back() + 0.5f) tops.push_back(chip->bounds.min.y);
    if (i > 1) {
      const auto before = find(fmt::format("P{}", 100 + i - 1), tk::Role::Label);
      // in reading order: further right on the same line, or on a later line
      EXPECT_TRUE(chip->bounds.min.y > before->bounds.min.y + 0.5f ||
                  (std::abs(chip->bounds.min.y - before->bounds.min.y) <= 0.5f &&
                   chip->bounds.min.x > before->bounds.max.x)) << tag;
    }
  }
  EXPECT_GE(tops.size(), 2u);
  // The heading comes under the last line of chips.
  const auto heading = find(fmt::format("P101  {}", step.title), tk::Role::Label);
  ASSERT_TRUE(heading);
  EXPECT_GT(heading->bounds.min.y, tops.back());
}

TEST_F(Wizard, AllVerifiedPageHasOnlyClose) {
  auto app = shipped();
  app->wizard->steps.clear();
  app->wizard->current = 0;
  app->wizard->done = 2;
  settle();
  EXPECT_TRUE(find("Every calibration item is verified."));
  EXPECT_TRUE(find("2 done"));
  EXPECT_FALSE(find("Skip for now", tk::Role::Button));
  click("Close");
  EXPECT_FALSE(app->wizard);
}


}  // namespace
}  // namespace corvel_gui::app
