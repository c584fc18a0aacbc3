// The frame's task results and timers: RIP, proof and PRN results, the send-message rule,
// the job-queue timer and the proof timer.
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>

#include <fmt/format.h>

#include "core/input/printed.hpp"
#include "core/jobs/queue.hpp"
#include "core/view/view.hpp"
#include "gui/app/app.hpp"
#include "gui/app/frame_rules.hpp"
#include "vask/base/error.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"
#include "vask/toolkit/textures.hpp"

namespace corvel_gui::app {

namespace fs = std::filesystem;
using corvel_core::cutter::transport::Receipt;
using corvel_core::cutter::transport::TransportKind;
using std::chrono::steady_clock;

namespace {

// Whether the failure was a cancellation: its type says so, never its words.
bool cancelled(const tasks::Failure& f) {
  if (!f.error) return false;
  try {
    std::rethrow_exception(f.error);
  } catch (const vask_base::Cancelled&) {
    return true;
  } catch (...) {
    return false;
  }
}

std::vector<uint8_t> opaque_rgba(const std::vector<uint8_t>& rgb, size_t pixels, size_t step) {
  std::vector<uint8_t> out(pixels * 4, 255);
  for (size_t i = 0; i < pixels; ++i) {
    for (size_t c = 0; c < 3; ++c) out[i * 4 + c] = rgb[i * step + (step == 1 ? 0 : c)];
  }
  return out;
}

std::optional<std::string> env_text(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return std::nullopt;
  return std::string(v);
}

}  // namespace

SendMessage send_message(TransportKind kind, const Receipt& receipt) {
  using corvel_core::jobs::CutStatus;
  switch (kind) {
    case TransportKind::RawTcp:
    case TransportKind::Serial:
    case TransportKind::OsQueue:
      return {fmt::format("Sent {} bytes to {}", receipt.bytes, receipt.target), CutStatus::Sent, "Sent to cutter"};
    case TransportKind::Simulator:
      // The simulator stands in for the cutter: the job is marked cut, as the button says.
      return {fmt::format("Simulated: {}", fmt::join(receipt.notes, "; ")), CutStatus::Cut, "Cut"};
    case TransportKind::FileOut:
    case TransportKind::Share:
      break;
  }
  if (receipt.written.empty())
    return {fmt::format("Sent {} bytes to {}", receipt.bytes, receipt.target), CutStatus::Written, "Cut file ready"};
  std::vector<std::string> names;
  for (const fs::path& p : receipt.written) names.push_back(file_name(p));
  return {fmt::format("Wrote {}", fmt::join(names, ", ")), CutStatus::Written, "Cut file ready"};
}

std::optional<std::pair<float, float>> crop_env(const std::optional<std::string>& value) {
  if (!value || !vask_product::text::valid_utf8(*value)) return std::nullopt;
  const size_t comma = value->find(',');
  if (comma == std::string::npos) return std::nullopt;
  // A decimal number as written: one sign at most, no blanks, no hexadecimal form.
  auto number = [](std::string_view s) -> std::optional<float> {
    if (s.starts_with('+')) {
      s.remove_prefix(1);
      if (s.starts_with('-')) return std::nullopt;
    }
    const std::optional<double> v = vask_base::read_decimal(s);
    if (!v) return std::nullopt;
    // The digits are rounded to a float once: through a double, the float maximum as printed
    // (3.4028235e38) was infinite and a text just past a halfway point went to the even side.
    float f = 0;
    const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), f);
    if (ec == std::errc() && end == s.data() + s.size()) return f;
    // Beyond the float range: infinite above it, zero below it.
    return std::copysign(std::abs(*v) >= 1 ? std::numeric_limits<float>::infinity() : 0.0f, static_cast<float>(*v));
  };
  const auto x = number(value->substr(0, comma));
  const auto y = number(value->substr(comma + 1));
  if (!x || !y) return std::nullopt;
  return std::pair{*x, *y};
}

PlayStep play_step(double play_at, double total, double dt) {
  const double speed = std::max(total / 10, 1.0);
  double at = play_at + std::min(dt, 0.1) * speed;
  if (at >= total) return {total, false};
  return {at, true};
}

void App::crop_at(vask_toolkit::Context& ctx, float fx, float fy) {
  if (!prn_view) return;
  const size_t ch = channel.value_or(0);
  const auto& h = prn_view->decoded.view.header;
  auto to_u32 = [](double v) -> uint32_t {
    if (!(v > 0)) return 0;
    return v >= 4294967295.0 ? UINT32_MAX : static_cast<uint32_t>(v);
  };
  uint32_t x0 = to_u32(double{fx} * h.width), y0 = to_u32(double{fy} * h.lines);
  x0 = x0 > 80 ? x0 - 80 : 0;
  y0 = y0 > 200 ? y0 - 200 : 0;
  try {
    const corvel_core::view::GrayImage g =
        corvel_core::view::crop_levels(prn_view->decoded.path, static_cast<uint32_t>(ch), x0, y0, 160, 400);
    const uint64_t next = ctx.load_texture("crop", static_cast<int>(g.width), static_cast<int>(g.height),
                                           opaque_rgba(g.pixels, size_t{g.width} * g.height, 1),
                                           vask_toolkit::Context::Filter::Nearest);
    if (crop) vask_toolkit::free_texture(ctx, *crop);
    crop = next;
    crop_spot = CropSpot{ch, x0, y0};
  } catch (const std::exception& e) {
    problem = chain(e);
  }
}

void App::drop_crop() {
  if (crop) vask_toolkit::free_texture(ui(), *crop);
  crop.reset();
  crop_spot.reset();
}

