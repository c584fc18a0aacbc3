/*
 * Converts the window's kept record to compact JSON and back, one flat key per field. Reading
 * parses the whole text, finds the keys given more than once, then hands the remaining non-null
 * entries to Reader, which fills a field or returns the reason it could not. A refused key costs
 * its own field and a warning, while text that doesn't parse to an object gives an empty record
 * without one. The key names are spelled out in Reader::take, Reader::clear and write_saved, so a
 * new field has to be added to all three.
 */
#include "gui/app/saved.hpp"

#include <algorithm>
#include <cstdio>
#include <set>

#include <fmt/format.h>

#include "vask/base/json.hpp"
#include "vask/product/text.hpp"

namespace corvel_gui::app {
namespace {

using vask_base::Node;

std::optional<std::string> text_of(const Node& v) {
  if (!v.is_string()) return std::nullopt;
  return v.as_string();
}

// What one known key holds, or why it can't be taken.
struct Reader {
  // A reference to the record read_saved is building, which must outlive the Reader.
  Saved& out;

  // Empty when the value was taken, else the reason it was not.
  std::optional<std::string> take(std::string_view key, const Node& v) {
    // The unreadable mark is looked at before the type, so the warning carries the parser's own
    // reason instead of a complaint about the type.
    auto path = [&](std::optional<std::filesystem::path>& field) -> std::optional<std::string> {
      if (v.unreadable) return std::string(v.unreadable);
      auto s = text_of(v);
      if (!s) return "expected a path text, found " + vask_base::describe(v);
      field = std::filesystem::path(*s);
      return std::nullopt;
    };
    auto text = [&](std::optional<std::string>& field) -> std::optional<std::string> {
      if (v.unreadable) return std::string(v.unreadable);
      auto s = text_of(v);
      if (!s) return "expected a text, found " + vask_base::describe(v);
      field = std::move(s);
      return std::nullopt;
    };
    auto flag = [&](std::optional<bool>& field) -> std::optional<std::string> {
      if (!v.is_bool()) return "expected true or false, found " + vask_base::describe(v);
      field = v.as_bool();
      return std::nullopt;
    };
    if (key == "out_dir") return path(out.out_dir);
    if (key == "printer") return path(out.printer);
    if (key == "media") return path(out.media);
    if (key == "backdrop") {
      // The size is settled before the loop indexes three items; [255,255] stops here.
      if (!v.is_array() || v.items().size() != 3) return "expected three whole numbers 0 to 255";
      // Filled aside and stored only once all three numbers pass, so [1,2,300] doesn't leave a
      // half-read colour in the record.
      std::array<uint8_t, 3> rgb{};
      for (size_t i = 0; i < 3; ++i) {
        const Node& c = v.items()[i];
        // The big_unsigned test comes before as_int, so a number past the signed range is refused
        // without being read as one. 256 and -1 fail on range, 1.0 on not being an integer.
        if (!c.is_int() || c.big_unsigned() || c.as_int() < 0 || c.as_int() > 255)
          return "expected three whole numbers 0 to 255, found " + vask_base::describe(c);
        rgb[i] = static_cast<uint8_t>(c.as_int());
      }
      out.backdrop = rgb;
      return std::nullopt;
    }
    if (key == "dark") return flag(out.dark);
    if (key == "appearance.follow_system") return flag(out.follow_system);
    if (key == "appearance.theme") return text(out.theme);
    if (key == "appearance.theme_day") return text(out.theme_day);
    if (key == "appearance.theme_night") return text(out.theme_night);
    if (key == "appearance.accent") {
      // Only the type is checked: any whole number in the signed range is taken, as no range is
      // applied here.
      if (!v.is_int() || v.big_unsigned()) return "expected a whole number, found " + vask_base::describe(v);
      out.accent = v.as_int();
      return std::nullopt;
    }
    if (key == "appearance.color_vision") return text(out.color_vision);
    if (key == "navigation.wheel") return text(out.wheel);
    if (key == "navigation.zoom_direction") return text(out.zoom_direction);
    if (key == "navigation.zoom_speed") {
      // Any JSON number, a whole one past the signed range too: it is read as a double.
      if (v.unreadable) return std::string(v.unreadable);
      if (!v.is_number()) return "expected a number, found " + vask_base::describe(v);
      out.zoom_speed = v.as_double();
      return std::nullopt;
    }
    if (key == "shortcuts.keys") return text(out.shortcut_keys);
    if (key == "layout.system_title_bar") return flag(out.system_title_bar);
    return std::nullopt;  // a key of some other version: skipped
  }

