/*
 * Builds a scripted run from environment variables in two stages. read_script gathers the lines,
 * the run's name and the report path, and hands a failure back as text instead of acting on it.
 * from_env decides what each answer means: null without a script, the end of the process on a
 * failure, otherwise a workflow that owns the parsed lines.
 */
#include "gui/workflow/setup.hpp"

#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

#include "vask/base/file.hpp"
#include "vask/product/text.hpp"
#include "vask/workflow/driver.hpp"
#include "vask/workflow/tree.hpp"

namespace corvel_gui::workflow {

namespace fs = std::filesystem;

ScriptRead read_script(const app::Env& env, vask_workflow::App* parser) {
  const std::optional<std::string> value = env("CORVEL_GUI_SCRIPT");
  // A value that isn't valid UTF-8 counts as no script, not as an error.
  if (!value || !vask_product::text::valid_utf8(*value)) return NoScript{};
  std::string text;
  std::string name;
  if (value->starts_with('@')) {
    name = value->substr(1);
    try {
      text = vask_base::read_text(fs::path(name));
    } catch (const std::exception& e) {
      return fmt::format("{}: {}", name, e.what());
    }
  } else {
    text = *value;
    if (const auto shot = env("CORVEL_GUI_SCREENSHOT")) {
      // A screenshot at out/a.png names the run out/a.workflow, so its default report is
      // out/a.workflow.log.
      name = fs::path(*shot).replace_extension("workflow").string();
    } else {
      name = (fs::temp_directory_path() / "corvel-gui.workflow").string();
    }
  }
  if (!value->starts_with('@')) {
    // The inline form has no line breaks: a ';' outside quotes ends a step. A file's lines are
    // its steps, so a ';' there is text.
    bool quoted = false;
    // For example, click "a;b";tab cut becomes two lines, because the first ';' is inside quotes.
    for (char& c : text) {
      if (c == '"') quoted = !quoted;
      else if (c == ';' && !quoted) c = '\n';
    }
  }
  text.insert(0, "wait 20\n");
  auto parsed = vask_workflow::script::parse(text, parser);
  if (auto* error = std::get_if<std::string>(&parsed)) return *error;
  Script s;
  s.lines = std::get<0>(std::move(parsed));
  s.name = name;
  const auto log = env("CORVEL_WORKFLOW_LOG");
  s.report = log && !log->empty() ? fs::path(*log) : fs::path(name + ".log");
  return s;
}

std::unique_ptr<vask_workflow::driver::Workflow> from_env(vask_toolkit::Context& ctx, const app::Env& env,
                                                          vask_workflow::App& app, vask_workflow::Platform& platform) {
  ScriptRead read = read_script(env, &app);
  if (std::holds_alternative<NoScript>(read)) return nullptr;
  if (auto* error = std::get_if<std::string>(&read)) {
    fmt::print("driver: FAIL {}\n", *error);
    // _Exit doesn't flush stdio buffers, so without this the failure line could be lost.
    std::fflush(stdout);
    std::_Exit(3);
  }
  Script s = std::get<Script>(std::move(read));
  auto capture = vask_workflow::tree::TreeCapture::install(ctx);
  vask_workflow::RUNNING = true;
  return std::make_unique<vask_workflow::driver::Workflow>(s.name, s.report, std::move(s.lines), "Tavelon", capture,
                                                           platform);
}

}  // namespace corvel_gui::workflow
