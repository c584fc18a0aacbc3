/*
 * Turns chord texts into Chord values and back, and answers what a chord means on macOS and
 * elsewhere. Everything rests on one list of 84 keys, built on first use and unchanged afterwards.
 * Parsing splits off the modifiers, looks the key up in that list and stores its canonical name as
 * a view of a string literal, so chords can be copied freely and outlive the text they came from.
 * The reserved system chords are parsed by the same code, and the macOS checks and the menu key
 * equivalent build on them.
 */
#include "vask/commands/keys.hpp"

#include <array>
#include <vector>

#include "vask/commands/internal/text.hpp"

namespace vask_commands::keys {
namespace {

using namespace std::string_view_literals;

constexpr std::string_view kUpper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
constexpr std::string_view kLower = "abcdefghijklmnopqrstuvwxyz";
constexpr std::string_view kDigits = "0123456789";
// Row i belongs to digit i, because build_list pairs them by index.
constexpr std::string_view kDigitAliases[10][2] = {
    {"Num0", "Digit0"}, {"Num1", "Digit1"}, {"Num2", "Digit2"}, {"Num3", "Digit3"}, {"Num4", "Digit4"},
    {"Num5", "Digit5"}, {"Num6", "Digit6"}, {"Num7", "Digit7"}, {"Num8", "Digit8"}, {"Num9", "Digit9"},
};
// Must stay in step with kFunctionChars: entry i of both describes the same key.
constexpr std::string_view kFunctionNames[20] = {"F1",  "F2",  "F3",  "F4",  "F5",  "F6",  "F7",
                                                 "F8",  "F9",  "F10", "F11", "F12", "F13", "F14",
                                                 "F15", "F16", "F17", "F18", "F19", "F20"};
// AppKit's function-key characters, U+F704 for F1 up to U+F717 for F20.
constexpr std::string_view kFunctionChars[20] = {
    "\uF704", "\uF705", "\uF706", "\uF707", "\uF708", "\uF709", "\uF70A", "\uF70B", "\uF70C", "\uF70D",
    "\uF70E", "\uF70F", "\uF710", "\uF711", "\uF712", "\uF713", "\uF714", "\uF715", "\uF716", "\uF717",
};

// The aliases are named arrays because Key keeps only a span of them, and a span doesn't keep its
// elements alive.
constexpr std::string_view kComma[] = {","}, kPeriod[] = {"."}, kMinus[] = {"-", "\u2212"}, kPlus[] = {"+"},
                           kEquals[] = {"=", "Equal"}, kSemicolon[] = {";"}, kColon[] = {":"}, kSlash[] = {"/"},
                           kBackslash[] = {"\\"}, kOpen[] = {"[", "BracketLeft"}, kClose[] = {"]", "BracketRight"},
                           kBacktick[] = {"`", "Grave"}, kQuote[] = {"'"}, kSpace[] = {" "}, kEsc[] = {"Esc"},
                           kEnter[] = {"Return"}, kDel[] = {"Del"}, kIns[] = {"Ins"}, kLeft[] = {"ArrowLeft"},
                           kRight[] = {"ArrowRight"}, kUp[] = {"ArrowUp"}, kDown[] = {"ArrowDown"};

constexpr KeyKind P = KeyKind::Punctuation, E = KeyKind::Editing;

// The order matters: key_named reaches Space by its position, index 13 here. Moving or adding a
// row before it means changing that index too, and a change in the number of rows also changes the
// total of 84.
const Key kTable[28] = {
    {"Comma", ",", ",", ",", kComma, P},
    {"Period", ".", ".", ".", kPeriod, P},
    {"Minus", "-", "-", "-", kMinus, P},
    {"Plus", "+", "+", "+", kPlus, P},
    {"Equals", "=", "=", "=", kEquals, P},
    {"Semicolon", ";", ";", ";", kSemicolon, P},
    {"Colon", ":", ":", ":", kColon, P},
    {"Slash", "/", "/", "/", kSlash, P},
    {"Backslash", "\\", "\\", "\\", kBackslash, P},
    {"OpenBracket", "[", "[", "[", kOpen, P},
    {"CloseBracket", "]", "]", "]", kClose, P},
    {"Backtick", "`", "`", "`", kBacktick, P},
    {"Quote", "'", "'", "'", kQuote, P},
    {"Space", " ", "Space", "Space", kSpace, KeyKind::Space},
    {"Escape", "\x1b", "Esc", "Esc", kEsc, E},
    {"Tab", "\t", "Tab", "Tab", {}, E},
    {"Backspace", "\b", "Delete", "Backspace", {}, E},
    {"Enter", "\r", "Return", "Enter", kEnter, E},
    {"Delete", "\uF728", "Forward Delete", "Del", kDel, E},
    {"Insert", "\uF727", "Insert", "Ins", kIns, KeyKind::Function},
    {"Home", "\uF729", "Home", "Home", {}, E},
    {"End", "\uF72B", "End", "End", {}, E},
    {"PageUp", "\uF72C", "Page Up", "PgUp", {}, E},
    {"PageDown", "\uF72D", "Page Down", "PgDn", {}, E},
    {"Left", "\uF702", "Left", "Left", kLeft, E},
    {"Right", "\uF703", "Right", "Right", kRight, E},
    {"Up", "\uF700", "Up", "Up", kUp, E},
    {"Down", "\uF701", "Down", "Down", kDown, E},
};

// Fills the list in four blocks: letters at 0 to 25, digits at 26 to 35, kTable at 36 to 63 and
// function keys at 64 to 83. The writes aren't bounds-checked, so the array size has to match the
// sum 26 + 10 + 28 + 20.
std::array<Key, 84> build_list() {
  std::array<Key, 84> keys{};
  size_t n = 0;
  for (size_t i = 0; i < 26; ++i) {
    const auto up = kUpper.substr(i, 1);
    keys[n++] = {up, kLower.substr(i, 1), up, up, {}, KeyKind::Letter};
  }
  for (size_t i = 0; i < 10; ++i) {
    const auto d = kDigits.substr(i, 1);
    keys[n++] = {d, d, d, d, kDigitAliases[i], KeyKind::Digit};
  }
  for (const Key& k : kTable) keys[n++] = k;
  for (size_t i = 0; i < 20; ++i)
    keys[n++] = {kFunctionNames[i], kFunctionChars[i], kFunctionNames[i], kFunctionNames[i], {}, KeyKind::Function};
  return keys;
}

// The static is built once, even with several threads calling, and lives until the program ends,
// so pointers and references to its keys stay valid.
const std::array<Key, 84>& keys_array() {
  static const std::array<Key, 84> keys = build_list();
  return keys;
}

// Same order as the flag array in add_modifiers, which uses the index of the matching symbol.
constexpr std::string_view kSymbols[4] = {"\u2318", "\u2303", "\u2325", "\u21E7"};  // ⌘ ⌃ ⌥ ⇧

// The length of the leading run of modifier symbols in `text`.
size_t symbol_run(std::string_view text) {
  size_t at = 0;
  // One pass tries the symbols in table order, so "⇧⌘Z" needs a second pass to find ⌘ after ⇧. At
  // three bytes a symbol the result is 6, and a pass without a match ends the loop.
  for (bool more = true; more;) {
    more = false;
    for (const auto sym : kSymbols) {
      if (text.substr(at).starts_with(sym)) {
        at += sym.size();
        more = true;
      }
    }
  }
  return at;
}

// The first kMacReserved rows apply on macOS, the rest elsewhere, so a new row must go into the
// right block and the counts must follow. The reason is worded to come after the chord's name, as
// in "Command-H hides the app".
constexpr Reserved kReserved[20] = {
    {"Cmd+H", "hides the app"},
    {"Cmd+Alt+H", "hides the other apps"},
    {"Cmd+M", "minimizes the window"},
    {"Cmd+Tab", "switches apps"},
    {"Cmd+Shift+Tab", "switches apps"},
    {"Cmd+Backtick", "switches windows"},
    {"Cmd+Space", "opens Spotlight"},
    {"Ctrl+Space", "switches the input source"},
    {"Cmd+Ctrl+Space", "opens the character viewer"},
    {"Cmd+Alt+Escape", "opens Force Quit"},
    {"Cmd+Shift+3", "takes a screenshot"},
    {"Cmd+Shift+4", "takes a screenshot"},
    {"Cmd+Shift+5", "takes a screenshot"},
    {"Cmd+Ctrl+Q", "locks the screen"},
    {"Cmd+Alt+D", "shows and hides the Dock"},
    {"Alt+Tab", "switches windows"},
    {"Alt+F4", "closes the window"},
    {"Alt+Space", "opens the window menu"},
    {"Cmd+Alt+Delete", "is the system's"},
    {"Cmd+Escape", "opens the Start menu"},
};
constexpr size_t kMacReserved = 15;

const std::array<Chord, 20>& reserved_chords() {
  static const std::array<Chord, 20> chords = [] {
    std::array<Chord, 20> out{};
    // The result is dereferenced unchecked, so each chord text in kReserved has to parse. Index i
    // stays the same in both arrays, which lets reserved() return the matching row.
    for (size_t i = 0; i < 20; ++i) out[i] = *parse_chord(kReserved[i].chord);
    return out;
  }();
  return chords;
}

std::string join(std::span<const std::string_view> parts, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i) out += sep;
    out += parts[i];
  }
  return out;
}

}  // namespace

