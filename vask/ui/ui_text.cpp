/*
 * Holds the interface's English texts in one sorted table and fills in their placeholders. The two
 * steps are separate: tr_by_id finds the text for an id, and interpolate replaces each {name} in a
 * template with the value paired to it. Neither reports a failure: an unknown id comes back as
 * itself, and an unknown placeholder stays in the text as written.
 */
#include "vask/ui/ui_text.hpp"

#include <algorithm>
#include <array>

namespace vask_ui::ui_text {
namespace {

// Sorted by id in byte order: the lookup bisects it.
constexpr std::array<Entry, 89> kEntries{{
    {"commands.persons_own", "Only you"},
    {"commands.persons_own_help",
     "Only you run this: it works a machine, or sends work to a printer or cutter. An agent never runs it by "
     "itself."},
    {"prefs.count_commands", "{count} commands"},
    {"prefs.no_match", "No setting matches \u201c{query}\u201d."},
    {"prefs.restore_page_defaults", "Restore page defaults"},
    {"prefs.restore_page_defaults_hint", "Puts this page's settings back as they were when the app was new."},
    {"prefs.search", "Search preferences"},
    {"prefs.title", "Preferences"},
    {"report.attach", "What to send"},
    {"report.description", "What happened"},
    {"report.kind", "Kind"},
    {"report.send_github", "Open a GitHub issue"},
    {"report.send_mail", "Open an email"},
    {"report.title", "Report a problem"},
    {"report.title_field", "Title"},
    {"search.commands", "Search commands"},
    {"search.keys", "{count} commands \u00b7 Up and Down choose \u00b7 Return runs \u00b7 Esc closes"},
    {"search.keys_one", "{count} command \u00b7 Up and Down choose \u00b7 Return runs \u00b7 Esc closes"},
    {"search.no_match", "No command matches \u201c{query}\u201d."},
    {"shortcuts.add", "Add a key to {command}"},
    {"shortcuts.cancel", "Keep it"},
    {"shortcuts.clear", "Take {command}'s keys away"},
    {"shortcuts.conflict", "{key} runs {commands}. Give one of them another key."},
    {"shortcuts.empty", "This app has no commands to give keys to yet."},
    {"shortcuts.filter", "Filter commands or keys"},
    {"shortcuts.kept", "{key} stays with {command}, whatever else is held with it."},
    {"shortcuts.locked", "Always this key"},
    {"shortcuts.no_match", "No command or key matches \u201c{query}\u201d."},
    {"shortcuts.none", "No key"},
    {"shortcuts.press", "Press a key\u2026 (Esc to stop)"},
    {"shortcuts.reset", "Put {command}'s keys back"},
    {"shortcuts.take_over", "Use it here"},
    {"shortcuts.taken", "{key} runs {command} now. Use it here instead?"},
    {"ui.apply", "Apply"},
    {"ui.blue", "Blue"},
    {"ui.cancel", "Cancel"},
    {"ui.close", "Close"},
    {"ui.close_named", "Close {name}"},
    {"ui.collapse", "Collapse"},
    {"ui.copy", "Copy"},
    {"ui.cut", "Cut"},
    {"ui.discord", "Discord"},
    {"ui.dismiss", "Dismiss"},
    {"ui.donate", "Donate"},
    {"ui.drag_to_move", "Drag to move {name}"},
    {"ui.edited", "{name}, edited"},
    {"ui.error", "Error"},
    {"ui.expand", "Expand"},
    {"ui.green", "Green"},
    {"ui.help", "Help"},
    {"ui.hex_colour", "Hex colour"},
    {"ui.hex_named", "{name} hex code"},
    {"ui.hide", "Hide {name}"},
    {"ui.hide_named", "Hide {name}"},
    {"ui.history", "History"},
    {"ui.history_back", "Step back"},
    {"ui.history_first", "First step"},
    {"ui.history_forward", "Step forward"},
    {"ui.history_last", "Last step"},
    {"ui.hue", "Hue"},
    {"ui.lock", "Lock {name}"},
    {"ui.menu", "Menu"},
    {"ui.mixed", "Mixed"},
    {"ui.more_items", "More"},
    {"ui.more_options", "{label} options"},
    {"ui.more_tabs", "{count} more"},
    {"ui.more_tabs_named", "{count} more documents"},
    {"ui.needle", "Needle {n}"},
    {"ui.new_tab", "New"},
    {"ui.ok", "OK"},
    {"ui.open_documents", "Open documents"},
    {"ui.paste", "Paste"},
    {"ui.progress", "{name}, {percent} percent"},
    {"ui.red", "Red"},
    {"ui.report_problem", "Report a problem"},
    {"ui.reset_to_default", "Back to the default, {value}"},
    {"ui.saturation_brightness", "Saturation and brightness"},
    {"ui.search", "Search"},
    {"ui.select_all", "Select All"},
    {"ui.settings", "Settings"},
    {"ui.show", "Show {name}"},
    {"ui.unlock", "Unlock {name}"},
    {"ui.unreadable_number",
     "Couldn't read \u201c{text}\u201d. Type a number, like 3.5, 1/8in, 2*1.6 or +0.2."},
    {"ui.warning", "Warning"},
    {"ui.window_maximize", "Maximize"},
    {"ui.window_minimize", "Minimize"},
    {"ui.window_move", "Move the window"},
    {"ui.window_restore", "Restore"},
    {"ui.working", "{name}, working {percent} percent"},
}};

}  // namespace

// A view of the static table, in id order; it stays valid for the whole run and copies nothing.
std::span<const Entry> entries() { return kEntries; }

// On a miss the returned view is the caller's own `id`, so it is good only as long as the
// characters behind that id. A caller that keeps the result must not pass an id from a temporary
// string.
std::string_view tr_by_id(std::string_view id) {
  // string_view compares as unsigned bytes (char_traits<char>::compare is memcmp-like).
  auto it = std::lower_bound(kEntries.begin(), kEntries.end(), id,
                             [](const Entry& e, std::string_view key) { return e.id < key; });
  // The bisection gives the first id not less than the key, which need not be equal: "ui.clos"
  // lands on "ui.close", and an id after the last entry lands on the end.
  if (it != kEntries.end() && it->id == id) return it->text;
  return id;
}

// One pass from left to right. For "{count} more" with count paired to "3", the braces are at 0
// and 6, "3" is appended, and the search goes on at 7, where no brace is left and " more" is
// copied. Names must match to the letter, spaces included.
std::string interpolate(std::string_view templ, std::span<const Pair> pairs) {
  std::string out;
  // Only a starting size: values longer than their placeholders make the string grow.
  out.reserve(templ.size());
  size_t pos = 0;
  while (true) {
    const size_t open = templ.find('{', pos);
    if (open == std::string_view::npos) {
      // Also right when the template ends in a placeholder: pos then equals the size, and substr
      // gives an empty view there instead of throwing.
      out.append(templ.substr(pos));
      return out;
    }
    out.append(templ.substr(pos, open - pos));
    // The first closing brace ends the name, so placeholders don't nest: in "{a{b}" the name is
    // "a{b".
    const size_t close = templ.find('}', open + 1);
    if (close == std::string_view::npos) {
      // An opening brace that is never closed is plain text, and so is everything after it.
      out.append(templ.substr(open));
      return out;
    }
    const std::string_view name = templ.substr(open + 1, close - open - 1);
    // If a name is paired twice, the first pair counts.
    auto hit = std::find_if(pairs.begin(), pairs.end(), [&](const Pair& p) { return p.first == name; });
    if (hit != pairs.end()) {
      out.append(hit->second);
    } else {
      // Copied with its braces, so a name without a value stays visible in the result instead of
      // leaving a gap.
      out.append(templ.substr(open, close - open + 1));
    }
    // Moves on in the template, not in the output, so an inserted value is never searched for
    // placeholders. "Hide {name}" with the name "{count}" gives "Hide {count}", even if count has
    // a value too.
    pos = close + 1;
  }
}

}  // namespace vask_ui::ui_text
