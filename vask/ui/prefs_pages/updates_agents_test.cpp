/*
 * Draws the Updates and Agents pages outside the application and checks what they show and what
 * they ask for. Each fixture owns its facts, points the host at them, and draws through its page()
 * call. A test changes the facts, draws again, then looks in two places: the registry, for names
 * the last frame published, and the frame's tree, for labels and enabled state. The expectations
 * of absence count on names from earlier frames being gone.
 */
#include <gtest/gtest.h>

#include "vask/theme/toolkit/pair.hpp"
#include "vask/ui/actions.hpp"
#include "vask/ui/kit_test_util.hpp"
#include "vask/ui/prefs/agent_facts.hpp"
#include "vask/ui/prefs/prefs_test_util.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/update_facts.hpp"

namespace vask_ui::prefs_pages {
namespace {

namespace tk = vask_toolkit;
namespace pk = vask_product::prefs;
using prefs::Cx;
using prefs::PageAction;
using prefs::testing::Direct;
using prefs::testing::enabled;
using prefs::testing::field;
using prefs::testing::node;
using vask_ui::testing::latest_rect;

// The colour a text was painted in, when it was.
std::optional<tk::Color> ink_of(const std::vector<tk::ClippedShape>& shapes, std::string_view text) {
  for (const auto& t : vask_ui::testing::shapes_of<tk::shape::Text>(shapes))
    if (t.galley && !t.galley->job.sections.empty() && t.galley->job.sections[0].text == text)
      return t.galley->job.sections[0].format.color;
  return std::nullopt;
}

// The application's Updates page: the shared schema less its channel field.
struct UpdatesPage : Direct {
  // The host keeps a pointer to this member, so a copied page would still draw from the original's
  // facts.
  sheets::UpdateFacts facts;
  // What the page left in cx.action at the last draw: either the earlier action untouched or the
  // page's own request.
  std::optional<PageAction> action;
  std::optional<PageAction> earlier;  // set before the page draws
  UpdatesPage() {
    schema = pk::shared({"a", "b", "c"});
    schema.remove_field("updates.channel");
    // Taken after the field is removed, so the values match the schema that the page is generated
    // from.
    values = schema.defaults();
    facts.current_version = "0.3.0";
    host.updates = &facts;
  }
  // Without hits the page is drawn whole; a list of keys narrows it to those fields, and an empty
  // list with matched set draws it whole again.
  tk::testing::FrameResult page(std::optional<std::vector<std::string>> hits = std::nullopt, bool matched = false) {
    return frame([this, hits, matched](tk::Ui& ui, Cx& cx) {
      cx.begin_page("updates");
      cx.hits = hits;
      cx.page_matched = matched;
      // Put back on every draw, so an action left by one frame can't pass for the next frame's.
      cx.action = earlier;
      prefs_pages::draw(ui, cx, "updates");
      action = cx.action;
    });
  }
};

constexpr std::string_view kUpdateKeys[] = {"updates.auto_check", "updates.auto_download", "updates.install_on_quit"};

TEST(UpdatesPage, ThisVersionTellsTheVersionAndTheUpdaterLine) {
  UpdatesPage p;
  auto f = p.page();
  EXPECT_TRUE(latest_rect("dialog:section:This version"));
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "Tavelon 0.3.0"));
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "Not checked yet."));
  EXPECT_TRUE(latest_rect("dialog:label:Version"));
  EXPECT_TRUE(latest_rect("dialog:label:Updates"));
  EXPECT_TRUE(enabled(f.tree(), "Check for updates now"));
  for (std::string_view k : kUpdateKeys) EXPECT_TRUE(latest_rect("prefs:field:" + std::string(k))) << k;
  EXPECT_FALSE(latest_rect("prefs:field:updates.channel"));
  // The section comes before the generated fields.
  EXPECT_LT(latest_rect("prefs:check_updates")->max.y, latest_rect("prefs:field:updates.auto_check")->min.y);

  p.facts.state.is = sheets::UpdateState::UpToDate{};
  f = p.page();
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "Up to date: 0.3.0 is the newest."));
}

TEST(UpdatesPage, ANoteIsAWarningLine) {
  UpdatesPage p;
  p.page();
  EXPECT_FALSE(latest_rect("dialog:status:The feed was unreachable."));
  p.facts.check_error = "The feed was unreachable.";
  // The state is set along with the note, since the Updates row takes its words from facts.line
  // and the warning comes from check_error.
  p.facts.state.is = sheets::UpdateState::Failed{"The feed was unreachable."};
  p.page();
  ASSERT_TRUE(latest_rect("dialog:status:The feed was unreachable."));
  const vask_theme::Tokens t = vask_theme::Tokens::current();
  // The same ink as the Warning case of sections::status_line, so the test follows the theme in
  // force and not a fixed colour.
  const tk::Color warning = vask_theme::to_toolkit(actions::tone_ink(t, t.warning));
  EXPECT_EQ(ink_of(p.shapes, "The feed was unreachable."), warning);
}