std::span<const Key> key_list() { return keys_array(); }

const Key* key_named(std::string_view name) {
  // A name made of spaces means the Space key and has to be caught before trimming would empty it.
  // Index 36 + 13 is Space: 26 letters and 10 digits come first, then its place in kTable.
  if (!name.empty() && name.find_first_not_of(' ') == std::string_view::npos) return &keys_array()[36 + 13];
  name = internal::trim(name);
  if (name.empty()) return nullptr;
  // Canonical names are tried over the whole list before any alias. The words shown to people
  // aren't searched, so "delete" gives the Delete key even though macOS shows that word for
  // Backspace.
  for (const Key& k : keys_array())
    if (internal::same_ascii_case(k.name, name)) return &k;
  for (const Key& k : keys_array())
    for (const auto alias : k.aliases)
      if (internal::same_ascii_case(alias, name)) return &k;
  return nullptr;
}

// Sets flags without clearing any, so a caller can gather several words into one Modifiers value,
// and repeats do no harm.
bool add_modifiers(Modifiers& flags, std::string_view word) {
  if (word.empty()) return true;
  const std::string w = [&] {
    std::string s(word);
    for (char& c : s)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return s;
  }();
  // Assigns the flag and returns true in one step.
  if (w == "cmd" || w == "command" || w == "meta" || w == "primary") return flags.cmd = true;
  if (w == "ctrl" || w == "control") return flags.ctrl = true;
  if (w == "alt" || w == "opt" || w == "option") return flags.alt = true;
  if (w == "shift") return flags.shift = true;
  // The whole word is checked before the first flag is set, so "⌘x" fails and leaves the flags as
  // they were. It also guarantees that the loop below finds a symbol at each position and so comes
  // to an end.
  if (symbol_run(word) != word.size()) return false;
  for (size_t at = 0; at < word.size();) {
    for (size_t s = 0; s < 4; ++s) {
      if (word.substr(at).starts_with(kSymbols[s])) {
        bool* const flag[4] = {&flags.cmd, &flags.ctrl, &flags.alt, &flags.shift};
        *flag[s] = true;
        at += kSymbols[s].size();
        break;
      }
    }
  }
  return true;
}

