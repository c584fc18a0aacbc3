/*
 * Resolves which chords each command answers to, from defaults overlaid by a sparse set of
 * changes, and turns a pressed chord back into a command. Lookups go through keys(), which prefers
 * a change to the default, and edits from bind() and load() end in set(), which drops a change
 * that equals the default. Chords are folded before comparison, and commands compete only within
 * the same scope. The map of defaults doubles as the list of known commands, so scopes and locks
 * belong on the keymap before saved text is loaded, since load() checks both.
 */
#include "vask/commands/keymap.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "vask/base/error.hpp"
#include "vask/base/json.hpp"
#include "vask/commands/internal/text.hpp"

namespace vask_commands::keymap {
namespace {

using vask_base::Node;

// Saved texts are small; a hostile one can't make the keymap walk more than this.
constexpr size_t kMaxSavedEntries = 2000;

// Ranks loose matches in command_in(): the chord that names more modifiers is the more specific
// one.
size_t modifier_count(const Chord& c) { return size_t{c.cmd} + c.ctrl + c.alt + c.shift; }

// `folded` must already be folded for the same `non_mac`; only the chords in the list are folded
// here.
bool holds(std::span<const Chord> chords, const Chord& folded, bool non_mac) {
  return std::any_of(chords.begin(), chords.end(), [&](const Chord& c) { return fold(c, non_mac) == folded; });
}

std::string joined(const std::vector<std::string>& ids, std::string_view sep) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : std::string(sep)) + id;
  return out;
}

}  // namespace

// With `non_mac`, Ctrl+K and Cmd+K both come out as Cmd+K. Folding twice gives the same result as
// folding once.
Chord fold(Chord chord, bool non_mac) {
  if (non_mac) {
    chord.cmd = chord.cmd || chord.ctrl;
    chord.ctrl = false;
  }
  return chord;
}

BindError BindError::no_command(std::string id) {
  BindError e;
  e.kind_ = Kind::NoCommand;
  e.commands_ = {std::move(id)};
  return e;
}

// The chord must be set for this kind, because text() dereferences it without a check.
BindError BindError::taken(Chord chord, std::vector<std::string> others) {
  BindError e;
  e.kind_ = Kind::Taken;
  e.chord_ = chord;
  e.commands_ = std::move(others);
  return e;
}

BindError BindError::system(std::string text) {
  BindError e;
  e.kind_ = Kind::System;
  e.text_ = std::move(text);
  return e;
}

BindError BindError::locked() {
  BindError e;
  e.kind_ = Kind::Locked;
  return e;
}

BindError BindError::kept(Chord chord, std::string by) {
  BindError e;
  e.kind_ = Kind::Kept;
  e.chord_ = chord;
  e.commands_ = {std::move(by)};
  return e;
}

BindError BindError::too_many() {
  BindError e;
  e.kind_ = Kind::TooMany;
  return e;
}

// Each kind reads only the fields its factory filled in, so an error has to be built through the
// factories above.
std::string BindError::text() const {
  switch (kind_) {
    case Kind::NoCommand: return fmt::format("there's no command {}", commands_.at(0));
    case Kind::Taken: return fmt::format("{} is {}'s", chord_->text(), joined(commands_, " and "));
    case Kind::System: return text_;
    case Kind::Locked: return "its keys can't be changed";
    case Kind::Kept: return fmt::format("{} stays {}'s", chord_->text(), commands_.at(0));
    case Kind::TooMany: return fmt::format("a command has at most {} keys", kMaxChords);
  }
  return {};
}

Keymap::Keymap(std::span<const std::pair<std::string_view, std::vector<std::string_view>>> defaults) {
  for (const auto& [id, texts] : defaults) {
    std::vector<Chord> chords;
    for (const auto text : texts) {
      // The cap counts parsed chords, so a text that fails to parse takes up no place.
      if (chords.size() == kMaxChords) break;
      if (const auto chord = keys::parse_chord(text)) chords.push_back(*chord);
    }
    // Entered even when no text parsed: an empty list still makes the identifier a known command
    // that can be bound.
    defaults_.insert_or_assign(std::string(id), std::move(chords));
  }
}

