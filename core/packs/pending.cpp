/*
 * Collects the tags of open calibration markers from TOML text and puts them in a fixed order.
 * pending_tags goes through the text line by line without a TOML parser and remembers the current
 * table header to build each key. pending_in_files takes just the tags from that map, joins them
 * over several files and sorts them by display_position; Pack::pending runs it on a pack's files
 * and then drops the verified tags.
 */
#include "core/packs/pending.hpp"

#include <algorithm>
#include <array>
#include <set>

#include "core/packs/overrides.hpp"
#include "core/packs/packs.hpp"
#include "vask/base/file.hpp"
#include "vask/base/utf8.hpp"

namespace corvel_core::packs {
namespace {

// The index of an entry is its sort rank. The size is written out, so it must change with the
// entries: a size too large would leave empty views at the end, and an empty tag would then match
// one.
constexpr std::array<std::string_view, 23> kDisplayOrder{"P13", "P1",  "P2",  "P4",  "P6",  "P3",  "P7",  "P10",
                                                         "P8",  "P9",  "P11", "P14", "P16", "P5",  "P12", "P15",
                                                         "R1",  "R2",  "R3",  "R5",  "R7",  "R6",  "R4"};

constexpr std::string_view kMarker = "PENDING_PRINTER(";

std::string_view trim(std::string_view s) { return vask_base::trim_white_space(s); }

std::string_view trim_brackets(std::string_view s) {
  while (!s.empty() && (s.front() == '[' || s.front() == ']')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == '[' || s.back() == ']')) s.remove_suffix(1);
  return s;
}

bool is_tag(std::string_view t) {
  // The length check must come first: all_of is true for an empty range, so a bare "P" would
  // otherwise pass as a tag.
  if (t.size() < 2 || (t[0] != 'P' && t[0] != 'R')) return false;
  return std::all_of(t.begin() + 1, t.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

size_t display_position(std::string_view tag) {
  for (size_t k = 0; k < kDisplayOrder.size(); ++k)
    if (kDisplayOrder[k] == tag) return k;
  return kDisplayOrder.size();
}

std::map<std::string, std::vector<std::string>> pending_tags(std::string_view text) {
  std::map<std::string, std::vector<std::string>> out;
  std::string section;
  size_t start = 0;
  // With <= a text without a final newline ends cleanly too: for 5 characters end becomes 5 and
  // start 6, which stops the loop. An empty text gives one empty line.
  while (start <= text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    const std::string_view trimmed = trim(line);
    if (!trimmed.empty() && trimmed.front() == '[') {
      // Brackets are stripped before and after the comment is cut off. "[[separation.inks]] # x
      // [y]" becomes "separation.inks]] # x [y", then "separation.inks]] ", and the second pass
      // removes the brackets left at the end.
      std::string_view name = trim_brackets(trimmed);
      name = name.substr(0, name.find('#'));
      section = std::string(trim_brackets(trim(name)));
    }
    for (size_t at = line.find(kMarker); at != std::string_view::npos; at = line.find(kMarker, at + kMarker.size())) {
      const size_t open = at + kMarker.size();
      const size_t close = line.find(')', open);
      // Without a closing parenthesis in the rest of the line, no later marker on it can be closed
      // either.
      if (close == std::string_view::npos) break;
      const std::string_view tag = line.substr(open, close - open);
      // The search goes on just behind the opening parenthesis, not behind the closing one, so a
      // good marker inside a rejected one is still found.
      if (!is_tag(tag)) continue;
      // On a line without "=" find returns npos and the whole trimmed line becomes the head, as
      // for an element of a multi-line array.
      const std::string_view head = trim(trimmed.substr(0, trimmed.find('=')));
      std::string key;
      if (head.empty() || head.front() == '[' || head.front() == '#') key = section;
      else if (section.empty()) key = std::string(head);
      else key = section + "." + std::string(head);
      auto& keys = out[std::string(tag)];
      if (std::find(keys.begin(), keys.end(), key) == keys.end()) keys.push_back(std::move(key));
    }
  }
  return out;
}

std::vector<std::string> pending_in_files(const std::vector<std::filesystem::path>& paths) {
  std::set<std::string> tags;
  for (const auto& path : paths) {
    std::string text;
    try {
      text = vask_base::read_text(path);
    } catch (const vask_base::Error&) {
      continue;
    }
    for (auto& [tag, keys] : pending_tags(text)) tags.insert(tag);
  }
  // Must wait until the tags of all files are joined. The set keeps P13 single when a file marks
  // it as well, and front() is valid because is_tag lets no empty tag through.
  if (std::any_of(tags.begin(), tags.end(), [](const std::string& t) { return t.front() == 'P'; })) tags.insert("P13");
  std::vector<std::string> out(tags.begin(), tags.end());
  // The set is in byte order already, so a stable sort by position settles ties by text.
  std::stable_sort(out.begin(), out.end(),
                   [](const std::string& a, const std::string& b) { return display_position(a) < display_position(b); });
  return out;
}

std::vector<std::string> Pack::pending(const Overrides& overrides) const {
  std::vector<std::filesystem::path> files{printer_path};
  files.insert(files.end(), media_paths.begin(), media_paths.end());
  std::vector<std::string> tags = pending_in_files(files);
  // Has to follow pending_in_files: if a verified P13 were removed earlier, any other open P item
  // would bring it back.
  std::erase_if(tags, [&](const std::string& t) { return overrides.verified.count(t) != 0; });
  return tags;
}

}  // namespace corvel_core::packs