TEST(UpdatesPage, TheButtonAsksForACheckReplacingAnEarlierActionAndWaitsWhileOneRuns) {
  UpdatesPage p;
  p.earlier = PageAction::ImportTheme;
  p.page();
  const auto at = registry::latest_handle("prefs:check_updates");
  ASSERT_TRUE(at);
  p.page();
  EXPECT_EQ(p.action, PageAction::ImportTheme);
  // The click is only seen by the next frame, where the page overwrites ImportTheme with
  // CheckUpdates.
  p.h.click_at(*at);
  p.page();
  EXPECT_EQ(p.action, PageAction::CheckUpdates);

  // The checking flag disables the button, while the state gives the words of the Updates row, so
  // both are set here.
  p.facts.checking = true;
  p.facts.state.is = sheets::UpdateState::Checking{};
  auto f = p.page();
  EXPECT_FALSE(enabled(f.tree(), "Check for updates now"));
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "Checking for updates\u2026"));
  // A disabled button still publishes its handle, so the click lands on it; the action stays
  // ImportTheme, which page() put in before the draw.
  p.h.click_at(*registry::latest_handle("prefs:check_updates"));
  p.page();
  EXPECT_EQ(p.action, PageAction::ImportTheme);
}

TEST(UpdatesPage, WithoutFactsOrMatchedOnlyThroughAFieldOnlyFieldsShow) {
  UpdatesPage p;
  // The section is drawn only with facts and a whole page; here the facts go, further down the
  // wholeness.
  p.host.updates = nullptr;
  p.page();
  EXPECT_FALSE(latest_rect("dialog:section:This version"));
  EXPECT_FALSE(latest_rect("prefs:check_updates"));
  for (std::string_view k : kUpdateKeys) EXPECT_TRUE(latest_rect("prefs:field:" + std::string(k))) << k;

  p.host.updates = &p.facts;
  p.page(std::vector<std::string>{"updates.install_on_quit"});
  EXPECT_FALSE(latest_rect("dialog:section:This version"));
  EXPECT_TRUE(latest_rect("prefs:field:updates.install_on_quit"));
  EXPECT_FALSE(latest_rect("prefs:field:updates.auto_check"));
  EXPECT_FALSE(latest_rect("prefs:field:updates.auto_download"));
  // The page matched by itself: all of it.
  p.page(std::vector<std::string>{}, true);
  EXPECT_TRUE(latest_rect("dialog:section:This version"));
  EXPECT_TRUE(latest_rect("prefs:field:updates.auto_check"));
}

// Adds its own agents page and field, because the shared schema has none; the defaults are taken
// after that so that agents.allow has a value.
struct AgentsPage : Direct {
  prefs::AgentFacts facts;
  AgentsPage() {
    schema.add_page({"agents", "Agents", "agent", "Automation that reaches this app.", {}, pk::Group::Extend});
    schema.add_field(field("agents.allow", "Let agents connect", "Channel", pk::kind::Bool{}, true));
    values = schema.defaults();
    host.agents = &facts;
  }
  tk::testing::FrameResult page(std::optional<std::vector<std::string>> hits = std::nullopt) {
    return frame([hits](tk::Ui& ui, Cx& cx) {
      cx.begin_page("agents");
      cx.hits = hits;
      prefs_pages::draw(ui, cx, "agents");
    });
  }
};

TEST(AgentsPage, TheChannelLineByWhatTheFactsSay) {
  struct Case {
    std::optional<std::string> listening, start_error, waiting;
    std::string line;
    bool connections, waiting_line;
  };
  // The order of weight: a listening address beats a start error, and a start error beats being
  // off. The waiting line shows only while listening, so the last two rows set waiting and expect
  // nothing of it.
  const Case cases[] = {
      {"127.0.0.1:4100", std::nullopt, std::nullopt, "Listening on 127.0.0.1:4100, for this computer only.", true, false},
      {"127.0.0.1:4100", "taken", "a sheet is open", "Listening on 127.0.0.1:4100, for this computer only.", true, true},
      {std::nullopt, "the port is taken", "a sheet is open", "The channel couldn't start: the port is taken", false,
       false},
      {std::nullopt, std::nullopt, "a sheet is open", "Off: nothing can connect.", false, false},
  };
  for (const Case& c : cases) {
    AgentsPage p;
    p.facts.listening = c.listening;
    p.facts.start_error = c.start_error;
    p.facts.waiting = c.waiting;
    // Set in each case, so a missing Connections row tells of the channel and not of a zero.
    p.facts.connections = 3;
    p.facts.token_file = "/home/u/.tavelon/token";
    auto f = p.page();
    EXPECT_TRUE(latest_rect("dialog:status:" + c.line)) << c.line;
    EXPECT_EQ(bool(latest_rect("dialog:status:Agents' commands wait: a sheet is open. Reading goes on.")), c.waiting_line)
        << c.line;
    EXPECT_EQ(bool(latest_rect("dialog:label:Connections")), c.connections) << c.line;
    if (c.connections) { EXPECT_TRUE(node(f.tree(), tk::Role::Label, "3")); }
    EXPECT_TRUE(node(f.tree(), tk::Role::Label, "/home/u/.tavelon/token")) << c.line;
    EXPECT_FALSE(latest_rect("dialog:label:MCP server"));
  }
}

