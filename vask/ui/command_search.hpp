// vask/ui/command_search.hpp: the command search palette.
//
//   CommandSearch    the caller's record: the query, the recently run ids (most recent first,
//                    12 at most), a footer notice, the selected row, the frame it opened in
//                    and the open and focus flags. To open it the caller sets `open` and
//                    `focus_query`, empties `query`, sets `selected` 0, `notice` none and
//                    `opened_frame` unset
//   command_search   one frame of the palette over the rows offered in search, ranked against
//                    the query: the chosen command's id (borrowed from its row) with empty
//                    arguments, or none. Up, Down, Return and Escape without modifiers belong
//                    to it while it is open; a press outside it in a later frame closes it
//   field, results, footer   its query row, its result rows and its footer band
//
// A row that can't run now is never returned: choosing it puts "<label> can't run now:
// <reason>" in the footer. Names: "command_search:window", ":field", ":footer", ":" + id for a
// row and ":persons_own:" + id for a row's "Only you" mark.
#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/toolkit/ui.hpp"

namespace vask_commands::registry {
struct Row;
}

namespace vask_ui::command_search {

inline constexpr uint64_t kUnset = std::numeric_limits<uint64_t>::max();
inline constexpr size_t kMaxResults = 60;
inline constexpr size_t kMaxRecent = 12;
inline constexpr size_t kMaxQueryChars = 200;

struct CommandSearch {
  std::string query;
  std::vector<std::string> recent;
  std::optional<std::string> notice;
  size_t selected = 0;
  uint64_t opened_frame = kUnset;
  bool open = false;
  bool focus_query = false;

  // Moves `id` to the front of `recent`, once, dropping what falls past the twelfth.
  void used(std::string_view id);
};

struct Chosen {
  std::string_view id;
  vask_base::Node args;  // always an empty object
};

std::optional<Chosen> command_search(vask_toolkit::Context& ctx, CommandSearch& search,
                                     std::span<const vask_commands::registry::Row> rows, bool words);

// The identifier of the palette's area and surface; the query field's is this with "field".
vask_toolkit::Id palette_id();

void field(vask_toolkit::Ui& ui, CommandSearch& search);
std::optional<size_t> results(vask_toolkit::Ui& ui, CommandSearch& search,
                              std::span<const vask_commands::registry::Row* const> rows, bool moved_by_keys,
                              bool pointer_moved, bool words);
void footer(vask_toolkit::Ui& ui, const CommandSearch& search, size_t count);

// Where the first occurrence of `query` (trimmed and lower-cased) lies in `label`, comparing
// the label lower-cased character by character: byte offsets of its start and end.
struct Match {
  size_t begin = 0, end = 0;
  friend bool operator==(const Match&, const Match&) = default;
};
std::optional<Match> first_match(std::string_view label, std::string_view query);

}  // namespace vask_ui::command_search
