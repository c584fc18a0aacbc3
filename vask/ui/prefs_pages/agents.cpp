// The Agents page's own sections: the state of the local agent channel and its recent
// activity, for a host that has such a channel.
#include <algorithm>
#include <cmath>
#include <string>

#include "vask/theme/tokens.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/prefs/agent_facts.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/sections.hpp"

namespace vask_ui::prefs_pages {

namespace tk = vask_toolkit;
using tk::Ui;
using sections::StatusTone;

namespace {

// Rows are taken from the front of the list up to this limit, and the section's summary counts the
// rows drawn: 35 events give "20".
constexpr size_t kRecentShown = 20;

// Listening wins over a start error, so if both are set the error is not shown.
void connection(Ui& ui, const prefs::AgentFacts& f, std::string_view product) {
  if (f.listening)
    sections::status_line(ui, "Listening on " + *f.listening + ", for this computer only.", StatusTone::Success);
  else if (f.start_error)
    sections::status_line(ui, "The channel couldn't start: " + *f.start_error, StatusTone::Warning);
  else
    sections::status_line(ui, "Off: nothing can connect.", StatusTone::Plain);
  if (f.listening && f.waiting)
    sections::status_line(ui, "Agents' commands wait: " + *f.waiting + ". Reading goes on.", StatusTone::Warning);
  // The count depends on listening, but the two rows after it depend on their own values and can
  // appear while the channel is off.
  if (f.listening) layout::value_row(ui, "Connections", std::to_string(f.connections));
  if (f.token_file) layout::value_row(ui, "Token file", *f.token_file);
  if (f.mcp_server) layout::value_row(ui, "MCP server", *f.mcp_server);
  ui.add_space(layout::round32(vask_theme::Tokens::current().space[2]));
  // A host's note replaces this last part alone; the sentence about the token stays. The product
  // name is turned into a string because a string and a string_view cannot be added.
  const std::string tail =
      f.note ? *f.note
             : "Anything that works a machine or sends work out asks you in " + std::string(product) +
                   "'s window first, and runs only if you allow it.";
  dim(ui, "An agent needs the token, which only your user account can read. " + tail);
}

}  // namespace

void agents(Ui& ui, prefs::Cx& cx) {
  prefs::generated(ui, cx, "agents");
  // The generated part is drawn either way; the page's own sections need whole() to hold.
  if (!cx.whole()) return;
  const prefs::AgentFacts* facts = cx.host.agents;
  if (!facts) {
    prefs::section(ui, cx, "Connection", std::nullopt, [&](Ui& in) { dim(in, "Nothing to show yet."); });
    return;
  }
  prefs::section(ui, cx, "Connection", std::nullopt, [&](Ui& in) { connection(in, *facts, cx.host.words.product); });
  const size_t shown = std::min(facts->recent.size(), kRecentShown);
  const std::string count = std::to_string(shown);
  // The summary is a view into count, which therefore has to be a named string that lives until
  // the section is drawn.
  const std::optional<std::string_view> summary = shown ? std::optional<std::string_view>(count) : std::nullopt;
  prefs::section(ui, cx, "Recent activity", summary, [&](Ui& in) {
    if (shown == 0) {
      dim(in, "Nothing yet.");
      return;
    }
    for (size_t i = 0; i < shown; ++i) {
      const prefs::AgentEvent& e = facts->recent[i];
      sections::status_line(in, e.first + "  " + e.second + ": " + e.third, e.tone);
    }
  });
}

}  // namespace vask_ui::prefs_pages
