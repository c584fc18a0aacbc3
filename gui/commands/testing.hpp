// gui/commands/testing.hpp: what the command tests share (header-only).
//
//   lines_of        the non-empty lines of a file (a job log's entries and updates)
//   CommandsOnApp   an App on the Cut workspace's data home (printer, film, cutters), run
//                   through the registry as a script (`refusal`) or the window (`window`);
//                   `reason` is what menus and the search grey a command out with
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "gui/app/cut_testing.hpp"
#include "gui/commands/catalogue.hpp"
#include "vask/toolkit/testing/harness.hpp"

namespace corvel_gui::app::testing {

inline size_t lines_of(const std::filesystem::path& p) {
  std::ifstream f(p);
  size_t n = 0;
  for (std::string line; std::getline(f, line);) n += !line.empty();
  return n;
}

class CommandsOnApp : public CutWorkspace {
 protected:
  using Caller = vask_commands::registry::Caller;

  void SetUp() override {
    CutWorkspace::SetUp();
    start(h_.ctx());
  }
  App& app() { return *app_; }

  vask_commands::registry::Outcome run(std::string_view id, const vask_base::Node& params = vask_base::Node::table(),
                                       Caller caller = Caller::Window) {
    return commands::REGISTRY().run_inner(app(), id, params, caller, false);
  }
  // The refusal or failure text; empty for a reply.
  std::string refusal(std::string_view id, const vask_base::Node& params = vask_base::Node::table(),
                      Caller caller = Caller::Agent) {
    auto out = run(id, params, caller);
    return out.ok() ? std::string() : out.error().text();
  }
  std::string window(std::string_view id, const vask_base::Node& params = vask_base::Node::table()) {
    return refusal(id, params, Caller::Window);
  }
  // The command's row as the menus, the search and the Shortcuts page see it now.
  vask_commands::registry::Row row(std::string_view id) {
    for (auto& r : commands::REGISTRY().rows(app(), app().keymap))
      if (r.id == id) return r;
    ADD_FAILURE() << "no row " << id;
    return {};
  }
  std::optional<std::string> reason(std::string_view id) { return row(id).reason; }

  vask_toolkit::testing::Harness h_{{400, 300}};
};

}  // namespace corvel_gui::app::testing