Parsed Chord::parse(std::string_view text) {
  const auto fail = [&](std::string reason) -> Parsed {
    return "\"" + std::string(text) + "\" isn't a key: " + reason;
  };
  const std::string_view t = internal::trim(text);
  if (t.empty()) return fail("it's empty");
  if (t.size() > 64) return fail("it's too long");

  std::string_view key_part, mod_part;
  // "+" both separates and names a key, so its two special forms come first. "Cmd++" splits into
  // key "+" and modifiers "Cmd", while "Cmd+Shift+Z" is cut at its last plus into "Z" and
  // "Cmd+Shift".
  if (t == "+") {
    key_part = t;
  } else if (t.ends_with("++")) {
    key_part = t.substr(t.size() - 1);
    mod_part = t.substr(0, t.size() - 2);
  } else if (const size_t plus = t.rfind('+'); plus != std::string_view::npos) {
    key_part = t.substr(plus + 1);
    mod_part = t.substr(0, plus);
  } else {
    key_part = t;
  }

  Modifiers mods;
  while (!mod_part.empty()) {
    const size_t plus = mod_part.find('+');
    const std::string_view piece = internal::trim(mod_part.substr(0, plus));
    mod_part = plus == std::string_view::npos ? std::string_view() : mod_part.substr(plus + 1);
    // Stray separators are tolerated: "+Cmd+Z" yields an empty piece, then Cmd.
    if (piece.empty()) continue;
    if (!add_modifiers(mods, piece)) return fail("\"" + std::string(piece) + "\" isn't a modifier");
  }

  if (key_part.find_first_not_of(' ') != std::string_view::npos) key_part = internal::trim(key_part);
  const size_t run = symbol_run(key_part);
  // Symbols may stand directly before the key. In "⌘Z" the run is 3 bytes, which sets cmd and
  // leaves "Z". The result can be ignored, since the run holds nothing but modifier symbols.
  add_modifiers(mods, key_part.substr(0, run));
  const std::string_view rest = key_part.substr(run);
  const Key* key = rest.empty() ? nullptr : key_named(rest);
  if (!key) return fail(rest.empty() ? std::string("it has no key") : "there's no key called \"" + std::string(rest) + "\"");
  return Chord::of(*key, mods);
}

std::optional<Chord> parse_chord(std::string_view text) {
  auto parsed = Chord::parse(text);
  if (auto* chord = std::get_if<Chord>(&parsed)) return *chord;
  return std::nullopt;
}

Chord Chord::of(const Key& key, Modifiers mods) { return {mods.cmd, mods.ctrl, mods.alt, mods.shift, key.name}; }

const Key& Chord::key_info() const {
  // Chords are made only from keys of the list, so the name is always found.
  for (const Key& k : keys_array())
    if (k.name == key) return k;
  // A default-built Chord has an empty key name and ends up here, counted as the letter A.
  return keys_array()[0];
}

