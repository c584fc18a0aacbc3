// gui/cut/cut.hpp: the Cut tab's state and the work behind it that draws nothing.
//
//   Subject      what the tab cuts: the sheet, a RIPped job (name, sidecar) or a cut file;
//                debug_text is its part of the cut key
//   Worked       one run of `work`: the plan, its timing, the knife view, the encoded cut
//                (absent when the cut can't go, `unsendable` then says why), the job behind
//                it, per-item notes, an opened file's description
//   travel_moves the simulation's pen-up moves, gathered once: the canvas draws them every
//                frame and a long cut has too many segments to walk each time
//   JobCut       the RIPped job of a Job subject as its sidecar records it
//   Sending      a write, simulation or send under way
//   Chip         the cutter status chip's text and which of its four colours it takes
//   CutState     the tab's whole state inside the App; its default is the tab at start-up
//   work         the body of the cut-work task: reads, plans, filters, encodes, times; writes
//                and sends nothing. Checks `cancel` between its stages (a replaced run stops
//                early) and throws vask_base::Cancelled there
//   fit_camera   frames the cut (or the knife spot ± 1.5 mm) in a view, 24 points each side
//   knife_spot   the sharpest corner of the first knife path's op, where the knife view zooms
//   piece_choices  the cut sources a piece list row offers: traced only for artwork that can't
//                carry a cut contour and has no cut file, else traced, contour, both
//   ports        the serial ports offered: CORVEL_GUI_PORTS split at ";", else /dev listed
//                with the Linux device names
#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

#include "core/cutter/config/config.hpp"
#include "core/cutter/filter/settings.hpp"
#include "core/cutter/library/library.hpp"
#include "core/cutter/plan/plan.hpp"
#include "core/cutter/sim/sim.hpp"
#include "core/cutter/transport/sim.hpp"
#include "core/cutter/transport/transport.hpp"
#include "core/layout/layout.hpp"
#include "vask/base/node.hpp"
#include "gui/tasks/task.hpp"
#include "vask/canvas/camera.hpp"
#include "vask/toolkit/types.hpp"

namespace corvel_gui::cut {

struct Subject {
  struct Sheet {
    bool operator==(const Sheet&) const = default;
  };
  struct Job {
    std::string name;
    std::filesystem::path sidecar;
    bool operator==(const Job&) const = default;
  };
  struct File {
    std::filesystem::path path;
    bool operator==(const File&) const = default;
  };
  std::variant<Sheet, Job, File> value;

  bool is_sheet() const { return std::holds_alternative<Sheet>(value); }
  bool operator==(const Subject&) const = default;
};

// `Sheet`, `File("a.plt")`, `Job { name: "a", sidecar: "/o/a.json" }`.
std::string debug_text(const Subject& subject);

struct JobCut {
  std::string name;
  std::string code;
  std::string cutter_id;
  std::optional<std::string> refusal;
  bool operator==(const JobCut&) const = default;
};

// Who offsets the blade in the knife view: the program (host), the cutter, or nobody.
enum class BladeMode : uint8_t { Host, Firmware, None };

inline constexpr double kFirmwareBladeMm = 0.25;
inline constexpr double kKnifeStepMm = 0.05;

struct TravelMove {
  corvel_core::cutter::plan::Point from, to;
  bool operator==(const TravelMove&) const = default;
};
std::vector<TravelMove> travel_moves(const corvel_core::cutter::sim::Simulation& sim);

struct Worked {
  corvel_core::cutter::plan::CutPlan plan;
  corvel_core::cutter::sim::Simulation sim;
  std::vector<TravelMove> travel;  // travel_moves(sim)
  std::vector<corvel_core::cutter::sim::KnifePath> knife_paths;
  BladeMode blade = BladeMode::Firmware;
  double blade_mm = kFirmwareBladeMm;
  bool white_marks = false;
  std::string key;
  std::optional<corvel_core::cutter::transport::EncodedCut> encoded;
  std::optional<std::string> unsendable;
  std::optional<JobCut> job;
  std::map<size_t, std::string> notes;
  std::optional<std::string> source_note;

