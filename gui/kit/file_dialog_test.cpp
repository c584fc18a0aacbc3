#include "gui/kit/file_dialog.hpp"

#include <gtest/gtest.h>

#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/testing/harness.hpp"
#include "vask/workflow/driver.hpp"

namespace corvel_gui::kit {
namespace {

namespace fs = std::filesystem;

class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    vask_workflow::answers().clear();
    vask_workflow::unanswered() = false;
  }
  FileDialogs dialogs;
  std::vector<fs::path> got;
  Answered record() {
    return [this](const fs::path& p) { got.push_back(p); };
  }
};

TEST_F(FileDialogTest, AnswerComesFromTheVariableThenTheScriptThenNothing) {
  FileQuestion q;
  q.env_answer = "/from/env.toml";
  vask_workflow::answers().push_back(fs::path("/queued.toml"));
  dialogs.ask(q, true, record());
  EXPECT_EQ(got, std::vector<fs::path>{"/from/env.toml"});
  EXPECT_EQ(vask_workflow::answers().size(), 1u);  // left for the next dialog

  q.env_answer.reset();
  dialogs.ask(q, true, record());
  EXPECT_EQ(got.back(), fs::path("/queued.toml"));

  // A queued cancel runs nothing and is not a missing answer.
  vask_workflow::answers().push_back(std::nullopt);
  dialogs.ask(q, true, record());
  EXPECT_EQ(got.size(), 2u);
  EXPECT_FALSE(vask_workflow::unanswered());

  dialogs.ask(q, true, record());
  EXPECT_EQ(got.size(), 2u);
  EXPECT_TRUE(vask_workflow::unanswered());
  EXPECT_FALSE(dialogs.open());
}

const vask_toolkit::Node* find(const vask_toolkit::TreeUpdate& tree, vask_toolkit::Role role, std::string_view label) {
  for (const auto& [id, node] : tree.nodes)
    if (node.role == role && node.label == label) return &node;
  return nullptr;
}

TEST_F(FileDialogTest, SheetAnswersWhenThePersonSaves) {
  vask_toolkit::testing::Harness h({800, 600});
  h.set_context_ui([&](vask_toolkit::Context& ctx) { dialogs.show(ctx); });
  FileQuestion q;
  q.save = true;
  q.title = "Save media preset";
  q.filters = {{"Media preset", {"toml"}}};
  q.start_dir = "/presets";
  dialogs.ask(q, false, record());
  ASSERT_TRUE(dialogs.open());
  EXPECT_EQ(dialogs.typed(), "/presets/");
  dialogs.typed() = "/presets/new.toml";
  auto frame = h.run();
  // The title once, on the sheet's own title line.
  size_t titles = 0;
  for (const auto& [id, node] : frame.tree().nodes) titles += node.role != vask_toolkit::Role::Dialog && node.label == q.title;
  EXPECT_EQ(titles, 1u);
  const vask_toolkit::Node* save = find(frame.tree(), vask_toolkit::Role::Button, "Save");
  ASSERT_TRUE(save && save->bounds);
  EXPECT_TRUE(got.empty());
  h.click_at(save->bounds->center());
  h.run();
  EXPECT_EQ(got, std::vector<fs::path>{"/presets/new.toml"});
  EXPECT_FALSE(dialogs.open());

  // A suggested name is typed after the start folder, or alone without one.
  q.file_name = "tavelon-support.zip";
  dialogs.ask(q, false, record());
  EXPECT_EQ(dialogs.typed(), "/presets/tavelon-support.zip");
  dialogs.answer(std::nullopt);
  q.start_dir.reset();
  dialogs.ask(q, false, record());
  EXPECT_EQ(dialogs.typed(), "tavelon-support.zip");
  dialogs.answer(std::nullopt);
  EXPECT_EQ(got.size(), 1u);
  q.file_name.reset();
  q.start_dir = "/presets";

  // Escape cancels: nothing runs.
  dialogs.ask(q, false, record());
  h.run();
  h.key(vask_toolkit::Key::Escape);
  h.run();
  EXPECT_FALSE(dialogs.open());
  EXPECT_EQ(got.size(), 1u);
}

// A sheet opened after an earlier file dialog stays under the next one: the dialog that opens
// is on top, where the person sees it and where Escape and clicks go.
TEST_F(FileDialogTest, ADialogOpensOverASheetShownAfterAnEarlierDialog) {
  namespace tk = vask_toolkit;
  vask_toolkit::testing::Harness h({800, 600});
  bool sheet = false;
  h.set_context_ui([&](tk::Context& ctx) {
    if (sheet) tk::Modal(tk::Id::from("a-sheet")).size({600, 400}).show(ctx, [](tk::Ui&) {});
    dialogs.show(ctx);
  });
  FileQuestion q;
  dialogs.ask(q, false, record());
  h.run();
  dialogs.answer(std::nullopt);
  sheet = true;
  h.run();
  h.run();
  dialogs.ask(q, false, record());
  h.run();
  h.run();
  const auto top = h.ctx().layer_at({400, 300});
  ASSERT_TRUE(top);
  EXPECT_EQ(*top, (tk::LayerId{tk::Order::Modal, tk::Id::from("corvel_file_dialog")}));
}

}  // namespace
}  // namespace corvel_gui::kit
