// The page dispatch, the page items the built-in pages share, and the Privacy page.
#include "vask/ui/layout.hpp"
#include "vask/ui/prefs_pages/pages.hpp"

#include <cmath>
#include <string>

#include "vask/look/fonts.hpp"
#include "vask/theme/toolkit/pair.hpp"
#include "vask/ui/commands.hpp"
#include "vask/ui/prefs/text.hpp"
#include "vask/ui/registry.hpp"

namespace vask_ui::prefs_pages {

namespace tk = vask_toolkit;
using tk::Ui;
using vask_theme::to_toolkit;
using vask_theme::Tokens;

// Chooses by page name, and a name not listed here gets the fields generated from the schema. The
// shortcuts and privacy pages are held back here during a search; the others receive `cx`
// unconditionally.
void draw(Ui& ui, prefs::Cx& cx, std::string_view page) {
  if (page == "appearance") {
    appearance(ui, cx);
  } else if (page == "shortcuts") {
    if (cx.shows("shortcuts.keys")) shortcuts(ui, cx);
  } else if (page == "updates") {
    updates(ui, cx);
  } else if (page == "privacy") {
    // The page's text belongs to no setting of its own, so there is no key to ask `shows` about.
    if (cx.whole()) privacy(ui, cx);
  } else if (page == "agents") {
    agents(ui, cx);
  } else {
    prefs::generated(ui, cx, page);
  }
}

void item(Ui& ui, std::string_view label, std::string_view text) {
  const Tokens t = Tokens::current();
  // The scope keeps the tighter spacing between label and text from reaching the items that
  // follow.
  ui.scope([&](Ui& in) {
    in.spacing_mut().item_spacing.y = t.space[0];
    prefs::text_label(in, label, {t.size[6], vask_look::fonts::kSemibold}, to_toolkit(t.form_ink), true);
    dim(in, text);
  });
}

void dim(Ui& ui, std::string_view text) {
  const Tokens t = Tokens::current();
  prefs::text_label(ui, text, {t.size[6], vask_look::fonts::kProportional}, to_toolkit(t.form_dim), true);
}

// Several keys can share one rectangle, for a drawn part that stands for more than one setting.
// Keys the search leaves out are not published, so nothing can find them.
void publish_fields(const prefs::Cx& cx, std::span<const std::string_view> keys, const tk::Rect& rect) {
  for (std::string_view key : keys) {
    if (!cx.shows(key)) continue;
    registry::publish_both("prefs:field:" + std::string(key), rect);
  }
}

// The command goes into the published name, which keeps the marks of different commands apart.
tk::Response persons_own(Ui& ui, std::string_view command) {
  ui.add_space(layout::round32(Tokens::current().space[3]));
  const tk::Response r = commands::persons_own(ui);
  registry::publish_both("shortcuts:persons_own:" + std::string(command), r.rect);
  return r;
}

void privacy(Ui& ui, prefs::Cx& cx) {
  prefs::section(ui, cx, "What goes over the network", std::nullopt, [&](Ui& in) {
    // Both sentences follow the stored setting, so they have to change together: when on, "When it
    // opens and once a day:" pairs with "Turn them off on the Updates page."
    const bool on = cx.values.boolean("updates.auto_check");
    const std::string_view opening = on ? "When it opens and once a day:" : "Only when you ask (Check for Updates\u2026):";
    const std::string_view closing = on ? "Turn them off on the Updates page." : "Automatic checks are off.";
    item(in, "Update checks",
         std::string(opening) + " " + std::string(cx.host.words.product) +
             "'s version, your system and the update channel. " + std::string(closing));
    item(in, "Problem reports", "Only when you send one, from your own mail or browser, with just what you ticked.");
    in.add_space(layout::round32(Tokens::current().space[2]));
    dim(in, "Nothing else: no usage statistics, no tracking, and never your " + std::string(cx.host.words.work) + ".");
  });
}

}  // namespace vask_ui::prefs_pages