void App::choose_channel(std::optional<size_t> next) {
  if (next == channel) return;
  channel = next;
  drop_crop();
}

void App::poll_tasks(vask_toolkit::Context& ctx) {
  if (hot_notes) {
    std::lock_guard lock(hot_notes->mu);
    if (hot_notes->fresh) {
      hot_note = hot_notes->unfiled;
      hot_notes->fresh = false;
    }
  }
  // A proof or decode asked for while one ran starts now; the ended one is dropped.
  (void)start_waiting(ctx);
  (void)take_chart_save();
  take_trims(ctx);  // before the thumbnails: a landed trim starts its picture
  take_thumbs(ctx);

  if (rip_task && rip_task->finished()) {
    auto out = rip_task->take();
    rip_task.reset();
    if (out) {
      if (auto* sidecar = std::get_if<corvel_core::jobs::Sidecar>(&*out)) {
        status = fmt::format("Ripped {}: {:.2f} m of film, ${:.2f}, {:.1f} s", file_name(fs::path(sidecar->prn)),
                             sidecar->film_length_mm / 1000, sidecar->result.ink.total_cost, sidecar->result.seconds);
        // A cut contour that printed with the art is said where the RIP is reported.
        for (const std::string& w : sidecar->result.warnings)
          if (corvel_core::input::is_printed_cut_contour(w)) status += "; " + w;
        // An earlier RIP's failure is over: the strip doesn't say "failed" after a RIP that worked.
        if (problem && problem->starts_with(kRipFailed)) problem.reset();
        cut_after_rip(*sidecar);  // the last-RIP card; a job RIPped to be cut becomes the Cut tab's subject
        queue_read_at = steady_clock::now() - std::chrono::seconds(60);
      } else {
        const auto& f = std::get<tasks::Failure>(*out);
        if (cancelled(f)) {
          status = "RIP cancelled";
        } else {
          problem = fmt::format("{}{}", kRipFailed, f.message);
        }
      }
    }
  }

  if (proof_task && proof_task->finished() && !proof_next) {
    const bool wanted = !proof_task->cancelled();  // a cancelled proof is of an older sheet
    auto out = proof_task->take();
    proof_task.reset();
    if (out && wanted) {
      if (auto* image = std::get_if<corvel_core::proof::ProofImage>(&*out)) {
        ++proof_count;
        const size_t n = size_t{image->width} * image->height;
        if (image->rgb.size() >= n * 3) {
          if (proof_texture) vask_toolkit::free_texture(ctx, *proof_texture);
          proof_texture = ctx.load_texture("proof", static_cast<int>(image->width), static_cast<int>(image->height),
                                           opaque_rgba(image->rgb, n, 3));
        }
      } else {
        problem = fmt::format("Proof failed: {}", std::get<tasks::Failure>(*out).message);
      }
    }
  }

  if (prn_task && prn_task->finished() && !prn_next) {
    auto out = prn_task->take();
    prn_task.reset();
    if (out) {
      if (auto* decoded = std::get_if<tasks::DecodedPrn>(&*out)) {
        PrnView v;
        const auto& c = decoded->view.composite;
        v.composite = ctx.load_texture("prn-composite", static_cast<int>(c.width), static_cast<int>(c.height),
                                       opaque_rgba(c.pixels, size_t{c.width} * c.height, 3));
        for (size_t i = 0; i < decoded->view.channels.size(); ++i) {
          const auto& g = decoded->view.channels[i];
          v.channels.push_back(ctx.load_texture(fmt::format("prn-ch{}", i), static_cast<int>(g.width),
                                                static_cast<int>(g.height),
                                                opaque_rgba(g.pixels, size_t{g.width} * g.height, 1)));
        }
        status = fmt::format("Opened {}", file_name(decoded->path));
        if (channel && *channel >= decoded->view.channels.size()) channel.reset();
        v.decoded = std::move(*decoded);
        if (prn_view) {
          vask_toolkit::free_texture(ctx, prn_view->composite);
          for (uint64_t id : prn_view->channels) vask_toolkit::free_texture(ctx, id);
        }
        prn_view = std::move(v);
        if (!crop) {
          if (auto at = crop_env(env_text("CORVEL_GUI_CROP")))
            crop_at(ctx, prn_flip ? 1 - at->first : at->first, at->second);
        }
      } else {
        problem = fmt::format("Could not open the PRN: {}", std::get<tasks::Failure>(*out).message);
      }
    }
  }

  take_cut_work();
  take_cut_send();
  // While a send runs (a simulated one moves the playback with it) no playback plays.
  const bool sending = cut.sending.has_value();
  const auto wait = cut_wait();
  if (!sending && cut.playing) {
    const auto* w = std::get_if<cut::Worked>(&cut.worked);
    const PlayStep step = play_step(cut.position, w ? w->sim.total_s : 0, ctx.input().dt());
    cut.position = step.at;
    cut.playing = step.playing;
    ctx.request_repaint();
  }
  if (wait) ctx.request_repaint_after(std::chrono::duration<double>(*wait).count());

  const auto now = steady_clock::now();
  if (now >= queue_read_at && now - queue_read_at >= std::chrono::seconds(3)) refresh_queue_now();

  if (tab == Tab::Proof && !proof_task && changed_at) {
    if (now >= *changed_at && now - *changed_at >= std::chrono::milliseconds(400)) start_proof(ctx);
  }
  if (tab == Tab::Proof && changed_at) ctx.request_repaint_after(0.12);
}

}  // namespace corvel_gui::app