TEST(AgentsPage, TheNoteAndTheDefaultSentence) {
  AgentsPage p;
  auto f = p.page();
  EXPECT_TRUE(node(f.tree(), tk::Role::Label,
                   "An agent needs the token, which only your user account can read. Anything that works a machine or "
                   "sends work out asks you in Tavelon's window first, and runs only if you allow it."));
  p.facts.note = "Ask your admin.";
  p.facts.mcp_server = "tavelon-mcp";
  f = p.page();
  EXPECT_TRUE(
      node(f.tree(), tk::Role::Label, "An agent needs the token, which only your user account can read. Ask your admin."));
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "tavelon-mcp"));
}

TEST(AgentsPage, RecentActivityShowsTwentyAtMost) {
  AgentsPage p;
  auto f = p.page();
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "Nothing yet."));
  // A search with rfind at position 0 tests the prefix: it gives 0 only when the label starts with
  // these words.
  for (const auto& [id, n] : f.tree().nodes)
    EXPECT_NE(n.label.rfind("Recent activity, ", 0), 0u) << "no summary: " << n.label;

  for (int i = 0; i < 25; ++i)
    p.facts.recent.push_back({"12:0" + std::to_string(i), "agent", "ran job " + std::to_string(i), uint8_t(i % 4)});
  f = p.page();
  EXPECT_FALSE(node(f.tree(), tk::Role::Label, "Nothing yet."));
  int lines = 0;
  // Counts the entries by their published names: entry 7 is looked up as 12:07, two spaces, then
  // agent: ran job 7.
  for (int i = 0; i < 25; ++i)
    lines += bool(latest_rect("dialog:status:12:0" + std::to_string(i) + "  agent: ran job " + std::to_string(i)));
  EXPECT_EQ(lines, 20);
  // Job 19 is the last of the first twenty pushed.
  EXPECT_TRUE(latest_rect("dialog:status:12:019  agent: ran job 19"));
  bool summary = false;
  for (const auto& [id, n] : f.tree().nodes) summary |= n.label == "Recent activity, 20";
  EXPECT_TRUE(summary);
}

TEST(AgentsPage, GeneratedFieldsComeFirstAndTheSectionsNeedTheWholePage) {
  AgentsPage p;
  p.page();
  const auto allow = latest_rect("prefs:field:agents.allow");
  const auto connection = latest_rect("dialog:section:Connection");
  // Both are dereferenced next, and a failed EXPECT would go on to do that with an empty optional.
  ASSERT_TRUE(allow && connection);
  EXPECT_LT(allow->max.y, connection->min.y);
  EXPECT_TRUE(latest_rect("dialog:section:Recent activity"));

  p.page(std::vector<std::string>{"agents.allow"});
  EXPECT_TRUE(latest_rect("prefs:field:agents.allow"));
  EXPECT_FALSE(latest_rect("dialog:section:Connection"));
  EXPECT_FALSE(latest_rect("dialog:section:Recent activity"));

  // Without facts the page says so, and nothing more.
  p.host.agents = nullptr;
  auto f = p.page();
  EXPECT_TRUE(node(f.tree(), tk::Role::Label, "Nothing to show yet."));
  EXPECT_TRUE(latest_rect("dialog:section:Connection"));
  EXPECT_FALSE(latest_rect("dialog:section:Recent activity"));
}

TEST(AgentsPage, TheSharedSchemaListsNoAgentsPage) {
  // Checked through the list of shown pages and by id, so a page that was merely hidden would fail
  // the second check.
  const pk::Schema schema = pk::shared({"a", "b", "c"});
  const prefs::PrefsHost host{.schema = schema};
  for (const pk::Page* page : prefs::shown_pages(host)) EXPECT_NE(page->id, "agents");
  EXPECT_FALSE(schema.page("agents"));
}

}  // namespace
}  // namespace vask_ui::prefs_pages
