// vask/ui/update_facts.hpp: where the program stands with updates, for the Updates page.
//
//   UpdateState   not checked, checking, up to date, available, downloading, ready (with
//                 the staged file) or failed (with the updater's sentence)
//   Download      the download phase the application's updater glue is in, if any: under
//                 way, ready, or failed (with the glue's sentence)
//   UpdateFacts   a copy of what the page shows, taken each frame so the page never touches
//                 the updater
//     of          the running version (from the installed update configuration: the
//                 program stops when none is installed), the updater's state with the
//                 download phase laid over an offered release, its failure text, the held
//                 version, whether a check runs, and the automatic-check setting
//     line        the status sentence; a failure's own text is not in it
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "vask/update/manifest.hpp"

namespace vask_update::updater {
class Updater;
}

namespace vask_ui::sheets {

struct UpdateState {
  struct NotChecked {};
  struct Checking {};
  struct UpToDate {};
  struct Available {
    vask_update::manifest::Manifest release;
  };
  struct Downloading {
    vask_update::manifest::Manifest release;
  };
  struct Ready {
    vask_update::manifest::Manifest release;
    std::filesystem::path file;
  };
  struct Failed {
    std::string message;
  };
  std::variant<NotChecked, Checking, UpToDate, Available, Downloading, Ready, Failed> is;
};

// What the glue reports while it fetches or holds a release, or when fetching it failed.
using Download = std::variant<UpdateState::Downloading, UpdateState::Ready, UpdateState::Failed>;

struct UpdateFacts {
  std::string current_version;
  std::optional<std::string> check_error;
  std::optional<std::string> held_version;
  UpdateState state;
  bool checking = false;
  bool auto_check = false;

  static UpdateFacts of(const vask_update::updater::Updater& updater, const std::optional<Download>& download = {});
  std::string line(std::string_view product) const;
};

}  // namespace vask_ui::sheets
