/*
 * Runs decoding, proofing and ripping on the calling thread by handing them to the core library
 * and passing progress to the caller's report. decode_prn and proof_body report once, before the
 * heavy work, while rip_body and chart_body hand the job a progress function and the cancel flag.
 * Exceptions are not caught here, so they reach whoever ran the body.
 */
#include "gui/tasks/bodies.hpp"

#include "core/cutter/chart/print.hpp"
#include "core/jobs/runner.hpp"
#include "core/prn/reader.hpp"

namespace corvel_gui::tasks {

namespace {

corvel_core::pipeline::ProgressFn forward(const Report& report) {
  // Holds report by reference, so the returned function must not outlive the caller's report.
  return [&report](const corvel_core::pipeline::Progress& p) { report(p.fraction, p.stage); };
}

}  // namespace

DecodedPrn decode_prn(const PrnRequest& request, const Report& report) {
  report(0.1f, "decoding");
  // Only the header is kept; the reader closes the file when it goes.
  const uint32_t count = corvel_core::prn::open_file(request.path).header().channels;
  std::vector<corvel_core::config::ChannelDef> channels;
  // The list must have one entry for each channel in the header: 5 entries for a 6-channel file
  // fall to the defaults.
  if (request.channels && request.channels->size() == count) {
    channels = *request.channels;
  } else {
    channels = corvel_core::view::default_channels(count);
  }
  corvel_core::view::ViewOptions options;
  options.max_side_px = kPrnPreviewSide;
  options.level_weights = request.strengths;
  options.background = kPrnBackground;
  options.mirror = request.mirror;
  return DecodedPrn{request.path, corvel_core::view::render(request.path, channels, options)};
}

corvel_core::proof::ProofImage proof_body(std::shared_ptr<const corvel_core::pipeline::Engine> engine,
                                          corvel_core::layout::Layout layout,
                                          const corvel_core::proof::ProofOptions& options, const Report& report) {
  report(0.2f, "rendering proof");
  corvel_core::proof::ProofImage image = corvel_core::proof::proof_layout(*engine, layout, options);
  // The engine share and the sheet go before the picture is handed back.
  engine.reset();
  // By-value parameters can live until the calling expression ends, so both are emptied by hand;
  // the engine itself goes only if this was its last share.
  layout = {};
  return image;
}

corvel_core::jobs::Sidecar rip_body(const corvel_core::pipeline::Engine& engine,
                                    const corvel_core::layout::Layout& layout, const std::filesystem::path& out_dir,
                                    const Report& report, const Cancel& cancel) {
  return corvel_core::jobs::run_job(engine, layout, out_dir, true, forward(report), cancel);
}

corvel_core::jobs::Sidecar chart_body(const corvel_core::pipeline::Engine& engine, const std::filesystem::path& out_dir,
                                      bool qr, const Report& report, const Cancel& cancel) {
  return corvel_core::cutter::chart::print_chart(engine, out_dir, qr, forward(report), cancel);
}

}  // namespace corvel_gui::tasks
