/*
 * Settles the cut state a job starts with once it is RIPped, and sends the cut at once when the
 * transport is a share that asks for it. The overload taking a CutterConfig forwards its transport
 * and capabilities to the other, which decides by transport kind. A std::exception from opening or
 * sending becomes a Failed result, so the caller reads the outcome from the Delivery.
 */
#include "core/jobs/deliver.hpp"

#include <atomic>

#include "core/jobs/log.hpp"
#include "vask/base/error.hpp"
#include "vask/product/text.hpp"

namespace corvel_core::jobs {

namespace transport = cutter::transport;

Delivery deliver_on_rip(const transport::TransportSpec& spec, const cutter::caps::CutterCaps& caps,
                        const transport::EncodedCut& cut, const std::filesystem::path& output_dir, std::string_view job,
                        std::vector<std::string>& written) {
  if (spec.kind() == transport::TransportKind::FileOut) return {CutStatus::Written, std::nullopt};
  const auto* share = spec.get<transport::TransportSpec::Share>();
  if (!share || !share->write_on_rip) return {CutStatus::Planned, std::nullopt};
  try {
    const std::unique_ptr<transport::Transport> t = spec.open({output_dir, std::string(job), caps, {}});
    const std::atomic<bool> never{false};
    const transport::Receipt receipt = t->send(cut, [](float) {}, never);
    // Runs after send has returned, so a send that throws adds nothing to the caller's list.
    for (const auto& p : receipt.written) written.push_back(vask_product::text::utf8_lossy(p.native()));
    return {CutStatus::Written, std::nullopt};
  } catch (const std::exception& e) {
    const auto* err = dynamic_cast<const vask_base::Error*>(&e);
    std::string text = "The cut file couldn't go to the cutter's share: " + (err ? err->display() : std::string(e.what()));
    // Logged before the return below moves the text out.
    log_event({LogLevel::Warn, "corvel_core::jobs", text, {{"job", std::string(job)}}});
    return {CutStatus::Failed, std::move(text)};
  }
}

Delivery deliver_on_rip(const cutter::config::CutterConfig& cutter, const transport::EncodedCut& cut,
                        const std::filesystem::path& output_dir, std::string_view job, std::vector<std::string>& written) {
  return deliver_on_rip(cutter.transport, cutter.caps, cut, output_dir, job, written);
}

}  // namespace corvel_core::jobs