  // Empties the field behind one key, so that a refused key reads as nothing saved.
  void clear(std::string_view key) {
    if (key == "out_dir") out.out_dir.reset();
    else if (key == "printer") out.printer.reset();
    else if (key == "media") out.media.reset();
    else if (key == "backdrop") out.backdrop.reset();
    else if (key == "dark") out.dark.reset();
    else if (key == "appearance.follow_system") out.follow_system.reset();
    else if (key == "appearance.theme") out.theme.reset();
    else if (key == "appearance.theme_day") out.theme_day.reset();
    else if (key == "appearance.theme_night") out.theme_night.reset();
    else if (key == "appearance.accent") out.accent.reset();
    else if (key == "appearance.color_vision") out.color_vision.reset();
    else if (key == "navigation.wheel") out.wheel.reset();
    else if (key == "navigation.zoom_direction") out.zoom_direction.reset();
    else if (key == "navigation.zoom_speed") out.zoom_speed.reset();
    else if (key == "shortcuts.keys") out.shortcut_keys.reset();
    else if (key == "layout.system_title_bar") out.system_title_bar.reset();
  }
};

// An absent path and one that isn't UTF-8 both become null, which read_saved skips, so either
// comes back as absent.
Node path_node(const std::optional<std::filesystem::path>& p) {
  if (!p || !vask_product::text::valid_utf8(p->native())) return Node();
  return Node::string(p->native());
}

}  // namespace

Saved read_saved(std::string_view text, const SavedWarn& warn) {
  auto say = [&](const std::string& m) {
    if (warn) {
      warn(m);
    } else {
      fmt::print(stderr, "WARN saved state: {}\n", m);
      std::fflush(stderr);
    }
  };
  Saved out;
  Node root;
  try {
    // A key of another version is skipped whatever it holds, a number past the double range too.
    root = vask_base::parse_json(text, vask_base::kJsonDepth, vask_base::Unreadable::Keep);
  } catch (const std::exception&) {
    return out;  // not ours to show: the next save replaces it
  }
  if (!root.is_table() || root.unreadable) return out;  // a key of its own that isn't text
  // Repeats are collected in a pass of their own because the first of two entries can't be known
  // as a repeat when it is met. With "dark" true and then false, neither value is taken. As a set,
  // repeated warns once for a key given three times, and it covers unknown keys too.
  std::set<std::string, std::less<>> seen, repeated;
  for (const auto& [key, value] : root.entries())
    if (!seen.insert(key).second) repeated.insert(key);
  Reader r{out};
  for (const auto& [key, value] : root.entries()) {
    if (repeated.contains(key)) continue;
    // write_saved puts null for the leading fields that are empty, so null has to pass without a
    // warning.
    if (value.is_null()) continue;
    if (auto why = r.take(key, value)) {
      r.clear(key);
      say(fmt::format("{}: {}; left out", key, *why));
    }
  }
  for (const std::string& key : repeated) say(fmt::format("{}: given more than once; left out", key));
  return out;
}

std::string write_saved(const Saved& s) {
  Node t = Node::table();
  // Sixteen is the number of keys when every field holds a value.
  t.entries().reserve(16);
  // Appends without looking for an earlier entry, so the order of calls is the order in the text.
  // A key put twice would be dropped by read_saved as a repeat.
  auto put = [&](std::string_view key, Node v) { t.entries().emplace_back(std::string(key), std::move(v)); };
  put("out_dir", path_node(s.out_dir));
  put("printer", path_node(s.printer));
  put("media", path_node(s.media));
  if (s.backdrop) {
    Node a = Node::array();
    for (uint8_t c : *s.backdrop) a.push(Node::integer(c));
    put("backdrop", std::move(a));
  } else {
    put("backdrop", Node());
  }
  put("dark", s.dark ? Node::boolean(*s.dark) : Node());
  // Unlike the five keys above, an empty field from here on leaves no key at all.
  auto opt_text = [&](std::string_view key, const std::optional<std::string>& v) {
    if (v) put(key, Node::string(*v));
  };
  if (s.follow_system) put("appearance.follow_system", Node::boolean(*s.follow_system));
  opt_text("appearance.theme", s.theme);
  opt_text("appearance.theme_day", s.theme_day);
  opt_text("appearance.theme_night", s.theme_night);
  if (s.accent) put("appearance.accent", Node::integer(*s.accent));
  opt_text("appearance.color_vision", s.color_vision);
  opt_text("navigation.wheel", s.wheel);
  opt_text("navigation.zoom_direction", s.zoom_direction);
  if (s.zoom_speed) put("navigation.zoom_speed", Node::f64(*s.zoom_speed));
  opt_text("shortcuts.keys", s.shortcut_keys);
  if (s.system_title_bar) put("layout.system_title_bar", Node::boolean(*s.system_title_bar));
  return vask_base::write_json(t, vask_base::JsonStyle::Compact);
}

}  // namespace corvel_gui::app
