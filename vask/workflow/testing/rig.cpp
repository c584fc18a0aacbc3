/*
 * Runs a script on a toolkit context whose clock moves only when a frame runs. The constructor
 * parses the script, throwing its message if it is bad, and builds the workflow; each frame then
 * lets the workflow add input before the context consumes it.
 */
#include "vask/workflow/testing/rig.hpp"

#include <fstream>
#include <sstream>
#include <unistd.h>

#include "vask/base/error.hpp"
#include "vask/workflow/script.hpp"

namespace vask_workflow::testing {

Rig::Rig(std::string_view text, double step) : dt(step) {
  // Process id and object address keep the reports of parallel test runs and of several rigs
  // apart.
  report = std::filesystem::temp_directory_path() /
           ("vask-workflow-" + std::to_string(::getpid()) + "-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + ".log");
  auto parsed = script::parse(text, &app);
  if (auto* e = std::get_if<std::string>(&parsed)) throw vask_base::Error(*e);
  auto cap = tree::TreeCapture::install(ctx);
  run = std::make_unique<driver::Workflow>("test.workflow", report, std::get<std::vector<script::Line>>(std::move(parsed)),
                                           "Tavelon", cap, platform, [this] { return clock; });
}

Rig::~Rig() {
  std::error_code ec;
  std::filesystem::remove(report, ec);
  std::filesystem::remove(report.string() + ".fail.png", ec);
}

void Rig::frame() {
  vask_toolkit::RawInput in;
  in.time = clock;
  in.events = std::move(real);
  real.clear();
  run->drive(ctx, in, app);
  // Copied now, because the input is moved into the context below.
  sent.push_back(in.events);
  modifiers.push_back(in.modifiers);
  ctx.run(std::move(in), [this](vask_toolkit::Context& c) {
    if (ui) c.show_root(ui);
  });
  clock += dt;
}

void Rig::until_done(double seconds) {
  const double end = clock + seconds;
  while (!run->finished() && clock < end) frame();
}

std::string Rig::report_text() const {
  std::ifstream in(report, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace vask_workflow::testing