// Callable only on an expiring keymap, whose contents move into the result, so the setup calls can
// be chained after the constructor.
Keymap Keymap::with_scopes(std::span<const std::pair<std::string_view, std::string_view>> scopes) && {
  for (const auto& [id, scope] : scopes) {
    if (scope.empty()) {
      if (const auto it = scopes_.find(id); it != scopes_.end()) scopes_.erase(it);
    } else {
      scopes_.insert_or_assign(std::string(id), std::string(scope));
    }
  }
  return std::move(*this);
}

Keymap Keymap::with_locked(std::span<const std::string_view> ids) && {
  for (const auto id : ids) {
    locked_.emplace(id);
    // A locked command never keeps a change; set() and load() hold to the same rule, so keys()
    // gives its defaults.
    if (const auto it = changes_.find(id); it != changes_.end()) changes_.erase(it);
  }
  return std::move(*this);
}

// The span looks into the stored list, so a later set() or load() can invalidate it. A change that
// is present but empty still wins over the defaults, which is how a command ends up with no keys.
std::span<const Chord> Keymap::keys(std::string_view id) const {
  if (const auto it = changes_.find(id); it != changes_.end()) return it->second;
  return defaults(id);
}

// The order of the list matters: the first chord in force is the one given here.
std::optional<Chord> Keymap::shortcut(std::string_view id) const {
  const auto chords = keys(id);
  if (chords.empty()) return std::nullopt;
  return chords.front();
}

std::span<const Chord> Keymap::defaults(std::string_view id) const {
  if (const auto it = defaults_.find(id); it != defaults_.end()) return it->second;
  return {};
}

std::string_view Keymap::scope(std::string_view id) const {
  if (const auto it = scopes_.find(id); it != scopes_.end()) return it->second;
  return {};
}

void Keymap::set(std::string_view id, std::vector<Chord> chords) {
  const auto change = changes_.find(id);
  const auto d = defaults_.find(id);
  // A list equal to the defaults is stored as no change at all, so saved() leaves it out and the
  // command follows its defaults again.
  if (locked_.contains(id) || (d != defaults_.end() && d->second == chords)) {
    if (change != changes_.end()) changes_.erase(change);
    return;
  }
  if (change != changes_.end()) change->second = std::move(chords);
  else changes_.emplace(std::string(id), std::move(chords));
}

// `chord` must already be folded. Walking the ordered map returns the identifiers in order.
std::vector<std::string> Keymap::commands_for(const Chord& chord, bool non_mac) const {
  std::vector<std::string> out;
  for (const auto& [id, _] : defaults_)
    if (holds(keys(id), chord, non_mac)) out.push_back(id);
  return out;
}

// Only the key is compared, not the modifiers: a locked command holding Cmd+K also keeps Shift+K
// from the other commands of its scope.
std::optional<std::string> Keymap::kept_for(std::string_view id, const Chord& chord) const {
  const std::string_view own_scope = scope(id);
  for (const auto& other : locked_) {
    if (other == id || scope(other) != own_scope) continue;
    const auto chords = keys(other);
    if (std::any_of(chords.begin(), chords.end(), [&](const Chord& c) { return c.key == chord.key; })) return other;
  }
  return std::nullopt;
}

