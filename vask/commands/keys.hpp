// vask/commands/keys.hpp: key chords and the keys they may use.
//
// A chord is one key of the fixed key list with any of four modifiers. Its stored form
// ("Cmd+Shift+Z") appears in the command catalogue, in saved shortcut changes and in
// workflow scripts; `words` and `display` are the forms people read, on macOS or elsewhere
// (`non_mac`). On other systems Command is the primary modifier and shows as Ctrl.
#pragma once

#include <compare>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

namespace vask_commands::keys {

enum class KeyKind : uint8_t { Letter = 0, Digit = 1, Punctuation = 2, Space = 3, Editing = 4, Function = 5 };

struct Key {
  std::string_view name;        // canonical, used in stored chord texts
  std::string_view mac_char;    // the macOS menu key equivalent character
  std::string_view mac_word;    // the key as macOS menus and words spell it
  std::string_view plain_word;  // the key as other systems show it
  std::span<const std::string_view> aliases;
  KeyKind kind;
};

// The 84 keys: A to Z, 0 to 9, punctuation, space and editing keys, F1 to F20.
std::span<const Key> key_list();
// The key of that name (canonical names without ASCII case, then aliases), or none.
const Key* key_named(std::string_view name);

struct Modifiers {
  bool cmd = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  friend bool operator==(const Modifiers&, const Modifiers&) = default;
};

// Sets the flags a modifier word names ("cmd", "Option", "⌘⇧"); false, with no flag set,
// when the word names none. An empty word is accepted and sets nothing.
bool add_modifiers(Modifiers& flags, std::string_view word);

struct KeyEquivalent {
  std::string_view key;  // the key's mac_char; Command is implied
  bool shift = false;
  bool alt = false;
  bool ctrl = false;
  friend bool operator==(const KeyEquivalent&, const KeyEquivalent&) = default;
};

struct Chord;
// A parsed chord, or why the text is none: `"Cmd+" isn't a key: it has no key`.
using Parsed = std::variant<Chord, std::string>;

struct Chord {
  bool cmd = false;
  bool ctrl = false;
  bool alt = false;
  bool shift = false;
  std::string_view key;  // always a canonical name from key_list()

  static Parsed parse(std::string_view text);
  // The chord of a key of the list with these modifiers.
  static Chord of(const Key& key, Modifiers mods = {});

  Modifiers modifiers() const { return {cmd, ctrl, alt, shift}; }
  const Key& key_info() const;

  std::string text() const;
  std::string words(bool non_mac) const;
  std::string display(bool non_mac) const;
  std::optional<std::string> mac_problem() const;
  bool reaches_field() const;
  // The native menu item's key equivalent: only with Command and no macOS problem.
  std::optional<KeyEquivalent> key_equivalent() const;

  friend bool operator==(const Chord& a, const Chord& b) {
    return a.cmd == b.cmd && a.ctrl == b.ctrl && a.alt == b.alt && a.shift == b.shift && a.key == b.key;
  }
  // The four flags in order (not set before set), then the key name by bytes.
  friend std::strong_ordering operator<=>(const Chord& a, const Chord& b);
};

// The chord parsed, or nothing: for texts known to be good and for callers that only ask.
std::optional<Chord> parse_chord(std::string_view text);

struct Reserved {
  std::string_view chord;   // "Cmd+H"
  std::string_view reason;  // "hides the app"
};

// The system chord that `chord` matches on macOS, or on other systems (where Command and
// Control count as one), or none.
std::optional<Reserved> reserved(const Chord& chord, bool non_mac);

}  // namespace vask_commands::keys