std::strong_ordering operator<=>(const Chord& a, const Chord& b) {
  if (auto c = a.cmd <=> b.cmd; c != 0) return c;
  if (auto c = a.ctrl <=> b.ctrl; c != 0) return c;
  if (auto c = a.alt <=> b.alt; c != 0) return c;
  if (auto c = a.shift <=> b.shift; c != 0) return c;
  // Names compare as bytes, so F10 sorts before F2.
  const int k = a.key.compare(b.key);
  return k < 0 ? std::strong_ordering::less : k > 0 ? std::strong_ordering::greater : std::strong_ordering::equal;
}

// The fixed order of modifiers gives equal chords equal texts: "shift+cmd+z" is stored as
// "Cmd+Shift+Z". The plus key is written "Plus", so no key name contains the separator.
std::string Chord::text() const {
  std::string out;
  if (cmd) out += "Cmd+";
  if (ctrl) out += "Ctrl+";
  if (alt) out += "Alt+";
  if (shift) out += "Shift+";
  out += key;
  return out;
}

std::string Chord::words(bool non_mac) const {
  if (non_mac) return display(true);
  std::vector<std::string_view> parts;
  if (ctrl) parts.push_back("Control");
  if (alt) parts.push_back("Option");
  if (shift) parts.push_back("Shift");
  if (cmd) parts.push_back("Command");
  parts.push_back(key_info().mac_word);
  return join(parts, "-");
}

std::string Chord::display(bool non_mac) const {
  if (!non_mac) {
    std::string out;
    if (ctrl) out += "\u2303";
    if (alt) out += "\u2325";
    if (shift) out += "\u21E7";
    if (cmd) out += "\u2318";
    out += key_info().mac_word;
    return out;
  }
  std::vector<std::string_view> parts;
  // Command and Control merge into one "Ctrl", so Cmd+K and Ctrl+K look alike here and the result
  // can't stand in for the stored text.
  if (cmd || ctrl) parts.push_back("Ctrl");
  if (alt) parts.push_back("Alt");
  if (shift) parts.push_back("Shift");
  parts.push_back(key_info().plain_word);
  return join(parts, "+");
}

std::optional<Reserved> reserved(const Chord& chord, bool non_mac) {
  const auto& chords = reserved_chords();
  if (!non_mac) {
    for (size_t i = 0; i < kMacReserved; ++i)
      if (chords[i] == chord) return kReserved[i];
    return std::nullopt;
  }
  // Command and Control are folded on both sides before comparing. Ctrl+Alt+Delete thus matches
  // the row Cmd+Alt+Delete, and the returned row carries the table's spelling, not the caller's.
  // Cmd+Alt+F4 doesn't match Alt+F4, which has neither.
  for (size_t i = kMacReserved; i < 20; ++i) {
    const Chord& r = chords[i];
    if (r.key == chord.key && r.alt == chord.alt && r.shift == chord.shift &&
        (r.cmd || r.ctrl) == (chord.cmd || chord.ctrl))
      return kReserved[i];
  }
  return std::nullopt;
}

std::optional<std::string> Chord::mac_problem() const {
  // Asked first, so that Cmd+Shift+3 is explained as the screenshot chord and not by the more
  // general rule on shifted digits below.
  if (const auto r = reserved(*this, false)) return words(false) + " " + std::string(r->reason);
  const KeyKind kind = key_info().kind;
  if (cmd && shift && (kind == KeyKind::Digit || kind == KeyKind::Punctuation))
    return words(false) +
           ": Shift changes a digit or punctuation key from one keyboard layout to the next; use a letter";
  return std::nullopt;
}

// For keys that type a character, Command or Control makes the answer false, while Alt and Shift
// don't matter. Other editing keys give true with any modifiers, apart from Tab, Enter and Escape,
// which follow the typing rule. Insert counts as a function key and gives false.
bool Chord::reaches_field() const {
  const Key& k = key_info();
  switch (k.kind) {
    case KeyKind::Letter:
    case KeyKind::Digit:
    case KeyKind::Punctuation:
    case KeyKind::Space:
      return !cmd && !ctrl;
    case KeyKind::Editing:
      if (k.name == "Tab" || k.name == "Enter" || k.name == "Escape") return !cmd && !ctrl;
      return true;
    case KeyKind::Function:
      return false;
  }
  return false;
}

std::optional<KeyEquivalent> Chord::key_equivalent() const {
  if (!cmd || mac_problem()) return std::nullopt;
  // Command is left out because the check above requires it. Letters use their lowercase character
  // and carry Shift as a flag: Cmd+Shift+Z gives "z" with shift set.
  return KeyEquivalent{key_info().mac_char, shift, alt, ctrl};
}

}  // namespace vask_commands::keys