  bool firmware_offset() const { return blade == BladeMode::Firmware; }
};

struct Sending {
  std::optional<std::string> job;
  tasks::Task<corvel_core::cutter::transport::Receipt> task;
  std::shared_ptr<corvel_core::cutter::transport::sim::SimRuns> runs;  // simulator only
  uint8_t kind = 0;                                                   // TransportKind index
};

// Nothing yet, a sentence (a refusal or an error), or a worked cut.
using Outcome = std::variant<std::monostate, std::string, Worked>;

struct StatusEntry {
  std::chrono::steady_clock::time_point at;
  std::string transport;  // debug text of the transport description
  std::optional<corvel_core::cutter::transport::DeviceStatus> status;
};

// Active: simulated, sending; Ready: a transport that can take the cut; Attention: paused,
// not set; Missing: not there, no cutter.
enum class ChipTone : uint8_t { Active, Ready, Attention, Missing };

struct Chip {
  std::string text;
  ChipTone tone = ChipTone::Ready;
  bool operator==(const Chip&) const = default;
};

struct CutState {
  std::optional<corvel_core::cutter::filter::FilterSettings> filters;
  Outcome worked;
  std::string asked_key;
  vask_canvas::Camera2d camera = default_camera();
  vask_toolkit::Rect viewport = empty_rect();
  std::optional<corvel_core::cutter::library::Library> library;
  std::optional<std::pair<std::string, tasks::Task<Worked>>> working;
  // Replaced works, cancelled and left to end; dropped once ended, so the UI never waits.
  std::vector<tasks::Task<Worked>> abandoned;
  std::optional<corvel_core::cutter::transport::Receipt> receipt;
  std::optional<std::string> send_error;
  std::optional<Sending> sending;
  Subject subject;
  mutable std::optional<StatusEntry> status_cache;
  double pace = 0;
  double position = 0;
  uint32_t sends_done = 0;
  bool simulate = false;
  bool playing = false;
  bool knife = false;
  bool fit = true;
  std::string share_text, host_text, queue_text;
  std::string fail_reason;
  // The sheet's compact text for the cut key, kept with the sheet it was written from: the
  // key is asked for every frame and comparing a sheet costs less than writing it.
  mutable std::optional<std::pair<corvel_core::layout::Layout, std::string>> sheet_text;

  static vask_canvas::Camera2d default_camera() {
    vask_canvas::Camera2d c;
    c.min_scale = 0.05;
    c.max_scale = 60;
    return c;
  }
  static vask_toolkit::Rect empty_rect() {
    constexpr float inf = std::numeric_limits<float>::infinity();
    return {{inf, inf}, {-inf, -inf}};
  }
};

// What `work` is given besides the subject; all copies.
struct WorkInput {
  Subject subject;
  corvel_core::layout::Layout layout;
  corvel_core::cutter::config::CutterConfig cutter;
  bool mirror = false;
  std::optional<std::string> media_kind;
  double vector_dpi = 600;
  double raster_dpi = 300;
};

inline constexpr std::string_view kCutOff = "Contour cut is off for this sheet.";
inline constexpr std::string_view kNothingPlaced = "Add artwork to the sheet first.";
inline constexpr std::string_view kRipFirst = "RIP the sheet first: the cut goes with the printed job, its marks and its code.";

// `cancel` may be null (nothing stops the run).
Worked work(const WorkInput& in, const std::atomic<bool>* cancel = nullptr);

void fit_camera(vask_canvas::Camera2d& camera, const vask_canvas::Rect2d& view, const Worked& worked,
                std::optional<corvel_core::cutter::plan::Point> spot);

std::optional<corvel_core::cutter::plan::Point> knife_spot(const Worked& worked);

std::vector<std::string> ports();

inline constexpr std::array<std::string_view, 3> kSourceLabels{"Traced outline", "The file's CutContour", "Both"};
std::vector<corvel_core::layout::CutSource> piece_choices(const corvel_core::layout::JobItem& item);

// The cutter configuration with the tab's filter edits over it: tile length, page gap, weed
// border, weed lines and cut order replace the cutter's; the other filter settings stay.
corvel_core::cutter::config::CutterConfig with_edits(corvel_core::cutter::config::CutterConfig config,
                                                      const std::optional<corvel_core::cutter::filter::FilterSettings>& edits);

}  // namespace corvel_gui::cut
