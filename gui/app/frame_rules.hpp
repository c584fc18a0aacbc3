// gui/app/frame_rules.hpp: the frame's small rules, apart from the App.
//
//   send_message  an ended send's message and the cut state the job log gets (cut for the
//                 simulator, which stands in for the cutter)
//   crop_env      CORVEL_GUI_CROP as two fractions "x,y"; none unless both read
//   play_step     one frame of cut playback: at most 0.1 s a frame, a long cut sped up to
//                 take about 10 s; stops at the end
//   artwork_width the Layout tab's artwork panel for a content width
//   CutEdit, cut_settings   the Cut tab's pending change and the cutter settings table it
//                 is saved as, with the keys the user's file drops
//   Chosen        a chord's command by the keymap, else by the loose match
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "vask/base/node.hpp"

#include "core/cutter/transport/transport.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/jobs/queue.hpp"
#include "gui/cut/cut.hpp"
#include "core/jobs/status.hpp"
#include "vask/commands/keymap.hpp"

namespace corvel_gui::app {

struct SendMessage {
  std::string text;
  std::optional<corvel_core::jobs::CutStatus> state;
  std::string_view label;  // of the state: "Cut file ready", "Sent to cutter"
};
SendMessage send_message(corvel_core::cutter::transport::TransportKind kind,
                         const corvel_core::cutter::transport::Receipt& receipt);

std::optional<std::pair<float, float>> crop_env(const std::optional<std::string>& value);

struct PlayStep {
  double at = 0;
  bool playing = false;
};
PlayStep play_step(double play_at, double total, double dt);

float artwork_width(float content_width);
float inspector_width(float content_width);  // the inspector: 24 % of it, 280 to 340
// The cut bar's slider area: what the row keeps for the rest (560 with the knife view's hint,
// 330 without, 90 under 640 points) off the row, at least 160.
float cut_slider_width(float available, bool knife);

struct CutEdit {
  bool tiling = false;
  double tile_mm = 0, page_gap_mm = 0;
  std::optional<vask_base::Node> weed_border, weed_lines, order;
};
struct CutSettings {
  vask_base::Node table;            // "filters", "tile_mm" when tiling, "page_gap_mm"
  std::vector<std::string> remove;  // dotted keys of the filter choices not set
};
CutSettings cut_settings(const CutEdit& edit);

// The Cut tab's subjects besides the sheet: the queue's jobs with a cut state and a sidecar,
// newest first.
std::vector<std::pair<std::string, std::filesystem::path>> cut_subjects(
    const std::vector<corvel_core::jobs::QueueEntry>& queue);
// The picker's item for a subject: 0 the sheet, k + 1 the first subject of that job name; none
// for a file or a job not offered.
std::optional<size_t> subject_item(const corvel_gui::cut::Subject& subject,
                                   const std::vector<std::pair<std::string, std::filesystem::path>>& subjects);
// "{n} on {pages} page(s)".
std::string paths_line(size_t ops, size_t pages);

// One command of the registry as the loose match sees it.
struct KeyedCommand {
  std::string_view id;
  vask_commands::keys::Modifiers loose;
  std::span<const vask_commands::keys::Chord> chords;
};
// The command a pressed chord runs: the keymap's exact binding when `allowed` takes it, else
// the loosely matching chord with the most modifiers (the first on a tie) that `allowed`
// takes. Never app.quit.
std::optional<std::string> chord_command(const vask_commands::keys::Chord& pressed,
                                         const std::optional<std::string>& exact,
                                         std::span<const KeyedCommand> commands,
                                         const std::function<bool(std::string_view)>& allowed);

}  // namespace corvel_gui::app
