#include "gui/kit/file_dialog.hpp"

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
  typed_ = question.start_dir ? question.start_dir->string() + "/" : std::string();
  pending_ = Pending{std::move(question), std::move(then)};
}

void FileDialogs::answer(std::optional<std::filesystem::path> chosen) {
  if (!pending_) return;
  Pending p = std::move(*pending_);
  pending_.reset();
  typed_.clear();
  if (chosen && !chosen->empty()) p.then(*chosen);
}

}  // namespace corvel_gui::kit
