// core/pipeline/engine.hpp: one printer, one media preset and the printer's cutter, bound
// and checked once; the banded RIP of a layout into a PRN file.
//
//   Cutter        the printer's cutter, or the text of the error that kept it from being read
//   Progress      what a RIP reports: the stage ("preparing artwork", "ripping") and the share
//                 of rows done
//   ProgressFn, CancelFlag   the RIP's callback and its optional shared cancel switch
//   Engine
//     cutter      the printer's cutter, failing with the kept reason when it couldn't be read
//     load        a printer file and a media file, with the user's calibration overrides
//     make        a printer and a preset, asking the printer for its cutter (a failure is
//                 kept as its text)
//     with_cutter a printer, a preset and a given cutter (or its error): validation, media
//                 kind, colour pipeline, curves, separator, ink shaper
//     prepare_item   one placed item's artwork as device planes
//     start_item     the same for the RIP: made whole, or, for an upright item whose rows are
//                    decoded as they are needed, a preparation to be made in rows (in a ring
//                    of rows, given a window)
//     white_limit    the media's white_percent as the fraction preparation takes
//     rip_job     the RIP of a layout onto a byte sink (rip.cpp)
//     rip_job_to_file   the same into "<out>.prn.part", renamed to the output path at the end
//   kBandBudgetBytes   the most the RIP's row buffers may take
//
// An engine never changes once built; any number of RIPs and proofs may read it at once.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "core/color/pipeline.hpp"
#include "core/config/media.hpp"
#include "core/config/printer.hpp"
#include "core/curves/shaper.hpp"
#include "core/input/printed.hpp"
#include "core/layout/layout.hpp"
#include "core/pipeline/result.hpp"
#include "core/prepare/prepare.hpp"
#include "core/prn/sink.hpp"
#include "core/separate/separate.hpp"

namespace corvel_core::cutter::config {
struct CutterConfig;
}

namespace corvel_core::pipeline {

// The RIP's row buffers (values, levels) may take at most this much.
inline constexpr uint64_t kBandBudgetBytes = uint64_t{1} << 30;

// The cutter, or the whole error chain on one line.
using Cutter = std::variant<std::shared_ptr<const cutter::config::CutterConfig>, std::string>;

struct Progress {
  std::string_view stage;  // "preparing artwork" or "ripping"
  float fraction = 0;
};

using ProgressFn = std::function<void(const Progress&)>;
using CancelFlag = std::shared_ptr<const std::atomic<bool>>;

class Engine {
 public:
  static Engine load(const std::filesystem::path& printer_path, const std::filesystem::path& media_path);
  static Engine make(config::PrinterConfig printer, config::MediaPreset media);
  static Engine with_cutter(config::PrinterConfig printer, config::MediaPreset media, Cutter cutter);

  Engine(Engine&&) noexcept;
  Engine& operator=(Engine&&) noexcept;
  ~Engine();

  const config::PrinterConfig& printer() const { return printer_; }
  const config::MediaPreset& media() const { return media_; }
  // The printer's cutter (null when it has none); when it couldn't be read, the error "the
  // printer's cutter couldn't be read: " and the reason kept.
  std::shared_ptr<const cutter::config::CutterConfig> cutter() const;
  // What reading the cutter gave, as kept: the cutter, or why it couldn't be read.
  const Cutter& cutter_state() const { return cutter_; }
  const color::Pipeline& pipeline() const { return pipeline_; }
  const separate::Separator& separator() const { return separator_; }
  const curves::InkShaper& shaper() const { return shaper_; }
  // Whether a curves file was loaded.
  bool has_curves() const { return has_curves_; }

  // white_percent / 100, clamped to 0..1.
  float white_limit() const;
  bool has_white_channel() const;

  // Errors: the loader's unchanged; "preparing <source>" over a failed preparation.
  prepare::Prepared prepare_item(const layout::Layout& layout, size_t item, layout::Rotation rotation) const;
  // Preparation at a given vector resolution and white-mask resolution (the proof's).
  prepare::Prepared prepare_item_at(const layout::Layout& layout, size_t item, layout::Rotation rotation,
                                    double vector_dpi, std::optional<uint32_t> mask_dpi,
                                    std::optional<std::pair<uint32_t, uint32_t>> fit_px, bool add_context) const;

  struct ItemStart {
    std::shared_ptr<const prepare::Prepared> whole;  // or
    std::shared_ptr<prepare::RowPreparation> rows;  // its steps fail as the item's load would
  };
  // An item whose copies all cover the same `sheet_rows` rows, read top to bottom at most
  // `read_rows` of them at once: made in rows, it holds only a ring of its rows (the rows
  // above those still read are released as the reader goes).
  struct Window {
    int64_t sheet_rows = 0;
    uint32_t read_rows = 0;
  };
  // Fails, where the artwork would have to be held whole and is past the decoders' bound,
  // with what keeps it whole and what to do.
  ItemStart start_item(const layout::Layout& layout, size_t item, layout::Rotation rotation,
                       std::optional<Window> window = {}) const;

  RipResult rip_job(const layout::Layout& layout, std::unique_ptr<prn::ByteSink> sink,
                    const std::optional<std::string>& code, const ProgressFn& progress, const CancelFlag& cancel,
                    const input::WarnLog& log = {}) const;
  RipResult rip_job_to_file(const layout::Layout& layout, const std::filesystem::path& out,
                            const std::optional<std::string>& code, const ProgressFn& progress,
                            const CancelFlag& cancel, const input::WarnLog& log = {}) const;

 private:
  Engine(config::PrinterConfig printer, config::MediaPreset media, Cutter cutter, color::Pipeline pipeline,
         separate::Separator separator, curves::InkShaper shaper, bool has_curves);

  prepare::PrepareOptions options_for(const layout::JobItem& item, layout::Rotation rotation) const;

  Cutter cutter_;
  config::PrinterConfig printer_;
  config::MediaPreset media_;
  color::Pipeline pipeline_;
  separate::Separator separator_;
  curves::InkShaper shaper_;
  bool has_curves_ = false;
};

// "<out>" with its extension replaced by "prn.part" ("job.prn" → "job.prn.part").
std::filesystem::path part_path(const std::filesystem::path& out);

}  // namespace corvel_core::pipeline
