// The Updates page: its own section (the running version, where the updater stands, and the
// button that asks the application for a check), then its generated fields.
#include <string>

#include "vask/ui/actions.hpp"
#include "vask/ui/layout.hpp"
#include "vask/ui/prefs_pages/pages.hpp"
#include "vask/ui/registry.hpp"
#include "vask/ui/sections.hpp"
#include "vask/ui/update_facts.hpp"

namespace vask_ui::prefs_pages {

namespace tk = vask_toolkit;
using tk::Ui;

namespace {

void this_version(Ui& ui, prefs::Cx& cx, const sheets::UpdateFacts& facts) {
  const std::string_view product = cx.host.words.product;
  prefs::section(ui, cx, "This version", std::nullopt, [&](Ui& in) {
    layout::value_row(in, "Version", std::string(product) + " " + facts.current_version);
    layout::value_row(in, "Updates", facts.line(product));
    if (facts.check_error) sections::status_line(in, *facts.check_error, sections::StatusTone::Warning);
    const tk::Response r = layout::row(in, "", [&](Ui& control) {
      return control.scope([&](Ui& b) {
        // No second check while one runs: the facts say when it has ended.
        b.set_enabled(!facts.checking);
        return actions::button(b, "Check for updates now", actions::ButtonKind::Small);
      });
    });
    registry::publish_both("prefs:check_updates", r.rect);
    if (r.clicked() && !facts.checking) cx.action = prefs::PageAction::CheckUpdates;
  });
}

}  // namespace

void updates(Ui& ui, prefs::Cx& cx) {
  if (cx.whole() && cx.host.updates) this_version(ui, cx, *cx.host.updates);
  prefs::generated(ui, cx, "updates");
}

}  // namespace vask_ui::prefs_pages
