// gui/setup/state.hpp: what the printer-setup sheet and the calibration wizard keep open.
//
//   SetupState   the installed packs, the chosen pack and media rows, the output folder
//                as the sheet edits it, and the first-run mark (the sheet then can't be
//                closed without a choice)
//   WizardState  the steps, the current one, the input being prepared for it and the
//                wizard's message
//   cutter_step  whether a tag is a cutter's: "C" and one or more digits
#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/packs/packs.hpp"
#include "core/wizard/steps.hpp"

namespace corvel_gui::setup {

struct SetupState {
  std::vector<corvel_core::packs::Pack> packs;
  size_t pack_row = 0;
  size_t media_row = 0;
  std::string out_dir;  // the path's own bytes, shown through short_path
  bool first_run = false;
};

struct WizardMessage {
  std::string text;
  bool ok = false;  // the success mark; else the failure mark
};

struct WizardState {
  std::vector<corvel_core::wizard::Step> steps;
  size_t current = 0;
  std::vector<double> numbers;
  std::vector<size_t> order;
  std::string file;
  // What the sheet keeps after the file text for the current step.
  std::optional<std::pair<std::string, std::string>> after_file;
  std::optional<WizardMessage> message;
  size_t done = 0;  // items verified since the sheet opened
};

// What a printer chart saved: the chart's name, its PRN and the chart's notes.
struct ChartSaved {
  std::string chart;
  std::filesystem::path prn;
  std::string notes;
};

// The drag step of a number answer: a 400th of its range, at least 0.01.
double drag_step(double min, double max);
// The label of the channel-order row for `stripes` clear stripes: "1 stripe", "2 stripes".
std::string stripe_label(size_t stripes);

bool cutter_step(std::string_view tag);

}  // namespace corvel_gui::setup
