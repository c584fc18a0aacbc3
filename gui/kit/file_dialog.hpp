// gui/kit/file_dialog.hpp: the file dialogs, answered without the system's.
//
// An answer comes, first found: from the start variable the caller names, from the running
// script's queue of answers, or from the person in an in-app sheet. A script that left no
// answer cancels the dialog and is told so (the driver then fails its step). The caller's
// continuation runs with the chosen path, at once or when the sheet is answered; a cancel
// runs nothing.
//
//   FileDialogs  at most one sheet open at a time; `ask` replaces an open one
//     ask        a dialog; answered at once unless it has to wait for the sheet
//     open       a question is waiting on the sheet
//     answer     the sheet's OK (with the text typed) or Cancel (none)
//     show       draws the waiting question as a modal sheet: its title, the file types, a
//                path field (the start folder and the suggested name already typed) and
//                Cancel and Save (or Open); Escape or a backdrop click cancel. The path
//                field has the keyboard as the sheet opens, and Enter there (or with
//                nothing focused) is Save or Open
#pragma once

#include <filesystem>
#include <functional>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "vask/toolkit/context.hpp"

namespace corvel_gui::kit {

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;  // without the dot
};

struct FileQuestion {
  bool save = false;
  std::string title;
  std::vector<FileFilter> filters{};
  std::optional<std::filesystem::path> start_dir{};
  std::optional<std::string> env_answer{};  // the start variable's value, when the caller names one
  std::optional<std::string> file_name{};   // a save dialog's suggested name
};

using Answered = std::function<void(const std::filesystem::path&)>;

class FileDialogs {
 public:
  // `scripted`: a workflow script is running (its queue is read, an empty one cancels).
  void ask(FileQuestion question, bool scripted, Answered then);
  bool open() const { return pending_.has_value(); }
  const FileQuestion* question() const { return pending_ ? &pending_->question : nullptr; }
  std::string& typed() { return typed_; }
  void answer(std::optional<std::filesystem::path> chosen);
  void show(vask_toolkit::Context& ctx);

 private:
  struct Pending {
    FileQuestion question;
    Answered then;
  };
  std::optional<Pending> pending_;
  std::string typed_;
  bool focus_field_ = false;  // the sheet has just opened: its path field takes the keyboard
  uint64_t opened_ = 0;       // sheets opened: each has a field of its own, which gains the focus
};

}  // namespace corvel_gui::kit
