#include "gui/kit/file_dialog.hpp"

#include <utility>

#include "vask/toolkit/containers.hpp"
#include "vask/toolkit/widgets.hpp"
#include "vask/workflow/driver.hpp"

namespace corvel_gui::kit {

void FileDialogs::ask(FileQuestion question, bool scripted, Answered then) {
  if (question.env_answer) {
    then(std::filesystem::path(*question.env_answer));
    return;
  }
  auto& queue = vask_workflow::answers();
  if (!queue.empty()) {
    std::optional<std::filesystem::path> a = std::move(queue.front());
    queue.pop_front();
    if (a) then(*a);
    return;
  }
  if (scripted) {
    vask_workflow::unanswered() = true;  // nobody can answer a sheet in a scripted run
    return;
  }
  typed_ = (question.start_dir ? question.start_dir->string() + "/" : std::string()) + question.file_name.value_or("");
  pending_ = Pending{std::move(question), std::move(then)};
  focus_field_ = true;
  ++opened_;
}

void FileDialogs::answer(std::optional<std::filesystem::path> chosen) {
  if (!pending_) return;
  Pending p = std::move(*pending_);
  pending_.reset();
  typed_.clear();
  if (chosen && !chosen->empty()) p.then(*chosen);
}

void FileDialogs::show(vask_toolkit::Context& ctx) {
  if (!pending_) return;
  const FileQuestion& q = pending_->question;
  std::optional<std::optional<std::filesystem::path>> decided;
  // A field of the sheet's own: the last sheet's may still hold the keyboard, and asking for
  // it again would not make the field take it (and select the suggested path).
  const vask_toolkit::Id field = vask_toolkit::Id::from("corvel_file_dialog_path").with(opened_);
  const vask_toolkit::Id layer = vask_toolkit::Id::from("corvel_file_dialog");
  if (std::exchange(focus_field_, false)) {
    ctx.request_focus(field);
    // Over the sheet that asked, also one first shown after an earlier dialog.
    ctx.move_to_top({vask_toolkit::Order::Modal, layer});
  }
  const auto r = vask_toolkit::Modal(layer)
                     .title(q.title)
                     .size({480, 170})
                     .show(ctx, [&](vask_toolkit::Ui& ui) {
                       // The title is the window's own, on its title bar.
                       std::string kinds;
                       for (const FileFilter& f : q.filters) {
                         std::string exts;
                         for (const std::string& e : f.extensions) exts += (exts.empty() ? "." : ", .") + e;
                         kinds += (kinds.empty() ? "" : "; ") + f.name + " (" + exts + ")";
                       }
                       if (!kinds.empty()) vask_toolkit::label(ui, kinds);
                       vask_toolkit::text_edit_singleline(ui, typed_, "Path of the file", field);
                       ui.horizontal([&](vask_toolkit::Ui& row) {
                         if (vask_toolkit::button(row, "Cancel").clicked()) decided.emplace(std::nullopt);
                         if (vask_toolkit::button(row, q.save ? "Save" : "Open").clicked() && !typed_.empty())
                           decided.emplace(std::filesystem::path(typed_));
                       });
                       // Enter a focused button left is the default button's: in the path
                       // field, or with nothing focused.
                       const auto focus = ui.ctx().focused();
                       if (!decided && (!focus || *focus == field) && !typed_.empty() &&
                           ui.ctx().input_mut().consume_key(vask_toolkit::Modifiers::none(), vask_toolkit::Key::Enter))
                         decided.emplace(std::filesystem::path(typed_));
                     });
  if (r.should_close && !decided) decided.emplace(std::nullopt);
  if (decided) answer(std::move(*decided));
}

}  // namespace corvel_gui::kit
