// gui/tasks/bodies.hpp: what each background task does on its worker.
//
//   DecodedPrn    an opened PRN file: its path and the views rendered from it
//   decode_prn    the PRN for Inspect: the printer's channels only when their number is the
//                 file's, else default ones; 2000 px longest side over (236, 238, 240)
//   proof_body    the soft proof of a copy of the sheet
//   rip_body      the sheet's job through the job runner, preview on
//   chart_body    the cutter chart as a job
//
// Each runs on the calling thread and reports through the task's report function.
#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "core/config/ink.hpp"
#include "core/jobs/sidecar.hpp"
#include "core/layout/layout.hpp"
#include "core/pipeline/engine.hpp"
#include "core/proof/proof.hpp"
#include "core/view/view.hpp"
#include "gui/tasks/task.hpp"

namespace corvel_gui::tasks {

inline constexpr uint32_t kPrnPreviewSide = 2000;
inline constexpr std::array<uint8_t, 3> kPrnBackground{236, 238, 240};
inline constexpr std::array<float, 3> kDefaultStrengths{0.4f, 0.7f, 1.0f};

struct DecodedPrn {
  std::filesystem::path path;
  corvel_core::view::Rendered view;
};

struct PrnRequest {
  std::filesystem::path path;
  std::optional<std::vector<corvel_core::config::ChannelDef>> channels;  // the printer's
  std::array<float, 3> strengths = kDefaultStrengths;
  bool mirror = false;  // undo the file's mirror
};

DecodedPrn decode_prn(const PrnRequest& request, const Report& report);

corvel_core::proof::ProofImage proof_body(std::shared_ptr<const corvel_core::pipeline::Engine> engine,
                                          corvel_core::layout::Layout layout,
                                          const corvel_core::proof::ProofOptions& options, const Report& report);

corvel_core::jobs::Sidecar rip_body(const corvel_core::pipeline::Engine& engine,
                                    const corvel_core::layout::Layout& layout, const std::filesystem::path& out_dir,
                                    const Report& report, const Cancel& cancel);

corvel_core::jobs::Sidecar chart_body(const corvel_core::pipeline::Engine& engine, const std::filesystem::path& out_dir,
                                      bool qr, const Report& report, const Cancel& cancel);

}  // namespace corvel_gui::tasks
