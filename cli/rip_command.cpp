// rip and preview: one artwork file or a saved layout, RIPped to a PRN or soft-proofed to a PNG.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "cli/commands.hpp"
#include "cli/stop_signal.hpp"
#include "core/cutter/contour/lines.hpp"
#include "core/input/sizes.hpp"
#include "core/jobs/kept_inputs.hpp"
#include "core/jobs/runner.hpp"
#include "core/proof/proof.hpp"
#include "core/view/view.hpp"
#include "vask/base/error.hpp"
#include "vask/base/utf8.hpp"
#include "vask/base/number.hpp"
#include "vask/product/text.hpp"

namespace corvel {
namespace {

namespace fs = std::filesystem;
using vask_base::Error;

// "a/b.prn" → "a/b.preview.png".
fs::path with_extension(fs::path p, std::string_view ext) { return p.replace_extension(ext); }

// Compares the extension in lower case, so "A.PNG" passes; a name with no extension gives "" and
// fails. The cast to unsigned char matters because tolower is undefined for negative char values,
// which bytes of a non-ASCII name can be.
bool is_png(const fs::path& p) {
  std::string e = p.extension().string();
  for (char& c : e) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return e == ".png";
}

// Declared here because rip() calls it ahead of its body; the later unnamed namespace is the same
// one.
void rip_stoppable(const Rip& cmd, const corvel_core::pipeline::CancelFlag& cancel);

}  // namespace

// The two paths fall back separately: giving only a printer still takes the default media, and the
// reverse.
corvel_core::pipeline::Engine engine(const ConfigArgs& config) {
  const fs::path printer = config.printer ? *config.printer : find_default(kDefaultPrinter);
  const fs::path media = config.media ? *config.media : find_default(kDefaultMedia);
  return corvel_core::pipeline::Engine::load(printer, media);
}

// A saved layout comes back as loaded, with width_mm and trim unused; they only shape the one-item
// layout built around a single artwork file.
corvel_core::layout::Layout load_or_single(const corvel_core::pipeline::Engine& engine, const fs::path& input,
                                           std::optional<double> width_mm, bool trim) {
  namespace layout = corvel_core::layout;
  // With an error code the folder test answers false instead of throwing, so a path that can't be
  // examined goes on to the loaders below.
  std::error_code ec;
  if (fs::is_directory(input, ec)) throw Error::format("{} is a folder, not an artwork file or a layout", input.string());
  if (layout::is_layout_file(input)) return layout::Layout::load(input);
  const auto& printer = engine.printer();
  const auto natural = corvel_core::input::natural_item(input, std::nullopt, trim, printer.output.default_raster_dpi);
  double w = natural.width_mm;
  double h = natural.height_mm;
  // The height follows the width: 800 × 100 mm artwork asked for at 400 mm becomes 100 × 400 / 800
  // = 50 mm high.
  if (width_mm) {
    h = natural.height_mm * *width_mm / natural.width_mm;
    w = *width_mm;
  }
  const std::string name = stem_of(input);
  const double printable = printer.roll.printable_width_mm;
  auto l = layout::Layout::single(name, input, w, h, printable);
  // The size was measured together with this crop, so the item must carry both.
  l.items[0].crop = crop_of(natural.crop);
  if (corvel_core::cutter::contour::has_lines(input, 0))
    l.items[0].cut_source = corvel_core::cutter::contour::CutSource::Contour;
  // Artwork exactly as wide as the printable width passes. Testing before validate() gives a
  // too-wide file this message, with both widths in it.
  if (printable < w)
    throw Error::format("{} is {:.0f} mm wide, wider than the printable {:.0f} mm", name, w, printable);
  l.validate();
  return l;
}

corvel_core::pipeline::ProgressFn progress_bar(bool draw) {
  if (!draw) return [](const corvel_core::pipeline::Progress&) {};
  // Held through a shared pointer so that copies of the returned callback go on from the same last
  // percentage.
  auto last = std::make_shared<int32_t>(-1);
  return [last](const corvel_core::pipeline::Progress& p) {
    // The product is the fraction's own 32-bit float: 0.35f × 100 is 35 there, 34.99… in double.
    const int32_t pct = vask_base::saturating_cast<int32_t>(std::trunc(p.fraction * 100.0f));
    // Draws only when the block of five changes. The starting -1 divides to 0, so 0 to 4 % draw
    // nothing: 0, 3, 5, 7, 100 draws at 5 and 100.
    if (pct / 5 == *last / 5) return;
    *last = pct;
    // The carriage return redraws the same line, and padding the stage to 20 characters wipes what
    // a longer earlier stage left.
    fmt::print(stderr, "\r{:>3}% {:<20}", pct, p.stage);
    if (pct > 99) fmt::print(stderr, "\n");
    std::fflush(stderr);
  };
}

void print_summary(const corvel_core::pipeline::RipResult& r) {
  fmt::print("{:.0f} x {:.0f} mm ({} x {} px), {:.2f} s, colour: {}\n", r.width_mm, r.length_mm, r.width_px, r.lines,
             r.seconds, r.color);
  // The name column counts characters, not terminal columns.
  for (const auto& c : r.ink.channels)
    fmt::print("  {} {:>8.3f} ml  ${:.4f}\n", vask_base::pad_to_chars(c.name, 2), c.ml, c.cost);
  fmt::print("  ink ${:.4f} + film {:.3f} m ${:.4f} = ${:.4f}\n", r.ink.ink_cost, r.ink.film_m, r.ink.film_cost,
             r.ink.total_cost);
  for (const auto& w : r.warnings) fmt::print("  warning: {}\n", w);
}

// True when name stands in text as a whole name, not as part of a longer one. "logo.png" is found
// in "loading out/logo.png: failed", because a slash may come before it, but not in "my-logo.png".
bool names_whole(std::string_view text, std::string_view name) {
  if (name.empty()) return false;
  // Characters that end a name in a message: blanks, quotes, brackets and punctuation.
  const auto apart = [](char c) {
    // Unsigned, so that bytes of non-ASCII letters don't compare as below a blank where char is
    // signed.
    return static_cast<unsigned char>(c) <= ' ' || std::string_view("\"'`:,;()[]<>=").find(c) != std::string_view::npos;
  };
  for (size_t at = text.find(name); at != std::string_view::npos; at = text.find(name, at + 1)) {
    const size_t end = at + name.size();
    const bool before = at == 0 || apart(text[at - 1]) || text[at - 1] == '/';
    // A full stop ends a sentence only at the end or before a blank ("e.png" is another name).
    const bool after = end == text.size() || apart(text[end]) ||
                       (text[end] == '.' && (end + 1 == text.size() || apart(text[end + 1])));
    if (before && after) return true;
  }
  return false;
}

// Both ways out ask about a stop once rip_stoppable has returned or unwound, so its locals are
// already destroyed. After a stop, the exit status is the signal's and the cancellation isn't
// reported as an error.
void rip(const Rip& cmd) {
  const StopOnSignal stop;
  try {
    rip_stoppable(cmd, stop.flag());
  } catch (...) {
    stop.end_if_stopped();
    throw;
  }
  // A signal can come too late to cancel anything; the run then returns normally and the stop
  // still has to count.
  stop.end_if_stopped();
}

namespace {
void rip_stoppable(const Rip& cmd, const corvel_core::pipeline::CancelFlag& cancel) {
  const corvel_core::pipeline::Engine eng = engine(cmd.config);
  auto layout = load_or_single(eng, cmd.input, cmd.width_mm, cmd.trim);
  const auto progress = progress_bar(::isatty(STDERR_FILENO) == 1);
  // For a layout, the file typed is the layout itself, which isn't among its items' artwork, so it
  // is passed on separately to be protected from the job's outputs.
  const fs::path inputs[] = {cmd.input};
  if (!cmd.no_sidecar) {
    // "out/" and "out/." name out, as a path's last component does: the job is "out" in ".".
    fs::path named = cmd.out;
    // "out/sheet/." steps up once to "out/sheet", "jobs/" to "jobs". A root is its own parent, so
    // without the comparison "/" would loop forever.
    while (named.has_parent_path() && named.parent_path() != named &&
           (named.filename().empty() || named.filename() == "."))
      named = named.parent_path();
    // The job's files take their name from the output path, not from the artwork or the layout's
    // own name: "out/job.prn" gives job "job" in "out".
    layout.name = stem_of(named);
    const fs::path folder = named.has_parent_path() ? named.parent_path() : fs::path(".");
    const auto job = corvel_core::jobs::run_job(eng, layout, folder, cmd.preview, progress, cancel, inputs);
    print_summary(job.result);
    // Shown as typed; the job's records hold the absolute paths.
    const fs::path shown = folder / fs::path(job.prn).filename();
    fmt::print("prn {}\n", shown.string());
    if (job.preview) fmt::print("preview {}\n", (folder / fs::path(*job.preview).filename()).string());
    fmt::print("sidecar {}\n", with_extension(shown, "json").string());
    return;
  }
  {
    // Everything this path may write, the temporary part file included, is checked against the
    // inputs before ripping. Artwork "art.preview.png" with output "art.prn" and a preview is
    // refused here.
    std::vector<fs::path> outputs = {cmd.out, corvel_core::pipeline::part_path(cmd.out)};
    if (cmd.preview) outputs.push_back(with_extension(cmd.out, "preview.png"));
    std::vector<fs::path> all = corvel_core::jobs::job_inputs(layout);
    all.push_back(cmd.input);
    corvel_core::jobs::refuse_replacing(outputs, all);
  }
  const auto result = eng.rip_job_to_file(layout, cmd.out, std::nullopt, progress, cancel);
  print_summary(result);
  if (cmd.preview) {
    const auto& printer = eng.printer();
    corvel_core::view::ViewOptions opt;
    opt.max_side_px = 1600;
    opt.level_weights = printer.drops.level_strength;
    opt.background = {200, 200, 200};
    opt.mirror = printer.output.mirror;
    // The preview is drawn from the PRN just written, so it has to follow the RIP.
    const auto r = corvel_core::view::render(cmd.out, printer.channels, opt);
    const fs::path png = with_extension(cmd.out, "preview.png");
    save_png(png, r.composite.width, r.composite.height, 3, r.composite.pixels);
    fmt::print("preview {}\n", vask_product::text::utf8_lossy(png.native()));
  }
}
}  // namespace

// Soft-proofs from the layout without making a PRN. Single artwork is shown at its natural size,
// untrimmed.
void preview(const Preview& cmd) {
  const corvel_core::pipeline::Engine eng = engine(cmd.config);
  const auto layout = load_or_single(eng, cmd.input, std::nullopt, false);
  {
    std::vector<fs::path> all = corvel_core::jobs::job_inputs(layout);
    // Adds the layout file itself, so a proof can replace neither it nor the artwork it places.
    all.push_back(cmd.input);
    corvel_core::jobs::refuse_replacing(std::span(&cmd.out, 1), all);
  }
  corvel_core::proof::ProofOptions opt;
  opt.dpi = cmd.dpi;
  opt.max_side_px = 4000;
  opt.background = parse_hex_rgb(cmd.background);
  opt.white_mask = cmd.white_mask;
  const auto img = corvel_core::proof::proof_layout(eng, layout, opt);
  if (!is_png(cmd.out)) throw Error::format("writing {}: only PNG images (.png) are written", vask_product::text::utf8_lossy(cmd.out.native()));
  save_png(cmd.out, img.width, img.height, 3, img.rgb);
  fmt::print("wrote {} ({}x{})\n", vask_product::text::utf8_lossy(cmd.out.native()), img.width, img.height);
}

}  // namespace corvel
