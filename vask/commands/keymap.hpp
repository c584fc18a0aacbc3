// vask/commands/keymap.hpp: which chords run which command.
//
// The defaults come from the command specs; the user's changes replace a command's defaults
// entirely (an empty list removes them all). Each command's chords apply in its scope (the
// empty scope is everywhere the window takes keys); locked commands can't be rebound, and
// their keys stay theirs within their scope. The changes are saved as a small JSON object
// of identifier → chord text or list of texts; entries for identifiers no command has are
// kept and written back.
//
// On other systems (`non_mac`) Command and Control count as one modifier: chords are folded
// (Control becomes Command) before they are compared.
#pragma once

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "vask/base/node.hpp"
#include "vask/commands/keys.hpp"

namespace vask_commands::keymap {

using keys::Chord;

constexpr size_t kMaxChords = 4;

// Control folded into Command on other systems; the chord unchanged on macOS.
Chord fold(Chord chord, bool non_mac);

struct Conflict {
  Chord chord;
  std::vector<std::string> commands;  // two or more, in identifier order
};

class BindError {
 public:
  enum class Kind { NoCommand, Taken, System, Locked, Kept, TooMany };

  static BindError no_command(std::string id);
  static BindError taken(Chord chord, std::vector<std::string> others);
  static BindError system(std::string text);
  static BindError locked();
  static BindError kept(Chord chord, std::string by);
  static BindError too_many();

  Kind kind() const { return kind_; }
  const std::vector<std::string>& commands() const { return commands_; }
  std::string text() const;

 private:
  Kind kind_ = Kind::NoCommand;
  std::optional<Chord> chord_;
  std::vector<std::string> commands_;  // the identifier, the other commands or the locked one
  std::string text_;
};

class Keymap {
 public:
  Keymap() = default;
  // Per identifier the first four texts that parse; a later pair with the same identifier
  // replaces an earlier one.
  explicit Keymap(std::span<const std::pair<std::string_view, std::vector<std::string_view>>> defaults);
  // A non-empty scope is recorded; an empty one removes the identifier's entry.
  Keymap with_scopes(std::span<const std::pair<std::string_view, std::string_view>> scopes) &&;
  Keymap with_locked(std::span<const std::string_view> ids) &&;

  // Replaces the changes with those of a saved text; one problem text per bad entry or chord.
  // A chord the running system reserves (`non_mac` as for bind) is left out, so what binds
  // loads again and what can't bind doesn't load.
  std::vector<std::string> load(std::string_view text, bool non_mac);
  // The changes as compact JSON, keys in byte order; empty when there is nothing to keep.
  std::string saved() const;

  // The chords in force: the change when there is one (even empty), else the defaults.
  std::span<const Chord> keys(std::string_view id) const;
  std::optional<Chord> shortcut(std::string_view id) const;
  // The defaults as held; empty when the command has none.
  std::span<const Chord> defaults(std::string_view id) const;
  std::string_view scope(std::string_view id) const;
  bool is_locked(std::string_view id) const { return locked_.contains(id); }
  bool has_command(std::string_view id) const { return defaults_.contains(id); }
  const std::map<std::string, std::vector<Chord>, std::less<>>& changes() const { return changes_; }

  void set(std::string_view id, std::vector<Chord> chords);
  // Nothing when bound (or already held), else why not; a refusal changes nothing.
  std::optional<BindError> bind(std::string_view id, Chord chord, std::optional<size_t> slot, bool take,
                                bool non_mac);

  // Every command whose chords in force hold `chord` (folded already on other systems).
  std::vector<std::string> commands_for(const Chord& chord, bool non_mac) const;
  // The locked command of the same scope that holds a chord with this key, or none.
  std::optional<std::string> kept_for(std::string_view id, const Chord& chord) const;
  std::vector<Conflict> conflicts(bool non_mac) const;
  // The command a pressed chord runs in `scope`: an exact chord at once, else the loose match
  // with the most modifiers (pressed modifiers outside `loose` must all be in the chord).
  std::optional<std::string> command_in(const Chord& pressed, bool non_mac, std::string_view scope,
                                        keys::Modifiers loose) const;

 private:
  std::map<std::string, std::vector<Chord>, std::less<>> defaults_;
  std::map<std::string, std::vector<Chord>, std::less<>> changes_;
  std::map<std::string, std::string, std::less<>> scopes_;
  std::set<std::string, std::less<>> locked_;
  std::map<std::string, vask_base::Node, std::less<>> foreign_;
};

}  // namespace vask_commands::keymap
