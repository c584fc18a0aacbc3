// gui/workflow/setup.hpp: a scripted run set up from the environment.
//
//   read_script  CORVEL_GUI_SCRIPT as lines: "@path" reads that file, ";" breaks lines,
//                "wait 20" goes first; the run's name and its report file
//   from_env     the running workflow, or none without a script; a script that can't be
//                read or parsed prints "driver: FAIL …" and ends the process with status 3
// The application's own step words are steps.hpp's.
#pragma once

#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "gui/app/choices.hpp"
#include "vask/workflow/app.hpp"
#include "vask/workflow/script.hpp"

namespace vask_toolkit {
class Context;
}
namespace vask_workflow {
class Platform;
namespace driver {
class Workflow;
}
}  // namespace vask_workflow

namespace corvel_gui::workflow {

struct Script {
  std::vector<vask_workflow::script::Line> lines;
  std::string name;
  std::filesystem::path report;
};

struct NoScript {};
// The script, no script, or the text after "driver: FAIL ".
using ScriptRead = std::variant<Script, NoScript, std::string>;

ScriptRead read_script(const app::Env& env, vask_workflow::App* parser);

std::unique_ptr<vask_workflow::driver::Workflow> from_env(vask_toolkit::Context& ctx, const app::Env& env,
                                                          vask_workflow::App& app, vask_workflow::Platform& platform);

}  // namespace corvel_gui::workflow