std::optional<BindError> Keymap::bind(std::string_view id, Chord chord, std::optional<size_t> slot, bool take,
                                      bool non_mac) {
  // The checks that no choice of the user can override come first; a chord held by an ordinary
  // command is looked at afterwards, since `take` can settle that.
  if (!defaults_.contains(id)) return BindError::no_command(std::string(id));
  if (locked_.contains(id)) return BindError::locked();
  if (auto by = kept_for(id, chord)) return BindError::kept(chord, std::move(*by));
  if (const auto r = keys::reserved(chord, non_mac))
    return BindError::system(chord.words(non_mac) + " " + std::string(r->reason));
  if (!non_mac)
    if (auto problem = chord.mac_problem()) return BindError::system(std::move(*problem));

  const Chord folded = fold(chord, non_mac);
  // The same chord in another scope is no obstacle, so those holders are filtered out.
  std::vector<std::string> others;
  for (auto& other : commands_for(folded, non_mac))
    if (other != id && scope(other) == scope(id)) others.push_back(std::move(other));
  if (!others.empty() && !take) return BindError::taken(chord, std::move(others));

  // Taking comes first: the others lose the chord even when the count below refuses it.
  for (const auto& other : others) {
    // The remaining chords are collected before set() runs, because keys() looks into the very
    // list that set() may replace.
    std::vector<Chord> rest;
    for (const Chord& c : keys(other))
      if (fold(c, non_mac) != folded) rest.push_back(c);
    set(other, std::move(rest));
  }

  const auto current = keys(id);
  std::vector<Chord> chords(current.begin(), current.end());
  bool already_held = false;
  // A slot within the list replaces that chord; no slot, or one past the end, appends. Replacing
  // doesn't lengthen the list, so it needs no check against the limit.
  if (slot && *slot < chords.size()) {
    chords[*slot] = chord;
  } else if (holds(chords, folded, non_mac)) {
    already_held = true;
  } else if (chords.size() >= kMaxChords) {
    return BindError::too_many();
  } else {
    chords.push_back(chord);
  }
  if (already_held) return std::nullopt;

  // Replacing a slot can leave the chord in the list twice: putting B in slot 0 of [A, B] gives
  // [B, B], which is reduced to [B]. The first of the chords that fold alike stays.
  std::vector<Chord> unique;
  for (const Chord& c : chords)
    if (!holds(unique, fold(c, non_mac), non_mac)) unique.push_back(c);
  set(id, std::move(unique));
  return std::nullopt;
}

std::vector<Conflict> Keymap::conflicts(bool non_mac) const {
  struct Group {
    Chord first;  // the first command's own chord
    std::vector<std::string> ids;
  };
  // Grouping by folded chord and scope together keeps equal chords in different scopes apart.
  std::map<std::pair<Chord, std::string_view>, Group> groups;
  for (const auto& [id, _] : defaults_) {
    for (const Chord& c : keys(id)) {
      // try_emplace leaves an existing group alone, so the chord reported is the first command's,
      // as written rather than folded.
      const auto it = groups.try_emplace({fold(c, non_mac), scope(id)}, Group{c, {}}).first;
      // A command holding Cmd+K and Ctrl+K folds them together on other systems: that is
      // one command, not a conflict.
      if (it->second.ids.empty() || it->second.ids.back() != id) it->second.ids.push_back(id);
    }
  }
  std::vector<Conflict> out;
  for (auto& [_, group] : groups)
    if (group.ids.size() >= 2) out.push_back(Conflict{group.first, std::move(group.ids)});
  return out;
}

