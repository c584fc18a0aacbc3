// vask/ui/prefs/agent_facts.hpp: what a host with an agent channel tells the Agents page.
//
//   AgentEvent   one line of recent activity: three texts and a status tone (0 neutral,
//                1 warning, 2 error, 3 success)
//   AgentFacts   whether and where the channel listens or why it couldn't start, its token
//                file and server, why agents' commands wait, a note, and the connections
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vask_ui::prefs {

struct AgentEvent {
  std::string first, second, third;
  uint8_t tone = 0;
};

struct AgentFacts {
  std::vector<AgentEvent> recent;
  std::optional<std::string> listening;
  std::optional<std::string> start_error;
  std::optional<std::string> token_file;
  std::optional<std::string> mcp_server;
  std::optional<std::string> waiting;
  std::optional<std::string> note;
  uint64_t connections = 0;
};

}  // namespace vask_ui::prefs
