// vask/ui/tabs.hpp: the document tab strip of the app bar.
//
//   DocTab     one open document: name, optional progress (0..1), hover text, edited
//   TabStrip   the caller's list, its active index, the tabs' context menu and whether a
//              new-tab button shows
//   TabAction  at most one per frame: select, close, new, move (from, to), a context command
//   TabWords   replacement words, read from the temporary data under "vask_tab_words"
//   tab_strip  lays out and draws the strip in a rectangle and returns the frame's action
//
//   tab_widths       natural widths, squeezed equal widths or 90-point tabs behind "More"
//   elide_middle     the name cut in the middle: one more character kept at the start for an
//                    odd count, no spaces beside the "…"
//   parse_more_command  "tab:new" → New, "tab:" + decimal → Select when it names a tab
//
// The strip keeps no documents: the caller applies the action. A drag in progress is kept
// under the region's id with "vask_tab_drag".
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "vask/toolkit/ui.hpp"
#include "vask/ui/menu.hpp"

namespace vask_ui::tabs {

struct DocTab {
  std::string name;
  std::optional<float> progress;
  std::optional<std::string> hover_text;
  bool edited = false;
};

struct TabStrip {
  std::vector<DocTab> tabs;
  size_t active = 0;
  std::optional<std::vector<menu::Item>> context_items;
  bool new_button = false;
};

struct Select {
  size_t index = 0;
  friend bool operator==(const Select&, const Select&) = default;
};
struct Close {
  size_t index = 0;
  friend bool operator==(const Close&, const Close&) = default;
};
struct New {
  friend bool operator==(const New&, const New&) = default;
};
struct Move {
  size_t from = 0, to = 0;
  friend bool operator==(const Move&, const Move&) = default;
};
struct Command {
  std::string command;
  size_t index = 0;
  friend bool operator==(const Command&, const Command&) = default;
};
using TabAction = std::variant<Select, Close, New, Move, Command>;

struct TabWords {
  std::optional<std::string> open_documents, new_tab, more_tabs, working;
};
vask_toolkit::Id words_id();
vask_toolkit::Id close_key_id();

struct Widths {
  std::vector<float> widths;  // of the visible tabs, in order
  size_t first = 0;           // index of the first visible tab
  bool overflow = false;
};
// `name_widths` are the names laid out in the active tab's font.
Widths tab_widths(const std::vector<float>& name_widths, const std::vector<bool>& has_progress, size_t active,
                  float width, bool new_button);

std::string elide_middle(vask_toolkit::Ui& ui, std::string_view name, const vask_toolkit::FontId& font,
                           float max_width);

std::optional<TabAction> parse_more_command(std::string_view command, size_t tab_count);

// The tab's accessible label: name, edited form, working form.
std::string tab_label(vask_toolkit::Context& ctx, const DocTab& tab);

std::optional<TabAction> tab_strip(vask_toolkit::Ui& ui, const vask_toolkit::Rect& rect, const TabStrip& strip);

}  // namespace vask_ui::tabs