std::optional<std::string> Keymap::command_in(const Chord& pressed, bool non_mac, std::string_view scope_text,
                                              keys::Modifiers loose) const {
  // Folding moves a pressed Control to Command with `non_mac`, so there it is `loose.cmd` that
  // lets an extra Control through.
  const Chord p = fold(pressed, non_mac);
  const bool down[4] = {p.cmd, p.ctrl, p.alt, p.shift};
  const bool free[4] = {loose.cmd, loose.ctrl, loose.alt, loose.shift};
  const std::string* best = nullptr;
  size_t best_count = 0;
  for (const auto& [id, _] : defaults_) {
    if (scope(id) != scope_text) continue;
    for (const Chord& held : keys(id)) {
      const Chord c = fold(held, non_mac);
      if (c.key != p.key) continue;
      // An exact match returns at once, even when a loose match was found earlier in the walk.
      if (c.modifiers() == p.modifiers()) return id;
      const bool has[4] = {c.cmd, c.ctrl, c.alt, c.shift};
      bool fits = true;
      // Each modifier of the chord must be down, and each extra one that is down must be loose.
      // With Shift loose, pressing Cmd+Shift+K fits a chord Cmd+K; without it, nothing fits.
      for (size_t m = 0; m < 4; ++m) fits = fits && (!has[m] || down[m]) && (!down[m] || has[m] || free[m]);
      // The comparison is strict, so among equally specific chords the first identifier in order
      // wins.
      if (fits && (!best || modifier_count(c) > best_count)) {
        best = &id;
        best_count = modifier_count(c);
      }
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

std::vector<std::string> Keymap::load(std::string_view text, bool non_mac) {
  // The old changes go before the text is read, so an empty or unreadable text leaves the keymap
  // at its defaults.
  changes_.clear();
  foreign_.clear();
  std::vector<std::string> problems;
  const std::string_view trimmed = internal::trim(text);
  if (trimmed.empty()) return problems;
  Node doc;
  // A parse error isn't reported here; the table test below decides whether there is anything to
  // read.
  try {
    doc = vask_base::parse_json(trimmed);
  } catch (const vask_base::Error&) {
  }
  if (!doc.is_table()) {
    problems.push_back("the saved shortcuts aren't a JSON object");
    return problems;
  }
  // A JSON map: keys in byte order, a repeated key once with its last value.
  std::map<std::string_view, const Node*> entries;
  for (const auto& [key, value] : doc.entries()) entries[key] = &value;

  size_t walked = 0;
  for (const auto& [key, value] : entries) {
    // Entries of unknown commands count towards the limit too, and what lies beyond it in byte
    // order is dropped without a problem text.
    if (walked++ == kMaxSavedEntries) break;
    if (!defaults_.contains(key)) {
      // Kept as the raw node, whatever its type, so that saved() can write it back unchanged.
      foreign_.insert_or_assign(std::string(key), *value);
      continue;
    }
    if (locked_.contains(key)) {
      problems.push_back(fmt::format("{}: its keys can't be changed", key));
      continue;
    }
    // A string is one key ("" none), an array its non-empty strings: "" or [] removes every chord.
    std::vector<std::string_view> texts;
    if (value->is_string()) {
      if (!value->as_string().empty()) texts.push_back(value->as_string());
    } else if (value->is_array()) {
      for (const Node& item : value->items())
        if (item.is_string() && !item.as_string().empty()) texts.push_back(item.as_string());
    } else {
      problems.push_back(fmt::format("{}: not a key or a list of keys", key));
      continue;
    }
    std::vector<Chord> chords;
    for (const auto t : texts) {
      const auto parsed = Chord::parse(t);
      if (const auto* why = std::get_if<std::string>(&parsed)) {
        problems.push_back(fmt::format("{}: {}", key, *why));
        // Skips only this text; the other chords of the entry are still considered.
        continue;
      }
      const Chord chord = std::get<Chord>(parsed);
      if (keys::reserved(chord, non_mac)) {
        problems.push_back(fmt::format("{}: {} is the system's", key, t));
      } else if (const auto by = kept_for(key, chord)) {
        // The same tests that bind() makes, so a saved text can't give a command a key that a
        // locked one holds in its scope.
        problems.push_back(fmt::format("{}: {} stays {}'s", key, t, *by));
      } else if (std::find(chords.begin(), chords.end(), chord) != chords.end() || chords.size() == kMaxChords) {
        problems.push_back(fmt::format("{}: {} repeats or is one too many", key, t));
      } else {
        chords.push_back(chord);
      }
    }
    // The list replaces the defaults even when every text failed: what the user wrote wins.
    set(key, std::move(chords));
  }
  return problems;
}

std::string Keymap::saved() const {
  if (changes_.empty() && foreign_.empty()) return {};
  // Both sources go into one ordered map, which puts the output in byte order. Changes are
  // inserted last and replace a foreign entry of the same name.
  std::map<std::string_view, Node> out;
  for (const auto& [key, value] : foreign_) out.insert_or_assign(key, value);
  for (const auto& [id, chords] : changes_) {
    Node value;
    if (chords.empty()) {
      // An empty string records that the user removed every chord; leaving the entry out would
      // bring the defaults back on the next load.
      value = Node::string("");
    } else if (chords.size() == 1) {
      value = Node::string(chords.front().text());
    } else {
      value = Node::array();
      for (const Chord& c : chords) value.push(Node::string(c.text()));
    }
    out.insert_or_assign(id, std::move(value));
  }
  std::vector<Node::Entry> entries;
  entries.reserve(out.size());
  for (auto& [key, value] : out) entries.emplace_back(std::string(key), std::move(value));
  return vask_base::write_json(Node::table(std::move(entries)), vask_base::JsonStyle::Compact);
}

}  // namespace vask_commands::keymap
